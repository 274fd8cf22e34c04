// The three summation modes against the exact sums of GMP, the cut of a
// range among the modes, the coefficient warnings and the built-in checks.
#include "stress/bbp/bbp_summer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "core/exceptions.h"
#include "platform/aligned_malloc.h"
#include "stress/bbp/bbp_mode_a.h"
#include "stress/bbp/bbp_mode_b.h"
#include "stress/bbp/bbp_mode_c.h"
#include "stress/bbp/bbp_oracle.h"
#include "stress/bbp/bbp_self_checks.h"
#include "stress/bbp/fraction_float.h"
#include "support/console_capture.h"

namespace kvp::BBPv2 {
namespace {

// The factory is a plain function pointer, which a lambda without captures converts to; each test
// makes its own summer and owns it.
struct ModeCase {
    const char* name;
    std::unique_ptr<Summer> (*make)();
    int width;
};

const ModeCase kModes[] = {
    {"A", [] { return std::unique_ptr<Summer>(new SummerFP49); }, 49},
    {"B", [] { return std::unique_ptr<Summer>(new SummerFP51); }, 51},
    {"C", [] { return std::unique_ptr<Summer>(new SummerSD61); }, 61},
};

// The largest divisor a mode of this width takes. The shift needs a width below 64.
uint64_t limit_of(int width) { return (uint64_t(1) << width) - 1; }

// One sum over k from start up to but not including end of 2^(exponent_step * k + exponent_base) /
// (denominator_step * k + denominator_base), modulo 1, held in the given number of 32-bit words.
struct RangeCase {
    std::string name;
    Term term;
    uint64_t start, end, words;
};

// The table every mode is held to; `width` places divisors at the limit.
std::vector<RangeCase> range_cases(int width) {
    // The exponent is 1000 - 4k: positive up to k = 249, 0 at 250 and negative after that, so of
    // the counts below just 260 reaches negative exponents.
    const Term pi_like{8, 1, -4, 1000};
    std::vector<RangeCase> cases;
    for (uint64_t n : {0, 1, 2, 3, 4, 5, 127, 128, 130, 131, 260}) {
        cases.push_back({std::to_string(n) + " terms", pi_like, 0, n, 6});
    }
    cases.push_back({"offset start", pi_like, 100, 231, 6});
    // The exponents run 10, 6, 2, -2, so three terms need a modular power and the other 17 are
    // plain binary shifts of 1/m.
    cases.push_back({"exponent changes sign (split at 3)", {8, 5, -4, 10}, 0, 20, 6});
    // Here the exponent is 0 at k = 50 and negative from 51 on.
    cases.push_back({"sign change within a block", {8, 5, -4, 200}, 0, 300, 6});
    cases.push_back({"all exponents negative", {8, 3, -4, -3}, 0, 140, 6});
    // The exponent of the last term, k = 130, is 520 - 520 = 0, so the range has no negative tail.
    cases.push_back({"last exponent 0", {8, 1, -4, 4 * 130}, 0, 131, 6});
    // k = 0 alone has an exponent that is not negative; the other eight terms form the tail.
    cases.push_back({"first exponent 0", {8, 1, -4, 0}, 0, 9, 6});
    cases.push_back({"large exponents", {6, 7, -3, int64_t(1) << 40}, 0, 133, 6});
    const uint64_t limit = limit_of(width);
    // The last term, k = 130, has a divisor of exactly the limit, the largest value the mode must
    // still sum correctly.
    cases.push_back({"divisors up to the limit", {8, limit - 8 * 130, -4, 5000}, 0, 131, 6});
    // The exponent 500 - 4k turns negative at k = 126, so the divisor that equals the limit, at k
    // = 139, falls in the tail, and the last term with a modular power has limit - 112.
    cases.push_back({"divisors just below the limit, tail too", {8, limit - 8 * 139, -4, 500}, 0, 140, 6});
    // This divisor is far above 2^49 - 1, so the narrowest mode cannot be held to it.
    if (width >= 51) {
        // Below 2^51, where residues left unreduced after a doubling lose a bit.
        cases.push_back({"divisors near 2^51, residues near the edge", {8, 2251799802405631, -4, 5644288}, 0, 131, 2});
    }
    cases.push_back({"2 words", pi_like, 0, 131, 2});
    cases.push_back({"1000 words", pi_like, 0, 131, 1000});
    cases.push_back({"1000 words at the limit", {8, limit - 8 * 130, -4, 200}, 0, 131, 1000});
    return cases;
}

// Wraps words, most significant first, as a fraction of the same length; the length comes from the
// vector, so the two cannot disagree.
FractionFloat words_fraction(const std::vector<uint32_t>& words) {
    FractionFloat f(words.size());
    f.words() = words;
    return f;
}

// Eight digits, a space and the terminating zero take 10 of the 12 bytes, so no word is cut short.
std::string hex(const FractionFloat& f) {
    std::string out;
    char buf[12];
    for (uint32_t w : f.words()) {
        std::snprintf(buf, sizeof buf, "%08x ", w);
        out += buf;
    }
    return out;
}

// One summer serves all ranges of its mode, so a call must not depend on the one before. The
// results may differ from the exact sum within the tolerance of almost_equal(). The empty console
// shows that divisors up to and including the limit bring no warning.
TEST(BbpModes, SumsMatchTheExactSum) {
    test::ConsoleCapture console;
    for (const ModeCase& mode : kModes) {
        const auto summer = mode.make();
        for (const RangeCase& c : range_cases(mode.width)) {
            FractionFloat got(c.words);
            summer->add_range(got, c.start, c.end, c.term);
            const FractionFloat want = words_fraction(test::oracle_sum(c.term, c.start, c.end, c.words));
            EXPECT_TRUE(got.almost_equal(want))
                << mode.name << ": " << c.name << "\n got  " << hex(got) << "\n want " << hex(want);
        }
    }
    EXPECT_EQ(console.output(), "");
}

// The exponent 300 - 4k is 0 at k = 75, so the splits at 75 and 76 fall on either side of the last
// term with a modular power. The splits at 0 and 131 make one part empty, which must add nothing.
TEST(BbpModes, PartsAndSingleTermsMatchTheWholeRange) {
    test::ConsoleCapture console;
    const Term term{8, 5, -4, 300};  // the last 55 exponents are negative
    const uint64_t n = 131;
    for (const ModeCase& mode : kModes) {
        const auto summer = mode.make();
        FractionFloat whole(6);
        summer->add_range(whole, 0, n, term);
        for (uint64_t k : {0, 1, 3, 4, 64, 75, 76, 128, 130, 131}) {
            FractionFloat parts(6);
            summer->add_range(parts, 0, k, term);
            summer->add_range(parts, k, n, term);
            EXPECT_TRUE(parts.almost_equal(whole)) << mode.name << " split at " << k;
        }
        FractionFloat terms(6);
        for (uint64_t k = 0; k < n; k++) {
            // The cast keeps the product signed: k = 130 gives -4 * 130 + 300 = -220.
            summer->add_term(terms, term.denominator_step * k + term.denominator_base,
                             term.exponent_step * int64_t(k) + term.exponent_base);
        }
        EXPECT_TRUE(terms.almost_equal(whole)) << mode.name << " by terms";
    }
}

TEST(BbpModes, SingleTermEdges) {
    struct Case {
        uint64_t m;
        int64_t e;
    };
    // Divisor 1 with an exponent of 0 or more is an integer and leaves no fraction. 2^100 is 1
    // modulo 11, so {11, 100} gives 1/11. 2^-70 is a single bit in the third word, and 2^-200 / 5
    // lies wholly below the 128 bits kept.
    const Case cases[] = {{1, -1}, {1, 0}, {1, 5}, {3, -3}, {7, 0}, {7, 1}, {11, 100}, {1, -70}, {5, -200}};
    for (const ModeCase& mode : kModes) {
        const auto summer = mode.make();
        for (const Case& c : cases) {
            FractionFloat got(4);
            summer->add_term(got, c.m, c.e);
            // mpz_init starts both numbers at 0, so the oracle sums this one term; each needs its
            // mpz_clear before the next case.
            mpz_t acc, scratch;
            mpz_init(acc);
            mpz_init(scratch);
            // The precision passed is 192 bits: the 128 of the four words compared and 64 more.
            test::oracle_add_term(acc, scratch, c.m, c.e, 32 * 4 + 64);
            const FractionFloat want = words_fraction(test::oracle_words(acc, 4));
            mpz_clear(acc);
            mpz_clear(scratch);
            EXPECT_TRUE(got.almost_equal(want))
                << mode.name << " m=" << c.m << " e=" << c.e << "\n got  " << hex(got) << "\n want " << hex(want);
        }
        FractionFloat half(2);
        summer->add_term(half, 1, -1);
        // One half is exactly the top bit of the first word, so here equality is exact and shows
        // the word order.
        EXPECT_EQ(half.words(), (std::vector<uint32_t>{0x80000000, 0})) << mode.name;
        FractionFloat nothing(2);
        // 2^0 and 2^9 over 1 are the integers 1 and 512, and neither may leave a trace in the
        // fraction.
        summer->add_term(nothing, 1, 0);
        summer->add_term(nothing, 1, 9);
        EXPECT_EQ(nothing.words(), (std::vector<uint32_t>{0, 0})) << mode.name;
    }
}

// The search resumes one character after the start of the last hit, so overlapping hits count:
// "aa" occurs twice in "aaa". The part must not be empty.
size_t count_of(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) count++;
    return count;
}

// take() hands over the text since the last take, so each check sees the output of the calls just
// before it. The last term of the first two ranges, k = 130, has a divisor of the limit and then
// of limit + 1, so a single divisor decides whether the warning comes.
TEST(BbpModes, WarningOncePerCallAboveTheLimitOnly) {
    for (const ModeCase& mode : kModes) {
        const auto summer = mode.make();
        const std::string text = "Maximum coefficient size of 2^" + std::to_string(mode.width) + " has been exceeded.";
        const uint64_t limit = limit_of(mode.width);
        test::ConsoleCapture console;
        FractionFloat acc(4);
        summer->add_range(acc, 0, 131, {8, limit - 8 * 130, -4, 5000});
        summer->add_term(acc, limit, 40);
        EXPECT_EQ(console.take(), "") << mode.name << " at the limit";

        summer->add_range(acc, 0, 131, {8, limit + 1 - 8 * 130, -4, 5000});
        EXPECT_EQ(count_of(console.take(), text), 1u) << mode.name << " range";
        // Past the split the tail adds no second warning.
        summer->add_range(acc, 0, 140, {8, limit + 1 - 8 * 130, -4, 4 * 130});
        EXPECT_EQ(count_of(console.take(), text), 1u) << mode.name << " range with tail";
        summer->add_term(acc, limit + 1, 40);
        EXPECT_EQ(count_of(console.take(), text), 1u) << mode.name << " term";
        // A negative exponent needs no modular power, so an oversized divisor is no reason to
        // warn; nor is an empty range, whose base alone is above the limit.
        summer->add_term(acc, limit + 1, -3);
        summer->add_range(acc, 5, 5, {8, limit + 1, -4, 5000});
        EXPECT_EQ(console.take(), "") << mode.name << " negative exponent or empty range";
    }
    test::ConsoleCapture console;
    FractionFloat acc(4);
    // The limit belongs to the mode: a divisor of 2^49, one above the narrowest limit, is silent
    // here.
    SummerFP51().add_range(acc, 0, 131, {8, limit_of(49) + 1 - 8 * 130, -4, 5000});
    EXPECT_EQ(console.output(), "");
}

TEST(BbpModes, FreeWarningsCompareWithTheLimit) {
    test::ConsoleCapture console;
    warn_coefficient_size_49(limit_of(49));
    warn_coefficient_size_51(limit_of(51));
    warn_coefficient_size_61(limit_of(61));
    EXPECT_EQ(console.take(), "");
    warn_coefficient_size_49(limit_of(49) + 1);
    EXPECT_EQ(count_of(console.take(), "Maximum coefficient size of 2^49 has been exceeded."), 1u);
}

TEST(BbpModes, AccumulatorKeepsItsValueAndLength) {
    // The sum is added to what the accumulator held, not stored over it.
    const Term term{8, 1, -4, 1000};
    for (const ModeCase& mode : kModes) {
        const auto summer = mode.make();
        // The accumulator starts at one half. The expected value adds the same half to the exact
        // sum, modulo 1.
        FractionFloat acc = words_fraction({0x80000000, 0, 0, 0, 0, 0});
        summer->add_range(acc, 0, 131, term);
        FractionFloat want = words_fraction(test::oracle_sum(term, 0, 131, 6));
        want += words_fraction({0x80000000, 0, 0, 0, 0, 0});
        EXPECT_TRUE(acc.almost_equal(want)) << mode.name;
        EXPECT_EQ(acc.length(), 6u);
    }
}

// Stands in for an allocator that has run out: a null result must surface as std::bad_alloc.
void* refuse_memory(uint64_t) { return nullptr; }

int allocations_left = 0;
// The count drops on refused calls too. With 1 left, the first call gets memory and leaves 0, the
// second gets null and leaves -1.
void* refuse_after_some(uint64_t bytes) { return allocations_left-- > 0 ? std::malloc(bytes) : nullptr; }

// With exponents 300 - 4k, k = 0 to 75 form the powered part and 76 to 130 the tail, and each asks
// for a buffer of its own. When the second request fails, the finished powered part must not have
// reached the accumulator, so a caller sees all of a range or nothing.
TEST(BbpModes, NoLaneBufferRaisesAndLeavesTheAccumulator) {
    for (const ModeCase& mode : kModes) {
        const auto summer = mode.make();
        FractionFloat acc = words_fraction({1, 2, 3, 4});
        // The replaced call is saved here, as the later set_malloc_call() would return
        // refuse_memory instead.
        const MallocCall previous = set_malloc_call(&refuse_memory);
        EXPECT_THROW(summer->add_range(acc, 0, 131, {8, 1, -4, 300}), std::bad_alloc) << mode.name;
        EXPECT_THROW(summer->add_term(acc, 7, 5), std::bad_alloc) << mode.name;
        // The powered part's buffer is granted, the tail's refused.
        allocations_left = 1;
        set_malloc_call(&refuse_after_some);
        EXPECT_THROW(summer->add_range(acc, 0, 131, {8, 1, -4, 300}), std::bad_alloc) << mode.name;
        // -1 means exactly two requests, one granted and one refused. An untouched count would
        // stay 1, a third request would give -2.
        EXPECT_EQ(allocations_left, -1) << mode.name;
        // EXPECT_THROW does not leave the test on failure, so the allocator is put back for the
        // next mode even then.
        set_malloc_call(previous);
        EXPECT_EQ(acc.words(), (std::vector<uint32_t>{1, 2, 3, 4})) << mode.name;
    }
}

// --- the cut among modes ---

struct CutCase {
    const char* name;
    bool a, b, c;
    Term term;
    uint64_t start, end;
    std::vector<std::vector<uint64_t>> segments;  // {mode 0..2, start, end}, in order
};

// Tells the modes apart by their dynamic type. An unknown summer gives -1, which matches no
// expected row.
int mode_of(const Summer& s) {
    if (dynamic_cast<const SummerFP49*>(&s)) return 0;
    if (dynamic_cast<const SummerFP51*>(&s)) return 1;
    if (dynamic_cast<const SummerSD61*>(&s)) return 2;
    return -1;
}

// With base 0 and step 8, A's part ends before ta = 2^46 - 1, so index ta, with divisor 2^49 - 8,
// already goes to B. Segments come from the top of the range downwards, each in the narrowest
// enabled mode that reaches it. A step of 0 has no such bound: the divisor 12345 suits A for every
// index.
TEST(BbpSummableRange, CutsByDivisorSize) {
    const uint64_t ta = limit_of(49) / 8;  // b = 0: floor(limit / a)
    const uint64_t tb = limit_of(51) / 8;
    const uint64_t tc = limit_of(61) / 8;
    const std::vector<CutCase> cases = {
        {"small divisors: A alone", true, true, true, {8, 0, -4, 0}, 0, 1000, {{0, 0, 1000}}},
        {"A disabled: B takes them", false, true, true, {8, 0, -4, 0}, 0, 1000, {{1, 0, 1000}}},
        {"three segments, widest first",
         true,
         true,
         true,
         {8, 0, -4, 0},
         ta - 5,
         tb + 5,
         {{2, tb, tb + 5}, {1, ta, tb}, {0, ta - 5, ta}}},
        {"start past A's reach", true, true, true, {8, 0, -4, 0}, ta + 1, ta + 10, {{1, ta + 1, ta + 10}}},
        {"empty range", true, true, true, {8, 0, -4, 0}, 7, 7, {}},
        {"C up to its reach", false, false, true, {8, 0, -4, 0}, tc - 3, tc, {{2, tc - 3, tc}}},
        {"base beyond A's limit", true, true, false, {1, limit_of(49) + 1, -1, 0}, 0, 10, {{1, 0, 10}}},
        {"constant divisor", true, false, false, {0, 12345, -1, 0}, 0, ~uint64_t(0), {{0, 0, ~uint64_t(0)}}},
    };
    for (const CutCase& c : cases) {
        SummableRange range(c.a, c.b, c.c, c.term, c.start, c.end);
        // This must be an ASSERT, because the loop below indexes the actual segments by the
        // expected count.
        ASSERT_EQ(range.segments().size(), c.segments.size()) << c.name;
        for (size_t i = 0; i < c.segments.size(); i++) {
            const auto& segment = range.segments()[i];
            EXPECT_EQ(mode_of(*segment.summer), int(c.segments[i][0])) << c.name << " " << i;
            EXPECT_EQ(segment.start, c.segments[i][1]) << c.name << " " << i;
            EXPECT_EQ(segment.end, c.segments[i][2]) << c.name << " " << i;
        }
    }
}

// Two kinds of refusal are kept apart: no enabled mode is an invalid parameter, while a range
// beyond the widest enabled mode is an exceeded limit.
TEST(BbpSummableRange, RefusesWhatNoModeTakes) {
    try {
        SummableRange range(false, false, false, {8, 1, -4, 0}, 0, 10);
        ADD_FAILURE();
    } catch (const InvalidParametersException& e) {
        EXPECT_EQ(e.function, "BBPv2::SummableRange()");
        EXPECT_EQ(e.message, "No modes enabled.");
    }
    struct Case {
        bool a, b, c;
        Term term;
        uint64_t start, end, limit;
    };
    const uint64_t ta = limit_of(49) / 8;
    const uint64_t tb = limit_of(51) / 8;
    // The limit reported is the end of the widest enabled mode's reach, whatever the start: it can
    // lie below the start, as tb does for tb + 3, and is 0 when the base alone is too large. The
    // attempted value is the end of the range.
    const Case cases[] = {
        {true, false, false, {8, 0, -4, 0}, 0, ta + 1, ta},
        {true, true, false, {8, 0, -4, 0}, 0, tb + 1, tb},
        {true, true, false, {8, 0, -4, 0}, tb + 3, tb + 9, tb},        // nothing taken
                                                                       // at all
        {true, false, false, {1, limit_of(49) + 1, -1, 0}, 0, 10, 0},  // base beyond the limit
        {false, false, true, {8, 0, -4, 0}, 0, ~uint64_t(0), limit_of(61) / 8},
    };
    for (const Case& c : cases) {
        try {
            SummableRange range(c.a, c.b, c.c, c.term, c.start, c.end);
            ADD_FAILURE() << c.end;
        } catch (const LimitExceededException& e) {
            EXPECT_EQ(e.function, "BBPv2::SummableRange()");
            EXPECT_EQ(e.message, "No mode is able to handle this range.");
            EXPECT_EQ(e.limit, c.limit);
            EXPECT_EQ(e.attempted, c.end);
        }
    }
}

TEST(BbpSummableRange, SegmentsSumToTheWholeRange) {
    // Divisors cross A's limit: the segments of A and B together give the sum.
    const Term term{8, limit_of(49) - 8 * 60, -4, 700};
    SummableRange range(true, true, true, term, 0, 131);
    ASSERT_EQ(range.segments().size(), 2u);
    FractionFloat acc(6);
    test::ConsoleCapture console;
    for (const auto& segment : range.segments()) segment.summer->add_range(acc, segment.start, segment.end, term);
    // Silence shows that no segment holds a divisor above the limit of its own mode.
    EXPECT_EQ(console.output(), "");
    EXPECT_TRUE(acc.almost_equal(words_fraction(test::oracle_sum(term, 0, 131, 6))));
}

// --- the built-in checks ---

// Each check sums 10^7 terms into 1000 words twice (about a second a mode).
class BbpSelfCheck : public ::testing::TestWithParam<int> {};

// The parameter is an index into the list of checks, so the order of the names is part of what is
// tested. run() returns true when a check fails.
TEST_P(BbpSelfCheck, Passes) {
    const char* names[] = {"BBPv2 - BarrettFP49", "BBPv2 - BarrettFP51", "BBPv2 - BarrettSD61"};
    const auto checks = summer_checks();
    ASSERT_EQ(checks.size(), 3u);
    const auto& check = checks[GetParam()];
    EXPECT_EQ(check->name(), names[GetParam()]);
    EXPECT_FALSE(check->run()) << names[GetParam()];
}

INSTANTIATE_TEST_SUITE_P(Each, BbpSelfCheck, ::testing::Values(0, 1, 2));

// A summer that gets one bit wrong above the last word.
class OffByOneBit final : public Summer {
public:
    // Takes over the wrapped summer, whose results pass through except for the bit flipped in
    // add_range().
    explicit OffByOneBit(std::unique_ptr<Summer> inner) : inner_(std::move(inner)) {}
    void add_term(FractionFloat& acc, uint64_t m, int64_t e) const override { inner_->add_term(acc, m, e); }
    void add_range(FractionFloat& acc, uint64_t start, uint64_t end, Term t) const override {
        inner_->add_range(acc, start, end, t);
        // Flips the lowest bit of the second to last word, so the accumulator needs at least two
        // words. The error is above the last word, where the comparison must notice it.
        acc.words()[acc.length() - 2] ^= 1;
    }

private:
    std::unique_ptr<Summer> inner_;
};

// A check compares its summer either with a second summer or with stored words, and the argument
// not used is null. Both kinds must pass on a right sum as well as fire on a wrong one, or a check
// that never fires would go unseen.
TEST(BbpSelfChecks, FireOnAWrongSum) {
    const uint64_t terms = 2000;
    EXPECT_FALSE(
        make_summer_check("pair", 49, terms, std::make_unique<SummerFP49>(), std::make_unique<SummerFP51>(), nullptr)
            ->run());
    EXPECT_TRUE(make_summer_check("pair", 49, terms, std::make_unique<SummerFP49>(),
                                  std::make_unique<OffByOneBit>(std::make_unique<SummerFP51>()), nullptr)
                    ->run());
    // Against stored words: the exact words of the same short range pass,
    // one flipped bit fires.
    std::vector<uint32_t> words = test::oracle_sum(check_term(61), 0, terms, kCheckWords);
    EXPECT_FALSE(make_summer_check("stored", 61, terms, std::make_unique<SummerSD61>(), nullptr, words.data())->run());
    // The check is given a pointer to these words, so they must outlive its run; a new check is
    // built after the change.
    words[400] ^= 0x100;
    EXPECT_TRUE(make_summer_check("stored", 61, terms, std::make_unique<SummerSD61>(), nullptr, words.data())->run());
}

// Prints the stored words of the 2^61 check from GMP, eight to a line, for
// src/stress/bbp/bbp_self_checks_words.cpp; run by hand with
// --gtest_also_run_disabled_tests (about half a minute).
TEST(BbpSelfChecks, DISABLED_GenerateStoredWords) {
    const std::vector<uint32_t> words = test::oracle_sum(check_term(61), 0, kCheckTerms, kCheckWords);
    for (size_t i = 0; i < words.size(); i++) {
        std::printf("%s0x%08x,%s", i % 8 == 0 ? "    " : "", words[i], i % 8 == 7 ? "\n" : " ");
    }
}

}  // namespace
}  // namespace kvp::BBPv2
