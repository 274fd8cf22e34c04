// The layout of one Vector Transform: its kernel, the strides of working and
// packed rows, its level counts, buffer sizes and task count.
//
// A block of one prime is kernel_length points, kernel_vectors = q vectors of
// four doubles, q + 1 vectors in the working buffers; packed, 3q/4 units of
// 32 bytes.
#pragma once

#include <cstdint>

#include "transforms/vst/vst_block_kernel.h"
#include "transforms/vst/vst_params.h"
#include "transforms/vst/vst_tables.h"

namespace kvp {

// What the layout reads of the table descriptor of its (primes, base).
struct VstTableLimits {
    uint32_t primes = 0;
    uint32_t base = 0;
    uint32_t log2_primes = 0;
    uint32_t max_fused_total = 0;    // the largest kernel plus fused levels the tables hold
    uint32_t max_column_levels = 0;
    bool has_block = false;          // a static descriptor is sized for, never run
};

VstTableLimits vst_table_limits(const VstTables& tables);

struct VstLayout {
    uint32_t kernel_levels = 0;
    uint64_t kernel_length = 0;
    uint64_t kernel_vectors = 0;
    uint64_t kernel_stride = 0;
    const VstBlockKernel* kernel = nullptr;
    uint64_t block_stride = 0;
    uint64_t row_stride = 0;
    uint64_t packed_block = 0;
    uint64_t packed_row = 0;
    uint64_t packed_row_bytes = 0;
    uint32_t column_levels = 0;
    uint32_t fused_levels = 0;
    uint64_t column_buffer = 0;
    uint64_t twiddle_rows = 0;
    // Completed by the transform class (complete below).
    uint64_t carry_span = 0;
    uint32_t direct_levels = 0;
    uint64_t work_row_stride = 0;
    uint64_t work_row_bytes = 0;
    uint32_t outer_levels = 0;
    uint32_t split_levels = 0;
    uint32_t task_levels = 0;
    uint64_t tasks = 0;

    // Kernel levels 0 take the base's default; a kernel entry outside the
    // table stays null.
    void pick_kernel(int32_t base, int32_t levels);

    // Fills the kernel, strides, level counts and buffer sizes from the
    // record's levels (0 = the descriptor's). Stops the program as an invalid
    // call when the layout could not run: no kernel object for the levels,
    // fewer column levels than log2 primes, or, for a descriptor with a
    // table block, more levels than its tables hold.
    void init(const VstTableLimits& tables, int32_t kernel_levels, int32_t fused_levels, int32_t column_levels);

    // The transform class's part: carry span, work rows, outer, direct and
    // split levels and the tasks. Fewer than 4 levels above the kernel raise
    // TransformTooSmallException.
    void complete(const VstParams& params, const VstTableLimits& tables, uint64_t requested_tasks);
};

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
