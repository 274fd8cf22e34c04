#include "transforms/ntt32/ntt32_outer_passes.h"

#include <immintrin.h>

#include "transforms/ntt32/ntt32_column_sweeps.h"
#include "transforms/ntt32/ntt32_incache.h"
#include "transforms/ntt32/ntt32_passes.h"

namespace kvp {
namespace ntt32_outer {

namespace sw = ntt32_column_sweeps;

// One pair of blocks, source to destination, four vectors a step: forward
// canonical (data streamed in when Stream), inverse lazy (streamed out to
// data when Stream). `ahead`, if set, is a block whose two lines of each
// step are pulled into L2 for the next group.
template <bool Forward, bool Unit, bool Stream>
inline void sweep(const uint32_t* su, const uint32_t* sv, uint32_t* du, uint32_t* dv, uint64_t e, sw::Factor f,
                  __m256i p, const uint32_t* ahead) {
    using namespace ntt32_lanes;
    for (uint64_t i = 0; i < e; i += 4) {
        if (ahead) {
            _mm_prefetch(reinterpret_cast<const char*>(ahead + 8 * i), _MM_HINT_T1);
            _mm_prefetch(reinterpret_cast<const char*>(ahead + 8 * i + 16), _MM_HINT_T1);
        }
        for (uint64_t h = i; h < i + 4; h++) {
            __m256i a, b;
            if (Forward && Stream) a = stream_load(su + 8 * h), b = stream_load(sv + 8 * h);
            else a = load(su + 8 * h), b = load(sv + 8 * h);
            if constexpr (Forward) {
                if constexpr (Unit) {
                    const __m256i s = add(a, b, p);
                    b = sub(a, b, p);
                    a = s;
                } else {
                    butterfly_dif(a, b, f.w, f.wq, f.wq, p);
                }
            } else {
                if constexpr (Unit) {
                    const __m256i x = reduce(a, p), y = reduce(b, p);
                    a = _mm256_add_epi32(x, y);
                    b = _mm256_sub_epi32(_mm256_add_epi32(x, p), y);
                } else {
                    butterfly_dit(a, b, f.w, f.wq, f.wq, p);
                }
            }
            if (!Forward && Stream) stream_store(du + 8 * h, a), stream_store(dv + 8 * h, b);
            else store(du + 8 * h, a), store(dv + 8 * h, b);
        }
    }
}

// A radix-2^K group: work block t at work + t ws vectors, data block t at
// data + t ds vectors; level m, column j; Col: column 0, where the first pair
// of each block has the factor 1 and needs no product. The outermost forward
// level reads the data, the outermost inverse level writes it; the others run
// in place on the work blocks. `ahead[t]`: the block the sweep of order t
// prefetches (forward, t < 2^K), or none.
template <uint32_t K, bool Forward, bool Col>
void kernel(const Ntt32PrimeRecord& rec, uint64_t e, uint32_t* work, uint64_t ws, const uint32_t* data, uint64_t ds,
            uint32_t m, uint64_t j, const uint32_t* const* ahead) {
    constexpr uint32_t M = 1u << K;
    uint32_t* z[M];
    uint32_t* x[M];
    for (uint32_t t = 0; t < M; t++) z[t] = work + 8 * t * ws, x[t] = const_cast<uint32_t*>(data) + 8 * t * ds;
    const __m256i p = _mm256_set1_epi32(int32_t(rec.prime));
    const uint8_t(*pairs)[2] = K == 2 ? (Forward ? ntt32_incache::fwd4_order : ntt32_incache::inv4_order)
                                      : (Forward ? ntt32_incache::fwd8_order : ntt32_incache::inv8_order);
    for (uint32_t q = 0; q < (K == 2 ? 4u : 12u); q++) {
        const uint32_t lo = pairs[q][0], hi = pairs[q][1], d = hi - lo;
        const uint32_t level = K - 1 - uint32_t(__builtin_ctz(d));
        const uint64_t u = lo & (d - 1);
        const bool outer = d == M / 2;
        const uint32_t* pf = Forward && ahead && q < M ? ahead[q] : nullptr;
        const uint32_t *su = z[lo], *sv = z[hi];
        uint32_t *du = z[lo], *dv = z[hi];
        if (Forward && outer) su = x[lo], sv = x[hi];
        if (!Forward && outer) du = x[lo], dv = x[hi];
        const bool unit = Col && u == 0;
        sw::Factor f = sw::unit();
        if (!unit) {
            const Ntt32ShoupPair* w = (Forward ? rec.scalar_twiddles_fwd : rec.scalar_twiddles_inv)[m - level];
            f = sw::broadcast(w[j + (u << (m - K))]);
        }
        if (outer) {
            if (unit) sweep<Forward, true, true>(su, sv, du, dv, e, f, p, pf);
            else sweep<Forward, false, true>(su, sv, du, dv, e, f, p, pf);
        } else {
            if (unit) sweep<Forward, true, false>(su, sv, du, dv, e, f, p, pf);
            else sweep<Forward, false, false>(su, sv, du, dv, e, f, p, pf);
        }
    }
}

// The one-group kernels: strides in the plan's units.
template <uint32_t K, bool Forward, bool Col>
void one(const Ntt32Plan& plan, const Ntt32PrimeRecord& rec, uint32_t* work, uint64_t c, const uint32_t* data,
         uint64_t e, uint32_t m, uint64_t j) {
    kernel<K, Forward, Col>(rec, plan.kernel_vectors, work, c * plan.row_units, data, e * plan.compact_row, m, j,
                            nullptr);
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
        const uint32_t* ahead[M];
        for (uint32_t t = 0; t < M; t++) ahead[t] = g + 1 < n ? x + 8 * (da + t * ds) : w;
        const uint64_t j = column0 + g * step;
        if (g == 0 && column0 == 0) kernel<K, Forward, true>(rec, e, w, ws, x, ds, K, 0, Forward ? ahead : nullptr);
        else kernel<K, Forward, false>(rec, e, w, ws, x, ds, r, j, Forward ? ahead : nullptr);
    }
}

template <bool Forward>
void pass(const Ntt32Tables& tables, const Ntt32Plan& plan, const Ntt32PrimeRecord& rec, uint32_t L, uint64_t count,
          uint32_t* work, uint64_t c, uint64_t work_step, const uint32_t* data, uint64_t e, uint64_t data_step,
          uint32_t m, uint64_t j0, uint32_t z);

// Inner levels: the column pass on each of the 2^f consecutive blocks of
// 2^(L - f) work blocks, all at level m - f, column j.
template <bool Forward>
void inner(const Ntt32Plan& plan, const Ntt32PrimeRecord& rec, uint32_t L, uint32_t f, uint32_t* work, uint64_t c,
           uint32_t m, uint64_t j) {
    const auto column = Forward ? ntt32_passes().column_pass_fwd : ntt32_passes().column_pass_inv;
    const uint64_t span = 8 * ((c * plan.row_units) << (L - f));
    for (uint64_t b = 0; b < (uint64_t(1) << f); b++) column(rec, plan, L - f, c, work + b * span, m - f, j);
}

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
    const uint64_t sub = uint64_t(1) << (L - f);
    if (!Forward) inner<false>(plan, rec, L, f, work, c, m, j);
    pass<Forward>(tables, plan, rec, f, sub, work, c * sub, c, data, e * sub, e, m, j, m - L);
    if (Forward) inner<true>(plan, rec, L, f, work, c, m, j);
}

template <bool Forward>
void pass(const Ntt32Tables& tables, const Ntt32Plan& plan, const Ntt32PrimeRecord& rec, uint32_t L, uint64_t count,
          uint32_t* work, uint64_t c, uint64_t work_step, const uint32_t* data, uint64_t e, uint64_t data_step,
          uint32_t m, uint64_t j0, uint32_t z) {
    const uint64_t f = plan.row_units, ne = plan.compact_row;
    if ((L == 2 || L == 3) && !(count == 1 && j0 == 0)) {
        const uint64_t step = z < 64 ? uint64_t(1) << z : 0;
        if (L == 2) run<2, Forward>(rec, plan, count, work, c * f, work_step * f, data, e * ne, data_step * ne, m, j0, step);
        else run<3, Forward>(rec, plan, count, work, c * f, work_step * f, data, e * ne, data_step * ne, m, j0, step);
        return;
    }
    for (uint64_t g = 0; g < count; g++)
        group<Forward>(tables, plan, rec, L, work + 8 * g * work_step * f, c, data + 8 * g * data_step * ne, e, m,
                       j0 + (g << z));
}

}  // namespace ntt32_outer

using namespace ntt32_outer;

void ntt32_outer_pass_fwd(const Ntt32Tables& tables, const Ntt32Plan& plan, const Ntt32PrimeRecord& rec, uint32_t L,
                          uint64_t count, uint32_t* work, uint64_t c, uint64_t work_step, const uint32_t* data,
                          uint64_t e, uint64_t data_step, uint32_t m, uint64_t j0, uint32_t z) {
    pass<true>(tables, plan, rec, L, count, work, c, work_step, data, e, data_step, m, j0, z);
}
void ntt32_outer_pass_inv(const Ntt32Tables& tables, const Ntt32Plan& plan, const Ntt32PrimeRecord& rec, uint32_t L,
                          uint64_t count, uint32_t* work, uint64_t c, uint64_t work_step, uint32_t* data, uint64_t e,
                          uint64_t data_step, uint32_t m, uint64_t j0, uint32_t z) {
    pass<false>(tables, plan, rec, L, count, work, c, work_step, data, e, data_step, m, j0, z);
}
void ntt32_outer_group_fwd(const Ntt32Tables& tables, const Ntt32Plan& plan, const Ntt32PrimeRecord& rec, uint32_t L,
                           uint32_t* work, uint64_t c, const uint32_t* data, uint64_t e, uint32_t m, uint64_t j) {
    group<true>(tables, plan, rec, L, work, c, data, e, m, j);
}
void ntt32_outer_group_inv(const Ntt32Tables& tables, const Ntt32Plan& plan, const Ntt32PrimeRecord& rec, uint32_t L,
                           uint32_t* work, uint64_t c, uint32_t* data, uint64_t e, uint32_t m, uint64_t j) {
    group<false>(tables, plan, rec, L, work, c, data, e, m, j);
}

void ntt32_outer_fwd4(const Ntt32Tables&, const Ntt32Plan& plan, const Ntt32PrimeRecord& rec, uint32_t* work,
                      uint64_t c, const uint32_t* data, uint64_t e) {
    one<2, true, true>(plan, rec, work, c, data, e, 2, 0);
}
void ntt32_outer_fwd8(const Ntt32Tables&, const Ntt32Plan& plan, const Ntt32PrimeRecord& rec, uint32_t* work,
                      uint64_t c, const uint32_t* data, uint64_t e) {
    one<3, true, true>(plan, rec, work, c, data, e, 3, 0);
}
void ntt32_outer_inv4(const Ntt32Tables&, const Ntt32Plan& plan, const Ntt32PrimeRecord& rec, uint32_t* work,
                      uint64_t c, uint32_t* data, uint64_t e) {
    one<2, false, true>(plan, rec, work, c, data, e, 2, 0);
}
void ntt32_outer_inv8(const Ntt32Tables&, const Ntt32Plan& plan, const Ntt32PrimeRecord& rec, uint32_t* work,
                      uint64_t c, uint32_t* data, uint64_t e) {
    one<3, false, true>(plan, rec, work, c, data, e, 3, 0);
}
void ntt32_outer_fwd4_tw(const Ntt32Tables&, const Ntt32Plan& plan, const Ntt32PrimeRecord& rec, uint32_t* work,
                         uint64_t c, const uint32_t* data, uint64_t e, uint32_t m, uint64_t j) {
    one<2, true, false>(plan, rec, work, c, data, e, m, j);
}
void ntt32_outer_fwd8_tw(const Ntt32Tables&, const Ntt32Plan& plan, const Ntt32PrimeRecord& rec, uint32_t* work,
                         uint64_t c, const uint32_t* data, uint64_t e, uint32_t m, uint64_t j) {
    one<3, true, false>(plan, rec, work, c, data, e, m, j);
}
void ntt32_outer_inv4_tw(const Ntt32Tables&, const Ntt32Plan& plan, const Ntt32PrimeRecord& rec, uint32_t* work,
                         uint64_t c, uint32_t* data, uint64_t e, uint32_t m, uint64_t j) {
    one<2, false, false>(plan, rec, work, c, data, e, m, j);
}
void ntt32_outer_inv8_tw(const Ntt32Tables&, const Ntt32Plan& plan, const Ntt32PrimeRecord& rec, uint32_t* work,
                         uint64_t c, uint32_t* data, uint64_t e, uint32_t m, uint64_t j) {
    one<3, false, false>(plan, rec, work, c, data, e, m, j);
}

void ntt32_outer_fwd4_run(const Ntt32PrimeRecord& rec, const Ntt32Plan& plan, uint64_t n, uint32_t* work,
                          uint64_t work_stride, uint64_t work_advance, const uint32_t* data, uint64_t data_stride,
                          uint64_t data_advance, uint32_t r, uint64_t column0, uint64_t column_step) {
    run<2, true>(rec, plan, n, work, work_stride, work_advance, data, data_stride, data_advance, r, column0,
                 column_step);
}
void ntt32_outer_fwd8_run(const Ntt32PrimeRecord& rec, const Ntt32Plan& plan, uint64_t n, uint32_t* work,
                          uint64_t work_stride, uint64_t work_advance, const uint32_t* data, uint64_t data_stride,
                          uint64_t data_advance, uint32_t r, uint64_t column0, uint64_t column_step) {
    run<3, true>(rec, plan, n, work, work_stride, work_advance, data, data_stride, data_advance, r, column0,
                 column_step);
}
void ntt32_outer_inv4_run(const Ntt32PrimeRecord& rec, const Ntt32Plan& plan, uint64_t n, uint32_t* work,
                          uint64_t work_stride, uint64_t work_advance, uint32_t* data, uint64_t data_stride,
                          uint64_t data_advance, uint32_t r, uint64_t column0, uint64_t column_step) {
    run<2, false>(rec, plan, n, work, work_stride, work_advance, data, data_stride, data_advance, r, column0,
                  column_step);
}
void ntt32_outer_inv8_run(const Ntt32PrimeRecord& rec, const Ntt32Plan& plan, uint64_t n, uint32_t* work,
                          uint64_t work_stride, uint64_t work_advance, uint32_t* data, uint64_t data_stride,
                          uint64_t data_advance, uint32_t r, uint64_t column0, uint64_t column_step) {
    run<3, false>(rec, plan, n, work, work_stride, work_advance, data, data_stride, data_advance, r, column0,
                  column_step);
}

}  // namespace kvp
