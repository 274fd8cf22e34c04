/*
 * Runs the program-ending calls in child processes and compares exit code and output, since a call
 * that never returns cannot be checked from inside. Each child body first sets the colour and
 * pause globals, because these decide what is printed, and then ends the program. The simple cases
 * fix the order of message, colour reset, pause prompt and exit handlers. The later ones end the
 * program twice, from several threads at once, or from a worker thread.
 */
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/console_colours.h"
#include "support/child_process.h"
#include "core/console.h"
#include "core/console_io.h"
#include "core/fatal.h"

namespace {

namespace Console = kvp::Console;
using kvp::test::run_in_child;

using namespace kvp::test::colours;

// What the "pause" option leaves behind for a given level.
void set_pause(int32_t level) {
    kvp::pause_level = level;
    // The two globals are set together so that they agree. The limit lies between -2, which does
    // not pause, and -1, which does.
    kvp::pause_on_exit = level >= -1;
}

TEST(FatalError, MessageInRedThenExitCodeOne) {
    auto result = run_in_child([] {
        Console::color_enabled = true;
        // Level -2 keeps the pause prompt out of the output, so the expected text can stop at the
        // reset.
        set_pause(-2);
        kvp::fatal_error("Large heap allocation failed.");
    });
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(result.output, "\n\n" + kRed + "Large heap allocation failed.\n" + kWhite + "\n\n" + kReset);
}

TEST(FatalError, NullMessagePrintsOnlyTwoLineFeeds) {
    for (bool colors : {true, false}) {
        auto result = run_in_child([colors] {
            Console::color_enabled = colors;
            set_pause(-2);
            kvp::fatal_error(nullptr);
        });
        EXPECT_EQ(result.exit_code, 1);
        // With colours off the white code disappears, but the reset is still written.
        EXPECT_EQ(result.output, (colors ? kWhite : "") + "\n\n" + kReset);
    }
}

TEST(FatalError, PauseRuleByLevel) {
    struct Case {
        int32_t level;
        bool pauses;
    };
    // Covers both sides of the limit, with -2 and -1 as the neighbours that give different
    // answers.
    const Case cases[] = {{-3, false}, {-2, false}, {-1, true}, {0, true}, {1, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.level);
        auto result = run_in_child(
            [level = c.level] {
                Console::color_enabled = false;
                set_pause(level);
                kvp::fatal_error("Stop.");
            },
            "anything typed\n");
        EXPECT_EQ(result.exit_code, 1);
        // One line feed ends the message and two follow it. The typed input is not part of the
        // expected output.
        std::string expected = "\n\nStop.\n\n\n" + kReset;
        if (c.pauses) expected += kPrompt;
        EXPECT_EQ(result.output, expected);
    }
}

TEST(FatalError, PausePromptIsPrintedBlankAndAnswerEchoedInTeal) {
    auto result = run_in_child(
        [] {
            Console::color_enabled = true;
            set_pause(0);
            kvp::exit_program(1);
        },
        "");  // closed input: the pause must not wait
    EXPECT_EQ(result.exit_code, 1);
    // Teal is switched on for the answer and white follows at once, because the closed input gives
    // nothing to echo.
    EXPECT_EQ(result.output, kReset + kPrompt + kTeal + kWhite);
}

TEST(ExitProgram, ExitsWithTheCodeAndRunsExitHandlers) {
    auto result = run_in_child([] {
        Console::color_enabled = true;
        set_pause(-2);
        std::atexit([] { Console::print("handler", ' '); });
        kvp::exit_program(3);
    });
    EXPECT_EQ(result.exit_code, 3);
    // The handler's text comes after the reset, so handlers run once the console colours are
    // restored.
    EXPECT_EQ(result.output, kReset + "handler");
}

TEST(ExitProgram, DeathTestStyleWorks) {
    // Set in the test process before gtest starts its child, so the child does not stop at the
    // pause.
    set_pause(-2);
    EXPECT_EXIT(kvp::fatal_error("x"), testing::ExitedWithCode(1), "");
}

// An exit handler that ends the program again must not run the handlers a
// second time; the first code stands.
TEST(ExitProgram, ReentryFromAnExitHandlerKeepsTheFirstCode) {
    auto result = run_in_child([] {
        Console::color_enabled = false;
        set_pause(-2);
        std::atexit([] {
            Console::print("[handler]", ' ');
            kvp::fatal_error("again");
        });
        kvp::exit_program(2);
    });
    EXPECT_EQ(result.exit_code, 2);
    // The first call writes the reset and starts the handlers. The nested fatal_error still prints
    // its message, but adds no second reset and does not replace code 2 with 1.
    EXPECT_EQ(result.output, kReset + "[handler]\n\nagain\n\n\n");
}

// Several threads end the program at once: one wins, its code is the exit
// code, and reset, pause and handlers happen exactly once.
TEST(ExitProgram, ConcurrentEndsExitOnce) {
    // The order of the threads differs from run to run, so the race is repeated in a new child
    // each time.
    for (int round = 0; round < 20; round++) {
        auto result = run_in_child(
            [] {
                Console::color_enabled = false;
                // Level 0 asks for the pause, so a prompt printed twice would be noticed; the
                // empty input lets it end at once.
                set_pause(0);
                std::atexit([] { Console::print("[handler]", ' '); });
                std::vector<std::thread> threads;
                for (int i = 0; i < 8; i++) {
                    // The index is captured by value, since the loop changes it while the threads
                    // run.
                    threads.emplace_back([i] {
                        if (i % 2 == 0) {
                            // Even threads give the codes 10, 12, 14 and 16; odd ones end with
                            // code 1 and a message. The exit code therefore tells which kind of
                            // thread won.
                            kvp::exit_program(10 + i);
                        } else {
                            kvp::fatal_error(("thread " + std::to_string(i)).c_str());
                        }
                    });
                }
                for (auto& t : threads) t.join();  // never returns
            },
            "");
        ASSERT_EQ(result.term_signal, 0) << result.output;
        const std::string& out = result.output;
        auto count = [&out](const std::string& piece) {
            size_t n = 0;
            // Each search restarts one character after the last match, so the loop moves on and
            // stops at npos.
            for (size_t at = out.find(piece); at != std::string::npos; at = out.find(piece, at + 1)) n++;
            return n;
        };
        EXPECT_EQ(count(kReset), 1u) << out;
        EXPECT_EQ(count(kPrompt), 1u) << out;
        // Ended from worker threads: exit handlers are skipped, never run twice.
        EXPECT_EQ(count("[handler]"), 0u) << out;
        EXPECT_LE(count("thread "), 1u) << out;
        // Code 1 can come only from a fatal_error thread, and the winner's message must then be
        // there once.
        if (result.exit_code == 1) {
            EXPECT_EQ(count("thread "), 1u) << out;
        } else {
            EXPECT_TRUE(result.exit_code >= 10 && result.exit_code <= 16 && result.exit_code % 2 == 0)
                << result.exit_code;
            // When an exit_program thread wins, no losing thread may leave a message behind, so
            // the output is exactly reset and prompt.
            EXPECT_EQ(out, kReset + kPrompt);
        }
    }
}

}  // namespace

namespace {

struct DestroyedLoudly {
    ~DestroyedLoudly() { std::fputs("static destructor ran\n", stdout); }
};

// A worker thread that ends the program must not run static destructors
// while the main thread is still alive.
TEST(ExitProgram, FromAWorkerThreadSkipsStaticDestructors) {
    auto result = kvp::test::run_in_child([] {
        // A local static is constructed when control passes here, which also registers its
        // destructor for a normal exit. Its text would then show up in the output compared below.
        static DestroyedLoudly loud;
        (void)loud;
        kvp::Console::color_enabled = false;
        kvp::pause_on_exit = false;
        std::thread worker([] { kvp::fatal_error("worker failed"); });
        // Keeps the main thread alive and waiting while the worker ends the process.
        worker.join();
    });
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(result.output, "\n\nworker failed\n\n\n\x1b[39;49m");
}

}  // namespace
