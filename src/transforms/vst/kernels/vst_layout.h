// The layout of one Vector Transform: its kernel, the strides of working and
// packed rows, its level counts, buffer sizes and task count.
//
// A block of one prime is kernel_length points, kernel_vectors = q vectors of
// four doubles, q + 1 vectors in the working buffers; packed, 3q/4 units of
// 32 bytes.
#pragma once

#include <cstdint>

#include "multiply/param_record.h"
#include "multiply/twiddle_sizer.h"
#include "transforms/vst/kernels/vst_block_kernel.h"
#include "transforms/vst/tables/vst_tables.h"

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
    // split levels and the tasks, the exponent taken from the parameter
    // record's k. Fewer than 4 levels above the kernel raise
    // TransformTooSmallException.
    void complete(const ParamRecord& params, const VstTableLimits& tables, uint64_t requested_tasks);
};

// The module's default levels: kernel levels 7, 6, 5, 5 for the bases 1, 3,
// 5, 7, and the shifts of the fused and column level walks.
inline constexpr DefaultLevelRule vst_level_rule{{7, 6, 5, 5}, 10, 10};

// The base's kernel levels when a row leaves them 0 (vst_level_rule); any
// other base raises the silent abort.
int32_t vst_default_kernel_levels(int32_t base);

}  // namespace kvp
