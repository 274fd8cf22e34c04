// What the passes and checks of the far-memory output stage share: the
// parallelizer of the run, the alignment their RAM block must have, the
// range check of the far result, and the block loops that stream digits
// through the RAM block with their status line.
#pragma once

#include <cstdint>

#include "digits/files/digit_io.h"

namespace kvp {

class BasicDigitWriter;
struct DigitStats;
class Parallelizer;
class SequentialParallelizer;
class StatusNode;
struct SwapContext;
template <typename W>
struct SwapFloat;

// The context's parallelizer, or `fallback` when it has none.
Parallelizer& far_parallelizer(const SwapContext& context, SequentialParallelizer& fallback);

// InvalidParametersException "AlignedBufferC::AlignedBufferC()" "Pointer
// is misaligned." unless the pointer is a multiple of `alignment`.
void check_block_alignment(const void* pointer, uint64_t alignment);

// Refuses a far result that cannot be output, showing it.
void check_far_output_range(const SwapFloat<uint64_t>& result);

// Digits [0, n) of the reader into the file (none: only counted), `block`
// at a time through `digits`, with the status line "Writing...    <done>
// digits written" after each block.
void write_digit_blocks(StatusNode* node, BasicDigitReader& reader, BasicDigitWriter* file, DigitStats& stats,
                        char* digits, uint64_t block, uint64_t n, DigitScratch scratch, Parallelizer& parallelizer,
                        uint64_t tasks);
// The same counted only, the status line ending "  digits analyzed".
void stat_digit_blocks(StatusNode* node, BasicDigitReader& reader, DigitStats& stats, uint64_t block, uint64_t n,
                       DigitScratch scratch, Parallelizer& parallelizer, uint64_t tasks);

}  // namespace kvp
