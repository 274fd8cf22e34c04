/*
 * Sizes the workspace of the two transform objects by passing per-task sizes from the layout to
 * shared area calculators and storing the results in the objects' fields. The in-memory object
 * needs a completed layout first. The far-memory object's configure settles block levels, passes,
 * row levels and tasks in that order, then calls compute_layout, which reads them.
 */
#include "transforms/vst/vst_contexts.h"

#include <algorithm>
#include <bit>

#include "transforms/ntt/ntt_block_geometry.h"
#include "transforms/ntt/ntt_stage_kernel_table.h"

namespace kvp {

namespace {

NttTaskAreas task_areas(const VstLayout& layout, const VstParams& params) {
    return NttTaskAreas{layout.column_buffer, layout.twiddle_rows * 96, layout.work_row_bytes,
                        ntt_carry_record_bytes(uint32_t(params.primes()))};
}

}  // namespace

void VstContext::compute_layout() {
    // Results are tied by position and the targets are all uint64_t, so a changed order would
    // still compile and silently swap section sizes.
    std::tie(column_section, twiddle_section, row_section, carry_section, spectrum_bytes, scratch_bytes) =
        ntt_memory_areas(task_areas(layout, params), layout.task_levels, layout.split_levels,
                         layout.packed_row_bytes, layout.outer_levels)
            .fields();
}

uint32_t VstSwapContext::pick_block_levels(int32_t column_levels, uint64_t block_bytes) const {
    return ntt_swap_block_levels(layout.packed_row_bytes, uint32_t(std::max(column_levels, 0)), block_bytes);
}

void VstSwapContext::configure(uint64_t block_bytes) {
    tasks = std::max<uint64_t>(tasks, 1);
    block_levels = pick_block_levels(column_levels_try, block_bytes);
    int32_t d = int32_t(layout.outer_levels) - column_levels_try;
    passes = 1;
    // The division rounds up: d = 9 with block_levels 4 gives (9 + 3) / 4 = 3 passes, and d
    // becomes 3.
    if (int32_t(block_levels) < d) {
        passes = uint32_t((d + int32_t(block_levels) - 1) / int32_t(block_levels));
        d /= int32_t(passes);
    }
    row_levels = uint32_t(std::max(d, 2));
    const int32_t wanted = int32_t(std::bit_width(tasks - 1));
    task_levels = uint32_t(std::max(0, std::min(wanted, column_levels_try - int32_t(row_levels))));
    tasks = std::min(tasks, uint64_t(1) << task_levels);
    compute_layout();
}

void VstSwapContext::compute_layout() {
    std::tie(column_section, twiddle_section, row_section, carry_section, io_section, spectrum_bytes, buffer_bytes) =
        ntt_far_areas(task_areas(layout, params), task_levels, row_levels, layout.packed_row_bytes,
                      uint32_t(column_levels_try), layout.outer_levels)
            .fields();
}

}  // namespace kvp
