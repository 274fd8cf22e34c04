// CBRv2::CheckS: the binary side of the check of a radix conversion whose
// number lives in far memory. It makes radix^k by square-and-multiply, in
// the workspace while one square fits there and through far transforms
// after, holding the zero low words of the power as a count instead of
// words; proves the power against radix^k modulo 2^61-1; and returns the
// residue of floor(f_W radix^k), f_W the fraction cut to the top W words
// that the power's length calls for. A power made wholly in the workspace
// is multiplied there when the product fits beside it, and takes no far
// memory; otherwise the product runs through far transforms.
#pragma once

#include <cstdint>

namespace kvp {

class FarMemory;
class StatusNode;
struct SwapContext;

namespace CBRv2 {

// The fraction is the m words just below byte `units_position` of
// `storage` (the units word's place). Returns the residue, congruent but not
// always reduced, and stores it in *out; 0 with nothing stored for k = 0 or
// m = 0. A radix below 2 raises InvalidParametersException ("Radix is less
// than 2."); a wrong power prints the red report and raises
// AlgorithmFailedException ("Power Hash Mismatch"); a far multiplier whose
// workspace exceeds the I/O buffer raises BufferTooSmallException. Every far
// array it makes is gone when it returns or raises.
template <typename W>
uint64_t CheckS(const SwapContext& resources, StatusNode* node, W r, uint64_t k, FarMemory& storage,
                uint64_t units_position, uint64_t m, uint64_t* out);

}  // namespace CBRv2

}  // namespace kvp
