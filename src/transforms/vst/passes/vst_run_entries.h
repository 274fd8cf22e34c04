// The in-cache run entries of the Vector Transform: for one run of 2^a
// consecutive packed rows that fits in cache, the work below the drivers' top
// passes, one prime after another. Forward completes the run's transform in
// place; the square and multiply entries take kept forward transforms, form
// the pointwise square or product and run the run's inverse levels (unscaled;
// the drivers' inverse top passes finish it).
//
// They are the shared entries over the convolution entries' steps
// (vst_conv_entries.h). Runs of 2 or 3 levels go to the bottom steps'
// one-run forms. Larger runs split as the convolution entries do, into
// b = vst_conv_split(a) column levels (packed column passes over 2^(a-b)
// columns) and a - b row levels (the in-cache rows forms on 2^b groups of
// 2^(a-b) consecutive blocks): forward columns then rows, inverse rows then
// columns, so each block of a prime is read and written packed once.
//
// Areas are the address of block 0 of prime 0; prime i's blocks start
// i * packed_block units of 32 bytes later, consecutive rows packed_row units
// apart. The workspace holds vst_run_workspace_blocks(a) blocks
// block_stride vectors apart and is reused prime after prime. Results leave
// with streaming stores; the callers fence.
#pragma once

#include <cstdint>

#include "transforms/vst/passes/vst_conv_entries.h"

namespace kvp {

// Blocks a run entry of a levels may touch: the run's 2^a and the one after
// it, which the multiply entry's last kernel call writes as scratch.
constexpr uint64_t vst_run_workspace_blocks(uint32_t a) { return (uint64_t(1) << a) + 1; }

// 2 <= a <= the layout's fused_levels.
inline constexpr auto& vst_run_fwd = VstConvEntries::forward;
// S only read; D may be S.
inline constexpr auto& vst_run_sqr_inv = VstConvEntries::inverse_fsqr;
// Result into A; B only read.
inline constexpr auto& vst_run_mul_inv = VstConvEntries::inverse_fmul;

}  // namespace kvp
