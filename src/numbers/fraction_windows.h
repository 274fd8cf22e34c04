// Turns a binary fraction into words of another radix by repeated
// multiplication with the radix word m (for example 10^9 in 32-bit words):
// each pass pushes one output word out of the top. Later output words need
// fewer fraction words, so the multiplied window shrinks from the bottom,
// keeping two guard words beyond the output words still to come.
#pragma once

#include <cstdint>

namespace kvp {

// In place. The fraction lies below `top` (most significant word last) and
// the window holds at most w >= 1 of its words. Writes out[-1] (most
// significant) down to out[-k] and returns the (k + 1)-th output word. The
// window's words are overwritten; `out` and the window must not overlap.
template <typename W>
W words_mul_word_window(W m, W* out, uint64_t k, W* top, uint64_t w);

// Relocated: the fraction is the window of min(w, k + 2) words just below
// `out`; every pass writes its product to the area that starts k + 3 words
// below `out` and the next pass reads from there, so out[-(k + 3)] to
// out[-1] are all used. Gives the same words as the in-place form.
template <typename W>
W words_mul_word_window(W m, W* out, uint64_t k, uint64_t w);

extern template uint32_t words_mul_word_window<uint32_t>(uint32_t, uint32_t*, uint64_t, uint32_t*, uint64_t);
extern template uint64_t words_mul_word_window<uint64_t>(uint64_t, uint64_t*, uint64_t, uint64_t*, uint64_t);
extern template uint32_t words_mul_word_window<uint32_t>(uint32_t, uint32_t*, uint64_t, uint64_t);
extern template uint64_t words_mul_word_window<uint64_t>(uint64_t, uint64_t*, uint64_t, uint64_t);

}  // namespace kvp
