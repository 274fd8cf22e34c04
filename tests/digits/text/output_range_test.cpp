/*
 * Feeds words_to_dec() pairs of a sign and a top word, and checks the console text, the number of
 * times the supplied callback prints, and whether the call returns or throws. Each row gets its
 * own console capture, so the output compared is that row's alone. Top words 0 and 1 return,
 * larger ones print the number and throw, and sign 0 throws with nothing printed.
 */
#include "digits/text/output_range.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "console_capture.h"
#include "core/console.h"
#include "core/exceptions.h"

namespace {

const std::string explanation =
    "Kalvenor's radix conversion and digit output is only equipped to handle\n"
    "positive numbers with a magnitude near 1.\n"
    "\n"
    "The exact range that Kalvenor can handle is:\n"
    "    32-bit binaries: 2^-32 < x < 2^32\n"
    "    64-bit binaries: 2^-64 < x < 2^64";

// In red, then back to white.
const std::string negative_warning =
    "\n\x1B[01;31mWarning: Kalvenor's digit output cannot handle negative numbers.\nOutput will be flipped "
    "positive...\n\n\x1B[01;37m";

struct RangeCase {
    int sign;
    uint64_t top;
    const char* message;  // null: returns
    // Compared whole, so order counts: for sign -1 with top 5 the warning must come before the
    // number.
    std::string output;
    // Runs of the callback: one for a nonzero number that is refused, none for an accepted number
    // or for zero.
    int prints;
};

TEST(OutputRange, AcceptsWarnsOrRefuses) {
    const RangeCase cases[] = {
        {1, 0, nullptr, "", 0},
        {1, 1, nullptr, "", 0},
        {-1, 1, nullptr, negative_warning, 0},
        {-1, 0, nullptr, negative_warning, 0},
        {1, 2, "Number is out of range.\n\n", "\n<number>", 1},
        {1, UINT64_MAX, "Number is out of range.\n\n", "\n<number>", 1},
        {-1, 5, "Number is out of range.\n\n", negative_warning + "\n<number>", 1},
        {0, 1, "Number is zero and out of range.\n\n", "", 0},
        {0, 7, "Number is zero and out of range.\n\n", "", 0},
    };
    for (const RangeCase& c : cases) {
        kvp::test::ConsoleCapture capture({}, true);
        int prints = 0;
        const std::function<void()> print_number = [&] {
            prints++;
            kvp::Console::print("<number>");
        };
        if (c.message == nullptr) {
            kvp::words_to_dec(c.sign, c.top, print_number);
        } else {
            try {
                kvp::words_to_dec(c.sign, c.top, print_number);
                ADD_FAILURE() << "no exception for sign " << c.sign << " top " << c.top;
            } catch (const kvp::InvalidParametersException& e) {
                EXPECT_EQ(e.function, "words_to_dec()");
                // The range explanation travels in the exception after the row's reason and is not
                // part of the console output.
                EXPECT_EQ(e.message, c.message + explanation);
            }
        }
        EXPECT_EQ(capture.output(), c.output) << c.sign << " " << c.top;
        EXPECT_EQ(prints, c.prints);
    }
}

}  // namespace
