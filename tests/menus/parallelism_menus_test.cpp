/*
 * Feeds typed answers to the parallel settings screen and to the menus it opens, then checks the
 * text they print and the configuration they leave behind. Most cases go through one path: build a
 * configuration around a named framework, run the screen on a script under a console capture, and
 * compare the captured output and the changed fields. Framework lines, task decomposition,
 * sequential dispatch and the framework list are also called directly, without the screen around
 * them. A script has to carry enough answers to leave the screen, because input that ends at a
 * prompt ends the process. The tests that fake a machine or run out of input therefore work in a
 * separate process.
 */
#include "menus/parallelism_menus.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

#include "child_process.h"
#include "config/object.h"
#include "console_capture.h"
#include "core/console.h"
#include "hang_guard.h"
#include "platform/parallel/parallel_framework.h"
#include "platform/parallel/parallelism.h"
#include "platform/parallel/spawn_async.h"
#include "platform/topology/env_test_util.h"
#include "worker_thread_cap.h"

namespace kvp {
namespace {

// Counts overlapping matches, since each search restarts one character after the last hit: "aa" is
// found twice in "aaa". The tests use it to count prompts and messages, where a plain find could
// not tell one refusal from two.
size_t parallel_count(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) count++;
    return count;
}

// Stores the numbers without any range check, so a test can start from values the menus themselves
// would refuse. The framework is newly created with its own defaults, and the configuration owns
// it.
ParallelConfig parallel_config_with(const char* framework, uint64_t threads = 12, uint64_t tasks = 24) {
    ParallelConfig config;
    config.threads = threads;
    config.tasks = tasks;
    config.framework = create_framework(framework);
    return config;
}

// The capture has to exist before the screen runs and is read before it goes out of scope. The
// input needs a final 0 for the screen's own prompt; without it the run ends in the end-of-input
// exit and never returns here.
std::string run_parallel_screen(ParallelConfig& config, const std::string& input) {
    test::ConsoleCapture capture(input, false);
    show_parallel_settings(config);
    return capture.output();
}

// Includes the line breaks on both sides, so a match also proves the message stands on a line of
// its own.
const std::string kDecompositionRefusal = "\nPlease choose a number between 1 and 65,536.\n";

// Compares the whole screen, so a moved blank or a lost empty line fails. A stored worker count of
// 0 is drawn as "Unlimited", and the 12 in option 1 comes from config.threads. The typed 0 isn't
// part of the captured text, which therefore ends at the prompt.
TEST(ParallelSettingsScreen, PushPoolScreenAsDrawn) {
    ParallelConfig config = parallel_config_with("pushpool");
    EXPECT_EQ(run_parallel_screen(config, "0\n"),
              "\n\nParallelization Settings:\n"
              "\n"
              "Current Settings: (select option # to change setting)\n\n"
              "   1    Restore defaults for 12 logical cores.\n"
              "\n"
              "   2    Task Decomposition:     24\n"
              "   3    Framework:  Push Pool\n"
              "\n"
              "   4    Worker Threads:             Unlimited\n"
              "   5    Thread Randomization:       Enabled\n"
              "   6    Max Sequential Dispatch:    64\n"
              "\n"
              "   0    Done!\n"
              "\n\n"
              "option: ");
}

// With no framework lines the options stop at 3, and the empty line that normally closes that
// group must vanish with it. The four-digit values also pin the thousands separators.
TEST(ParallelSettingsScreen, NoneShowsNoFrameworkLinesAndNoExtraEmptyLine) {
    ParallelConfig config = parallel_config_with("none", 1234, 2048);
    EXPECT_EQ(run_parallel_screen(config, "0\n"),
              "\n\nParallelization Settings:\n"
              "\n"
              "Current Settings: (select option # to change setting)\n\n"
              "   1    Restore defaults for 1,234 logical cores.\n"
              "\n"
              "   2    Task Decomposition:     2,048\n"
              "   3    Framework:  None (No Multi-threading)\n"
              "\n"
              "   0    Done!\n"
              "\n\n"
              "option: ");
}

TEST(ParallelSettingsScreen, FrameworkLinesOfTheOtherTypes) {
    struct Case {
        const char* framework;
        std::string lines;
    };
    const Case cases[] = {
        {"cppasync",
         "   4    Launch Policy:              std::launch::async\n"
         "   5    Max Sequential Dispatch:    64\n\n"},
        {"spawn", "   4    Max Sequential Dispatch:    64\n\n"},
        // The queue's label is padded to 24, not 32.
        {"taskqueue", "   4    Worker Threads:     Unlimited\n\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.framework);
        ParallelConfig config = parallel_config_with(c.framework);
        const std::string out = run_parallel_screen(config, "0\n");
        // The searched text runs unbroken from the framework's label to the Done line, so an
        // extra, missing or reordered setting between them breaks the match.
        EXPECT_NE(out.find("Framework:  " + std::string(find_framework_type(c.framework).label()) + "\n\n" + c.lines +
                           "   0    Done!\n"),
                  std::string::npos)
            << out;
    }
}

// One number past the last listed option is asked again without a redraw;
// the last one is carried out (and the screen drawn again).
TEST(ParallelSettingsScreen, PromptRangeFollowsTheFrameworkLines) {
    struct Case {
        const char* framework;
        // Highest option number the screen accepts with this framework: 3 for the fixed lines plus
        // one for each framework setting, so pushpool with three settings ends at 6.
        uint64_t last;
        const char* answer_after_last;  // what the last option asks, if anything
    };
    const Case cases[] = {
        {"none", 3, "0\n"},          // 3 opens the list; 0 picks "none"
        {"cppasync", 5, "4\n"},      // Value =
        {"spawn", 4, "4\n"},         // Value =
        {"taskqueue", 4, "1\n"},     // Threads
        {"pushpool", 6, "4\n"},      // Value =
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.framework);
        ParallelConfig refused = parallel_config_with(c.framework);
        // For pushpool this types 7 and then 0. The 7 is refused, which gives two prompts under a
        // single heading.
        const std::string out = run_parallel_screen(refused, std::to_string(c.last + 1) + "\n0\n");
        EXPECT_EQ(parallel_count(out, "Parallelization Settings:"), 1u);
        EXPECT_EQ(parallel_count(out, "option: "), 2u);

        ParallelConfig taken = parallel_config_with(c.framework);
        // For pushpool the script is 6, 4, 0: the option, the answer to its question, and the
        // exit. The heading appears twice because the screen is drawn again after the option was
        // carried out.
        const std::string again = run_parallel_screen(taken, std::to_string(c.last) + "\n" + c.answer_after_last + "0\n");
        EXPECT_EQ(parallel_count(again, "Parallelization Settings:"), 2u) << again;
    }
}

TEST(ParallelSettingsScreen, PushPoolOptionsFourFiveSix) {
    // Fixes the worker thread cap for the whole test, so the capped value and the message don't
    // depend on the machine running it.
    test::WorkerThreadCapScope cap(65536);
    ParallelConfig config = parallel_config_with("pushpool");
    // Traced: 4 asks for threads and gets 100000, 5 flips randomization without a question, 6 asks
    // for a value and gets 3, 65537 and then 1000, and 0 leaves.
    const std::string out = run_parallel_screen(config, "4\n100000\n5\n6\n3\n65537\n1000\n0\n");
    // A cast to a reference throws when the type is wrong, so a replaced framework fails the test
    // here and no null pointer can be used below.
    auto& pool = dynamic_cast<PushPoolFrameworkBase&>(*config.framework);
    EXPECT_EQ(pool.WorkerThreads, 65536u);
    EXPECT_EQ(parallel_count(out, "WorkerThreads: 100,000 asked, capped at 65,536 (the test's cap).\n"), 1u);
    EXPECT_FALSE(pool.Randomization);
    EXPECT_EQ(pool.MaxSequentialDispatch, 1000u);
    // The remaining checks read the redrawn screens, which shows that each change reaches the
    // display as well as the object.
    EXPECT_NE(out.find("\nThreads (0 for unlimited threads): "), std::string::npos);
    EXPECT_NE(out.find("   4    Worker Threads:             65,536\n"), std::string::npos);
    EXPECT_NE(out.find("   5    Thread Randomization:       Disabled\n"), std::string::npos);
    EXPECT_NE(out.find("   6    Max Sequential Dispatch:    1,000\n"), std::string::npos);
    // 3 and 65537 were refused silently.
    EXPECT_EQ(parallel_count(out, "Value = "), 3u);
    EXPECT_EQ(out.find("Please choose"), std::string::npos);
}

TEST(ParallelFrameworkLines, ThreadCountsAreCappedAndZeroIsUnlimited) {
    struct Case {
        const char* framework;
        const char* answer;
        uint64_t stored;
    };
    // The machine's cap, here 64, below the settings' own 65,536.
    test::WorkerThreadCapScope cap(64);
    const Case cases[] = {
        {"taskqueue", "100000\n", 64}, {"pushpool", "100000\n", 64}, {"taskqueue", "65\n", 64},
        {"pushpool", "64\n", 64},      {"taskqueue", "0\n", 0},     {"pushpool", "18446744073709551615\n", 64},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.framework) + " " + c.answer);
        std::unique_ptr<ParallelFramework> framework = create_framework(c.framework);
        // 9 is none of the expected results, so a stored 0 or 64 must come from the answer and
        // can't be a value left untouched.
        framework->WorkerThreads = 9;
        test::ConsoleCapture capture(c.answer, false);
        // Offsets count from the framework's own first setting, so 0 here is what the full screen
        // offers as option 4.
        framework_settings_menu(*framework, 0);
        EXPECT_EQ(framework->WorkerThreads, c.stored);
        // The message belongs only to answers that were lowered. 64 equals the cap and is stored
        // silently, 65 is lowered with a message, and 0 stays 0 because it means unlimited.
        const bool capped = c.stored == 64 && std::string(c.answer) != "64\n";
        EXPECT_EQ(parallel_count(capture.output(), "WorkerThreads: "), capped ? 1u : 0u) << capture.output();
        if (capped) {
            EXPECT_NE(capture.output().find(" asked, capped at 64 (the test's cap).\n"), std::string::npos);
        }
    }
    std::unique_ptr<ParallelFramework> queue = create_framework("taskqueue");
    test::ConsoleCapture capture("", false);
    queue->WorkerThreads = 3;
    // The second argument is the number given to the first setting line, so the same lines can be
    // drawn under any numbering.
    print_framework_settings(*queue, 7);
    EXPECT_EQ(capture.take(), "   7    Worker Threads:     3\n");
}

TEST(ParallelFrameworkLines, UnknownOffsetsDoNothing) {
    for (const char* name : {"none", "cppasync", "spawn", "taskqueue", "pushpool"}) {
        SCOPED_TRACE(name);
        std::unique_ptr<ParallelFramework> framework = create_framework(name);
        test::ConsoleCapture capture("", false);
        // The result is the number after the last line drawn. Pushpool draws 4, 5 and 6, so next
        // is 7 and next - 4 is 3, the first offset without a setting.
        const uint64_t next = print_framework_settings(*framework, 4);
        // Drops the drawn lines, so the empty output expected below speaks for the two menu calls
        // alone.
        capture.clear();
        // The settings are taken as an object before the calls and compared as text afterwards,
        // which covers every setting in it without naming fields per framework.
        const std::unique_ptr<Object> before = framework->settings_object();
        framework_settings_menu(*framework, next - 4);
        framework_settings_menu(*framework, 100);
        EXPECT_EQ(capture.output(), "");
        EXPECT_EQ(framework->settings_object()->to_text(), before->to_text());
    }
}

TEST(ParallelFrameworkLines, LaunchPolicyFlips) {
    ParallelConfig config = parallel_config_with("cppasync");
    // Two flips end where they began, so the changed policy can be seen only in the screen drawn
    // between them.
    const std::string out = run_parallel_screen(config, "4\n4\n0\n");
    EXPECT_NE(out.find("   4    Launch Policy:              std::launch::async | std::launch::deferred\n"),
              std::string::npos);
    EXPECT_TRUE(dynamic_cast<AsyncFramework&>(*config.framework).AsyncOnly);
}

TEST(TaskDecomposition, OutOfRangeIsAskedAgainWithItsMessage) {
    struct Case {
        const char* input;
        uint64_t stored;
        size_t refusals;
    };
    const Case cases[] = {
        {"65536\n", 65536, 0},
        {"1\n", 1, 0},
        {"0\n65537\n65536\n", 65536, 2},
        {"18446744073709551615\n12\n", 12, 1},
        {"-1\n5\n", 5, 1},  // 2^64 - 1 in two's complement
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        // Starts from 4 tasks, a value no case expects, so the stored number must have come from
        // the input.
        ParallelConfig config = parallel_config_with("none", 4, 4);
        test::ConsoleCapture capture(c.input, false);
        menu_task_decomposition(config);
        EXPECT_EQ(config.tasks, c.stored);
        EXPECT_EQ(parallel_count(capture.output(), kDecompositionRefusal), c.refusals);
    }
}

TEST(TaskDecomposition, ExplanationAndPrompt) {
    ParallelConfig config = parallel_config_with("none", 4, 4);
    test::ConsoleCapture capture("7\n", false);
    menu_task_decomposition(config);
    // The text ends directly at the prompt: an accepted answer prints nothing more.
    EXPECT_EQ(capture.output(),
              "\n\nTarget Task Decomposition\n"
              "\n"
              "In order to parallelize a task, it must be decomposed to smaller tasks.\n"
              "However, decomposing tasks incurs CPU and memory overhead.\n"
              "\n"
              "  - With fewer tasks, you have less overhead, but you may not achieve high\n"
              "    utilization of the processor cores.\n"
              "\n"
              "  - With more tasks, you have more overhead, but better CPU utilization.\n"
              "\n"
              "At minimum value, this should be at least the # of logical cores. But it may\n"
              "be optimal to go even higher. This is known as \"over-decomposition\".\n"
              "\n"
              "Task Decomposition: ");
}

TEST(TaskDecomposition, ThroughTheScreenOption2) {
    ParallelConfig config = parallel_config_with("pushpool");
    // The first 0 answers the task question and is refused there; only the last 0 reaches the
    // screen's own prompt and leaves it.
    const std::string out = run_parallel_screen(config, "2\n0\n65537\n65536\n0\n");
    EXPECT_EQ(config.tasks, 65536u);
    EXPECT_EQ(parallel_count(out, kDecompositionRefusal), 2u);
    EXPECT_NE(out.find("   2    Task Decomposition:     65,536\n"), std::string::npos);
}

TEST(MaxSequentialDispatch, ThreeIsAskedAgainSilentlyFourIsKept) {
    uint64_t value = 64;
    test::ConsoleCapture capture("3\n4\n", false);
    menu_max_sequential_dispatch(value, 0);
    EXPECT_EQ(value, 4u);
    // Taking the output also empties the capture, which the empty comparison at the end of this
    // test relies on.
    const std::string out = capture.take();
    EXPECT_EQ(parallel_count(out, "Value = "), 2u);
    EXPECT_EQ(out.find("Please"), std::string::npos);
    EXPECT_EQ(out.find("\n\n\nMax Sequential Dispatch\n\n"
                       "    This parameter puts a limit on the maximum number of tasks that can be\n"),
              0u)
        << out;
    EXPECT_NE(out.find("recursive dispatch generations.\n\n\nValue = "), std::string::npos);

    // Any other offset asks nothing.
    capture.set_input("9\n");
    menu_max_sequential_dispatch(value, 1);
    EXPECT_EQ(value, 4u);
    EXPECT_EQ(capture.output(), "");
}

TEST(FrameworkList, ListsTheTypesAndMakesAFreshOne) {
    ParallelConfig config = parallel_config_with("pushpool");
    // Marks the old object. Picking the same type again must still build a new framework, and the
    // 5 would survive if the old one were kept.
    config.framework->WorkerThreads = 5;
    const std::string out = run_parallel_screen(config, "3\n4\n0\n");
    EXPECT_NE(out.find("option: \n\n\n"
                       "Select a Parallel Framework:\n"
                       "\n"
                       "   0    None (No Multi-threading)\n"
                       "   1    C++ std::async()\n"
                       "   2    Thread Spawn (1 Thread/Task)\n"
                       "   3    Central Dispatch Queue\n"
                       "   4    Push Pool\n"
                       "\n\n"
                       "option: "),
              std::string::npos)
        << out;
    // The old settings are gone with the old framework.
    EXPECT_EQ(config.framework->WorkerThreads, 0u);
    EXPECT_STREQ(config.framework->name(), "pushpool");
}

TEST(FrameworkList, ChoiceGivesThatTypesDefaults) {
    // The list runs from 0 to 4, so 5 is refused and asked again, and 1 then picks cppasync.
    test::ConsoleCapture capture("5\n1\n", false);
    std::unique_ptr<ParallelFramework> chosen = select_parallel_framework();
    // Stops the test on a wrong type before the cast below is tried.
    ASSERT_STREQ(chosen->name(), "cppasync");
    auto& async = dynamic_cast<AsyncFramework&>(*chosen);
    EXPECT_TRUE(async.AsyncOnly);
    EXPECT_EQ(async.MaxSequentialDispatch, 64u);
    EXPECT_EQ(parallel_count(capture.output(), "option: "), 2u);
}

// The core tables are built once per process, so each machine gets its own.
TEST(ParallelSettingsRestoreDeathTest, OptionOneSizesForTheOnlineProcessors) {
    struct Case {
        uint64_t processors;
        uint64_t tasks;
    };
    for (const Case c : {Case{12, 24}, Case{16, 16}}) {
        SCOPED_TRACE(c.processors);
        test::in_fresh_process("restore-" + std::to_string(c.processors), [c] {
            // The fake machine must be in place before detection runs, and must stay alive while
            // the screen uses what was detected.
            test::FakeMachine machine("machine", c.processors);
            test::detect_machine();
            // Framework and task count both differ from what option 1 should set, so leftovers
            // can't pass for restored defaults. 12 processors give 24 tasks, while 16 give 16.
            ParallelConfig config = parallel_config_with("none", 3, 5);
            run_parallel_screen(config, "1\n0\n");
            EXPECT_EQ(config.tasks, c.tasks);
            EXPECT_EQ(config.threads, 3u);  // shown, never changed here
            ASSERT_STREQ(config.framework->name(), "pushpool");
            auto& pool = dynamic_cast<PushPoolFrameworkBase&>(*config.framework);
            EXPECT_EQ(pool.MaxSequentialDispatch, 64u);
            EXPECT_EQ(pool.WorkerThreads, 0u);
            EXPECT_TRUE(pool.Randomization);
        });
    }
}

// 40000 ends at 65536, the largest count the task question accepts. The values 32768 and 1 come
// back unchanged.
TEST(ParallelSettingsRestore, LargeMachinesAreCappedAt65536Tasks) {
    ParallelConfig config;
    config.set_defaults(40000);
    EXPECT_EQ(config.tasks, 65536u);
    config.set_defaults(32768);
    EXPECT_EQ(config.tasks, 32768u);
    config.set_defaults(1);
    EXPECT_EQ(config.tasks, 1u);
}

// Every question here meets the end of the input: the program ends instead
// of reading it as an answer, and no re-asking loop spins.
TEST(ParallelSettingsScreen, EveryPromptEndsAtTheEndOfInput) {
    struct Case {
        const char* input;
        const char* last_prompt;
    };
    const Case cases[] = {
        {"", "option: "},
        {"2\n", "Task Decomposition: "},
        {"2\n0\n", "Task Decomposition: "},
        {"2\n65537\n", "Task Decomposition: "},
        {"3\n", "option: "},
        {"4\n", "Threads (0 for unlimited threads): "},
        {"6\n", "Value = "},
        {"6\n3\n", "Value = "},
        {"5\n", "option: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        // A child process is needed because the ended input exits the program, which would
        // otherwise take the test runner down with it.
        const test::ChildResult child = test::run_in_child(
            [] {
                // Turns an endlessly repeating prompt into a failure instead of a stuck test run.
                test::HangGuard guard(30);
                // Pushpool is used because scripts 4, 5 and 6 rely on its three settings. Option 5
                // asks nothing, so its script runs dry at the screen's next prompt.
                ParallelConfig config = parallel_config_with("pushpool");
                config.framework->WorkerThreads = 7;
                show_parallel_settings(config);
                // Reaching here means an ended input was taken as an answer.
                Console::print("\nLEFT THE SCREEN\n");
            },
            c.input);
        // Exit code and message together tell the intended stop from a crash or a normal return.
        EXPECT_EQ(child.exit_code, 1);
        EXPECT_NE(child.output.find(c.last_prompt), std::string::npos);
        EXPECT_NE(child.output.find("Unexpected end of input."), std::string::npos) << child.output;
        EXPECT_EQ(child.output.find("LEFT THE SCREEN"), std::string::npos);
    }
}

}  // namespace
}  // namespace kvp
