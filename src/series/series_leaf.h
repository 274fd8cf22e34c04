// Leaf of the alternating exp(-1) series: P and Q of a short term range
// computed directly.
#pragma once

#include <cstdint>

namespace kvp {

template <typename W> class BasicInt;

// P and Q of the terms [a, b), as seriesA_BSR defines them, for at most 7
// terms (32-bit words: also b < 2^32 - 1). Checks the capacities of P and Q
// ("seriesA_BSR_End_PQ1()") before writing.
template <typename W>
void seriesA_BSR_End_PQ1(BasicInt<W>& P, BasicInt<W>& Q, uint64_t a, uint64_t b);

}  // namespace kvp
