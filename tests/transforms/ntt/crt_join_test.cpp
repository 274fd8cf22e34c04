// The CRT join of a cyclic and a negacyclic half-product into product words,
// and the folds and negation the CRT product feeds it with, against GMP.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "numbers/numbers_fixture.h"
#include "transforms/ntt/crt.h"
#include "transforms/ntt/crt_residues.h"

namespace kvp {
namespace {

using test::CrtResidues;
using test::Mpz;
using test::crt_residues_of;

std::vector<uint32_t> join(const CrtResidues& h, uint64_t n, uint64_t ws, uint64_t we) {
    std::vector<uint32_t> out(we - ws + 1, 0xDEADBEEF);
    words_block_op(out.data(), ws, we, h.c1.data(), h.c2.data(), h.flag, n);
    EXPECT_EQ(out.back(), 0xDEADBEEF) << "written past the window";
    out.pop_back();
    return out;
}

TEST(CrtJoinTest, ExamplesOfOneWord) {
    struct Case {
        uint32_t c1, c2, flag, lo, hi;
    };
    // 8 and 2 give L = 5, H = 3; c2 = 2^32 (that is -1) with c1 = 3 gives 1, 2.
    const Case cases[] = {{8, 2, 0, 5, 3}, {3, 0, 1, 1, 2}};
    for (const Case& c : cases) {
        const CrtResidues h{{c.c1}, {c.c2}, c.flag};
        EXPECT_EQ(join(h, 1, 0, 2), (std::vector<uint32_t>{c.lo, c.hi}));
        EXPECT_EQ(join(h, 1, 0, 1), (std::vector<uint32_t>{c.lo}));
        EXPECT_EQ(join(h, 1, 1, 2), (std::vector<uint32_t>{c.hi}));
    }
}

// Products of every shape, the residues from GMP, joined into every kind of
// window: whole, low half, high half, and windows cutting into either half.
TEST(CrtJoinTest, JoinsResiduesIntoEveryWindow) {
    std::mt19937_64 rng(27);
    for (const uint64_t n : {1ull, 2ull, 3ull, 127ull, 128ull, 129ull, 300ull}) {
        for (int pattern = 0; pattern < 4; pattern++) {
            for (int rep = 0; rep < 6; rep++) {
                // A product of two operands of 2n words in all, so below 2^(64n) - 1.
                const uint64_t na = 1 + rng() % (2 * n - (n > 1 ? 1 : 0));
                const uint64_t nb = 2 * n - na - (rep % 2 == 1 && 2 * n - na > 1 ? 1 : 0);
                const auto a = test::random_words<uint32_t>(rng, na, pattern);
                const auto b = test::random_words<uint32_t>(rng, nb, pattern);
                Mpz x, y;
                test::mpz_from_words(x, a.data(), na);
                test::mpz_from_words(y, b.data(), nb);
                mpz_mul(x, x, y);
                const auto p = test::words_from_mpz<uint32_t>(x, 2 * n);
                const CrtResidues h = crt_residues_of(p, n);
                SCOPED_TRACE("n = " + std::to_string(n) + ", pattern " + std::to_string(pattern));
                EXPECT_EQ(join(h, n, 0, 2 * n), p);
                const uint64_t cut = 1 + rng() % (2 * n);
                const std::pair<uint64_t, uint64_t> windows[] = {
                    {0, n}, {n, 2 * n}, {0, cut}, {cut - 1, 2 * n}, {cut / 2, (cut + 2 * n + 1) / 2}};
                for (const auto& [ws, we] : windows) {
                    if (ws >= we) continue;
                    EXPECT_EQ(join(h, n, ws, we), std::vector<uint32_t>(p.begin() + ws, p.begin() + we))
                        << "window " << ws << ".." << we;
                }
            }
        }
    }
}

// c1 = 0 and c2 = 2 make the joined halves 1 - 2^(32n) before the carry out
// of the top wraps: the product is 2^(64n) - 2^(32n). The wrap reaches every
// window that its borrow runs into, the narrow ones too.
TEST(CrtJoinTest, TheFinalCarryWrapsIntoEveryWindowItReaches) {
    for (const uint64_t n : {1ull, 2ull, 130ull, 300ull}) {
        std::vector<uint32_t> c2(n, 0);
        c2[0] = 2;
        const CrtResidues h{std::vector<uint32_t>(n, 0), c2, 0};
        std::vector<uint32_t> p(2 * n, ~0u);
        std::fill(p.begin(), p.begin() + n, 0u);
        for (uint64_t ws = 0; ws < 2 * n; ws += 1 + ws / 3)
            for (uint64_t we = ws + 1; we <= 2 * n; we += 1 + (we - ws) / 3)
                EXPECT_EQ(join(h, n, ws, we), std::vector<uint32_t>(p.begin() + ws, p.begin() + we))
                    << n << ": " << ws << ".." << we;
        // The value 2^(64n) - 1 is 0: its residues join into zeros.
        const CrtResidues zero = crt_residues_of(std::vector<uint32_t>(2 * n, ~0u), n);
        EXPECT_EQ(join(zero, n, 0, 2 * n), std::vector<uint32_t>(2 * n, 0));
    }
}

// The carry from the low half into the high half reaches windows above n
// through the words that it turns from all ones into zeros: products whose
// high half is zero below its top word.
TEST(CrtJoinTest, TheCarryIntoTheHighHalfReachesWindowsAboveIt) {
    std::mt19937_64 rng(3);
    for (const uint64_t n : {2ull, 5ull, 200ull}) {
        for (int rep = 0; rep < 40; rep++) {
            std::vector<uint32_t> p = test::random_words<uint32_t>(rng, 2 * n);
            std::fill(p.begin() + n, p.end() - 1, 0u);
            p.back() = 1 + (uint32_t(rng()) >> 1);
            const CrtResidues h = crt_residues_of(p, n);
            for (const uint64_t ws : {n - 1, n, n + 1, 2 * n - 1})
                EXPECT_EQ(join(h, n, ws, 2 * n), std::vector<uint32_t>(p.begin() + ws, p.end())) << n << " " << ws;
        }
    }
}

// The negacyclic residue 2^(32n) (flag set, c2 zero) with a cyclic residue
// whose low words are zero: the sum runs with a borrow over several blocks
// before the carries turn non-negative.
TEST(CrtJoinTest, TheFlagWithZeroLowWordsBorrowsAcrossBlocks) {
    for (const uint64_t n : {3ull, 300ull, 1000ull}) {
        for (const uint64_t zeros : {uint64_t(1), n / 2, n - 1}) {
            // P = (2^(32n) + 1) k - 1 with P = 2^(32 zeros) modulo 2^(32n) - 1.
            Mpz M, minus, k, p, two;
            mpz_set_ui(M, 1);
            mpz_mul_2exp(M, M, 32 * n);
            mpz_sub_ui(minus, M, 1);
            mpz_set_ui(k, 1);
            mpz_mul_2exp(k, k, 32 * zeros);
            mpz_add_ui(k, k, 1);
            mpz_set_ui(two, 2);
            mpz_invert(two, two, minus);
            mpz_mul(k, k, two);
            mpz_mod(k, k, minus);
            mpz_add_ui(p, M, 1);
            mpz_mul(p, p, k);
            mpz_sub_ui(p, p, 1);
            const auto words = test::words_from_mpz<uint32_t>(p, 2 * n);
            const CrtResidues h = crt_residues_of(words, n);
            ASSERT_EQ(h.flag, 1u);
            ASSERT_EQ(h.c1[0], 0u);
            EXPECT_EQ(join(h, n, 0, 2 * n), words) << n << " " << zeros;
            EXPECT_EQ(join(h, n, n - 1, n + 2), std::vector<uint32_t>(words.begin() + n - 1, words.begin() + n + 2));
        }
    }
}

// Every value of two- and three-word halves built from the words where
// carries run (0, 1, 2^32 - 2, 2^32 - 1), below 2^(64n) - 1, into every window.
TEST(CrtJoinTest, EveryWindowOfCarryRunValuesIsExact) {
    const uint32_t alphabet[4] = {0, 1, 0xFFFFFFFE, 0xFFFFFFFF};
    for (const uint64_t n : {2ull, 3ull}) {
        const uint32_t all_ones = (uint32_t(1) << (4 * n)) - 1;  // 2^(64n) - 1 is 0
        for (uint32_t code = 0; code < all_ones; code++) {
            std::vector<uint32_t> p(2 * n);
            for (uint64_t i = 0; i < 2 * n; i++) p[i] = alphabet[(code >> (2 * i)) & 3];
            const CrtResidues h = crt_residues_of(p, n);
            for (uint64_t ws = 0; ws < 2 * n; ws++)
                for (uint64_t we = ws + 1; we <= 2 * n; we++)
                    ASSERT_EQ(join(h, n, ws, we), std::vector<uint32_t>(p.begin() + ws, p.begin() + we))
                        << n << ", " << code << ": " << ws << ".." << we;
        }
    }
}

TEST(CrtJoinTest, SixtyFourBitFormIsTheSameMemory) {
    std::mt19937_64 rng(64);
    const uint64_t n = 5;
    const auto p64 = test::random_words<uint64_t>(rng, 2 * n, 3);
    std::vector<uint32_t> p32(reinterpret_cast<const uint32_t*>(p64.data()),
                              reinterpret_cast<const uint32_t*>(p64.data()) + 4 * n);
    p32.back() &= 0x7FFFFFFF;
    const CrtResidues h = crt_residues_of(p32, 2 * n);
    std::vector<uint64_t> out(2 * n - 3);
    words_block_op(out.data(), 2, 2 * n - 1, reinterpret_cast<const uint64_t*>(h.c1.data()),
                   reinterpret_cast<const uint64_t*>(h.c2.data()), h.flag, n);
    EXPECT_EQ(0, std::memcmp(out.data(), p32.data() + 4, out.size() * 8));
}

TEST(CrtJoinTest, StoreBlockInWindowWritesOnlyInside) {
    const uint32_t block[5] = {10, 11, 12, 13, 14};  // product words 20 .. 24
    struct Case {
        uint64_t ws, we;
        std::vector<uint32_t> expect;
    };
    const Case cases[] = {
        {18, 23, {0, 0, 10, 11, 12}}, {22, 30, {12, 13, 14, 0, 0, 0, 0, 0}}, {21, 23, {11, 12}},
        {25, 27, {0, 0}},             {10, 20, std::vector<uint32_t>(10, 0)},
    };
    for (const Case& c : cases) {
        std::vector<uint32_t> out(c.we - c.ws, 0);
        store_block_in_window(out.data(), c.ws, c.we, block, 20, 5);
        EXPECT_EQ(out, c.expect) << c.ws << ".." << c.we;
    }
}

// The fold of an operand longer than F words into its two residues, and the
// negation modulo 2^(32h) + 1, with the cases that reach 2^(32h).
TEST(CrtJoinTest, FoldAndNegateGiveTheResidues) {
    std::mt19937_64 rng(5);
    for (const uint64_t h : {1ull, 3ull, 40ull}) {
        Mpz minus, plus, v, r;
        mpz_set_ui(minus, 1);
        mpz_mul_2exp(minus, minus, 32 * h);
        mpz_add_ui(plus, minus, 1);
        mpz_sub_ui(minus, minus, 1);
        std::vector<std::vector<uint32_t>> inputs;
        for (int pattern = 0; pattern < 4; pattern++) inputs.push_back(test::random_words<uint32_t>(rng, h + 1 + rng() % h, pattern));
        std::vector<uint32_t> minus_one(h + 1, 0);  // 2^(32h): -1 modulo 2^(32h) + 1
        minus_one[h] = 1;
        inputs.push_back(minus_one);
        std::vector<uint32_t> lo_ones(2 * h, 0);  // lo - hi = -1
        lo_ones[h] = 1;
        inputs.push_back(lo_ones);
        for (const auto& w : inputs) {
            std::vector<uint32_t> sum(h), diff(h);
            const uint32_t top = words32_add_sub_halves(w.data(), w.size(), sum.data(), diff.data(), h);
            test::mpz_from_words(v, w.data(), w.size());
            mpz_mod(r, v, minus);
            Mpz got;
            test::mpz_from_words(got, sum.data(), h);
            mpz_mod(got, got, minus);
            EXPECT_EQ(mpz_cmp(got, r), 0);
            mpz_mod(r, v, plus);
            test::mpz_from_words(got, diff.data(), h);
            if (top) {
                EXPECT_EQ(mpz_sgn(got.v), 0);
                mpz_set(got, minus);
                mpz_add_ui(got, got, 1);
            }
            EXPECT_EQ(mpz_cmp(got, r), 0);
        }
        for (const uint64_t n : {uint64_t(1), h}) {
            for (const uint32_t low : {0u, 1u, 7u}) {
                auto w = test::random_words<uint32_t>(rng, n);
                if (low != 7) {
                    std::fill(w.begin(), w.end(), 0u);
                    w[0] = low;
                }
                std::vector<uint32_t> out(h);
                const uint32_t top = words32_negate(out.data(), h, w.data(), n);
                test::mpz_from_words(v, w.data(), n);
                mpz_neg(v, v);
                mpz_mod(r, v, plus);
                Mpz got;
                test::mpz_from_words(got, out.data(), h);
                if (top) {
                    mpz_add(got, got, minus);
                    mpz_add_ui(got, got, 1);
                }
                EXPECT_EQ(top, uint32_t(low == 1 && n >= 1 && w[0] == 1));
                EXPECT_EQ(mpz_cmp(got, r), 0) << h << " " << n << " " << low;
            }
        }
    }
}

}  // namespace
}  // namespace kvp
