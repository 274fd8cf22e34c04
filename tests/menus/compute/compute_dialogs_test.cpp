// The digit-count dialogs fed scripted answers: suffixes and separators, the
// setter's refusals asked again, hexadecimal 0, and the end of input.
#include "menus/compute/compute_dialogs.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "core/console.h"
#include "core/fatal.h"
#include "core/text_format.h"
#include "platform/files/file_test_util.h"
#include "session/computation_records.h"
#include "support/child_process.h"
#include "support/console_capture.h"

namespace kvp {
namespace {

// Scripted answers go into the digit dialogs, and both the resulting ComputeSize and the printed
// text are checked. Menu::enter_digits prints the help and asks until a number is in its range;
// enter_decimal_digits and enter_hex_digits add a heading, apply the count to the size and ask
// again when it is refused. Expected sizes mostly come from ComputeSize's own functions, so the
// dialogs are held to the same rounding as the rest of the program. Cases in which the input runs
// out need a child process, because they end the program.
constexpr uint64_t kNoLimit = ~uint64_t(0);

// The case of a suffix matters: 1m is 1,000,000 but 1M is 1,048,576. The text ends with a blank
// line, and the prompt follows directly.
const char kHelp[] =
    "Enter the number of digits: (e.g. \"1000000\", \"25m\", \"10b\")\n"
    "\n"
    "Suffixes:\n"
    "    m = 1,000,000         ( 10^6 )\n"
    "    b = 1,000,000,000     ( 10^9 )\n"
    "    t = 1,000,000,000,000 ( 10^12 )\n"
    "    K = 1,024             ( 2^10 )\n"
    "    M = 1,048,576         ( 2^20 )\n"
    "    G = 1,073,741,824     ( 2^30 )\n"
    "    T = 1,099,511,627,776 ( 2^40 )\n"
    "\n";

// All three counts are compared, so two sizes with equal decimal digits still differ when only one
// has hexadecimal output on.
bool same_size(const ComputeSize& a, const ComputeSize& b) {
    return a.decimal_digits == b.decimal_digits && a.hex_digits == b.hex_digits && a.words == b.words;
}

// With the range 10 to 1500, 5 is too small, 2K is 2048 and too large, 1e3 is not a number in this
// syntax, and 1,000 is taken as 1000.
TEST(EnterDigits, ShowsTheSuffixesThenAsksUntilTheSizeIsInRange) {
    test::ConsoleCapture console("5\n2K\n1e3\n1,000\n", false);
    EXPECT_EQ(Menu::enter_digits("Offset: ", 10, 1500), 1000u);
    // The help appears once; a refusal by the prompt itself repeats only the prompt line.
    EXPECT_EQ(console.output(), std::string(kHelp) +
                                    "Offset: Out of range: 10 to 1,500\nOffset: Out of range: 10 to 1,500\n"
                                    "Offset: Not a number\nOffset: ");
}

TEST(EnterDigits, TheExampleLineIsGreenAndTheSuffixesWhite) {
    test::ConsoleCapture console("1000\n", true);
    Menu::enter_digits("Digits: ", 0, kNoLimit);
    const std::string out = console.output();
    const std::string g(Console::color_sequence('G'));
    const std::string w(Console::color_sequence('w'));
    // Position 0 means that nothing, not even a colour change, comes before the example line.
    EXPECT_EQ(out.find(g + "Enter the number of digits: "), 0u) << out;
    EXPECT_NE(out.find(w + "Suffixes:\n    m = 1,000,000         ( 10^6 )\n"), std::string::npos) << out;
    EXPECT_NE(out.find(w + "Digits: " + std::string(Console::color_sequence('T'))), std::string::npos) << out;
}

TEST(DecimalDigits, SuffixesAndSeparatorsGiveTheirCounts) {
    struct Case {
        const char* input;
        uint64_t digits;
    };
    // 3t needs more than 32 bits, so a narrower type anywhere on the way would show here. 100 is
    // the smallest count accepted.
    const Case cases[] = {
        {"25m\n", 25000000},
        {"1G\n", 1073741824},
        {"1,000,000\n", 1000000},
        {"100\n", 100},
        {"3t\n", 3000000000000},
    };
    for (const Case& c : cases) {
        // Hexadecimal output stays as it was: on, or turned off by the user.
        for (const bool hex : {true, false}) {
            SCOPED_TRACE(std::string(c.input) + (hex ? " hex on" : " hex off"));
            // The starting count of 5000 is none of the counts typed, so a dialog that left the
            // size untouched would fail every case.
            ComputeSize size = ComputeSize::from_decimal(5000, hex);
            test::ConsoleCapture console(c.input, false);
            enter_decimal_digits(size, kNoLimit);
            EXPECT_TRUE(same_size(size, ComputeSize::from_decimal(c.digits, hex)));
            EXPECT_EQ(console.output(),
                      std::string("Select the # of decimal digits to compute:\n\n") + kHelp + "Digits: ");
        }
    }
}

TEST(DecimalDigits, RefusedCountsPrintTheirMessageAndAreAskedAgain) {
    struct Case {
        const char* input;
        uint64_t limit;
        const char* message;
        uint64_t digits;
    };
    // The limit itself is allowed: with 1,000,000 as the limit, 1m is accepted while 1000001 is
    // refused.
    const Case cases[] = {
        {"99\n1000\n", kNoLimit, "Computation size must be at least 100 decimal digits.", 1000},
        {"0\n100\n", kNoLimit, "Computation size must be at least 100 decimal digits.", 100},
        {"2m\n1m\n", 1000000, "Computation size cannot be larger than 1,000,000 decimal digits.", 1000000},
        {"1000001\n999,999\n", 1000000, "Computation size cannot be larger than 1,000,000 decimal digits.", 999999},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        ComputeSize size = ComputeSize::from_decimal(5000, true);
        test::ConsoleCapture console(c.input, false);
        enter_decimal_digits(size, c.limit);
        EXPECT_TRUE(same_size(size, ComputeSize::from_decimal(c.digits, true)));
        const std::string out = console.output();
        EXPECT_EQ(test::count_of(out, c.message), 1u) << out;
        // Two prompts and two helps, because this refusal comes after the number was read: the
        // dialog starts the question over, unlike the range refusal in enter_digits.
        EXPECT_EQ(test::count_of(out, "Digits: "), 2u) << out;
        EXPECT_EQ(test::count_of(out, "Enter the number of digits:"), 2u) << out;
        // The heading once, the help again after the message.
        EXPECT_EQ(test::count_of(out, "Select the # of decimal digits to compute:"), 1u) << out;
        EXPECT_LT(out.find(c.message), out.rfind("Enter the number of digits:")) << out;
    }
}

// Zero is a switch here, not a count, so the minimum size does not apply to it and the precision
// in decimal digits and words must stay as it was.
TEST(HexDigits, ZeroTurnsHexadecimalOutputOffAndKeepsTheDecimalCount) {
    ComputeSize size = ComputeSize::from_decimal(1000000, true);
    const ComputeSize before = size;
    test::ConsoleCapture console("0\n", false);
    enter_hex_digits(size, kNoLimit);
    EXPECT_EQ(size.hex_digits, 0u);
    EXPECT_EQ(size.decimal_digits, before.decimal_digits);
    EXPECT_EQ(size.words, before.words);
    // The whole output is compared, which also shows that switching off prints no note.
    EXPECT_EQ(console.output(),
              std::string("Select the # of hexadecimal digits to compute: (0 to disable)\n\n") + kHelp + "Digits: ");
}

TEST(HexDigits, ACountSetsTheDecimalCountOfTheSamePrecision) {
    ComputeSize size = ComputeSize::from_decimal(5000, false);
    // 83 hexadecimal digits carry only 99 decimal ones.
    test::ConsoleCapture console("83\n1M\n", false);
    enter_hex_digits(size, kNoLimit);
    // The expected size starts from the same state and goes through the setter directly, so the
    // refused 83 must have left no trace in the dialog's size.
    ComputeSize expected = ComputeSize::from_decimal(5000, false);
    expected.set_hex_digits(kNoLimit, 1048576);
    EXPECT_EQ(size.hex_digits, 1048576u);
    EXPECT_TRUE(same_size(size, expected));
    // This bound does not depend on the setter: a hexadecimal digit carries about 1.204 decimal
    // ones, so 1,048,576 of them are worth more than 1,000,000.
    EXPECT_GT(size.decimal_digits, 1000000u);
    EXPECT_EQ(test::count_of(console.output(), "Computation size must be at least 100 decimal digits."), 1u);
    // The decimal count moved with the hexadecimal one: the user is told.
    EXPECT_EQ(test::count_of(console.output(), "Note: Decimal digits changed to " +
                                                   to_string_commas(size.decimal_digits) +
                                                   " to match the hexadecimal digits.\n"),
              1u)
        << console.output();
}

// The start is 101 and not 100 because typing 84 leads back to 101. From 100 the decimal count
// would move by one and the note would be due.
TEST(HexDigits, ACountOfTheSamePrecisionChangesNothingElseAndSaysNothing) {
    // 100 decimal digits carry 84 hexadecimal ones, which carry 101.
    ComputeSize size = ComputeSize::from_decimal(101, true);
    // If the conversion gave another count, typing 84 would be a real change and the checks below
    // would test something else.
    ASSERT_EQ(size.hex_digits, 84u);
    test::ConsoleCapture console("84\n", false);
    enter_hex_digits(size, kNoLimit);
    EXPECT_TRUE(same_size(size, ComputeSize::from_decimal(101, true)));
    EXPECT_EQ(console.output().find("Note:"), std::string::npos) << console.output();
}

// A negative count is below the counts taken, never the huge number of its
// two's complement: the prompt refuses it with them, and the setter is never
// asked. A count the setter refuses is told them after the setter's reason.
TEST(DigitDialogs, EachRefusalStatesTheCountsTaken) {
    constexpr uint64_t limit = 1000000000000050;
    const std::string decimal = "Out of range: 100 to 1,000,000,000,000,050\n";
    // The lower bound follows from the decimal minimum of 100: 83 hexadecimal digits are worth
    // 99.9 decimal ones, cut to 99, and 84 are worth 101.
    const std::string hex = "Out of range: 0 (off) or 84 to 830,482,023,721,882\n";
    struct Case {
        bool hex;
        const char* typed;
        const char* reason;  // null: the prompt's own refusal alone
    };
    // The null rows are stopped while the number is read; the others are valid numbers that only
    // the setter turns down. The large counts are each one above the limit, which checks that the
    // bounds printed are exact.
    const Case cases[] = {
        {false, "-5", nullptr},
        {false, "-1", nullptr},
        {false, "99", "Computation size must be at least 100 decimal digits.\n"},
        {false, "1000000000000051", "Computation size cannot be larger than 1,000,000,000,000,050 decimal digits.\n"},
        {false, "20E", nullptr},
        {true, "-5", nullptr},
        {true, "83", "83 hexadecimal digits carry 99 decimal digits; the least hexadecimal size is 84.\n"},
        {true, "830482023721883", "the largest hexadecimal size is 830,482,023,721,882.\n"},
        {true, "20E", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.hex ? "hexadecimal " : "decimal ") + c.typed);
        ComputeSize size = ComputeSize::from_decimal(5000, true);
        // The 1000 that follows is valid in both dialogs, so each case has one refusal and then
        // finishes.
        test::ConsoleCapture console(std::string(c.typed) + "\n1000\n", false);
        if (c.hex) {
            enter_hex_digits(size, limit);
        } else {
            enter_decimal_digits(size, limit);
        }
        ComputeSize expected = ComputeSize::from_decimal(5000, true);
        if (c.hex) {
            expected.set_hex_digits(limit, 1000);
        } else {
            expected.set_decimal_digits(limit, 1000);
        }
        EXPECT_TRUE(same_size(size, expected));
        const std::string out = console.output();
        const std::string& taken = c.hex ? hex : decimal;
        EXPECT_EQ(test::count_of(out, taken), 1u) << out;
        if (c.reason == nullptr) {
            // The range stands directly between two prompts, so neither a reason nor a second help
            // was printed.
            EXPECT_EQ(test::count_of(out, "Digits: " + taken + "Digits: "), 1u) << out;
            EXPECT_EQ(out.find("Exception"), std::string::npos) << out;
        } else {
            const size_t reason = out.find(c.reason);
            ASSERT_NE(reason, std::string::npos) << out;
            // The order is fixed: first the reason, then the counts taken, then the new prompt.
            EXPECT_LT(reason, out.find(taken)) << out;
            EXPECT_LT(out.find(taken), out.rfind("Digits: ")) << out;
        }
        // These are the leading digits of 2^64 - 1, which -1 would become if it were read as an
        // unsigned number.
        EXPECT_EQ(out.find("18,446,744"), std::string::npos) << out;
    }
}

// A dialog that kept asking would loop forever here, and one that returned would pass on a size
// the user never chose.
TEST(DigitDialogs, ARefusalOnceTheInputHasEndedEndsTheProgram) {
    struct Case {
        bool hex;
        const char* input;
        size_t prompts;
        const char* message;  // null: nothing typed was refused
    };
    const char* const too_small = "Computation size must be at least 100 decimal digits.";
    const char* const too_large = "Computation size cannot be larger than 1,000,000 decimal digits.";
    // The number of prompts tells when the end was noticed. "99\n" is a whole line, so the refusal
    // leads to a second prompt that finds nothing. "25m" has no newline, so the input is already
    // over when it is refused and no second prompt comes. 50 hexadecimal digits carry about 60
    // decimal ones, below the minimum of 100.
    const Case cases[] = {
        {false, "", 1, nullptr},
        {false, "99\n", 2, too_small},
        {false, "25m", 1, too_large},
        {true, "50\n", 2, too_small},
        // The end of input reads as 0, which must not turn hexadecimal output off.
        {true, "", 1, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        const test::ChildResult child = test::run_in_child(
            [&] {
                Console::color_enabled = false;
                pause_on_exit = false;
                ComputeSize size = ComputeSize::from_decimal(5000, true);
                if (c.hex) {
                    enter_hex_digits(size, 1000000);
                } else {
                    enter_decimal_digits(size, 1000000);
                }
                // Reached only if the dialog returns, which the check on the output rules out for
                // every case.
                Console::print("RETURNED\n");
            },
            c.input);
        EXPECT_EQ(child.exit_code, 1) << child.output;
        EXPECT_NE(child.output.find("Unexpected end of input."), std::string::npos) << child.output;
        EXPECT_EQ(child.output.find("RETURNED"), std::string::npos) << child.output;
        EXPECT_EQ(test::count_of(child.output, "Digits: "), c.prompts) << child.output;
        if (c.message != nullptr) {
            EXPECT_EQ(test::count_of(child.output, c.message), 1u) << child.output;
        } else {
            // Both refusal messages begin with these words, so one search shows that neither was
            // printed for an empty input.
            EXPECT_EQ(child.output.find("Computation size"), std::string::npos) << child.output;
        }
    }
}

}  // namespace
}  // namespace kvp
