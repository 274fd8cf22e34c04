// Logarithms of integers by Machin-like formulas in memory: both formulas of
// several n against MPFR and against each other, the term lines on the
// console and in the event log, single terms, one ArcCoth term added onto a
// sum, and workspaces one byte short refused before anything runs.
#include <gtest/gtest.h>
#include <mpfr.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "constants/log/log_machin_fixture.h"
#include "console_capture.h"
#include "constants/constants_fixture.h"
#include "constants/log/log_machin.h"
#include "core/exceptions.h"
#include "functions/capturing_sink.h"
#include "platform/system/event_log.h"
#include "platform/system/status_nodes.h"

namespace kvp {
namespace {

using test::ConstantRun;
using test::MpfrValue;
using test::printed_lines;

using test::formula_of;

// Words of a number of decimal digits.
uint64_t words_of_digits(uint64_t digits) {
    return static_cast<uint64_t>(static_cast<double>(digits) / 19.265919722494796) + 1;
}

// n with a formula written from the primary tables and one from the
// secondary ones. 2^31 - 1 = 2^31 (1 - 2^-31), and ArcCoth(2^32 - 1) = (31 log 2 -
// log(2^31 - 1)) / 2.
struct LogCase {
    uint64_t n;
    std::vector<LogMachinFormula::Pair> primary;
    std::vector<LogMachinFormula::Pair> secondary;
};
const LogCase kCases[] = {
    {2, {{26, 18}, {4801, -2}, {8749, 8}}, {{251, 144}, {449, 54}, {4801, -38}, {8749, 62}}},
    {3, {{251, 228}, {449, 86}, {4801, -60}, {8749, 98}}, {{99, 114}, {449, -28}, {4801, 54}, {8749, -16}}},
    {10,
     {{251, 478}, {449, 180}, {4801, -126}, {8749, 206}},
     {{99, 167}, {251, 144}, {449, 13}, {4801, 41}, {8749, 39}}},
    {2147483647,
     {{26, 558}, {4801, -62}, {8749, 248}, {4294967295, -2}},
     {{251, 4464}, {449, 1674}, {4801, -1178}, {8749, 1922}, {4294967295, -2}}},
};

void mpfr_log_of(MpfrValue& out, uint64_t n) {
    mpfr_set_ui(out, static_cast<unsigned long>(n), MPFR_RNDN);
    mpfr_log(out, out, MPFR_RNDN);
}

// The formula's value in a destination and workspace of exactly its
// figures; checks the guards.
void run_formula(const Log_Machin_BigFloatR& log, const ComputeContext& context, ConsoleStatus* sink,
                 ConstantRun& run) {
    log.run(context, sink, run.D.view, run.buffer());
    EXPECT_TRUE(run.intact());
}

class LogMachinDigits : public ::testing::TestWithParam<uint64_t> {};
INSTANTIATE_TEST_SUITE_P(Digits, LogMachinDigits, ::testing::Values(1000, 10000),
                         [](const auto& info) { return std::to_string(info.param) + "digits"; });

// Both formulas of each n, run with the same context, agree with MPFR and
// with each other.
void check_formula_pairs(uint64_t words, LogMachinFormula (*formula)(const LogCase& c, bool primary, uint64_t words)) {
    const ComputeContext context = test::constants_context(2);
    for (const LogCase& c : kCases) {
        SCOPED_TRACE(::testing::Message() << "log " << c.n);
        MpfrValue want(test::oracle_bits(words));
        mpfr_log_of(want, c.n);
        const Log_Machin_BigFloatR primary = Log_Machin_BigFloatR::from_formula(formula(c, true, words), words, 2);
        const Log_Machin_BigFloatR secondary = Log_Machin_BigFloatR::from_formula(formula(c, false, words), words, 2);
        ConstantRun a(primary.result_words, primary.scratch_bytes);
        ConstantRun b(secondary.result_words, secondary.scratch_bytes);
        run_formula(primary, context, nullptr, a);
        run_formula(secondary, context, nullptr, b);
        EXPECT_TRUE(test::agrees_to(a.D.view, want, words));
        EXPECT_TRUE(test::agrees_to(b.D.view, want, words));
        MpfrValue other(64 * (b.D.view.length + 2));
        test::mpfr_of(other, b.D.view);
        EXPECT_TRUE(test::agrees_to(a.D.view, other, words));
    }
}

TEST_P(LogMachinDigits, BothFormulasEqualMpfrAndEachOther) {
    check_formula_pairs(words_of_digits(GetParam()), [](const LogCase& c, bool primary, uint64_t) {
        return formula_of(primary ? c.primary : c.secondary);
    });
}

// The formulas the generator derives for the precision, taken as the log
// constant's algorithm objects take them.
TEST_P(LogMachinDigits, DerivedFormulasEqualMpfrAndEachOther) {
    check_formula_pairs(words_of_digits(GetParam()), [](const LogCase& c, bool primary, uint64_t words) {
        return derived_log_formula(c.n, primary, words);
    });
}

// log 3 = 4 ArcCoth(3) - 2 ArcCoth(7): each term line in order, a blank line
// after each term, the lines also in the log; the negative term subtracts.
TEST(LogMachinLines, TermLinesOnTheConsoleAndInTheLog) {
    const uint64_t words = 300;
    const Log_Machin_BigFloatR log = Log_Machin_BigFloatR::from_formula(formula_of({{3, 4}, {7, -2}}), words, 2);
    ASSERT_EQ(log.terms.size(), 1u);
    ConstantRun run(log.result_words, log.scratch_bytes);
    EventLog events;
    test::ConsoleCapture console("", false);
    {
        LinearConsoleStatus sink(79, 1.0);
        run_formula(log, test::with_log(test::constants_context(2), &events), &sink, run);
    }
    const std::vector<std::string> lines = printed_lines(console.output());
    std::vector<std::string> terms;
    for (size_t i = 0; i < lines.size(); i++) {
        if (lines[i].find("ArcCoth") != std::string::npos) terms.push_back(lines[i]);
    }
    EXPECT_EQ(terms, (std::vector<std::string>{"4 ArcCoth( 3 ):", "-2 ArcCoth( 7 ):"})) << console.output();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "");

    const std::vector<std::string> logged = test::log_lines(events);
    std::vector<std::string> logged_terms;
    for (const std::string& line : logged) {
        if (line.find("ArcCoth") != std::string::npos) logged_terms.push_back(line);
    }
    EXPECT_EQ(logged_terms, terms);

    MpfrValue want(test::oracle_bits(words));
    mpfr_log_of(want, 3);
    EXPECT_TRUE(test::agrees_to(run.D.view, want, words));
}

TEST(LogMachinLines, TermLineText) {
    EXPECT_EQ(arccoth_term_line(7, -2), "-2 ArcCoth( 7 ):");
    EXPECT_EQ(arccoth_term_line(26, 18), "18 ArcCoth( 26 ):");
    EXPECT_EQ(arccoth_term_line(18446744073709551615u, INT64_MIN),
              "-9223372036854775808 ArcCoth( 18446744073709551615 ):");
}

// One term: no array, the first term's figures, the series' value alone;
// the same digits with and without a sink and a log.
TEST(LogMachinSingleTerm, ValueIsTheFirstTermAlone) {
    const uint64_t words = 500;
    const Log_Machin_BigFloatR log = Log_Machin_BigFloatR::from_formula(formula_of({{3, 2}}), words, 1);
    EXPECT_EQ(log.terms.size(), 0u);
    EXPECT_EQ(log.result_words, log.first->result_words);
    EXPECT_EQ(log.scratch_bytes, log.first->scratch_bytes);
    ConstantRun quiet(log.result_words, log.scratch_bytes);
    run_formula(log, test::constants_context(1), nullptr, quiet);
    MpfrValue want(test::oracle_bits(words));
    mpfr_log_of(want, 2);
    EXPECT_TRUE(test::agrees_to(quiet.D.view, want, words));

    ConstantRun shown(log.result_words, log.scratch_bytes);
    EventLog events;
    test::ConsoleCapture console("", false);
    {
        LinearConsoleStatus sink(79, 1.0);
        run_formula(log, test::with_log(test::constants_context(1), &events), &sink, shown);
    }
    ASSERT_EQ(shown.D.view.length, quiet.D.view.length);
    EXPECT_EQ(shown.D.view.exponent, quiet.D.view.exponent);
    EXPECT_TRUE(std::equal(shown.D.view.words, shown.D.view.words + shown.D.view.length, quiet.D.view.words));
}

// S = 1, then S += c ArcCoth(3) = 1 + (c/2) log 2, for both signs.
TEST(ArcCothAddTerm, AddsOntoTheSum) {
    const uint64_t words = 400;
    const ComputeContext context = test::constants_context(2);
    for (const int64_t c : {int64_t(6), int64_t(-6)}) {
        SCOPED_TRACE(c);
        const ArcCothAdd_Taylor_BigFloatR term(3, c, words, 2);
        ConstantRun run(term.result_words, term.scratch_bytes);
        run.D.view.set_word(1);
        test::ConsoleCapture console("", false);
        {
            LinearConsoleStatus sink(79, 1.0);
            term.run(context, &sink, run.D.view, run.buffer());
        }
        EXPECT_EQ(printed_lines(console.output()).front(), arccoth_term_line(3, c));
        EXPECT_TRUE(run.intact());
        MpfrValue want(test::oracle_bits(words));
        mpfr_const_log2(want, MPFR_RNDN);
        mpfr_mul_si(want, want, c / 2, MPFR_RNDN);
        mpfr_add_ui(want, want, 1, MPFR_RNDN);
        EXPECT_TRUE(test::agrees_to(run.D.view, want, words));
    }
}

TEST(LogMachinWorkspace, OneByteShortIsRefusedBeforeAnything) {
    const ComputeContext base = test::constants_context(1);
    const Log_Machin_BigFloatR log = Log_Machin_BigFloatR::from_formula(formula_of(kCases[0].primary), 1000, 1);
    const ArcCothAdd_Taylor_BigFloatR term(26, 18, 1000, 1);
    struct Case {
        const char* function;
        uint64_t result_words;
        uint64_t scratch_bytes;
        std::function<void(const ComputeContext&, ConsoleStatus*, ConstantRun&)> run;
    };
    const Case cases[] = {
        {"Log_Machin_BigFloatR::run()", log.result_words, log.scratch_bytes,
         [&](const ComputeContext& c, ConsoleStatus* s, ConstantRun& r) { log.run(c, s, r.D.view, r.buffer()); }},
        {"ArcCothAdd_Taylor_BigFloatR::run()", term.result_words, term.scratch_bytes,
         [&](const ComputeContext& c, ConsoleStatus* s, ConstantRun& r) { term.run(c, s, r.D.view, r.buffer()); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.function);
        ConstantRun run(c.result_words, c.scratch_bytes - 1);
        EventLog events;
        test::ConsoleCapture console("", false);
        LinearConsoleStatus sink(79, 1.0);
        try {
            c.run(test::with_log(base, &events), &sink, run);
            ADD_FAILURE() << "no exception";
        } catch (const BufferTooSmallException& e) {
            EXPECT_EQ(e.function, c.function);
            EXPECT_EQ(e.buffer_size, c.scratch_bytes - 1);
            EXPECT_EQ(e.required_size, c.scratch_bytes);
        }
        EXPECT_EQ(console.output(), "");
        EXPECT_EQ(events.text(), "");
        EXPECT_TRUE(run.workspace.untouched());
        EXPECT_TRUE(run.intact());
    }
}

}  // namespace
}  // namespace kvp
