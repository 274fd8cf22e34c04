/*
 * Moves a block between its packed form and the work area while doing its outermost butterfly
 * levels. A block of four or eight points is a single load or store butterfly; a larger one is
 * split into a first stage over interleaved sub-blocks and a remainder that the twiddled layer
 * does inside the work area. `Inner` and the block functions call each other until a stage is down
 * to two or three levels. The inverse runs the same parts in the opposite order, so packed memory
 * is read first going forward and written last coming back.
 */
#include "transforms/c17/layers/c17_inner_layer.h"

#include <type_traits>

#include "transforms/c17/layers/c17_packed_butterflies.h"
#include "transforms/c17/layers/c17_twiddled_layer.h"
#include "transforms/c17/tables/c17_plan.h"

namespace kvp {
KVP_C17_LIFT_STEPS_BEGIN
namespace C17Layer {

namespace inner_detail {

// One direction's first stage: f = 2 or 3 is one load or store butterfly
// over all sub-blocks (distances in points become vector strides of the work
// area and the packed block), more levels a block call per sub-block.
template <bool forward>
struct Inner {
    using Packed = std::conditional_t<forward, const int64_t*, int64_t*>;

    // s and s2 separate neighbouring points of one sub-block, t and t2 the first points of
    // neighbouring sub-blocks, in the work area and the packed block in turn. All four count
    // points and are scaled here by W or P, because the two sides lay a point out at different
    // sizes.
    static void run(const C17Prime* prime, const C17Plan* plan, int32_t f, uint64_t count, int64_t* work, uint64_t s,
                    uint64_t t, Packed data, uint64_t s2, uint64_t t2, int32_t row, uint64_t col, uint32_t shift) {
        const uint64_t W = plan->prime_stride, P = plan->packed_row;
        // Neighbouring sub-blocks lie 2^shift columns apart. The mask holds the shift count below
        // 64, where shifting a 64-bit value is defined.
        const uint64_t step = uint64_t{1} << (shift & 63);
        // Two or three levels fit one butterfly, which takes all sub-blocks in one call and steps
        // the column itself. The load and store forms share one argument order, so the two
        // directions differ only in the function picked.
        if (f == 2 || f == 3) {
            if constexpr (forward)
                (f == 2 ? c17_radix4_fwd_load : c17_radix8_fwd_load)(prime, plan, count, work, s * W, t * W, data,
                                                                     s2 * P, t2 * P, row, col, step);
            else
                (f == 2 ? c17_radix4_inv_store : c17_radix8_inv_store)(prime, plan, count, work, s * W, t * W, data,
                                                                       s2 * P, t2 * P, row, col, step);
            return;
        }
        // Stages of more levels recurse, one sub-block at a time. The factor 4 turns vectors into
        // 64-bit words, the unit of the pointers, while s and s2 are passed on in points because
        // the block functions scale them again.
        for (uint64_t j = 0; j < count; ++j) {
            int64_t* w = work + 4 * j * t * W;
            const Packed d = data + 4 * j * t2 * P;
            const uint32_t levels = static_cast<uint32_t>(f);
            if constexpr (forward) forward_inner_block(prime, plan, levels, w, s, d, s2, row, col + j * step);
            else inverse_inner_block(prime, plan, levels, w, s, d, s2, row, col + j * step);
        }
    }
};

}  // namespace inner_detail

void forward_inner(const C17Prime* prime, const C17Plan* plan, int32_t f, uint64_t count, int64_t* work, uint64_t s,
                   uint64_t t, const int64_t* data, uint64_t s2, uint64_t t2, int32_t row, uint64_t col,
                   uint32_t shift) {
    inner_detail::Inner<true>::run(prime, plan, f, count, work, s, t, data, s2, t2, row, col, shift);
}

void inverse_inner(const C17Prime* prime, const C17Plan* plan, int32_t f, uint64_t count, int64_t* work, uint64_t s,
                   uint64_t t, int64_t* data, uint64_t s2, uint64_t t2, int32_t row, uint64_t col, uint32_t shift) {
    inner_detail::Inner<false>::run(prime, plan, f, count, work, s, t, data, s2, t2, row, col, shift);
}

// The first f levels read the packed block as 2^(a - f) interleaved
// sub-blocks; the 2^f blocks they leave in the work area go to the twiddled
// layer one row down.
void forward_inner_block(const C17Prime* prime, const C17Plan* plan, uint32_t a, int64_t* work, uint64_t s,
                         const int64_t* data, uint64_t s2, int32_t row, uint64_t col) {
    // Two and three levels must leave here: `inner_split` is meant for a >= 4, and at a = 2 or 3
    // it gives 0, which would never shrink the block.
    if (a == 2) return forward_inner_radix4(prime, plan, work, s, data, s2, row, col);
    if (a == 3) return forward_inner_radix8(prime, plan, work, s, data, s2, row, col);
    // For a = 5 and row 5, f = 3 and count = 4: sub-block j takes points j, j + 4, ..., j + 28 at
    // column col + j. The 8 blocks of 4 points left behind then go on at row 2. For a = 12, f = 6,
    // so `run` calls back into this function with six levels and distances of 64 points.
    const uint32_t f = inner_split(a);
    const uint64_t count = uint64_t{1} << (a - f);
    forward_inner(prime, plan, static_cast<int32_t>(f), count, work, s * count, s, data, s2 * count, s2, row, col,
                  static_cast<uint32_t>(row - static_cast<int32_t>(a)));
    // Has to follow the first stage, which is what fills the work area; from here on the packed
    // block is no longer touched.
    forward_twiddled_blocks(prime, plan, a - f, uint64_t{1} << f, work, s, static_cast<uint32_t>(row) - f, col);
}

void inverse_inner_block(const C17Prime* prime, const C17Plan* plan, uint32_t a, int64_t* work, uint64_t s,
                         int64_t* data, uint64_t s2, int32_t row, uint64_t col) {
    if (a == 2) return inverse_inner_radix4(prime, plan, work, s, data, s2, row, col);
    if (a == 3) return inverse_inner_radix8(prime, plan, work, s, data, s2, row, col);
    const uint32_t f = inner_split(a);
    const uint64_t count = uint64_t{1} << (a - f);
    // The small blocks are undone first, since the last stage combines points across all of them
    // and writes its results straight to the packed block.
    inverse_twiddled_blocks(prime, plan, a - f, uint64_t{1} << f, work, s, static_cast<uint32_t>(row) - f, col);
    inverse_inner(prime, plan, static_cast<int32_t>(f), count, work, s * count, s, data, s2 * count, s2, row, col,
                  static_cast<uint32_t>(row - static_cast<int32_t>(a)));
}

void forward_inner_radix4(const C17Prime* prime, const C17Plan* plan, int64_t* work, uint64_t s,
                          const int64_t* data, uint64_t s2, int32_t row, uint64_t col) {
    // With a single sub-block its index is 0, so the distances between sub-blocks and the column
    // step play no part and are passed as 0.
    c17_radix4_fwd_load(prime, plan, 1, work, s * plan->prime_stride, 0, data, s2 * plan->packed_row, 0, row, col, 0);
}
void forward_inner_radix8(const C17Prime* prime, const C17Plan* plan, int64_t* work, uint64_t s,
                          const int64_t* data, uint64_t s2, int32_t row, uint64_t col) {
    c17_radix8_fwd_load(prime, plan, 1, work, s * plan->prime_stride, 0, data, s2 * plan->packed_row, 0, row, col, 0);
}
void inverse_inner_radix4(const C17Prime* prime, const C17Plan* plan, int64_t* work, uint64_t s, int64_t* data,
                          uint64_t s2, int32_t row, uint64_t col) {
    c17_radix4_inv_store(prime, plan, 1, work, s * plan->prime_stride, 0, data, s2 * plan->packed_row, 0, row, col, 0);
}
void inverse_inner_radix8(const C17Prime* prime, const C17Plan* plan, int64_t* work, uint64_t s, int64_t* data,
                          uint64_t s2, int32_t row, uint64_t col) {
    c17_radix8_inv_store(prime, plan, 1, work, s * plan->prime_stride, 0, data, s2 * plan->packed_row, 0, row, col, 0);
}

}  // namespace C17Layer
KVP_C17_LIFT_STEPS_END
}  // namespace kvp
