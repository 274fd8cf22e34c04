// Carry kernels of the output stage, one per mode n = 4..11: they turn the
// n signed columns per point that reconstruction leaves (n planes of L
// int64 entries, column j of point t at entry j*L + t, weight 2^(48j)) into
// points of s = 24*(n-1) bits split into fields of 48 bits (the last one 24
// bits when n is even), plane f holding field f. The carry entry
// (floor(n/2)+1 signed words of weight 2^(48i) from the first bit after the
// block) brings in what the block before left and takes out what reaches
// past this block: with E the entry on the way in and V = E + sum X_t*2^(s*t),
// the fields are V's digits and the entry leaves with floor(V / 2^(s*L)).
// The blocks of one carry group must pass in ascending order.
// L is a multiple of 8 and at least 8; the point buffer is 32-byte aligned.
#pragma once

#include <cstddef>
#include <cstdint>

#include "transforms/ntt/ntt_stage_kernel_table.h"

namespace kvp {

using VstCarryKernel = void (*)(size_t length, int64_t* points, int64_t* entry);

// Shared with the Code 17 transform: n = 4..9.
void vst_c17_carry_m1(size_t length, int64_t* points, int64_t* entry);
void vst_c17_carry_m2(size_t length, int64_t* points, int64_t* entry);
void vst_c17_carry_m3(size_t length, int64_t* points, int64_t* entry);
void vst_c17_carry_m4(size_t length, int64_t* points, int64_t* entry);
void vst_c17_carry_m5(size_t length, int64_t* points, int64_t* entry);
void vst_c17_carry_m6(size_t length, int64_t* points, int64_t* entry);
// n = 10, 11.
void vst_carry_m7(size_t length, int64_t* points, int64_t* entry);
void vst_carry_m8(size_t length, int64_t* points, int64_t* entry);

// The kernel of mode n (4..11); null outside.
VstCarryKernel vst_carry_kernel(uint32_t n);
// Words in a carry entry of mode n.
inline constexpr auto& vst_carry_entry_words = ntt_carry_entry_words;

}  // namespace kvp
