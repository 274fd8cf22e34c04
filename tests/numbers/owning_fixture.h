// Test pieces of the owning-number tests: an allocator that records what it
// hands out, and exact GMP values of signed integers and floats.
#pragma once

#include <gmp.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <random>
#include <type_traits>
#include <vector>

#include "numbers/block_allocator.h"
#include "numbers/exact_fixture.h"
#include "numbers/number_views.h"
#include "numbers_fixture.h"
#include "platform/aligned_malloc.h"

namespace kvp::test {

// Hands out aligned_malloc blocks and remembers their sizes and alignments;
// every block must come back to it.
class CountingAllocator final : public BlockAllocator {
public:
    struct Block {
        uint64_t bytes;
        uint64_t alignment;
    };

    ~CountingAllocator() override { EXPECT_TRUE(live.empty()) << live.size() << " blocks never came back"; }

    void* allocate(uint64_t bytes, uint64_t alignment) override {
        void* p = aligned_malloc(bytes, alignment);
        live[p] = Block{bytes, alignment};
        allocations++;
        last = Block{bytes, alignment};
        return p;
    }
    void deallocate(void* block) override {
        if (block == nullptr) return;
        EXPECT_EQ(live.erase(block), 1u) << "a block this allocator never gave";
        releases++;
        aligned_free(block);
    }

    uint64_t allocations = 0;
    uint64_t releases = 0;
    Block last{0, 0};
    std::map<void*, Block> live;
};

template <typename W>
constexpr uint64_t kWordBits = sizeof(W) * 8;

// sign * words (sign 1 = non-negative).
template <typename W>
void mpz_of_int(mpz_t out, const W* words, uint64_t n, uint8_t sign) {
    mpz_from_words<W>(out, words, n);
    if (sign == 0) mpz_neg(out, out);
}
template <typename W>
void mpz_of_int(mpz_t out, const BigInt<W>& x) {
    mpz_of_int<W>(out, x.words, x.length, x.sign);
}

// sign * words * W^(exponent - base), exactly (exponent >= base when n > 0).
template <typename W>
void mpz_of_scaled(mpz_t out, const W* words, uint64_t n, int64_t exponent, uint8_t sign, int64_t base) {
    mpz_of_float<W>(out, words, n, exponent, sign, base);
}
template <class F>
void mpz_of_scaled(mpz_t out, const F& x, int64_t base) {
    mpz_of_scaled(out, x.words, x.length, x.exponent, x.sign, base);
}

// The canonical residue of sign * words * W^exponent by GMP.
template <typename W>
uint64_t gmp_signed_residue(const W* words, uint64_t n, int64_t exponent, uint8_t sign) {
    return gmp_float_residue<W>(words, n, exponent, sign);
}

// Random words with a non-zero top word.
template <typename W>
std::vector<W> top_set_words(std::mt19937_64& rng, uint64_t n, int pattern = 0) {
    std::vector<W> w = random_words<W>(rng, n, pattern);
    if (n > 0 && w[n - 1] == 0) w[n - 1] = 1;
    return w;
}

// Views over caller-held words (capacity = the words).
template <typename W>
BigInt<W> int_view(std::vector<W>& w, uint8_t sign = 1) {
    return BigInt<W>{w.data(), w.size(), w.empty() ? uint8_t(1) : sign, w.data(), w.size()};
}
template <typename W>
BigFloat<W> float_view(std::vector<W>& w, int64_t exponent, uint8_t sign = 1) {
    return BigFloat<W>{w.data(), w.size(), w.empty() ? 0 : exponent, sign, w.data(), w.size()};
}
template <typename W>
ExactFloat<W> exact_float_view(std::vector<W>& w, int64_t exponent, uint8_t sign = 1) {
    ExactFloat<W> v{w.data(), w.size(), w.empty() ? 0 : exponent, sign, 0, w.data(), w.size()};
    v.rehash();
    return v;
}
template <typename W>
BasicInt<W> basic_view(std::vector<W>& w) {
    BasicInt<W> v{w.data(), w.size(), w.size(), 0};
    v.rehash();
    return v;
}

template <class V>
auto words_of(const V& v) {
    using W = std::remove_pointer_t<decltype(v.words)>;
    return std::vector<W>(v.words, v.words + v.length);
}

}  // namespace kvp::test
