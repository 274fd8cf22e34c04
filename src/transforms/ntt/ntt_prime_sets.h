// What a number-theoretic family's prime set is built from, at compile time,
// its primes alone: each prime's root of exact order b * 2^k (a power of its
// smallest primitive root), (2b)^-1, the product M of the primes and the
// Chinese-remainder idempotents e_i (1 modulo prime i, 0 modulo the others)
// as little-endian numbers in digits of `Bits` bits, and the double nearest
// to 2^(Bits n) / M. A family types its primes and reads the rest from here,
// so no hand-typed root or multiword number can be wrong.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <utility>

namespace kvp::ntt_primes {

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

constexpr uint64_t smallest_primitive_root(uint64_t p) {
    uint64_t factors[64] = {};
    size_t count = 0;
    uint64_t rest = p - 1;
    for (uint64_t q = 2; q * q <= rest; q++) {
        if (rest % q != 0) continue;
        factors[count++] = q;
        while (rest % q == 0) rest /= q;
    }
    if (rest > 1) factors[count++] = rest;
    for (uint64_t g = 2;; g++) {
        bool primitive = true;
        for (size_t i = 0; i < count && primitive; i++) primitive = pow_mod(g, (p - 1) / factors[i], p) != 1;
        if (primitive) return g;
    }
}

// g^((p - 1) / order), g the smallest primitive root: of exact order `order`.
constexpr uint64_t root_of_order(uint64_t p, uint64_t order) {
    return pow_mod(smallest_primitive_root(p), (p - 1) / order, p);
}

// (2b)^-1 mod p when 2b divides p - 1.
constexpr uint64_t half_inverse(uint64_t p, uint64_t b) { return p - (p - 1) / (2 * b); }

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

// Little-endian binary numbers of W 32-bit words, for the one division below.
template <size_t W>
struct Words {
    uint32_t w[W] = {};
};

template <size_t W>
constexpr bool words_less(const Words<W>& a, const Words<W>& b) {
    for (size_t i = W; i-- > 0;)
        if (a.w[i] != b.w[i]) return a.w[i] < b.w[i];
    return false;
}

template <size_t W>
constexpr void words_sub(Words<W>& a, const Words<W>& b) {
    uint64_t borrow = 0;
    for (size_t i = 0; i < W; i++) {
        uint64_t t = uint64_t(a.w[i]) - b.w[i] - borrow;
        a.w[i] = uint32_t(t);
        borrow = (t >> 32) & 1;
    }
}

// a * 2 + bit.
template <size_t W>
constexpr void words_shift_in(Words<W>& a, uint32_t bit) {
    for (size_t i = 0; i < W; i++) {
        uint32_t top = a.w[i] >> 31;
        a.w[i] = (a.w[i] << 1) | bit;
        bit = top;
    }
}

// The double nearest to 2^(Bits N) / m, m given in digits of Bits bits: the
// long division of 2^(Bits N + 64), then rounding to 53 bits, to even on a
// tie.
template <typename Limb, unsigned Bits, size_t N>
constexpr double nearest_ratio(const Limb (&m)[N]) {
    constexpr size_t bits = size_t(Bits) * N;
    constexpr size_t W = (bits + 31) / 32 + 1;
    Words<W> r, d;
    for (size_t i = 0; i < bits; i++)
        if ((uint64_t(m[i / Bits]) >> (i % Bits)) & 1) d.w[i / 32] |= uint32_t(1) << (i % 32);
    unsigned __int128 q = 0;
    for (size_t bit = bits + 64 + 1; bit-- > 0;) {
        words_shift_in(r, bit == bits + 64 ? 1u : 0u);
        q <<= 1;
        if (!words_less(r, d)) {
            words_sub(r, d);
            q |= 1;
        }
    }
    bool sticky = false;
    for (size_t i = 0; i < W; i++) sticky |= r.w[i] != 0;
    int length = 0;
    for (unsigned __int128 t = q; t != 0; t >>= 1) length++;
    int shift = length - 53;
    unsigned __int128 mantissa = q >> shift;
    unsigned __int128 rest = q & (((unsigned __int128)(1) << shift) - 1);
    unsigned __int128 half = (unsigned __int128)(1) << (shift - 1);
    if (rest > half || (rest == half && (sticky || (mantissa & 1)))) mantissa++;
    double x = double(uint64_t(mantissa));
    for (int e = shift - 64; e > 0; e--) x *= 2;
    for (int e = shift - 64; e < 0; e++) x *= 0.5;
    return x;
}

// The primes a family types: n primes with b * 2^levels dividing p - 1.
template <size_t N>
struct PrimeList {
    int base;
    int levels;
    uint64_t primes[N];
};

// A prime set with every constant derived, in digits of Bits bits.
template <typename Limb, unsigned Bits, size_t N>
struct PrimeSet {
    Limb primes[N];
    Limb roots[N];  // of order base * 2^levels
    Limb half_inverses[N];  // (2 base)^-1
    Limb idempotents[N * N];  // n rows of n digits, least significant first
    Limb product[N];  // n digits, least significant first
    double ratio;  // 2^(Bits n) / product
    int base;
    int levels;
};

template <typename Limb, unsigned Bits, size_t N>
constexpr PrimeSet<Limb, Bits, N> make_prime_set(const PrimeList<N>& list) {
    PrimeSet<Limb, Bits, N> s{};
    s.base = list.base;
    s.levels = list.levels;
    const uint64_t length = uint64_t(list.base) << list.levels;
    for (size_t i = 0; i < N; i++) {
        const uint64_t p = list.primes[i];
        s.primes[i] = Limb(p);
        s.roots[i] = Limb(root_of_order(p, length));
        s.half_inverses[i] = Limb(half_inverse(p, uint64_t(list.base)));
    }
    idempotents_of<Limb, Bits, N>(s.primes, s.product, s.idempotents);
    s.ratio = nearest_ratio<Limb, Bits, N>(s.product);
    return s;
}

// A family's prime sets in digits of Bits bits in Limb words:
// Sets::make<n>({base, levels, {primes...}}).
template <typename Limb, unsigned Bits>
struct PrimeSets {
    template <size_t N>
    using Set = PrimeSet<Limb, Bits, N>;
    template <size_t N>
    static constexpr Set<N> make(const PrimeList<N>& list) {
        return make_prime_set<Limb, Bits, N>(list);
    }
};

// The set of a typed list, made once, at an address the family's tables
// can point into: made_set<Limb, Bits, list>.
template <typename Limb, unsigned Bits, const auto& List>
inline constexpr PrimeSet<Limb, Bits, sizeof(List.primes) / sizeof(List.primes[0])> made_set =
    make_prime_set<Limb, Bits, sizeof(List.primes) / sizeof(List.primes[0])>(List);

// A family's sets in one array: up to Max primes per row, `count` of them
// used, so no set needs a name of its own.
template <size_t Max>
struct PrimeRow {
    size_t count;
    int base;
    int levels;
    uint64_t primes[Max];
};

template <size_t N, size_t Max>
constexpr PrimeList<N> list_of(const PrimeRow<Max>& row) {
    // A count that disagrees with the primes typed stops the build.
    if (row.primes[N - 1] == 0 || (N < Max && row.primes[N % Max] != 0)) throw "prime count and primes disagree";
    PrimeList<N> list{row.base, row.levels, {}};
    for (size_t i = 0; i < N; i++) list.primes[i] = row.primes[i];
    return list;
}

// The set of row I, made once, at an address the family's specs point into.
template <typename Limb, unsigned Bits, const auto& Rows, size_t I>
inline constexpr PrimeSet<Limb, Bits, Rows[I].count> row_set =
    make_prime_set<Limb, Bits, Rows[I].count>(list_of<Rows[I].count>(Rows[I]));

template <class Spec, typename Limb, unsigned Bits, const auto& Rows, size_t... I>
constexpr std::array<Spec, sizeof...(I)> specs_of(std::index_sequence<I...>) {
    return {Spec{Rows[I].count, Rows[I].base, Rows[I].levels, row_set<Limb, Bits, Rows, I>.primes,
                 row_set<Limb, Bits, Rows, I>.roots, row_set<Limb, Bits, Rows, I>.half_inverses,
                 row_set<Limb, Bits, Rows, I>.idempotents, row_set<Limb, Bits, Rows, I>.product,
                 row_set<Limb, Bits, Rows, I>.ratio}...};
}

// One spec per row, in the rows' order. Every family's spec starts with the
// count, base and levels, then points at the primes, roots, (2b)^-1,
// idempotents and product, then holds the ratio; what follows stays zero.
template <class Spec, typename Limb, unsigned Bits, const auto& Rows>
inline constexpr std::array<Spec, std::size(Rows)> spec_table =
    specs_of<Spec, Limb, Bits, Rows>(std::make_index_sequence<std::size(Rows)>());

// The spec of (count, base), or null.
template <class Spec, size_t N>
constexpr const Spec* find_spec(const std::array<Spec, N>& specs, int32_t count, int32_t base) {
    for (const Spec& s : specs)
        if (s.prime_count == count && s.base == base) return &s;
    return nullptr;
}

// x as a residue in (-p/2, p/2), p odd.
constexpr int64_t balanced(uint64_t x, uint64_t p) { return x > p / 2 ? int64_t(x) - int64_t(p) : int64_t(x); }

// The digits of x - (subtract ? y : 0) in base 2^Bits, all below the top one
// in [-2^(Bits-1), 2^(Bits-1)), x and y in unsigned digits of Bits bits.
template <unsigned Bits, size_t N>
constexpr void balanced_digits(const uint64_t* x, const uint64_t* y, bool subtract, int64_t (&out)[N]) {
    constexpr __int128 radix = __int128(1) << Bits;
    __int128 carry = 0;
    for (size_t j = 0; j < N; j++) {
        const __int128 t = __int128(x[j]) - (subtract ? __int128(y[j]) : 0) + carry;
        if (j == N - 1) {
            out[j] = int64_t(t);
            break;
        }
        __int128 r = ((t % radix) + radix) % radix;
        if (r >= radix / 2) r -= radix;
        out[j] = int64_t(r);
        carry = (t - r) / radix;
    }
}

// A prime set in balanced form, as doubles: residues in (-p/2, p/2), the
// product and the idempotents in signed digits (balanced_digits), each
// idempotent first brought into (-M/2, M/2).
template <unsigned Bits, size_t N>
struct BalancedSet {
    double primes[N];
    double roots[N];
    double half_inverses[N];
    double idempotents[N * N];
    double product[N];
    double ratio;
    int base;
    int levels;
};

template <unsigned Bits, size_t N>
constexpr BalancedSet<Bits, N> make_balanced_set(const PrimeList<N>& list) {
    const PrimeSet<uint64_t, Bits, N> s = make_prime_set<uint64_t, Bits, N>(list);
    BalancedSet<Bits, N> b{};
    b.base = s.base;
    b.levels = s.levels;
    b.ratio = s.ratio;
    for (size_t i = 0; i < N; i++) {
        const uint64_t p = s.primes[i];
        b.primes[i] = double(p);
        b.roots[i] = double(balanced(s.roots[i], p));
        b.half_inverses[i] = double(balanced(s.half_inverses[i], p));
    }
    int64_t digits[N] = {};
    balanced_digits<Bits, N>(s.product, s.product, false, digits);
    for (size_t j = 0; j < N; j++) b.product[j] = double(digits[j]);
    for (size_t i = 0; i < N; i++) {
        const uint64_t* e = s.idempotents + i * N;
        // 2e - M from the lowest digit up, every digit in [0, 2^Bits): its
        // sign is the final carry's (never 0, M is odd).
        __int128 carry = 0;
        for (size_t j = 0; j < N; j++) {
            constexpr __int128 radix = __int128(1) << Bits;
            const __int128 t = __int128(e[j]) * 2 - __int128(s.product[j]) + carry;
            const __int128 r = ((t % radix) + radix) % radix;
            carry = (t - r) / radix;
        }
        const bool above_half = carry >= 0;
        balanced_digits<Bits, N>(e, s.product, above_half, digits);
        for (size_t j = 0; j < N; j++) b.idempotents[i * N + j] = double(digits[j]);
    }
    return b;
}

}  // namespace kvp::ntt_primes
