// The logarithm of a float by the AGM in memory against MPFR: of 10, of
// 2^-(64 10^4), of 1 and of an argument longer than the precision; the
// steps it shows; zero, negative and unscalable arguments refused before any
// output with the argument unchanged.
#include <gtest/gtest.h>
#include <mpfr.h>

#include <cstdint>
#include <string>
#include <vector>

#include "console_capture.h"
#include "constants/constants_fixture.h"
#include "constants/log/log_agm.h"
#include "core/exceptions.h"
#include "functions/capturing_sink.h"
#include "platform/system/event_log.h"
#include "platform/system/status_nodes.h"

namespace kvp {
namespace {

using test::ConstantRun;
using test::MpfrValue;
using test::printed_lines;

// The logarithm is computed in place here: the argument goes into D.view, run() overwrites it with
// its logarithm, and close_to measures the result against a value MPFR computed from the same
// number. The Log_AGM_alone_BigFloatR must be built first, because its result_words and
// scratch_bytes size the run that holds the argument. The accuracy tests need a fresh run for each
// argument, since the previous one is gone after run(). The refusal test turns this round and
// compares the view and the workspace with their state before the call.
struct AgmRun : ConstantRun {
    explicit AgmRun(const Log_AGM_alone_BigFloatR& log, uint64_t short_by = 0)
        : ConstantRun(log.result_words, log.scratch_bytes - short_by) {}
};

// |got - want| <= 2^-(64 (words - 2)) max(|want|, 1): log 1 is 0 only to
// the working precision.
::testing::AssertionResult close_to(const BigFloat<uint64_t>& got, mpfr_srcptr want, uint64_t words) {
    // g has two words more than got, so its conversion loses nothing; d is wider than both
    // operands together, so its rounding does not blur the error being measured.
    MpfrValue g(64 * (got.length + 2)), d(64 * (got.length + 8) + mpfr_get_prec(want));
    test::mpfr_of(g, got);
    mpfr_sub(d, g, want, MPFR_RNDN);
    mpfr_abs(d, d, MPFR_RNDN);
    MpfrValue scale(64);
    mpfr_abs(scale, want, MPFR_RNDN);
    // Without this floor the bound for log 1 would be 0, and the smallest residue of the working
    // precision would fail.
    if (mpfr_cmp_ui(scale, 1) < 0) mpfr_set_ui(scale, 1, MPFR_RNDN);
    // The cast comes before the multiplication so that the negative shift is formed in signed
    // arithmetic. At 20 words the shift is -1152: log 10, about 2.30, may be off by 2.30 *
    // 2^-1152.
    mpfr_mul_2si(scale, scale, -64 * static_cast<long>(words - 2), MPFR_RNDN);
    if (mpfr_cmp(d, scale) <= 0) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "error 2^" << mpfr_get_exp(d) << " at " << words << " words";
}

class LogAgm : public ::testing::TestWithParam<uint64_t> {};
// The suffix becomes part of the test's name, as in 20words, so it may hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Words, LogAgm, ::testing::Values(20, 60, 600),
                         [](const auto& info) { return std::to_string(info.param) + "words"; });

TEST_P(LogAgm, SmallLargeAndUnitArgumentsEqualMpfr) {
    const uint64_t words = GetParam();
    const ComputeContext context = test::constants_context(2);
    const Log_AGM_alone_BigFloatR log(words, 2);
    struct Case {
        const char* name;
        // The argument is word * 2^(64 exponent): 1 with exponent -10000 is 2^-640000.
        uint64_t word;
        int64_t exponent;
    };
    // The logarithms differ widely in size: about 2.30, -443614.2, 0 and 222.9. The last is log 3
    // + 320 log 2.
    for (const Case& c : {Case{"10", 10, 0}, Case{"2^-640000", 1, -10000}, Case{"1", 1, 0},
                          Case{"3 W^5", 3, 5}}) {
        SCOPED_TRACE(c.name);
        AgmRun run(log);
        run.D.view.set_word(c.word);
        run.D.view.exponent = c.exponent;
        MpfrValue want(test::oracle_bits(words));
        mpfr_set_ui(want, c.word, MPFR_RNDN);
        // The shift only changes MPFR's exponent, so the argument is still exact here and mpfr_log
        // makes the one rounding.
        mpfr_mul_2si(want, want, 64 * c.exponent, MPFR_RNDN);
        mpfr_log(want, want, MPFR_RNDN);
        log.run(context, nullptr, run.D.view, words, run.buffer());
        EXPECT_TRUE(run.intact());
        EXPECT_TRUE(close_to(run.D.view, want, words));
    }
}

// An argument of more than p + 2 words: only its top p + 2 words count,
// which changes the value by less than the precision.
TEST_P(LogAgm, LongArgumentIsCutToTheTopWords) {
    const uint64_t words = GetParam();
    const Log_AGM_alone_BigFloatR log(words, 2);
    // The loop below writes straight through X.words, so the buffer must have room for words + 12
    // of them.
    ASSERT_GE(log.result_words, words + 12);
    AgmRun run(log);
    BigFloat<uint64_t>& X = run.D.view;
    // The multiplication wraps modulo 2^64. As the constant is odd and i + 1 is small, no word
    // comes out zero, so the words that are cut off really hold digits.
    for (uint64_t i = 0; i < words + 12; i++) X.words[i] = 0x9E3779B97F4A7C15ull * (i + 1);
    X.length = words + 12;
    X.exponent = -static_cast<int64_t>(words) - 11;  // about 0.6
    X.sign = 1;
    MpfrValue want(64 * (words + 20));
    // This has to come before run(), which replaces X. The 64 (words + 20) bits hold the words +
    // 12 words of X exactly.
    test::mpfr_of(want, X);
    mpfr_log(want, want, MPFR_RNDN);
    log.run(test::constants_context(2), nullptr, X, words, run.buffer());
    EXPECT_TRUE(run.intact());
    EXPECT_TRUE(close_to(X, want, words));
}

TEST(LogAgmSteps, StepsInOrderOnTheConsoleAndInTheLog) {
    const uint64_t words = 100;
    const Log_AGM_alone_BigFloatR log(words, 2);
    AgmRun run(log);
    run.D.view.set_word(10);
    EventLog events;
    test::ConsoleCapture console("", false);
    {
        // The inner scope ends the sink before console.output() is read, so whatever its
        // destructor prints is included.
        LinearConsoleStatus sink(79, 1.0);
        log.run(test::with_log(test::constants_context(2), &events), &sink, run.D.view, words, run.buffer());
    }
    std::vector<std::string> steps;
    for (const std::string& line : printed_lines(console.output())) {
        // The fixed step lines must match whole; a term line carries its numbers and is found by
        // its name. Other console lines are dropped.
        if (line == "AGM(1,x)..." || line == "Large Division..." || line == "Large Multiply..." ||
            line == "Finishing Log(x)..." || line.find("ArcCoth( ") != std::string::npos) {
            steps.push_back(line);
        }
    }
    // The quotient's division, then Pi's (its series and its product), the
    // product by Pi, and log 2 term by term, each series with its division.
    const std::vector<std::string> in_order = {
        "AGM(1,x)...",        "Large Division...", "Large Division...",   "Large Multiply...",
        "Large Multiply...",  "18 ArcCoth( 26 ):", "Large Division...",   "-2 ArcCoth( 4801 ):",
        "Large Division...",  "8 ArcCoth( 8749 ):", "Large Division...",  "Finishing Log(x)..."};
    // Comparing whole vectors also catches a step that is missing or shown twice.
    EXPECT_EQ(steps, in_order) << console.output();
    const std::vector<std::string> logged = test::log_lines(events);
    // front() and back() of an empty vector are undefined, so the test must stop here.
    ASSERT_FALSE(logged.empty());
    EXPECT_EQ(logged.front(), "AGM(1,x)");
    EXPECT_EQ(logged.back(), "Finishing Log(x)");
    EXPECT_TRUE(run.intact());
}

TEST(LogAgmRefusals, ZeroNegativeAndUnscalableArgumentsLeaveTheInputUnchanged) {
    const uint64_t words = 50;
    const Log_AGM_alone_BigFloatR log(words, 1);
    struct Case {
        const char* what;
        uint64_t word;  // 0: zero
        // 1 is positive, 0 negative.
        uint8_t sign;
        int64_t exponent;
        const char* message;  // null: ExponentOverflowException
    };
    const int64_t far_below = -(int64_t(1) << 60);
    for (const Case& c : {Case{"zero", 0, 1, 0, "Log(0) is negative infinity."},
                          Case{"negative", 7, 0, 3, "Log of a negative number is complex."},
                          Case{"tiny", 1, 1, far_below, nullptr}}) {
        SCOPED_TRACE(c.what);
        AgmRun run(log);
        BigFloat<uint64_t>& X = run.D.view;
        if (c.word != 0) X.set_word(c.word);
        X.sign = c.sign;
        X.exponent = c.exponent;
        // This copies the view, not the digits behind its words pointer; the digit is therefore
        // checked separately below.
        const BigFloat<uint64_t> before = X;
        EventLog events;
        test::ConsoleCapture console("", false);
        LinearConsoleStatus sink(79, 1.0);
        try {
            log.run(test::with_log(test::constants_context(1), &events), &sink, X, words, run.buffer());
            ADD_FAILURE() << "no exception";
        } catch (const ExponentOverflowException& e) {
            // Ties the exception to its case: a zero or negative argument that ended here would
            // fail.
            EXPECT_EQ(c.message, nullptr);
            EXPECT_EQ(e.function, "Log_AGM_alone_BigFloatR::run()");
            // With 50 words this is 26 - 1 + 2^60 + 2 = 2^60 + 27, well above the limit of 2^57 -
            // 1.
            EXPECT_EQ(e.value, static_cast<int64_t>((words + 2) / 2) - 1 - far_below + 2);
            EXPECT_EQ(e.limit, (int64_t(1) << 57) - 1);
        } catch (const InvalidParametersException& e) {
            // Must stop the test for a null message, since comparing a string with a null pointer
            // is undefined.
            ASSERT_NE(c.message, nullptr);
            EXPECT_EQ(e.function, "Log_AGM_alone_BigFloatR::run()");
            EXPECT_EQ(e.message, c.message);
        }
        // Read while the sink still exists, so this also shows that creating the sink printed
        // nothing.
        EXPECT_EQ(console.output(), "");
        EXPECT_EQ(events.text(), "");
        EXPECT_EQ(X.words, before.words);
        EXPECT_EQ(X.length, before.length);
        EXPECT_EQ(X.exponent, before.exponent);
        EXPECT_EQ(X.sign, before.sign);
        if (c.word != 0) {
            EXPECT_EQ(X.words[0], c.word);
        }
        // Stricter than intact(): the refusal has to come before the first write to the scratch
        // memory.
        EXPECT_TRUE(run.workspace.untouched());
    }
}

}  // namespace
}  // namespace kvp
