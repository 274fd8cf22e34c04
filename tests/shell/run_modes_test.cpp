/*
 * Exercises the program's front end at three depths: whole runs, the main menu, and the holder of
 * the compute sessions. Whole runs go through run_mode_child, which sets the process-wide settings
 * inside a child and hands the arguments to run_program, so an ending or a changed setting there
 * does not reach this process; tests then read exit code and output. Menu tests mostly call
 * Menu_Main here with scripted input and compare the output byte for byte, with the mode runners
 * replaced for the time of the test. Holder tests follow session pointers through config trees,
 * mode options and a scripted session menu.
 */
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "config/object.h"
#include "session/computation_records.h"
#include "platform/files/config_file.h"
#include "core/console.h"
#include "core/exceptions.h"
#include "core/fatal.h"
#include "core/options.h"
#include "session/normal_float_session.h"
#include "core/command_line.h"
#include "shell/compute_session_holder.h"
#include "shell/entry.h"
#include "shell/main_menu.h"
#include "shell/program_output.h"
#include "shell/run_modes.h"
#include "support/child_process.h"
#include "support/console_capture.h"

namespace {

using kvp::test::ChildResult;
using kvp::test::ConsoleCapture;
using kvp::test::run_in_child;

// Matched together with the message, so a refusal printed without its colour fails the test. The
// main menu's own refusals are compared with color('R') instead.
const std::string kErrorRed = "\x1b[01;31m";
// Several tests check that this text is absent, and those checks would pass emptily if the
// program's wording changed; the tests that expect the prompt are what keep the constant honest.
const std::string kPausePrompt = "Press ENTER to continue . . .";

// Taken from Console's own table, so expected texts follow a change of palette. The explicit
// std::string lets the result be joined to literals with +.
std::string color(char c) { return std::string(kvp::Console::color_sequence(c)); }

using kvp::test::contains;

// The whole program after its paths are known, with default settings,
// colours on and the start-up warning pause skipped.
ChildResult run_mode_child(std::vector<const char*> argv, std::string_view input = {},
                                 const std::function<void()>& setup = {}) {
    // Argument 0 is the program's name, so callers list just the words a user would type.
    argv.insert(argv.begin(), "kalvenor");
    return run_in_child(
        [&] {
            kvp::Console::color_enabled = true;
            kvp::pause_level = 0;
            kvp::pause_on_exit = true;
            kvp::skip_warnings = true;
            // Runs after the defaults above and before the program, so a test can override any of
            // them or swap a mode runner, and the change stays in the child.
            if (setup) setup();
            // The value run_program returns becomes the child's exit code, which the tests read as
            // 0 or 1.
            kvp::end_program(kvp::run_program(static_cast<int>(argv.size()), argv.data()));
        },
        input);
}

// The temporary stream is closed at the end of the statement, so the text is written out before a
// child opens the file. An existing file of that name is replaced.
void write_file(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

// ---- Entry: the guard's ending and the pause rule over whole runs ----

TEST(Entry, CapitalPauseIsAnInvalidParameter) {
    // The newline answers the pause that follows the refusal at the default level 0.
    auto result = run_mode_child({"Pause"}, "\n");
    EXPECT_EQ(result.exit_code, 1);
    // The refusal, the modes that were valid there, then the pause.
    EXPECT_TRUE(contains(result.output, kErrorRed + "Invalid Parameter: Pause\n" + color('w') + "\nUsage: kalvenor"))
        << result.output;
    EXPECT_TRUE(contains(result.output, "own words and options.\n\x1b[39;49m" + kPausePrompt)) << result.output;

    // Words are taken in order: pause:-2 is in force before "Pause" is refused, so no prompt comes
    // and no input is needed.
    auto quiet = run_mode_child({"pause:-2", "Pause"});
    EXPECT_EQ(quiet.exit_code, 1);
    EXPECT_TRUE(contains(quiet.output, kErrorRed + "Invalid Parameter: Pause\n")) << quiet.output;
    EXPECT_FALSE(contains(quiet.output, kPausePrompt)) << quiet.output;
}

TEST(Entry, PauseLevelOnePausesAfterSuccess) {
    auto result = run_mode_child({"pause:1", "about"}, "\n", [] {
        kvp::mode_runners().print_about = [] { kvp::Console::print("ABOUT\n"); };
    });
    EXPECT_EQ(result.exit_code, 0);
    // After a success an empty line stands between the colour reset and the prompt; after the
    // refusal in the test above the prompt follows the reset directly.
    EXPECT_TRUE(contains(result.output, "ABOUT\n\x1b[39;49m\n" + kPausePrompt)) << result.output;
}

// ---- RunModes ----

TEST(RunModes, ConfigFailuresReachTheGuard) {
    // Each file names a different action, so the refusal tells which file was opened: "config
    // test" must reach test.cfg and report customcompute, not Old. The lower-case spelling is
    // itself refused, since the action's name is CustomCompute.
    write_file("test.cfg", "{\n    Action : \"customcompute\"\n}\n");
    write_file("test.old", "{\n    Action : \"Old\"\n}\n");
    // Has no extension and is asked for as "./plain": the dot of the folder part already counts as
    // a '.', so the name is used unchanged.
    write_file("plain", "{\n    Action : \"Plain\"\n}\n");
    struct Case {
        std::vector<const char*> args;
        std::string message;
    };
    const Case cases[] = {
        {{"pause:-2", "config"}, "Please specify a config file."},
        // No '.' anywhere: ".cfg" is appended; any '.' keeps the name.
        {{"pause:-2", "config", "test"}, "Invalid Action: customcompute"},
        {{"pause:-2", "config", "test.old"}, "Invalid Action: Old"},
        {{"pause:-2", "config", "./plain"}, "Invalid Action: Plain"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        auto result = run_mode_child(c.args);
        EXPECT_EQ(result.exit_code, 1);
        EXPECT_TRUE(contains(result.output, c.message)) << result.output;
        EXPECT_FALSE(contains(result.output, kPausePrompt)) << result.output;
    }
}

TEST(RunModes, ModesThatCannotGoOnSaySoAndEndWithOne) {
    struct Case {
        const char* keyword;
        const char* message;
    };
    const Case cases[] = {
        // Alone, "custom" opens its menu, which the end of the input ends.
        {"custom", "Unexpected end of input."},
        {"nonsense", "Invalid Parameter: nonsense"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keyword);
        auto result = run_mode_child({"pause:-2", c.keyword});
        EXPECT_EQ(result.exit_code, 1);
        EXPECT_TRUE(contains(result.output, kErrorRed + c.message + "\n")) << result.output;
    }
}

// Every entry of the main menu opens its screen; the end of the input then
// ends it with 1 (the about screen simply ends), and nothing waits.
TEST(RunModes, EveryMainMenuEntryOpensItsScreen) {
    struct Case {
        const char* choice;
        const char* screen;
        int exit_code;
    };
    const Case cases[] = {
        {"0\n", "Select a Benchmark Type:", 1},
        {"1\n", "Component Stress Tester", 1},
        {"2\n", "I/O Performance Analysis:", 1},
        {"3\n", "Custom Compute a Constant", 1},
        {"4\n", "BBP Pi Digit Extractor", 1},
        {"5\n", "Digit Viewer", 1},
        {"6\n", "Advanced Options", 1},
        {"7\n", "absolutely no responsibility", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.choice);
        const auto result = run_mode_child({"pause:-2", "priority:0"}, c.choice);
        EXPECT_EQ(result.exit_code, c.exit_code);
        // The menu's own lines already hold "Component Stress Tester", "Digit Viewer" and
        // "Advanced Options", so a search from the start would succeed without any screen opening.
        // Looking from the prompt onwards counts just what the choice printed.
        const size_t menu = result.output.find("Enter your choice:");
        ASSERT_NE(menu, std::string::npos) << result.output;
        EXPECT_NE(result.output.find(c.screen, menu), std::string::npos) << result.output;
        if (c.exit_code == 1) {
            EXPECT_TRUE(contains(result.output, "Unexpected end of input.")) << result.output;
        }
    }
}

TEST(RunModes, KeywordWithValueReachesItsRunnerAndDroppedWordsAreRefused) {
    // bench:1 picks "bench", whose value is its own: with no word after it
    // the benchmark menus open, and the end of the input ends them with 1
    // before any computation.
    auto bench = run_mode_child({"pause:-2", "priority:0", "bench:1"});
    EXPECT_EQ(bench.exit_code, 1);
    EXPECT_TRUE(contains(bench.output, "Benchmark Pi:")) << bench.output;
    EXPECT_TRUE(contains(bench.output, "Unexpected end of input.")) << bench.output;
    EXPECT_FALSE(contains(bench.output, "Begin Computation")) << bench.output;

    // "bbp" reads no word after it: one there would be dropped, so it is
    // refused before the screen opens.
    auto bbp = run_mode_child({"pause:-2", "bbp", "extra", "words"});
    EXPECT_EQ(bbp.exit_code, 1);
    // The first surplus word is the one named; "words" is not reached.
    EXPECT_TRUE(contains(bbp.output, kErrorRed + "Invalid Parameter: extra\n")) << bbp.output;
    EXPECT_FALSE(contains(bbp.output, "Kalvenor BBP Pi Digit Extractor v")) << bbp.output;

    // The digit viewer asks for its file; the end of the input ends it with 1.
    auto viewer = run_mode_child({"pause:-2", "digitviewer"});
    EXPECT_EQ(viewer.exit_code, 1);
    EXPECT_TRUE(contains(viewer.output, "Kalvenor Digit Viewer v")) << viewer.output;
    EXPECT_TRUE(contains(viewer.output, "Unexpected end of input.")) << viewer.output;
}

// The Pi benchmark from the command line: its option errors end the
// program with 1 before any computation, a size runs it.
TEST(RunModes, BenchArgumentsAndTheirErrors) {
    struct Case {
        std::vector<const char*> argv;
        const char* message;
    };
    // In order: a valid option with no size, an unknown option, a size in the wrong case ("1m" is
    // refused where "1M" runs), and a decomposition below its range beside a valid size, which
    // shows that the option is checked before the run starts.
    const Case cases[] = {
        {{"pause:-2", "priority:0", "bench", "-TD:4"}, "No benchmark size selected."},
        {{"pause:-2", "priority:0", "bench", "-XX"}, "Invalid Parameter: -XX"},
        {{"pause:-2", "priority:0", "bench", "1m"}, "Invalid Parameter: 1m"},
        {{"pause:-2", "priority:0", "bench", "-TD:0", "1M"}, "Task decomposition must be between 1 and 65,536."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.argv.back());
        auto result = run_mode_child(c.argv);
        EXPECT_EQ(result.exit_code, 1);
        EXPECT_TRUE(contains(result.output, c.message)) << result.output;
        EXPECT_FALSE(contains(result.output, "Begin Computation")) << result.output;
    }
    // 1M counts in binary: the run reports 1,048,576 digits, which is 2^20, not 1,000,000.
    auto run = run_mode_child({"pause:-2", "priority:0", "bench", "1M"});
    EXPECT_EQ(run.exit_code, 0) << run.output;
    EXPECT_TRUE(contains(run.output, "1,048,576")) << run.output;
    EXPECT_TRUE(contains(run.output, "Total Computation Time:")) << run.output;
}

// "Benchmark Pi" of the main menu: single-threaded (a one-task machine is
// not asked, and its decimal table takes the 0), the binary table, 1M.
TEST(RunModes, MainMenuRunsThePiBenchmark) {
    // The first 0 picks the benchmark in the main menu and the last answer picks the size. Nothing
    // follows them, so one question more would meet the end of the input and end the run with 1.
    auto run = run_mode_child({"pause:-2", "priority:0"}, "0\n0\n0\n20\n");
    EXPECT_EQ(run.exit_code, 0) << run.output;
    EXPECT_TRUE(contains(run.output, "Benchmark Pi:")) << run.output;
    EXPECT_TRUE(contains(run.output, "Total Computation Time:")) << run.output;
}

TEST(RunModes, ConfigCustomComputeReadsTheSessionFirst) {
    // A bad session ends through the guard before anything is said about
    // the computation.
    write_file("bad.cfg", "{\n    Action : \"CustomCompute\"\n    CustomCompute : {\n        Mode : \"disk\"\n    }\n}\n");
    // The name gets ".cfg" appended, and the action is a valid one, so the refusal can come from
    // nothing but the session's Mode.
    auto result = run_mode_child({"pause:-2", "config", "bad"});
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_TRUE(contains(result.output, "Invalid Mode: disk")) << result.output;
    EXPECT_FALSE(contains(result.output, "not available yet")) << result.output;
}

// With reporting off, an unknown key is a plain false and the position stays on it, so a caller
// can still read the word another way. Running out of words is different: it throws even then.
TEST(RunModes, DispatchWithoutReportLeavesUnknownKeys) {
    const char* argv[] = {"kalvenor", "other:1"};
    // The list starts at index 1, past the program's name, which is why the position is 1 before
    // and after the failed dispatch.
    kvp::CommandLine::ArgumentList args(2, argv);
    const kvp::CommandLine::KeywordTable table = {{"known", [](kvp::CommandLine::ArgumentList&) {}}};
    EXPECT_FALSE(args.dispatch(table, false));
    EXPECT_EQ(args.current_index(), 1u);
    // 2 is the argument count, so no word is left to dispatch.
    args.set_current_index(2);
    EXPECT_THROW(args.dispatch(table, false), kvp::CommandLine::CommandLineException);
}

// ---- MainMenu ----

std::string menu_text() {
    // Compared byte for byte, spaces included. A colour is sent once ahead of its group and the
    // lines after it inherit it, so moving an entry to another group changes this text too.
    return color('T') + "  0         Benchmark Pi  (all in ram)\n" + "  1         Component Stress Tester\n" +
           "  2         Run I/O Performance Analysis\n" + "\n" + color('Y') +
           "  3         Custom Compute a Constant\n" +
           "                -   Compute other constants (e, Golden Ratio, etc...)\n" +
           "                -   Choose your own settings (use disk for large computations)\n" + "\n" + color('G') +
           "  4         BBP Digit Extractor for Pi\n" + "  5         Digit Viewer\n" + "\n" + color('t') +
           "  6         Advanced Options\n" + "  7         About\n" + color('w') + "\n" + "Enter your choice:\n";
}

// The typed answer is not echoed into the capture, so nothing stands between the input colour T
// and the return to w. Both w sequences are really sent, and dropping one breaks the exact
// comparisons.
std::string option_prompt() { return color('w') + "option: " + color('T') + color('w') + color('w'); }

// Replaces runners that the whole process shares, for as long as the object lives; a test that
// calls Menu_Main directly declares one first.
struct Runners {
    Runners() {
        auto& r = kvp::mode_runners();
        r.print_banner = nullptr;  // the menu's own lines alone
        r.print_about = [] { kvp::Console::print("ABOUT\n"); };
    }
    // Puts back a default-built set, not the one found at construction, so anything installed
    // earlier is lost.
    ~Runners() { kvp::mode_runners() = kvp::ModeRunners(); }
};

TEST(MainMenu, LinesColoursAndTheChoiceRun) {
    Runners runners;
    ConsoleCapture capture("7\n", true);
    kvp::Menu_Main();
    EXPECT_EQ(capture.output(), menu_text() + option_prompt() + "\nABOUT\n");
}

TEST(MainMenu, ChoiceOutOfRangeOrNotANumberIsAskedAgain) {
    Runners runners;
    // Five answers give five prompts under a single printing of the menu: 8 and -1 are out of
    // range, "abc" and the empty line are not numbers, and 7 runs the about screen.
    ConsoleCapture capture("8\n-1\nabc\n\n7\n", true);
    kvp::Menu_Main();
    // Each refusal says why, in red, before the prompt comes again.
    auto reason = [](const std::string& text) { return color('R') + text + "\n"; };
    const std::string range = reason("Out of range: 0 to 7");
    const std::string word = reason("Not a number");
    EXPECT_EQ(capture.output(), menu_text() + option_prompt() + range + option_prompt() + range + option_prompt() +
                                    word + option_prompt() + word + option_prompt() + "\nABOUT\n");
}

TEST(MainMenu, EndOfInputEndsWithoutRunningAnything) {
    // Three ways to run dry: no input at all, an out-of-range line cut off before its newline, and
    // a complete but refused line after which the menu asks again and finds nothing.
    for (const char* input : {"", "8", "9\n"}) {
        SCOPED_TRACE(input);
        // The end of the input ends the process with 1, so this one needs a child, and the
        // settings are changed inside it.
        auto result = run_in_child(
            [] {
                Runners runners;
                kvp::Console::color_enabled = false;
                kvp::pause_level = -2;
                kvp::pause_on_exit = false;
                kvp::Menu_Main();
            },
            input);
        EXPECT_EQ(result.exit_code, 1);
        EXPECT_TRUE(contains(result.output, "Unexpected end of input.")) << result.output;
        // The colon matters: the menu's own entry reads "Benchmark Pi  (all in ram)", so this text
        // can come from the benchmark's screen but not from the menu.
        EXPECT_FALSE(contains(result.output, "Benchmark Pi:")) << result.output;
    }
}

// ---- ComputeHolder ----

TEST(ComputeHolder, DefaultHolderHasOnlyTheInMemorySession) {
    kvp::ComputeSessionHolder holder;
    EXPECT_NE(holder.in_memory(), nullptr);
    EXPECT_EQ(holder.current(), holder.in_memory());
    EXPECT_EQ(holder.swap(), nullptr);
    EXPECT_EQ(holder.in_memory()->seed(), holder.seed());
}

// Wraps a session's settings the way a config file holds them, as a CustomCompute node beside the
// Action. The session node is moved in, so the caller's pointer is empty afterwards.
std::unique_ptr<kvp::Object> root_with(std::unique_ptr<kvp::Object> session) {
    auto root = kvp::Object::create();
    root->add_string("Action", "CustomCompute");
    root->add_node("CustomCompute", std::move(session));
    return root;
}

TEST(ComputeHolder, FromConfigBuildsTheSessionItsModeNames) {
    auto slots = kvp::SessionSlots::create();
    kvp::NormalFloatSessionB ram(1, slots.parallelism, slots.allocator);
    kvp::NormalFloatSessionS swap(1, slots);

    // A round trip: to_config writes the Mode that from_config reads back. The root is a temporary
    // destroyed at the end of the statement, so the holder must not keep references into it. Just
    // the named session is built; the other pointer stays null.
    auto from_ram = kvp::ComputeSessionHolder::from_config(*root_with(ram.to_config()));
    EXPECT_EQ(from_ram->current(), from_ram->in_memory());
    EXPECT_EQ(from_ram->swap(), nullptr);

    auto from_swap = kvp::ComputeSessionHolder::from_config(*root_with(swap.to_config()));
    EXPECT_EQ(from_swap->current(), from_swap->swap());
    EXPECT_EQ(from_swap->in_memory(), nullptr);

    auto session = kvp::Object::create();
    // Mode names are case-sensitive: "ram" is accepted, "RAM" is refused with the value repeated.
    session->add_string("Mode", "RAM");
    try {
        kvp::ComputeSessionHolder::from_config(*root_with(std::move(session)));
        FAIL() << "no exception";
    } catch (const kvp::InvalidParametersException& e) {
        EXPECT_EQ(e.message, "Invalid Mode: RAM");
    }
}

TEST(ComputeHolder, ModeOptionSwitchesAndKeepsTheSettings) {
    kvp::ComputeSessionHolder holder;
    // The second argument is the option as typed; it serves the error text, as "Invalid Command:
    // -mode:disk" below shows.
    holder.set_mode("swap", "-mode:swap");
    ASSERT_NE(holder.swap(), nullptr);
    EXPECT_EQ(holder.current(), holder.swap());
    holder.set_mode("ram", "-mode:ram");
    EXPECT_EQ(holder.current(), holder.in_memory());
    // Remembered to show that a refused mode leaves the very same session object current, not an
    // equal one built anew.
    auto* before = holder.current();
    try {
        holder.set_mode("disk", "-mode:disk");
        FAIL() << "no exception";
    } catch (const kvp::InvalidParametersException& e) {
        EXPECT_EQ(e.message, "Invalid Command: -mode:disk\nValid: -mode:ram, -mode:swap");
    }
    EXPECT_EQ(holder.current(), before);
}

TEST(ComputeHolder, MenuLoopFollowsModeChangesAndLoadedFiles) {
    // The session menu is scripted: each call takes the next step.
    std::vector<std::function<void(kvp::NormalFloatSession&)>> steps;
    // Kept for comparing addresses only: a session that the holder has replaced may be gone by
    // then, so these must not be dereferenced.
    std::vector<kvp::NormalFloatSession*> seen;
    size_t next = 0;
    auto& menu = kvp::ComputeSessionHolder::session_menu();
    // Later tests of this process run the real menu again.
    struct Restore {
        std::function<void(kvp::NormalFloatSession&, bool)>& slot;
        std::function<void(kvp::NormalFloatSession&, bool)> saved;
        ~Restore() { slot = std::move(saved); }
    } restore{menu, menu};
    // The flag is the one given to run_menu, which has to pass it on at each entry.
    menu = [&](kvp::NormalFloatSession& session, bool flag) {
        EXPECT_TRUE(flag);
        seen.push_back(&session);
        // The index advances before the step runs, so a step that throws is still used up. If the
        // loop enters the menu more often than scripted, at() throws instead of reading past the
        // end.
        steps.at(next++)(session);
    };

    auto slots = kvp::SessionSlots::create();
    kvp::NormalFloatSessionS swap_template(2, slots);
    auto bad_session = kvp::Object::create();
    bad_session->add_string("Mode", "tape");

    kvp::ComputeSessionHolder holder;
    auto* first = holder.current();
    // Moves the bad session out of its pointer, so this step can run just once.
    steps.push_back([&](kvp::NormalFloatSession&) {
        throw kvp::ConfigLoadException(root_with(std::move(bad_session)));
    });
    steps.push_back([&](kvp::NormalFloatSession&) {
        throw kvp::ConfigLoadException(root_with(swap_template.to_config()));
    });
    steps.push_back([](kvp::NormalFloatSession&) { throw kvp::ModeChangeException{true}; });
    // A plain return, with no exception, is what ends the loop.
    steps.push_back([](kvp::NormalFloatSession&) {});

    // The single newline answers the pause after the invalid file; the other steps read no input.
    ConsoleCapture capture("\n", false);
    holder.run_menu(true);

    // Four entries for four steps: bad file, swap file, mode change, return. It is an ASSERT
    // because the checks below index into the list.
    ASSERT_EQ(seen.size(), 4u);
    // The invalid file is reported, paused on, and the old session stays.
    EXPECT_EQ(seen[1], first);
    EXPECT_TRUE(contains(capture.output(), "Invalid Mode: tape")) << capture.output();
    EXPECT_TRUE(contains(capture.output(), kPausePrompt)) << capture.output();
    // The swap file replaces the holder's sessions; a mode change then
    // builds an in-memory session and makes it current.
    EXPECT_NE(seen[2], first);
    EXPECT_EQ(seen[3], holder.in_memory());
    // The loaded swap session is kept beside the new in-memory one after the mode change.
    EXPECT_NE(holder.swap(), nullptr);
}

}  // namespace
