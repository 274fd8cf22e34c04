/*
 * Derives the sizes and level counts of a transform from its table limits and parameters.
 * VstLayout::init picks the kernel and sets strides and buffer sizes, and complete then adds what
 * depends on the transform length and task count. The two context types multiply these per-task
 * sizes into workspace sections. For the far-memory type, configure first chooses passes, row
 * levels and tasks. Section sizes are shifted by task levels, so they cover a power of two of
 * tasks.
 */
#include "transforms/vst/vst_layout.h"

#include <algorithm>
#include <bit>

#include "core/assertion.h"
#include "core/exceptions.h"
#include "core/sizes.h"

namespace kvp {

namespace {

[[noreturn]] void invalid_layout() { assertion_failure(invalid_function_parameters_text, "", ""); }

}  // namespace

VstTableLimits vst_table_limits(const VstTables& tables) {
    VstTableLimits limits;
    limits.primes = uint32_t(tables.primes);
    limits.base = uint32_t(tables.base);
    limits.log2_primes = uint32_t(tables.log2_primes);
    limits.max_fused_total = tables.max_fused_total;
    limits.max_column_levels = tables.max_column_levels;
    // A descriptor without prime records can still be sized, and init then skips the check against
    // the tables' level limits.
    limits.has_block = tables.prime_records != nullptr;
    return limits;
}

void VstLayout::pick_kernel(int32_t base, int32_t levels) {
    if (levels == 0) levels = vst_default_kernel_levels(base);
    kernel_levels = uint32_t(levels);
    // Base 3 with 5 levels gives 96 points, 24 vectors and a stride of 25, one spare vector
    // included.
    kernel_length = uint64_t(base) << levels;
    kernel_vectors = kernel_length / 4;
    kernel_stride = kernel_vectors + 1;
    kernel = vst_kernel_lookup(base, levels);
}

void VstLayout::init(const VstTableLimits& tables, int32_t kernel_levels_in, int32_t fused_levels_in,
                     int32_t column_levels_in) {
    pick_kernel(int32_t(tables.base), kernel_levels_in);
    // Only the ten kernel lengths have an object; a layout without one must
    // never reach a pass.
    if (kernel == nullptr) invalid_layout();

    const uint64_t n = tables.primes;
    const uint64_t q = kernel_vectors;
    block_stride = q + 1;
    row_stride = n * (q + 1);
    // 24 vectors pack into 24 * 96 / 128 = 18 units, or 576 bytes for 96 points, which is 48 bits
    // a point.
    packed_block = (q * 96) / 128;
    packed_row = n * packed_block;
    packed_row_bytes = packed_row * 32;

    int64_t c = column_levels_in;
    int64_t f = fused_levels_in;
    // Zero column levels take both counts from the descriptor, so fused_levels_in is then ignored.
    // The signed type lets a kernel larger than the limit show up as a negative f.
    if (column_levels_in == 0) {
        c = tables.max_column_levels;
        f = int64_t(tables.max_fused_total) - int64_t(kernel_levels);
    }
    // direct_levels = c - log2_primes must not wrap: the fused recursion
    // sizes its column buffer by it.
    if (c < int64_t(tables.log2_primes) || c > 63 || f < 0) invalid_layout();
    column_levels = uint32_t(c);
    fused_levels = uint32_t(std::min(f, c));
    // Room for one block plus 2^c blocks, spare vectors included: q = 24 and c = 3 give 25 + 200 =
    // 225 vectors.
    column_buffer = (q + 1) + ((q + 1) << c);
    twiddle_rows = n << c;

    if (tables.has_block && (uint64_t(tables.max_fused_total) < uint64_t(fused_levels) + kernel_levels ||
                             tables.max_column_levels < column_levels)) {
        invalid_layout();
    }
}

void VstLayout::complete(const VstParams& params, const VstTableLimits& tables, uint64_t requested_tasks) {
    const uint64_t n = tables.primes;
    carry_span = (n - 1) * kernel_length * 24;
    work_row_stride = n * block_stride;
    work_row_bytes = work_row_stride * 32;
    direct_levels = column_levels - tables.log2_primes;
    // Computed as signed, so an exponent below the kernel levels gives a negative number and is
    // refused instead of wrapping to a huge count.
    const int64_t outer = int64_t(params.exponent()) - int64_t(kernel_levels);
    if (outer < 4) throw TransformTooSmallException("", "Transform length is too small.");
    outer_levels = uint32_t(outer);
    // At least two outer levels stay outside the split. With 10 outer and 5 direct levels the
    // split is 5, which allows up to 32 tasks.
    split_levels = std::min(outer_levels - 2, direct_levels);
    tasks = std::min(std::max<uint64_t>(requested_tasks, 1), uint64_t(1) << (outer_levels - split_levels));
    // The exponent of the next power of two: 6 tasks give bit_width(5) = 3, so the sections hold 8
    // slots.
    task_levels = uint32_t(std::bit_width(tasks - 1));
}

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
    // With 2304-byte packed rows, 12 column levels and a target of 500000 bytes, r = 6 and r = 5
    // fall short, and r = 4 gives 2304 << 8 = 589824 and stops. r = 3 is returned without being
    // tested.
    for (; r > 3; r--) {
        if ((layout.packed_row_bytes << (column_levels - r)) >= block_bytes) break;
    }
    return uint32_t(r);
}

void VstSwapContext::configure(uint64_t block_bytes) {
    // At least one task, as tasks - 1 below would wrap for zero.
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
    // Six tasks want 3 levels; if the column levels exceed the row levels by only 2, the count
    // drops to 4 tasks.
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
    // The sum includes 4096 bytes beyond the five sections.
    buffer_bytes = round_up_64(row_section + io_section + column_section + twiddle_section + carry_section + 4096);
}

}  // namespace kvp
