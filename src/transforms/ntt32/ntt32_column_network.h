// One radix-4 or radix-8 network over the 2^K points of one prime, each the
// e vectors of one block, with a single broadcast twiddle per pair: the pair
// distance gives the level, lo's place in its group the entry of the column
// table. The kernels across blocks (base cases, column passes, outer passes)
// are its instances; they differ only in where the points lie, the order the
// pairs run in and whether the first forward level reads the points from
// elsewhere or the last inverse level writes them elsewhere (streamed).
#pragma once

#include <cstdint>

#include "platform/vector/lanes.h"
#include "transforms/ntt32/ntt32_column_sweeps.h"
#include "transforms/ntt32/ntt32_incache.h"
#include "transforms/ntt32/ntt32_records.h"

namespace kvp::ntt32_column_network {

// incache: depth first, as the in-cache transform runs its pairs; halves:
// the eight-point network's first level, then each half in turn.
enum class Order { incache, halves };

namespace detail {
inline constexpr uint8_t one_order[1][2] = {{0, 1}};
inline constexpr uint8_t fwd8_halves[12][2] = {{0, 4}, {2, 6}, {1, 5}, {3, 7}, {0, 2}, {1, 3},
                                               {0, 1}, {2, 3}, {4, 6}, {5, 7}, {4, 5}, {6, 7}};
inline constexpr uint8_t inv8_halves[12][2] = {{0, 1}, {2, 3}, {0, 2}, {1, 3}, {4, 5}, {6, 7},
                                               {4, 6}, {5, 7}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};

template <bool Forward, uint32_t K, Order O>
constexpr const auto& pair_order() {
    static_assert(K >= 1 && K <= 3);
    if constexpr (K == 1)
        return one_order;
    else if constexpr (K == 2)
        return Forward ? ntt32_incache::fwd4_order : ntt32_incache::inv4_order;
    else if constexpr (O == Order::halves)
        return Forward ? fwd8_halves : inv8_halves;
    else
        return Forward ? ntt32_incache::fwd8_order : ntt32_incache::inv8_order;
}
}  // namespace detail

template <uint32_t K>
struct Points {
    static constexpr uint32_t count = 1u << K;
    const Ntt32PrimeRecord& rec;
    uint64_t e;
    uint32_t c;
    uint64_t t;
    uint32_t* at[count];
    const uint32_t* from[count] = {};
    uint32_t* to[count] = {};
    bool has_from = false, has_to = false;
    __m256i p;

    // Level c of the network, column t; at[m] is point m. Odd weights need
    // the points in place (no from or to).
    Points(const Ntt32PrimeRecord& r, uint64_t e_, uint32_t c_, uint64_t t_, uint32_t* const* at_,
           const uint32_t* const* from_ = nullptr, uint32_t* const* to_ = nullptr)
        : rec(r),
          e(e_),
          c(c_),
          t(t_),
          has_from(from_ != nullptr),
          has_to(to_ != nullptr),
          p(lanes_set32(int32_t(r.constants.p[0]))) {
        for (uint32_t m = 0; m < count; m++) {
            at[m] = at_[m];
            if (from_) from[m] = from_[m];
            if (to_) to[m] = to_[m];
        }
    }
    uint64_t spacing() const { return uint64_t(1) << (c - K); }

    template <bool Forward>
    void weigh(uint32_t m, bool col) {
        if (!col && m == 0) return;
        const Ntt32ShoupPair* w = Forward ? rec.scalar_twiddles_fwd[c + 1] : rec.scalar_twiddles_inv[c + 1];
        ntt32_column_sweeps::weight(at[m], e, ntt32_column_sweeps::broadcast(w[t + m * spacing()]), p);
    }

    template <bool Forward, bool Unit, ntt32_column_sweeps::Access L, ntt32_column_sweeps::Access S, class Prefetch>
    void sweep(const uint32_t* su, const uint32_t* sv, uint32_t* du, uint32_t* dv, ntt32_column_sweeps::Factor f,
               Prefetch pf) {
        ntt32_column_sweeps::sweep<Forward, Unit, L, S>(su, sv, du, dv, e, f, p, pf);
    }

    template <bool Forward, bool Unit, class Prefetch>
    void pair_sweep(uint32_t lo, uint32_t hi, bool outermost, ntt32_column_sweeps::Factor f, Prefetch pf) {
        using ntt32_column_sweeps::Access;
        if (Forward && outermost && has_from)
            sweep<Forward, Unit, Access::stream, Access::plain>(from[lo], from[hi], at[lo], at[hi], f, pf);
        else if (!Forward && outermost && has_to)
            sweep<Forward, Unit, Access::plain, Access::stream>(at[lo], at[hi], to[lo], to[hi], f, pf);
        else
            sweep<Forward, Unit, Access::plain, Access::plain>(at[lo], at[hi], at[lo], at[hi], f, pf);
    }

    template <bool Forward, bool Col, class Prefetch>
    void pair(uint32_t lo, uint32_t hi, Prefetch pf) {
        const uint32_t d = hi - lo;
        const uint32_t level = K - 1 - uint32_t(__builtin_ctz(d));
        const uint64_t u = lo & (d - 1);
        const bool outermost = d == count / 2;
        if (!Col && u == 0) {
            pair_sweep<Forward, true>(lo, hi, outermost, ntt32_column_sweeps::unit(), pf);
            return;
        }
        const Ntt32ShoupPair* w = Forward ? rec.scalar_twiddles_fwd[c - level] : rec.scalar_twiddles_inv[c - level];
        pair_sweep<Forward, false>(lo, hi, outermost, ntt32_column_sweeps::broadcast(w[t + u * spacing()]), pf);
    }

    // Col: column t may be nonzero (else every entry-0 pair has factor 1).
    // Odd: the odd weights of a point just before its first forward
    // butterfly or just after its last inverse one. Top leaves out the
    // distance-1 level, which the twist sweeps run.
    template <bool Forward, bool Odd, bool Col, bool Top, Order O,
              class Prefetch = ntt32_column_sweeps::NoPrefetch>
    void network(Prefetch pf = {}) {
        for (const auto& pr : detail::pair_order<Forward, K, O>()) {
            const uint32_t lo = pr[0], hi = pr[1];
            const bool first_level = hi - lo == count / 2;
            if (Top && hi - lo == 1) continue;
            if (Forward && Odd && first_level) weigh<true>(lo, Col), weigh<true>(hi, Col);
            pair<Forward, Col>(lo, hi, pf);
            if (!Forward && Odd && first_level) weigh<false>(lo, Col), weigh<false>(hi, Col);
        }
    }
};

}  // namespace kvp::ntt32_column_network
