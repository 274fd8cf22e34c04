// The decimal and hexadecimal digit counts of a computation's size, asked
// with the digit prompt of the menus (Menu::enter_digits).
#pragma once

#include <cstdint>

#include "menus/digit_count_prompt.h"

namespace kvp {

class ComputeSize;

// Asks until the size's decimal setter takes the count (at most `limit`);
// each refusal prints its message. The size changes only on success, and
// hexadecimal output turned off stays off. A
// refusal once the input has ended, or the 0 that the end of input reads
// as, stops the program with "Unexpected end of input.", never a loop.
void enter_decimal_digits(ComputeSize& size, uint64_t limit);
// The hexadecimal twin: a typed 0 turns hexadecimal output off and keeps
// the decimal count; another count that moves the decimal count says so.
void enter_hex_digits(ComputeSize& size, uint64_t limit);

}  // namespace kvp
