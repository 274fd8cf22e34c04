/*
 * Checks the kernels that cut an array of W-bit points into fields of 48 bits, or 24 for a last
 * half field, put them back together, and resolve carries between them. Field j of point i lies at
 * planes[j * n + i], and the signed product planes that the carry step takes in have the same
 * layout. The tests undo a split with a merge, or compare GMP sums in which each plane entry and
 * carry has its binary weight. Form lets one test body run the serial and the two-lane kernels.
 * SplitCarryState takes carries from one call to the next.
 */
#include "numbers/word_split.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "numbers_fixture.h"

namespace {

using kvp::SplitCarryState;
using kvp::WordSplitShape;
using kvp::test::Mpz;

// One configuration: point width and serial or two-lane form.
template <unsigned W, bool X2>
struct Form {
    static constexpr unsigned width = W;
    using Shape = WordSplitShape<W>;
    static void split(uint64_t n, uint64_t* planes, const uint64_t* words) {
        // Only the chosen branch is instantiated, so a serial Form needs no two-lane kernel for
        // its width; 216 and 240 are listed in serial form only.
        if constexpr (X2)
            kvp::split_points_x2<W>(n, planes, words);
        else
            kvp::split_points<W>(n, planes, words);
    }
    static void merge(uint64_t n, const uint64_t* planes, uint64_t* words) {
        if constexpr (X2)
            kvp::merge_points_x2<W>(n, planes, words);
        else
            kvp::merge_points<W>(n, planes, words);
    }
    // Works in place on both arguments: planes go in as signed product planes and come out as
    // fields, while state holds the incoming carries before the call and the outgoing ones after
    // it.
    static void carry(uint64_t n, uint64_t* planes, SplitCarryState& state) {
        if constexpr (X2)
            kvp::carry_points_x2<W>(n, planes, state);
        else
            kvp::carry_points<W>(n, planes, state);
    }
};

using AllForms = ::testing::Types<Form<72, false>, Form<96, false>, Form<120, false>, Form<144, false>,
                                  Form<168, false>, Form<192, false>, Form<216, false>, Form<240, false>,
                                  Form<72, true>, Form<96, true>, Form<120, true>, Form<144, true>,
                                  Form<168, true>, Form<192, true>>;

template <typename F>
class WordSplitTest : public ::testing::Test {};
TYPED_TEST_SUITE(WordSplitTest, AllForms);

// Point counts: the smallest, the smallest two-lane count, two-lane counts
// with the serial tail, and a longer even one.
template <typename Shape>
std::vector<uint64_t> point_counts() {
    const uint64_t s = Shape::step;
    return {s, 2 * s, 3 * s, 11 * s, 16 * s};
}

// W = 120 gives widths 48, 48 and 24 for j = 0, 1 and 2, while W = 96 gives 48 twice. j must be
// below the field count, since larger values also yield 48.
constexpr unsigned field_width(unsigned W, unsigned j) { return (W % 48 != 0 && j == W / 48) ? 24 : 48; }

// sum over planes k and points i of (signed) planes[k * n + i] * 2^(W*i + 48k).
void weighted_planes(mpz_t out, const uint64_t* planes, unsigned count, uint64_t n, unsigned W) {
    // Entries may overlap in weight: for W = 72, plane 2 of point 0 has weight 2^96, which is bit
    // 24 of point 1. Moving a carry between planes or points therefore leaves the sum unchanged,
    // so it can be compared before and after the carry step.
    Mpz term;
    mpz_set_ui(out, 0);
    for (unsigned k = 0; k < count; k++) {
        for (uint64_t i = 0; i < n; i++) {
            mpz_set_si(term, static_cast<int64_t>(planes[k * n + i]));
            mpz_mul_2exp(term, term, W * i + 48 * k);
            mpz_add(out, out, term);
        }
    }
}

// sum of state.carry[k] * 2^(shift + 48k).
void add_state(mpz_t out, const SplitCarryState& state, uint64_t shift) {
    // Adds to out without clearing it, unlike weighted_planes, so the carries can be put on top of
    // a plane sum. It covers all kMax entries, so a stray value in an unused one shows as well.
    Mpz term;
    for (unsigned k = 0; k < SplitCarryState::kMax; k++) {
        mpz_set_si(term, state.carry[k]);
        mpz_mul_2exp(term, term, shift + 48 * k);
        mpz_add(out, out, term);
    }
}

template <typename Shape>
std::vector<uint64_t> random_product_planes(std::mt19937_64& rng, uint64_t n, int bits) {
    std::vector<uint64_t> planes(Shape::product_planes * n);
    // The right shift keeps the sign and gives values from -2^(bits - 1) to 2^(bits - 1) - 1; for
    // bits = 20 the shift is 44 and the range -524288 to 524287.
    for (auto& p : planes) p = static_cast<uint64_t>(static_cast<int64_t>(rng()) >> (64 - bits));
    return planes;
}

template <typename Shape>
SplitCarryState random_state(std::mt19937_64& rng) {
    SplitCarryState state;
    for (unsigned k = 0; k < Shape::carries; k++) state.carry[k] = static_cast<int64_t>(rng()) >> 14;
    return state;
}

template <typename Shape>
void expect_fields_in_range(const std::vector<uint64_t>& planes, uint64_t n, unsigned W) {
    // The comparison is unsigned, so a negative leftover fails just like a value that is too wide.
    // A failed ASSERT leaves only this helper; the calling test goes on.
    for (unsigned j = 0; j < Shape::fields; j++)
        for (uint64_t i = 0; i < n; i++)
            ASSERT_LT(planes[j * n + i], uint64_t{1} << field_width(W, j)) << "field " << j << " point " << i;
}

TYPED_TEST(WordSplitTest, SplitCutsBitFieldsAndMergeRestores) {
    using Shape = typename TypeParam::Shape;
    constexpr unsigned W = TypeParam::width;
    // Shape depends on the width alone, so the serial and the two-lane Form of one width get the
    // same seed and the same inputs.
    std::mt19937_64 rng(W * 7 + Shape::has_x2);
    for (const uint64_t n : point_counts<Shape>()) {
        for (int pattern = 0; pattern < 4; pattern++) {
            SCOPED_TRACE(testing::Message() << "n=" << n << " pattern=" << pattern);
            // n * W has to be a multiple of 64 for the round trip to cover whole words; 8 points
            // of 72 bits, for example, are 9 words.
            const uint64_t words = n * W / 64;
            const auto source = kvp::test::random_words<uint64_t>(rng, words, pattern);
            // A sentinel entry after the planes and after the merged words.
            std::vector<uint64_t> planes(Shape::fields * n + 1, 0x5A5A5A5A5A5A5A5Aull);
            TypeParam::split(n, planes.data(), source.data());
            EXPECT_EQ(planes.back(), 0x5A5A5A5A5A5A5A5Aull);

            Mpz x, field;
            kvp::test::mpz_from_words(x, source.data(), words);
            for (uint64_t i = 0; i < n; i++) {
                for (unsigned j = 0; j < Shape::fields; j++) {
                    // For W = 72, i = 1 and j = 1 the shift is 72 + 48 = 120 and 24 bits are kept,
                    // so the field is bits 120 to 143, the top of point 1.
                    mpz_tdiv_q_2exp(field, x, W * i + 48 * j);
                    mpz_tdiv_r_2exp(field, field, field_width(W, j));
                    const uint64_t expected = mpz_sgn(field.v) == 0 ? 0 : mpz_getlimbn(field.v, 0);
                    ASSERT_EQ(planes[j * n + i], expected) << "field " << j << " point " << i;
                }
            }

            std::vector<uint64_t> back(words + 1, 0xA5A5A5A5A5A5A5A5ull);
            TypeParam::merge(n, planes.data(), back.data());
            EXPECT_EQ(back.back(), 0xA5A5A5A5A5A5A5A5ull);
            back.pop_back();
            EXPECT_EQ(back, source);
        }
    }
}

TYPED_TEST(WordSplitTest, CarryOfExactFieldsReturnsThem) {
    using Shape = typename TypeParam::Shape;
    constexpr unsigned W = TypeParam::width;
    std::mt19937_64 rng(W * 11 + Shape::has_x2);
    for (const uint64_t n : point_counts<Shape>()) {
        for (int pattern = 0; pattern < 4; pattern++) {
            SCOPED_TRACE(testing::Message() << "n=" << n << " pattern=" << pattern);
            const auto source = kvp::test::random_words<uint64_t>(rng, n * W / 64, pattern);
            // Carry takes all product planes but split fills only the first Shape::fields of them,
            // so the rest must start at zero or they would add to the value.
            std::vector<uint64_t> planes(Shape::product_planes * n, 0);
            TypeParam::split(n, planes.data(), source.data());
            const auto before = planes;
            SplitCarryState state;
            TypeParam::carry(n, planes.data(), state);
            EXPECT_EQ(planes, before);
            for (const int64_t c : state.carry) EXPECT_EQ(c, 0);
        }
    }
}

// The carry kernel's invariant: the weighted product planes plus the
// incoming carries equal the weighted fields plus the outgoing carries above
// the last point, with every field within its width.
TYPED_TEST(WordSplitTest, CarryKeepsWeightedSum) {
    using Shape = typename TypeParam::Shape;
    constexpr unsigned W = TypeParam::width;
    std::mt19937_64 rng(W * 13 + Shape::has_x2);
    for (const uint64_t n : point_counts<Shape>()) {
        for (const int bits : {20, 50, 58}) {
            SCOPED_TRACE(testing::Message() << "n=" << n << " bits=" << bits);
            auto planes = random_product_planes<Shape>(rng, n, bits);
            SplitCarryState state = random_state<Shape>(rng);

            Mpz expected, actual;
            // This sum must be taken before the carry call, which overwrites planes and state.
            weighted_planes(expected, planes.data(), Shape::product_planes, n, W);
            add_state(expected, state, 0);

            TypeParam::carry(n, planes.data(), state);
            expect_fields_in_range<Shape>(planes, n, W);
            // Only Shape::fields planes are summed now: whatever higher product planes held must
            // have moved into the fields or the outgoing carries.
            weighted_planes(actual, planes.data(), Shape::fields, n, W);
            // Outgoing carries belong to the point after the last one, so their weights begin at
            // 2^(W * n), where the incoming ones began at 2^0.
            add_state(actual, state, W * n);
            EXPECT_EQ(mpz_cmp(actual, expected), 0);
            for (unsigned k = Shape::carries; k < SplitCarryState::kMax; k++) EXPECT_EQ(state.carry[k], 0);
        }
    }
}

TYPED_TEST(WordSplitTest, TwoCallsEqualOneCall) {
    using Shape = typename TypeParam::Shape;
    constexpr unsigned W = TypeParam::width;
    std::mt19937_64 rng(W * 17 + Shape::has_x2);
    const uint64_t n1 = 3 * Shape::step, n2 = 8 * Shape::step, n = n1 + n2;
    const auto planes = random_product_planes<Shape>(rng, n, 58);
    const SplitCarryState start = random_state<Shape>(rng);

    auto whole = planes;
    SplitCarryState one = start;
    TypeParam::carry(n, whole.data(), one);

    // Each call has its own plane layout (plane k at k * its point count).
    std::vector<uint64_t> first(Shape::product_planes * n1), second(Shape::product_planes * n2);
    for (unsigned k = 0; k < Shape::product_planes; k++) {
        for (uint64_t i = 0; i < n1; i++) first[k * n1 + i] = planes[k * n + i];
        for (uint64_t i = 0; i < n2; i++) second[k * n2 + i] = planes[k * n + n1 + i];
    }
    SplitCarryState two = start;
    // The lower points must go first, because the state that leaves this call is the incoming
    // carry of the next one.
    TypeParam::carry(n1, first.data(), two);
    TypeParam::carry(n2, second.data(), two);

    for (unsigned j = 0; j < Shape::fields; j++) {
        for (uint64_t i = 0; i < n1; i++) ASSERT_EQ(first[j * n1 + i], whole[j * n + i]) << j << " " << i;
        for (uint64_t i = 0; i < n2; i++) ASSERT_EQ(second[j * n2 + i], whole[j * n + n1 + i]) << j << " " << i;
    }
    Mpz a, b;
    // States are compared by weighted value, not entry by entry, since one total can be spread in
    // several ways: 2^48 in carry[0] weighs the same as 1 in carry[1].
    add_state(a, one, 0);
    add_state(b, two, 0);
    EXPECT_EQ(mpz_cmp(a, b), 0);
}

// The two-lane forms against the serial forms of the same width.
template <typename W>
class WordSplitLanesTest : public ::testing::Test {};
using LaneWidths = ::testing::Types<std::integral_constant<unsigned, 72>, std::integral_constant<unsigned, 96>,
                                    std::integral_constant<unsigned, 120>, std::integral_constant<unsigned, 144>,
                                    std::integral_constant<unsigned, 168>, std::integral_constant<unsigned, 192>>;
TYPED_TEST_SUITE(WordSplitLanesTest, LaneWidths);

template <unsigned W>
void expect_lanes_match_serial(std::vector<uint64_t> planes, const SplitCarryState& start, uint64_t n) {
    // The serial call overwrites planes, so the copy for the two-lane call has to be made first.
    auto lanes = planes;
    SplitCarryState serial_state = start, lanes_state = start;
    kvp::carry_points<W>(n, planes.data(), serial_state);
    kvp::carry_points_x2<W>(n, lanes.data(), lanes_state);
    EXPECT_EQ(lanes, planes);
    Mpz a, b;
    add_state(a, serial_state, 0);
    add_state(b, lanes_state, 0);
    EXPECT_EQ(mpz_cmp(a, b), 0);
}

TYPED_TEST(WordSplitLanesTest, TwoLanesEqualSerial) {
    constexpr unsigned W = TypeParam::value;
    using Shape = WordSplitShape<W>;
    std::mt19937_64 rng(W * 19);
    for (const uint64_t n : point_counts<Shape>()) {
        for (const int bits : {20, 58}) {
            SCOPED_TRACE(testing::Message() << "n=" << n << " bits=" << bits);
            expect_lanes_match_serial<W>(random_product_planes<Shape>(rng, n, bits), random_state<Shape>(rng), n);
        }
    }
}

// Long runs, where the upper chain trails the lower one, and counts just
// around the length at which it starts to trail.
TYPED_TEST(WordSplitLanesTest, TwoLanesEqualSerialOnLongRuns) {
    constexpr unsigned W = TypeParam::value;
    using Shape = WordSplitShape<W>;
    std::mt19937_64 rng(W * 23);
    for (const uint64_t steps : {32u, 33u, 64u, 65u, 256u, 257u, 1024u, 1037u}) {
        const uint64_t n = steps * Shape::x2_step;
        SCOPED_TRACE(testing::Message() << "n=" << n);
        expect_lanes_match_serial<W>(random_product_planes<Shape>(rng, n, 58), random_state<Shape>(rng), n);
    }
}

// A carry of +1 into all-ones fields (or -1 into zero fields) runs from the
// lower half through the whole upper half and out of the top.
TYPED_TEST(WordSplitLanesTest, CarryRunsThroughUpperHalf) {
    constexpr unsigned W = TypeParam::value;
    using Shape = WordSplitShape<W>;
    for (const uint64_t n : {uint64_t{Shape::x2_step}, uint64_t{5 * Shape::x2_step}, uint64_t{3 * Shape::step}}) {
        for (const int64_t incoming : {int64_t{1}, int64_t{-1}}) {
            SCOPED_TRACE(testing::Message() << "n=" << n << " carry=" << incoming);
            // A carry of +1 turns 2^(W * n) - 1 into exactly 2^(W * n), which is zero fields and a
            // carry of 1 out of the top. A carry of -1 into zero leaves all-ones fields and a
            // carry of -1.
            const std::vector<uint64_t> source(n * W / 64, incoming > 0 ? ~uint64_t{0} : 0);
            std::vector<uint64_t> planes(Shape::product_planes * n, 0);
            kvp::split_points<W>(n, planes.data(), source.data());
            SplitCarryState start;
            start.carry[0] = incoming;
            expect_lanes_match_serial<W>(planes, start, n);

            SplitCarryState state = start;
            kvp::carry_points_x2<W>(n, planes.data(), state);
            const uint64_t filled = incoming > 0 ? 0 : ~uint64_t{0};
            // The mask cuts the pattern to the width of the field: for W = 72, field 0 can have 48
            // set bits and field 1 only 24.
            for (unsigned j = 0; j < Shape::fields; j++)
                for (uint64_t i = 0; i < n; i++)
                    ASSERT_EQ(planes[j * n + i], filled & ((uint64_t{1} << field_width(W, j)) - 1));
            Mpz value;
            add_state(value, state, 0);
            EXPECT_EQ(mpz_cmp_si(value.v, incoming), 0);
        }
    }
}

TEST(WordSplitSizes, SplitLength) {
    struct Case {
        uint32_t a, b, c, count, result;
    };
    // With b = 0 the result is a divided by the piece count, rounded down, but at least 2: 61 with
    // limit 30 takes 3 pieces and gives 20, while 100 / 100 = 1 in the last row is raised to 2.
    const Case cases[] = {
        {100, 0, 30, 4, 25},  // ceil(100 / 30) = 4 pieces of 25
        {10, 9, 30, 1, 2},    // never below 2
        {30, 0, 30, 1, 30},   // at the limit: not cut
        {60, 0, 30, 2, 30},
        {61, 0, 30, 3, 20},
        {0xFFFFFFFFu, 0, 1, 0xFFFFFFFFu, 2},  // the piece count does not overflow
        {100, 0, 0, 100, 2},  // a zero limit counts as 1
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.a << " " << c.b << " " << c.c);
        // No row expects 0, so a call that left the count unwritten would be noticed. The pointer
        // may also be omitted, as in the second call.
        uint32_t count = 0;
        EXPECT_EQ(kvp::split_length(c.a, c.b, c.c, &count), c.result);
        EXPECT_EQ(count, c.count);
        EXPECT_EQ(kvp::split_length(c.a, c.b, c.c), c.result);
    }
}

TEST(WordSplitSizes, Pow2ExponentCapped) {
    struct Case {
        uint64_t x;
        uint32_t cap, result;
        uint64_t x_after;
    };
    // The result is the smallest e with 2^e >= x, limited to cap, and x is lowered to 2^cap when
    // it lies above that. So 5 gives 3, but with cap 2 it gives 2 and x becomes 4. Both 0 and 1
    // give 0, and 2^63 + 1 gives 64 although 2^64 does not fit in x.
    const Case cases[] = {
        {5, 10, 3, 5},
        {5, 2, 2, 4},
        {0, 10, 0, 0},
        {1, 0, 0, 1},
        {2, 10, 1, 2},
        {1024, 10, 10, 1024},
        {1025, 10, 10, 1024},
        {(uint64_t{1} << 63) + 1, 64, 64, (uint64_t{1} << 63) + 1},
        {~uint64_t{0}, 63, 63, uint64_t{1} << 63},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << " cap " << c.cap);
        uint64_t x = c.x;
        EXPECT_EQ(kvp::pow2_exponent_capped(x, c.cap), c.result);
        EXPECT_EQ(x, c.x_after);
    }
}

}  // namespace
