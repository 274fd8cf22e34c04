// Powers of a machine word at far-memory precision: a^b for an unsigned
// word a and an unsigned 64-bit b, to p words, by left-to-right binary
// powering. The power starts in memory at the start of the context's I/O
// buffer (its workspace), squared in place through the in-memory table's
// transform with the rest of the workspace as scratch, and moves to far
// memory once, at the first step whose operand or product scratch no longer
// fits; from there every square goes through the far-memory table's
// transform and every multiplication by a is one streaming pass. Squares
// are exact while they have at most p words, then cut to their top p words
// with two guard words; zero low words are skipped (in memory only in whole
// 64-byte steps, so the operand keeps the workspace's alignment).
//
// Progress: "( e )" (e the exponent reached) for each square and multiply,
// followed by a blank "  " in far memory, and "SF-", "SI-" for the forward
// and inverse transforms of a square; a null node shows nothing.
#pragma once

#include <cstdint>

#include "swap/swap_float_o.h"
#include "swap/swap_power.h"

namespace kvp {

template <typename W>
class Power_uW_uL_SwapFloatO {
public:
    // a^b to p words (with 32-bit words and b >= 2^32, p + 1), a positive
    // far float on the context's far allocator. b = 0 gives the word 1 (also
    // for a = 0), b = 1 the word a. A p above the plan raises
    // LimitExceededException ("Power_uW_uL_SwapFloatO::run()", "Precision",
    // the plan's precision, p) before anything is made; an exponent beyond
    // +-(2^61 - 1) after a step ExponentOverflowException
    // ("Power_uW_uL_SwapFloatO()", the exponent, the bound crossed).
    // Intermediate far floats go when an exception passes.
    static SwapFloatO<W> run(const SwapPowerPlan& plan, const SwapContext& context, StatusNode* node, W a,
                             uint64_t b, uint64_t p);
};

extern template class Power_uW_uL_SwapFloatO<uint32_t>;
extern template class Power_uW_uL_SwapFloatO<uint64_t>;

}  // namespace kvp
