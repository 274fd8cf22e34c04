// The CBRv2 recursion: a scaled remainder tree over a ConvertPlanP and its
// power table. The top c = base_len 2^L radix words of a fraction come from
// the fraction itself, the other n - c from the top words of frac(x W^c),
// one truncated product by the level's kept power. convert_T runs the upper
// levels out of place, in two tasks where the plan splits; convert_L the
// lower levels in place on one thread.
//
// Joins compare the upper block's overlap word l with the lower block's top
// word m: equal or a difference of one without wrap-around stands (the lower
// block's word is the better one); m = 0 with l = W - 1 adds one unit to the
// upper block, m = W - 1 with l = 0 takes one away; anything else raises
// AlgorithmFailedException "Overlap Mismatch".
#pragma once

#include <cstdint>

#include "digits/radix/convert_plan_p.h"

namespace kvp {

class StatusNode;

namespace CBRv2 {

// Converts the top n radix words of the fraction ending at F into the block
// ending at block_end and stores the word that follows in *overlap.
// level_count bounds the split level.
template <typename W>
void convert_T(StatusNode* sink, const TransformContext& context, const ConvertPlanP<W>& plan,
               const unsigned char* table, W* block_end, uint64_t n, W* overlap, W* F, uint32_t level_count,
               unsigned char* spectrum, unsigned char* scratch);
template <typename W>
void convert_L(const TransformContext& context, const ConvertPlanP<W>& plan, const unsigned char* table,
               W* block_end, uint64_t n, W* overlap, W* F, uint32_t level_count, unsigned char* spectrum,
               unsigned char* scratch);

// The join of an upper block of c words: repairs a wrap, or raises naming
// `function` with the block size rl.
template <typename W>
void check_overlap(const char* function, W radix, W* block_end, uint64_t c, uint64_t rl, W m, W l);

}  // namespace CBRv2

}  // namespace kvp
