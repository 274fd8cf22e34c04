// Helpers of the exact-number tests: ExactFloat values placed in guarded
// buffers (`GuardedArray`; `storage.whole()` is every word, guards too),
// and their GMP values and residues.
#pragma once

#include <gmp.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "numbers/number_views.h"
#include "numbers/residue.h"
#include "numbers_fixture.h"
#include "support/guarded_block.h"

namespace kvp::test {

template <typename W>
constexpr W kGuardWord = static_cast<W>(0xA5C3A5C3A5C3A5C3ull);

// An ExactFloat in a buffer of `capacity` words with a guard word on either
// side; the value's lowest word sits `below` words above the buffer base.
template <typename W>
struct FloatBox {
    GuardedArray<W> storage;
    ExactFloat<W> f{};

    FloatBox(uint64_t capacity, uint64_t below, const std::vector<W>& words, int64_t exponent, uint8_t sign)
        : storage(capacity, kGuardWord<W>, 1, 1, alignof(W)) {
        f.buffer = storage.data();
        f.capacity = capacity;
        f.words = f.buffer + below;
        for (uint64_t i = 0; i < words.size(); i++) f.words[i] = words[i];
        f.length = words.size();
        f.exponent = words.empty() ? 0 : exponent;
        f.sign = sign;
        f.rehash();
    }
    FloatBox(const FloatBox&) = delete;
    FloatBox& operator=(const FloatBox&) = delete;

    bool guards_intact() const { return storage.guards_intact(); }
    // The position the buffer base stands for.
    int64_t tmin() const { return f.exponent - static_cast<int64_t>(f.words - f.buffer); }
};

// A tight, positive ExactFloat over the given words (no free words).
template <typename W>
ExactFloat<W> exact_view(std::vector<W>& w, int64_t exponent, uint8_t sign) {
    ExactFloat<W> v{w.data(), w.size(), w.empty() ? 0 : exponent, sign, 0, w.data(), w.size()};
    v.rehash();
    return v;
}

// sign * words * W^(exponent - base), exactly (exponent >= base).
template <typename W>
void mpz_of_float(mpz_t out, const W* words, uint64_t n, int64_t exponent, uint8_t sign, int64_t base) {
    mpz_from_words<W>(out, words, n);
    if (n == 0) return;
    mpz_mul_2exp(out, out, static_cast<mp_bitcnt_t>(8 * sizeof(W) * (exponent - base)));
    if (sign == 0) mpz_neg(out, out);
}
template <typename W>
void mpz_of_float(mpz_t out, const ExactFloat<W>& x, int64_t base) {
    mpz_of_float<W>(out, x.words, x.length, x.exponent, x.sign, base);
}

// sign * words * W^exponent modulo 2^61-1, canonical, by GMP.
template <typename W>
uint64_t gmp_float_residue(const W* words, uint64_t n, int64_t exponent, uint8_t sign) {
    Mpz x, m(kMersenne61), base, e;
    mpz_from_words<W>(x, words, n);
    mpz_set_ui(base, 1);
    mpz_mul_2exp(base, base, 8 * sizeof(W));
    mpz_set_si(e, exponent);
    mpz_powm(base, base, e, m);
    mpz_mul(x, x, base);
    if (sign == 0) mpz_neg(x, x);
    mpz_mod(x, x, m);
    return mpz_sgn(x.v) == 0 ? 0 : mpz_getlimbn(x.v, 0);
}
template <typename W>
uint64_t gmp_float_residue(const ExactFloat<W>& x) {
    return gmp_float_residue<W>(x.words, x.length, x.exponent, x.sign);
}

// The exact value of a result against sign * x * y, its residue against the
// hash of its words and its top word.
template <typename W>
void expect_exact_product(const char* what, const ExactFloat<W>& z, const ExactFloat<W>& x,
                          const ExactFloat<W>& y) {
    SCOPED_TRACE(what);
    const int64_t base = x.exponent + y.exponent;
    Mpz want, a, b, got;
    mpz_of_float(a, x, x.exponent);
    mpz_of_float(b, y, y.exponent);
    mpz_mul(want, a, b);
    ASSERT_GT(z.length, 0u);
    EXPECT_NE(z.words[z.length - 1], W(0));
    EXPECT_EQ(z.exponent, base);
    mpz_of_float(got, z, base);
    EXPECT_EQ(mpz_cmp(got, want), 0);
    EXPECT_EQ(residue_canonical(z.residue), gmp_float_residue(z));
}

// Random words with a non-zero top word.
template <typename W>
std::vector<W> normalised_words(std::mt19937_64& rng, uint64_t n, int pattern = 0) {
    auto w = random_words<W>(rng, n, pattern);
    if (n > 0 && w[n - 1] == 0) w[n - 1] = 1;
    return w;
}

// A BasicInt over `capacity` words followed by a guard word.
template <typename W>
struct IntBox {
    GuardedArray<W> storage;
    BasicInt<W> v{};

    IntBox(uint64_t capacity, const std::vector<W>& words = {}) : storage(capacity, kGuardWord<W>, 0, 1, alignof(W)) {
        v.words = storage.data();
        v.capacity = capacity;
        std::copy(words.begin(), words.end(), storage.begin());
        v.set_length(words.size());
    }
    IntBox(const IntBox&) = delete;
    IntBox& operator=(const IntBox&) = delete;
    bool guard_intact() const { return storage.guards_intact(); }
    std::vector<W> value() const { return std::vector<W>(v.words, v.words + v.length); }
};

template <typename W>
void expect_equals_mpz(const BasicInt<W>& x, mpz_srcptr expected) {
    Mpz got;
    mpz_from_words<W>(got, x.words, x.length);
    EXPECT_EQ(mpz_cmp(got, expected), 0);
    if (x.length > 0) {
        EXPECT_NE(x.words[x.length - 1], W(0)) << "top word zero";
    }
    EXPECT_EQ(residue_canonical(x.residue), gmp_residue<W>(x.words, x.length));
}

}  // namespace kvp::test
