/*
 * Fills a transform's plan from the pair's tables and the row's block fields. The kernel shape
 * comes first, since the strides, levels and buffer sizes all build on it; the check that the
 * tables cover the plan comes last.
 */
#include "transforms/ntt32/ntt32_plan.h"

#include "core/assertion.h"
#include "core/sizes.h"
#include "transforms/ntt/ntt_block_geometry.h"
#include "transforms/ntt32/ntt32_kernels.h"
#include "transforms/ntt32/ntt32_params.h"
#include "transforms/ntt32/ntt32_tables.h"

namespace kvp {

void ntt32_select_kernel(Ntt32Plan& plan, uint32_t base, uint32_t pbk) {
    std::tie(plan.kernel_levels, plan.kernel_length, plan.kernel_vectors, plan.row_units) =
        ntt_kernel_shape(ntt32_level_rule, base, pbk, 8).fields();
    const uint32_t a = plan.kernel_levels;
    // Levels above 8 skip the kernel lookup and leave a null kernel, so a caller has to test the
    // pointer before using it.
    plan.kernel = a <= 8 ? ntt32_kernel(int32_t(base), int32_t(a)) : nullptr;
}

void ntt32_plan_setup(Ntt32Plan& plan, const Ntt32Tables& tables, uint32_t pbk, uint32_t bk, uint32_t ck) {
    ntt32_select_kernel(plan, tables.base, pbk);
    const uint64_t n = tables.prime_count;
    std::tie(std::ignore, plan.row_stride, plan.compact_block, plan.compact_row, plan.compact_row_bytes) =
        ntt_row_strides(n, plan.kernel_vectors, false).fields();
    // A record with L1 below a leaves min(bk', ck') = ck'.
    const NttRowLevels levels =
        ntt_row_levels(ck, bk, tables.scalar_levels, tables.vector_levels, plan.kernel_levels);
    std::tie(plan.outer_levels, plan.body_levels) = levels.fields();
    const uint32_t outer = levels.outer;
    // Subtracted as signed numbers, so few outer levels give a negative result instead of a huge
    // one: ck' = 9 with nine primes gives 9 - 4 = 5.
    plan.block_levels = int32_t(outer) - int32_t(ceil_log2(n));
    std::tie(plan.work_area_vectors, plan.twiddle_rows) = ntt_buffer_shape(n, plan.row_units, outer).fields();
    ntt_require_tables_hold(tables.prime_records != nullptr, levels, plan.kernel_levels, tables.scalar_levels,
                            tables.vector_levels);
}

}  // namespace kvp
