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

// The radix words of the n-word block ending at byte `block_end` of
// `output` from the fraction ending at byte `fraction_end` of `fraction`
// (the conversion's far workspace, whose words below the end the far
// products overwrite); *overlap takes the word after the block. The RAM
// after the fixed part (parameters.record.work + far_fixed_bytes, its
// parameters.record.memory_bytes bytes) holds the far transforms' workspace
// or, for a block whose split lies below the plan's mem_levels, the table,
// the block's fraction, spectra, scratch and radix words: a RAM too small
// for those raises BufferTooSmallException "kvd_CBRv2_ci_btrf_S<wtype>()"
// before anything is loaded. `table_loaded`, kept by the caller across the
// conversion (false at the start), says whether the in-memory table sits at
// the start of that RAM. A join that cannot be repaired raises
// AlgorithmFailedException "kvd_CBRv2_ci_btrf_S()" "Overlap Mismatch".
template <typename W>
void kvd_CBRv2_ci_btrf_S(StatusNode* sink, const ConvertPlanSParameters& parameters, FileAllocator& allocator,
                         const ConvertPlanS<W>& plan, FarMemory& output, uint64_t block_end, uint64_t n, W* overlap,
                         FarMemory& fraction, uint64_t fraction_end, uint32_t level_count, bool& table_loaded);

namespace CBRv2 {

// Returned by run_far when the RAM budget leaves nothing after the fixed
// part (far_fixed_bytes).
inline constexpr int kFarBudgetTooSmall = 0x10000000;

// The join of the c-word upper block ending at byte `block_end` of `output`
// as check_overlap judges it (m the lower block's top word, l the upper
// block's overlap word, rl the joined block's size); a repair runs from the
// block's lowest word up in chunks of 2, 4, 8, ... words through `buffer`
// (`buffer_words` words, at least 1), stopping at the word that takes the
// unit. Returns whether the buffer was used.
template <typename W>
bool check_far_overlap(W radix, FarMemory& output, uint64_t block_end, uint64_t c, uint64_t rl, W m, W l, W* buffer,
                       uint64_t buffer_words);

// Fills the top a words below byte `destination_end` of `destination` from
// the top down with the top b words below byte `source_end` of `source`
// and zeros below them, k words at a time through `buffer`; chunk i shows
// "(i / a/k+1)". k = 0 with a > 0 raises BufferTooSmallException
// "CBRv2::copy_far_input()" before anything moves.
template <typename W>
void copy_far_input(StatusNode* sink, FarMemory& destination, uint64_t destination_end, uint64_t a,
                    FarMemory& source, uint64_t source_end, uint64_t b, W* buffer, uint64_t k);

// The first L radix words of the binary fraction given by its top
// `input_words` words, the most significant just below byte `input_end` of
// `input`, into the L words of `output` ending at byte `output_end`, most
// significant last; *overlap (when not null) takes the radix word after them.
// The context gives the RAM block (buffer, memory_bytes), tasks,
// Parallelizer, tables, far allocator and bytes per seek. Returns 0, or
// kFarBudgetTooSmall when the RAM block holds less than the fixed part (then
// nothing is touched), or not one word beyond it while the conversion needs
// more than the direct kernel (then no far memory is taken and nothing is
// shown). Whatever it takes is released on every path. The input is only
// read.
template <typename W>
int run_far(const SwapContext& context, StatusNode* sink, W radix, FarMemory& output, uint64_t output_end,
            uint64_t L, W* overlap, FarMemory& input, uint64_t input_end, uint64_t input_words);

}  // namespace CBRv2

}  // namespace kvp
