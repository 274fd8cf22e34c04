// The recursive radix-4/radix-8 layers of the Vector Transform: power-of-two
// transforms of one prime across elements of kernel_vectors vectors whose
// slots lie kernel_stride vectors apart, every lane transformed alike.
//
// Forward (decimation in frequency) leaves output k at slot bitrev_a(k),
// times w^(c*k) with w the root of order 2^R; the inverse takes that
// arrangement (same a, R, c) and returns 2^a times the forward's input in
// natural order. Strides `s` count element slots; the column kernels take
// theirs in vectors. Twiddles come from the record's scalar tables, which
// must reach level R; c < 2^(R-2) (radix 4) or 2^(R-3) (radix 8).
#pragma once

#include <cstdint>

namespace kvp {

struct VstPrimeRecord;
struct VstLayout;

// The column log-size d of a transform of log-size a >= 4: 3 * floor(a/6)
// from 6 on, else floor(a/2); the rows take the other a - d levels.
constexpr int vst_layers_split(int a) { return a >= 6 ? 3 * (a / 6) : a / 2; }

void vst_layers_fwd(const VstPrimeRecord& record, const VstLayout& layout, int a, uint64_t s, double* data, int R,
                    uint64_t c);
void vst_layers_inv(const VstPrimeRecord& record, const VstLayout& layout, int a, uint64_t s, double* data, int R,
                    uint64_t c);

// `count` columns of log-size d; column m is the 2^d elements at slots
// m * step + i * leg (i < 2^d) with column index c + m * 2^e.
void vst_layers_fwd_columns(const VstPrimeRecord& record, const VstLayout& layout, int d, uint64_t count, double* data,
                            uint64_t leg, uint64_t step, int R, uint64_t c, int e);
void vst_layers_inv_columns(const VstPrimeRecord& record, const VstLayout& layout, int d, uint64_t count, double* data,
                            uint64_t leg, uint64_t step, int R, uint64_t c, int e);

// `count` rows of log-size a at stride s, row j starting j * 2^a * s slots
// after data, all with level R and column index c.
void vst_layers_fwd_rows(const VstPrimeRecord& record, const VstLayout& layout, int a, uint64_t count, double* data,
                         uint64_t s, int R, uint64_t c);
void vst_layers_inv_rows(const VstPrimeRecord& record, const VstLayout& layout, int a, uint64_t count, double* data,
                         uint64_t s, int R, uint64_t c);

// One radix-4/8 butterfly layer over `count` columns: column m is the legs at
// data + m * step + i * leg vectors, column index c + m * c_step. A first
// column with index 0 runs untwiddled.
void vst_columns_fwd4(const VstPrimeRecord& record, const VstLayout& layout, uint64_t count, double* data,
                      uint64_t leg, uint64_t step, int R, uint64_t c, uint64_t c_step);
void vst_columns_fwd8(const VstPrimeRecord& record, const VstLayout& layout, uint64_t count, double* data,
                      uint64_t leg, uint64_t step, int R, uint64_t c, uint64_t c_step);
void vst_columns_inv4(const VstPrimeRecord& record, const VstLayout& layout, uint64_t count, double* data,
                      uint64_t leg, uint64_t step, int R, uint64_t c, uint64_t c_step);
void vst_columns_inv8(const VstPrimeRecord& record, const VstLayout& layout, uint64_t count, double* data,
                      uint64_t leg, uint64_t step, int R, uint64_t c, uint64_t c_step);

// A whole transform of log-size 2 or 3, elements at data + i * s slots:
// untwiddled, and with the column twiddles of (R, c).
void vst_base_fwd4(const VstPrimeRecord& record, const VstLayout& layout, double* data, uint64_t s);
void vst_base_fwd8(const VstPrimeRecord& record, const VstLayout& layout, double* data, uint64_t s);
void vst_base_inv4(const VstPrimeRecord& record, const VstLayout& layout, double* data, uint64_t s);
void vst_base_inv8(const VstPrimeRecord& record, const VstLayout& layout, double* data, uint64_t s);
void vst_base_fwd4_col(const VstPrimeRecord& record, const VstLayout& layout, double* data, uint64_t s, int R,
                       uint64_t c);
void vst_base_fwd8_col(const VstPrimeRecord& record, const VstLayout& layout, double* data, uint64_t s, int R,
                       uint64_t c);
void vst_base_inv4_col(const VstPrimeRecord& record, const VstLayout& layout, double* data, uint64_t s, int R,
                       uint64_t c);
void vst_base_inv8_col(const VstPrimeRecord& record, const VstLayout& layout, double* data, uint64_t s, int R,
                       uint64_t c);

}  // namespace kvp
