// The short alternating-series recursion and its leaf, checked against the
// definition computed with GMP.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/exceptions.h"
#include "numbers/exact_fixture.h"
#include "numbers/number_views.h"
#include "numbers/residue.h"
#include "series/exact_series.h"
#include "series/series_leaf.h"

namespace kvp {
namespace {

using test::expect_equals_mpz;
using test::IntBox;
using test::Mpz;

template <typename W>
class ExactSeriesTest : public ::testing::Test {};

using WordTypes = ::testing::Types<uint32_t, uint64_t>;
TYPED_TEST_SUITE(ExactSeriesTest, WordTypes);

// Q = (a+1)...b and P = sum over k = a+1..b of (-1)^(k-a-1) (k+1)...b.
template <typename W>
void reference_pq(mpz_t p, mpz_t q, uint64_t a, uint64_t b) {
    mpz_set_ui(p, 0);
    mpz_set_ui(q, 1);
    Mpz tail, factor;
    mpz_set_ui(tail, 1);
    for (uint64_t k = b; k > a; k--) {
        // tail = (k+1)...b here.
        if (((k - a - 1) & 1) == 0) mpz_add(p, p, tail);
        else mpz_sub(p, p, tail);
        mpz_import(factor, 1, -1, 8, 0, 0, &k);
        mpz_mul(tail, tail, factor);
    }
    mpz_set(q, tail);
}

TYPED_TEST(ExactSeriesTest, SeriesRecursionEqualsTheDefinition) {
    using W = TypeParam;
    struct Range {
        uint64_t a, b;
    };
    std::vector<Range> ranges = {{0, 1}, {0, 2}, {0, 7}, {0, 8}, {0, 9}, {3, 11}, {5, 20}, {0, 40}, {100, 137},
                                 {1000000, 1000013}};
    // Factors near the top of a 32-bit word: one-term ranges give two-word Q.
    ranges.push_back({0xFFFFFFF0ull, 0xFFFFFFFFull + 3});
    ranges.push_back({0xFFFFFFFDull, 0xFFFFFFFFull});
    if constexpr (sizeof(W) == 8) {
        ranges.push_back({0xFFFFFFFFFFFFFFF0ull, 0xFFFFFFFFFFFFFFFEull});
        ranges.push_back({0xFFFFFFFFFFFFFFFBull, 0xFFFFFFFFFFFFFFFFull});
    }
    for (const Range& r : ranges) {
        SCOPED_TRACE("[" + std::to_string(r.a) + ", " + std::to_string(r.b) + ")");
        IntBox<W> p(40), q(40);
        seriesA_BSR<W>(p.v, q.v, r.a, r.b);
        Mpz ep, eq;
        reference_pq<W>(ep, eq, r.a, r.b);
        expect_equals_mpz(p.v, ep);
        expect_equals_mpz(q.v, eq);
        EXPECT_TRUE(p.guard_intact());
        EXPECT_TRUE(q.guard_intact());
    }
}

TEST(ExactSeries, FirstTermWith32BitWords) {
    uint32_t pw[2], qw[2];
    BasicInt<uint32_t> p{pw, 0, 2, 0}, q{qw, 0, 2, 0};
    seriesA_BSR<uint32_t>(p, q, 0, 1);
    EXPECT_EQ(p.length, 1u);
    EXPECT_EQ(pw[0], 1u);
    EXPECT_EQ(q.length, 1u);
    EXPECT_EQ(qw[0], 1u);
    EXPECT_EQ(residue_canonical(p.residue), 1u);
    EXPECT_EQ(residue_canonical(q.residue), 1u);
}

// The leaf alone matches the definition for every short range, and checks
// the room of P and Q.
TYPED_TEST(ExactSeriesTest, LeafEqualsTheDefinition) {
    using W = TypeParam;
    for (uint64_t a : {uint64_t(0), uint64_t(1), uint64_t(77), uint64_t(0xFFFFFFF0ull)}) {
        for (uint64_t terms = 1; terms <= 7; terms++) {
            IntBox<W> p(8), q(8);
            seriesA_BSR_End_PQ1<W>(p.v, q.v, a, a + terms);
            Mpz ep, eq;
            reference_pq<W>(ep, eq, a, a + terms);
            expect_equals_mpz(p.v, ep);
            expect_equals_mpz(q.v, eq);
        }
    }
    IntBox<W> p(8), q(1);
    EXPECT_THROW(seriesA_BSR_End_PQ1<W>(p.v, q.v, 0xFFFFFF00ull, 0xFFFFFF07ull), BufferTooSmallException);
}

// Ranges whose intermediate values pass 17 words are refused.
TYPED_TEST(ExactSeriesTest, SeriesRecursionServesShortRangesOnly) {
    using W = TypeParam;
    IntBox<W> p(2000), q(2000);
    EXPECT_THROW(seriesA_BSR<W>(p.v, q.v, 0, 2000), BufferTooSmallException);
}

}  // namespace
}  // namespace kvp
