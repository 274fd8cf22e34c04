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

// The c >= 2 levels of a whole call over its 2^c rows, the family chosen by
// `cyclic`: 2 and 3 levels are one step (radix 4 cyclic is
// vst_stage_radix4_fwd / _inv), more split as vst_layers_split does: the
// outer levels on interleaved row subsets through the row pass, the inner
// ones prime by prime with vst_layers_fwd / _inv, which reach no stage.
// The inverse returns the OR of the stage results of the call.
void vst_row_rec_fwd(const VstTables& tables, const VstLayout& layout, bool cyclic, InputStage& stage,
                     uint64_t first_row, uint64_t row_step, int levels, double* data, uint64_t spacing, int level,
                     uint64_t column, void* scratch);
uint64_t vst_row_rec_inv(const VstTables& tables, const VstLayout& layout, bool cyclic, OutputStage& stage,
                         uint64_t first_row, uint64_t row_step, int levels, double* data, uint64_t spacing,
                         int level, uint64_t column, void* scratch);

// `count` (at least one) calls of the recursion: call i starts at row
// first_row + i * row_step_in, data + i * spacing_in row strides, column
// column + i * 2^column_shift, and steps row_step_out and spacing_out.
void vst_row_pass_fwd(const VstTables& tables, const VstLayout& layout, bool cyclic, InputStage& stage,
                      uint64_t first_row, uint64_t row_step_out, uint64_t row_step_in, int levels, uint64_t count,
                      double* data, uint64_t spacing_out, uint64_t spacing_in, int level, uint64_t column,
                      int column_shift, void* scratch);
uint64_t vst_row_pass_inv(const VstTables& tables, const VstLayout& layout, bool cyclic, OutputStage& stage,
                          uint64_t first_row, uint64_t row_step_out, uint64_t row_step_in, int levels,
                          uint64_t count, double* data, uint64_t spacing_out, uint64_t spacing_in, int level,
                          uint64_t column, int column_shift, void* scratch);

}  // namespace kvp
