// Helpers the float products of the views share, in memory and through a
// transform: an operand cut to its top words, and a result set to zero.
#pragma once

#include <cstdint>

#include "numbers/number_views.h"

namespace kvp {

// A float operand reduced to its top words.
template <typename W>
struct FloatOperand {
    const W* words;
    uint64_t length;
    int64_t exponent;
    uint8_t sign;
};

// The operand's top `cap` words (all of them when it is shorter).
template <typename W>
FloatOperand<W> top_words(const BigFloat<W>& x, uint64_t cap) {
    FloatOperand<W> f{x.words, x.length, x.exponent, x.sign};
    if (f.length > cap) {
        const uint64_t drop = f.length - cap;
        f.words += drop;
        f.exponent += static_cast<int64_t>(drop);
        f.length = cap;
    }
    return f;
}

// Zero, with the words back at the view's own buffer (BigFloat, ExactFloat).
template <typename View>
void float_zero(View& x) {
    x.words = x.buffer;
    x.set_zero();
}

}  // namespace kvp
