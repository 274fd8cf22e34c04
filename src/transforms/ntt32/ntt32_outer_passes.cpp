/*
 * Carries out the outermost L levels of a pass as radix-4 and radix-8 groups while the blocks move
 * between data and work. pass and group call each other: pass walks many groups, and group runs 2
 * or 3 levels at once or splits a larger L into f outer levels, given back to pass, and L - f
 * inner levels done in place on the work blocks. The forward does the outer part first and the
 * inverse does it last, so data is touched only by the outermost kernels. The public functions at
 * the end are fixed instantiations of these templates and keep no state between calls.
 */
#include "transforms/ntt32/ntt32_outer_passes.h"

#include <immintrin.h>

#include "transforms/ntt32/ntt32_column_network.h"
#include "transforms/ntt32/ntt32_column_passes.h"
#include "transforms/ntt32/ntt32_incache.h"

namespace kvp {
namespace ntt32_outer {

namespace net = ntt32_column_network;

// The forward runs' hint: the sweep of order q pulls block rows[q] (of the
// next group, or the group's own work block 0 in the last group) into L2,
// both lines of each step of four vectors, for the first 2^K sweeps.
struct Ahead {
    const uint32_t* const* rows;
    uint32_t count;
    // Held by pointer because kernel takes the hint by value and the call operator is const, so
    // the copies still advance one counter.
    uint32_t* sweeps;  // begun so far
    // i counts vectors of 8 words within a sweep, and i == 0 marks the start of the next sweep, so
    // every sweep must begin there.
    void operator()(uint64_t i) const {
        if (i == 0) ++*sweeps;
        // Before any sweep has begun the count is 0 and q wraps to 2^32 - 1, which the next test
        // drops along with the sweeps past the last block.
        const uint32_t q = *sweeps - 1;
        if (q >= count) return;
        _mm_prefetch(reinterpret_cast<const char*>(rows[q] + 8 * i), _MM_HINT_T1);
        // 16 words are 64 bytes, one cache line further: i = 4 fetches the lines at bytes 128 and
        // 192 of the block.
        _mm_prefetch(reinterpret_cast<const char*>(rows[q] + 8 * i + 16), _MM_HINT_T1);
    }
};

// A radix-2^K group: work block t at work + t ws vectors, data block t at
// data + t ds vectors; level m, column j; Col0: column 0, where the first
// pair of each block has the factor 1 and needs no product. The outermost
// forward level reads the data, the outermost inverse level writes it; the
// others run in place on the work blocks.
template <uint32_t K, bool Forward, bool Col0, class Prefetch = ntt32_column_sweeps::NoPrefetch>
void kernel(const Ntt32PrimeRecord& rec, uint64_t e, uint32_t* work, uint64_t ws, const uint32_t* data, uint64_t ds,
            uint32_t m, uint64_t j, Prefetch pf = {}) {
    constexpr uint32_t M = 1u << K;
    uint32_t* z[M];
    uint32_t* x[M];
    // Strides are in vectors, hence the factor 8 to words. The cast drops const for both
    // directions, but only the inverse writes through x, and its public entry points take a
    // non-const data pointer.
    for (uint32_t t = 0; t < M; t++) z[t] = work + 8 * t * ws, x[t] = const_cast<uint32_t*>(data) + 8 * t * ds;
    // The data pointers go in as the source for the forward and as the destination for the
    // inverse; the side that is null stays on the work blocks.
    net::Points<K> points(rec, e, m, j, z, Forward ? x : nullptr, Forward ? nullptr : x);
    points.template network<Forward, false, !Col0, false, net::Order::incache>(pf);
}

// The one-group kernels: strides in the plan's units.
template <uint32_t K, bool Forward, bool Col>
void one(const Ntt32Plan& plan, const Ntt32PrimeRecord& rec, uint32_t* work, uint64_t c, const uint32_t* data,
         uint64_t e, uint32_t m, uint64_t j) {
    // The e of this function is the data stride in compact rows, while the kernel's own e is
    // plan.kernel_vectors. The multiplications turn both strides into vectors.
    kernel<K, Forward, Col>(rec, plan.kernel_vectors, work, c * plan.row_units, data, e * plan.compact_row, m, j);
}

// n groups; the forward runs prefetch the next group's data blocks, the last
// group its own work block 0.
template <uint32_t K, bool Forward>
void run(const Ntt32PrimeRecord& rec, const Ntt32Plan& plan, uint64_t n, uint32_t* work, uint64_t ws, uint64_t wa,
         const uint32_t* data, uint64_t ds, uint64_t da, uint32_t r, uint64_t column0, uint64_t step) {
    constexpr uint32_t M = 1u << K;
    const uint64_t e = plan.kernel_vectors;
    for (uint64_t g = 0; g < n; g++) {
        uint32_t* w = work + 8 * g * wa;
        const uint32_t* x = data + 8 * g * da;
        // With column0 = 0 and step = 8 the groups take columns 0, 8, 16 and so on. Only the first
        // may use the column-0 kernel, since the others need the product on the first pair too.
        const uint64_t j = column0 + g * step;
        const bool col0 = g == 0 && column0 == 0;
        if constexpr (Forward) {
            const uint32_t* ahead[M];
            // The next group's block t lies da + t ds vectors after x. In the last group all M
            // entries name w, as there is no further data block to fetch.
            for (uint32_t t = 0; t < M; t++) ahead[t] = g + 1 < n ? x + 8 * (da + t * ds) : w;
            // The count starts anew for each group, so its first sweep is matched with ahead[0]
            // again.
            uint32_t sweeps = 0;
            const Ahead pf{ahead, M, &sweeps};
            // The column-0 kernel gets its own level K and column 0 in place of r and j.
            if (col0) kernel<K, true, true>(rec, e, w, ws, x, ds, K, 0, pf);
            else kernel<K, true, false>(rec, e, w, ws, x, ds, r, j, pf);
        } else {
            if (col0) kernel<K, false, true>(rec, e, w, ws, x, ds, K, 0);
            else kernel<K, false, false>(rec, e, w, ws, x, ds, r, j);
        }
    }
}

// Declared ahead of its definition because group calls it and it calls group.
template <bool Forward>
void pass(const Ntt32Tables& tables, const Ntt32Plan& plan, const Ntt32PrimeRecord& rec, uint32_t L, uint64_t count,
          uint32_t* work, uint64_t c, uint64_t work_step, const uint32_t* data, uint64_t e, uint64_t data_step,
          uint32_t m, uint64_t j0, uint32_t z);

template <bool Forward>
void group(const Ntt32Tables& tables, const Ntt32Plan& plan, const Ntt32PrimeRecord& rec, uint32_t L,
           uint32_t* work, uint64_t c, const uint32_t* data, uint64_t e, uint32_t m, uint64_t j) {
    if (L == 2) {
        if (j == 0) one<2, Forward, true>(plan, rec, work, c, data, e, 2, 0);
        else one<2, Forward, false>(plan, rec, work, c, data, e, m, j);
        return;
    }
    if (L == 3) {
        if (j == 0) one<3, Forward, true>(plan, rec, work, c, data, e, 3, 0);
        else one<3, Forward, false>(plan, rec, work, c, data, e, m, j);
        return;
    }
    const uint32_t f = ntt32_top_split_levels(L);
    // The outer part is sub interleaved groups of 2^f blocks. For L = 5 and f = 2 these are 8
    // groups of 4 blocks: group g starts at block g and takes blocks g, g + 8, g + 16 and g + 24.
    // The inner part is then 4 runs of 8 consecutive blocks.
    const uint64_t sub = uint64_t(1) << (L - f);
    // inner levels in place on the 2^f consecutive blocks of 2^(L - f) work blocks
    if (!Forward) ntt32_column_blocks_inv(rec, plan, L - f, uint64_t(1) << f, work, c, m - f, j);
    // Group g gets column j + (g << (m - L)): for m = 8, L = 5 and j = 3 that is 3, 11, 19 and so
    // on. The recursion ends only if f is smaller than L.
    pass<Forward>(tables, plan, rec, f, sub, work, c * sub, c, data, e * sub, e, m, j, m - L);
    // The forward's inner levels must follow the pass, which is what fills the work blocks from
    // data. In the inverse they must come before it, because the pass takes their results out of
    // work.
    if (Forward) ntt32_column_blocks_fwd(rec, plan, L - f, uint64_t(1) << f, work, c, m - f, j);
}

template <bool Forward>
void pass(const Ntt32Tables& tables, const Ntt32Plan& plan, const Ntt32PrimeRecord& rec, uint32_t L, uint64_t count,
          uint32_t* work, uint64_t c, uint64_t work_step, const uint32_t* data, uint64_t e, uint64_t data_step,
          uint32_t m, uint64_t j0, uint32_t z) {
    // f is the vectors in a work row unit here, not the count of split levels that group calls f.
    const uint64_t f = plan.row_units, ne = plan.compact_row;
    // Two or three levels: one run over all groups; the runs need a twiddled
    // group after a column-0 one, so a lone column-0 group takes its kernel.
    if ((L == 2 || L == 3) && !(count == 1 && j0 == 0)) {
        // Shifting a 64-bit value by 64 or more is undefined, so such a z gives step 0. With a
        // single group the step has no effect, being multiplied by g = 0.
        const uint64_t step = z < 64 ? uint64_t(1) << z : 0;
        // run takes its strides in vectors, so the work distances are scaled by f and the data
        // distances by ne.
        if (L == 2) run<2, Forward>(rec, plan, count, work, c * f, work_step * f, data, e * ne, data_step * ne, m, j0, step);
        else run<3, Forward>(rec, plan, count, work, c * f, work_step * f, data, e * ne, data_step * ne, m, j0, step);
        return;
    }
    // Reached for more than three levels, or for a lone group at column 0. With j0 = 5 and z = 3,
    // group 2 is at column 5 + 16 = 21.
    for (uint64_t g = 0; g < count; g++)
        group<Forward>(tables, plan, rec, L, work + 8 * g * work_step * f, c, data + 8 * g * data_step * ne, e, m,
                       j0 + (g << z));
}

}  // namespace ntt32_outer


void ntt32_outer_pass_fwd(const Ntt32Tables& tables, const Ntt32Plan& plan, const Ntt32PrimeRecord& rec, uint32_t L,
                          uint64_t count, uint32_t* work, uint64_t c, uint64_t work_step, const uint32_t* data,
                          uint64_t e, uint64_t data_step, uint32_t m, uint64_t j0, uint32_t z) {
    ntt32_outer::pass<true>(tables, plan, rec, L, count, work, c, work_step, data, e, data_step, m, j0, z);
}
// The non-const data pointer matters: the shared template takes it as const, and the kernel casts
// that away to store the result.
void ntt32_outer_pass_inv(const Ntt32Tables& tables, const Ntt32Plan& plan, const Ntt32PrimeRecord& rec, uint32_t L,
                          uint64_t count, uint32_t* work, uint64_t c, uint64_t work_step, uint32_t* data, uint64_t e,
                          uint64_t data_step, uint32_t m, uint64_t j0, uint32_t z) {
    ntt32_outer::pass<false>(tables, plan, rec, L, count, work, c, work_step, data, e, data_step, m, j0, z);
}
void ntt32_outer_group_fwd(const Ntt32Tables& tables, const Ntt32Plan& plan, const Ntt32PrimeRecord& rec, uint32_t L,
                           uint32_t* work, uint64_t c, const uint32_t* data, uint64_t e, uint32_t m, uint64_t j) {
    ntt32_outer::group<true>(tables, plan, rec, L, work, c, data, e, m, j);
}
// Above three levels the work blocks are first overwritten by the inner levels, so the caller's
// input in work does not survive.
void ntt32_outer_group_inv(const Ntt32Tables& tables, const Ntt32Plan& plan, const Ntt32PrimeRecord& rec, uint32_t L,
                           uint32_t* work, uint64_t c, uint32_t* data, uint64_t e, uint32_t m, uint64_t j) {
    ntt32_outer::group<false>(tables, plan, rec, L, work, c, data, e, m, j);
}

// Valid for column 0 only, since this kernel leaves out the product on the first pair of each
// block.
void ntt32_outer_fwd4(const Ntt32Tables&, const Ntt32Plan& plan, const Ntt32PrimeRecord& rec, uint32_t* work,
                      uint64_t c, const uint32_t* data, uint64_t e) {
    ntt32_outer::one<2, true, true>(plan, rec, work, c, data, e, 2, 0);
}
void ntt32_outer_fwd8(const Ntt32Tables&, const Ntt32Plan& plan, const Ntt32PrimeRecord& rec, uint32_t* work,
                      uint64_t c, const uint32_t* data, uint64_t e) {
    ntt32_outer::one<3, true, true>(plan, rec, work, c, data, e, 3, 0);
}
void ntt32_outer_inv4(const Ntt32Tables&, const Ntt32Plan& plan, const Ntt32PrimeRecord& rec, uint32_t* work,
                      uint64_t c, uint32_t* data, uint64_t e) {
    ntt32_outer::one<2, false, true>(plan, rec, work, c, data, e, 2, 0);
}
void ntt32_outer_inv8(const Ntt32Tables&, const Ntt32Plan& plan, const Ntt32PrimeRecord& rec, uint32_t* work,
                      uint64_t c, uint32_t* data, uint64_t e) {
    ntt32_outer::one<3, false, true>(plan, rec, work, c, data, e, 3, 0);
}
// Takes the product on every pair, so it needs the group's real level m and column j.
void ntt32_outer_fwd4_tw(const Ntt32Tables&, const Ntt32Plan& plan, const Ntt32PrimeRecord& rec, uint32_t* work,
                         uint64_t c, const uint32_t* data, uint64_t e, uint32_t m, uint64_t j) {
    ntt32_outer::one<2, true, false>(plan, rec, work, c, data, e, m, j);
}
void ntt32_outer_fwd8_tw(const Ntt32Tables&, const Ntt32Plan& plan, const Ntt32PrimeRecord& rec, uint32_t* work,
                         uint64_t c, const uint32_t* data, uint64_t e, uint32_t m, uint64_t j) {
    ntt32_outer::one<3, true, false>(plan, rec, work, c, data, e, m, j);
}
void ntt32_outer_inv4_tw(const Ntt32Tables&, const Ntt32Plan& plan, const Ntt32PrimeRecord& rec, uint32_t* work,
                         uint64_t c, uint32_t* data, uint64_t e, uint32_t m, uint64_t j) {
    ntt32_outer::one<2, false, false>(plan, rec, work, c, data, e, m, j);
}
void ntt32_outer_inv8_tw(const Ntt32Tables&, const Ntt32Plan& plan, const Ntt32PrimeRecord& rec, uint32_t* work,
                         uint64_t c, uint32_t* data, uint64_t e, uint32_t m, uint64_t j) {
    ntt32_outer::one<3, false, false>(plan, rec, work, c, data, e, m, j);
}

// Strides go through unscaled, unlike c and e above: with row_units = 4, a c of 3 there
// corresponds to a work_stride of 12 here.
void ntt32_outer_fwd4_run(const Ntt32PrimeRecord& rec, const Ntt32Plan& plan, uint64_t n, uint32_t* work,
                          uint64_t work_stride, uint64_t work_advance, const uint32_t* data, uint64_t data_stride,
                          uint64_t data_advance, uint32_t r, uint64_t column0, uint64_t column_step) {
    ntt32_outer::run<2, true>(rec, plan, n, work, work_stride, work_advance, data, data_stride, data_advance, r, column0,
                 column_step);
}
void ntt32_outer_fwd8_run(const Ntt32PrimeRecord& rec, const Ntt32Plan& plan, uint64_t n, uint32_t* work,
                          uint64_t work_stride, uint64_t work_advance, const uint32_t* data, uint64_t data_stride,
                          uint64_t data_advance, uint32_t r, uint64_t column0, uint64_t column_step) {
    ntt32_outer::run<3, true>(rec, plan, n, work, work_stride, work_advance, data, data_stride, data_advance, r, column0,
                 column_step);
}
// The inverse runs issue no read-ahead hint; a group at column 0 still gets the kernel without the
// first product.
void ntt32_outer_inv4_run(const Ntt32PrimeRecord& rec, const Ntt32Plan& plan, uint64_t n, uint32_t* work,
                          uint64_t work_stride, uint64_t work_advance, uint32_t* data, uint64_t data_stride,
                          uint64_t data_advance, uint32_t r, uint64_t column0, uint64_t column_step) {
    ntt32_outer::run<2, false>(rec, plan, n, work, work_stride, work_advance, data, data_stride, data_advance, r, column0,
                  column_step);
}
void ntt32_outer_inv8_run(const Ntt32PrimeRecord& rec, const Ntt32Plan& plan, uint64_t n, uint32_t* work,
                          uint64_t work_stride, uint64_t work_advance, uint32_t* data, uint64_t data_stride,
                          uint64_t data_advance, uint32_t r, uint64_t column0, uint64_t column_step) {
    ntt32_outer::run<3, false>(rec, plan, n, work, work_stride, work_advance, data, data_stride, data_advance, r, column0,
                  column_step);
}

}  // namespace kvp
