// The banner, the about screen with its closing disclaimer, and the
// library's banner, byte for byte with their colours.
#include "menus/screens/about_screen.h"

#include <gtest/gtest.h>

#include <string>

#include "console_capture.h"
#include "core/console.h"
#include "core/version.h"

namespace kvp::about_screen_test {
namespace {

// Copies the sequence into a std::string, so it can be joined with literals by +.
std::string seq(char color) { return std::string(Console::color_sequence(color)); }

// Shared by the tests below, because the same text closes both the about screen and the library
// banner. It ends with the switch back to 'w' and nothing after it, so callers can compare it with
// the very end of an output.
std::string disclaimer_text() {
    return seq('Y') + "Disclaimer:\n\n" + seq('T') +
           "Performing large multi-threaded computations using this program may\n"
           "subject your computer to extremely high levels of stress for extended\n"
           "periods of time. To protect your computer, MAKE SURE that your hardware\n"
           "is stable and fit before performing large computations. I will take\n"
           "absolutely no responsibility for any damage that may be caused by this\n"
           "program.\n" +
           seq('w');
}

TEST(AboutScreen, TheBannerNamesTheVersionAndTheTuning) {
    test::ConsoleCapture capture({}, true);
    print_banner();
    // The version, build and tuning are spelled out here instead of taken from the version
    // constants, so a new version needs an edit in this line. Sequences that follow each other,
    // such as the double 'w' before the dash, count too: leaving out one that changes nothing on
    // screen still fails.
    EXPECT_EQ(capture.output(), seq('g') + "Kalvenor v0.7.9 Build 9510\n\n" + seq('w') +
                                    "Distribute Freely - Please report any bugs.\n\n" + seq('w') + "Tuning: " +
                                    seq('G') + " Linux/20-ZN3 ~ Vessal" + seq('w') + seq('w') + "  -  " + seq('P') +
                                    "Zen 3 Vermeer (x64 ADX)\n\n\n");
}

TEST(AboutScreen, TheDisclaimerIsSixLinesAndEndsInWhite) {
    test::ConsoleCapture capture({}, true);
    print_disclaimer();
    EXPECT_EQ(capture.output(), disclaimer_text());
}

TEST(AboutScreen, AboutShowsTitleVersionDescriptionThenTheDisclaimerWithoutAPause) {
    test::ConsoleCapture capture("unread\n", true);
    Ui::print_about();
    // The version comes from version_build here, so this text follows a version change by itself.
    const std::string expected = "\n\n" + seq('G') + "Kalvenor - Euler's Constant to the eXtReMe\n\n" + seq('g') +
                                 "Version: " + std::string(version_build) + "\n\n" + seq('w') +
                                 "Kalvenor is a program that can compute\n"
                                 "various mathematical constants.\n"
                                 "\n"
                                 "It was originally a small program specialized for computing the\n"
                                 "Euler-Mascheroni Constant.\n"
                                 "It has since gained the ability to compute other constants.\n"
                                 "\n"
                                 "For all overclockers:\n"
                                 "Kalvenor is a multi-threaded Pi benchmark that is written by a\n"
                                 "computer-enthusiast just like you. Enjoy :)\n"
                                 "\n"
                                 "To report a bug, see \"Reporting a bug\" in README.md.\n"
                                 "\n" +
                                 disclaimer_text();
    // Equality over the whole output rules out a pause prompt anywhere, including between the
    // description and the disclaimer.
    EXPECT_EQ(capture.output(), expected);
    EXPECT_FALSE(capture.input_ended());
}

TEST(AboutScreen, TheLibraryBannerCarriesTheProgramVersionTuningAndDisclaimer) {
    test::ConsoleCapture capture({}, true);
    print_library_banner();
    const std::string out = capture.output();
    // The opening part is compared at position 0, so nothing may be printed before the first empty
    // line.
    const std::string head = "\n" + seq('g') + std::string(library_banner_title) + "\n" + seq('w') +
                             "powered by...\n\n" + seq('g') + "Kalvenor v" + std::string(version_build) + "\n\n" +
                             seq('w');
    EXPECT_EQ(out.substr(0, head.size()), head) << out;
    // The search text holds the tuning line and the whole disclaimer in one piece, which proves
    // that only an empty line separates them.
    EXPECT_NE(out.find(seq('w') + "Tuning: " + seq('G') + " " + std::string(platform_module) + seq('w') +
                       "\n\n" + disclaimer_text()),
              std::string::npos)
        << out;
    // The disclaimer must also be the last thing printed, with no text or colour change after it.
    EXPECT_EQ(out.substr(out.size() - disclaimer_text().size()), disclaimer_text()) << out;
}

}  // namespace
}  // namespace kvp::about_screen_test
