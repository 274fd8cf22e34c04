/*
 * Joins the separate input and output kernel tables into one set per mode, and derives from a
 * layout the sizes that the generic stages read.
 */
#include "transforms/ntt64/ntt64_stage_kernels.h"

#include "transforms/ntt/ntt_stage_kernel_table.h"
#include "transforms/ntt64/ntt64_input_kernels.h"
#include "transforms/ntt64/ntt64_layout.h"
#include "transforms/ntt64/ntt64_output_kernels.h"

namespace kvp {

const StageKernels* ntt64_stage_kernels(int32_t p) {
    // Built once, on the first call; later calls share the table, so returned pointers stay valid.
    // Both lookups are dereferenced unchecked and must succeed for each mode from 3 to 11.
    static const auto all = NttStageKernelTable<StageKernels, 3, 11>::build([](int32_t mode) {
        const Ntt64InputKernels& in = *ntt64_input_kernels(mode);
        const Ntt64OutputStageKernels& out = *ntt64_output_stage_kernels(mode);
        return StageKernels{mode,  in.stage_block,      in.convert_block, out.scale_prime,
                            out.recombine_block, out.store_block, out.sum_rows};
    });
    return all.find(p);
}

StagePlan ntt64_stage_plan(const Ntt64Layout& layout, const StageKernels* kernels) {
    const uint64_t p = layout.prime_count, length = layout.kernel_length;
    // The plan keeps the layout's address, so the layout must outlive it.
    return {&layout, kernels, 32 * (p - 1) * length, 32 * p * layout.prime_stride, 8 * p * length,
            ntt64_lane_array_bytes(int32_t(p), length)};
}

}  // namespace kvp
