// The BBP digit extractor through the program: the mode "bbp" and the main
// menu's entry open its screen over the default settings; started, it prints
// the hexadecimal digits of Pi at the offset, and a run whose summation
// warned about a coefficient shows none of them as correct and ends with 1.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "core/console.h"
#include "core/fatal.h"
#include "core/options.h"
#include "shell/entry.h"
#include "shell/program_child.h"
#include "shell/program_output.h"
#include "stress/bbp/bbp_run_output.h"
#include "stress/bbp/bbp_summer.h"
#include "stress/bbp/bbp_term_sum.h"
#include "support/child_process.h"

namespace kvp::bbp_mode_test {
namespace {

using test::ChildResult;
using test::contains;
using test::program_in_child;

const char* const title = "Kalvenor BBP Pi Digit Extractor v";
const char* const defaults_line = "  2     Hexadecimal Offset:     1,000,000,000\n";
const char* const digits_header = "Hexadecimal Digits starting from: 16^-";
// Colours off: no key names a colour, the words say which digits were asked for.
const char* const legend =
    "The first 32 digits below are the requested ones and should be correct;\n"
    "the rest are extra working precision and may not be correct.\n\n";

TEST(BbpMode, ModeAndMainMenuEntryReachTheScreenAndTheRun) {
    struct Case {
        std::vector<const char*> argv;
        const char* input;
    };
    // The program ends after the run, from the mode as from the main menu.
    const Case cases[] = {
        {{"pause:-2", "bbp"}, "2\n0\n0\n"},
        {{"pause:-2"}, "4\n2\n0\n0\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        const ChildResult result = program_in_child(c.argv, c.input);
        EXPECT_EQ(result.exit_code, 0) << result.output;
        EXPECT_TRUE(contains(result.output, title)) << result.output;
        EXPECT_TRUE(contains(result.output, defaults_line)) << result.output;
        EXPECT_TRUE(contains(result.output, "  2     Hexadecimal Offset:     0\n")) << result.output;
        EXPECT_TRUE(contains(result.output, std::string(legend) + digits_header +
                                                "1\n\n  243f6a88 85a308d3 13198a2e 03707344 a4093822 299f31cd \n\n"))
            << result.output;
        EXPECT_FALSE(contains(result.output, "Green")) << result.output;
    }
}

// The whole run of the mode over the menu's answers, in colour.
struct WholeRun {
    ChildResult result;
    std::string green;
    std::string red;
};

WholeRun run_mode_bbp(const std::string& input, const std::function<void()>& setup = {}) {
    WholeRun run;
    run.result = program_in_child({"pause:-2", "bbp"}, input, setup, true);
    run.green = test::bbp_digits_in(run.result.output, 'g');
    run.red = test::bbp_digits_in(run.result.output, 'r');
    return run;
}

void expect_digits_at(uint64_t offset, const std::string& expected) {
    for (const char* formula : {"", "1\n1\n"}) {
        SCOPED_TRACE(std::to_string(offset) + (formula[0] ? ", 7-term" : ", 4-term"));
        const WholeRun run = run_mode_bbp(std::string(formula) + "2\n" + std::to_string(offset) + "\n0\n");
        EXPECT_EQ(run.result.exit_code, 0) << run.result.output;
        EXPECT_EQ(run.green, expected) << run.result.output;
        EXPECT_EQ(run.red.size(), 16u) << run.result.output;
        const std::string& out = run.result.output;
        EXPECT_TRUE(contains(out, "Frac( 1/(8k + 1) * 2^(" + std::string(formula[0] ? "-20" : "-4") + "k + "))
            << out;
        EXPECT_TRUE(contains(out, std::string(digits_header) + std::to_string(offset + 1) + "\n\n  ")) << out;
        EXPECT_TRUE(contains(out, "Green" + std::string(Console::color_sequence('w')) +
                                      " = Requested digits that should be correct.\n"))
            << out;
        EXPECT_FALSE(contains(out, "Maximum coefficient size")) << out;
    }
}

TEST(BbpMode, DigitsAtOneMillionAreThoseOfPi) { expect_digits_at(1000000, test::pi_hex_digits(1000000, 32)); }

// MPFR takes about 20 seconds for Pi to 4 * 10^7 bits, too long for the
// suite: the digits were taken from it once (the disabled test below does it
// again).
const char* const digits_at_ten_million = "7af5863efed8de97033cd0f6b80a3d26";

TEST(BbpMode, DigitsAtTenMillionAreThoseOfPi) { expect_digits_at(10000000, digits_at_ten_million); }

// Positions N + 1 ... N + 32 of the hexadecimal digit file that the
// program's own Pi computation writes ("3." first), in a folder of its own.
std::string hex_digits_of_custom_pi(uint64_t offset) {
    const std::string folder = "custom-pi-" + std::to_string(offset);
    std::filesystem::create_directories(folder);
    const std::string hex = "-hex:" + std::to_string(offset + 100);
    const ChildResult result = program_in_child({"pause:-2", "priority:0", "custom", "pi", hex.c_str()}, "", [&] {
        if (chdir(folder.c_str()) != 0) _exit(3);
    });
    EXPECT_EQ(result.exit_code, 0) << result.output;
    std::ifstream in(folder + "/Pi - Hex - Chudnovsky.txt", std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (text.size() < offset + 2 + 32) return "(the digit file is too short)";
    return text.substr(offset + 2, 32);
}

// Both formulas give the digits of the program's own computation of Pi.
TEST(BbpMode, DigitsAreThoseOfTheProgramsPiDigitFile) {
    for (const uint64_t offset : {uint64_t(1000000), uint64_t(10000000)}) {
        const std::string expected = hex_digits_of_custom_pi(offset);
        ASSERT_EQ(expected.size(), 32u) << expected;
        expect_digits_at(offset, expected);
    }
}

TEST(BbpMode, DISABLED_DigitsAtTenMillionFromMpfr) {
    EXPECT_EQ(test::pi_hex_digits(10000000, 32), digits_at_ten_million);
}

TEST(BbpMode, ACoefficientWarningShowsNoDigitGreenAndEndsWithOne) {
    // The first segment summed is pushed past mode A's limit; only mode A is
    // left on so that the segment is its.
    const WholeRun run = run_mode_bbp("6\n2\n3\n0\n2\n1000\n0\n", [] {
        bbp_term_hooks.before_segment = [forced = false](BBPv2::Term& term, uint64_t, uint64_t) mutable {
            if (forced) return;
            forced = true;
            term.denominator_base = BBPv2::kModeLimit[0] + 1;
        };
    });
    const std::string& out = run.result.output;
    EXPECT_EQ(run.result.exit_code, 1) << out;
    EXPECT_TRUE(contains(out, "Maximum coefficient size of 2^49 has been exceeded.")) << out;
    EXPECT_TRUE(contains(out, "A summation exceeded its coefficient limit. No digit can be trusted.")) << out;
    EXPECT_EQ(run.green, "") << out;
    EXPECT_EQ(run.red.size(), 48u) << out;
    EXPECT_TRUE(contains(out, std::string(digits_header) + "1001\n")) << out;
}

TEST(BbpMode, EndOfInputEndsTheModeWithoutARun) {
    struct Case {
        std::vector<const char*> argv;
        const char* input;
    };
    const Case cases[] = {{{"pause:-2", "bbp"}, ""}, {{"pause:-2"}, "4\n"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        const ChildResult result = program_in_child(c.argv, c.input);
        EXPECT_EQ(result.exit_code, 1);
        EXPECT_TRUE(contains(result.output, title)) << result.output;
        EXPECT_TRUE(contains(result.output, "Unexpected end of input.")) << result.output;
        EXPECT_FALSE(contains(result.output, digits_header)) << result.output;
    }
}

}  // namespace
}  // namespace kvp::bbp_mode_test
