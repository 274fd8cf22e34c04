// assertion_failure: red report, one pause as the pause level asks, exit code 1.
#include <string>

#include <unistd.h>

#include <gtest/gtest.h>

#include "core/assertion.h"
#include "core/console.h"
#include "core/fatal.h"
#include "core/raise.h"
#include "support/child_process.h"
#include "support/hang_guard.h"

namespace kvp {
namespace {

const std::string R = "\x1b[01;31m";
const std::string W = "\x1b[01;37m";
const std::string reset = "\x1b[39;49m";
const std::string prompt = "Press ENTER to continue . . .";

const std::string advice =
    "If this error shows up consistantly with the current options,\n"
    "please report it as a bug.\n"
    "\n"
    "If this error comes and goes with the current options,\n"
    "please check your hardware for reliability issues.\n"
    "Are you overclocking?\n"
    "\n"
    "Terminating Program...\n";

std::string report(const std::string& text12, const std::string& text3) {
    return R + "\n\nFATAL ERROR: Assertion Failure\n\n" + text12 + "\n\n" + text3 + "\n\n\n" + advice + W + prompt;
}

size_t count_of(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) n++;
    return n;
}

TEST(AssertionFailure, AdviceTextIsExact) { EXPECT_EQ(advice.size(), 242u); }

struct AssertionCase {
    const char* label;
    void (*body)();
    std::string input;
    std::string expected_report;
};

TEST(AssertionFailure, PrintsTheReportPausesOnceAndExitsWithOne) {
    const AssertionCase cases[] = {
        // The argument check, as every check of the library calls it; the
        // test runner's pause level is -2: the prompt shows, nothing is read.
        {"argument check", [] { invalid_function_parameters(); }, "\n",
         report("Invalid Function Parameters:   ", "")},
        {"three texts", [] { assertion_failure("first", "second", "third"); }, "\n", report("firstsecond", "third")},
        // A branch that valid arguments never reach reports the same way.
        {"unreachable branch", [] { throw_unreachable(); }, "\n", report("Unreachable code was reached.", "")},
        // pause_on_exit does not add a second pause.
        {"pause on exit set",
         [] {
             pause_on_exit = true;
             pause_level = 1;
             assertion_failure("a", "", "");
         },
         "\n\n", report("a", "")},
        // At the end of input the pause returns at once.
        {"closed input", [] { assertion_failure("a", "", ""); }, "", report("a", "")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        auto result = test::run_in_child(c.body, c.input);
        EXPECT_EQ(result.exit_code, 1);
        EXPECT_EQ(result.output.substr(0, c.expected_report.size()), c.expected_report);
        EXPECT_EQ(count_of(result.output, prompt), 1u);
        ASSERT_GE(result.output.size(), reset.size());
        EXPECT_EQ(result.output.substr(result.output.size() - reset.size()), reset);
    }
}

// An input that stays open with nothing in it (no keyboard) does not hold up
// the end of an unattended run.
TEST(AssertionFailure, UnattendedRunEndsWithoutAKeyboard) {
    auto result = test::run_in_child([] {
        test::HangGuard guard;
        int never_written[2];
        if (pipe(never_written) != 0 || dup2(never_written[0], STDIN_FILENO) == -1) _exit(3);
        pause_level = -2;
        Console::color_enabled = false;
        assertion_failure("a", "", "");
    });
    EXPECT_EQ(result.term_signal, 0);
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(count_of(result.output, prompt), 1u);
}

TEST(AssertionFailure, WithoutColoursOnlyTheResetIsEscaped) {
    auto result = test::run_in_child([] {
        Console::color_enabled = false;
        invalid_function_parameters();
    });
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(result.output, "\n\nFATAL ERROR: Assertion Failure\n\nInvalid Function Parameters:   \n\n\n\n\n" + advice +
                                 prompt + reset);
}

}  // namespace
}  // namespace kvp
