#include "transforms/ntt64/ntt64_stage_kernels.h"

#include <array>

#include "transforms/ntt64/ntt64_input_kernels.h"
#include "transforms/ntt64/ntt64_layout.h"
#include "transforms/ntt64/ntt64_output_kernels.h"

namespace kvp {

namespace {

std::array<StageKernels, 9> joined_kernels() {
    std::array<StageKernels, 9> all{};
    for (int32_t p = 3; p <= 11; ++p) {
        const Ntt64InputKernels& in = *ntt64_input_kernels(p);
        const Ntt64OutputStageKernels& out = *ntt64_output_stage_kernels(p);
        all[p - 3] = StageKernels{p,     in.stage_block,      in.convert_block, out.scale_prime,
                                  out.recombine_block, out.store_block, out.sum_rows};
    }
    return all;
}

}  // namespace

const StageKernels* ntt64_stage_kernels(int32_t p) {
    static const std::array<StageKernels, 9> all = joined_kernels();
    if (p < 3 || p > 11) return nullptr;
    return &all[p - 3];
}

StagePlan ntt64_stage_plan(const Ntt64Layout& layout, const StageKernels* kernels) {
    const uint64_t p = layout.prime_count, length = layout.kernel_length;
    StagePlan plan{&layout, kernels, 32 * (p - 1) * length, 32 * p * layout.prime_stride, 8 * p * length};
    plan.staged_bytes = ntt64_lane_array_bytes(int32_t(p), length);
    return plan;
}

}  // namespace kvp
