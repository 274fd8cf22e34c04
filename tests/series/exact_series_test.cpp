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
#include "support/word_types.h"

namespace kvp {
namespace {

using test::expect_equals_mpz;
using test::IntBox;
using test::Mpz;

template <typename W>
class ExactSeriesTest : public ::testing::Test {};

using test::WordTypes;
TYPED_TEST_SUITE(ExactSeriesTest, WordTypes);

// Q = (a+1)...b and P = sum over k = a+1..b of (-1)^(k-a-1) (k+1)...b, or
// of (k+1)...b alone for the N-series.
template <typename W>
void reference_pq(mpz_t p, mpz_t q, uint64_t a, uint64_t b, bool alternating = true) {
    mpz_set_ui(p, 0);
    mpz_set_ui(q, 1);
    Mpz tail, factor;
    mpz_set_ui(tail, 1);
    for (uint64_t k = b; k > a; k--) {
        // tail = (k+1)...b here.
        if (!alternating || ((k - a - 1) & 1) == 0) mpz_add(p, p, tail);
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
    for (const bool alternating : {true, false}) {
        for (const Range& r : ranges) {
            SCOPED_TRACE(std::string(alternating ? "A" : "N") + " [" + std::to_string(r.a) + ", " +
                         std::to_string(r.b) + ")");
            IntBox<W> p(40), q(40);
            if (alternating) {
                seriesA_BSR<W>(p.v, q.v, r.a, r.b);
            } else {
                seriesN_BSR<W>(p.v, q.v, r.a, r.b);
            }
            Mpz ep, eq;
            reference_pq<W>(ep, eq, r.a, r.b, alternating);
            expect_equals_mpz(p.v, ep);
            expect_equals_mpz(q.v, eq);
            EXPECT_TRUE(p.guard_intact());
            EXPECT_TRUE(q.guard_intact());
        }
    }
}

// The values the e-series ranges start from.
TYPED_TEST(ExactSeriesTest, SmallRangeValues) {
    using W = TypeParam;
    struct Case {
        bool alternating;
        uint64_t a, b;
        W p, q;
    };
    const Case cases[] = {{false, 0, 1, 1, 1}, {false, 41, 42, 1, 42}, {false, 0, 2, 3, 2}, {false, 0, 3, 10, 6},
                          {true, 0, 1, 1, 1},  {true, 41, 42, 1, 42},  {true, 0, 2, 1, 2},  {true, 0, 3, 4, 6}};
    for (const Case& c : cases) {
        IntBox<W> p(4), q(4);
        if (c.alternating) {
            seriesA_BSR<W>(p.v, q.v, c.a, c.b);
        } else {
            seriesN_BSR<W>(p.v, q.v, c.a, c.b);
        }
        EXPECT_EQ(p.value(), std::vector<W>{c.p});
        EXPECT_EQ(q.value(), std::vector<W>{c.q});
        EXPECT_EQ(residue_canonical(p.v.residue), c.p);
        EXPECT_EQ(residue_canonical(q.v.residue), c.q);
    }
}

// Up to 7 terms go to the leaf, which checks its b - a words first; 8 terms
// split into halves whose product finds the short destination. With 32-bit
// words a range ending at 2^32 - 1 splits as well.
TYPED_TEST(ExactSeriesTest, RangesUpToSevenTermsGoToTheLeaf) {
    using W = TypeParam;
    struct Case {
        bool alternating;
        uint64_t a, b, capacity;
        const char* name;
        uint64_t required;
    };
    std::vector<Case> cases = {{false, 0, 7, 6, "seriesN_BSR_End_PQ1()", 7},
                               {true, 100, 107, 6, "seriesA_BSR_End_PQ1()", 7},
                               {false, 1000, 1008, 1, "BasicIntR::set_mulB()", 0},
                               {true, 1000, 1008, 1, "BasicIntR::set_mulB()", 0}};
    if constexpr (sizeof(W) == 4) {
        cases.push_back({false, 0xFFFFFFFCull, 0xFFFFFFFFull, 2, "BasicIntR::set_mulB()", 3});
        cases.push_back({false, 0xFFFFFFFBull, 0xFFFFFFFEull, 2, "seriesN_BSR_End_PQ1()", 3});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE("[" + std::to_string(c.a) + ", " + std::to_string(c.b) + ")");
        IntBox<W> p(c.capacity), q(c.capacity);
        try {
            if (c.alternating) {
                seriesA_BSR<W>(p.v, q.v, c.a, c.b);
            } else {
                seriesN_BSR<W>(p.v, q.v, c.a, c.b);
            }
            ADD_FAILURE() << "no exception";
        } catch (const BufferTooSmallException& e) {
            EXPECT_EQ(e.function, c.name);
            EXPECT_EQ(e.buffer_size, c.capacity);
            if (c.required != 0) {
                EXPECT_EQ(e.required_size, c.required);
            }
        }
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

// The leaves alone match the definition for every short range, and check
// the room of P and Q.
TYPED_TEST(ExactSeriesTest, LeafEqualsTheDefinition) {
    using W = TypeParam;
    std::vector<uint64_t> starts = {0, 1, 77, 0xFFFFFFF0ull};
    // The last two: every range up to b = 2^64 - 1, where the N-series' first
    // P, a + 3, takes a second word.
    if constexpr (sizeof(W) == 8) {
        starts.push_back(0xFFFFFFFFFFFFFFF8ull);
        starts.push_back(0xFFFFFFFFFFFFFFFDull);
    }
    for (const bool alternating : {true, false}) {
        for (const uint64_t a : starts) {
            for (uint64_t terms = 1; terms <= 7 && a + terms > a; terms++) {
                SCOPED_TRACE(std::string(alternating ? "A" : "N") + " a=" + std::to_string(a) +
                             " terms=" + std::to_string(terms));
                // Exactly the b - a words the leaf asks for.
                IntBox<W> p(terms), q(terms);
                if (alternating) {
                    seriesA_BSR_End_PQ1<W>(p.v, q.v, a, a + terms);
                } else {
                    seriesN_BSR_End_PQ1<W>(p.v, q.v, a, a + terms);
                }
                Mpz ep, eq;
                reference_pq<W>(ep, eq, a, a + terms, alternating);
                expect_equals_mpz(p.v, ep);
                expect_equals_mpz(q.v, eq);
                EXPECT_TRUE(p.guard_intact() && q.guard_intact());
            }
        }
    }
    IntBox<W> p(8), q(1);
    EXPECT_THROW(seriesA_BSR_End_PQ1<W>(p.v, q.v, 0xFFFFFF00ull, 0xFFFFFF07ull), BufferTooSmallException);
    // P is checked first, each against b - a, before anything is written.
    for (const bool short_p : {true, false}) {
        IntBox<W> sp(short_p ? 4 : 5, std::vector<W>(short_p ? 4 : 5, W(7)));
        IntBox<W> sq(short_p ? 5 : 4, std::vector<W>(short_p ? 5 : 4, W(7)));
        try {
            seriesN_BSR_End_PQ1<W>(sp.v, sq.v, 10, 15);
            ADD_FAILURE() << "no exception";
        } catch (const BufferTooSmallException& e) {
            EXPECT_EQ(e.function, "seriesN_BSR_End_PQ1()");
            EXPECT_EQ(e.buffer_size, 4u);
            EXPECT_EQ(e.required_size, 5u);
        }
        EXPECT_EQ(sp.value(), std::vector<W>(sp.v.capacity, W(7)));
        EXPECT_EQ(sq.value(), std::vector<W>(sq.v.capacity, W(7)));
    }
}

// The e series' own short range: [a + 1, b + 1) of the N- or A-series as
// integers at the buffer starts; for exp(-1) the sign of the range's first
// term, (-1)^a, goes on P with the residue of the negative value.
TEST(ExactSeries, eTaylorShortRangeCarriesTheSignOfItsFirstTerm) {
    for (const bool alternating : {false, true}) {
        for (const uint64_t a : {uint64_t(0), uint64_t(1), uint64_t(2), uint64_t(7), uint64_t(1000001)}) {
            for (uint64_t len = 1; len <= 16; len++) {
                const uint64_t b = a + len;
                SCOPED_TRACE(std::string(alternating ? "exp(-1)" : "exp(1)") + " [" + std::to_string(a) + ", " +
                             std::to_string(b) + ")");
                std::vector<uint64_t> pw(24, 0x5A5A5A5A5A5A5A5Aull), qw(24, 0x5A5A5A5A5A5A5A5Aull);
                ExactFloat<uint64_t> p{pw.data() + 3, 0, 5, 0, 0, pw.data(), 23};
                ExactFloat<uint64_t> q{qw.data() + 3, 0, 5, 0, 0, qw.data(), 23};
                eTaylor_BSR_E(alternating, p, q, a, b);
                Mpz ep, eq, got;
                reference_pq<uint64_t>(ep, eq, a + 1, b + 1, alternating);
                const bool negative = alternating && (a & 1) != 0;
                if (negative) mpz_neg(ep, ep);
                EXPECT_EQ(p.words, p.buffer);
                EXPECT_EQ(q.words, q.buffer);
                EXPECT_EQ(p.exponent, 0);
                EXPECT_EQ(q.exponent, 0);
                EXPECT_EQ(p.sign, negative ? 0 : 1);
                EXPECT_EQ(q.sign, 1);
                test::mpz_of_float<uint64_t>(got, p, 0);
                EXPECT_EQ(mpz_cmp(got, ep), 0);
                test::mpz_of_float<uint64_t>(got, q, 0);
                EXPECT_EQ(mpz_cmp(got, eq), 0);
                EXPECT_EQ(residue_canonical(p.residue), test::gmp_float_residue(p));
                EXPECT_EQ(residue_canonical(q.residue), test::gmp_float_residue(q));
                EXPECT_EQ(pw[23], 0x5A5A5A5A5A5A5A5Aull);
                EXPECT_EQ(qw[23], 0x5A5A5A5A5A5A5A5Aull);
            }
        }
    }
}

// Ranges whose intermediate values pass 17 words are refused.
TYPED_TEST(ExactSeriesTest, SeriesRecursionServesShortRangesOnly) {
    using W = TypeParam;
    IntBox<W> p(2000), q(2000);
    EXPECT_THROW(seriesA_BSR<W>(p.v, q.v, 0, 2000), BufferTooSmallException);
}

}  // namespace
}  // namespace kvp
