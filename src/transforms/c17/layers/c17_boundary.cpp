/*
 * Runs the outermost levels of one prime's transform, moving points between the packed array and
 * the unpacked work area on the way. A column of 4 or 8 points is a leaf; a longer one is split
 * into columns that touch the packed array and blocks that stay in the work area. Column parts
 * longer than 8 points come back through forward or inverse until the top-level butterflies can
 * take them. Forward reads packed points first and ends in the plain layer, while inverse starts
 * there and writes packed points last, so the two halves cannot trade places.
 */
#include "transforms/c17/layers/c17_boundary.h"

#include <type_traits>

#include "platform/vector/lanes.h"
#include "transforms/c17/kernels/c17_kernel_steps.h"
#include "transforms/c17/layers/c17_plain_layer.h"
#include "transforms/c17/layers/c17_top_butterflies.h"
#include "transforms/c17/tables/c17_lanes.h"
#include "transforms/c17/tables/c17_plan.h"
#include "transforms/c17/tables/c17_prime_records.h"

namespace kvp {
KVP_C17_LIFT_STEPS_BEGIN
namespace C17Boundary {

namespace {

// The top-level butterflies refuse a lone column 0, so a lone column-0 step
// is the unpacked copy followed by the plain layer's column-0 leaf (and the
// leaf, then the canonical packed copy, for the inverse). Only callers from
// outside the layer take this road.
void unpack_points(const C17Plan* plan, uint64_t R, int64_t* work, uint64_t s, const int64_t* packed,
                   uint64_t s2) {
    // Work rows are V vectors apart and packed rows P vectors apart. A group is four work vectors,
    // 16 residues, held in three packed vectors because 16 * 48 bits fill 768. The division drops
    // a remainder, so row_vecs has to be a multiple of 4.
    const uint64_t V = plan->prime_stride, P = plan->packed_row, G = plan->row_vecs / 4;
    for (uint64_t j = 0; j < R; ++j) {
        // The streaming load takes a non-const pointer; it never writes.
        __m256i* in = reinterpret_cast<__m256i*>(const_cast<int64_t*>(packed + 4 * j * s2 * P));
        // The factor 4 turns vectors into int64_t lanes: with j = 1, s = 2 and V = 5 the row
        // starts at lane 40.
        int64_t* out = work + 4 * j * s * V;
        for (uint64_t g = 0; g < G; ++g) {
            C17Packed48 w;
            for (int u = 0; u < 3; ++u) w.w[u] = lanes_stream_load(in + 3 * g + u);
            __m256i a[4];
            c17_unpack48(w, a[0], a[1], a[2], a[3]);
            // Group g fills work vectors 4g to 4g + 3, so g = 1, u = 2 lands in vector 6, at lane
            // 24.
            for (int u = 0; u < 4; ++u) lanes_store(out + 4 * (4 * g + u), a[u]);
        }
    }
}

void pack_points(const C17Prime* prime, const C17Plan* plan, uint64_t R, const int64_t* work, uint64_t s,
                 int64_t* packed, uint64_t s2) {
    const C17Lanes k = c17_record_lanes(prime);
    const uint64_t V = plan->prime_stride, P = plan->packed_row, G = plan->row_vecs / 4;
    for (uint64_t j = 0; j < R; ++j) {
        const int64_t* in = work + 4 * j * s * V;
        int64_t* out = packed + 4 * j * s2 * P;
        for (uint64_t g = 0; g < G; ++g) {
            __m256i a[4];
            // Work values may be negative or exceed the prime, and a 48-bit field has no room for
            // that, so each lane is brought to its canonical residue before packing.
            for (int u = 0; u < 4; ++u) a[u] = c17_residue(k, lanes_load(in + 4 * (4 * g + u)));
            // Twelve words are the three packed vectors of one group, matching the 3 * g step of
            // unpack_points.
            c17_stream_packed(out + 12 * g, a[0], a[1], a[2], a[3]);
        }
    }
}

// One direction: f = 2 or 3 is one top-level butterfly call over all
// columns, more levels a column call per column.
template <bool forward>
struct Columns {
    using Packed = std::conditional_t<forward, const int64_t*, int64_t*>;

    // s and s2 separate the points of one column, t and t2 separate neighbouring columns. All four
    // count points and are scaled here to vectors, by V for the work area and by P for the packed
    // array.
    static void run(const C17Prime* prime, const C17Plan* plan, uint32_t f, uint64_t count, int64_t* work, uint64_t s,
                    uint64_t t, Packed packed, uint64_t s2, uint64_t t2, uint32_t row, uint64_t col,
                    uint32_t shift) {
        const uint64_t V = plan->prime_stride, P = plan->packed_row;
        // Neighbouring columns differ by 2^shift in twiddle column. The mask keeps the shift count
        // below 64, where the shift is defined.
        const uint64_t step = uint64_t{1} << (shift & 63);
        const int32_t n = static_cast<int32_t>(row);
        if (f == 2 || f == 3) {
            if constexpr (forward)
                (f == 2 ? c17_radix4_fwd_top : c17_radix8_fwd_top)(prime, plan, count, work, s * V, t * V, packed,
                                                                   s2 * P, t2 * P, n, col, step);
            else
                (f == 2 ? c17_radix4_inv_top : c17_radix8_inv_top)(prime, plan, count, work, s * V, t * V, packed,
                                                                   s2 * P, t2 * P, n, col, step);
            return;
        }
        // Reached with f = 6 or more from the split below: each column becomes a transform of 2^f
        // points of its own and is split again. Point distances stay as they are; the start and
        // the twiddle column move with i.
        for (uint64_t i = 0; i < count; ++i) {
            int64_t* w = work + 4 * i * t * V;
            const Packed d = packed + 4 * i * t2 * P;
            // The qualified name is needed because the template parameter forward hides the
            // function of that name here.
            if constexpr (forward) C17Boundary::forward(prime, plan, f, w, s, d, s2, row, col + i * step);
            else C17Boundary::inverse(prime, plan, f, w, s, d, s2, row, col + i * step);
        }
    }
};

}  // namespace

void forward_columns(const C17Prime* prime, const C17Plan* plan, uint32_t f, uint64_t count, int64_t* work,
                     uint64_t s, uint64_t t, const int64_t* packed, uint64_t s2, uint64_t t2, uint32_t row,
                     uint64_t col, uint32_t shift) {
    Columns<true>::run(prime, plan, f, count, work, s, t, packed, s2, t2, row, col, shift);
}

void inverse_columns(const C17Prime* prime, const C17Plan* plan, uint32_t f, uint64_t count, int64_t* work,
                     uint64_t s, uint64_t t, int64_t* packed, uint64_t s2, uint64_t t2, uint32_t row, uint64_t col,
                     uint32_t shift) {
    Columns<false>::run(prime, plan, f, count, work, s, t, packed, s2, t2, row, col, shift);
}

// The first f levels read the packed array as 2^(a - f) interleaved
// columns; the 2^f blocks they leave in the work area go to the plain layer
// f rows down.
void forward(const C17Prime* prime, const C17Plan* plan, uint32_t a, int64_t* work, uint64_t s,
             const int64_t* packed, uint64_t s2, uint32_t row, uint64_t col) {
    // Sizes 2 and 3 have to end here: split expects at least 4, and leaves at least two levels for
    // the plain layer.
    if (a == 2)
        return col == 0 ? radix4_forward(prime, plan, work, s, packed, s2)
                        : radix4_forward_twiddled(prime, plan, work, s, packed, s2, row, col);
    if (a == 3)
        return col == 0 ? radix8_forward(prime, plan, work, s, packed, s2)
                        : radix8_forward_twiddled(prime, plan, work, s, packed, s2, row, col);
    const uint32_t f = split(a);
    // For a = 5, f is 3 and count is 4: four columns of 8 points, then eight blocks of 4 points,
    // 32 points in both passes.
    const uint64_t count = uint64_t{1} << (a - f);
    // Points of one column lie count * s apart and columns start s apart. With row = 10, a = 5 and
    // col = 3 the step is 32, so the columns are 3, 35, 67 and 99, still below 2^(row - f) = 128.
    forward_columns(prime, plan, f, count, work, s * count, s, packed, s2 * count, s2, row, col, row - a);
    // Every block keeps the same col, and col < 2^(row - a) is also the bound the plain layer
    // needs, since (row - f) - (a - f) = row - a.
    C17Layer::forward_plain_blocks(prime, plan, a - f, uint64_t{1} << f, work, s, row - f, col);
}

void inverse(const C17Prime* prime, const C17Plan* plan, uint32_t a, int64_t* work, uint64_t s, int64_t* packed,
             uint64_t s2, uint32_t row, uint64_t col) {
    if (a == 2)
        return col == 0 ? radix4_inverse(prime, plan, work, s, packed, s2)
                        : radix4_inverse_twiddled(prime, plan, work, s, packed, s2, row, col);
    if (a == 3)
        return col == 0 ? radix8_inverse(prime, plan, work, s, packed, s2)
                        : radix8_inverse_twiddled(prime, plan, work, s, packed, s2, row, col);
    const uint32_t f = split(a);
    const uint64_t count = uint64_t{1} << (a - f);
    // The blocks are undone with the same split and arguments as in forward. This must precede the
    // column step, which takes their results from the work area and writes the packed array.
    C17Layer::inverse_plain_blocks(prime, plan, a - f, uint64_t{1} << f, work, s, row - f, col);
    inverse_columns(prime, plan, f, count, work, s * count, s, packed, s2 * count, s2, row, col, row - a);
}

void radix4_forward(const C17Prime* prime, const C17Plan* plan, int64_t* work, uint64_t s, const int64_t* packed,
                    uint64_t s2) {
    // The copy alone fills the work area, so the leaf after it runs in place and never sees packed
    // data.
    unpack_points(plan, 4, work, s, packed, s2);
    C17Layer::forward_plain_radix4(prime, plan, work, s);
}
void radix8_forward(const C17Prime* prime, const C17Plan* plan, int64_t* work, uint64_t s, const int64_t* packed,
                    uint64_t s2) {
    unpack_points(plan, 8, work, s, packed, s2);
    C17Layer::forward_plain_radix8(prime, plan, work, s);
}
void radix4_inverse(const C17Prime* prime, const C17Plan* plan, int64_t* work, uint64_t s, int64_t* packed,
                    uint64_t s2) {
    C17Layer::inverse_plain_radix4(prime, plan, work, s);
    // Packing follows the leaf because the leaf leaves unreduced values in the work area, and
    // pack_points does the final reduction.
    pack_points(prime, plan, 4, work, s, packed, s2);
}
void radix8_inverse(const C17Prime* prime, const C17Plan* plan, int64_t* work, uint64_t s, int64_t* packed,
                    uint64_t s2) {
    C17Layer::inverse_plain_radix8(prime, plan, work, s);
    pack_points(prime, plan, 8, work, s, packed, s2);
}

void radix4_forward_twiddled(const C17Prime* prime, const C17Plan* plan, int64_t* work, uint64_t s,
                             const int64_t* packed, uint64_t s2, uint32_t row, uint64_t col) {
    // forward has already sorted out column 0, but a direct caller may still pass it, and the
    // top-level butterfly does not take column 0 alone.
    if (col == 0) return radix4_forward(prime, plan, work, s, packed, s2);
    // With a count of 1 there is no second column, so both column distances and the column step
    // can be 0. The point distances are scaled to vectors here, as Columns::run does for its
    // calls.
    c17_radix4_fwd_top(prime, plan, 1, work, s * plan->prime_stride, 0, packed, s2 * plan->packed_row, 0,
                       static_cast<int32_t>(row), col, 0);
}
void radix8_forward_twiddled(const C17Prime* prime, const C17Plan* plan, int64_t* work, uint64_t s,
                             const int64_t* packed, uint64_t s2, uint32_t row, uint64_t col) {
    if (col == 0) return radix8_forward(prime, plan, work, s, packed, s2);
    c17_radix8_fwd_top(prime, plan, 1, work, s * plan->prime_stride, 0, packed, s2 * plan->packed_row, 0,
                       static_cast<int32_t>(row), col, 0);
}
void radix4_inverse_twiddled(const C17Prime* prime, const C17Plan* plan, int64_t* work, uint64_t s,
                             int64_t* packed, uint64_t s2, uint32_t row, uint64_t col) {
    // The fallback writes the same canonical residues, through the plain leaf and pack_points.
    if (col == 0) return radix4_inverse(prime, plan, work, s, packed, s2);
    c17_radix4_inv_top(prime, plan, 1, work, s * plan->prime_stride, 0, packed, s2 * plan->packed_row, 0,
                       static_cast<int32_t>(row), col, 0);
}
void radix8_inverse_twiddled(const C17Prime* prime, const C17Plan* plan, int64_t* work, uint64_t s,
                             int64_t* packed, uint64_t s2, uint32_t row, uint64_t col) {
    if (col == 0) return radix8_inverse(prime, plan, work, s, packed, s2);
    // The last zero is the step itself, not a shift: Columns::run passes 2^shift in this place.
    c17_radix8_inv_top(prime, plan, 1, work, s * plan->prime_stride, 0, packed, s2 * plan->packed_row, 0,
                       static_cast<int32_t>(row), col, 0);
}

}  // namespace C17Boundary
KVP_C17_LIFT_STEPS_END
}  // namespace kvp
