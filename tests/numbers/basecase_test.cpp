#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "numbers/basecase.h"
#include "numbers/karatsuba.h"
#include "numbers/numbers_fixture.h"

namespace {

using kvp::test::Mpz;
using kvp::test::mpz_from_words;
using kvp::test::random_words;
using kvp::test::words_from_mpz;

template <typename W>
class BasecaseTest : public ::testing::Test {};
using WordTypes = ::testing::Types<uint32_t, uint64_t>;
TYPED_TEST_SUITE(BasecaseTest, WordTypes);

template <typename W>
constexpr W kOnes = static_cast<W>(~W(0));

// Lengths of the basecase itself, where the four-row passes leave 0 to 3
// rows over and the 32-bit words have an odd top word or not, and longer
// ones up to past the "BKT" row.
const uint64_t kLengths[] = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13,  14,  15,  16,  17,  18,
                             19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31,  32,  33,  34,  35,  36,
                             37, 38, 39, 40, 45, 46, 47, 63, 64, 65, 99, 162, 163, 255, 324, 325, 331};

// Carry-heavy and plain operands: uniform, runs of all-ones, runs of zeros,
// mixed runs, all ones, alternating bits, alternating all-ones and zero
// words, and all ones but the lowest word.
constexpr int kKinds = 8;

template <typename W>
std::vector<W> operand(std::mt19937_64& rng, uint64_t n, int kind) {
    if (kind < 4) return random_words<W>(rng, n, kind);
    std::vector<W> v(n, kOnes<W>);
    for (uint64_t i = 0; i < n; i++) {
        if (kind == 5) v[i] = static_cast<W>(0xAAAAAAAAAAAAAAAAull >> (i & 1));
        if (kind == 6 && (i & 1) != 0) v[i] = 0;
    }
    if (kind == 7) v[0] = 1;
    return v;
}

template <typename W>
std::vector<W> gmp_product(const W* a, uint64_t na, const W* b, uint64_t nb) {
    Mpz x, y;
    mpz_from_words(x, a, na);
    mpz_from_words(y, b, nb);
    mpz_mul(x, x, y);
    return words_from_mpz<W>(x, na + nb);
}

// Words at `offset` inside a buffer marked on both sides: an offset of one
// 32-bit word puts a 32-bit array at an address that is 4 mod 8, as the
// 64-bit loops may meet it.
template <typename W>
class Placed {
public:
    static constexpr uint64_t kGuard = 4;
    static constexpr W kMark = static_cast<W>(0x5A3C5A3C5A3C5A3Cull);
    Placed(uint64_t n, uint64_t offset) : n_(n), at_(kGuard + offset), store_(n + 2 * kGuard + offset, kMark) {}
    Placed(const std::vector<W>& v, uint64_t offset) : Placed(v.size(), offset) {
        std::copy(v.begin(), v.end(), data());
    }
    W* data() { return store_.data() + at_; }
    std::vector<W> words() const { return std::vector<W>(store_.begin() + at_, store_.begin() + at_ + n_); }
    bool intact() const {
        for (uint64_t i = 0; i < at_; i++)
            if (store_[i] != kMark) return false;
        for (uint64_t i = at_ + n_; i < store_.size(); i++)
            if (store_[i] != kMark) return false;
        return true;
    }

private:
    uint64_t n_, at_;
    std::vector<W> store_;
};

TYPED_TEST(BasecaseTest, SquaresEqualGmp) {
    using W = TypeParam;
    std::mt19937_64 rng(21);
    for (uint64_t n : kLengths) {
        for (int kind = 0; kind < kKinds; kind++) {
            for (uint64_t offset = 0; offset < 2; offset++) {
                Placed<W> x(operand<W>(rng, n, kind), offset);
                const auto want = gmp_product<W>(x.data(), n, x.data(), n);
                Placed<W> out(2 * n, 1 - offset);
                kvp::basecase_sqr<W>(out.data(), x.data(), n);
                EXPECT_EQ(out.words(), want) << "basecase_sqr n=" << n << " kind " << kind << " offset " << offset;
                EXPECT_TRUE(out.intact()) << "n=" << n;
                // The same array as both operands is a square too.
                Placed<W> out2(2 * n, offset);
                kvp::basecase_mul<W>(out2.data(), x.data(), n, x.data(), n);
                EXPECT_EQ(out2.words(), want) << "basecase_mul(x, x) n=" << n << " kind " << kind;
                EXPECT_TRUE(out2.intact() && x.intact()) << "n=" << n;
            }
        }
    }
}

TYPED_TEST(BasecaseTest, ProductsEqualGmp) {
    using W = TypeParam;
    std::mt19937_64 rng(22);
    for (uint64_t na : kLengths) {
        for (uint64_t nb : {uint64_t(1), uint64_t(2), uint64_t(3), uint64_t(4), uint64_t(5), uint64_t(8),
                            uint64_t(13), na > 1 ? na - 1 : 1, na, na + 1, 2 * na + 1}) {
            const int kind = static_cast<int>((na + nb) % kKinds);
            const uint64_t offset = (na + nb) & 1;
            Placed<W> a(operand<W>(rng, na, kind), offset);
            Placed<W> b(operand<W>(rng, nb, (kind + 3) % kKinds), 1 - offset);
            const auto want = gmp_product<W>(a.data(), na, b.data(), nb);
            Placed<W> out(na + nb, offset);
            kvp::basecase_mul<W>(out.data(), a.data(), na, b.data(), nb);
            EXPECT_EQ(out.words(), want) << "basecase_mul " << na << "x" << nb << " kind " << kind;
            EXPECT_TRUE(out.intact()) << na << "x" << nb;
            Placed<W> out2(na + nb, 1 - offset);
            kvp::basecase_mul<W>(out2.data(), b.data(), nb, a.data(), na);
            EXPECT_EQ(out2.words(), want) << "basecase_mul " << nb << "x" << na << " kind " << kind;
            EXPECT_TRUE(out2.intact()) << nb << "x" << na;
        }
    }
}

// All-ones operands make every odd top word of the 32-bit pairs meet the
// largest carries, in every combination of odd and even lengths.
TYPED_TEST(BasecaseTest, AllOnesAtOddAndEvenLengths) {
    using W = TypeParam;
    for (uint64_t na = 1; na <= 24; na++) {
        for (uint64_t nb = 1; nb <= na; nb++) {
            const std::vector<W> a(na, kOnes<W>), b(nb, kOnes<W>);
            const auto want = gmp_product<W>(a.data(), na, b.data(), nb);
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

// The Karatsuba kernels on 32-bit arrays at addresses 4 mod 8, odd and even
// lengths across the 64-bit thresholds, with their scratch exactly as the
// 32-bit formulas size it.
TEST(Basecase32, KaratsubaKernelsAtOddAddressesEqualGmp) {
    using W = uint32_t;
    std::mt19937_64 rng(23);
    const uint64_t lengths[] = {7, 8, 9, 44, 45, 46, 47, 48, 91, 92, 93, 185, 323, 324, 325, 648, 649};
    for (uint64_t n : lengths) {
        for (int kind = 0; kind < kKinds; kind += 3) {
            Placed<W> a(operand<W>(rng, n, kind), 1);
            Placed<W> b(operand<W>(rng, n, (kind + 1) % kKinds), 1);
            const auto sq = gmp_product<W>(a.data(), n, a.data(), n);
            const auto ab = gmp_product<W>(a.data(), n, b.data(), n);
            {
                Placed<W> out(2 * n, 1);
                Placed<W> scratch(kvp::karatsuba_sqr_scratch<W>(n), 1);
                kvp::sqr_dispatch<W>(out.data(), a.data(), n, scratch.data());
                EXPECT_EQ(out.words(), sq) << "sqr_dispatch n=" << n;
                EXPECT_TRUE(out.intact() && scratch.intact()) << "n=" << n;
            }
            {
                Placed<W> out(2 * n, 1);
                Placed<W> scratch(kvp::karatsuba_mul_rec_scratch<W>(n), 1);
                kvp::karatsuba_mul_rec<W>(out.data(), a.data(), b.data(), n, scratch.data());
                EXPECT_EQ(out.words(), ab) << "karatsuba_mul_rec n=" << n;
                EXPECT_TRUE(out.intact() && scratch.intact()) << "n=" << n;
            }
            const uint64_t nb = n / 3 + 1;
            const auto ab_short = gmp_product<W>(a.data(), n, b.data(), nb);
            Placed<W> out(n + nb, 1);
            Placed<W> scratch(kvp::karatsuba_mul_scratch<W>(nb), 1);
            kvp::karatsuba_mul<W>(out.data(), a.data(), n, b.data(), nb, scratch.data());
            EXPECT_EQ(out.words(), ab_short) << "karatsuba_mul " << n << "x" << nb;
            EXPECT_TRUE(out.intact() && scratch.intact()) << n << "x" << nb;
        }
    }
}

// The 32-bit scratch formulas hold what the 64-bit kernels take for half
// the words (rounded down), at every length the tables can reach.
TEST(Basecase32, ScratchFormulasCoverThePairs) {
    for (uint64_t n = 1; n <= 20000; n++) {
        EXPECT_LE(2 * kvp::karatsuba_sqr_scratch<uint64_t>(n / 2), kvp::karatsuba_sqr_scratch<uint32_t>(n)) << n;
        EXPECT_LE(2 * kvp::karatsuba_mul_rec_scratch<uint64_t>(n / 2), kvp::karatsuba_mul_rec_scratch<uint32_t>(n))
            << n;
        EXPECT_LE(2 * kvp::karatsuba_mul_scratch<uint64_t>(n / 2), kvp::karatsuba_mul_scratch<uint32_t>(n)) << n;
    }
}

}  // namespace
