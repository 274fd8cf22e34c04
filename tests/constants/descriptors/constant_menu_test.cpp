/*
 * Chooses a constant in both available ways: Menu_SelectConstant prints a table and reads typed
 * answers, and select_constant takes a key and a parameter text. Both receive the id and the
 * descriptor by reference and have to keep the two in step, so the tests look at both after a
 * call. They start from pi, which makes a change to another constant visible.
 */
#include "constants/descriptors/constant_menu.h"

#include <gtest/gtest.h>

#include <string>

#include "config/config_test_util.h"
#include "core/console.h"
#include "support/console_capture.h"

namespace kvp {
namespace {

using test::failure_of;

// The screen up to the first "option: " prompt, without colours. The blanks at the end of rows 9
// and 10 are printed too, so an editor that strips them from the literals breaks the comparison.
const char* const menu_text =
    "Compute a Constant: (in ascending order of difficulty to compute)\n"
    "\n"
    "  #         Constant                      Value        Approximate Difficulty*\n"
    "\n"
    "Fast Constants:\n"
    "  0         Sqrt(n)                                         1.46\n"
    "  1         Golden Ratio                = 1.618034...       1.46\n"
    "  2         e                           = 2.718281...       3.88 / 3.88\n"
    "Moderate Constants:\n"
    "  3         Pi                          = 3.141592...       13.2 / 19.9\n"
    "  4         Log(n)                                        > 35.7\n"
    "  5         Zeta(3) (Apery's Constant)  = 1.202056...       62.8 / 65.7\n"
    "  6         Catalan's Constant          = 0.915965...       78.0 / 105.\n"
    "  7         Lemniscate                  = 5.244115...       60.4 / 124. / 154.\n"
    "Slow Constants:\n"
    "  8         Euler-Mascheroni Constant   = 0.577215...       383. / 574.\n"
    "Other:\n"
    "  9         Euler-Mascheroni Constant (parameter override)  \n"
    " 10         Custom constant with user-defined formula.  \n"
    "\n"
    "*Actual numbers will vary. Radix conversion = 1.00\n"
    "\n"
    "Enter your choice:\n";

TEST(ConstantMenu, ShowsEveryRowAndTakesTheFirstChoiceThatNamesAConstant) {
    ConstantId id = constant_pi;
    auto constant = make_default_constant(constant_pi);
    // 4294967296 + 1 must not wrap onto id 1; 11 names nothing.
    test::ConsoleCapture console("11\n4294967297\n1\n", false);
    Menu_SelectConstant(id, constant);
    // The capture shows no echo of the answers; each refusal says why.
    EXPECT_EQ(console.output(),
              std::string(menu_text) + "option: Out of range: 0 to 10\noption: Out of range: 0 to 10\noption: ");
    EXPECT_EQ(id, constant_goldenratio);
    EXPECT_EQ(constant->key(), "goldenratio");
}

TEST(ConstantMenu, ASquareRootIsAskedForItsArgument) {
    ConstantId id = constant_pi;
    auto constant = make_default_constant(constant_pi);
    // The menu and the question that follows read from the same input: 0 picks the square root, 16
    // is refused as a square, and 5 becomes the argument.
    test::ConsoleCapture console("0\n16\n5\n", false);
    Menu_SelectConstant(id, constant);
    EXPECT_EQ(id, constant_sqrt);
    EXPECT_EQ(constant->name_short(), "Sqrt(5)");
    EXPECT_NE(console.output().find("This number is a perfect square."), std::string::npos);
}

TEST(ConstantMenu, GroupTitlesAndRowsCarryTheirColours) {
    ConstantId id = constant_pi;
    auto constant = make_default_constant(constant_pi);
    test::ConsoleCapture console("3\n", true);
    Menu_SelectConstant(id, constant);
    const std::string w(Console::color_sequence('w'));
    const std::string output = console.output();
    const std::string fast = w + "Fast Constants:\n";
    // The title of the moderate group follows two white sequences in a row, while the slow title
    // has exactly one directly after the Lemniscate row. Merging or adding a sequence changes
    // these strings even though the screen would look the same.
    const std::string after_fast = w + w + "Moderate Constants:\n";
    const std::string slow = "154.\n" + w + "Slow Constants:\n";
    for (const std::string& part : {fast, after_fast, slow, w + "*Actual numbers will vary. Radix conversion = 1.00\n"}) {
        EXPECT_NE(output.find(part), std::string::npos) << part;
    }
}

TEST(ConstantMenu, RowsArePrintedInTheirColours) {
    test::ConsoleCapture console("", true);
    // Each row starts with its own colour and does not reset it at the end, so whatever is printed
    // next has to set its colour itself.
    print_constant_row(constant_pi);
    print_constant_row(constant_brent);
    print_constant_row(constant_custom);
    const std::string expected = std::string(Console::color_sequence('G')) +
                                 "  3         Pi                          = 3.141592...       13.2 / 19.9\n" +
                                 std::string(Console::color_sequence('B')) +
                                 "  9         Euler-Mascheroni Constant (parameter override)  \n" +
                                 std::string(Console::color_sequence('R')) +
                                 " 10         Custom constant with user-defined formula.  \n";
    EXPECT_EQ(console.output(), expected);
}

TEST(ConstantSelection, KeyAndParameterReplaceBothOrNeither) {
    ConstantId id = constant_pi;
    auto constant = make_default_constant(constant_pi);
    select_constant(id, constant, "sqrt", "3");
    EXPECT_EQ(id, constant_sqrt);
    EXPECT_EQ(constant->name_short(), "Sqrt(3)");
    // "apery" is a second key for zeta3, so the id must come out the same as for "zeta3".
    select_constant(id, constant, "apery", "");
    EXPECT_EQ(id, constant_zeta3);
    select_constant(id, constant, "pi", "");
    EXPECT_EQ(id, constant_pi);

    // The refusals arise at two stages: "Pi" is no known key, while the other rows name a valid
    // constant and fail on its parameter. The second kind is the risky one, since id must not be
    // changed before the parameter has been accepted.
    const struct {
        const char* key;
        const char* parameter;
        const char* message;
    } cases[] = {
        {"sqrt", "", "Argument missing.\nValid arguments: 2 to 9,223,372,036,854,775,807"},
        {"sqrt", "4", "4 is a perfect square."},
        {"sqrt", "99999999999999999999999",
         "99999999999999999999999 is out of range.\nValid arguments: 2 to 9,223,372,036,854,775,807"},
        {"Pi", "",
         "Invalid Constant: Pi\nValid constants: sqrt, goldenratio, phi, e, pi, log, zeta3, apery, zeta(3), catalan, "
         "lemniscate, gamma, brent, custom"},
        {"e", "5", "Invalid Parameter: e:5\nThe constant e takes no parameter."},
        {"brent", "64",
         "64 is out of range.\nValid arguments: 1 to 63; each size and algorithm takes a narrower range, which a "
         "refused run names"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        // The address is compared, not the contents: after a refusal the caller must still hold
        // the very same descriptor and not an equal new one.
        const ConstantDescriptor* before = constant.get();
        EXPECT_EQ(failure_of([&] { select_constant(id, constant, c.key, c.parameter); }).message, c.message);
        EXPECT_EQ(id, constant_pi);
        EXPECT_EQ(constant.get(), before);
    }
}

}  // namespace
}  // namespace kvp
