// The menus as a user drives them from the main menu: a settings file that
// cannot be saved sends the user back to the menu instead of asking again
// for ever; what the user set stays set, or the screen says what changed;
// an answer that is refused says why before the question comes again.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>

#include "platform/files/file_test_util.h"
#include "shell/program_child.h"
#include "shell/program_output.h"

namespace kvp::menu_answers_test {
namespace {

using test::ChildResult;
using test::contains;
using test::count_of;

// The line of the last screen that shows `label`, without its line end.
std::string last_line_with(const std::string& output, const std::string& label) {
    const size_t at = output.rfind(label);
    if (at == std::string::npos) return {};
    const size_t end = output.find('\n', at);
    return output.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

// Option 10 of the stress menu and option 21 of "Custom Compute a Constant"
// save to a path in a folder that does not exist, then to one that can be
// written. A pause reads a line (pause -1), so a save that kept trying the
// same path would take the later answers as presses of ENTER.
TEST(MenuSettingsSave, AnUnwritablePathIsReportedOnceAndTheMenuComesBack) {
    struct Case {
        const char* name;
        const char* input;
        const char* action;  // the saved file's; null: nothing is saved
    };
    const Case cases[] = {
        {"stress", "1\n10\nabsent/settings\n\n10\nsaved\n", "StressTest"},
        {"compute", "3\n3\n10000\n21\nabsent/settings\n\n21\nsaved\n", "CustomCompute"},
        // The input ends at the pause after the error: the menu is not read
        // from the end of the input.
        {"stress, input ends", "1\n10\nabsent/settings\n", nullptr},
        {"compute, input ends", "3\n3\n10000\n21\nabsent/settings\n", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove("saved.cfg");
        const ChildResult result = test::program_in_child({"pause:-1", "priority:0"}, c.input);
        EXPECT_EQ(result.exit_code, 1) << result.output;
        EXPECT_TRUE(contains(result.output, "Unexpected end of input.")) << result.output;
        EXPECT_EQ(count_of(result.output, "Unable to create file."), 1u) << result.output;
        EXPECT_TRUE(contains(result.output, "absent/settings.cfg")) << result.output;
        EXPECT_FALSE(contains(result.output, "Re-attempting...")) << result.output;
        EXPECT_FALSE(std::filesystem::exists("absent"));
        if (c.action == nullptr) {
            EXPECT_FALSE(std::filesystem::exists("saved.cfg"));
            continue;
        }
        EXPECT_TRUE(contains(test::read_whole_file("saved.cfg"), std::string("Action : \"") + c.action + "\""))
            << result.output;
        // The menu after the failure, after the save, and at the end.
        EXPECT_GE(count_of(result.output, "Load/Save Configuration File"), 3u) << result.output;
    }
}

// Each case sets something, then changes a neighbouring setting; the last
// screen still shows what was set, or a note says what changed and to what.
TEST(MenuSettingChanges, WhatTheUserSetIsKeptOrTheChangeIsShown) {
    std::filesystem::create_directory("kept");
    struct Case {
        const char* name;
        const char* input;
        const char* label;  // its line on the last screen shows `shown`
        const char* shown;
        const char* note;  // null: none may be printed
    };
    const Case cases[] = {
        // 4, 0: hexadecimal digits off; 3: new decimal digits.
        {"hexadecimal off, then decimal digits", "3\n3\n10000\n4\n0\n3\n20000\n", "  4     Hexadecimal Digits:",
         "Disabled", nullptr},
        {"hexadecimal above the decimal digits", "3\n3\n10000\n4\n100000\n", "  3     Decimal Digits:", "120,411",
         "Note: Decimal digits changed to 120,411 to match the hexadecimal digits."},
        {"hexadecimal below the decimal digits", "3\n3\n10000\n4\n1000\n", "  3     Decimal Digits:", "1,204",
         "Note: Decimal digits changed to 1,204 to match the hexadecimal digits."},
        // 5: the digit output screen; 2: its path; 1: a format.
        {"text output chosen again", "3\n5\n2\nkept\n1\n1\n", "Output Path:", "kept/", nullptr},
        {"text output to compressed", "3\n5\n2\nkept\n1\n2\n", "Output Path:", "kept/", nullptr},
        {"no output to text output", "3\n5\n1\n0\n2\nkept\n1\n1\n", "Output Path:", "kept/", nullptr},
        {"raw I/O off, then compressed", "3\n5\n3\n1\n2\n", "Raw I/O", "Disabled", nullptr},
        // 8: every test off; 4, 5: 10 s a test, 10 s in all; 7: all on.
        {"stress tests all enabled", "1\n8\n4\n10\n5\n10\n7\n", "  4/5 Time Limit:", "seconds total",
         "Note: Total time limit raised to "},
        {"stress total below one pass", "1\n4\n10\n5\n1\n", "  4/5 Time Limit:", "seconds total",
         "Note: Total time limit raised to "},
        {"stress total of one pass", "1\n8\n4\n10\n5\n10\n", "  4/5 Time Limit:", "10 seconds per test / 10 seconds total",
         nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ChildResult result = test::program_in_child({"pause:-2", "priority:0"}, c.input);
        EXPECT_EQ(result.exit_code, 1) << result.output;
        const std::string line = last_line_with(result.output, c.label);
        EXPECT_TRUE(contains(line, c.shown)) << line << "\n" << result.output;
        if (c.note == nullptr) {
            EXPECT_FALSE(contains(result.output, "Note: ")) << result.output;
            continue;
        }
        EXPECT_EQ(count_of(result.output, c.note), 1u) << result.output;
        // A raised limit is the one the screen shows next.
        const std::regex raised("raised to ([0-9,]+) seconds: one full pass over the enabled tests\\.");
        std::smatch figure;
        if (std::regex_search(result.output, figure, raised)) {
            EXPECT_TRUE(contains(line, " / " + figure[1].str() + " seconds total")) << line;
        }
    }
}

// A refused answer is followed by its reason, then the same question.
TEST(MenuAnswers, ARefusedAnswerSaysWhyBeforeTheQuestionComesAgain) {
    struct Case {
        const char* name;
        const char* input;
        const char* reason;
        const char* prompt;  // shown once more after the reason
    };
    const Case cases[] = {
        {"main menu, too large", "8\n", "Out of range: 0 to 7", "option: "},
        {"main menu, a word", "q\n", "Not a number", "option: "},
        {"main menu, an empty line", "\n", "Not a number", "option: "},
        {"main menu, past 32 bits", "3000000000\n", "Out of range: 0 to 7", "option: "},
        {"main menu, past 64 bits", "99999999999999999999\n", "Out of range: 0 to 7", "option: "},
        {"main menu, negative", "-1\n", "Out of range: 0 to 7", "option: "},
        {"digits, a power of ten", "3\n3\n1e6\n", "Not a number", "Digits: "},
        {"digits, past 64 bits", "3\n3\n20E\n", "Out of range: 100 to 1,000,000,000,000,050", "Digits: "},
        {"compute menu", "3\n3\n10000\n22\n", "Out of range: 0 to 9, 20 or 21", "option: "},
        {"constant menu", "3\n1\n11\n", "Out of range: 0 to 10", "option: "},
        {"far memory framework", "3\n3\n10000\n7\n2\n10\n1\n5\n", "Out of range: 0 to 1", "option: "},
        {"stress time", "1\n4\n0\n", "Out of range: 1 to 18,446,744,073,709,551,615", "Time (seconds) = "},
        {"stress time, a word", "1\n4\nlong\n", "Not a number", "Time (seconds) = "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ChildResult result = test::program_in_child({"pause:-2", "priority:0"}, c.input);
        // The question comes again, and the end of the input ends the program.
        EXPECT_EQ(result.exit_code, 1) << result.output;
        EXPECT_TRUE(contains(result.output, "Unexpected end of input.")) << result.output;
        EXPECT_EQ(count_of(result.output, std::string(c.reason) + "\n"), 1u) << result.output;
        const size_t reason = result.output.find(c.reason);
        if (reason == std::string::npos) {
            ADD_FAILURE() << "no reason: " << result.output;
            continue;
        }
        EXPECT_TRUE(result.output.substr(reason).find(std::string(c.reason) + "\n" + c.prompt) == 0)
            << result.output.substr(reason);
    }

    // The answer after the reason is taken: 7 shows the about screen.
    const ChildResult about = test::program_in_child({"pause:-2", "priority:0"}, "8\n7\n");
    EXPECT_EQ(about.exit_code, 0) << about.output;
    EXPECT_TRUE(contains(about.output, "Out of range: 0 to 7\noption: ")) << about.output;
}

}  // namespace
}  // namespace kvp::menu_answers_test
