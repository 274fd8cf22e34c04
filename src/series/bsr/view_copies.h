// Moving a result between the two number kinds over the same buffer: the
// exact layer runs inside the truncated one.
#pragma once

#include "numbers/number_views.h"

namespace kvp {

// A zero exact view over x's buffer with x's capacity.
inline ExactFloat<uint64_t> exact_over(const BigFloat<uint64_t>& x) {
    ExactFloat<uint64_t> e{};
    e.buffer = e.words = x.buffer;
    e.capacity = x.capacity;
    e.sign = 1;
    return e;
}

// x takes e's value and buffer; the residue is dropped.
inline void copy_back(BigFloat<uint64_t>& x, const ExactFloat<uint64_t>& e) {
    x.words = e.words;
    x.length = e.length;
    x.exponent = e.exponent;
    x.sign = e.sign;
    x.buffer = e.buffer;
    x.capacity = e.capacity;
}

}  // namespace kvp
