// The top passes of the Vector Transform: the outermost a levels of a run of
// 2^a packed blocks of every prime, across the blocks, with every point
// twisted by the enclosing transform's twiddle from the task's
// RowTwiddleTable, the blocks written back in place.
//
// `first` is the run's first packed row; block t of prime i lies at
// first + (t * stride * packed_row + i * packed_block) units of 32 bytes.
// Prime i's states are the table's rows 0 to 2^a - 1, state r serving output
// block r (forward) or input block r (inverse); each leaves advanced by one
// block. The workspace holds 2^a blocks at block_stride vectors, reused for
// every prime. Forward output is in the bit-reversed order of the layers,
// the inverse takes that order back and does not scale. Packed blocks are
// written with streaming stores that the caller fences.
#pragma once

#include <cstdint>

namespace kvp {

struct VstTables;
struct VstLayout;
struct RowTwiddleTable;

// a >= 2 levels: dedicated kernels for 2 and 3, else packed layer columns of
// vst_conv_split(a) levels and twisted rows for the rest, prime by prime.
void vst_pass_fwd_top(const VstTables& tables, const VstLayout& layout, uint32_t a, double* workspace, void* first,
                      uint64_t stride, const RowTwiddleTable& table);
void vst_pass_inv_top(const VstTables& tables, const VstLayout& layout, uint32_t a, double* workspace, void* first,
                      uint64_t stride, const RowTwiddleTable& table);

void vst_top_kernel4_fwd(const VstTables& tables, const VstLayout& layout, double* workspace, void* first,
                         uint64_t stride, const RowTwiddleTable& table);
void vst_top_kernel8_fwd(const VstTables& tables, const VstLayout& layout, double* workspace, void* first,
                         uint64_t stride, const RowTwiddleTable& table);
void vst_top_kernel4_inv(const VstTables& tables, const VstLayout& layout, double* workspace, void* first,
                         uint64_t stride, const RowTwiddleTable& table);
void vst_top_kernel8_inv(const VstTables& tables, const VstLayout& layout, double* workspace, void* first,
                         uint64_t stride, const RowTwiddleTable& table);

// The kernel of `type` levels (2 or 3) and true; false and nothing done for
// any other type.
bool vst_top_kernel_fwd(const VstTables& tables, const VstLayout& layout, int type, double* workspace, void* first,
                        uint64_t stride, const RowTwiddleTable& table);
bool vst_top_kernel_inv(const VstTables& tables, const VstLayout& layout, int type, double* workspace, void* first,
                        uint64_t stride, const RowTwiddleTable& table);

}  // namespace kvp
