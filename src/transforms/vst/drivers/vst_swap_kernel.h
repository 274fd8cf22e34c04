// The far-memory products' way into the Vector Transform's phases: the
// shared far kernel (transforms/ntt/ntt_family_swap_kernel.h) over the VST's
// family, its buffer input stage over a batch's words and its own carry
// stage, behind the shared far drivers (ntt_family_swap_drivers.h). As the
// passes' SwapKernel a point is one packed row (one block of every prime)
// and a word-side point one block's words.
#pragma once

#include <cstdint>

#include "numbers/swap_carries.h"
#include "platform/parallel/parallel_framework.h"
#include "transforms/ntt/ntt_family_swap_kernel.h"
#include "transforms/ntt/ntt_schedule.h"
#include "transforms/ntt/ntt_swap_transform.h"
#include "transforms/vst/kernels/vst_layout.h"
#include "transforms/vst/drivers/vst_family.h"
#include "transforms/vst/drivers/vst_stages.h"

namespace kvp {

struct VstTables;
struct VstLayout;
struct InputStageStorage;
class VstBufferInputStage;
class VstSwapCarryStage;
class Parallelizer;

// The input source of the far-memory products: a buffer input stage over a
// batch's words, built in the caller's storage.
struct VstSwapInputStage {
    const VstTables* tables = nullptr;
    const VstLayout* layout = nullptr;
    uint64_t block_bytes = 0;  // 4 * words per block

    VstBufferInputStage* make(InputStageStorage& storage, const uint32_t* words) const;
};

// Stops with "Invalid Mode" for a prime count outside 4 to 11.
VstSwapInputStage make_swap_stage_vst(const VstTables& tables, const VstLayout& layout);

using VstSwapFarOutput = NttSwapFarOutput;

class VstSwapKernel final : public NttFamilySwapKernel<VstFamily, VstSwapCarryStage> {
public:
    // `sections` are the workspace of the layout's tasks; `buffer` is the
    // caller's, held for it.
    VstSwapKernel(const VstTables& tables, const VstLayout& layout, bool cyclic, const NttSections<VstFamily>& sections,
                  void* buffer, const VstSwapInputStage& input);
    // The far drivers' kernel over an operation's plan, with the buffer
    // input stage of its tables and layout.
    VstSwapKernel(const VstRunPlan& plan, bool cyclic, const NttSections<VstFamily>& sections);

    void* buffer() const { return buffer_; }

private:
    InputStage* make_input(InputStageStorage& storage, const uint32_t* words, uint64_t blocks) const override;
    VstSwapCarryStage* make_carry_stage(OutputStageStorage& storage, uint32_t scale_index, uint32_t base_k,
                                        uint32_t memory_k, uint32_t cap, void* carry_rows) const override;
    uint64_t words_per_block() const override { return layout().carry_span / 32; }
    CarryEntryFormat entry_format() const override { return CarryEntryFormat{true, uint32_t(tables().primes) / 2 + 1}; }
    uint32_t task_levels() const override { return layout().task_levels; }

    void* buffer_;
    VstSwapInputStage input_;
};

// The Vector Transform's far arithmetic for NttSwapTransform: the shared far
// drivers over its family and this kernel.
const NttSwapDrivers* vst_swap_drivers();

}  // namespace kvp
