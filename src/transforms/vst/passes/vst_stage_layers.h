// The stage radix-4 layers: a sub-transform of log-size 2 whose four legs are
// blocks of the operand, fused with the stage that reads or writes them: the
// row passes' cyclic radix-4 step. Legs are working rows (one block of every
// prime, block_stride vectors apart), leg k at workspace + k * s * row_stride
// vectors; every prime is transformed with its own record, level R and column
// index c as in vst_columns_fwd4 / vst_columns_inv4 (c = 0 untwiddled).
// kernel_vectors is even.
#pragma once

#include <cstdint>

namespace kvp {

struct VstTables;
struct VstLayout;
class InputStage;
class OutputStage;

// Reads blocks first + k * step (k = 0..3) into legs 0..3, each read
// prefetching the next block (no_next_block after the fourth), then one
// forward radix-4 layer; legs end in bit-reversed order. `scratch` goes to
// read_block unchanged.
void vst_stage_radix4_fwd(const VstTables& tables, const VstLayout& layout, InputStage& input, uint64_t first,
                          uint64_t step, double* workspace, uint64_t s, int R, uint64_t c, void* scratch);

// One inverse radix-4 layer on legs in that order (the first leg enters
// unreduced when twiddled), then writes legs 0..3 as blocks first + k * step,
// ORing write_block's results into `check`. After the forward layer with the
// same R and c the stage is handed 4 times the blocks read.
void vst_stage_radix4_inv(const VstTables& tables, const VstLayout& layout, uint64_t& check, OutputStage& output,
                          uint64_t first, uint64_t step, double* workspace, uint64_t s, int R, uint64_t c,
                          void* buffer);

}  // namespace kvp
