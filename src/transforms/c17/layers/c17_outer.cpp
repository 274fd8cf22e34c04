/*
 * Transforms widely spaced packed points in place, one prime after another, using a work area
 * between reading and writing. Going forward, the boundary layer reads a prime's points into the
 * work area and the row layer finishes them and packs them back; the inverse enters through the
 * row layer and leaves through the boundary layer. Four and eight points skip the boundary layer
 * and use plain unpacking or packing around one row leaf. The primes share the work area, so each
 * must be finished before the next begins. The row calls also receive that prime's own twiddle
 * entries, which they may change.
 */
#include "transforms/c17/layers/c17_outer.h"

#include <immintrin.h>

#include "platform/vector/lanes.h"
#include "transforms/c17/kernels/c17_kernel_steps.h"
#include "transforms/c17/layers/c17_boundary.h"
#include "transforms/c17/layers/c17_outer_rows.h"
#include "transforms/c17/layers/c17_twiddle_contexts.h"
#include "transforms/c17/tables/c17_lanes.h"
#include "transforms/c17/tables/c17_plan.h"
#include "transforms/c17/tables/c17_prime_records.h"
#include "transforms/c17/tables/c17_tables.h"

namespace kvp {
KVP_C17_LIFT_STEPS_BEGIN
namespace C17Outer {

namespace {

// Pointers count 64-bit words: four to a vector.
int64_t* prime_packed(const C17Plan* plan, int64_t* packed, uint32_t i) {
    // `packed_prime` counts vectors, hence the factor 4; the index is widened first so that the
    // product is formed in 64 bits.
    return packed + 4 * uint64_t(i) * plan->packed_prime;
}
C17TwiddleEntry* prime_entries(const C17TwiddleContext* twiddles, uint32_t i) {
    // Each prime owns 2^log_entries entries, so with log_entries = 5 prime 2 starts at entry 64.
    // Widening before the shift keeps high bits from being lost.
    return twiddles->entries + (uint64_t(i) << twiddles->log_entries);
}

// Packed point k of the prime into work slot k, k < R, streamed past the
// caches; all but the last point ask for the next one's lines, which are
// not wanted again once read.
template <int R>
void unpack_points(const C17Plan* plan, int64_t* work, const int64_t* packed, uint64_t sigma) {
    // A group is 16 residues: three packed vectors (96 bytes at 48 bits each) that widen to four
    // work vectors. With `row_vecs` = 8, G is 2 and a point takes 192 packed bytes. `row_vecs` has
    // to be a multiple of four, as the division drops any remainder.
    const uint64_t V = plan->prime_stride, G = plan->row_vecs / 4;
    const uint64_t step = 4 * sigma * plan->packed_row;
    for (int k = 0; k < R; ++k) {
        // The streaming load takes a non-const pointer; it never writes.
        __m256i* in = reinterpret_cast<__m256i*>(const_cast<int64_t*>(packed + k * step));
        // A byte pointer, so the prefetch offsets below are in bytes. For the last k it is formed
        // but not used.
        const char* next = reinterpret_cast<const char*>(packed + (k + 1) * step);
        int64_t* out = work + 4 * k * V;
        for (uint64_t g = 0; g < G; ++g) {
            if (k + 1 < R) {
                // Asking for the first and last byte is enough: at 32-byte alignment a group
                // touches exactly two 64-byte lines. Group 1, for example, spans bytes 96 to 191
                // and so the lines at 64 and 128.
                _mm_prefetch(next + 96 * g, _MM_HINT_NTA);
                _mm_prefetch(next + 96 * g + 95, _MM_HINT_NTA);
            }
            C17Packed48 w;
            for (int u = 0; u < 3; ++u) w.w[u] = lanes_stream_load(in + 3 * g + u);
            __m256i a[4];
            c17_unpack48(w, a[0], a[1], a[2], a[3]);
            for (int u = 0; u < 4; ++u) lanes_store(out + 4 * (4 * g + u), a[u]);
        }
    }
}

// Work slot k of the prime to packed point k as canonical residues, k < R;
// the inverse row leaf leaves every slot within 4p, which the lift takes.
template <int R>
void pack_points(const C17Prime* prime, const C17Plan* plan, const int64_t* work, int64_t* packed,
                 uint64_t sigma) {
    // The lane constants belong to one prime, so they are built once per call and serve all of its
    // points.
    const C17Lanes lanes = c17_record_lanes(prime);
    const uint64_t V = plan->prime_stride, G = plan->row_vecs / 4;
    const uint64_t step = 4 * sigma * plan->packed_row;
    for (int k = 0; k < R; ++k) {
        const int64_t* in = work + 4 * k * V;
        int64_t* out = packed + k * step;
        for (uint64_t g = 0; g < G; ++g) {
            __m256i a[4];
            // The order matters: the lift takes the wide leaf output, the balanced reduction
            // narrows it, and normalizing comes last to give the canonical residue that fits 48
            // bits.
            for (int u = 0; u < 4; ++u)
                a[u] =
                    c17_normalize(lanes, c17_reduce_balanced(lanes, c17_lift(lanes, lanes_load(in + 4 * (4 * g + u)))));
            // Four vectors of residues shrink to three, so each group advances the output by 12
            // words against 16 on the input side.
            c17_stream_packed(out + 12 * g, a[0], a[1], a[2], a[3]);
        }
    }
}

using RowLeaf = void(const C17Prime*, const C17Plan*, int64_t*, uint64_t, int64_t*, uint64_t, C17TwiddleEntry*);
using RowLeafIn = void(const C17Prime*, const C17Plan*, int64_t*, uint64_t, const int64_t*, uint64_t,
                       C17TwiddleEntry*);

template <int R>
void forward_small(const C17Tables* tables, const C17Plan* plan, int64_t* work, int64_t* packed, uint64_t sigma,
                   const C17TwiddleContext* twiddles, RowLeaf* leaf) {
    // All R points are in the work area before the leaf starts writing to `own`, which is what
    // lets input and output share the same packed points.
    for (uint32_t i = 0; i < tables->prime_count; ++i) {
        int64_t* own = prime_packed(plan, packed, i);
        unpack_points<R>(plan, work, own, sigma);
        leaf(tables->records + i, plan, work, 1, own, sigma, prime_entries(twiddles, i));
    }
}

template <int R>
void inverse_small(const C17Tables* tables, const C17Plan* plan, int64_t* work, int64_t* packed, uint64_t sigma,
                   const C17TwiddleContext* twiddles, RowLeafIn* leaf) {
    // Here the leaf takes the packed points as const and leaves its results in the work area; only
    // `pack_points` then overwrites them.
    for (uint32_t i = 0; i < tables->prime_count; ++i) {
        int64_t* own = prime_packed(plan, packed, i);
        leaf(tables->records + i, plan, work, 1, own, sigma, prime_entries(twiddles, i));
        pack_points<R>(tables->records + i, plan, work, own, sigma);
    }
}

}  // namespace

uint32_t outer_split(uint32_t r) {
    // Gives 2, 3, 3 for r = 4, 5, 6. The transforms handle r = 2 and 3 before asking, and below 2
    // the unsigned subtraction would wrap.
    if (r <= 6) return r - 2 < 3 ? r - 2 : 3;
    const uint32_t h = r / 2;
    // r = 7 is settled here as 3 + 4 levels; the formula below would return 5 and leave the rows
    // only two.
    if (h == 3) return 3;
    // Aims at about half the levels, in multiples of three: r = 12 gives g = 3 and d = 6, r = 18
    // gives g = 6 and d = 9. The cap r - 6 keeps at least three levels for the rows. The floor of
    // 2 lifts r = 8 to 11 from g = 0 to d = 5.
    uint32_t g = 3 * ((h - 3) / 3);
    g = g < r - 6 ? g : r - 6;
    g = g > 2 ? g : 2;
    return g + 3;
}

// The boundary layer's columns are the 2^(r - d) points j, j + 2^(r - d),
// ...; their first d levels leave 2^d consecutive blocks of 2^(r - d)
// points, one per column output, which the row layer finishes in place.
void forward(const C17Tables* tables, const C17Plan* plan, uint32_t r, int64_t* work, int64_t* packed,
             uint64_t sigma, const C17TwiddleContext* twiddles) {
    if (r == 2) return forward_radix4(tables, plan, work, packed, sigma, twiddles);
    if (r == 3) return forward_radix8(tables, plan, work, packed, sigma, twiddles);
    const uint32_t d = outer_split(r);
    const uint64_t columns = uint64_t{1} << (r - d);
    for (uint32_t i = 0; i < tables->prime_count; ++i) {
        const C17Prime* prime = tables->records + i;
        int64_t* own = prime_packed(plan, packed, i);
        // Column points are `columns` slots apart in the work area and sigma * columns packed
        // points apart in memory, with neighbouring columns 1 and sigma apart. For r = 12 that is
        // 64 columns of 64 points. Every packed point of the prime has to be read here before the
        // row layer writes over it.
        C17Boundary::forward_columns(prime, plan, d, columns, work, columns, 1, own, sigma * columns, sigma, r, 0, 0);
        C17OuterRows::forward(prime, plan, r - d, uint64_t{1} << d, work, 1, own, sigma, prime_entries(twiddles, i));
    }
}

void inverse(const C17Tables* tables, const C17Plan* plan, uint32_t r, int64_t* work, int64_t* packed,
             uint64_t sigma, const C17TwiddleContext* twiddles) {
    if (r == 2) return inverse_radix4(tables, plan, work, packed, sigma, twiddles);
    if (r == 3) return inverse_radix8(tables, plan, work, packed, sigma, twiddles);
    const uint32_t d = outer_split(r);
    const uint64_t columns = uint64_t{1} << (r - d);
    for (uint32_t i = 0; i < tables->prime_count; ++i) {
        const C17Prime* prime = tables->records + i;
        int64_t* own = prime_packed(plan, packed, i);
        // The rows go first because each column needs one point from every block. The split must
        // equal the forward's, or blocks and columns would not line up with the order the forward
        // left.
        C17OuterRows::inverse(prime, plan, r - d, uint64_t{1} << d, work, 1, own, sigma, prime_entries(twiddles, i));
        C17Boundary::inverse_columns(prime, plan, d, columns, work, columns, 1, own, sigma * columns, sigma, r, 0, 0);
    }
}

void forward_radix4(const C17Tables* tables, const C17Plan* plan, int64_t* work, int64_t* packed, uint64_t sigma,
                    const C17TwiddleContext* twiddles) {
    forward_small<4>(tables, plan, work, packed, sigma, twiddles, C17OuterRows::forward_radix4);
}
void forward_radix8(const C17Tables* tables, const C17Plan* plan, int64_t* work, int64_t* packed, uint64_t sigma,
                    const C17TwiddleContext* twiddles) {
    forward_small<8>(tables, plan, work, packed, sigma, twiddles, C17OuterRows::forward_radix8);
}
void inverse_radix4(const C17Tables* tables, const C17Plan* plan, int64_t* work, int64_t* packed, uint64_t sigma,
                    const C17TwiddleContext* twiddles) {
    inverse_small<4>(tables, plan, work, packed, sigma, twiddles, C17OuterRows::inverse_radix4);
}
void inverse_radix8(const C17Tables* tables, const C17Plan* plan, int64_t* work, int64_t* packed, uint64_t sigma,
                    const C17TwiddleContext* twiddles) {
    inverse_small<8>(tables, plan, work, packed, sigma, twiddles, C17OuterRows::inverse_radix8);
}

int32_t dispatch_forward_leaf(const C17Tables* tables, const C17Plan* plan, int32_t type, int64_t* work,
                              int64_t* packed, uint64_t sigma, const C17TwiddleContext* twiddles) {
    // The type is the number of levels, so 2 means 2^2 = 4 points and 3 means 8. An unknown type
    // returns before any pointer is used.
    if (type == 2) forward_radix4(tables, plan, work, packed, sigma, twiddles);
    else if (type == 3) forward_radix8(tables, plan, work, packed, sigma, twiddles);
    else return 0;
    return 1;
}
int32_t dispatch_inverse_leaf(const C17Tables* tables, const C17Plan* plan, int32_t type, int64_t* work,
                              int64_t* packed, uint64_t sigma, const C17TwiddleContext* twiddles) {
    if (type == 2) inverse_radix4(tables, plan, work, packed, sigma, twiddles);
    else if (type == 3) inverse_radix8(tables, plan, work, packed, sigma, twiddles);
    else return 0;
    return 1;
}

}  // namespace C17Outer
KVP_C17_LIFT_STEPS_END
}  // namespace kvp
