// Decimal text to double-double, for the constants that size and count
// estimates keep beyond the precision of a double.
#pragma once

#include <cstdint>
#include <string_view>

#include "numbers/double_double.h"

namespace kvp {

// The value of `count` decimal digits (unchecked), read nine at a time.
DoubleDouble dd_digit_run(const char* chars, uint64_t count);

// Reads an optional leading "-", decimal digits and optionally "." with
// fraction digits, stopping at the first other character (no exponents)
// and never past `length`. An empty text gives 0; a lone "-" gives -0.
// Fraction digits past the 288th are ignored: they weigh under 10^-288,
// and a smaller scale would lose bits of its low part to the subnormals.
DoubleDouble parse_dd_decimal(const char* text, uint64_t length);

inline DoubleDouble parse_dd_decimal(std::string_view text) {
    return parse_dd_decimal(text.data(), text.size());
}

}  // namespace kvp
