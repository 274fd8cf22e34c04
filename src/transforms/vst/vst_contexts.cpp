#include "transforms/vst/vst_contexts.h"

#include <algorithm>
#include <bit>

#include "core/sizes.h"
#include "transforms/ntt/ntt_block_geometry.h"

namespace kvp {

namespace {

// Carry records of the output stage: primes / 2 + 1 words of 64 bits each.
uint64_t carry_record_bytes(const VstParams& params) { return (uint64_t(params.primes()) / 2 + 1) * 8; }

NttTaskAreas task_areas(const VstLayout& layout, const VstParams& params) {
    return NttTaskAreas{layout.column_buffer, layout.twiddle_rows * 96, layout.work_row_bytes,
                        carry_record_bytes(params)};
}

}  // namespace

void VstContext::compute_layout() {
    const uint32_t t = layout.task_levels;
    const NttWorkAreas areas = ntt_work_areas(task_areas(layout, params), t, t + layout.split_levels);
    std::tie(column_section, twiddle_section, row_section, carry_section) = areas.fields();
    spectrum_bytes = round_up_64(layout.packed_row_bytes << layout.outer_levels);
    scratch_bytes = round_up_64(areas.sum());
}

uint32_t VstSwapContext::pick_block_levels(int32_t column_levels, uint64_t block_bytes) const {
    return ntt_swap_block_levels(layout.packed_row_bytes, uint32_t(std::max(column_levels, 0)), block_bytes);
}

void VstSwapContext::configure(uint64_t block_bytes) {
    tasks = std::max<uint64_t>(tasks, 1);
    block_levels = pick_block_levels(column_levels_try, block_bytes);
    int32_t d = int32_t(layout.outer_levels) - column_levels_try;
    passes = 1;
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
    const uint32_t t = task_levels;
    const NttWorkAreas areas = ntt_work_areas(task_areas(layout, params), t, t + row_levels);
    std::tie(column_section, twiddle_section, row_section, carry_section) = areas.fields();
    io_section = layout.packed_row_bytes << (column_levels_try + 2);
    spectrum_bytes = layout.packed_row_bytes << layout.outer_levels;
    buffer_bytes = round_up_64(areas.sum() + io_section + 4096);
}

}  // namespace kvp
