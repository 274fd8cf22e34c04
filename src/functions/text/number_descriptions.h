// Diagnostic descriptions of numbers: the fields and leading words of a
// number printed to the console (colour unchanged) when a failure needs
// explaining. They change nothing.
#pragma once

#include <cstdint>

#include "numbers/number_views.h"

namespace kvp {

template <typename W>
struct SwapFloat;

// "sign", "mag" (the position above the top word), "exp", "L",
// "buffer_size", the top 10 words (all up to 9), an empty line.
template <typename W>
void describe(const BigFloat<W>& x);
// "sign", "L", "buffer_size", the top 5 words (all up to 19), an empty line.
template <typename W>
void describe(const BigInt<W>& x);
// "L", "hash" with its check against the words, all words, an empty line.
template <typename W>
void describe(const BasicInt<W>& x);
// "sign", "exp", "L", "hash" with its check, the top 10 words (all up to
// 199), an empty line.
template <typename W>
void describe(const ExactFloat<W>& x);
// A far-memory float of W words with its allocated length AL: "sign =",
// "mag =", "exp =", "L =", "AL =" at column 8, the top 5 words (all up to
// 99) read from far memory, an empty line. A failing read passes through.
template <typename W>
void describe(const SwapFloat<W>& x);

// Start-up: a kept-spectrum product of mismatched multipliers describes its
// operand (BigFloat) before it raises.
void register_number_describers();

}  // namespace kvp
