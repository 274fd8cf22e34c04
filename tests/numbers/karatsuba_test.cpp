#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "numbers/basecase.h"
#include "numbers/karatsuba.h"
#include "numbers/numbers_fixture.h"
#include "support/guarded_block.h"
#include "support/word_types.h"

namespace {

using kvp::test::Mpz;
using kvp::test::mpz_from_words;
using kvp::test::random_words;
using kvp::test::words_from_mpz;

KVP_WORD_TYPED_SUITE(KaratsubaTest);

template <typename W>
constexpr W kAllOnesW = static_cast<W>(~W(0));

// A word array with guard words on both sides, so that writes past either
// end show up; `offset` more words below it put a 32-bit array at an
// address that is 4 mod 8, as the 64-bit loops may meet it.
template <typename W>
class Guarded : public kvp::test::GuardedArray<W> {
public:
    static constexpr uint64_t kGuard = 8;
    static constexpr W kMark = static_cast<W>(0xC3A5C3A5C3A5C3A5ull);
    explicit Guarded(uint64_t n, uint64_t offset = 0)
        : kvp::test::GuardedArray<W>(n, kMark, kGuard, kGuard, 8, offset) {}
    Guarded(const std::vector<W>& v, uint64_t offset) : Guarded(v.size(), offset) {
        std::copy(v.begin(), v.end(), this->data());
    }
    std::vector<W> words() const { return this->values(); }
};

// Words [s, e) of (a * b) * base^shift, a and b given as words.
template <typename W>
std::vector<W> reference_window(const W* a, uint64_t na, const W* b, uint64_t nb, uint64_t shift, uint64_t s,
                                uint64_t e) {
    Mpz x, y;
    mpz_from_words(x, a, na);
    mpz_from_words(y, b, nb);
    mpz_mul(x, x, y);
    mpz_mul_2exp(x, x, shift * sizeof(W) * 8);
    mpz_tdiv_q_2exp(x, x, s * sizeof(W) * 8);
    mpz_tdiv_r_2exp(x, x, (e - s) * sizeof(W) * 8);
    return words_from_mpz<W>(x, e - s);
}

template <typename W>
std::vector<W> reference_product(const std::vector<W>& a, const std::vector<W>& b) {
    return reference_window<W>(a.data(), a.size(), b.data(), b.size(), 0, 0, a.size() + b.size());
}

// Operands of each kind the tests cycle through: uniform, long carry runs,
// zero runs, mixed runs, all ones, zero high words, alternating bits,
// alternating all-ones and zero words, and all ones but the lowest word.
template <typename W>
std::vector<W> operand(std::mt19937_64& rng, uint64_t n, int kind) {
    if (kind < 4) return random_words<W>(rng, n, kind);
    std::vector<W> v(n, kAllOnesW<W>);
    if (kind == 5) v = random_words<W>(rng, n);
    for (uint64_t i = 0; i < n; i++) {
        if (kind == 5 && i > n / 2) v[i] = 0;
        if (kind == 6) v[i] = static_cast<W>(0xAAAAAAAAAAAAAAAAull >> (i & 1));
        if (kind == 7 && (i & 1) != 0) v[i] = 0;
    }
    if (kind == 8) v[0] = 1;
    return v;
}
constexpr int kKinds = 9;

template <typename W>
void expect_square(const std::vector<W>& x, const char* what) {
    const uint64_t n = x.size();
    const auto want = reference_product<W>(x, x);
    Guarded<W> out(2 * n);
    Guarded<W> scratch(kvp::karatsuba_sqr_scratch<W>(n));
    kvp::sqr_dispatch<W>(out.data(), x.data(), n, scratch.data());
    EXPECT_EQ(out.words(), want) << what << " sqr_dispatch n=" << n;
    EXPECT_TRUE(out.guards_intact() && scratch.guards_intact()) << what << " n=" << n;
    if (n >= kvp::karatsuba_sqr_threshold<W>) {
        Guarded<W> out2(2 * n);
        Guarded<W> scratch2(kvp::karatsuba_sqr_scratch<W>(n));
        kvp::karatsuba_sqr<W>(out2.data(), x.data(), n, scratch2.data());
        EXPECT_EQ(out2.words(), want) << what << " karatsuba_sqr n=" << n;
        EXPECT_TRUE(out2.guards_intact() && scratch2.guards_intact()) << what << " n=" << n;
    }
    Guarded<W> out3(2 * n);
    kvp::basecase_sqr<W>(out3.data(), x.data(), n);
    EXPECT_EQ(out3.words(), want) << what << " basecase_sqr n=" << n;
    EXPECT_TRUE(out3.guards_intact());
}

template <typename W>
void expect_balanced(const std::vector<W>& a, const std::vector<W>& b, const char* what) {
    const uint64_t n = a.size();
    const auto want = reference_product<W>(a, b);
    Guarded<W> out(2 * n);
    Guarded<W> scratch(kvp::karatsuba_mul_rec_scratch<W>(n));
    kvp::karatsuba_mul_rec<W>(out.data(), a.data(), b.data(), n, scratch.data());
    EXPECT_EQ(out.words(), want) << what << " karatsuba_mul_rec n=" << n;
    EXPECT_TRUE(out.guards_intact() && scratch.guards_intact()) << what << " n=" << n;

    Guarded<W> out2(2 * n);
    Guarded<W> scratch2(kvp::karatsuba_mul_rec_scratch<W>(n));
    kvp::mul_equal_dispatch<W>(out2.data(), a.data(), b.data(), n, scratch2.data());
    EXPECT_EQ(out2.words(), want) << what << " mul_equal_dispatch n=" << n;
    EXPECT_TRUE(out2.guards_intact() && scratch2.guards_intact());

    Guarded<W> out3(2 * n);
    Guarded<W> scratch3(kvp::karatsuba_mul_scratch<W>(n));
    kvp::karatsuba_mul<W>(out3.data(), a.data(), n, b.data(), n, scratch3.data());
    EXPECT_EQ(out3.words(), want) << what << " karatsuba_mul n=" << n;
    EXPECT_TRUE(out3.guards_intact() && scratch3.guards_intact());
}

template <typename W>
void expect_product(const std::vector<W>& a, const std::vector<W>& b, const char* what) {
    const uint64_t na = a.size(), nb = b.size();
    const auto want = reference_product<W>(a, b);
    {
        Guarded<W> out(na + nb);
        Guarded<W> scratch(kvp::karatsuba_mul_scratch<W>(std::min(na, nb)));
        kvp::karatsuba_mul<W>(out.data(), a.data(), na, b.data(), nb, scratch.data());
        EXPECT_EQ(out.words(), want) << what << " karatsuba_mul " << na << "x" << nb;
        EXPECT_TRUE(out.guards_intact() && scratch.guards_intact()) << what << " " << na << "x" << nb;
    }
    {
        Guarded<W> out(na + nb);
        kvp::basecase_mul<W>(out.data(), a.data(), na, b.data(), nb);
        EXPECT_EQ(out.words(), want) << what << " basecase_mul " << na << "x" << nb;
        EXPECT_TRUE(out.guards_intact());
    }
}

TYPED_TEST(KaratsubaTest, SquaresOfEveryLengthEqualGmp) {
    using W = TypeParam;
    std::mt19937_64 rng(11);
    for (uint64_t n = 1; n <= 400; n++) {
        expect_square<W>(std::vector<W>(n, kAllOnesW<W>), "ones");
        expect_square<W>(operand<W>(rng, n, static_cast<int>(n % kKinds)), "random");
    }
}

TYPED_TEST(KaratsubaTest, BalancedProductsOfEveryLengthEqualGmp) {
    using W = TypeParam;
    std::mt19937_64 rng(12);
    for (uint64_t n = 1; n <= 400; n++) {
        const std::vector<W> ones(n, kAllOnesW<W>);
        expect_balanced<W>(ones, ones, "ones");
        expect_balanced<W>(operand<W>(rng, n, static_cast<int>(n % kKinds)),
                           operand<W>(rng, n, static_cast<int>((n / 3) % kKinds)), "random");
    }
}

TYPED_TEST(KaratsubaTest, UnbalancedProductsAcrossTheThresholdsEqualGmp) {
    using W = TypeParam;
    constexpr uint64_t T = kvp::karatsuba_mul_threshold<W>;
    std::mt19937_64 rng(13);
    const uint64_t shorter[] = {1, 2, 3, 5, T - 1, T, T + 1, 2 * T - 1, 2 * T, 2 * T + 1, 3 * T + 5, 64, 100};
    for (uint64_t b : shorter) {
        const uint64_t longer[] = {b + 1, 2 * b, 2 * b + 1, 3 * b, 3 * b + 1, 4 * b, 5 * b, 6 * b + 2, 7 * b - 1,
                                   9 * b + 3};
        for (uint64_t a : longer) {
            if (a <= b) continue;
            for (int kind = 0; kind < kKinds; kind++) {
                const auto x = operand<W>(rng, a, kind);
                const auto y = operand<W>(rng, b, (kind + 2) % kKinds);
                expect_product<W>(x, y, "long first");
                expect_product<W>(y, x, "short first");
            }
        }
    }
}

TYPED_TEST(KaratsubaTest, ZeroLengthBasecaseWritesZeros) {
    using W = TypeParam;
    const std::vector<W> a(5, kAllOnesW<W>);
    Guarded<W> out(5);
    std::fill(out.data(), out.data() + 5, kAllOnesW<W>);
    kvp::basecase_mul<W>(out.data(), a.data(), 5, nullptr, 0);
    EXPECT_EQ(out.words(), std::vector<W>(5, 0));
    kvp::basecase_mul<W>(out.data(), nullptr, 0, a.data(), 5);
    EXPECT_EQ(out.words(), std::vector<W>(5, 0));
    EXPECT_TRUE(out.guards_intact());
}

// Lengths of the basecase itself, where the four-row passes leave 0 to 3
// rows over and a 32-bit length is odd or even, and longer ones up to past
// the "BKT" row.
const uint64_t kBasecaseLengths[] = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15,  16,  17,  18,
                                     19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33,  34,  35,  36,
                                     37, 38, 39, 40, 45, 46, 47, 63, 64, 65, 99, 162, 163, 255, 324, 325, 331};

// Both as basecase_sqr and as basecase_mul of the same array with itself,
// operands and results at every alignment the 32-bit words can have.
TYPED_TEST(KaratsubaTest, BasecaseSquaresEqualGmp) {
    using W = TypeParam;
    std::mt19937_64 rng(21);
    for (uint64_t n : kBasecaseLengths) {
        for (int kind = 0; kind < kKinds; kind++) {
            for (uint64_t offset = 0; offset < 2; offset++) {
                Guarded<W> x(operand<W>(rng, n, kind), offset);
                const auto want = reference_product<W>(x.words(), x.words());
                Guarded<W> out(2 * n, 1 - offset);
                kvp::basecase_sqr<W>(out.data(), x.data(), n);
                EXPECT_EQ(out.words(), want) << "basecase_sqr n=" << n << " kind " << kind << " offset " << offset;
                Guarded<W> out2(2 * n, offset);
                kvp::basecase_mul<W>(out2.data(), x.data(), n, x.data(), n);
                EXPECT_EQ(out2.words(), want) << "basecase_mul(x, x) n=" << n << " kind " << kind;
                EXPECT_TRUE(out.guards_intact() && out2.guards_intact() && x.guards_intact()) << "n=" << n;
            }
        }
    }
}

TYPED_TEST(KaratsubaTest, BasecaseProductsAtOddAddressesEqualGmp) {
    using W = TypeParam;
    std::mt19937_64 rng(22);
    for (uint64_t na : kBasecaseLengths) {
        for (uint64_t nb : {uint64_t(1), uint64_t(2), uint64_t(3), uint64_t(4), uint64_t(5), uint64_t(8),
                            uint64_t(13), na > 1 ? na - 1 : 1, na, na + 1, 2 * na + 1}) {
            const int kind = static_cast<int>((na + nb) % kKinds);
            const uint64_t offset = (na + nb) & 1;
            Guarded<W> a(operand<W>(rng, na, kind), offset);
            Guarded<W> b(operand<W>(rng, nb, (kind + 3) % kKinds), 1 - offset);
            const auto want = reference_product<W>(a.words(), b.words());
            Guarded<W> out(na + nb, offset);
            kvp::basecase_mul<W>(out.data(), a.data(), na, b.data(), nb);
            EXPECT_EQ(out.words(), want) << "basecase_mul " << na << "x" << nb << " kind " << kind;
            Guarded<W> out2(na + nb, 1 - offset);
            kvp::basecase_mul<W>(out2.data(), b.data(), nb, a.data(), na);
            EXPECT_EQ(out2.words(), want) << "basecase_mul " << nb << "x" << na << " kind " << kind;
            EXPECT_TRUE(out.guards_intact() && out2.guards_intact()) << na << "x" << nb;
        }
    }
}

// All-ones operands make the odd top words of 32-bit operands meet the
// largest carries, in every combination of odd and even lengths.
TYPED_TEST(KaratsubaTest, AllOnesBasecaseAtOddAndEvenLengths) {
    using W = TypeParam;
    for (uint64_t na = 1; na <= 24; na++) {
        for (uint64_t nb = 1; nb <= na; nb++) {
            const std::vector<W> a(na, kAllOnesW<W>), b(nb, kAllOnesW<W>);
            const auto want = reference_product<W>(a, b);
            std::vector<W> out(na + nb);
            kvp::basecase_mul<W>(out.data(), a.data(), na, b.data(), nb);
            EXPECT_EQ(out, want) << na << "x" << nb;
            if (na == nb) {
                kvp::basecase_sqr<W>(out.data(), a.data(), na);
                EXPECT_EQ(out, want) << "square " << na;
            }
        }
    }
}

// The Karatsuba kernels at odd addresses, lengths around the 64-bit
// thresholds counted in 32-bit words, scratch exactly as the formulas size it.
TYPED_TEST(KaratsubaTest, KernelsAtOddAddressesEqualGmp) {
    using W = TypeParam;
    std::mt19937_64 rng(23);
    const uint64_t lengths[] = {7, 8, 9, 44, 45, 46, 47, 48, 91, 92, 93, 185, 323, 324, 325, 648, 649};
    for (uint64_t n : lengths) {
        for (int kind = 0; kind < kKinds; kind += 2) {
            Guarded<W> a(operand<W>(rng, n, kind), 1);
            Guarded<W> b(operand<W>(rng, n, (kind + 1) % kKinds), 1);
            const auto sq = reference_product<W>(a.words(), a.words());
            const auto ab = reference_product<W>(a.words(), b.words());
            Guarded<W> out(2 * n, 1);
            Guarded<W> scratch(kvp::karatsuba_sqr_scratch<W>(n), 1);
            kvp::sqr_dispatch<W>(out.data(), a.data(), n, scratch.data());
            EXPECT_EQ(out.words(), sq) << "sqr_dispatch n=" << n;
            EXPECT_TRUE(out.guards_intact() && scratch.guards_intact()) << "n=" << n;
            Guarded<W> out2(2 * n, 1);
            Guarded<W> scratch2(kvp::karatsuba_mul_rec_scratch<W>(n), 1);
            kvp::karatsuba_mul_rec<W>(out2.data(), a.data(), b.data(), n, scratch2.data());
            EXPECT_EQ(out2.words(), ab) << "karatsuba_mul_rec n=" << n;
            EXPECT_TRUE(out2.guards_intact() && scratch2.guards_intact()) << "n=" << n;
            const uint64_t nb = n / 3 + 1;
            std::vector<W> b_short = b.words();
            b_short.resize(nb);
            Guarded<W> out3(n + nb, 1);
            Guarded<W> scratch3(kvp::karatsuba_mul_scratch<W>(nb), 1);
            kvp::karatsuba_mul<W>(out3.data(), a.data(), n, b.data(), nb, scratch3.data());
            EXPECT_EQ(out3.words(), reference_product<W>(a.words(), b_short)) << "karatsuba_mul " << n << "x" << nb;
            EXPECT_TRUE(out3.guards_intact() && scratch3.guards_intact()) << n << "x" << nb;
        }
    }
}

// Operands built half by half at odd and even lengths: the low half's top
// word zero or not, equal halves (zero difference), and the low half larger
// in one factor and smaller in the other (the adding combine).
TYPED_TEST(KaratsubaTest, HalfComparisonCases) {
    using W = TypeParam;
    constexpr uint64_t T = kvp::karatsuba_mul_threshold<W>;
    std::mt19937_64 rng(14);
    const uint64_t lengths[] = {T, T + 1, T + 2, 2 * T - 1, 2 * T + 1, 4 * T + 3, 99, 100, 201};
    for (uint64_t n : lengths) {
        const uint64_t h = (n + 1) / 2, l = n - h;
        auto with_halves = [&](int low_top, int order) {
            std::vector<W> v = random_words<W>(rng, n);
            if (order == 0) std::copy(v.begin(), v.begin() + l, v.begin() + h);  // X0 == X1 below the top word
            if (order == 1) v[l - 1] = 0, v[h + l - 1] = kAllOnesW<W>;                 // X0 < X1
            if (order == 2) v[l - 1] = kAllOnesW<W>, v[h + l - 1] = 0;                 // X0 > X1
            if (l < h) v[h - 1] = low_top ? static_cast<W>(rng() | 1) : W(0);
            return v;
        };
        for (int low_top = 0; low_top < 2; low_top++) {
            for (int oa = 0; oa < 3; oa++) {
                for (int ob = 0; ob < 3; ob++) {
                    const auto a = with_halves(low_top, oa);
                    const auto b = with_halves(low_top, ob);
                    expect_balanced<W>(a, b, "halves");
                    if (ob == 0) expect_square<W>(a, "halves");
                }
            }
        }
    }
}

// The window the kernels must return, worked out from where operand words
// can reach: a[i] * b[j] lands at positions i + j and i + j + 1. A word that
// can reach only positions below s, or only positions at e and above (given
// the lowest word kept of the other operand), is dropped; the window is then
// read from the exact product of what is left, in place.
template <typename W>
std::vector<W> cut_window(const std::vector<W>& a, const std::vector<W>& b, uint64_t s, uint64_t e) {
    const uint64_t na = a.size(), nb = b.size();
    uint64_t ia = 0, jb = 0;
    while (ia < na && ia + nb < s) ia++;
    while (jb < nb && jb + na < s) jb++;
    uint64_t ea = na, eb = nb;
    while (ea > ia && (ea - 1) + jb >= e) ea--;
    while (eb > jb && ia + (eb - 1) >= e) eb--;
    return reference_window<W>(a.data() + ia, ea - ia, b.data() + jb, eb - jb, ia + jb, s, e);
}

template <typename W>
void expect_windows(const std::vector<W>& a, const std::vector<W>& b, uint64_t s, uint64_t e) {
    const uint64_t na = a.size(), nb = b.size();
    const auto want = cut_window<W>(a, b, s, e);
    Guarded<W> out(e - s);
    Guarded<W> scratch(kvp::mul_window_scratch<W>(s, e, na, nb) / sizeof(W));
    kvp::mul_window<W>(out.data(), s, e, a.data(), na, b.data(), nb, scratch.data());
    EXPECT_EQ(out.words(), want) << "mul_window " << na << "x" << nb << " [" << s << "," << e << ")";
    EXPECT_TRUE(out.guards_intact() && scratch.guards_intact()) << na << "x" << nb << " [" << s << "," << e << ")";
    if (na == nb) {
        Guarded<W> out2(e - s);
        Guarded<W> scratch2(kvp::mul_window_equal_scratch<W>(s, e, na) / sizeof(W));
        kvp::mul_window_equal<W>(out2.data(), s, e, a.data(), b.data(), na, scratch2.data());
        EXPECT_EQ(out2.words(), want) << "mul_window_equal " << na << " [" << s << "," << e << ")";
        EXPECT_TRUE(out2.guards_intact() && scratch2.guards_intact());
    }
}

template <typename W>
void expect_square_window(const std::vector<W>& x, uint64_t s, uint64_t e) {
    const uint64_t n = x.size();
    const auto want = cut_window<W>(x, x, s, e);
    Guarded<W> out(e - s);
    Guarded<W> scratch(kvp::sqr_window_scratch<W>(s, e, n) / sizeof(W));
    kvp::sqr_window<W>(out.data(), s, e, x.data(), n, scratch.data());
    EXPECT_EQ(out.words(), want) << "sqr_window " << n << " [" << s << "," << e << ")";
    EXPECT_TRUE(out.guards_intact() && scratch.guards_intact()) << n << " [" << s << "," << e << ")";
}

TYPED_TEST(KaratsubaTest, WindowsEqualTheWindowOfTheCutOperands) {
    using W = TypeParam;
    std::mt19937_64 rng(15);
    // (longer, shorter, s, e): no low cut, s above both lengths, both
    // operands cut to e words at the top, full product, single words.
    struct Case {
        uint64_t na, nb, s, e;
    };
    const Case cases[] = {
        {60, 40, 10, 90},  {60, 40, 70, 100}, {60, 40, 65, 80}, {60, 40, 0, 30},  {60, 40, 0, 100},
        {60, 40, 99, 100}, {60, 40, 0, 1},    {50, 50, 0, 20},  {50, 50, 60, 70}, {50, 50, 51, 100},
        {30, 30, 29, 31},  {200, 7, 100, 150}, {200, 7, 3, 205}, {1, 1, 0, 2},    {1, 1, 1, 2},
        {97, 96, 120, 193}, {97, 96, 2, 50},
    };
    for (const Case& c : cases) {
        for (int kind = 0; kind < kKinds; kind++) {
            const auto a = operand<W>(rng, c.na, kind);
            const auto b = operand<W>(rng, c.nb, (kind + 1) % kKinds);
            expect_windows<W>(a, b, c.s, c.e);
            expect_windows<W>(b, a, c.s, c.e);
            if (c.na == c.nb) expect_square_window<W>(a, c.s, c.e);
        }
    }
    for (int trial = 0; trial < 400; trial++) {
        const uint64_t na = 1 + rng() % 150, nb = 1 + rng() % 150;
        const uint64_t total = na + nb;
        uint64_t s = rng() % total, e = rng() % total + 1;
        if (s >= e) std::swap(s, e);
        if (s == e) e = s + 1;
        const auto a = operand<W>(rng, na, trial % kKinds);
        const auto b = operand<W>(rng, nb, (trial / kKinds) % kKinds);
        expect_windows<W>(a, b, s, e);
        const uint64_t sq_e = std::min<uint64_t>(e, 2 * na), sq_s = std::min(s, sq_e - 1);
        expect_square_window<W>(a, sq_s, sq_e);
    }
}

// 32-bit words run as pairs through the 64-bit kernels: the 32-bit scratch
// formulas must hold what those take for half the words (rounded down).
TEST(KaratsubaScratch, ThirtyTwoBitFormulasCoverThePairs) {
    for (uint64_t n = 1; n <= 20000; n++) {
        EXPECT_LE(2 * kvp::karatsuba_sqr_scratch<uint64_t>(n / 2), kvp::karatsuba_sqr_scratch<uint32_t>(n)) << n;
        EXPECT_LE(2 * kvp::karatsuba_mul_rec_scratch<uint64_t>(n / 2), kvp::karatsuba_mul_rec_scratch<uint32_t>(n))
            << n;
        EXPECT_LE(2 * kvp::karatsuba_mul_scratch<uint64_t>(n / 2), kvp::karatsuba_mul_scratch<uint32_t>(n)) << n;
    }
}

TEST(KaratsubaScratch, LevelSumsAndWorkBytes) {
    EXPECT_EQ(kvp::karatsuba_level_sum(7, 8), 0u);
    EXPECT_EQ(kvp::karatsuba_level_sum(8, 8), 8u);
    EXPECT_EQ(kvp::karatsuba_level_sum(15, 8), 24u);  // 16 + 8
    EXPECT_EQ(kvp::karatsuba_level_sum(50, 23), 76u);  // 50 + 26
    EXPECT_EQ(kvp::karatsuba_sqr_scratch<uint32_t>(15), 24u);
    EXPECT_EQ(kvp::karatsuba_mul_rec_scratch<uint32_t>(11), 0u);
    EXPECT_EQ(kvp::karatsuba_mul_scratch<uint32_t>(12), 36u);  // 24 + 12
    EXPECT_EQ(kvp::karatsuba_mul_scratch<uint64_t>(22), 0u);
    EXPECT_EQ(kvp::karatsuba_mul_scratch<uint64_t>(23), 70u);  // 46 + 24
    // 64-bit words: 24n + 8 + max(8 sq, 16n + 8 mul), the second from 23 up.
    EXPECT_EQ(kvp::bkt_work_bytes<uint64_t>(1), 32u);
    EXPECT_EQ(kvp::bkt_work_bytes<uint64_t>(22), 536u);
    EXPECT_EQ(kvp::bkt_work_bytes<uint64_t>(23), 560u + 560u);
    EXPECT_EQ(kvp::bkt_work_bytes<uint64_t>(50), 1208u + 1408u);
    // 32-bit words: 12n + 4 + max(16 sq, 16 (2n + mul)), the second from 12 up.
    EXPECT_EQ(kvp::bkt_work_bytes<uint32_t>(11), 136u + 16u * 12u);
    EXPECT_EQ(kvp::bkt_work_bytes<uint32_t>(12), 148u + 576u);
    // Window scratch counts the operands after their cuts: a square of 100
    // words whose window starts at 150 keeps 50 words.
    EXPECT_EQ(kvp::sqr_window_scratch<uint64_t>(150, 200, 100), 8u * (100 + 76));
    EXPECT_EQ(kvp::mul_window_scratch<uint64_t>(0, 10, 100, 100), 8u * 20);
}

}  // namespace
