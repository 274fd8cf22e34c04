// The in-cache convolution entries: one run of 2^a consecutive packed rows
// (2 <= a <= fused_levels) forward transformed, combined pointwise and
// transformed back while it stays in cache, prime after prime, the result in
// the run's packed blocks. Runs of 4 and 8 rows go to the convolution
// kernels; longer ones split into packed column passes of c levels and
// in-cache recursions over 2^c groups of 2^(a-c) workspace blocks, prime by
// prime in the families' entry frame (ntt_entry_run). The numbered names are
// the operations' numbers.
//
// Operands are laid out as for the convolution kernels (block r of prime i at
// X + (r * packed_row + i * packed_block) units of 32 bytes). The workspace
// holds 2^a blocks at block_stride vectors, 2^(a+1) for the two products,
// one prime at a time. Packed data is written with streaming stores that the
// caller fences. Results are not scaled.
#pragma once

#include <cstdint>

namespace kvp {

struct VstTables;
struct VstLayout;

// Column levels of a run of a >= 4 levels; the other a - c go to the
// in-cache recursions.
constexpr int vst_conv_split(int a) {
    if (a < 6) return 2;
    const int c = 3 * ((a / 2 - 2) / 3);
    return (c < 2 ? 2 : c) + 2;
}

// D squared in place.
void vst_conv_sqr(const VstTables& tables, const VstLayout& layout, uint32_t a, double* workspace, void* d);
// D squared in place; D's reduced forward transform kept in K.
void vst_conv_sqr_keep(const VstTables& tables, const VstLayout& layout, uint32_t a, double* workspace, void* d,
                       void* k);
// D times the kept spectrum K, in place; `temp` holds one block's points.
void vst_conv_mul_spectrum(const VstTables& tables, const VstLayout& layout, uint32_t a, double* workspace,
                           double* temp, void* d, const void* k);
// A times B into A; B only read.
void vst_conv_mul(const VstTables& tables, const VstLayout& layout, uint32_t a, double* workspace, void* x,
                  const void* y);
// A times B into A; B overwritten with its own kept spectrum.
void vst_conv_mul_keep(const VstTables& tables, const VstLayout& layout, uint32_t a, double* workspace, void* x,
                       void* y);

inline constexpr auto& vst_conv_entry_4 = vst_conv_sqr;
inline constexpr auto& vst_conv_entry_5 = vst_conv_sqr_keep;
inline constexpr auto& vst_conv_entry_6 = vst_conv_mul_spectrum;
inline constexpr auto& vst_conv_entry_7 = vst_conv_mul;
inline constexpr auto& vst_conv_entry_8 = vst_conv_mul_keep;

}  // namespace kvp
