// The Vector Transform's row passes: the outermost levels of every prime's
// transform across the rows of the work area, with the rows entering and
// leaving through the stages. A forward step reads its 4 or 8 rows through
// read_block just before its butterflies; an inverse step hands them to
// write_block just after its last butterfly, OR-ing the results into an
// accumulator it never clears.
//
// Row j of a call lies at data + j * spacing * row_stride vectors; prime i's
// block starts block_stride vectors into the row. Forward is decimation in
// frequency at level r and column t as in vst_layers.h (twiddles from the
// scalar tables, column 0 untwiddled); the inverse undoes it up to 2^c.
// The twisted family multiplies row k of a whole transform by w^k before
// the forward and by w^-k after the inverse, w of order 2^(r+1), so the
// scalar tables must reach level r + 1. Stage row indexes are first_row +
// j * row_step; `scratch` goes unchanged to every stage call.
#pragma once

#include <cstdint>

namespace kvp {

struct VstTables;
struct VstLayout;
class InputStage;
class OutputStage;

// One radix-8 (three-level) step over eight rows of all primes.
void vst_row_step8_fwd(const VstTables& tables, const VstLayout& layout, InputStage& stage, uint64_t first_row,
                       uint64_t row_step, double* data, uint64_t spacing, int level, uint64_t column, void* scratch);
void vst_row_step8_inv(const VstTables& tables, const VstLayout& layout, uint64_t& accumulator, OutputStage& stage,
                       uint64_t first_row, uint64_t row_step, double* data, uint64_t spacing, int level,
                       uint64_t column, void* scratch);

// The twisted steps: rows multiplied by the level r + 1 table at t + j * s
// (s = 2^(r-2) for four rows, 2^(r-3) for eight) before the forward
// butterflies, by the inverse table after the inverse ones; at t = 0 row 0
// is left alone.
void vst_row_step4_fwd_twisted(const VstTables& tables, const VstLayout& layout, InputStage& stage,
                               uint64_t first_row, uint64_t row_step, double* data, uint64_t spacing, int level,
                               uint64_t column, void* scratch);
void vst_row_step8_fwd_twisted(const VstTables& tables, const VstLayout& layout, InputStage& stage,
                               uint64_t first_row, uint64_t row_step, double* data, uint64_t spacing, int level,
                               uint64_t column, void* scratch);
void vst_row_step4_inv_twisted(const VstTables& tables, const VstLayout& layout, uint64_t& accumulator,
                               OutputStage& stage, uint64_t first_row, uint64_t row_step, double* data,
                               uint64_t spacing, int level, uint64_t column, void* scratch);
void vst_row_step8_inv_twisted(const VstTables& tables, const VstLayout& layout, uint64_t& accumulator,
                               OutputStage& stage, uint64_t first_row, uint64_t row_step, double* data,
                               uint64_t spacing, int level, uint64_t column, void* scratch);

}  // namespace kvp
