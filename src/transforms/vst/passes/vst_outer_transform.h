// The outer transform of one prime across the 2^a blocks of a Vector
// Transform of length N = C * 2^a (C = kernel_length): the layers of
// vst_layers.h with per-point twiddles from the record's vector tables, so
// that the twiddles between the outer and the block transform are folded in.
//
// With R = a and c = 0 the forward leaves in block bitrev_a(k), point t,
// w_N^(t*k) * sum_j x(j, t) * w_(2^a)^(j*k); the block kernel's forward then
// completes the length-N transform. The inverse undoes it up to 2^a. Column
// index c seen by point t is c * C + t at the root of order C * 2^R; the
// vector tables must reach level kernel_levels + R. Blocks lie `s` slots
// (kernel_stride vectors each) apart; with primes interleaved block by block
// s is the prime count and data points at the prime's first block.
#pragma once

#include <cstdint>

namespace kvp {

struct VstPrimeRecord;
struct VstLayout;

void vst_transform_fwd(const VstPrimeRecord& record, const VstLayout& layout, int a, uint64_t s, double* data, int R,
                       uint64_t c);
void vst_transform_inv(const VstPrimeRecord& record, const VstLayout& layout, int a, uint64_t s, double* data, int R,
                       uint64_t c);

// As vst_layers_fwd_columns / _rows, with leg, step and s in slots.
void vst_transform_fwd_columns(const VstPrimeRecord& record, const VstLayout& layout, int d, uint64_t count,
                               double* data, uint64_t leg, uint64_t step, int R, uint64_t c, int e);
void vst_transform_inv_columns(const VstPrimeRecord& record, const VstLayout& layout, int d, uint64_t count,
                               double* data, uint64_t leg, uint64_t step, int R, uint64_t c, int e);
void vst_transform_fwd_rows(const VstPrimeRecord& record, const VstLayout& layout, int a, uint64_t count, double* data,
                            uint64_t s, int R, uint64_t c);
void vst_transform_inv_rows(const VstPrimeRecord& record, const VstLayout& layout, int a, uint64_t count, double* data,
                            uint64_t s, int R, uint64_t c);

// A whole transform of log-size 2 or 3, blocks at data + i * s slots.
void vst_outer_fwd4(const VstPrimeRecord& record, const VstLayout& layout, double* data, uint64_t s, int R, uint64_t c);
void vst_outer_fwd8(const VstPrimeRecord& record, const VstLayout& layout, double* data, uint64_t s, int R, uint64_t c);
void vst_outer_inv4(const VstPrimeRecord& record, const VstLayout& layout, double* data, uint64_t s, int R, uint64_t c);
void vst_outer_inv8(const VstPrimeRecord& record, const VstLayout& layout, double* data, uint64_t s, int R, uint64_t c);

// `count` groups of 4 or 8 blocks: group g at data + g * step vectors, legs
// `leg` vectors apart, column index c + g * c_step.
void vst_outer_columns_fwd4(const VstPrimeRecord& record, const VstLayout& layout, uint64_t count, double* data,
                            uint64_t leg, uint64_t step, int R, uint64_t c, uint64_t c_step);
void vst_outer_columns_fwd8(const VstPrimeRecord& record, const VstLayout& layout, uint64_t count, double* data,
                            uint64_t leg, uint64_t step, int R, uint64_t c, uint64_t c_step);
void vst_outer_columns_inv4(const VstPrimeRecord& record, const VstLayout& layout, uint64_t count, double* data,
                            uint64_t leg, uint64_t step, int R, uint64_t c, uint64_t c_step);
void vst_outer_columns_inv8(const VstPrimeRecord& record, const VstLayout& layout, uint64_t count, double* data,
                            uint64_t leg, uint64_t step, int R, uint64_t c, uint64_t c_step);

}  // namespace kvp
