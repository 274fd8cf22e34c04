// Compile-time constants of the Chinese remainder theorem over a prime set:
// the product of the primes and the idempotents e_i (1 modulo prime i, 0
// modulo the others) as little-endian numbers in digits of `Bits` bits.
// The number-theoretic transforms compute their prime sets' constants with
// it, so no hand-typed multiword number can be wrong.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kvp::crt_constants {

template <typename Limb, unsigned Bits, size_t N>
struct Digits {
    Limb d[N] = {};
};

template <typename Limb, unsigned Bits, size_t N>
constexpr Digits<Limb, Bits, N> mul_small(const Digits<Limb, Bits, N>& a, uint64_t m) {
    constexpr unsigned __int128 mask = (static_cast<unsigned __int128>(1) << Bits) - 1;
    Digits<Limb, Bits, N> r;
    unsigned __int128 carry = 0;
    for (size_t i = 0; i < N; i++) {
        const unsigned __int128 t = static_cast<unsigned __int128>(a.d[i]) * m + carry;
        r.d[i] = Limb(t & mask);
        carry = t >> Bits;
    }
    return r;
}

template <typename Limb, unsigned Bits, size_t N>
constexpr uint64_t mod_small(const Digits<Limb, Bits, N>& a, uint64_t m) {
    unsigned __int128 r = 0;
    for (size_t i = N; i-- > 0;) r = ((r << Bits) | a.d[i]) % m;
    return uint64_t(r);
}

constexpr uint64_t pow_mod(uint64_t a, uint64_t e, uint64_t p) {
    unsigned __int128 r = 1, x = a % p;
    for (; e != 0; e >>= 1, x = x * x % p)
        if (e & 1) r = r * x % p;
    return uint64_t(r);
}

// The product of the primes into `product`, and idempotent i into
// idempotents[i N .. i N + N).
template <typename Limb, unsigned Bits, size_t N>
constexpr void idempotents_of(const Limb (&primes)[N], Limb (&product)[N], Limb (&idempotents)[N * N]) {
    Digits<Limb, Bits, N> m;
    m.d[0] = 1;
    for (size_t i = 0; i < N; i++) m = mul_small(m, primes[i]);
    for (size_t i = 0; i < N; i++) product[i] = m.d[i];
    for (size_t i = 0; i < N; i++) {
        Digits<Limb, Bits, N> others;
        others.d[0] = 1;
        for (size_t j = 0; j < N; j++)
            if (j != i) others = mul_small(others, primes[j]);
        const uint64_t p = primes[i];
        const Digits<Limb, Bits, N> e = mul_small(others, pow_mod(mod_small(others, p), p - 2, p));
        for (size_t j = 0; j < N; j++) idempotents[i * N + j] = e.d[j];
    }
}

}  // namespace kvp::crt_constants
