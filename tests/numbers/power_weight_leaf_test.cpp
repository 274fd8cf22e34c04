// Two-term leaf: the four values, their exponents and residues against GMP.
#include "numbers/power_weight_leaf.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "numbers/number_views.h"
#include "numbers/residue.h"
#include "numbers_fixture.h"
#include "support/guarded_block.h"

namespace kvp {
namespace {

using test::Mpz;

constexpr uint64_t kGuard = 0xA5A5A5A5A5A5A5A5ull;

// An ExactFloat over a buffer of `size` words followed by guard words.
template <typename W>
struct Slot {
    test::GuardedArray<W> storage;
    ExactFloat<W> x{};
    explicit Slot(uint64_t size) : storage(size, static_cast<W>(kGuard), 0, 2, alignof(W)) {
        x.buffer = x.words = storage.data();
        x.capacity = size;
        x.length = 99;
        x.exponent = -5;
        x.sign = 0;
        x.residue = 12345;
    }
    bool guards_intact() const { return storage.guards_intact(); }
};

template <typename W>
struct Leaf {
    Slot<W> P{1}, Q{2}, R{3}, T{4};
    void run(uint64_t a, uint64_t b) { PowerWeight_BSR_End2<W>(a, P.x, Q.x, R.x, T.x, b); }
};

// value * 2^z = words * B^exponent exactly, with exponent = floor(z / W);
// the view is well formed; the residue is that of value * 2^z modulo
// 2^61-1. The shift is checked without forming 2^z.
template <typename W>
void expect_value(const char* name, const Slot<W>& s, mpz_srcptr value, uint64_t z) {
    constexpr uint64_t kBits = sizeof(W) * 8;
    const ExactFloat<W>& x = s.x;
    SCOPED_TRACE(name);
    EXPECT_TRUE(s.guards_intact());
    EXPECT_EQ(x.words, x.buffer);
    EXPECT_EQ(x.sign, 1);
    EXPECT_EQ(x.exponent, static_cast<int64_t>(z / kBits));
    ASSERT_GT(x.length, 0u);
    ASSERT_LE(x.length, s.x.capacity);
    EXPECT_NE(x.words[x.length - 1], W(0));
    Mpz got, shifted, m(test::kMersenne61), two(2), power, zz(z);
    test::mpz_from_words(got, x.words, x.length);
    mpz_mul_2exp(shifted, value, z % kBits);
    EXPECT_EQ(mpz_cmp(got, shifted), 0);
    mpz_powm(power, two, zz, m);
    mpz_mul(got, value, power);
    mpz_mod(got, got, m);
    const uint64_t expected = mpz_sgn(got.v) == 0 ? 0 : mpz_getlimbn(got.v, 0);
    EXPECT_EQ(residue_canonical(x.residue), expected);
}

// The leaf's values by GMP from their definitions: P, Q, and R, T before
// the factor 2^z.
template <typename W>
void check_leaf(uint64_t a, uint64_t b) {
    SCOPED_TRACE("a=" + std::to_string(a) + " b=" + std::to_string(b) + " W=" + std::to_string(sizeof(W) * 8));
    Leaf<W> leaf;
    leaf.run(a, b);
    const uint64_t c = 2 * a, z = c * (b - 1);

    Mpz bb(b), p, q, r, t, tmp;
    mpz_mul_ui(p, bb, 2);
    mpz_sub_ui(p, p, 1);  // 2b - 1
    mpz_sub_ui(q, bb, 1);
    mpz_mul(q, q, bb);  // b(b - 1)
    mpz_mul(r, bb, bb);
    mpz_set_ui(tmp, 1);
    mpz_mul_2exp(tmp, tmp, c);
    mpz_add(r, r, tmp);  // b^2 + 2^c
    mpz_mul(t, bb, bb);
    mpz_mul(t, t, bb);
    mpz_mul(tmp, tmp, p);
    mpz_add(t, t, tmp);  // b^3 + (2b - 1) 2^c

    expect_value<W>("P", leaf.P, p, 0);
    expect_value<W>("Q", leaf.Q, q, 0);
    expect_value<W>("R", leaf.R, r, z);
    expect_value<W>("T", leaf.T, t, z);
}

TEST(PowerWeightLeaf, SmallestRange) {
    Leaf<uint64_t> leaf;
    leaf.run(1, 2);
    EXPECT_EQ(leaf.P.x.words[0], 3u);
    EXPECT_EQ(leaf.Q.x.words[0], 2u);
    EXPECT_EQ(leaf.R.x.words[0], 32u);
    EXPECT_EQ(leaf.T.x.words[0], 80u);
    for (auto* x : {&leaf.P.x, &leaf.Q.x, &leaf.R.x, &leaf.T.x}) {
        EXPECT_EQ(x->length, 1u);
        EXPECT_EQ(x->exponent, 0);
    }
    EXPECT_EQ(residue_canonical(leaf.T.x.residue), 80u);
    check_leaf<uint64_t>(1, 2);
    check_leaf<uint32_t>(1, 2);
}

struct LeafCase {
    uint64_t a;
    uint64_t b;
};

TEST(PowerWeightLeaf, TableOfRanges) {
    const LeafCase cases64[] = {
        {40, 2},          // c = 80: 2^(c - 64) lands in the high word before the shift
        {40, 3},          // and is shifted by 160 mod 64 = 32 bits
        {0, 0x7FFFFFFFFFFFFFFFull},   // the widest b
        {63, 0xFFFFFFFFFFFFFFull},    // the widest c with a wide b
        {32, 9},          // c = 64: z a multiple of 64, no shift
        {16, 5},          // z = 128: no shift, two words of exponent
        {0, 2},           // c = 0: R = b^2 + 1
        {5, 1000000007},
        {1, 0x100000000ull},
    };
    for (const LeafCase& lc : cases64) check_leaf<uint64_t>(lc.a, lc.b);
    const LeafCase cases32[] = {
        {20, 2}, {20, 3}, {31, 0x7FFFFFFF}, {16, 9}, {8, 5}, {0, 2}, {3, 65537},
    };
    for (const LeafCase& lc : cases32) check_leaf<uint32_t>(lc.a, lc.b);
}

TEST(PowerWeightLeaf, RandomRanges) {
    std::mt19937_64 rng(4242);
    for (int i = 0; i < 300; i++) {
        const uint64_t a64 = rng() % 64;
        // z = 2a(b - 1) stays below 2^63.
        const uint64_t b64 = 2 + rng() % ((uint64_t(1) << (1 + rng() % 55)));
        check_leaf<uint64_t>(a64, b64);
        const uint64_t a32 = rng() % 32;
        const uint64_t b32 = 2 + rng() % ((uint64_t(1) << (1 + rng() % 30)));
        check_leaf<uint32_t>(a32, b32);
    }
}

}  // namespace
}  // namespace kvp
