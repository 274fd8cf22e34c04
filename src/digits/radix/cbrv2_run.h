// One whole in-memory CBRv2 conversion: plan, power table, input loading and
// the recursion in one caller's block, which is also the radix conversion that
// to_string_dec takes, handed over at start-up; and the library's plain
// entries that size conversions and run the 32-bit word functions with a
// status code.
#pragma once

#include <cstdint>

#include "multiply/mul_algorithm.h"
#include "numbers/compute_context.h"
#include "numbers/number_views.h"

namespace kvp {

class StatusNode;

namespace CBRv2 {

// The first L radix words of the binary fraction given by its top c words
// (the most significant just below input_end) into output[0, L), most
// significant last; *overlap (when not null) takes the radix word after
// them. `memory` is 64-byte aligned and holds ConvertPlanP<W>::memory_bytes
// (radix, L, context.tasks): the plan record, the level multipliers, the
// power table, the transient spectra, the multipliers' scratch and the
// workspace, in that order. Below 16 words the direct kernel converts
// without table and without labels; otherwise "Squaring...    " and
// "Converting...  " show on the sink (or nothing without one). The input is
// only read.
template <typename W>
void run_in_memory(StatusNode* sink, const TransformContext& context, W radix, W* output, uint64_t L, W* overlap,
                   const W* input_end, uint64_t c, void* memory);

// The no-levels conversion (L < 16) of both drivers: the L radix words of the
// fraction whose top w <= L + 2 words are top[0, w) (most significant last)
// into output[0, L) by the direct kernel; returns the word after them.
template <typename W>
W convert_without_levels(W radix, W* output, uint64_t L, const W* top, uint64_t w);

// Makes the radix conversion of to_string_dec run through run_in_memory.
void register_decimal_conversion();

// Library entries with 32-bit words, returning 0: T = 1/sqrt(b) and T = b^e
// to p words, their objects planned for (p, the context's tasks); the
// power's workspace is the `words` words from `workspace`.
int invsqrt_word_query(const ComputeContext& context, BigFloat<uint32_t>& T, uint32_t b, uint64_t p,
                       uint32_t* workspace, uint64_t words);
int power_word_query(const ComputeContext& context, BigFloat<uint32_t>& T, uint32_t b, int64_t e, uint64_t p,
                     uint32_t* workspace, uint64_t words);

}  // namespace CBRv2

}  // namespace kvp
