// The views, operands and checks of the product front-end tests: number
// views over vectors and caller buffers, operands with a nonzero top word,
// GMP products and the bound of a top window computed without the carries
// from below.
#pragma once

#include <gmp.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "multiply/algorithm_table.h"
#include "multiply/product_dispatch.h"
#include "numbers/number_views.h"
#include "numbers/numbers_fixture.h"
#include "product_table_scope.h"
#include "reference_algorithm.h"

namespace kvp::test::frontends {

template <typename W>
constexpr uint64_t kBits = sizeof(W) * 8;

using test::TableScope;

template <typename W>
std::vector<W> nonzero_top(std::mt19937_64& rng, uint64_t n, int pattern = 0) {
    std::vector<W> v = random_words<W>(rng, n, pattern);
    if (n > 0 && v.back() == 0) v.back() = 1;
    return v;
}

// Scratch for any product of up to `length` words through the current table.
template <typename W>
uint64_t scratch_for(uint64_t length) {
    return mul_scratch_bytes<W>(length, 1).bytes;
}

template <typename W>
BigInt<W> bigint_view(std::vector<W>& words, uint8_t sign) {
    return BigInt<W>{words.data(), words.size(), sign, words.data(), words.size()};
}
template <typename W>
BigFloat<W> float_view(std::vector<W>& words, int64_t exponent, uint8_t sign) {
    return BigFloat<W>{words.data(), words.size(), exponent, sign, words.data(), words.size()};
}
template <typename W>
ExactFloat<W> exact_view(std::vector<W>& words, int64_t exponent, uint8_t sign) {
    ExactFloat<W> x{words.data(), words.size(), exponent, sign, 0, words.data(), words.size()};
    x.rehash();
    return x;
}
template <typename V, typename W>
V dest_view(W* buffer, uint64_t capacity) {
    V v{};
    v.words = v.buffer = buffer;
    v.capacity = capacity;
    return v;
}

template <typename W>
std::vector<W> gmp_full(const std::vector<W>& a, const std::vector<W>& b) {
    return test::gmp_product(a, b);
}

// The product without its top zero word, as the front-ends give it.
template <typename W>
std::vector<W> normalised(std::vector<W> v) {
    while (!v.empty() && v.back() == 0) v.pop_back();
    return v;
}

// For a window [s, L) computed without the carries of the words below s:
// floor(A * B / W^s) minus the words got, which must lie in [0, bound].
template <typename W>
void expect_top_window(const W* got, uint64_t got_len, const W* a, uint64_t na, const W* b, uint64_t nb,
                       uint64_t s, uint64_t bound) {
    Mpz x, y, r, diff;
    mpz_from_words(x, a, na);
    mpz_from_words(y, b, nb);
    mpz_mul(x, x, y);
    mpz_tdiv_q_2exp(x, x, s * kBits<W>);
    mpz_from_words(r, got, got_len);
    mpz_sub(diff, x, r);
    EXPECT_GE(mpz_sgn(diff.v), 0) << "window above the true top words";
    EXPECT_LE(mpz_cmp_ui(diff.v, bound), 0) << "window short by more than the dropped carries";
    if (s == 0) { EXPECT_EQ(mpz_sgn(diff.v), 0) << "an untruncated product must be exact"; }
}

}  // namespace kvp::test::frontends
