// The about screen and the Advanced Options menu through the program: the
// mode "about", the main menu's "About" below the banner, and the entries
// of Advanced Options, none of which waits for a keyboard.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/console.h"
#include "core/fatal.h"
#include "core/options.h"
#include "core/version.h"
#include "menus/screens/compilation_options.h"
#include "menus/screens/hardware_features.h"
#include "session/validation_fixture.h"
#include "shell/entry.h"
#include "shell/program_child.h"
#include "shell/program_output.h"
#include "support/child_process.h"
#include "support/console_capture.h"

namespace kvp::about_mode_test {
namespace {

using test::ChildResult;
using test::contains;
using test::program_in_child;

const char* const banner_line = "Distribute Freely - Please report any bugs.";
const char* const pause_prompt = "Press ENTER to continue . . .";

void expect_about_screen(const ChildResult& result) {
    const std::string& out = result.output;
    EXPECT_EQ(result.exit_code, 0) << out;
    EXPECT_TRUE(contains(out, "Kalvenor - Euler's Constant to the eXtReMe\n\nVersion: " +
                                  std::string(version_build) + "\n\n"))
        << out;
    EXPECT_TRUE(contains(out, "Kalvenor is a program that can compute\n")) << out;
    // Where a bug is reported, before the disclaimer.
    EXPECT_TRUE(contains(out, "computer-enthusiast just like you. Enjoy :)\n\n"
                              "To report a bug, see \"Reporting a bug\" in README.md.\n\nDisclaimer:\n\n"))
        << out;
    EXPECT_TRUE(contains(out, "program.\n")) << out;
    EXPECT_FALSE(contains(out, pause_prompt)) << out;
}

TEST(AboutMode, TheModeShowsTheAboutScreenAloneWithoutAPause) {
    const ChildResult result = program_in_child({"pause:-2", "about"}, "more\n");
    expect_about_screen(result);
    EXPECT_FALSE(contains(result.output, banner_line)) << result.output;
}

TEST(AboutMode, TheMainMenuShowsTheBannerThenAboutAsSeven) {
    const ChildResult result = program_in_child({"pause:-2"}, "7\n");
    expect_about_screen(result);
    const std::string& out = result.output;
    const size_t banner = out.find("Kalvenor v" + std::string(version_build) + "\n\n" + banner_line + "\n\nTuning:  " +
                                   std::string(platform_module) + "  -  " + std::string(target_processor) + "\n");
    ASSERT_NE(banner, std::string::npos) << out;
    EXPECT_LT(banner, out.find("  7         About\n")) << out;
}

// What a screen prints in this process, without colours.
std::string printed_here(void (*screen)()) {
    test::ConsoleCapture capture("", false);
    screen();
    return capture.output();
}

// The program's screens show this machine as the process itself sees it.
TEST(AboutMode, AdvancedOptionsShowsThisMachinesFeaturesAndTheBuild) {
    const std::string features = printed_here(show_hardware_features);
    ASSERT_TRUE(contains(features, "  * OS AVX512   = ")) << features;
    const ChildResult hardware = program_in_child({"pause:-2", "priority:0"}, "6\n2\n");
    EXPECT_TRUE(contains(hardware.output, features)) << hardware.output;

    std::string build = printed_here(print_build_summary);
    ASSERT_FALSE(build.empty());
    const ChildResult compilation = program_in_child({"pause:-2", "priority:0"}, "6\n3\n");
    EXPECT_EQ(compilation.exit_code, 0) << compilation.output;
    EXPECT_TRUE(contains(compilation.output, build)) << compilation.output;
}

TEST(AboutMode, AdvancedOptionsIsSixAndOpensEachEntry) {
    struct Case {
        const char* input;
        int exit_code;
        const char* shown;
    };
    const Case cases[] = {
        {"6\n0\nrun\n", 0, "Validation Passed!"},
        {"6\n1\n2\n100\n", 0, "Primary Formula:"},
        {"6\n2\n", 0, ""},
        {"6\n3\n", 0, ""},
        // The explanation's pause answers itself; the settings menu then
        // meets the end of the input.
        {"6\n4\n", 1, "This is developer-only feature that has been enabled"},
        {"6\n5\n", 1, "Unexpected end of input."},
        // No answer is no choice: the first entry does not run.
        {"6\n", 1, "Unexpected end of input."},
    };
    ASSERT_TRUE(test::write_bytes("run.txt", test::sealed_validation_text()));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        const ChildResult result = program_in_child({"pause:-2", "priority:0"}, c.input);
        const std::string& out = result.output;
        EXPECT_EQ(result.exit_code, c.exit_code) << out;
        const size_t menu = out.find("Advanced Options\n\n  0         Benchmark Validator\n");
        ASSERT_NE(menu, std::string::npos) << out;
        EXPECT_TRUE(contains(out.substr(menu), "  4         Test Swap Multiply\n")) << out;
        EXPECT_NE(out.find(c.shown, out.find("option: ", menu)), std::string::npos) << out;
        if (c.exit_code == 1) {
            EXPECT_TRUE(contains(out, "Unexpected end of input.")) << out;
        }
        EXPECT_FALSE(contains(out, "Benchmark Validator is not")) << out;
        EXPECT_FALSE(contains(out, "Advanced Options is not available yet.")) << out;
    }
}

}  // namespace
}  // namespace kvp::about_mode_test
