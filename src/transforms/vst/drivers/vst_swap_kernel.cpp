#include "transforms/vst/drivers/vst_swap_kernel.h"

#include "core/assertion.h"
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
    return VstSwapInputStage{&tables, &layout, layout.carry_span / 32 * 4};
}

VstSwapKernel::VstSwapKernel(const VstTables& tables, const VstLayout& layout, bool cyclic,
                             const NttSections<VstFamily>& sections, void* buffer, const VstSwapInputStage& input)
    : tables_(tables), layout_(layout), cyclic_(cyclic ? 1 : 0), sections_(sections), buffer_(buffer), input_(input) {}

void VstSwapKernel::rows_sqr(uint32_t a, uint64_t n, void* d, Parallelizer& parallelizer, uint64_t tasks) const {
    NttRowDrivers<NttSqrRows<VstFamily>>::runs_parallel(tables_, layout_, a, n, sections_, {d}, parallelizer, tasks);
}

void VstSwapKernel::rows_mul(uint32_t a, uint64_t n, void* a_area, void* b, Parallelizer& parallelizer,
                             uint64_t tasks) const {
    NttRowDrivers<NttMulRows<VstFamily>>::runs_parallel(tables_, layout_, a, n, sections_, {a_area, b}, parallelizer,
                                                        tasks);
}

void VstSwapKernel::top_fwd(uint32_t a, uint64_t groups, void* packed, uint32_t I, uint64_t e,
                            Parallelizer& parallelizer, uint64_t tasks) const {
    NttTopDrivers<VstFamily, false>::parallel(tables_, layout_, a, groups, sections_, packed, groups, 1, I, e, 0,
                                              parallelizer, tasks);
}

void VstSwapKernel::top_inv(uint32_t a, uint64_t groups, void* packed, uint32_t I, uint64_t e,
                            Parallelizer& parallelizer, uint64_t tasks) const {
    NttTopDrivers<VstFamily, true>::parallel(tables_, layout_, a, groups, sections_, packed, groups, 1, I, e, 0,
                                             parallelizer, tasks);
}

void VstSwapKernel::input_fwd(uint32_t a, uint64_t groups, const uint32_t* words, void* packed, uint32_t I,
                              uint64_t e, Parallelizer& parallelizer, uint64_t tasks) const {
    InputStageStorage storage;
    VstBufferInputStage* stage = input_.make(storage, words);
    NttColumnDrivers<VstFamily, false>::parallel(tables_, layout_, cyclic(), *stage, 0, a, groups, sections_, packed,
                                                 groups, 1, I, e, 0, parallelizer, tasks);
}

uint64_t VstSwapKernel::output_inv(uint32_t a, uint64_t groups, uint32_t* words, void* packed, uint32_t I,
                                   uint64_t e, Parallelizer& parallelizer, uint64_t tasks) const {
    CarryBufferB& carries = output_->set_destination(words);
    if (carries.carry_k() < a) assertion_failure(invalid_function_parameters_text, "", "");
    const uint64_t check = NttColumnDrivers<VstFamily, true>::parallel(tables_, layout_, cyclic(), *output_, 0, a,
                                                                       groups, sections_, packed, groups, I, e,
                                                                       parallelizer, tasks);
    // Only the `groups` blocks of one row of the batch follow each other in
    // the product: merge no further than one row.
    carries.merge_groups(carries.carry_k() - a, output_->words_per_block, words);
    return check;
}

}  // namespace kvp
