#include "transforms/vst/vst_contexts.h"

#include <algorithm>
#include <bit>

#include "core/sizes.h"

namespace kvp {

namespace {

// Carry records of the output stage: primes / 2 + 1 words of 64 bits each.
uint64_t carry_record_bytes(const VstParams& params) { return (uint64_t(params.primes()) / 2 + 1) * 8; }

}  // namespace

void VstContext::compute_layout() {
    const uint32_t t = layout.task_levels;
    row_section = layout.work_row_bytes << t;
    column_section = (layout.column_buffer * 32) << t;
    twiddle_section = (layout.twiddle_rows * 96) << t;
    carry_section = carry_record_bytes(params) << (t + layout.split_levels);
    spectrum_bytes = round_up_64(layout.packed_row_bytes << layout.outer_levels);
    scratch_bytes = round_up_64(row_section + column_section + twiddle_section + carry_section);
}

uint32_t VstSwapContext::pick_block_levels(int32_t column_levels, uint64_t block_bytes) const {
    int32_t r = std::max(column_levels / 2, 2);
    for (; r > 3; r--) {
        if ((layout.packed_row_bytes << (column_levels - r)) >= block_bytes) break;
    }
    return uint32_t(r);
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
    row_section = layout.work_row_bytes << t;
    io_section = layout.packed_row_bytes << (column_levels_try + 2);
    column_section = (layout.column_buffer * 32) << t;
    twiddle_section = (layout.twiddle_rows * 96) << t;
    carry_section = carry_record_bytes(params) << (t + row_levels);
    spectrum_bytes = layout.packed_row_bytes << layout.outer_levels;
    buffer_bytes = round_up_64(row_section + io_section + column_section + twiddle_section + carry_section + 4096);
}

}  // namespace kvp
