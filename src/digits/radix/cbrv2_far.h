// The CBRv2 conversion of a binary fraction held in far memory into radix
// words held in far memory: the far levels of the scaled remainder tree run
// their level products through far transforms and recurse; a block whose
// split falls below the plan's in-memory levels is loaded into the RAM block,
// converted there by the in-memory recursion and stored back. run_far lays
// out the RAM block, builds the far power table and drives the whole
// conversion.
#pragma once

#include <cstdint>

#include "digits/radix/convert_plan_p.h"

namespace kvp {

class FarMemory;
class FileAllocator;
class StatusNode;
struct SwapContext;

namespace CBRv2 {

// Returned by run_far when the RAM budget leaves nothing after the fixed
// part (far_fixed_bytes).
inline constexpr int kFarBudgetTooSmall = 0x10000000;

// The first L radix words of the binary fraction given by its top
// `input_words` words, the most significant just below byte `input_end` of
// `input`, into the L words of `output` ending at byte `output_end`, most
// significant last; *overlap (when not null) takes the radix word after them.
// The context gives the RAM block (buffer, memory_bytes), tasks,
// Parallelizer, tables, far allocator and bytes per seek. Returns 0, or
// kFarBudgetTooSmall with nothing done when the RAM block holds no more than
// the fixed part. The input is only read.
template <typename W>
int run_far(const SwapContext& context, StatusNode* sink, W radix, FarMemory& output, uint64_t output_end,
            uint64_t L, W* overlap, FarMemory& input, uint64_t input_end, uint64_t input_words);

}  // namespace CBRv2

}  // namespace kvp
