/*
 * Sizes a transform in two steps, with shared NTT helpers doing the arithmetic and the results
 * kept in the layout's fields. The table descriptor is first reduced to a few plain limits, so
 * later steps need no table data. Kernel choice comes first in init, because the strides, row
 * levels and buffer sizes are derived from its results. The completing step reads those fields, so
 * it must run after init.
 */
#include "transforms/vst/kernels/vst_layout.h"

#include "core/assertion.h"
#include "transforms/ntt/ntt_block_geometry.h"

namespace kvp {

int32_t vst_default_kernel_levels(int32_t base) {
    return int32_t(ntt_kernel_shape(vst_level_rule, base, 0, 4).levels);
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
    // For base 3 and levels 0, the default 6 gives 3 * 2^6 = 192 points, or 48 vectors of 4.
    std::tie(kernel_levels, kernel_length, kernel_vectors, kernel_stride) =
        ntt_kernel_shape(vst_level_rule, base, uint32_t(levels), 4).fields();
    // Looks up the resolved level count, since the argument may still be 0.
    kernel = vst_kernel_lookup(base, int32_t(kernel_levels));
}

void VstLayout::init(const VstTableLimits& tables, int32_t kernel_levels_in, int32_t fused_levels_in,
                     int32_t column_levels_in) {
    pick_kernel(int32_t(tables.base), kernel_levels_in);
    // Only the ten kernel lengths have an object; a layout without one must
    // never reach a pass.
    if (kernel == nullptr) invalid_function_parameters();

    const uint64_t n = tables.primes;
    std::tie(block_stride, row_stride, packed_block, packed_row, packed_row_bytes) =
        ntt_row_strides(n, kernel_vectors, true).fields();

    const NttRowLevels levels = ntt_row_levels(uint32_t(column_levels_in), uint32_t(fused_levels_in),
                                               tables.max_column_levels, tables.max_fused_total, kernel_levels);
    // direct_levels = c - log2_primes must not wrap: the fused recursion
    // sizes its column buffer by it. A negative c reads above 63.
    const int64_t f = column_levels_in != 0 ? fused_levels_in : int64_t(tables.max_fused_total) - kernel_levels;
    // The signed 64-bit f keeps a shortfall visible: a total of 5 with 7 kernel levels gives -2
    // and is refused, where unsigned arithmetic would wrap to a huge count.
    if (levels.outer < tables.log2_primes || levels.outer > 63 || f < 0) invalid_function_parameters();
    std::tie(column_levels, fused_levels) = levels.fields();
    std::tie(column_buffer, twiddle_rows) = ntt_buffer_shape(n, block_stride, column_levels).fields();

    ntt_require_tables_hold(tables.has_block, {column_levels, fused_levels}, kernel_levels, tables.max_column_levels,
                            tables.max_fused_total);
}

void VstLayout::complete(const ParamRecord& params, const VstTableLimits& tables, uint64_t requested_tasks) {
    const uint64_t n = tables.primes;
    // Each point carries 24(n - 1) bits, 72 for n = 4. The direct levels found here feed the split
    // below.
    std::tie(carry_span, direct_levels, work_row_stride, work_row_bytes) =
        ntt_work_row(24 * (n - 1), kernel_length, column_levels, tables.log2_primes, n * block_stride).fields();
    std::tie(outer_levels, split_levels, task_levels, tasks) =
        ntt_level_split(params.k, kernel_levels, direct_levels, requested_tasks).fields();
}

}  // namespace kvp
