// One residue modulo a word-sized prime with Shoup's stored quotient, the
// set-up forms the 32- and 64-bit NTTs share (tables, records, twiddle
// rows), and the lane sums and butterflies their kernels compose from their
// own lane products and corrections (NttShoupLanes). A constant w goes with
// floor(w * 2^W / p) for W-bit words; the quotient of any canonical value
// comes from the reciprocal floor(2^(2W) / p), kept as a low and a high word,
// with one correction. p < 2^(W-1), so 2p fits a word and a signed word
// tells [-p, p) apart; every result is canonical unless named lazy.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <utility>

namespace kvp {

template <class Word>
struct NttShoupPair {
    Word value;
    Word quotient;  // floor(value * 2^W / p)
};

// L such pairs as records store them, one 256-bit vector of values and one
// of quotients; the Sw form adds copies whose 32-bit halves of every 64
// bits are exchanged, for the 32 x 32 -> 64-bit multiply of odd halves.
template <class Word, uint32_t L>
struct alignas(32) NttShoupRow {
    Word value[L];
    Word quotient[L];
};

template <class Word, uint32_t L>
struct alignas(32) NttShoupRowSw {
    Word value[L];
    Word value_sw[L];
    Word quotient[L];
    Word quotient_sw[L];
};

// base^e from the top bit of e down, by the family's steps r -> r^2 and
// r -> r * base; e = 0 gives `one` even for a base of 0.
template <class T, class Sqr, class MulBase>
constexpr T ntt_pow_bits(T base, uint64_t e, T one, Sqr&& sqr, MulBase&& mul_base) {
    if (e == 0) return one;
    T r = base;
    for (int bit = 62 - __builtin_clzll(e); bit >= 0; bit--) {
        r = sqr(r);
        if ((e >> bit) & 1) r = mul_base(r);
    }
    return r;
}

// What differs by word: the double-width product, and the two corrections in
// the form each family's lane code takes, so the one-lane results match the
// lanes bit for bit even outside the domain.
template <class Word>
struct NttShoupWord;

template <>
struct NttShoupWord<uint32_t> {
    using Wide = uint64_t;
    static constexpr uint32_t reduce(uint32_t x, uint32_t p) {
        const uint32_t y = x - p;
        return y < x ? y : x;
    }
    // (q + 1) p mod 2^32, read signed, is not positive exactly when q + 1
    // does not exceed the quotient.
    static constexpr bool one_short(uint32_t q, uint32_t p) { return int32_t((q + 1) * p) <= 0; }
};

template <>
struct NttShoupWord<uint64_t> {
    using Wide = unsigned __int128;
    static constexpr uint64_t reduce(uint64_t x, uint64_t p) {
        const uint64_t y = x - p;
        return int64_t(y) < 0 ? x : y;
    }
    // x * 2^64 - (q + 1) p, in [-p, p), says which.
    static constexpr bool one_short(uint64_t q, uint64_t p) { return int64_t(0 - (q + 1) * p) >= 0; }
};

template <class Word>
struct NttShoupPrime {
    using Pair = NttShoupPair<Word>;
    using Traits = NttShoupWord<Word>;
    using Wide = typename Traits::Wide;
    static constexpr unsigned bits = 8 * sizeof(Word);

    Word p;
    Word recip_lo;  // floor(2^(2W) / p) = floor((2^(2W) - 1) / p), p odd
    Word recip_hi;

    static constexpr NttShoupPrime of(Word prime) {
        const Wide recip = ~Wide(0) / prime;
        return {prime, Word(recip), Word(recip >> bits)};
    }

    static constexpr Word mul_hi(Word x, Word y) { return Word((Wide(x) * y) >> bits); }
    // x * w - q * p with q = hi(x * w'): in [0, 2p) for any x.
    static constexpr Word mul_lazy(Word x, Pair w, Word p) { return Word(x * w.value - mul_hi(x, w.quotient) * p); }
    static constexpr Word mul(Word x, Pair w, Word p) { return Traits::reduce(mul_lazy(x, w, p), p); }

    // floor(x * 2^W / p) of canonical x: the estimate is exact or one short.
    constexpr Word quotient(Word x) const {
        const Word q = Word(mul_hi(x, recip_lo) + x * recip_hi);
        return Traits::one_short(q, p) ? Word(q + 1) : q;
    }
    constexpr Pair pair(Word x) const { return {x, quotient(x)}; }
    constexpr Word mul_lazy(Word x, Pair w) const { return mul_lazy(x, w, p); }
    constexpr Word mul(Word x, Pair w) const { return mul(x, w, p); }
    constexpr Word mul(Word x, Word y) const { return mul(x, pair(y)); }
    constexpr Word sqr(Pair w) const { return mul(w.value, w); }

    constexpr Word pow(Pair base, uint64_t e) const {
        return ntt_pow_bits(
            base.value, e, Word(1), [&](Word r) { return mul(r, r); }, [&](Word r) { return mul(r, base); });
    }
    constexpr Word pow(Word base, uint64_t e) const { return pow(pair(base), e); }

    // root^x for the root of `level` from its ladder, entry(level - q) being
    // root^(2^q); x below 2^level, x = 0 gives 1.
    template <class Entry>
    constexpr Word ladder_pow(uint32_t level, uint64_t x, Entry&& entry) const {
        Word r = 1;
        bool first = true;
        for (uint32_t q = 0; q < level; q++) {
            if (((x >> q) & 1) == 0) continue;
            const Pair w = entry(level - q);
            r = first ? w.value : mul(r, w);
            first = false;
        }
        return r;
    }
};

// The lane forms both families compose alike from their word's lanes. W
// gives the vector V, wrapping add and sub, and the two corrections: reduce,
// x or x - p, takes [0, 2p) into [0, p); fix, t or t + p, takes (-p, p) into
// [0, p). The products stay the family's own.
template <class W>
struct NttShoupLanes {
    using V = typename W::V;

    [[gnu::always_inline]] static V add(V a, V b, V p) { return W::reduce(W::add(a, b), p); }
    [[gnu::always_inline]] static V sub(V a, V b, V p) { return W::fix(W::sub(a, b), p); }
    [[gnu::always_inline]] static V sub_lazy(V a, V b, V p) { return W::sub(W::add(a, p), b); }

    // Decimation in frequency, canonical in and out: (a + b, (a - b) w). a
    // takes the sum; the difference, a + p - b unreduced, is returned for the
    // family's product.
    [[gnu::always_inline]] static V dif_sum(V& a, V b, V p) {
        const V d = sub_lazy(a, b, p);
        a = add(a, b, p);
        return d;
    }
    // Decimation in time, lazy in and out: with t = b w mod p, the family's
    // product, (a mod p + t, a mod p + p - t), left unreduced.
    [[gnu::always_inline]] static void dit_join(V& a, V& b, V t, V p) {
        const V u = W::reduce(a, p);
        a = W::add(u, t);
        b = sub_lazy(u, t, p);
    }
};

// The copy of `in` with the 32-bit halves of every 64 bits exchanged: the
// odd halves' operands of the 32 x 32 -> 64-bit multiply.
template <class Word, size_t L>
void ntt_swap_halves(const Word (&in)[L], Word (&out)[L]) {
    uint32_t halves[sizeof(in) / 4];
    std::memcpy(halves, in, sizeof(in));
    for (size_t i = 0; i < std::size(halves); i += 2) std::swap(halves[i], halves[i + 1]);
    std::memcpy(out, halves, sizeof(out));
}

// A prime vector's lanes, primes[l] in lane l: p, 2p, the reciprocal's words
// and their exchanged copies.
template <class Word, size_t L>
void ntt_shoup_prime_lanes(const Word (&primes)[L], Word (&p)[L], Word (&two_p)[L], Word (&recip_lo)[L],
                           Word (&recip_lo_sw)[L], Word (&recip_hi)[L], Word (&recip_hi_sw)[L]) {
    for (size_t l = 0; l < L; l++) {
        const NttShoupPrime<Word> m = NttShoupPrime<Word>::of(primes[l]);
        p[l] = primes[l];
        two_p[l] = 2 * primes[l];
        recip_lo[l] = m.recip_lo;
        recip_hi[l] = m.recip_hi;
    }
    ntt_swap_halves(recip_lo, recip_lo_sw);
    ntt_swap_halves(recip_hi, recip_hi_sw);
}

}  // namespace kvp
