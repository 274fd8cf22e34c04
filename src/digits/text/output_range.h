// The range of numbers the radix conversion and digit output can handle,
// checked before either starts.
#pragma once

#include <cstdint>
#include <functional>

namespace kvp {

// sign: 0 for a number without words, negative for a negative number;
// top: the number's length plus its exponent in words, as unsigned.
// Zero, and any top above 1, raise InvalidParametersException
// "words_to_dec()" with the explanation of the range (the latter after an
// empty line and print_number, which shows the offending number). A negative
// number is warned about; its magnitude is what the caller outputs.
void words_to_dec(int sign, uint64_t top, const std::function<void()>& print_number);

}  // namespace kvp
