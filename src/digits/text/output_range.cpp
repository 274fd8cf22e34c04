/*
 * Stops digit output before it starts when the number is zero or its magnitude is out of range,
 * and only warns about a negative sign.
 */
#include "digits/text/output_range.h"

#include <string>

#include "core/console.h"
#include "core/raise.h"

namespace kvp {

namespace {

constexpr const char* range_explanation =
    "Kalvenor's radix conversion and digit output is only equipped to handle\n"
    "positive numbers with a magnitude near 1.\n"
    "\n"
    "The exact range that Kalvenor can handle is:\n"
    "    32-bit binaries: 2^-32 < x < 2^32\n"
    "    64-bit binaries: 2^-64 < x < 2^64";

}  // namespace

void words_to_dec(int sign, uint64_t top, const std::function<void()>& print_number) {
    if (sign == 0) {
        throw_invalid_parameters("words_to_dec()", std::string("Number is zero and out of range.\n\n") + range_explanation);
    }
    if (sign < 0) {
        Console::print_warning(
            "Warning: Kalvenor's digit output cannot handle negative numbers.\nOutput will be flipped positive...\n");
    }
    // A sum below zero arrives as a huge unsigned value, so this one comparison lets 0 and 1
    // through and refuses numbers that are too small as well as too large.
    if (top > 1) {
        Console::println_color("", ' ');
        print_number();
        throw_invalid_parameters("words_to_dec()", std::string("Number is out of range.\n\n") + range_explanation);
    }
}

}  // namespace kvp
