// The in-cache convolution entries: one run of 2^a consecutive packed rows
// (2 <= a <= fused_levels) forward transformed, combined pointwise and
// transformed back while it stays in cache, prime after prime, the result in
// the run's packed blocks. Runs of 4 and 8 rows go to the convolution
// kernels; longer ones split into packed column passes of c levels and
// in-cache recursions over 2^c groups of 2^(a-c) workspace blocks, prime by
// prime in the families' shared entries (NttConvEntries), which also serve
// the run entries (vst_run_entries.h). The numbered names are
// the operations' numbers.
//
// Operands are laid out as for the convolution kernels (block r of prime i at
// X + (r * packed_row + i * packed_block) units of 32 bytes). The workspace
// holds 2^a blocks at block_stride vectors, 2^(a+1) for the two products,
// one prime at a time. Packed data is written with streaming stores that the
// caller fences. Results are not scaled.
#pragma once

#include <cstdint>

#include "transforms/ntt/ntt_conv_entry.h"
#include "transforms/vst/kernels/vst_layout.h"

namespace kvp {

struct VstTables;
struct VstPrimeRecord;

// Column levels of a run of a >= 4 levels; the other a - c go to the
// in-cache recursions.
constexpr int vst_conv_split(int a) {
    if (a < 6) return 2;
    const int c = 3 * ((a / 2 - 2) / 3);
    return (c < 2 ? 2 : c) + 2;
}

// The Vector Transform's steps of the shared entries: packed areas counted
// in bytes, the packed column passes as top levels, the in-cache rows forms
// on the blocks, the convolution kernels and the bottom steps' one-run forms
// on runs of four and eight rows.
using VstEntryBase = NttEntryStepsOf<VstTables, VstLayout, double, void, VstPrimeRecord>;

struct VstEntrySteps : VstEntryBase, NttEntryPartsOf<&VstLayout::packed_block, 32, &VstLayout::block_stride, 4> {
    static uint32_t primes(const Tables& t);
    static const Rec& record(const Tables& t, uint32_t i);
    static uint32_t split(uint32_t a) { return uint32_t(vst_conv_split(int(a))); }
};

using VstConvEntries = NttConvEntries<VstEntrySteps>;
extern template struct NttConvEntries<VstEntrySteps>;

// D squared in place.
inline constexpr auto& vst_conv_sqr = VstConvEntries::sqr;
// D squared in place; D's reduced forward transform kept in K.
inline constexpr auto& vst_conv_sqr_keep = VstConvEntries::sqr_keep;
// D times the kept spectrum K, in place; `temp` holds one block's points.
inline constexpr auto& vst_conv_mul_spectrum = VstConvEntries::mul_spectrum;
// A times B into A; B only read.
inline constexpr auto& vst_conv_mul = VstConvEntries::mul;
// A times B into A; B overwritten with its own kept spectrum.
inline constexpr auto& vst_conv_mul_keep = VstConvEntries::mul_keep;

inline constexpr auto& vst_conv_entry_4 = vst_conv_sqr;
inline constexpr auto& vst_conv_entry_5 = vst_conv_sqr_keep;
inline constexpr auto& vst_conv_entry_6 = vst_conv_mul_spectrum;
inline constexpr auto& vst_conv_entry_7 = vst_conv_mul;
inline constexpr auto& vst_conv_entry_8 = vst_conv_mul_keep;

}  // namespace kvp
