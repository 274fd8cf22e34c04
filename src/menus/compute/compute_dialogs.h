// The dialogs that ask for a number of digits: the size prompt with its help
// on suffixes (other menus use it with their own prompts), and the decimal
// and hexadecimal digit counts of a computation's size.
#pragma once

#include <cstdint>
#include <string_view>

namespace kvp {

class ComputeSize;

namespace Menu {

// The help block, then a size with suffix read until it lies in [lo, hi].
uint64_t enter_digits(std::string_view prompt, uint64_t lo, uint64_t hi);

}  // namespace Menu

// Asks until the size's decimal setter takes the count (at most `limit`);
// each refusal prints its message. The size changes only on success. A
// refusal once the input has ended, or the 0 that the end of input reads
// as, stops the program with "Unexpected end of input.", never a loop.
void enter_decimal_digits(ComputeSize& size, uint64_t limit);
// The hexadecimal twin: a typed 0 turns hexadecimal output off and keeps
// the decimal count.
void enter_hex_digits(ComputeSize& size, uint64_t limit);

}  // namespace kvp
