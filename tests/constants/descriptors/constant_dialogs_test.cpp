/*
 * Feeds typed answers to the algorithm menus and argument questions and compares both the screen
 * and the value that is stored. ConsoleCapture supplies the input and collects the output inside
 * the test process. Where the input runs out the program itself ends, so those dialogs run in a
 * child process and are judged by exit code and output. The Brent-McMillan option lines depend on
 * k, so the tests that check these lines set the parameter or the precision before they open the
 * menu.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "constants/descriptors/constant_descriptor.h"
#include "core/console.h"
#include "core/fatal.h"
#include "support/child_process.h"
#include "support/console_capture.h"

namespace kvp {
namespace {

// Counts the places where part begins. The search resumes one character after the last hit, so
// overlapping hits count as well: "aa" occurs twice in "aaa". An empty part would match at each
// position, the end included.
size_t count_of(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) count++;
    return count;
}

// The screen of one menu fed `input`, colours off.
std::string menu_screen(ConstantDescriptor& constant, const std::string& input) {
    // The capture lives until the function returns, so the menu both reads and prints through it.
    // The choice itself is not returned; it stays in the descriptor for the caller to check.
    test::ConsoleCapture console(input, false);
    constant.algorithm_menu();
    return console.output();
}

TEST(AlgorithmMenu, EachMenuAsksAgainAboveItsLastOptionAndStoresTheOptionAsTheIndex) {
    struct Case {
        ConstantId id;
        int32_t last;
        const char* last_key;
    };
    // last is the highest index a menu accepts, so an algorithm added to a constant means raising
    // it here and replacing last_key.
    const Case cases[] = {
        {constant_sqrt, 0, "newton"},           {constant_goldenratio, 0, "newton"},
        {constant_e, 1, "exp(-1)"},             {constant_pi, 3, "ramanujan-reduced"},
        {constant_zeta3, 1, "az"},              {constant_catalan, 5, "huvent"},
        {constant_lemniscate, 2, "sebah"},      {constant_gamma, 1, "brent-original"},
        {constant_brent, 1, "brent-original"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(constant_key_from_id(c.id));
        auto constant = make_default_constant(c.id);
        // The first answer is one too high and the second is the last valid one. For pi this is
        // "4\n3\n": 4 is refused, 3 is stored, and the prompt shows up twice.
        const std::string input = std::to_string(c.last + 1) + "\n" + std::to_string(c.last) + "\n";
        const std::string screen = menu_screen(*constant, input);
        EXPECT_EQ(count_of(screen, "Algorithm: "), 2u) << screen;
        // One option line per index, none past the last.
        EXPECT_NE(screen.find("   " + std::to_string(c.last) + "    "), std::string::npos) << screen;
        EXPECT_EQ(screen.find("   " + std::to_string(c.last + 1) + "    "), std::string::npos) << screen;
        // The static_cast is not checked at run time, so the table may hold only constants whose
        // descriptors derive from BuiltinConstant.
        EXPECT_EQ(static_cast<const BuiltinConstant&>(*constant).algorithm, c.last);
        EXPECT_EQ(constant->algorithm_key(), c.last_key);
    }
}

TEST(AlgorithmMenu, PiListsItsFourOptionsWithNotesThenTheExplanation) {
    auto pi = make_default_constant(constant_pi);
    // The comparison covers the entire screen, spacing included. It ends right after the prompt
    // because the capture holds no echo of the answer. Options 0 and 2 show the same name and
    // differ by their note, which algorithm_name appends to the name for the reduced variant.
    EXPECT_EQ(menu_screen(*pi, "2\n"),
              "Select an Algorithm:\n\n"
              "   0    Chudnovsky (1988)       (fastest)\n"
              "   1    Ramanujan (1910)        (~40% slower)\n"
              "   2    Chudnovsky (1988)       (reduced memory)\n"
              "   3    Ramanujan (1910)        (reduced memory)\n"
              "\n"
              "    Reduced memory algorithms use alternate parameters that require less\n"
              "    memory at the cost of decreased performance.\n"
              "\n"
              "Algorithm: ");
    EXPECT_EQ(pi->algorithm_key(), "chudnovsky-reduced");
}

TEST(AlgorithmMenu, MenusWithoutAnExplanationGoStraightToThePrompt) {
    auto e = make_default_constant(constant_e);
    // Option 0 has no note, and its line must then end at the name without padding. A single empty
    // line separates the options from the prompt.
    EXPECT_EQ(menu_screen(*e, "0\n"),
              "Select an Algorithm:\n\n"
              "   0    Taylor Series of exp(1)\n"
              "   1    Taylor Series of exp(-1)    (same speed)\n"
              "\n"
              "Algorithm: ");
}

TEST(AlgorithmMenu, TheRootsExplainHowToVerifyThem) {
    // The hint rests on sqrt(100 * n) = 10 * sqrt(n): sqrt(2) is 1.4142... and sqrt(200) is
    // 14.142...
    auto sqrt = make_default_constant(constant_sqrt);
    EXPECT_EQ(menu_screen(*sqrt, "0\n"),
              "Select an Algorithm:\n\n"
              "   0    1st order Newton's Method\n"
              "\n"
              "    There are no alternate formulas for square roots. To verify sqrt(n),\n"
              "    compute sqrt(100*n) instead. The digits will be the same, but shifted\n"
              "    over by one digit.\n"
              "\n"
              "Algorithm: ");
    // The golden ratio equals 0.5 + sqrt(125) / 10. With sqrt(125) = 11.18033... this gives 0.5 +
    // 1.118033... = 1.618033...
    auto phi = make_default_constant(constant_goldenratio);
    EXPECT_EQ(menu_screen(*phi, "0\n"),
              "Select an Algorithm:\n\n"
              "   0    1st order Newton's Method\n"
              "\n"
              "    There is no alternate formula for Golden Ratio. However, a verification\n"
              "    can be done by computing sqrt(125) instead. The digits will be the same,\n"
              "    but shifted over by one digit.\n"
              "\n"
              "Algorithm: ");
}

TEST(AlgorithmMenu, TheLemniscateShowsEachFormulaBetweenEmptyLinesAndNoExtraLineBeforeThePrompt) {
    auto lemniscate = make_default_constant(constant_lemniscate);
    // Each formula is followed by two empty lines, also after the last option. They already set
    // the prompt apart, so the empty line that the other menus print there must not be added.
    EXPECT_EQ(menu_screen(*lemniscate, "1\n"),
              "Select an Algorithm:\n\n"
              "   0    AGM with Pi         (Can be very slow on disk.)\n\n"
              "            Lemniscate = 2 Pi / AGM(1, sqrt(2))\n\n\n"
              "   1    Gauss Formula       (2x slower in ram, may be faster on disk)\n\n"
              "            Lemniscate = 8 * ArcSinlemn(1/2) + 4 * ArcSinLemn(7/23)\n\n\n"
              "   2    Sebah's Formula     (20% slower than Gauss)\n\n"
              "            Lemniscate = 8 * ArcSinlemn(2/3) - 4 * ArcSinLemn(7/137)\n\n\n"
              "Algorithm: ");
    EXPECT_EQ(lemniscate->algorithm_key(), "gauss");
}

TEST(AlgorithmMenu, ZetaThreeAndCatalanListTheirFormulasInTableOrder) {
    auto zeta3 = make_default_constant(constant_zeta3);
    EXPECT_EQ(menu_screen(*zeta3, "1\n"),
              "Select an Algorithm:\n\n"
              "   0    Wedeniwski (1998)               (fastest)\n"
              "   1    Amdeberhan-Zeilberger (1997)    (slightly slower)\n"
              "\n"
              "Algorithm: ");
    auto catalan = make_default_constant(constant_catalan);
    // 3 lies in the middle of the list, so the key checked below shows that the printed row and
    // the stored index belong to the same formula.
    EXPECT_EQ(menu_screen(*catalan, "3\n"),
              "Select an Algorithm:\n\n"
              "   0    Pilehrood (2010-short)      (fastest)\n"
              "   1    Guillera (2019)             (1.3x slower)\n"
              "   2    Pilehrood (2010-long)       (1.5x slower)\n"
              "   3    Guillera (2008)             (1.8x slower)\n"
              "   4    Lupas (2000)                (3.8x slower)\n"
              "   5    Huvent (2006)               (4.3x slower)\n"
              "\n"
              "Algorithm: ");
    EXPECT_EQ(catalan->algorithm_key(), "guillera2008");
}

TEST(AlgorithmMenu, BrentWithKOneShowsTwoToTheZeroAndTwoToTheOne) {
    auto brent = make_default_constant(constant_brent);
    {
        // The inner block ends this capture before menu_screen sets up its own.
        test::ConsoleCapture console("1\n", false);
        // The screen below depends on the k entered here, so a failure stops the test at once.
        ASSERT_TRUE(brent->prompt_parameter());
    }
    // k = 1 is the smallest value the question accepts. The refined option shows k - 1 and so
    // reaches the exponent 0.
    EXPECT_EQ(menu_screen(*brent, "0\n"),
              "Select an Algorithm:\n\n"
              "   0    Brent-McMillan with Refinement ( n = 2^0 )\n"
              "   1    Brent-McMillan ( n = 2^1 )\n"
              "\n"
              "Algorithm: ");
}

TEST(AlgorithmMenu, GammaShowsTheExponentItDerivedFromThePrecision) {
    auto gamma = make_default_constant(constant_gamma);
    gamma->set_precision(1000);
    // k is read back from the descriptor instead of being written out, so this test checks the
    // display alone. By the precision rule 1000 words need about 11100, which lies between 2^13
    // and 2^14, so the menu shows 13 and 14.
    const uint32_t k = dynamic_cast<const EulerGammaConstant&>(*gamma).k;
    const std::string screen = menu_screen(*gamma, "1\n");
    EXPECT_NE(screen.find("   0    Brent-McMillan with Refinement ( n = 2^" + std::to_string(k - 1) + " )\n"),
              std::string::npos)
        << screen;
    EXPECT_NE(screen.find("   1    Brent-McMillan ( n = 2^" + std::to_string(k) + " )\n"), std::string::npos)
        << screen;
}

TEST(AlgorithmMenu, LabelsAreWhiteNamesTealAndNotesYellow) {
    auto e = make_default_constant(constant_e);
    // The sequences come from Console itself, so the test fixes which colour each part has but not
    // how a colour is encoded.
    const std::string w(Console::color_sequence('w'));
    const std::string t(Console::color_sequence('T'));
    const std::string y(Console::color_sequence('Y'));
    test::ConsoleCapture console("1\n", true);
    e->algorithm_menu();
    const std::string screen = console.output();
    EXPECT_NE(screen.find(w + "   1    " + t + "Taylor Series of exp(-1)    " + y + "(same speed)\n"),
              std::string::npos)
        << screen;
}

TEST(AlgorithmMenu, AnAnswerOutOfRangeAtTheEndOfInputEndsTheProgram) {
    // Running out of input ends the process, which would take the whole test run with it; the
    // child keeps that apart. Both answers, 6 and 9, lie above the last index 5, and the 9 has no
    // line end, so an unfinished last line is covered too.
    const test::ChildResult child = test::run_in_child(
        [] {
            Console::color_enabled = false;
            pause_on_exit = false;
            make_default_constant(constant_catalan)->algorithm_menu();
            // A marker that is printed only if the menu returns; its absence from the output shows
            // that the program ended inside the call.
            Console::print("RETURNED\n");
        },
        "6\n9");
    EXPECT_EQ(child.exit_code, 1) << child.output;
    EXPECT_NE(child.output.find("Unexpected end of input."), std::string::npos) << child.output;
    EXPECT_EQ(child.output.find("RETURNED"), std::string::npos) << child.output;
}

TEST(ArgumentDialog, PerfectSquaresAreRefusedUntilAnotherNumberComes) {
    struct Case {
        const char* input;
        size_t refusals;
        uint64_t argument;
    };
    // 4611686018427387904 is 2^62, the square of 2^31. The number just below it is no square but
    // rounds to 2^62 as a double, so a test for squares that trusts a floating-point root would
    // refuse it.
    const Case cases[] = {
        {"4\n9\n4611686018427387904\n2\n", 3, 2},
        {"3\n", 0, 3},
        // 2^62 - 1 lies just below a square.
        {"4611686018427387903\n", 0, 4611686018427387903ull},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        auto sqrt = make_default_constant(constant_sqrt);
        test::ConsoleCapture console(c.input, false);
        EXPECT_TRUE(sqrt->prompt_parameter());
        EXPECT_EQ(count_of(console.output(), "This number is a perfect square.\n"
                                             "Please choose something more interesting :)\n"),
                  c.refusals);
        // A square brings back the whole question, title included, so the question appears once
        // more than there are refusals.
        EXPECT_EQ(count_of(console.output(), "\nSquare Root of n\nn = "), c.refusals + 1);
        EXPECT_EQ(dynamic_cast<const SqrtConstant&>(*sqrt).argument, c.argument);
    }
}

TEST(ArgumentDialog, BrentAsksForTheExponentBetweenOneAndSixtyThree) {
    auto brent = make_default_constant(constant_brent);
    // 0 and 64 lie directly outside the range on either side. Both repeat just the "k = " prompt,
    // while the heading is printed once.
    test::ConsoleCapture console("0\n64\n63\n", false);
    EXPECT_TRUE(brent->prompt_parameter());
    EXPECT_EQ(console.output(), "\nn = 2^k\nk = Out of range: 1 to 63\nk = Out of range: 1 to 63\nk = \n");
    EXPECT_EQ(dynamic_cast<const EulerGammaOverrideConstant&>(*brent).k, 63u);
}

TEST(ArgumentDialog, APerfectSquareAsTheLastAnswerEndsTheProgram) {
    const test::ChildResult child = test::run_in_child(
        [] {
            Console::color_enabled = false;
            pause_on_exit = false;
            // 9 is a valid number but a square, so the question is put again and this second read
            // finds the input used up.
            make_default_constant(constant_sqrt)->prompt_parameter();
            Console::print("RETURNED\n");
        },
        "9\n");
    EXPECT_EQ(child.exit_code, 1) << child.output;
    EXPECT_NE(child.output.find("This number is a perfect square."), std::string::npos) << child.output;
    EXPECT_NE(child.output.find("Unexpected end of input."), std::string::npos) << child.output;
    EXPECT_EQ(child.output.find("RETURNED"), std::string::npos) << child.output;
}

}  // namespace
}  // namespace kvp
