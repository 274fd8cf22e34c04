/*
 * Builds what a far-memory product needs to run on the Vector Transform: an input stage that reads
 * a batch's words from a buffer, a carry stage, and one driver object shared by all callers. The
 * drivers work through a kernel made from a run plan, whose overrides place each stage in storage
 * the caller supplies.
 */
#include "transforms/vst/drivers/vst_swap_kernel.h"

#include "transforms/ntt/ntt_family_swap_drivers.h"
#include "transforms/ntt/stages.h"
#include "transforms/vst/drivers/vst_family.h"
#include "transforms/vst/drivers/vst_stages.h"
#include "transforms/vst/kernels/vst_layout.h"
#include "transforms/vst/tables/vst_tables.h"

namespace kvp {

VstBufferInputStage* VstSwapInputStage::make(InputStageStorage& storage, const uint32_t* words) const {
    return make_buffer_input_stage_vst(storage, *tables, *layout, words);
}

VstSwapInputStage make_swap_stage_vst(const VstTables& tables, const VstLayout& layout) {
    // The stage frame checks the mode.
    const VstStageFrame frame(tables, layout);
    // The division comes first, so this counts whole 32-bit words, as words_per_block does: a
    // carry_span of 4096 gives 128 words, 512 bytes.
    return VstSwapInputStage{&tables, &layout, layout.carry_span / 32 * 4};
}

VstSwapKernel::VstSwapKernel(const VstTables& tables, const VstLayout& layout, bool cyclic,
                             const NttSections<VstFamily>& sections, void* buffer, const VstSwapInputStage& input)
    : NttFamilySwapKernel(tables, layout, cyclic, sections, layout.tasks), buffer_(buffer), input_(input) {}

// A plan brings no buffer, so buffer() returns null here. input_ keeps pointers to the plan's
// tables and layout, which must outlive the kernel.
VstSwapKernel::VstSwapKernel(const VstRunPlan& plan, bool cyclic, const NttSections<VstFamily>& sections)
    : VstSwapKernel(*plan.tables, plan.layout, cyclic, sections, nullptr,
                    make_swap_stage_vst(*plan.tables, plan.layout)) {}

InputStage* VstSwapKernel::make_input(InputStageStorage& storage, const uint32_t* words, uint64_t) const {
    return input_.make(storage, words);
}

VstSwapCarryStage* VstSwapKernel::make_carry_stage(OutputStageStorage& storage, uint32_t scale_index,
                                                   uint32_t base_k, uint32_t memory_k, uint32_t cap,
                                                   void* carry_rows) const {
    return make_swap_carry_stage_vst(storage, tables(), layout(), scale_index, base_k, memory_k, cap, carry_rows);
}

const NttSwapDrivers* vst_swap_drivers() {
    static const NttFamilySwapDrivers<VstFamily, VstSwapKernel> drivers;
    return &drivers;
}

}  // namespace kvp
