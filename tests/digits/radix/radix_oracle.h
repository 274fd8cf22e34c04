// What the radix conversion tests share: random fractions, the exact GMP
// conversion they are checked against, and aligned blocks.
#pragma once

#include <gmp.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "platform/aligned_malloc.h"
#include "platform/memory/aligned_buffer.h"
#include "numbers/numbers_fixture.h"

namespace kvp::test {

inline constexpr uint64_t R19 = 10000000000000000000ull;

inline std::vector<uint64_t> random_words(uint64_t n, uint64_t seed) {
    std::mt19937_64 rng(seed);
    std::vector<uint64_t> w(n);
    for (uint64_t& x : w) x = rng();
    return w;
}

// The radix words, each below the radix, are floor(x radix^m) for x = the
// words over 2^(w n), exact but for one unit in the last word.
template <typename W>
void expect_exact_but_last(const std::vector<W>& x, const std::vector<W>& words, W radix) {
    Mpz X, P, R, expect, got, diff;
    mpz_from_words(X.v, x.data(), x.size());
    mpz_import(R.v, 1, -1, sizeof(W), 0, 0, &radix);
    mpz_pow_ui(P.v, R.v, words.size());
    mpz_mul(expect.v, X.v, P.v);
    mpz_fdiv_q_2exp(expect.v, expect.v, 8 * sizeof(W) * x.size());
    mpz_set_ui(got.v, 0);
    for (uint64_t i = words.size(); i-- > 0;) {
        ASSERT_LT(words[i], radix);
        mpz_mul(got.v, got.v, R.v);
        mpz_add_ui(got.v, got.v, words[i]);
    }
    mpz_sub(diff.v, got.v, expect.v);
    EXPECT_LE(mpz_cmpabs_ui(diff.v, 1), 0);
}
inline void expect_exact_but_last(const std::vector<uint64_t>& x, const std::vector<uint64_t>& words) {
    expect_exact_but_last<uint64_t>(x, words, R19);
}

// `bytes` zeroed bytes on a 64-byte boundary.
class AlignedBlock {
public:
    explicit AlignedBlock(uint64_t bytes)
        : bytes_(bytes), p_(static_cast<unsigned char*>(aligned_malloc(bytes + 64, 64))) {
        std::memset(p_, 0, bytes + 64);
    }
    ~AlignedBlock() { aligned_free(p_); }
    AlignedBlock(const AlignedBlock&) = delete;
    AlignedBlock& operator=(const AlignedBlock&) = delete;
    unsigned char* get() const { return p_; }
    AlignedBufferC view() const { return AlignedBufferC::over(p_, bytes_); }

private:
    uint64_t bytes_;
    unsigned char* p_;
};

}  // namespace kvp::test
