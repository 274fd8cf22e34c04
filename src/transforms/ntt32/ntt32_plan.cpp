#include "transforms/ntt32/ntt32_plan.h"

#include "core/assertion.h"
#include "core/raise.h"
#include "core/sizes.h"
#include "transforms/ntt/ntt_plan_levels.h"
#include "transforms/ntt32/ntt32_kernels.h"
#include "transforms/ntt32/ntt32_params.h"
#include "transforms/ntt32/ntt32_tables.h"

namespace kvp {

void ntt32_select_kernel(Ntt32Plan& plan, uint32_t base, uint32_t pbk) {
    uint32_t a = pbk;
    if (a == 0) {
        const int32_t levels = ntt32_default_kernel_levels(int32_t(base));
        if (levels == 0) throw_abort_signal();
        a = uint32_t(levels);
    }
    plan.kernel_levels = a;
    plan.kernel_length = uint64_t(base) << a;
    plan.kernel_vectors = plan.kernel_length / 8;
    plan.row_units = plan.kernel_vectors + 1;
    plan.kernel = a <= 8 ? ntt32_kernel(int32_t(base), int32_t(a)) : nullptr;
}

void ntt32_plan_setup(Ntt32Plan& plan, const Ntt32Tables& tables, uint32_t pbk, uint32_t bk, uint32_t ck) {
    ntt32_select_kernel(plan, tables.base, pbk);
    const uint64_t n = tables.prime_count;
    const uint64_t f = plan.row_units;
    const uint64_t e = plan.kernel_vectors;
    plan.row_stride = n * f;
    plan.compact_block = e;
    plan.compact_row = n * e;
    plan.compact_row_bytes = n * e * 32;
    // A record with L1 below a leaves min(bk', ck') = ck'.
    const NttRowLevels levels =
        ntt_row_levels(ck, bk, tables.scalar_levels, tables.vector_levels, plan.kernel_levels);
    const uint32_t outer = levels.outer;
    plan.outer_levels = outer;
    plan.body_levels = levels.body;
    plan.block_levels = int32_t(outer) - int32_t(ceil_log2(n));
    plan.work_area_vectors = f + (f << outer);
    plan.twiddle_rows = n << outer;
    if (tables.prime_records != nullptr &&
        !ntt_tables_hold(levels, plan.kernel_levels, tables.scalar_levels, tables.vector_levels))
        invalid_function_parameters();
}

}  // namespace kvp
