// The Advanced Options menu: its five entries with their colours and
// screens, the answers it accepts, and what each entry does when chosen.
#include "menus/compute/advanced_options.h"

#include <gtest/gtest.h>

#include <string>

#include "child_process.h"
#include "console_capture.h"
#include "constants/logformula/log_formula_screen.h"
#include "core/console.h"
#include "core/fatal.h"
#include "menus/compute/swap_multiply_menus.h"
#include "menus/screens/compilation_options.h"
#include "menus/screens/hardware_features.h"
#include "session/validation_fixture.h"

namespace kvp::advanced_options_test {
namespace {

using Screen = void (*)();

// The menu is tested from two sides: its table of entries is read directly, and
// show_advanced_options is driven with scripted answers whose output is searched. One call handles
// one accepted choice and then returns, so the first line of a script picks the entry and the rest
// answers the screen it opens. Runs that try every entry happen in a child process, since one of
// them ends the program.
bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(AdvancedOptions, FiveEntriesInOrderEachOpeningItsScreen) {
    struct Row {
        const char* label;
        char colour;
        Screen screen;
    };
    // The position in this table is the number the user types, so reordering the entries changes
    // what each answer opens.
    const Row rows[] = {
        {"Benchmark Validator", 'T', benchmark_validator_screen},
        {"Log(n) Formula Generator", 'T', log_formula_screen},
        {"Hardware Features", 'T', show_hardware_features},
        {"Compilation Options", 'T', show_compilation_options},
        {"Test Swap Multiply", 'Y', run_swap_multiply_test},
    };
    const ConsoleMenu& menu = advanced_options_menu();
    EXPECT_EQ(menu.title, "Advanced Options");
    // This has to stop the test on a mismatch, because the loop below indexes rows by the menu's
    // own count.
    ASSERT_EQ(menu.entries.size(), std::size(rows));
    for (size_t i = 0; i < menu.entries.size(); i++) {
        SCOPED_TRACE(rows[i].label);
        const ConsoleMenuEntry& entry = menu.entries[i];
        EXPECT_EQ(entry.label, rows[i].label);
        EXPECT_EQ(entry.colour, rows[i].colour);
        EXPECT_FALSE(entry.test);
        // target gives a pointer only if the action holds a plain function pointer of exactly this
        // type. An entry wrapped in a lambda would yield null here, even if it called the right
        // screen.
        const Screen* target = entry.action.target<Screen>();
        ASSERT_NE(target, nullptr);
        EXPECT_EQ(*target, rows[i].screen);
    }
    // Both calls must hand out the same object, not an equal copy.
    EXPECT_EQ(&advanced_options_menu(), &menu);
}

TEST(AdvancedOptions, OffersZeroToFourWithoutRunAllAndRefusesFive) {
    ASSERT_TRUE(test::write_bytes("run.txt", test::sealed_validation_text()));
    // 5 is one past the last entry and is refused, 0 opens the validator, and "run" answers its
    // path prompt. The file is run.txt, so the name is accepted without its extension.
    test::ConsoleCapture capture("5\n0\nrun\n", false);
    show_advanced_options();
    const std::string out = capture.output();
    EXPECT_TRUE(has(out, "Advanced Options\n\n"
                         "  0         Benchmark Validator\n"
                         "  1         Log(n) Formula Generator\n"
                         "  2         Hardware Features\n"
                         "  3         Compilation Options\n"
                         "  4         Test Swap Multiply\n\n\n"))
        << out;
    EXPECT_FALSE(has(out, "Run All")) << out;
    EXPECT_FALSE(has(out, "  5  ")) << out;
    // 5 asked again, then 0 taken: the validator checks the file and the
    // menu returns to its caller.
    EXPECT_TRUE(has(out, "option: Out of range: 0 to 4\noption: ")) << out;
    EXPECT_TRUE(has(out, "Enter Path of Validation File:\n\nFile Format: UTF-8\n")) << out;
    EXPECT_TRUE(has(out, "Validation Passed!\n")) << out;
}

TEST(AdvancedOptions, EveryEntryIsAcceptedAndRunsItsScreen) {
    struct Case {
        const char* input;
        const char* shown;
    };
    const Case cases[] = {
        // A file that fails still returns to the menu's caller.
        {"0\nrun.txt\n", "Validation Passed!"},
        {"0\nedited.txt\n", "Validation Failed: File is either invalid or has been tampered with."},
        {"1\n2\n100\n", "Primary Formula:"},
        // The screens of 2 and 3 are only seen to return (their wiring is
        // checked above).
        {"2\n", ""},
        {"3\n", ""},
        {"4\n", "This is developer-only feature"},
    };
    const std::string sealed = test::sealed_validation_text();
    std::string edited = sealed;
    // One letter changes, "Yes" to "Nes", and the length stays the same, so only a check of the
    // content can reject the file.
    edited[edited.find("Yes")] = 'N';
    ASSERT_TRUE(test::write_bytes("run.txt", sealed));
    ASSERT_TRUE(test::write_bytes("edited.txt", edited));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        // The swap test's settings menu ends the program at the end of input.
        const test::ChildResult child = test::run_in_child(
            [] {
                Console::color_enabled = false;
                pause_on_exit = false;
                show_advanced_options();
                Console::print("RETURNED\n");
            },
            c.input);
        // The search starts at the first option prompt, so text of the menu's own list cannot
        // satisfy it. An empty expected text is found in any output, which leaves those cases to
        // the exit code and the marker.
        const std::string after_menu = child.output.substr(child.output.find("option: "));
        EXPECT_TRUE(has(after_menu, c.shown)) << child.output;
        // The conversion to std::string makes this compare characters; two char pointers would
        // compare addresses.
        if (std::string(c.input) == "4\n") {
            EXPECT_EQ(child.exit_code, 1) << child.output;
            EXPECT_TRUE(has(child.output, "Unexpected end of input.")) << child.output;
        } else {
            EXPECT_EQ(child.exit_code, 0) << child.output;
            // The marker is printed after show_advanced_options, so it proves that the menu came
            // back to its caller and did not merely exit with 0.
            EXPECT_TRUE(has(child.output, "RETURNED\n")) << child.output;
        }
    }
}

}  // namespace
}  // namespace kvp::advanced_options_test
