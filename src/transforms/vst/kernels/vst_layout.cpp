#include "transforms/vst/kernels/vst_layout.h"

#include <algorithm>
#include <bit>

#include "core/assertion.h"
#include "core/exceptions.h"
#include "core/raise.h"

namespace kvp {

namespace {

[[noreturn]] void invalid_layout() { assertion_failure(invalid_function_parameters_text, "", ""); }

}  // namespace

int32_t vst_default_kernel_levels(int32_t base) {
    if (base != 1 && base != 3 && base != 5 && base != 7) throw_abort_signal();
    return int32_t(vst_level_rule.exponents[base / 2]);
}

VstTableLimits vst_table_limits(const VstTables& tables) {
    VstTableLimits limits;
    limits.primes = uint32_t(tables.primes);
    limits.base = uint32_t(tables.base);
    limits.log2_primes = uint32_t(tables.log2_primes);
    limits.max_fused_total = tables.max_fused_total;
    limits.max_column_levels = tables.max_column_levels;
    limits.has_block = tables.prime_records != nullptr;
    return limits;
}

void VstLayout::pick_kernel(int32_t base, int32_t levels) {
    if (levels == 0) levels = vst_default_kernel_levels(base);
    kernel_levels = uint32_t(levels);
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
    packed_block = (q * 96) / 128;
    packed_row = n * packed_block;
    packed_row_bytes = packed_row * 32;

    int64_t c = column_levels_in;
    int64_t f = fused_levels_in;
    if (column_levels_in == 0) {
        c = tables.max_column_levels;
        f = int64_t(tables.max_fused_total) - int64_t(kernel_levels);
    }
    // direct_levels = c - log2_primes must not wrap: the fused recursion
    // sizes its column buffer by it.
    if (c < int64_t(tables.log2_primes) || c > 63 || f < 0) invalid_layout();
    column_levels = uint32_t(c);
    fused_levels = uint32_t(std::min(f, c));
    column_buffer = (q + 1) + ((q + 1) << c);
    twiddle_rows = n << c;

    if (tables.has_block && (uint64_t(tables.max_fused_total) < uint64_t(fused_levels) + kernel_levels ||
                             tables.max_column_levels < column_levels)) {
        invalid_layout();
    }
}

void VstLayout::complete(const ParamRecord& params, const VstTableLimits& tables, uint64_t requested_tasks) {
    const uint64_t n = tables.primes;
    carry_span = (n - 1) * kernel_length * 24;
    work_row_stride = n * block_stride;
    work_row_bytes = work_row_stride * 32;
    direct_levels = column_levels - tables.log2_primes;
    const int64_t outer = int64_t(params.k) - int64_t(kernel_levels);
    if (outer < 4) throw TransformTooSmallException("", "Transform length is too small.");
    outer_levels = uint32_t(outer);
    split_levels = std::min(outer_levels - 2, direct_levels);
    tasks = std::min(std::max<uint64_t>(requested_tasks, 1), uint64_t(1) << (outer_levels - split_levels));
    task_levels = uint32_t(std::bit_width(tasks - 1));
}

}  // namespace kvp
