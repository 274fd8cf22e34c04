// Code 17's driver set for the transform class. prepare builds the plan of
// the row over the built descriptor, which must be the one the class sized
// its plan and regions from, and leaves it with the stage plan in the run's
// module plan; the stages are the generic ones on the module's stage
// kernels. Only the one-task bodies run: the parallel and split forms, a
// kernel that is only a length, more than one task, the weighted transform
// and rows past one pass all raise "Code 17 Experiment is not available
// yet.", before any stage is built where the run already shows it.
#pragma once

#include <cstdint>

#include "transforms/c17/tables/c17_plan.h"
#include "transforms/ntt/ntt_transform.h"
#include "transforms/ntt/stages.h"

namespace kvp {

struct C17Tables;

// What prepare leaves in an operation's module plan.
struct C17RunPlan {
    const C17Tables* tables;
    C17Plan plan;
    StagePlan stage_plan;
};

class C17Drivers final : public NttDrivers {
public:
    const StageKernels* kernels(int32_t mode) const override;
    // No passes yet: the stress sizes stay within one pass.
    bool runs_large() const override { return false; }
    // Some kernel is in the table and every kernel in it runs.
    bool ready() const override;

    void prepare(const NttRun& run) const override;
    InputStage* input_stage(InputStageStorage& storage, const NttRun& run, const uint32_t* words,
                            uint64_t length) const override;
    OutputStageViews output_stage(OutputStageStorage& storage, const NttRun& run, uint32_t scale_index,
                                  uint32_t memory_k, void* carries, uint32_t carry_k, const OutputWindow& window,
                                  bool streaming) const override;

    void forward(const NttRun& run, InputStage& in, void* spectrum) const override;
    void forward_rows(const NttRun& run, InputStage& in, void* spectrum) const override;
    uint64_t inverse_fsqr(const NttRun& run, OutputStage& out, void* work, const void* spectrum) const override;
    uint64_t inverse_fsqr_rows(const NttRun& run, OutputStage& out, const void* spectrum) const override;
    uint64_t inverse_fmul(const NttRun& run, OutputStage& out, void* work, const void* spectrum) const override;
    uint64_t inverse_fmul_rows(const NttRun& run, OutputStage& out, void* work, const void* spectrum) const override;
    uint64_t sqr(const NttRun& run, OutputStage& out, void* spectrum, InputStage& in) const override;
    uint64_t sqr_rows(const NttRun& run, OutputStage& out, InputStage& in) const override;
    uint64_t sqr_keep(const NttRun& run, OutputStage& out, void* work, InputStage& in, void* spectrum) const override;
    uint64_t sqr_keep_rows(const NttRun& run, OutputStage& out, InputStage& in, void* spectrum) const override;
    uint64_t mul_spectrum(const NttRun& run, OutputStage& out, void* work, InputStage& in,
                          const void* spectrum) const override;
    uint64_t mul_spectrum_rows(const NttRun& run, OutputStage& out, InputStage& in,
                               const void* spectrum) const override;
    uint64_t mul(const NttRun& run, OutputStage& out, void* work, InputStage& a, void* spectrum,
                 InputStage& b) const override;
    uint64_t mul_rows(const NttRun& run, OutputStage& out, InputStage& a, InputStage& b) const override;
    uint64_t mul_keep(const NttRun& run, OutputStage& out, void* work, InputStage& a, void* spectrum,
                      InputStage& b) const override;
    uint64_t mul_keep_rows(const NttRun& run, OutputStage& out, InputStage& a, void* spectrum,
                           InputStage& b) const override;
};

// The plan prepare left in the run.
const C17RunPlan& c17_run_plan(const NttRun& run);

// The module's driver set, one object for the whole run.
const NttDrivers* c17_ntt_drivers();

}  // namespace kvp
