// The fused step of one column group of the Vector Transform, and the base
// blocks it ends in.
//
// vst_fused_dispatch_fwd / _inv: one column group of c >= 2 levels (2^c
// blocks first, first + stride, ...) with the twiddles already in `table`,
// between the stage and the packed rows (`packed` the packed row of block
// `first`, block t at packed + t * stride packed rows). Groups of 4 or 8
// blocks are one base block; larger ones run their outer c - h levels
// through the row passes (which call the stage) and the inner h =
// vst_packed_split(c) through the twisted row passes (which apply the
// column twiddles and pack). `column` is a task's column buffer, `row` its
// scratch row for the stage. The inverse returns the OR of the stage's
// values.
//
// The base blocks: a whole transform of 4 or 8 rows of every prime (level 2
// or 3, column 0), joined on the forward side to the input stage, the row
// twiddles and the packing of the results, and on the inverse side to the
// unpacking, the row twiddles and the output stage.
//
// data is work row 0 (rows row_stride vectors apart, prime i at i *
// block_stride); dest / src is the packed row of the call's row 0 (prime i at
// + i * packed_block units, row j at + j * row_step * packed_row units). The
// stage reads or writes row j as block first_row + j * row_step; `scratch`
// goes to the stage unchanged. State k of prime i of the table
// (RowTwiddleTable::rows_of(table, i)[k]) twists output row k (forward) or
// packed input row k (inverse): vector v by current * step^v, and current
// leaves as current * step^kernel_vectors, so the next call on the same
// states continues the sequence. Forward outputs are in bit-reversed order,
// reduced and written packed with streaming stores that the caller fences.
// The "a" blocks are cyclic; the "b" blocks and the two fused kernels are
// twisted: row j multiplied by w^j (w of order 2^(c+1)) before the forward
// levels and by w^-j after the inverse ones. With unit twiddles the inverse
// of a family after its forward gives 2^c times the rows. The inverse forms
// OR the stage results into `accumulator` without clearing it.
#pragma once

#include <cstdint>

namespace kvp {

struct VstTables;
struct VstLayout;
struct RowTwiddleTable;
class InputStage;
class OutputStage;

void vst_fused_dispatch_fwd(const VstTables& tables, const VstLayout& layout, bool cyclic, InputStage& input,
                            uint64_t first, uint32_t c, double* column, double* row, void* packed, uint64_t stride,
                            RowTwiddleTable& table);
uint64_t vst_fused_dispatch_inv(const VstTables& tables, const VstLayout& layout, bool cyclic, OutputStage& output,
                                uint64_t first, uint32_t c, double* column, double* row, void* packed,
                                uint64_t stride, RowTwiddleTable& table);

void vst_rowbase_fwd4_a(const VstTables& tables, const VstLayout& layout, InputStage& stage, uint64_t first_row,
                        double* data, void* scratch, void* dest, uint64_t row_step, RowTwiddleTable& table);
void vst_rowbase_fwd8_a(const VstTables& tables, const VstLayout& layout, InputStage& stage, uint64_t first_row,
                        double* data, void* scratch, void* dest, uint64_t row_step, RowTwiddleTable& table);
void vst_rowbase_fwd4_b(const VstTables& tables, const VstLayout& layout, InputStage& stage, uint64_t first_row,
                        double* data, void* scratch, void* dest, uint64_t row_step, RowTwiddleTable& table);

void vst_rowbase_inv4_a(const VstTables& tables, const VstLayout& layout, uint64_t& accumulator,
                        OutputStage& stage, uint64_t first_row, double* data, void* scratch, const void* src,
                        uint64_t row_step, RowTwiddleTable& table);
void vst_rowbase_inv8_a(const VstTables& tables, const VstLayout& layout, uint64_t& accumulator,
                        OutputStage& stage, uint64_t first_row, double* data, void* scratch, const void* src,
                        uint64_t row_step, RowTwiddleTable& table);
void vst_rowbase_inv4_b(const VstTables& tables, const VstLayout& layout, uint64_t& accumulator,
                        OutputStage& stage, uint64_t first_row, double* data, void* scratch, const void* src,
                        uint64_t row_step, RowTwiddleTable& table);

// The eight-row twisted pair.
void vst_fused_kernel(const VstTables& tables, const VstLayout& layout, InputStage& stage, uint64_t first_row,
                      double* data, void* scratch, void* dest, uint64_t row_step, RowTwiddleTable& table);
void vst_fused_kernel_b(const VstTables& tables, const VstLayout& layout, uint64_t& accumulator,
                        OutputStage& stage, uint64_t first_row, double* data, void* scratch, const void* src,
                        uint64_t row_step, RowTwiddleTable& table);

}  // namespace kvp
