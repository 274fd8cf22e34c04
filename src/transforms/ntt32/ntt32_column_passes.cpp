/*
 * Runs k butterfly levels of one prime in place by splitting k until one, two or three levels are
 * left, which a single network kernel handles. Each split becomes a loop over interleaved sets and
 * a loop over consecutive blocks, and both loops call the same recursive routine again with fewer
 * levels. Forward and inverse share the code through a template flag that swaps the order of the
 * two loops. The functions at the end only fix that flag.
 */
#include "transforms/ntt32/ntt32_column_passes.h"

#include "transforms/ntt32/ntt32_column_network.h"
#include "transforms/ntt32/ntt32_incache.h"
#include "transforms/ntt32/ntt32_plan.h"
#include "transforms/ntt32/ntt32_records.h"

namespace kvp {
namespace {

namespace net = ntt32_column_network;

// Needs c >= K, because the network spaces its twiddle entries 2^(c - K) apart.
template <bool Forward, uint32_t K>
void leaf(const Ntt32PrimeRecord& rec, const Ntt32Plan& plan, uint64_t s, uint32_t* x, uint32_t c, uint64_t t) {
    uint32_t* at[1u << K];
    // The 8 counts the 32-bit words of a vector: with s = 4 and row_units = 2, point 1 lies 64
    // words after point 0.
    for (uint32_t m = 0; m < (1u << K); m++) at[m] = x + 8 * m * s * plan.row_units;
    net::Points<K> pts(rec, plan.kernel_vectors, c, t, at);
    // Column 0 has factor 1 at every entry 0: the plain form skips those products.
    if (t == 0) pts.template network<Forward, false, false, false, net::Order::incache>();
    else pts.template network<Forward, false, true, false, net::Order::incache>();
}

// Declared ahead because the two loops below call it and it calls them.
template <bool Forward>
void column(const Ntt32PrimeRecord& rec, const Ntt32Plan& plan, uint32_t k, uint64_t s, uint32_t* x, uint32_t c,
            uint64_t t);

// With t0 = 1 and shift = 2, sets 0, 1 and 2 run at columns 1, 5 and 9.
template <bool Forward>
void interleaved(const Ntt32PrimeRecord& rec, const Ntt32Plan& plan, uint32_t k, uint64_t count, uint32_t* x,
                 uint64_t s, uint64_t advance, uint32_t c, uint64_t t0, uint32_t shift) {
    for (uint64_t i = 0; i < count; i++)
        column<Forward>(rec, plan, k, s, x + 8 * i * advance * plan.row_units, c, t0 + (i << shift));
}

template <bool Forward>
void blocks(const Ntt32PrimeRecord& rec, const Ntt32Plan& plan, uint32_t k, uint64_t count, uint32_t* x, uint64_t s,
            uint32_t c, uint64_t t) {
    // In words, the span of 2^k points: k = 2, s = 1 and row_units = 2 give 64.
    const uint64_t advance = 8 * ((s * plan.row_units) << k);
    for (uint64_t i = 0; i < count; i++) column<Forward>(rec, plan, k, s, x + i * advance, c, t);
}

// The leaf choice sits here rather than behind a dispatcher of its own: two
// or three levels are one kernel; more split into the outer d levels on
// 2^(k - d) interleaved sets and the inner k - d levels on 2^d consecutive
// blocks (inverse: the other way round).
template <bool Forward>
void column(const Ntt32PrimeRecord& rec, const Ntt32Plan& plan, uint32_t k, uint64_t s, uint32_t* x, uint32_t c,
            uint64_t t) {
    if (k == 0) return;
    if (k == 1) return leaf<Forward, 1>(rec, plan, s, x, c, t);
    if (k == 2) return leaf<Forward, 2>(rec, plan, s, x, c, t);
    if (k == 3) return leaf<Forward, 3>(rec, plan, s, x, c, t);
    // The recursion needs 0 < d < k; at either end one of the two calls below would come back with
    // k unchanged.
    const uint32_t d = ntt32_strided_levels(k);
    const uint64_t sets = uint64_t(1) << (k - d), inner = uint64_t(1) << d;
    if (Forward) {
        // With k = 5 and d = 2, set 3 of the 8 holds points 3, 11, 19 and 27 and runs at column t
        // + 3 2^(c - 5). The shift needs c >= k.
        interleaved<true>(rec, plan, d, sets, x, s * sets, s, c, t, c - k);
        // The outer levels leave independent transforms of 2^(c - d) points, hence the smaller
        // level. The column stays t because neighbouring points are still 2^(c - k) elements
        // apart.
        blocks<true>(rec, plan, k - d, inner, x, s, c - d, t);
    } else {
        blocks<false>(rec, plan, k - d, inner, x, s, c - d, t);
        interleaved<false>(rec, plan, d, sets, x, s * sets, s, c, t, c - k);
    }
}

}  // namespace

void ntt32_column_pass_fwd(const Ntt32PrimeRecord& rec, const Ntt32Plan& plan, uint32_t k, uint64_t s, uint32_t* x,
                           uint32_t c, uint64_t t) {
    column<true>(rec, plan, k, s, x, c, t);
}
void ntt32_column_pass_inv(const Ntt32PrimeRecord& rec, const Ntt32Plan& plan, uint32_t k, uint64_t s, uint32_t* x,
                           uint32_t c, uint64_t t) {
    column<false>(rec, plan, k, s, x, c, t);
}

void ntt32_column_interleaved_fwd(const Ntt32PrimeRecord& rec, const Ntt32Plan& plan, uint32_t k, uint64_t count,
                                  uint32_t* x, uint64_t s, uint64_t advance, uint32_t c, uint64_t t0, uint32_t shift) {
    interleaved<true>(rec, plan, k, count, x, s, advance, c, t0, shift);
}
void ntt32_column_interleaved_inv(const Ntt32PrimeRecord& rec, const Ntt32Plan& plan, uint32_t k, uint64_t count,
                                  uint32_t* x, uint64_t s, uint64_t advance, uint32_t c, uint64_t t0, uint32_t shift) {
    interleaved<false>(rec, plan, k, count, x, s, advance, c, t0, shift);
}

void ntt32_column_blocks_fwd(const Ntt32PrimeRecord& rec, const Ntt32Plan& plan, uint32_t k, uint64_t count,
                             uint32_t* x, uint64_t s, uint32_t c, uint64_t t) {
    blocks<true>(rec, plan, k, count, x, s, c, t);
}
void ntt32_column_blocks_inv(const Ntt32PrimeRecord& rec, const Ntt32Plan& plan, uint32_t k, uint64_t count,
                             uint32_t* x, uint64_t s, uint32_t c, uint64_t t) {
    blocks<false>(rec, plan, k, count, x, s, c, t);
}

}  // namespace kvp
