#include "transforms/fft/hybrid_ntt_ring.h"

#include <algorithm>
#include <vector>

namespace kvp {

void ring_reduce(const uint32_t* P, uint32_t* z, uint64_t e) {
    // P = lo + hi·2^N ≡ lo − hi.
    const uint32_t* hi = P + e;
    uint64_t borrow = 0;
    for (uint64_t i = 0; i < e; i++) {
        const uint64_t d = uint64_t(P[i]) - hi[i] - borrow;
        z[i] = uint32_t(d);
        borrow = (d >> 32) & 1;
    }
    z[e] = 0;
    if (borrow == 0) return;
    // lo < hi: add 2^N + 1; the 2^N is the dropped borrow, the 1 carries up
    // and, through all e words, leaves 2^N itself.
    for (uint64_t i = 0; i < e; i++)
        if (++z[i] != 0) return;
    z[e] = 1;
}

namespace {

using Element = std::vector<uint32_t>;

// x·2^s for s < N: x ≤ 2^N, so the shifted value fits 2N bits.
Element shifted(const uint32_t* x, uint64_t s, uint64_t e) {
    Element P(2 * e + 1, 0);
    const uint64_t w = s / 32, r = s % 32;
    for (uint64_t i = 0; i <= e; i++) {
        const uint64_t v = uint64_t(x[i]) << r;
        P[i + w] |= uint32_t(v);
        if (i + w + 1 < P.size()) P[i + w + 1] |= uint32_t(v >> 32);
    }
    Element z(e + 1);
    ring_reduce(P.data(), z.data(), e);
    return z;
}

Element negated(const Element& x, uint64_t e) {
    Element z(e + 1, 0);
    if (x[e] == 1) {
        z[0] = 1;
        return z;
    }
    if (std::all_of(x.begin(), x.end(), [](uint32_t v) { return v == 0; })) return z;
    // 2^N + 1 − x = ~x + 2 over the value words; x ≥ 1, so at most 2^N.
    uint64_t carry = 2;
    for (uint64_t i = 0; i < e; i++) {
        carry += uint32_t(~x[i]);
        z[i] = uint32_t(carry);
        carry >>= 32;
    }
    z[e] = uint32_t(carry);
    return z;
}

Element pow2(const uint32_t* x, uint64_t s, uint64_t e) {
    const uint64_t N = 32 * e;
    s %= 2 * N;
    if (s < N) return shifted(x, s, e);
    return negated(shifted(x, s - N, e), e);
}

Element sum(const uint32_t* x, const uint32_t* y, uint64_t e) {
    Element P(2 * e, 0);
    uint64_t carry = 0;
    for (uint64_t i = 0; i <= e; i++) {
        carry += uint64_t(x[i]) + y[i];
        P[i] = uint32_t(carry);
        carry >>= 32;
    }
    Element z(e + 1);
    ring_reduce(P.data(), z.data(), e);
    return z;
}

Element difference(const uint32_t* x, const uint32_t* y, uint64_t e) {
    Element ny(y, y + e + 1);
    ny = negated(ny, e);
    return sum(x, ny.data(), e);
}

// √2^b = 2^(b/2) for even b, else 2^f·(2^(N/2) − 1), f = (b − 1)/2 + N/4.
Element root(const uint32_t* x, uint64_t b, uint64_t e) {
    const uint64_t N = 32 * e;
    b %= 4 * N;
    if (b % 2 == 0) return pow2(x, b / 2, e);
    const uint64_t f = ((b - 1) / 2 + N / 4) % (2 * N);
    const Element hi = pow2(x, f + N / 2, e), lo = pow2(x, f, e);
    return difference(hi.data(), lo.data(), e);
}

Element inverse_root(const uint32_t* x, uint64_t b, uint64_t e) {
    const uint64_t N = 32 * e;
    return root(x, (4 * N - b % (4 * N)) % (4 * N), e);
}

void put(const Element& v, uint32_t* z) { std::copy(v.begin(), v.end(), z); }

}  // namespace

void ring_butterfly(uint32_t* x, uint32_t* y, uint64_t e) {
    const Element s = sum(x, y, e), d = difference(x, y, e);
    put(s, x);
    put(d, y);
}

void ring_butterfly_to(uint32_t* x, const uint32_t* y, uint32_t* z, uint64_t e) {
    const Element s = sum(x, y, e), d = difference(x, y, e);
    put(s, x);
    put(d, z);
}

void ring_dif_words(uint32_t* x, const uint32_t* y, uint32_t* z, uint64_t w, uint64_t e) {
    ring_dif_words_to(x, y, x, z, w, e);
}

void ring_dif_words_to(const uint32_t* x, const uint32_t* y, uint32_t* s, uint32_t* z, uint64_t w,
                       uint64_t e) {
    const Element a = sum(x, y, e), d = difference(x, y, e);
    put(pow2(d.data(), 32 * w, e), z);
    put(a, s);
}

void ring_dif_bits(uint32_t* x, const uint32_t* y, uint32_t* z, uint64_t s, uint64_t e) {
    const Element a = sum(x, y, e), d = difference(x, y, e);
    put(pow2(d.data(), s, e), z);
    put(a, x);
}

void ring_dit_words(uint32_t* x, const uint32_t* y, uint32_t* z, uint64_t w, uint64_t e) {
    ring_dit_words_to(x, y, x, z, w, e);
}

void ring_dit_words_to(const uint32_t* x, const uint32_t* y, uint32_t* z1, uint32_t* z2, uint64_t w,
                       uint64_t e) {
    ring_dit_twist(x, y, 0, 32 * w, z1, z2, e);
}

void ring_dit_bits(uint32_t* x, const uint32_t* y, uint32_t* z, uint64_t s, uint64_t e) {
    ring_dit_twist(x, y, 0, s, x, z, e);
}

void ring_dif_twist(const uint32_t* x, const uint32_t* y, uint64_t s, uint64_t t, uint32_t* z1, uint32_t* z2,
                    uint64_t e) {
    const Element a = sum(x, y, e), d = difference(x, y, e);
    put(pow2(a.data(), s, e), z1);
    put(pow2(d.data(), t, e), z2);
}

void ring_dit_twist(const uint32_t* x, const uint32_t* y, uint64_t s, uint64_t t, uint32_t* z1, uint32_t* z2,
                    uint64_t e) {
    const uint64_t N2 = 64 * e;
    const Element a = pow2(x, (N2 - s % N2) % N2, e), b = pow2(y, (N2 - t % N2) % N2, e);
    put(sum(a.data(), b.data(), e), z1);
    put(difference(a.data(), b.data(), e), z2);
}

void ring_mul_pow2(const uint32_t* x, uint64_t s, uint32_t* z, uint64_t e) { put(pow2(x, s, e), z); }

void ring_mul_sqrt2_part(const uint32_t* x, uint64_t f, uint32_t* z, uint64_t e) {
    const uint64_t N = 32 * e;
    const Element hi = pow2(x, f + N / 2, e), lo = pow2(x, f, e);
    put(difference(hi.data(), lo.data(), e), z);
}

void ring_mul_root(const uint32_t* x, uint64_t b, uint32_t* z, uint64_t e) { put(root(x, b, e), z); }

void ring_div_root(const uint32_t* x, uint64_t b, uint32_t* z, uint64_t e) { put(inverse_root(x, b, e), z); }

void ring_twisted_dif(const uint32_t* x, const uint32_t* y, uint64_t b, uint64_t c, uint32_t* z1, uint32_t* z2,
                      uint64_t e) {
    const Element a = sum(x, y, e), d = difference(x, y, e);
    put(root(a.data(), b, e), z1);
    put(root(d.data(), c, e), z2);
}

void ring_twisted_dit(const uint32_t* x, const uint32_t* y, uint64_t b, uint64_t c, uint32_t* z1, uint32_t* z2,
                      uint64_t e) {
    const Element a = inverse_root(x, b, e), d = inverse_root(y, c, e);
    put(sum(a.data(), d.data(), e), z1);
    put(difference(a.data(), d.data(), e), z2);
}

}  // namespace kvp
