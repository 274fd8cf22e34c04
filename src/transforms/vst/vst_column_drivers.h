// The column phases of the Vector Transform: the levels of a column group
// (2^c blocks first, first + stride, ..., first + (2^c - 1) * stride) done
// in cache between the word operand and the packed rows. The forward form
// reads the group's blocks through the input stage and leaves them packed;
// the inverse form unpacks them, transforms back and hands every block to
// the output stage, returning the OR of the stage's values.
//
// `packed` is the packed row of block `first` (block t of a group at
// packed + t * stride * packed_row units of 32 bytes); strides and group
// steps count blocks and packed rows alike. `column` is a task's column
// buffer, `row` its scratch row for the stages, `twiddles` its twiddle rows
// (the drivers build their RowTwiddleTable over them). The column twiddles
// are those of index level I and column e; a run of groups steps its column
// by 1 (s = 0) or by 2^s, the groups `group_step` blocks apart. `cyclic`
// picks the cyclic or the twisted form of every step.
//
// Packed rows are written with streaming stores: the sequential drivers
// leave the fence to their callers, every parallel task ends with one.
#pragma once

#include <cstdint>

namespace kvp {

struct VstTables;
struct VstLayout;
struct VstSections;
struct RowTwiddleState;
struct RowTwiddleTable;
class InputStage;
class OutputStage;
class Parallelizer;

// One column group of c >= 2 levels with the twiddles already in `table`.
void vst_fused_dispatch_fwd(const VstTables& tables, const VstLayout& layout, bool cyclic, InputStage& input,
                            uint64_t first, uint32_t c, double* column, double* row, void* packed, uint64_t stride,
                            RowTwiddleTable& table);
uint64_t vst_fused_dispatch_inv(const VstTables& tables, const VstLayout& layout, bool cyclic, OutputStage& output,
                                uint64_t first, uint32_t c, double* column, double* row, void* packed,
                                uint64_t stride, RowTwiddleTable& table);

// `count` groups of c levels at consecutive columns from e, group k at
// first + k * group_step.
void vst_input_run_fwd(const VstTables& tables, const VstLayout& layout, bool cyclic, InputStage& input,
                       uint64_t first, uint32_t c, uint64_t count, double* column, double* row, void* packed,
                       uint64_t stride, uint64_t group_step, uint32_t I, uint64_t e, RowTwiddleState* twiddles);
uint64_t vst_output_run_inv(const VstTables& tables, const VstLayout& layout, bool cyclic, OutputStage& output,
                            uint64_t first, uint32_t c, uint64_t count, double* column, double* row, void* packed,
                            uint64_t stride, uint64_t group_step, uint32_t I, uint64_t e, RowTwiddleState* twiddles);

// As the runs, group k at column e + (k << s); s = 0 is the plain run.
void vst_input_run_skip_fwd(const VstTables& tables, const VstLayout& layout, bool cyclic, InputStage& input,
                            uint64_t first, uint32_t c, uint64_t count, double* column, double* row, void* packed,
                            uint64_t stride, uint64_t group_step, uint32_t I, uint64_t e, int32_t s,
                            RowTwiddleState* twiddles);
uint64_t vst_output_run_skip_inv(const VstTables& tables, const VstLayout& layout, bool cyclic, OutputStage& output,
                                 uint64_t first, uint32_t c, uint64_t count, double* column, double* row,
                                 void* packed, uint64_t stride, uint64_t group_step, uint32_t I, uint64_t e,
                                 int32_t s, RowTwiddleState* twiddles);

// The run-skip arrangement for any c: groups larger than direct_levels are
// split one by one.
void vst_input_groups_fwd(const VstTables& tables, const VstLayout& layout, bool cyclic, InputStage& input,
                          uint64_t first, uint32_t c, uint64_t count, double* column, double* row, void* packed,
                          uint64_t stride, uint64_t group_step, uint32_t I, uint64_t e, int32_t s,
                          RowTwiddleState* twiddles);
uint64_t vst_output_groups_inv(const VstTables& tables, const VstLayout& layout, bool cyclic, OutputStage& output,
                               uint64_t first, uint32_t c, uint64_t count, double* column, double* row, void* packed,
                               uint64_t stride, uint64_t group_step, uint32_t I, uint64_t e, int32_t s,
                               RowTwiddleState* twiddles);

// One group of c levels at column e. Beyond direct_levels the outer levels
// run as groups of their own next to the stage and the inner ones as top
// passes on the packed rows.
void vst_input_split_fwd(const VstTables& tables, const VstLayout& layout, bool cyclic, InputStage& input,
                         uint64_t first, uint32_t c, double* column, double* row, void* packed, uint64_t stride,
                         uint32_t I, uint64_t e, RowTwiddleState* twiddles);
uint64_t vst_output_split_inv(const VstTables& tables, const VstLayout& layout, bool cyclic, OutputStage& output,
                              uint64_t first, uint32_t c, double* column, double* row, void* packed, uint64_t stride,
                              uint32_t I, uint64_t e, RowTwiddleState* twiddles);

// The groups over `tasks` slices of `sections`. The forward form is one
// two-dimensional parallel step; the inverse one halves its groups and its
// tasks (the first half count - count/2 groups and tasks - tasks/2 slices)
// down to single tasks, groups one apart at consecutive columns, so that
// every task writes whole aligned runs of groups.
void vst_input_parallel_fwd(const VstTables& tables, const VstLayout& layout, bool cyclic, InputStage& input,
                            uint64_t first, uint32_t c, uint64_t count, const VstSections& sections, void* packed,
                            uint64_t stride, uint64_t group_step, uint32_t I, uint64_t e, int32_t s,
                            Parallelizer& parallelizer, uint64_t tasks);
uint64_t vst_output_parallel_inv(const VstTables& tables, const VstLayout& layout, bool cyclic, OutputStage& output,
                                 uint64_t first, uint32_t c, uint64_t count, const VstSections& sections,
                                 void* packed, uint64_t stride, uint32_t I, uint64_t e, Parallelizer& parallelizer,
                                 uint64_t tasks);

}  // namespace kvp
