// The packed passes of the Vector Transform: per-prime transforms whose first
// butterfly layer reads the prime's packed blocks and whose last inverse
// layer writes them, so no separate conversion pass touches the data.
//
// Column passes have the structure of vst_transform_fwd / _inv (per-point
// twiddle blocks of the record's vector tables, level L, column index j):
// forward from packed blocks into a workspace of doubles, inverse from the
// workspace (changed in place) into packed blocks, reduced to the balanced
// range and written with streaming stores (callers fence). Forward sums leave
// unreduced, within about 2p. Double strides count block_stride slots,
// packed strides packed_row units (32 bytes each), unless said otherwise.
// `context` is the caller's; the passes hand it down and never read it.
//
// Layer passes are vst_layers_fwd / _inv with a packed source or
// destination: scalar twiddles of level R and column index c, natural order
// in, bit-reversed out; the inverse leaves no 1/2^a. `tables` is handed down
// and never read.
#pragma once

#include <cstdint>

namespace kvp {

struct VstPrimeRecord;
struct VstLayout;
struct VstTables;

// The log-size of the packed part of a transform of log-size a >= 4: 2 for
// a = 4 or 5, else 3 * floor((floor(a/2) - 2) / 3) + 2.
constexpr int vst_packed_split(int a) { return a < 6 ? 2 : 3 * ((a / 2 - 2) / 3) + 2; }

// Forward transform of 2^a elements (a >= 4) at level L >= a, column j.
void vst_packed_transform_fwd(const VstPrimeRecord& record, const VstLayout& layout, int a, double* dst,
                              uint64_t dst_stride, const void* src, uint64_t src_stride, int L, uint64_t j,
                              void* context);
// Inverse of the forward's output at `data` (changed in place) into `dst`.
void vst_packed_transform_inv(const VstPrimeRecord& record, const VstLayout& layout, int a, double* data,
                              uint64_t data_stride, void* dst, uint64_t dst_stride, int L, uint64_t j,
                              void* context);

// The first (forward) or last (inverse) `type` levels (2 or >= 4) of `count`
// columns: column i starts at double + i * step and packed + i * step, with
// column index j + i * 2^shift.
void vst_packed_columns_fwd(const VstPrimeRecord& record, const VstLayout& layout, int type, uint64_t count,
                            double* dst, uint64_t dst_stride, uint64_t dst_step, const void* src,
                            uint64_t src_stride, uint64_t src_step, int L, uint64_t j, int shift, void* context);
void vst_packed_columns_inv(const VstPrimeRecord& record, const VstLayout& layout, int type, uint64_t count,
                            double* data, uint64_t data_stride, uint64_t data_step, void* dst, uint64_t dst_stride,
                            uint64_t dst_step, int L, uint64_t j, int shift, void* context);

// One radix-4 layer pair over `count` columns; strides and steps already
// multiplied: vectors on the double side, 32-byte units on the packed side.
void vst_packed_radix4_fwd(const VstPrimeRecord& record, const VstLayout& layout, uint64_t count, double* data,
                           uint64_t data_stride, uint64_t data_step, const void* packed, uint64_t packed_stride,
                           uint64_t packed_step, int L, uint64_t j, uint64_t j_step);
void vst_packed_radix4_inv(const VstPrimeRecord& record, const VstLayout& layout, uint64_t count, double* data,
                           uint64_t data_stride, uint64_t data_step, void* packed, uint64_t packed_stride,
                           uint64_t packed_step, int L, uint64_t j, uint64_t j_step);

// Transform of log-size a >= 2 at level R >= a, column index c.
void vst_packed_layers_fwd(const VstTables& tables, const VstPrimeRecord& record, const VstLayout& layout, int a,
                           double* dst, uint64_t dst_stride, const void* src, uint64_t src_stride, int R, uint64_t c);
void vst_packed_layers_inv(const VstTables& tables, const VstPrimeRecord& record, const VstLayout& layout, int a,
                           double* data, uint64_t data_stride, void* dst, uint64_t dst_stride, int R, uint64_t c);

// The first (forward) or last (inverse) `type` >= 2 levels of `count`
// columns, laid out as for the column passes, column index c + i * 2^shift.
void vst_packed_layer_columns_fwd(const VstTables& tables, const VstPrimeRecord& record, const VstLayout& layout,
                                  int type, uint64_t count, double* dst, uint64_t dst_stride, uint64_t dst_step,
                                  const void* src, uint64_t src_stride, uint64_t src_step, int R, uint64_t c,
                                  int shift);
void vst_packed_layer_columns_inv(const VstTables& tables, const VstPrimeRecord& record, const VstLayout& layout,
                                  int type, uint64_t count, double* data, uint64_t data_stride, uint64_t data_step,
                                  void* dst, uint64_t dst_stride, uint64_t dst_step, int R, uint64_t c, int shift);

// One radix-4/8 layer group over `count` columns, strides and steps already
// multiplied; a column with index 0 runs untwiddled.
void vst_packed_layer_leaf_fwd4(const VstPrimeRecord& record, const VstLayout& layout, uint64_t count, double* data,
                                uint64_t data_stride, uint64_t data_step, const void* packed, uint64_t packed_stride,
                                uint64_t packed_step, int R, uint64_t c, uint64_t c_step);
void vst_packed_layer_leaf_fwd8(const VstPrimeRecord& record, const VstLayout& layout, uint64_t count, double* data,
                                uint64_t data_stride, uint64_t data_step, const void* packed, uint64_t packed_stride,
                                uint64_t packed_step, int R, uint64_t c, uint64_t c_step);
void vst_packed_layer_leaf_inv4(const VstPrimeRecord& record, const VstLayout& layout, uint64_t count, double* data,
                                uint64_t data_stride, uint64_t data_step, void* packed, uint64_t packed_stride,
                                uint64_t packed_step, int R, uint64_t c, uint64_t c_step);
void vst_packed_layer_leaf_inv8(const VstPrimeRecord& record, const VstLayout& layout, uint64_t count, double* data,
                                uint64_t data_stride, uint64_t data_step, void* packed, uint64_t packed_stride,
                                uint64_t packed_step, int R, uint64_t c, uint64_t c_step);

// A whole transform of log-size 2 or 3, one column: untwiddled, and with the
// twiddles of (R, c). Strides in block_stride and packed_row units.
void vst_packed_layer_base_fwd4(const VstPrimeRecord& record, const VstLayout& layout, double* data,
                                uint64_t data_stride, const void* packed, uint64_t packed_stride);
void vst_packed_layer_base_fwd8(const VstPrimeRecord& record, const VstLayout& layout, double* data,
                                uint64_t data_stride, const void* packed, uint64_t packed_stride);
void vst_packed_layer_base_inv4(const VstPrimeRecord& record, const VstLayout& layout, double* data,
                                uint64_t data_stride, void* packed, uint64_t packed_stride);
void vst_packed_layer_base_inv8(const VstPrimeRecord& record, const VstLayout& layout, double* data,
                                uint64_t data_stride, void* packed, uint64_t packed_stride);
void vst_packed_layer_base_fwd4_col(const VstPrimeRecord& record, const VstLayout& layout, double* data,
                                    uint64_t data_stride, const void* packed, uint64_t packed_stride, int R,
                                    uint64_t c);
void vst_packed_layer_base_fwd8_col(const VstPrimeRecord& record, const VstLayout& layout, double* data,
                                    uint64_t data_stride, const void* packed, uint64_t packed_stride, int R,
                                    uint64_t c);
void vst_packed_layer_base_inv4_col(const VstPrimeRecord& record, const VstLayout& layout, double* data,
                                    uint64_t data_stride, void* packed, uint64_t packed_stride, int R, uint64_t c);
void vst_packed_layer_base_inv8_col(const VstPrimeRecord& record, const VstLayout& layout, double* data,
                                    uint64_t data_stride, void* packed, uint64_t packed_stride, int R, uint64_t c);

}  // namespace kvp
