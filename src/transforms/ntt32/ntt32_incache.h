// The half of one prime's transform that runs across its 2^k blocks of C
// residues, while they sit in cache: a radix-2 network over the blocks whose
// butterflies carry the twiddles that join it to each block's own C-point
// transform, so no separate twiddle pass exists. Forward is decimation in
// frequency (residues in [0, p) in and out, blocks left in bit-reversed
// order); inverse is decimation in time, unscaled (in and out in [0, 2p)), so
// inverse after forward gives 2^k times the input.
//
// Block j starts at x + j s f vectors of eight residues; only its first e
// vectors are touched. Level l of a transform with twiddle level c reads the
// record's level table a + c - l at row t + n 2^(c - k) for its pair n.
//
// The record and plan are read through the fields the prime records and the
// plan carry (constants.p, vector_twiddles_fwd/_inv; kernel_levels,
// kernel_vectors, row_units), so the bodies are templates over both.
#pragma once

#include <immintrin.h>

#include <cstdint>

#include "transforms/ntt32/ntt32_arithmetic.h"

namespace kvp {

// Levels the recursion splits off as strided sets: k / 2 below six levels,
// else a multiple of three, so the eight-block base case divides them evenly.
uint32_t ntt32_strided_levels(uint32_t k);

namespace ntt32_incache {

// One pair of blocks across all e vectors, four per step (e is a multiple of
// four), the twiddle row read as one stream.
template <bool Forward, class Row>
inline void sweep(uint32_t* u, uint32_t* v, const Row* row, uint64_t e, __m256i p) {
    for (uint64_t i = 0; i < e; i += 4) {
        for (uint64_t j = i; j < i + 4; j++) {
            __m256i a = ntt32_lanes::load(u + 8 * j), b = ntt32_lanes::load(v + 8 * j);
            __m256i w = ntt32_lanes::load(row[j].value), wq = ntt32_lanes::load(row[j].quotient);
            if constexpr (Forward)
                ntt32_lanes::butterfly_dif(a, b, w, wq, ntt32_lanes::swap_pairs(wq), p);
            else
                ntt32_lanes::butterfly_dit(a, b, w, wq, ntt32_lanes::swap_pairs(wq), p);
            ntt32_lanes::store(u + 8 * j, a);
            ntt32_lanes::store(v + 8 * j, b);
        }
    }
}

// The pair (lo, hi) of a base case of `levels` levels: its distance gives the
// level and lo's place in its group the twist of its row.
template <bool Forward, class Record, class Plan>
inline void base_pair(const Record& rec, const Plan& plan, uint32_t* x, uint64_t s, uint32_t c, uint64_t t,
                      uint32_t levels, uint32_t lo, uint32_t hi) {
    uint32_t d = hi - lo;
    uint32_t l = levels - 1 - uint32_t(__builtin_ctz(d));
    uint64_t row = t + (uint64_t(lo & (d - 1)) << (c - levels));
    uint32_t table = plan.kernel_levels + c - l;
    const auto* rows = Forward ? rec.vector_twiddles_fwd[table] : rec.vector_twiddles_inv[table];
    uint64_t block = 8 * s * plan.row_units;
    sweep<Forward>(x + lo * block, x + hi * block, rows + row * plan.kernel_vectors, plan.kernel_vectors,
                   _mm256_set1_epi32(int32_t(rec.constants.p[0])));
}

template <bool Forward, class Record, class Plan, uint32_t Levels, uint32_t Count>
inline void base(const Record& rec, const Plan& plan, uint32_t* x, uint64_t s, uint32_t c, uint64_t t,
                 const uint8_t (&order)[Count][2]) {
    for (const auto& pr : order) base_pair<Forward>(rec, plan, x, s, c, t, Levels, pr[0], pr[1]);
}

inline constexpr uint8_t fwd4_order[4][2] = {{0, 2}, {1, 3}, {0, 1}, {2, 3}};
inline constexpr uint8_t inv4_order[4][2] = {{0, 1}, {2, 3}, {0, 2}, {1, 3}};
inline constexpr uint8_t fwd8_order[12][2] = {{0, 4}, {2, 6}, {0, 2}, {4, 6}, {1, 5}, {3, 7},
                                              {1, 3}, {0, 1}, {2, 3}, {5, 7}, {4, 5}, {6, 7}};
inline constexpr uint8_t inv8_order[12][2] = {{0, 1}, {2, 3}, {0, 2}, {1, 3}, {4, 5}, {6, 7},
                                              {4, 6}, {0, 4}, {2, 6}, {5, 7}, {1, 5}, {3, 7}};

// count sets of 2^u blocks with stride s, set i at x + i step f vectors with
// twist row t + i twist_step: the strided half (step s, twist 2^shift) and
// the contiguous one (step 2^u s, twist 0).
template <bool Forward, class Record, class Plan>
void sets(const Record& rec, const Plan& plan, uint32_t u, uint64_t count, uint32_t* x, uint64_t s, uint64_t step,
          uint32_t c, uint64_t t, uint64_t twist_step);

template <bool Forward, class Record, class Plan>
void transform(const Record& rec, const Plan& plan, uint32_t k, uint64_t s, uint32_t* x, uint32_t c, uint64_t t) {
    if (k == 2) return base<Forward, Record, Plan, 2>(rec, plan, x, s, c, t, Forward ? fwd4_order : inv4_order);
    if (k == 3) return base<Forward, Record, Plan, 3>(rec, plan, x, s, c, t, Forward ? fwd8_order : inv8_order);
    uint32_t h = ntt32_strided_levels(k);
    const uint64_t twist = uint64_t(1) << (c - k);
    if (Forward) sets<true>(rec, plan, h, uint64_t(1) << (k - h), x, s << (k - h), s, c, t, twist);
    sets<Forward>(rec, plan, k - h, uint64_t(1) << h, x, s, s << (k - h), c - h, t, 0);
    if (!Forward) sets<false>(rec, plan, h, uint64_t(1) << (k - h), x, s << (k - h), s, c, t, twist);
}

template <bool Forward, class Record, class Plan>
void sets(const Record& rec, const Plan& plan, uint32_t u, uint64_t count, uint32_t* x, uint64_t s, uint64_t step,
          uint32_t c, uint64_t t, uint64_t twist_step) {
    uint64_t i = 0;
    do {
        transform<Forward>(rec, plan, u, s, x + 8 * i * step * plan.row_units, c, t + i * twist_step);
    } while (++i < count);
}

}  // namespace ntt32_incache

template <class Record, class Plan>
void ntt32_transform_fwd(const Record& rec, const Plan& plan, uint32_t k, uint64_t s, uint32_t* x, uint32_t c,
                         uint64_t t) {
    ntt32_incache::transform<true>(rec, plan, k, s, x, c, t);
}
template <class Record, class Plan>
void ntt32_transform_inv(const Record& rec, const Plan& plan, uint32_t k, uint64_t s, uint32_t* x, uint32_t c,
                         uint64_t t) {
    ntt32_incache::transform<false>(rec, plan, k, s, x, c, t);
}

template <class Record, class Plan>
void ntt32_fwd_base4(const Record& rec, const Plan& plan, uint32_t* x, uint64_t s, uint32_t c, uint64_t t) {
    ntt32_incache::transform<true>(rec, plan, 2, s, x, c, t);
}
template <class Record, class Plan>
void ntt32_fwd_base8(const Record& rec, const Plan& plan, uint32_t* x, uint64_t s, uint32_t c, uint64_t t) {
    ntt32_incache::transform<true>(rec, plan, 3, s, x, c, t);
}
template <class Record, class Plan>
void ntt32_inv_base4(const Record& rec, const Plan& plan, uint32_t* x, uint64_t s, uint32_t c, uint64_t t) {
    ntt32_incache::transform<false>(rec, plan, 2, s, x, c, t);
}
template <class Record, class Plan>
void ntt32_inv_base8(const Record& rec, const Plan& plan, uint32_t* x, uint64_t s, uint32_t c, uint64_t t) {
    ntt32_incache::transform<false>(rec, plan, 3, s, x, c, t);
}

template <class Record, class Plan>
void ntt32_fwd_strided(const Record& rec, const Plan& plan, uint32_t u, uint64_t count, uint32_t* x, uint64_t s,
                       uint64_t step, uint32_t c, uint64_t t, uint32_t shift) {
    ntt32_incache::sets<true>(rec, plan, u, count, x, s, step, c, t, uint64_t(1) << shift);
}
template <class Record, class Plan>
void ntt32_inv_strided(const Record& rec, const Plan& plan, uint32_t u, uint64_t count, uint32_t* x, uint64_t s,
                       uint64_t step, uint32_t c, uint64_t t, uint32_t shift) {
    ntt32_incache::sets<false>(rec, plan, u, count, x, s, step, c, t, uint64_t(1) << shift);
}
template <class Record, class Plan>
void ntt32_fwd_contiguous(const Record& rec, const Plan& plan, uint32_t u, uint64_t count, uint32_t* x, uint64_t s,
                          uint32_t c, uint64_t t) {
    ntt32_incache::sets<true>(rec, plan, u, count, x, s, s << u, c, t, 0);
}
template <class Record, class Plan>
void ntt32_inv_contiguous(const Record& rec, const Plan& plan, uint32_t u, uint64_t count, uint32_t* x, uint64_t s,
                          uint32_t c, uint64_t t) {
    ntt32_incache::sets<false>(rec, plan, u, count, x, s, s << u, c, t, 0);
}

}  // namespace kvp
