// The Vector Transform's transform objects as its layout sizes them: the
// in-memory object's workspace sections and the far-memory object's batches,
// each over its parameter record and layout.
#pragma once

#include <cstdint>

#include "transforms/vst/kernels/vst_layout.h"
#include "transforms/vst/vst_params.h"

namespace kvp {

// The in-memory transform object's layout and workspace, in bytes. The
// operations place the sections column, row, twiddle, carry.
struct VstContext {
    VstParams params;
    VstTableLimits tables;
    VstLayout layout;
    uint64_t spectrum_bytes = 0;  // one kept spectrum, a multiple of 64
    uint64_t scratch_bytes = 0;   // the four sections, a multiple of 64
    uint64_t row_section = 0;
    uint64_t column_section = 0;
    uint64_t twiddle_section = 0;
    uint64_t carry_section = 0;

    void compute_layout();
    uint64_t tasks() const { return layout.tasks; }
};

// The far-memory transform object: its batches of packed rows and the
// buffers of one batch.
struct VstSwapContext {
    VstParams params;
    VstTableLimits tables;
    VstLayout layout;
    uint64_t tasks = 1;
    int32_t column_levels_try = 0;
    uint32_t block_levels = 0;
    uint32_t row_levels = 0;
    uint32_t passes = 0;
    uint32_t task_levels = 0;
    uint64_t row_section = 0;
    uint64_t io_section = 0;
    uint64_t column_section = 0;
    uint64_t twiddle_section = 0;
    uint64_t carry_section = 0;
    uint64_t spectrum_bytes = 0;
    uint64_t buffer_bytes = 0;

    // The most row levels, from max(a / 2, 2) down, whose block of packed
    // rows reaches `block_bytes`; never below 3 unless it started there.
    uint32_t pick_block_levels(int32_t column_levels, uint64_t block_bytes) const;
    // Passes, row and task levels for column_levels_try, then the buffers.
    void configure(uint64_t block_bytes);
    void compute_layout();
};

}  // namespace kvp
