// Whole runs given a wrong word: each refusal names the word and what that
// place takes, before anything runs. Values the options read as numbers
// (any number above 0 is on) take effect as read. Options read in order:
// one that needs another mode names the option that comes first. And a
// command line plans its computation once, when its options are complete.
#include <sched.h>

#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "core/console.h"
#include "core/options.h"
#include "platform/files/file_test_util.h"
#include "platform/files/paths.h"
#include "platform/parallel/thread_priority.h"
#include "session/normal_float_session.h"
#include "shell/entry.h"
#include "shell/program_child.h"
#include "shell/program_output.h"
#include "shell/run_modes.h"
#include "support/child_process.h"

namespace {

namespace fs = std::filesystem;

using kvp::test::ChildResult;
using kvp::test::contains;
using kvp::test::count_of;

// Lists one level and does not go into subfolders. A set compares equal whatever order the
// directory is read in, so two snapshots can be compared directly.
std::set<std::string> entries_in(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
    return names;
}

// The child's program folder is the built program's, where the example
// formulas lie.
void built_program_folder() {
    // The name is relative: it is the link that the test below makes in its working directory, so
    // the link has to exist before a child calls this.
    kvp::get_executable_path("built-program-link");
    kvp::executable_folder();
}

TEST(OptionRefusals, EachNamesTheWordAndWhatThePlaceTakes) {
    struct Case {
        // The last word is used as the trace label, so no case may be empty.
        std::vector<const char*> argv;
        std::vector<std::string> texts;  // what is wrong, then what is valid
    };
    // Some of these values are numbers and are still refused: 3000000000 and 2147483648 lie above
    // 2,147,483,647, the largest signed 32-bit value, and -5 lies below the least count of digits.
    // Others begin well and end badly: in "1Gx" and "4K5" something follows the size's suffix, so
    // a value has to be read to its end.
    const Case cases[] = {
        {{"pause:abc", "about"}, {"Invalid Parameter: pause:abc\n", "pause:<n>", "-2,147,483,648 to 2,147,483,647"}},
        {{"priority:3000000000", "about"},
         {"Invalid Parameter: priority:3000000000\n", "priority:<n>", "-2,147,483,648 to 2,147,483,647"}},
        {{"colors:on", "about"}, {"Invalid Parameter: colors:on\n", "colors:<n>", "above 0: colours"}},
        {{"PII:yes", "about"}, {"Invalid Parameter: PII:yes\n", "PII:<n>", "above 0: the board serial"}},
        {{"custom", "pi", "-mode:foo"}, {"Invalid Command: -mode:foo\n", "Valid: -mode:ram, -mode:swap"}},
        {{"custom", "pi", "-dec:abc"}, {"Invalid Parameter: -dec:abc\n", "-dec:<digits>", "at least 100"}},
        {{"custom", "pi", "-dec:-5"}, {"Invalid Parameter: -dec:-5\n", "-dec:<digits>", "at least 100"}},
        {{"custom", "pi", "-hex:x"}, {"Invalid Parameter: -hex:x\n", "-hex:<digits>", "(0: none)"}},
        {{"custom", "pi", "-compress:x"}, {"Invalid Parameter: -compress:x\n", "-C:<n>, -compress:<n>"}},
        {{"custom", "pi", "-od:x"}, {"Invalid Parameter: -od:x\n", "-od:<0|1>", "0: no digit file"}},
        {{"custom", "pi", "-verify:on"}, {"Invalid Parameter: -verify:on\n", "-verify:<0|1>"}},
        {{"custom", "pi", "-TD:abc"}, {"Invalid Parameter: -TD:abc\n", "-TD:<n>", "1 to 65,536"}},
        {{"custom", "pi", "-mode:swap", "-M:1Gx"}, {"Invalid Parameter: -M:1Gx\n", "-M:<bytes>"}},
        {{"custom", "pi", "-mode:swap", "-minIO:4K5"}, {"Invalid Parameter: -minIO:4K5\n", "-minIO:<bytes>"}},
        {{"custom", "pi", "-foo"}, {"Invalid Parameter: -foo\n", "-dec:<digits>", "-mode:<ram|swap>"}},
        {{"custom", "sqrt"}, {"Argument missing.\n", "Valid arguments: 2 to "}},
        {{"custom", "sqrt:abc"}, {"It is not a whole number.\n", "Valid arguments: 2 to "}},
        {{"custom", "log:2147483648"}, {"2147483648 is out of range.\n", "Valid arguments: 2 to 2,147,483,647"}},
        {{"custom", "custom:pi-bbpp"},
         {"pi-bbpp", "File not found.\n", "\"Custom Formulas/\"",
          "Example formulas (custom:<name>): bessel-j0 catalan ", " pi-bbp pi-chudnovsky "}},
        {{"bench", "-TD:abc"}, {"Invalid Parameter: -TD:abc\n", "-TD:<n>", "1 to 65,536"}},
        {{"stress", "-D:x"}, {"Invalid Parameter: -D:x\n", "-D:<seconds>", "1 to 1,000,000"}},
        {{"benchio", "-M:1x"}, {"Invalid Parameter: -M:1x\n", "-M:<bytes>"}},
    };
    // Made before the snapshot on the next line, so the link is in both listings and the
    // comparison shows just what a run adds or removes.
    fs::create_symlink(fs::path(KALVENOR_PROGRAM_FOLDER) / "kalvenor", "built-program-link");
    const std::set<std::string> before = entries_in(".");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.argv.back());
        // The function passed last prepares the child: the runners are replaced by markers, so a
        // mode that is reached would print its marker instead of doing its work.
        const ChildResult result = kvp::test::program_in_child(c.argv, {}, [] {
            kvp::test::marker_runners();
            built_program_folder();
        });
        EXPECT_EQ(result.exit_code, 1);
        for (const std::string& text : c.texts) EXPECT_TRUE(contains(result.output, text)) << text << "\n" << result.output;
        // The cases with a wrong global option are followed by "about", so its marker would show
        // that the program went on past the refusal.
        EXPECT_FALSE(contains(result.output, "ABOUT")) << result.output;
        // Nothing may have been written to the working directory by the time a word is refused.
        EXPECT_EQ(entries_in("."), before) << result.output;
    }
    // Removes the link itself; the program it points to stays.
    fs::remove("built-program-link");
}

// The marker of the about screen shows what the global options set.
void about_shows_switches() {
    // Comes first because it sets the runners; the assignment after it then replaces the marker of
    // the about screen.
    kvp::test::marker_runners();
    // The lambda reads the switches when the about screen is asked for, not when it is installed,
    // so it prints what the global options before "about" have set.
    kvp::mode_runners().print_about = [] {
        kvp::Console::print(std::string("PII ") + (kvp::pii_opt_in ? "on" : "off") + "\n");
        kvp::Console::print(std::string("COLOURS ") + (kvp::Console::color_enabled ? "on" : "off") + "\n");
    };
}

// Carries the value from record_priority() to the about marker; a global, as both are plain
// functions that capture nothing. They run in the child, so this process's copy stays 0 and each
// run starts from 0.
int asked_priority = 0;
// Takes the place of the scheduler call: it notes the priority and returns 0 for success, so the
// run goes on as if the priority had been set, without needing the right to set it.
int record_priority(int, int priority) {
    asked_priority = priority;
    return 0;
}

// The run's thread priority, recorded, never set: the about marker prints it.
void about_shows_priority() {
    kvp::test::marker_runners();
    // Installed before the program reads its words, so the request made for "priority:<n>" already
    // goes to the recorder.
    kvp::set_scheduler_call(record_priority);
    kvp::mode_runners().print_about = [] {
        kvp::Console::print("PRIORITY " + std::to_string(asked_priority) + "\n");
    };
}

TEST(OptionRefusals, GlobalNumbersAreReadAsTheirSignAndTheirSize) {
    struct Case {
        const char* option;
        std::string shown;
    };
    // The sign decides these switches: 1 and 2 are on, 0 and -7 are off. "height:abc" is accepted
    // although its value is no number, and the run goes on with PII off.
    const Case switches[] = {
        {"PII:2", "PII on\n"},      {"PII:1", "PII on\n"},           {"PII:-7", "PII off\n"},
        {"PII:0", "PII off\n"},     {"colors:2", "COLOURS on\n"},    {"colors:0", "COLOURS off\n"},
        {"colors:-3", "COLOURS off\n"}, {"height:abc", "PII off\n"},
    };
    for (const Case& c : switches) {
        const ChildResult result = kvp::test::program_in_child({c.option, "about"}, {}, about_shows_switches);
        EXPECT_EQ(result.exit_code, 0) << c.option << result.output;
        EXPECT_TRUE(contains(result.output, c.shown)) << c.option << "\n" << result.output;
    }
    // The limits are asked of the system, as the range of priorities for SCHED_RR is its own to
    // define.
    const std::string highest = "PRIORITY " + std::to_string(sched_get_priority_max(SCHED_RR)) + "\n";
    const std::string lowest = "PRIORITY " + std::to_string(sched_get_priority_min(SCHED_RR)) + "\n";
    // 99 and 1 both lead to the highest priority, so a larger number asks for no more than 1 does;
    // -5 leads to the lowest.
    const Case priorities[] = {{"priority:99", highest}, {"priority:1", highest}, {"priority:-5", lowest}};
    for (const Case& c : priorities) {
        const ChildResult result = kvp::test::program_in_child({c.option, "about"}, {}, about_shows_priority);
        EXPECT_EQ(result.exit_code, 0) << c.option << result.output;
        EXPECT_TRUE(contains(result.output, c.shown)) << c.option << "\n" << result.output;
    }
}

// "-od" and "-verify" are on for any number but 0.
TEST(OptionRefusals, OutputSwitchesAreOnForAnyNumberButZero) {
    struct Case {
        const char* od;
        const char* verify;
        bool digit_files;
        bool verified;
    };
    // A negative number is on here, unlike for the global switches: "-verify:-3" verifies, while
    // "PII:-7" is off.
    const Case cases[] = {
        {"-od:5", "-verify:2", true, true},
        {"-od:1", "-verify:0", true, false},
        {"-od:0", "-verify:-3", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.od) + " " + c.verify);
        // Made anew for each case and removed with its contents at the end, so a digit file from
        // one case is not counted in the next.
        fs::create_directory("X");
        const ChildResult result =
            kvp::test::program_in_child({"custom", "pi", "-dec:1000", "-o", "X", c.od, c.verify});
        EXPECT_EQ(result.exit_code, 0) << result.output;
        // The count in a set is 0 or 1, so this asks whether the digit file was written.
        EXPECT_EQ(entries_in("X").count("Pi - Dec - Chudnovsky.txt"), c.digit_files ? 1u : 0u) << result.output;
        // Checking the decimal output needs a digit file as well as the switch, while the check of
        // the base conversion needs the switch alone. In the third case, "-od:0 -verify:-3", the
        // first must therefore be missing and the second shown.
        EXPECT_EQ(contains(result.output, "Verifying Decimal Output:"), c.verified && c.digit_files) << result.output;
        EXPECT_EQ(contains(result.output, "Verifying Base Conversion:"), c.verified) << result.output;
        fs::remove_all("X");
    }
}

// The options apply in order against the mode current at each: a swap-mode
// option before "-mode:swap" names the fix, a "-mode:ram" after swap-mode
// options is refused rather than dropping them, and the order the fix names
// runs.
TEST(OptionOrder, SwapOptionsAfterTheModeRunAndBeforeItNameTheFix) {
    fs::create_directory("r3a");
    struct Case {
        std::vector<const char*> argv;
        std::vector<std::string> texts;
    };
    // The first wrong word is the one named: in the first case "-M" and "-swap" both come too
    // early, and the message is about "-M". The last case has its swap options in a valid place;
    // the later "-mode:ram" is refused, and the message repeats those options in the order they
    // were given.
    const Case refused[] = {
        {{"custom", "pi", "-dec:1m", "-M:200M", "-swap:raid0", "r3a", "-mode:swap"},
         {"Option -M is not supported for this mode.\n-M is a swap-mode option: give -mode:swap before it.\n"}},
        {{"custom", "pi", "-dec:1m", "-swap:raid0", "r3a", "-mode:swap"},
         {"Option -swap is not supported for this mode.\n-swap is a swap-mode option: give -mode:swap before it.\n"}},
        {{"custom", "pi", "-minIO:8K", "-mode:swap"},
         {"Option -minIO is not supported for this mode.\n-minIO is a swap-mode option: give -mode:swap before it.\n"}},
        {{"custom", "pi", "-mode:swap", "-M:200M", "-swap:raid0", "r3a", "-minIO:8K", "-mode:ram"},
         {"Option -mode:ram would drop the swap-mode options before it: -M:200M -swap:raid0 r3a -minIO:8K.\n",
          "Give one -mode, before the options of that mode."}},
    };
    const std::set<std::string> before = entries_in(".");
    for (const Case& c : refused) {
        SCOPED_TRACE(c.argv.back());
        const ChildResult result = kvp::test::program_in_child(c.argv);
        EXPECT_EQ(result.exit_code, 1);
        for (const std::string& text : c.texts) EXPECT_TRUE(contains(result.output, text)) << result.output;
        EXPECT_EQ(entries_in("."), before) << result.output;
        // A file written into the folder would not change the listing of the working directory, so
        // the folder is checked by itself.
        EXPECT_TRUE(entries_in("r3a").empty()) << result.output;
    }

    // The same options in the order the messages ask for, with the mode first. This run has to
    // finish and to show the folder as its far memory.
    const ChildResult swap = kvp::test::program_in_child(
        {"custom", "pi", "-dec:100000", "-mode:swap", "-M:200M", "-swap:raid0", "r3a", "-od:0"});
    EXPECT_EQ(swap.exit_code, 0) << swap.output;
    EXPECT_TRUE(contains(swap.output, "Far Memory Config:    LegacyR03: r3a")) << swap.output;
    // Without swap-mode options a later mode is only a choice.
    const ChildResult ram = kvp::test::program_in_child({"custom", "pi", "-mode:swap", "-mode:ram", "-dec:1000", "-od:0"});
    EXPECT_EQ(ram.exit_code, 0) << ram.output;
    // The earlier "-mode:swap" leaves no trace: the run that follows is an in-memory one and shows
    // no far memory line.
    EXPECT_FALSE(contains(ram.output, "Far Memory Config:")) << ram.output;
}

// The names are indexed by the event's value with no check, so their order has to follow that of
// PlanEvent and a new event needs its name here. Each event becomes one line of the child's
// output, which the test counts.
void print_plan_event(kvp::PlanEvent event) {
    static const char* const names[] = {"<ram plan>", "<swap plan>", "<ram build>", "<swap build>"};
    kvp::Console::print(std::string(names[static_cast<int>(event)]) + "\n");
}

// One plan of the mode that runs: in memory one algorithm; in swap mode the
// least plan's and the planned one's swap algorithms and the in-memory one
// that caps its cache. No option, setter or default plans on its own.
TEST(PlanOnce, CommandLinePlansOnceWhenItsOptionsAreComplete) {
    struct Case {
        std::vector<const char*> argv;
        // How often each event's line must appear in the output, in the order of the names above.
        size_t ram_plans, swap_plans, ram_builds, swap_builds;
    };
    // More options must not mean more plans: the third case gives six and expects the same counts
    // as the first, and the fourth, with four besides its mode, expects those of the second.
    const Case cases[] = {
        {{"custom", "pi", "-dec:1000000"}, 1, 0, 1, 0},
        {{"custom", "pi", "-dec:1000000", "-mode:swap"}, 0, 1, 1, 2},
        {{"custom", "e", "-algorithm:0", "-dec:100000", "-hex:0", "-od:0", "-verify:1", "-TD:4"}, 1, 0, 1, 0},
        {{"custom", "pi", "-mode:swap", "-dec:1000000", "-M:200M", "-minIO:8K", "-TD:4"}, 0, 1, 1, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.argv.back());
        // The observer is installed in the child before the program starts, so a plan made while
        // the options are still being read would be counted too. The runners are left as they are,
        // as the computation itself has to run.
        const ChildResult result = kvp::test::program_in_child(c.argv, {}, [] { kvp::set_plan_observer(print_plan_event); });
        EXPECT_EQ(result.exit_code, 0) << result.output;
        EXPECT_EQ(count_of(result.output, "<ram plan>"), c.ram_plans) << result.output;
        EXPECT_EQ(count_of(result.output, "<swap plan>"), c.swap_plans) << result.output;
        EXPECT_EQ(count_of(result.output, "<ram build>"), c.ram_builds) << result.output;
        EXPECT_EQ(count_of(result.output, "<swap build>"), c.swap_builds) << result.output;
        // The plan comes before the run shows anything of it.
        const size_t last_plan = result.output.rfind(c.swap_plans != 0 ? "<swap build>" : "<ram build>");
        // The last build is the one compared, which covers the earlier ones of its kind as well.
        EXPECT_LT(last_plan, result.output.find("Start Time:"));
    }
}

}  // namespace
