// Leaves of the Taylor series of exp(1) and exp(-1): P and Q of a short term
// range computed directly.
#pragma once

#include <cstdint>

namespace kvp {

template <typename W> class BasicInt;

// P and Q of the terms [a, b) as seriesN_BSR / seriesA_BSR define them, for
// at most 7 terms (32-bit words: also b < 2^32 - 1). P and Q must each hold
// b - a words (P checked first, "seriesN_BSR_End_PQ1()" /
// "seriesA_BSR_End_PQ1()") before anything is written.
template <typename W>
void seriesN_BSR_End_PQ1(BasicInt<W>& P, BasicInt<W>& Q, uint64_t a, uint64_t b);
template <typename W>
void seriesA_BSR_End_PQ1(BasicInt<W>& P, BasicInt<W>& Q, uint64_t a, uint64_t b);

}  // namespace kvp
