/*
 * Drives the program's outer layer: the guard that turns exceptions into exit codes, the start-up
 * that reads global options and a mode, and the lookup of the program's own path. Calls that
 * return are run in the test process with the console captured; calls that end the process are run
 * in a child, whose exit code and output are checked. The code under test keeps its settings in
 * globals, so the in-process tests save what they change and put it back for later tests.
 */
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "core/console.h"
#include "core/exceptions.h"
#include "core/fatal.h"
#include "core/raise.h"
#include "core/command_line.h"
#include "shell/entry.h"
#include "shell/run_modes.h"
#include "support/child_process.h"
#include "support/console_capture.h"

namespace {

using kvp::test::ConsoleCapture;
using kvp::test::run_in_child;

// kReset is expected at the end of the output even where colour is off; the red and white codes
// are expected only in the test that captures with colour on.
const std::string kRed = "\x1b[01;31m";
const std::string kWhite = "\x1b[01;37m";
const std::string kReset = "\x1b[39;49m";
const std::string kPrompt = "Press ENTER to continue . . .";

// Sets the global pause level for one scope. The old level is stored before the body overwrites
// it, and the destructor restores it even when an ASSERT leaves the test early.
struct PauseLevel {
    explicit PauseLevel(int32_t level) : saved(kvp::pause_level) { kvp::pause_level = level; }
    ~PauseLevel() { kvp::pause_level = saved; }
    int32_t saved;
};

// The guard's ending: colour reset, one new line, then the pause rule.
TEST(RunGuarded, PauseRuleBySuccessAndLevel) {
    struct Case {
        int32_t level;
        bool fail;
        bool pauses;
    };
    // A failure pauses from level -1 up, a success only at level 1: at level 0 a throwing body
    // ends with the prompt and exit code 1, a returning one with neither.
    const Case cases[] = {{-2, true, false}, {-1, true, true}, {0, true, true},  {1, true, true},
                          {-2, false, false}, {-1, false, false}, {0, false, false}, {1, false, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "level " << c.level << " fail " << c.fail);
        PauseLevel level(c.level);
        ConsoleCapture capture("", false);
        int code = kvp::run_guarded([&]() -> int {
            if (c.fail) kvp::throw_invalid_parameters("f()", "bad");
            return 0;
        });
        EXPECT_EQ(code, c.fail ? 1 : 0);
        std::string out = capture.output();
        std::string ending = kReset + "\n" + (c.pauses ? kPrompt : "");
        // Keeps the subtraction below from wrapping round when the output is shorter than the
        // ending.
        ASSERT_GE(out.size(), ending.size());
        EXPECT_EQ(out.substr(out.size() - ending.size()), ending);
    }
}

TEST(RunGuarded, FamilyExceptionIsReportedByItsOwnPrint) {
    PauseLevel level(-2);
    ConsoleCapture capture("", false);
    int code = kvp::run_guarded([]() -> int { kvp::throw_buffer_too_small("BigFloat::set_mul()", 10, 20); });
    EXPECT_EQ(code, 1);
    std::string out = capture.output();
    EXPECT_NE(out.find("Exception Encountered: BufferTooSmallException"), std::string::npos) << out;
    EXPECT_NE(out.find("BigFloat::set_mul()"), std::string::npos) << out;
}

TEST(RunGuarded, OtherFailuresAreReportedInRedWithExitCodeOne) {
    struct Case {
        const char* name;
        void (*raise)();
        std::string report;
    };
    // The command-line error arrives through the std branch, so its class derives from
    // std::exception. The thrown int matches neither that branch nor the text one and gets the
    // fallback report.
    const Case cases[] = {
        {"std", [] { throw std::runtime_error("disk on fire"); }, "Uncaught std exception: disk on fire\n"},
        {"command line", [] { kvp::throw_expected_more_parameters(); },
         "Uncaught std exception: Expected more parameters.\n"},
        {"C text", [] { throw "Lengths do not match."; }, "Internal error: Lengths do not match.\n"},
        {"no known type", [] { throw 0; }, "Internal error: unexpected exception type\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // At -2 a failure adds no prompt, so the whole output can be compared, not just its end.
        PauseLevel level(-2);
        ConsoleCapture capture("", true);
        int code = kvp::run_guarded([&]() -> int {
            c.raise();
            // Reached only if raise() returns; the exit code would then be 0 and the check below
            // would fail.
            return 0;
        });
        EXPECT_EQ(code, 1);
        EXPECT_EQ(capture.output(), kRed + c.report + kWhite + kReset + "\n");
    }
}

TEST(RunStart, UnknownArgumentEndsWithInvalidParameter) {
    // Refusing an argument ends the process, so this needs a child.
    auto result = run_in_child([] {
        kvp::Console::color_enabled = false;
        kvp::pause_on_exit = false;
        // Option names are case-sensitive: "colors:0" is accepted, while "Pause:1" is refused and
        // reported without its value.
        const char* argv[] = {"kalvenor", "colors:0", "Pause:1"};
        kvp::CommandLine::ArgumentList args(3, argv);
        kvp::run_start(args);
    });
    EXPECT_EQ(result.exit_code, 1);
    // After the start-up reports (feature check, NUMA nodes) of this machine;
    // the modes and global options that were valid there follow.
    const std::string refusal = "\nInvalid Parameter: Pause\n\nUsage: kalvenor [global options]";
    ASSERT_NE(result.output.find(refusal), std::string::npos) << result.output;
    const std::string last_line = "A mode given a wrong word lists its own words and options.\n" + kReset;
    EXPECT_EQ(result.output.substr(result.output.size() - last_line.size()), last_line) << result.output;
    EXPECT_NE(result.output.find("Checking processor/OS features"), std::string::npos) << result.output;
}

TEST(RunStart, GlobalOptionsThenModeEndWithZero) {
    PauseLevel level(0);
    const bool pause_on_exit = kvp::pause_on_exit;
    // A reference to the table's own entry, so assigning to it changes what run_start calls.
    auto& about = kvp::mode_runners().print_about;
    const auto real_about = about;
    about = [] { kvp::Console::print("about\n"); };
    const char* argv[] = {"kalvenor", "colors:0", "pause:-2", "about"};
    kvp::CommandLine::ArgumentList args(4, argv);
    ConsoleCapture capture;
    EXPECT_EQ(kvp::run_start(args), 0);
    // Later tests in this process show the real about screen.
    about = real_about;
    // The program name and three words make 4.
    EXPECT_EQ(args.current_index(), 4u);  // every word read
    // Changed from the 0 set above, which shows the option was applied; the PauseLevel destructor
    // undoes it.
    EXPECT_EQ(kvp::pause_level, -2);
    // "pause:-2" cleared it; later tests in this process keep what they had.
    kvp::pause_on_exit = pause_on_exit;
    std::string out = capture.output();
    EXPECT_EQ(out.substr(out.size() - 6), "about\n") << out;
}

TEST(ExecutablePath, LongLinkTargetIsReadWhole) {
    // A target longer than the first 2048-byte buffer must not be cut.
    // Later tests in this process look for files under the program's folder:
    // they get back the paths they had.
    const std::string path = kvp::executable_path, folder = kvp::executable_folder_path;
    std::string target = "/" + std::string(3000, 'a') + "/prog";
    // The target does not exist and need not: the link's text is read, not followed. It is 1 +
    // 3000 + 5 = 3006 characters long.
    std::filesystem::create_symlink(target, "exe-link");
    kvp::get_executable_path("exe-link");
    EXPECT_EQ(kvp::executable_path, target);
    kvp::executable_folder();
    EXPECT_EQ(kvp::executable_folder_path, "/" + std::string(3000, 'a') + "/");
    std::filesystem::remove("exe-link");
    kvp::executable_path = path;
    kvp::executable_folder();
    // Set last, because executable_folder() has just overwritten the folder with one derived from
    // the path.
    kvp::executable_folder_path = folder;
}

TEST(ExecutablePath, FolderKeepsTheLastSeparator) {
    struct Case {
        const char* path;
        const char* folder;
    };
    // Both slash and backslash count as separators; a path with neither gives an empty folder.
    const Case cases[] = {{"/opt/x/prog", "/opt/x/"}, {"prog", ""}, {"C:\\bin\\prog", "C:\\bin\\"}, {"", ""}};
    std::string saved = kvp::executable_path;
    for (const Case& c : cases) {
        kvp::executable_path = c.path;
        kvp::executable_folder();
        EXPECT_EQ(kvp::executable_folder_path, c.folder) << c.path;
    }
    kvp::executable_path = saved;
    // The folder is derived from the path, so it is computed again once the path is restored.
    kvp::executable_folder();
}

TEST(ExecutablePath, UnreadableLinkEndsTheProgram) {
    auto result = run_in_child([] {
        kvp::Console::color_enabled = false;
        kvp::pause_on_exit = false;
        kvp::get_executable_path("no-such-link");
    });
    EXPECT_EQ(result.exit_code, 1);
    // Compared whole: nothing else may be printed before the message or after the colour reset.
    EXPECT_EQ(result.output, "\nFailed to retrieve path.\n" + kReset);
}

}  // namespace
