// The pause after a warning waits only when the pause level lets it: below -1
// the prompt is shown and nothing is read, whatever the input holds.
#include <unistd.h>

#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "core/console.h"
#include "core/console_colours.h"
#include "core/console_input.h"
#include "core/fatal.h"
#include "support/child_process.h"
#include "support/console_capture.h"
#include "support/hang_guard.h"

namespace {

namespace Console = kvp::Console;

using namespace kvp::test::colours;

TEST(PauseByLevel, ReadsALineOnlyFromLevelMinusOneUp) {
    struct Case {
        int32_t level;
        std::string input;
        bool answered;    // what the pause returns
        std::string next; // the line read after it
    };
    const Case cases[] = {
        {-3, "typed\nnext\n", false, "typed"},
        {-2, "typed\nnext\n", false, "typed"},
        {-2, "", false, ""},
        {-1, "typed\nnext\n", true, "next"},
        {0, "typed\nnext\n", true, "next"},
        {1, "typed\n", true, ""},
        {1, "", false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.level) + " " + c.input);
        kvp::test::ConsoleCapture console(c.input, true);
        kvp::pause_level = c.level;
        const bool answered = Console::pause_by_level('w');
        kvp::pause_level = -2;
        EXPECT_EQ(answered, c.answered);
        // The same bytes whether or not a line was read.
        EXPECT_EQ(console.take(), kWhite + kPrompt + kTeal + kWhite);
        EXPECT_EQ(Console::read_line(' '), c.next);
    }
}

// The "press ENTER" step of the menus follows the same rule: a run at level
// -2 answers the next question with the next line, never loses it to a pause.
TEST(PauseByLevel, MenuPausesReadNothingBelowLevelMinusOne) {
    for (int32_t level : {-2, -1}) {
        SCOPED_TRACE(level);
        kvp::test::ConsoleCapture console("typed\nnext\n", true);
        kvp::pause_level = level;
        Console::pause(' ');
        kvp::pause_level = -2;
        EXPECT_EQ(console.take(), kPrompt + kTeal + kWhite);
        EXPECT_EQ(Console::read_line(' '), level == -2 ? "typed" : "next");
    }
}

// An input that stays open with nothing in it (no keyboard, nobody writing)
// does not hold up a pause at level -2.
TEST(PauseByLevel, OpenInputWithoutKeyboardDoesNotHoldItUp) {
    auto result = kvp::test::run_in_child([] {
        kvp::test::HangGuard guard;
        int never_written[2];
        if (pipe(never_written) != 0 || dup2(never_written[0], STDIN_FILENO) == -1) _exit(3);
        kvp::pause_level = -2;
        Console::color_enabled = false;
        Console::pause_by_level(' ');
        Console::print("\nreturned");
    });
    EXPECT_EQ(result.term_signal, 0);
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(result.output, kPrompt + "\nreturned");
}

}  // namespace
