// Binary splitting of the alternating series of exp(-1) over short term
// ranges, built from the exact BasicInt operations.
#pragma once

#include <cstdint>

namespace kvp {

template <typename W> class BasicInt;

// P and Q of the terms [a, b) (a < b): Q = (a+1)(a+2)...b and
// P/Q = sum over k = a+1 .. b of (-1)^(k-a-1) / ((a+1)...k), residues kept.
// Every intermediate P and Q must fit 17 words; longer ranges raise
// BufferTooSmallException.
template <typename W>
void seriesA_BSR(BasicInt<W>& P, BasicInt<W>& Q, uint64_t a, uint64_t b);

}  // namespace kvp
