/*
 * Runs the extractor for real and checks what it prints: the labels of the summed families, the
 * legend, the digit rows and the complete report. The expected digits come from MPFR through
 * pi_hex_digits, independently of the code under test. Because the report marks requested digits
 * green and guard digits red, most digit checks capture the output in colour and pick the digits
 * by their escape sequence with bbp_digits_in. Sessions are built by session_at, which derives the
 * sizes from the settings before run_bbp is called. The last test bends a summation through a
 * global hook, which has to be cleared again before anything else runs.
 */
#include "stress/bbp/bbp_run.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "console_capture.h"
#include "core/console.h"
#include "core/exceptions.h"
#include "stress/bbp/bbp_run_output.h"
#include "stress/bbp/bbp_settings.h"
#include "stress/bbp/bbp_term_sum.h"
#include "stress/bbp/fraction_float.h"

namespace kvp::bbp_run_test {
namespace {

using test::bbp_digits_in;
using test::ConsoleCapture;
using test::pi_hex_digits;

std::string seq(char c) { return std::string(Console::color_sequence(c)); }

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The number of digits stays at its default of 32. update_settings comes last because it derives
// the terms and words from the fields above; a test that changes a field afterwards has to call it
// again.
BBPSession session_at(uint64_t offset, int32_t formula, uint64_t threads, bool pin) {
    BBPSession session;
    session.formula = formula;
    session.hex_offset = offset;
    session.threads = threads;
    session.pin_threads = pin;
    session.update_settings();
    return session;
}

// Colours are on because bbp_digits_in tells requested from guard digits by their colour and would
// find none in plain output.
std::string run_captured(const BBPSession& session) {
    ConsoleCapture console("", true);
    run_bbp(session);
    return console.output();
}

// The exponent carries the offset at 4 bits a digit. For the first term 4/(8k+1), offset
// 1,000,000,000 gives 4,000,000,000 + 2. The second, 2/(8k+4), is reduced to 2^-1/(2k+1), so at
// offset 0 the constant is -1, printed as "+ -1".
TEST(BbpRun, FamilyLabelsOfTheFormulas) {
    EXPECT_EQ(bbp_family_label(bbp_4term_families(1000000000)[0].term), "Frac( 1/(8k + 1) * 2^(-4k + 4000000002) )");
    EXPECT_EQ(bbp_family_label(bbp_4term_families(0)[1].term), "Frac( 1/(2k + 1) * 2^(-4k + -1) )");
    const std::vector<BbpFamily> seven = bbp_7term_families(5);
    // Seven terms split into even and odd k make 14 families. An assertion, because index 13 is
    // read below.
    ASSERT_EQ(seven.size(), 14u);
    EXPECT_EQ(bbp_family_label(seven[0].term), "Frac( 1/(8k + 1) * 2^(-20k + 19) )");
    // The term 2^-6/(10k+9) at odd k, written 2k+1, has the divisor 20k+19. Its exponent at offset
    // 5 is 20 - 10 - 6 = 4.
    EXPECT_EQ(bbp_family_label(seven[13].term), "Frac( 1/(20k + 19) * 2^(-20k + 4) )");
    int added = 0;
    for (const BbpFamily& f : seven) added += f.add ? 1 : 0;
    // The sign (-1)^k flips between the even and the odd half of a term, so each of the seven
    // terms adds one family and subtracts the other.
    EXPECT_EQ(added, 7);
}

// "Red" is padded with two blanks to the width of "Green", so the equals signs line up. The
// coloured legend does not mention the number of digits.
TEST(BbpRun, LegendKeysAreFiveWide) {
    ConsoleCapture console("", true);
    print_bbp_legend(32);
    EXPECT_EQ(console.output(), seq('g') + "Green" + seq('w') + " = Requested digits that should be correct.\n" +
                                    seq('r') + "Red  " + seq('w') +
                                    " = Extra working precision. May not be correct.\n\n");
}

// Without colours no key names one: the words say which digits were asked for.
TEST(BbpRun, WithoutColoursTheLegendSaysWhichDigitsWereAskedFor) {
    struct Case {
        uint64_t digits;
        const char* text;
    };
    const Case cases[] = {
        {32,
         "The first 32 digits below are the requested ones and should be correct;\n"
         "the rest are extra working precision and may not be correct.\n\n"},
        {1048576,
         "The first 1,048,576 digits below are the requested ones and should be correct;\n"
         "the rest are extra working precision and may not be correct.\n\n"},
        {0, "None of the digits below can be trusted.\n\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.digits);
        ConsoleCapture console("", false);
        print_bbp_legend(c.digits);
        EXPECT_EQ(console.output(), c.text);
    }
}

// Digits come in groups of 8, eight groups to a row. The colour is sent anew for each group and
// once more inside a group where the requested digits end: with 13 digits the second group is
// split into "89abc" in green and "def" in red.
TEST(BbpRun, DigitRowsAndColours) {
    const std::string g = seq('g');
    const std::string r = seq('r');
    const std::string w = seq('w');
    const std::string text24 = "0123456789abcdef01234567";
    std::string text72;
    // Nine groups, one more than a row holds, so the last one has to open a second row. With 64
    // digits requested it is also the first red one.
    for (int i = 0; i < 9; i++) text72 += "89abcdef";
    struct Case {
        const char* name;
        uint64_t offset;
        std::string text;
        uint64_t digits;
        std::string rows;  // after the header line
    };
    const Case cases[] = {
        {"eight of three words", 0, text24, 8, "\n  " + g + "01234567 " + r + "89abcdef " + r + "01234567 "},
        {"a group split", 41, text24, 13,
         "\n  " + g + "01234567 " + g + "89abc" + r + "def " + r + "01234567 "},
        {"nothing green", 7, text24, 0, "\n  " + r + "01234567 " + r + "89abcdef " + r + "01234567 "},
        {"two rows", 999, text72, 64,
         [&] {
             std::string rows = "\n  ";
             for (int i = 0; i < 8; i++) rows += g + "89abcdef ";
             return rows + "\n  " + r + "89abcdef ";
         }()},
        {"a short last group", 0, "0123456789", 9, "\n  " + g + "01234567 " + g + "8" + r + "9 "},
    };
    for (const Case& c : cases) {
        ConsoleCapture console("", true);
        print_bbp_digits(c.offset, c.text, c.digits);
        // The header names the position of the first digit shown, which is one past the offset:
        // offset 41 gives 16^-42.
        EXPECT_EQ(console.output(), "Hexadecimal Digits starting from: 16^-" + std::to_string(c.offset + 1) + "\n" +
                                        c.rows + w + "\n\n")
            << c.name;
    }
}

TEST(BbpRun, OffsetZeroReport) {
    ConsoleCapture console("", false);
    run_bbp(session_at(0, bbp_formula_4term, 2, false));
    const std::string out = console.output();
    // Times and utilization vary from run to run and are matched loosely; the rest is fixed text.
    // regex_match has to cover the whole output, so an extra line anywhere fails the test.
    const std::regex report(
        "Formula:  Original 4-term BBP\n\n"
        "Hexadecimal Offset:   0\n"
        "Digits to Compute:    32\n\n"
        "Threads:    2\n\n"
        "Terms Needed:         48\n"
        "Internal Precision:   48 Hexadecimal Digits\n\n"
        "Start Time: [^\n]+\n\n"
        "Frac\\( 1/\\(8k \\+ 1\\) \\* 2\\^\\(-4k \\+ 2\\) \\)\n[^\n]*Time:    [^\n]+\n\n"
        "Frac\\( 1/\\(2k \\+ 1\\) \\* 2\\^\\(-4k \\+ -1\\) \\)\n[^\n]*Time:    [^\n]+\n\n"
        "Frac\\( 1/\\(8k \\+ 5\\) \\* 2\\^\\(-4k \\+ 0\\) \\)\n[^\n]*Time:    [^\n]+\n\n"
        "Frac\\( 1/\\(4k \\+ 3\\) \\* 2\\^\\(-4k \\+ -1\\) \\)\n[^\n]*Time:    [^\n]+\n\n"
        "End Time: [^\n]+\n\n"
        "Total Time:    [0-9.]+ seconds  \\( [0-9.]+ minutes \\)\n\n"
        "CPU Utilization: [^\n]+\n"
        "Multi-core Efficiency: [^\n]+\n\n"
        "The first 32 digits below are the requested ones and should be correct;\n"
        "the rest are extra working precision and may not be correct.\n\n"
        "Hexadecimal Digits starting from: 16\\^-1\n\n"
        "  243f6a88 85a308d3 13198a2e 03707344 a4093822 299f31cd \n\n");
    EXPECT_TRUE(std::regex_match(out, report)) << out;
    // The guard digits are the run's own: Pi goes on 299f31d0.
    EXPECT_EQ(pi_hex_digits(0, 48), "243f6a8885a308d313198a2e03707344a4093822299f31d0");
}

TEST(BbpRun, PinnedThreadsAreSaidSo) {
    ConsoleCapture console("", true);
    run_bbp(session_at(0, bbp_formula_7term, 3, true));
    const std::string out = console.output();
    EXPECT_TRUE(has(out, "Formula: " + seq('G') + " Bellard's 7-term BBP" + seq('w') + "\n")) << out;
    EXPECT_TRUE(has(out, "Threads:    " + seq('Y') + "3" + seq('w') + seq('T') + "  (pinned to cores)" +
                             "\n\n"))
        << out;
    EXPECT_EQ(bbp_digits_in(out, 'g'), pi_hex_digits(0, 32));
}

// Makes 36 runs: three offsets, two formulas, three thread counts, pinned and not. The expected
// digits are computed once per offset, since nothing else may influence them.
TEST(BbpRun, FormulasAndThreadCountsGiveTheSameGreenDigits) {
    struct Case {
        uint64_t offset;
        uint64_t digits;
    };
    // 40 digits: one group half green.
    for (const Case& c : {Case{0, 8}, Case{100000, 32}, Case{123457, 36}}) {
        const std::string expected = pi_hex_digits(c.offset, c.digits);
        for (int32_t formula : {bbp_formula_4term, bbp_formula_7term}) {
            for (uint64_t threads : {1, 2, 8}) {
                for (bool pin : {false, true}) {
                    BBPSession session = session_at(c.offset, formula, threads, pin);
                    session.digits = c.digits;
                    // Needed a second time because the digits were changed after session_at had
                    // derived the number of words.
                    session.update_settings();
                    const std::string out = run_captured(session);
                    SCOPED_TRACE(std::to_string(c.offset) + " formula " + std::to_string(formula) + ", " +
                                 std::to_string(threads) + " threads" + (pin ? ", pinned" : ""));
                    EXPECT_EQ(bbp_digits_in(out, 'g'), expected);
                    // What is not requested has to be red: 8 digits use 3 words, which leaves 24 -
                    // 8 = 16 red ones. With 36 digits the fifth group is half green and half red.
                    EXPECT_EQ(bbp_digits_in(out, 'r').size(), 8 * session.words - c.digits);
                }
            }
        }
    }
}

// A summation forced past its mode's limit warns; the run then shows no
// digit as correct and fails after the digits.
TEST(BbpRun, ACoefficientWarningLeavesNoDigitGreen) {
    bool forced = false;
    // The hook receives the term by reference and pushes its divisor past the limit of Mode A, the
    // one mode enabled in this run. The flag restricts this to the first segment. It is a plain
    // bool, which is enough because the run uses one thread.
    bbp_term_hooks.before_segment = [&forced](BBPv2::Term& term, uint64_t, uint64_t) {
        if (forced) return;
        forced = true;
        term.denominator_base = BBPv2::kModeLimit[0] + 1;
    };
    ConsoleCapture console("", true);
    bool failed = false;
    try {
        // Offset 1000 with 32 digits: 1048 terms and 6 words, given by hand because no session
        // derives them here.
        run_bbp_formula({true, false, false}, bbp_4term_families(1000), 1000, 32, 1048, 6, 1, false);
    } catch (const AlgorithmFailedException&) {
        failed = true;
    }
    // The hook is global and refers to a local variable of this test, so it must be gone before
    // the second run below and before the test returns.
    bbp_term_hooks.before_segment = nullptr;
    const std::string out = console.output();
    EXPECT_TRUE(forced);
    EXPECT_TRUE(failed) << out;
    EXPECT_TRUE(has(out, "Maximum coefficient size of 2^49 has been exceeded.")) << out;
    EXPECT_EQ(bbp_digits_in(out, 'g'), "") << out;
    // 6 words of 8 digits, all red. This also gives the check above its meaning, since
    // bbp_digits_in returns an empty text for green when no digits were printed at all.
    EXPECT_EQ(bbp_digits_in(out, 'r').size(), 48u) << out;

    // The same run undisturbed.
    ConsoleCapture again("", true);
    // The same arguments without the hook give correct green digits, so the failure above came
    // from the forced divisor and not from the settings.
    run_bbp_formula({true, false, false}, bbp_4term_families(1000), 1000, 32, 1048, 6, 1, false);
    EXPECT_EQ(bbp_digits_in(again.output(), 'g'), pi_hex_digits(1000, 32));
}

}  // namespace
}  // namespace kvp::bbp_run_test
