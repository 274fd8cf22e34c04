// The BBP digit extractor through the program: the mode "bbp" and the main
// menu's entry open its screen over the default settings, and starting it
// ends the program with 1 while the run is not built.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "core/console.h"
#include "core/fatal.h"
#include "core/options.h"
#include "shell/entry.h"
#include "shell/program_output.h"
#include "support/child_process.h"

namespace kvp::bbp_mode_test {
namespace {

using test::ChildResult;
using test::contains;

ChildResult program_in_child(std::vector<const char*> argv, std::string_view input) {
    argv.insert(argv.begin(), "kalvenor");
    return test::run_in_child(
        [&] {
            Console::color_enabled = false;
            pause_level = -2;
            pause_on_exit = false;
            skip_warnings = true;
            end_program(run_program(static_cast<int>(argv.size()), argv.data()));
        },
        input);
}

const char* const title = "Kalvenor BBP Pi Digit Extractor v";
const char* const defaults_line = "  2     Hexadecimal Offset:     1,000,000,000\n";
const char* const not_available = "The BBP digit extraction is not available yet.";

TEST(BbpMode, ModeAndMainMenuEntryReachTheScreenAndTheRun) {
    struct Case {
        std::vector<const char*> argv;
        const char* input;
    };
    // Offset 0 first: a run over it is short once the run is built.
    const Case cases[] = {
        {{"pause:-2", "bbp"}, "2\n0\n0\n"},
        {{"pause:-2"}, "4\n2\n0\n0\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        const ChildResult result = program_in_child(c.argv, c.input);
        EXPECT_EQ(result.exit_code, 1);
        EXPECT_TRUE(contains(result.output, title)) << result.output;
        EXPECT_TRUE(contains(result.output, defaults_line)) << result.output;
        EXPECT_TRUE(contains(result.output, "  2     Hexadecimal Offset:     0\n")) << result.output;
        EXPECT_TRUE(contains(result.output, not_available)) << result.output;
    }
}

TEST(BbpMode, EndOfInputEndsTheModeWithoutARun) {
    struct Case {
        std::vector<const char*> argv;
        const char* input;
    };
    const Case cases[] = {{{"pause:-2", "bbp"}, ""}, {{"pause:-2"}, "4\n"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        const ChildResult result = program_in_child(c.argv, c.input);
        EXPECT_EQ(result.exit_code, 1);
        EXPECT_TRUE(contains(result.output, title)) << result.output;
        EXPECT_TRUE(contains(result.output, "Unexpected end of input.")) << result.output;
        EXPECT_FALSE(contains(result.output, not_available)) << result.output;
    }
}

}  // namespace
}  // namespace kvp::bbp_mode_test
