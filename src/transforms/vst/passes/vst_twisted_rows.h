// The twisted row passes of the Vector Transform: the last levels of a whole
// forward transform (level a, column 0) of one prime's 2^a blocks, fused with
// the twist by the enclosing transform's twiddles and with packing; and the
// inverse twins, which unpack, twist back and do the first levels.
//
// Block r's twist comes from its RowTwiddleState (consecutive, one per block):
// vector v of the block is multiplied lane by lane by current * step^v, and
// current leaves as current * step^q (q = kernel_vectors), so a later pass
// over the same block continues the sequence; `advance` is never touched.
// Forward results are reduced and written packed with streaming stores
// (callers fence) in the bit-reversed order of the layers; the doubles are
// the forward's scratch (unreduced where it writes them). The leaves run
// the twist sequences of four or eight blocks side by side. Double strides count block_stride slots, packed strides
// packed_row units; `context` is the caller's, handed down and never read.
#pragma once

#include <cstdint>

namespace kvp {

struct VstPrimeRecord;
struct VstLayout;
struct RowTwiddleState;

// The whole transform of log-size a >= 4: the column levels in place on the
// doubles, then the twisted rows into the packed blocks at `out`.
void vst_rows_transform_fwd(const VstPrimeRecord& record, const VstLayout& layout, int a, double* data,
                            uint64_t data_stride, void* out, uint64_t out_stride, RowTwiddleState* records,
                            void* context);
// The inverse of that arrangement from the packed blocks at `in` into the
// doubles, not scaled.
void vst_rows_transform_inv(const VstPrimeRecord& record, const VstLayout& layout, int a, double* data,
                            uint64_t data_stride, const void* in, uint64_t in_stride, RowTwiddleState* records,
                            void* context);

// The last (forward) or first (inverse) `type` levels (2, 3 or >= 4) of
// `count` groups of 2^type consecutive blocks, each a whole transform at
// level `type`, column 0.
void vst_pass_fwd_rows(const VstPrimeRecord& record, const VstLayout& layout, int type, uint64_t count, double* data,
                       uint64_t data_stride, void* out, uint64_t out_stride, RowTwiddleState* records, void* context);
void vst_pass_inv_rows(const VstPrimeRecord& record, const VstLayout& layout, int type, uint64_t count, double* data,
                       uint64_t data_stride, const void* in, uint64_t in_stride, RowTwiddleState* records,
                       void* context);

// `count` groups of 4 (8) blocks; strides already multiplied: vectors on the
// double side, 32-byte units on the packed side.
void vst_rows_radix4_fwd(const VstPrimeRecord& record, const VstLayout& layout, uint64_t count, double* data,
                         uint64_t data_stride, void* packed, uint64_t packed_stride, RowTwiddleState* records);
void vst_rows_radix8_fwd(const VstPrimeRecord& record, const VstLayout& layout, uint64_t count, double* data,
                         uint64_t data_stride, void* packed, uint64_t packed_stride, RowTwiddleState* records);
void vst_rows_radix4_inv(const VstPrimeRecord& record, const VstLayout& layout, uint64_t count, double* data,
                         uint64_t data_stride, const void* packed, uint64_t packed_stride, RowTwiddleState* records);
void vst_rows_radix8_inv(const VstPrimeRecord& record, const VstLayout& layout, uint64_t count, double* data,
                         uint64_t data_stride, const void* packed, uint64_t packed_stride, RowTwiddleState* records);

}  // namespace kvp
