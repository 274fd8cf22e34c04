#include "transforms/ntt32/ntt32_plan.h"

#include "core/assertion.h"
#include "core/sizes.h"
#include "transforms/ntt/ntt_block_geometry.h"
#include "transforms/ntt32/ntt32_kernels.h"
#include "transforms/ntt32/ntt32_params.h"
#include "transforms/ntt32/ntt32_tables.h"

namespace kvp {

void ntt32_select_kernel(Ntt32Plan& plan, uint32_t base, uint32_t pbk) {
    const NttKernelShape shape = ntt_kernel_shape(ntt32_level_rule, base, pbk, 8);
    plan.kernel_levels = shape.levels;
    plan.kernel_length = shape.length;
    plan.kernel_vectors = shape.vectors;
    plan.row_units = shape.stride;
    plan.kernel = shape.levels <= 8 ? ntt32_kernel(int32_t(base), int32_t(shape.levels)) : nullptr;
}

void ntt32_plan_setup(Ntt32Plan& plan, const Ntt32Tables& tables, uint32_t pbk, uint32_t bk, uint32_t ck) {
    ntt32_select_kernel(plan, tables.base, pbk);
    const uint64_t n = tables.prime_count;
    const NttRowStrides strides = ntt_row_strides(n, plan.kernel_vectors, false);
    plan.row_stride = strides.row;
    plan.compact_block = strides.stored_block;
    plan.compact_row = strides.stored_row;
    plan.compact_row_bytes = strides.stored_row_bytes;
    // A record with L1 below a leaves min(bk', ck') = ck'.
    const NttRowLevels levels =
        ntt_row_levels(ck, bk, tables.scalar_levels, tables.vector_levels, plan.kernel_levels);
    const uint32_t outer = levels.outer;
    plan.outer_levels = outer;
    plan.body_levels = levels.body;
    plan.block_levels = int32_t(outer) - int32_t(ceil_log2(n));
    const NttBufferShape buffers = ntt_buffer_shape(n, plan.row_units, outer);
    plan.work_area_vectors = buffers.work_vectors;
    plan.twiddle_rows = buffers.twiddle_rows;
    if (tables.prime_records != nullptr &&
        !ntt_tables_hold(levels, plan.kernel_levels, tables.scalar_levels, tables.vector_levels))
        invalid_function_parameters();
}

}  // namespace kvp
