/*
 * Checks the console's base layer: colour letters, the print and line helpers, the capture used by
 * the tests, the state a test starts in, and the real standard streams. Most tests install a
 * ConsoleCapture, which takes over output and input until its scope ends, and compare bytes. The
 * stream tests run in a child process instead, because they need real pipes and because a stream's
 * wide orientation can't be undone once set.
 */
#include <clocale>
#include <cstdlib>
#include <cwchar>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "core/console_colours.h"
#include "support/child_process.h"
#include "support/console_capture.h"
#include "core/console.h"
#include "core/console_input.h"
#include "core/console_io.h"
#include "core/fatal.h"
#include "core/options.h"

namespace {

using kvp::test::ConsoleCapture;
namespace Console = kvp::Console;

using namespace kvp::test::colours;

struct ColorCase {
    char letter;
    const char* sequence;
};

// Capitals select the 01 form and small letters the 22 form of the same colour: 'R' is 01;31, 'r'
// is 22;31. The blank writes nothing, and the other characters tried, '\0' among them, fall back
// to white.
TEST(ConsoleColors, EveryLetterWritesItsSequenceOnlyWhenEnabled) {
    const ColorCase cases[] = {
        {'B', "\x1b[01;34m"}, {'G', "\x1b[01;32m"}, {'P', "\x1b[01;35m"}, {'R', "\x1b[01;31m"},
        {'T', "\x1b[01;36m"}, {'Y', "\x1b[01;33m"}, {'b', "\x1b[22;34m"}, {'g', "\x1b[22;32m"},
        {'p', "\x1b[22;35m"}, {'r', "\x1b[22;31m"}, {'t', "\x1b[22;36m"}, {'y', "\x1b[22;33m"},
        {' ', ""},            {'w', "\x1b[01;37m"}, {'W', "\x1b[01;37m"}, {'x', "\x1b[01;37m"},
        {'\0', "\x1b[01;37m"}, {'a', "\x1b[01;37m"}, {'z', "\x1b[01;37m"}, {'?', "\x1b[01;37m"},
    };
    for (const ColorCase& c : cases) {
        // The letter is shown as a number because '\0' would not be readable in a failure message.
        SCOPED_TRACE(testing::Message() << "letter " << static_cast<int>(c.letter));
        ConsoleCapture capture("", true);
        Console::set_color(c.letter);
        std::string on = capture.take();
        EXPECT_EQ(on, c.sequence);
        EXPECT_TRUE(on.empty() || on.size() == 8);

        capture.set_colors(false);
        Console::set_color(c.letter);
        EXPECT_EQ(capture.take(), "");
    }
}

// The returned count leaves out the sequence: 3 for "abc", though 11 bytes are written. Nothing
// switches back afterwards, so the later blank print would still appear red on a terminal.
TEST(ConsoleColors, PrintPutsTheEscapeBeforeTheText) {
    ConsoleCapture capture("", true);
    EXPECT_EQ(Console::print("abc", 'R'), 3u);
    EXPECT_EQ(capture.take(), kRed + "abc");
    EXPECT_EQ(Console::print("abc", ' '), 3u);
    EXPECT_EQ(capture.take(), "abc");

    capture.set_colors(false);
    EXPECT_EQ(Console::print("abc", 'R'), 3u);
    EXPECT_EQ(capture.take(), "abc");
}

TEST(ConsoleColors, PrintReturnsBytesNotCharacters) {
    ConsoleCapture capture("", false);
    EXPECT_EQ(Console::print("\xcf\x80", 'G'), 2u);  // one character, two bytes
    // The hex escape ends at 'x', which is no hex digit, so this is two wide characters.
    // print_wide counts those, not the three bytes they become.
    EXPECT_EQ(Console::print_wide(L"\x3c0x", 'G'), 2u);
    EXPECT_EQ(capture.take(), "\xcf\x80\xcf\x80x");
}

// The reset doesn't look at the colour flag, unlike set_color.
TEST(ConsoleColors, ResetIsWrittenEvenWithColorsOff) {
    for (bool on : {true, false}) {
        ConsoleCapture capture("", on);
        Console::reset_color();
        EXPECT_EQ(capture.take(), kReset) << "colors " << on;
    }
}

TEST(ConsoleLines, LineHelpers) {
    ConsoleCapture capture("", true);
    Console::println();
    EXPECT_EQ(capture.take(), "\n");
    Console::println_white();
    EXPECT_EQ(capture.take(), kWhite + "\n");
    Console::println_color("done", 'G');
    EXPECT_EQ(capture.take(), kGreen + "done\n");
    Console::println_color("plain", ' ');
    EXPECT_EQ(capture.take(), "plain\n");
}

// The blank line comes before the red, and white returns only after the last line feed. Passing
// true leaves red on for text that follows.
TEST(ConsoleLines, WarningSwitchesBackUnlessKeptRed) {
    ConsoleCapture capture("", true);
    Console::print_warning("Disk full.");
    EXPECT_EQ(capture.take(), "\n" + kRed + "Disk full.\n" + kWhite);
    Console::print_warning("Disk full.", true);
    EXPECT_EQ(capture.take(), "\n" + kRed + "Disk full.\n");

    capture.set_colors(false);
    Console::print_warning("Disk full.");
    EXPECT_EQ(capture.take(), "\nDisk full.\n");
}

// Here white returns before the line feed, the other way round from a warning.
TEST(ConsoleLines, YesNoLine) {
    ConsoleCapture capture("", true);
    Console::print_yes_no_line(false);
    EXPECT_EQ(capture.take(), kRed + "No" + kWhite + "\n");
    Console::print_yes_no_line(true);
    EXPECT_EQ(capture.take(), kGreen + "Yes" + kWhite + "\n");

    capture.set_colors(false);
    Console::print_yes_no_line(true);
    EXPECT_EQ(capture.take(), "Yes\n");
}

TEST(ConsoleCaptureSupport, RestoresBackendAndColorFlag) {
    bool before = Console::color_enabled;
    kvp::ConsoleIO::Backend* outer_backend = nullptr;
    {
        // The outer capture takes the opposite of the flag found and the inner one turns it back,
        // so a restore that failed at either level would show.
        ConsoleCapture outer("", !before);
        outer_backend = &kvp::ConsoleIO::backend();
        {
            ConsoleCapture inner("", before);
            Console::print("in", 'R');
            EXPECT_EQ(&kvp::ConsoleIO::backend(), static_cast<kvp::ConsoleIO::Backend*>(&inner));
        }
        EXPECT_EQ(Console::color_enabled, !before);
        EXPECT_EQ(&kvp::ConsoleIO::backend(), outer_backend);
        // The inner capture took the print, so nothing reached the outer one.
        EXPECT_EQ(outer.output(), "");
    }
    EXPECT_EQ(Console::color_enabled, before);
    EXPECT_EQ(&kvp::ConsoleIO::backend(), &kvp::ConsoleIO::stdio_backend());
}

// What every test process starts with.
TEST(TestEnvironment, PrivateFolderClosedInputNoPauses) {
    namespace fs = std::filesystem;
    // A folder of this test's own inside the process's private folder.
    fs::path cwd = fs::current_path();
    // rfind at position 0 is a test for a prefix.
    EXPECT_EQ(cwd.filename().string().rfind("test-", 0), 0u) << cwd;
    EXPECT_EQ(cwd.parent_path().filename().string().rfind("kalvenor-test-", 0), 0u) << cwd;
    EXPECT_TRUE(fs::is_empty(cwd)) << cwd;
    EXPECT_EQ(kvp::pause_level, -2);
    EXPECT_FALSE(kvp::pause_on_exit);
    EXPECT_EQ(kvp::thread_priority_level, 0);
    EXPECT_EQ(&kvp::ConsoleIO::backend(), &kvp::ConsoleIO::stdio_backend());
    auto result = kvp::test::run_in_child([] {
        // The child's input is the given text, not the parent's closed one.
        Console::print(Console::read_line(' '), ' ');
    }, "typed\n");
    EXPECT_EQ(result.output, "typed");
    // The closed input gives an empty line, not an error; input_ended() is asked after the read,
    // which is what meets the end.
    EXPECT_EQ(Console::read_line(' '), "");
    EXPECT_TRUE(kvp::ConsoleIO::backend().input_ended());
}

// The real standard streams: every print reaches the pipe at once, with the
// same bytes as the capture sees.
TEST(ConsoleStdio, NarrowOutputAndInput) {
    // "last" has no line feed, so reading it already meets the end of input and the child prints
    // "end" without a further read.
    auto result = kvp::test::run_in_child(
        [] {
            Console::color_enabled = true;
            Console::print("abc", 'R');
            std::string line = Console::read_line(' ');
            Console::print("[" + line + "]", ' ');
            line = Console::read_line(' ');
            Console::print("[" + line + "]", ' ');
            Console::print(kvp::ConsoleIO::backend().input_ended() ? "end" : "more", ' ');
        },
        "first\nlast");
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(result.output, kRed + "abc[first][last]end");
}

// When something has given the streams a wide orientation the console follows
// it and converts at the edge.
TEST(ConsoleStdio, FollowsWideOrientation) {
    auto result = kvp::test::run_in_child(
        [] {
            // The locale must be set first: a stream takes its encoding from the locale in force
            // when it becomes wide. Exit code 77 tells the parent that the locale is missing.
            if (std::setlocale(LC_ALL, "C.UTF-8") == nullptr) std::_Exit(77);
            std::fwide(stdout, 1);
            std::fwide(stdin, 1);
            Console::color_enabled = false;
            // The count stays in bytes, 3, although the stream receives two wide characters. A
            // wrong count ends the child with code 3, which the parent sees.
            if (Console::print("a\xcf\x80", ' ') != 3u) std::_Exit(3);
            std::string line = Console::read_line(' ');
            Console::print("[" + line + "]", ' ');
            std::wstring wide = Console::read_wide_line(' ');
            Console::print_wide(L"[" + wide + L"]", ' ');
        },
        "\xcf\x80\xcf\x80\nz\n");
    // Has to come before the check for exit code 0, or a system without the locale would fail
    // instead of skipping.
    if (result.exit_code == 77) GTEST_SKIP() << "no UTF-8 locale";
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(result.output, "a\xcf\x80[\xcf\x80\xcf\x80][z]");
}

}  // namespace
