// Sweeps of the column transform across blocks: each runs over the e vectors
// of one or two points of one prime with a single twiddle for all lanes,
// broadcast once per sweep (unlike the in-cache rows, whose twiddle changes
// from vector to vector), four vectors per step (e is a multiple of four).
// The twist sweeps of the last forward or first inverse level step one vector
// at a time, since their running twists change with every vector, and move
// the points to or from the compact spectrum with streaming stores or loads.
#pragma once

#include <cstdint>

#include "platform/vector/lane_integers.h"
#include "transforms/ntt32/ntt32_arithmetic.h"
#include "transforms/ntt32/ntt32_twiddle_records.h"

namespace kvp::ntt32_column_sweeps {

struct Factor {
    __m256i w, wq;
};
// For the butterflies without a factor, which read none.
inline Factor unit() { return {lanes_zero(), lanes_zero()}; }
inline Factor broadcast(Ntt32ShoupPair w) { return {lanes_set32(int32_t(w.value)), lanes_set32(int32_t(w.quotient))}; }

// How a sweep reads its sources or writes its destinations: ordinary, or
// non-temporal (32-byte aligned), for data that is not read again soon.
enum class Access { plain, stream };

// Called once per step of four vectors with the step's first vector; a
// caller that fetches ahead puts its hints here.
struct NoPrefetch {
    void operator()(uint64_t /*step*/) const {}
};

template <Access A>
inline __m256i load_as(const uint32_t* x) {
    if constexpr (A == Access::stream)
        return lanes_stream_load(x);
    else
        return lanes_load(x);
}
template <Access A>
inline void store_as(uint32_t* x, __m256i v) {
    if constexpr (A == Access::stream)
        lanes_stream(x, v);
    else
        lanes_store(x, v);
}

// The sum and difference of a pair without reducing them: (a + b, a + p - b).
[[gnu::always_inline]] inline void sum_diff(__m256i& a, __m256i& b, __m256i p) {
    const __m256i s = lanes_add32(a, b);
    b = lanes_sub32(lanes_add32(a, p), b);
    a = s;
}

// The butterfly of the direction: forward, decimation in frequency, [0, p)
// in and out; inverse, decimation in time, [0, 2p) in and out. Unit: the
// factor is 1; the forward one with factor 1 is the sweep's own.
template <bool Forward, bool Unit>
[[gnu::always_inline]] inline void butterfly(__m256i& a, __m256i& b, Factor f, __m256i p) {
    using namespace ntt32_lanes;
    if constexpr (Unit) {
        static_assert(!Forward);
        a = reduce(a, p);
        b = reduce(b, p);
        sum_diff(a, b, p);
    } else if constexpr (Forward) {
        butterfly_dif(a, b, f.w, f.wq, f.wq, p);
    } else {
        butterfly_dit(a, b, f.w, f.wq, f.wq, p);
    }
}

// The butterflies of one pair of points from (su, sv) to (du, dv), which may
// be the same places.
template <bool Forward, bool Unit, Access Load = Access::plain, Access Store = Access::plain,
          class Prefetch = NoPrefetch>
inline void sweep(const uint32_t* su, const uint32_t* sv, uint32_t* du, uint32_t* dv, uint64_t e, Factor f,
                  __m256i p, Prefetch pf = {}) {
    for (uint64_t i = 0; i < e; i += 4) {
        pf(i);
        for (uint64_t h = i; h < i + 4; h++) {
            __m256i a = load_as<Load>(su + 8 * h), b = load_as<Load>(sv + 8 * h);
            if constexpr (Forward && Unit) {
                // Storing the sum before forming the difference keeps b in a
                // register (du may be sv); formed together, the loop reads b
                // twice, which costs this load-bound sweep about a tenth.
                store_as<Store>(du + 8 * h, ntt32_lanes::add(a, b, p));
                b = ntt32_lanes::sub(a, b, p);
            } else {
                butterfly<Forward, Unit>(a, b, f, p);
                store_as<Store>(du + 8 * h, a);
            }
            store_as<Store>(dv + 8 * h, b);
        }
    }
}

template <bool Forward, bool Unit>
inline void sweep(uint32_t* u, uint32_t* v, uint64_t e, Factor f, __m256i p) {
    sweep<Forward, Unit>(u, v, u, v, e, f, p);
}

// A point times one factor; any input below 2^32, [0, p) out.
inline void weight(uint32_t* u, uint64_t e, Factor f, __m256i p) {
    using namespace ntt32_lanes;
    for (uint64_t i = 0; i < e; i += 4)
        for (uint64_t h = i; h < i + 4; h++)
            lanes_store(u + 8 * h, mul_shoup(lanes_load(u + 8 * h), f.w, f.wq, f.wq, p));
}

// The running twist of one entry, held in registers through a sweep.
struct Twist {
    __m256i lambda, s, sq, sq_sw;
    explicit Twist(const Ntt32TwiddleRow& row)
        : lambda(lanes_load(row.current)),
          s(lanes_load(row.step.value)),
          sq(lanes_load(row.step.quotient)),
          sq_sw(lanes_load(row.step.quotient_sw)) {}
    // x lambda (x below 2^32), then lambda advanced by one step.
    __m256i apply(__m256i x, const Ntt32PrimeVector& k, __m256i p) {
        __m256i q = ntt32_lanes::quotient_rt(lambda, k);
        __m256i r = ntt32_lanes::mul_shoup(x, lambda, q, lanes_swap_halves(q), p);
        lambda = ntt32_lanes::mul_shoup(lambda, s, sq, sq_sw, p);
        return r;
    }
    void write_back(Ntt32TwiddleRow& row) const { lanes_store(row.current, lambda); }
};

// The level with factor 1 between the work points and the compact spectrum,
// fused with the twist: forward, (u + v) and (u + p - v) of the work points,
// unreduced, times their twists, to the compact ones ([0, p)); inverse, the
// compact points times their twists, then the same sum and difference into
// the work points ([0, 2p)). Only the compact side takes access A.
template <bool Forward, Access A>
inline void twist_sweep(const uint32_t* su, const uint32_t* sv, uint32_t* du, uint32_t* dv, uint64_t e,
                        Ntt32TwiddleRow& ru, Ntt32TwiddleRow& rv, const Ntt32PrimeVector& k) {
    constexpr Access load_access = Forward ? Access::plain : A, store_access = Forward ? A : Access::plain;
    const __m256i p = lanes_load(k.p);
    Twist tu(ru), tv(rv);
    for (uint64_t h = 0; h < e; h++) {
        __m256i a = load_as<load_access>(su + 8 * h), b = load_as<load_access>(sv + 8 * h);
        if constexpr (!Forward) a = tu.apply(a, k, p), b = tv.apply(b, k, p);
        sum_diff(a, b, p);
        store_as<store_access>(du + 8 * h, Forward ? tu.apply(a, k, p) : a);
        store_as<store_access>(dv + 8 * h, Forward ? tv.apply(b, k, p) : b);
    }
    tu.write_back(ru);
    tv.write_back(rv);
}

// Forward from the work points (u, v) to the compact ones (yu, yv), streamed
// unless the destination is read again soon.
template <Access Store = Access::stream>
inline void dif_twist_store(const uint32_t* u, const uint32_t* v, uint32_t* yu, uint32_t* yv, uint64_t e,
                            Ntt32TwiddleRow& ru, Ntt32TwiddleRow& rv, const Ntt32PrimeVector& k) {
    twist_sweep<true, Store>(u, v, yu, yv, e, ru, rv, k);
}

// Its inverse, from (yu, yv) (streamed by default, any input below 2^32).
template <Access Load = Access::stream>
inline void twist_load_dit(const uint32_t* yu, const uint32_t* yv, uint32_t* u, uint32_t* v, uint64_t e,
                           Ntt32TwiddleRow& ru, Ntt32TwiddleRow& rv, const Ntt32PrimeVector& k) {
    twist_sweep<false, Load>(yu, yv, u, v, e, ru, rv, k);
}

}  // namespace kvp::ntt32_column_sweeps
