// Decimal text of exact integers by repeated division by 10^9: quadratic,
// so meant for small numbers and diagnostics.
#pragma once

#include <cstdint>
#include <string>

#include "numbers/basic_int_o.h"

namespace kvp {

// The digits of x, most significant first, no leading zeros. Above 10000
// words it warns on the console that the method is quadratic, then goes on.
// x must be non-zero (a BasicIntO always is once it holds a value).
template <typename W>
std::string to_string(const BasicIntO<W>& x);

// The integer of the words, then " * (2^<bits>)^ <exponent>" when the
// exponent is not 0. All-zero words raise UnsupportedZeroException.
template <typename W>
std::string words_to_string(const W* words, uint64_t length, int64_t exponent);

}  // namespace kvp
