// Binary splitting of the Taylor series of exp(1) (the N-series) and exp(-1)
// (the A-series) over short term ranges, built from the exact BasicInt
// operations.
#pragma once

#include <cstdint>

namespace kvp {

template <typename W> class BasicInt;
template <typename W> class ExactFloat;

// P and Q of the terms [a, b) (a < b), residues kept: Q = (a+1)(a+2)...b and
// N-series: P/Q = sum over k = a+1 .. b of 1 / ((a+1)...k);
// A-series: P/Q = sum over k = a+1 .. b of (-1)^(k-a-1) / ((a+1)...k).
// Halves are computed in 17-word numbers on the stack; longer ranges raise
// BufferTooSmallException.
template <typename W>
void seriesN_BSR(BasicInt<W>& P, BasicInt<W>& Q, uint64_t a, uint64_t b);
template <typename W>
void seriesA_BSR(BasicInt<W>& P, BasicInt<W>& Q, uint64_t a, uint64_t b);

// The short range [a, b) of the Taylor series of exp(1), or of exp(-1) when
// `alternating`: the range [a + 1, b + 1) of the N- or A-series written at
// the start of P's and Q's buffers as integers (exponent 0). Q is positive;
// P of exp(-1) is negative when a is odd.
void eTaylor_BSR_E(bool alternating, ExactFloat<uint64_t>& P, ExactFloat<uint64_t>& Q, uint64_t a, uint64_t b);

}  // namespace kvp
