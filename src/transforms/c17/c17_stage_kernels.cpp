#include "transforms/c17/c17_stage_kernels.h"

namespace kvp {

const StageKernels* c17_stage_kernels(int32_t) { return nullptr; }

const StageKernels* c17_store_kernels(const C17Plan&, const StageKernels* kernels) { return kernels; }

StagePlan c17_stage_plan(const C17Plan& plan, const StageKernels* kernels) {
    return StagePlan{&plan, kernels, 0, 0, 0};
}

uint64_t c17_stage_scratch_bytes(uint32_t n, uint64_t row_points) { return 8 * uint64_t(n) * row_points; }

void c17_to_residues(const C17Tables&, const C17Plan&, int64_t*, const uint64_t*) {}
void c17_to_residues_prefetch(const C17Tables&, const C17Plan&, int64_t*, const uint64_t*, const uint32_t*) {}
void c17_scale_residues(const C17Tables&, const C17Plan&, int64_t*, uint32_t, uint32_t) {}
uint64_t c17_crt_limbs(const C17Tables&, const C17Plan&, int64_t*, const int64_t*) { return 0; }

}  // namespace kvp
