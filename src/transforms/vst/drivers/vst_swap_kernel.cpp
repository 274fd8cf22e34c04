#include "transforms/vst/drivers/vst_swap_kernel.h"

#include <bit>
#include <cstring>

#include "core/assertion.h"
#include "transforms/module_descriptor.h"
#include "core/sizes.h"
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
    : NttFamilySwapKernel(tables, layout, cyclic, sections, layout.tasks), buffer_(buffer), input_(input) {}

VstSwapKernel::VstSwapKernel(const VstTables& tables, VstLayout&& layout, bool cyclic,
                             const NttSections<VstFamily>& sections, void* buffer)
    : VstOwnLayout{layout},
      NttFamilySwapKernel(tables, own_layout_, cyclic, sections, own_layout_.tasks),
      buffer_(buffer),
      input_(make_swap_stage_vst(tables, own_layout_)) {}

InputStage* VstSwapKernel::make_input(InputStageStorage& storage, const uint32_t* words, uint64_t) const {
    return input_.make(storage, words);
}

VstSwapCarryStage* VstSwapKernel::make_carry_stage(OutputStageStorage& storage, uint32_t scale_index,
                                                   uint32_t base_k, uint32_t memory_k, uint32_t cap,
                                                   void* carry_rows) const {
    return make_swap_carry_stage_vst(storage, tables(), layout(), scale_index, base_k, memory_k, cap, carry_rows);
}

namespace {

// The layout of a transform over tables, as the in-memory operations make
// it for the same parameters.
VstLayout vst_far_layout(const NttSwapTransform& t, const VstTables& tables) {
    const VstTableLimits limits = vst_table_limits(tables);
    VstLayout layout;
    layout.init(limits, int32_t(t.plan.kernel_levels), int32_t(t.plan.body_levels), int32_t(t.plan.outer_levels));
    layout.complete(t.params, limits, t.tasks);
    return layout;
}

// Parts are 2^(top_bk - top_levels) blocks wide and top_bk >= S: at most
// 2^(L - S + top_levels) of them.
uint32_t vst_part_levels_max(const NttSwapTransform& t) {
    return std::min(t.levels, t.levels - std::min(t.memory_levels, t.levels) + t.pass_levels);
}

struct VstFarSizes {
    uint64_t column;
    uint64_t row;
    uint64_t twiddles;
    uint64_t entry;
};

VstFarSizes vst_far_sizes(const VstTables& tables, const VstLayout& l) {
    return VstFarSizes{(l.column_buffer * 32) << l.task_levels, l.work_row_bytes << l.task_levels,
                       (l.twiddle_rows * 96) << l.task_levels, (uint64_t(tables.primes) / 2 + 1) * 8};
}

class VstSwapDrivers final : public NttSwapDrivers {
public:
    NttSwapSizes sizes(const NttSwapTransform& t) const override {
        const VstTables& tables = vst_table_record(t.module->records, t.params.p, t.params.m);
        const VstLayout l = vst_far_layout(t, tables);
        const VstFarSizes z = vst_far_sizes(tables, l);
        NttSwapSizes s;
        s.point_bytes = l.packed_row_bytes;
        s.word_bytes = l.carry_span / 32 * 4;
        s.carry_rows_bytes = round_up_64(z.entry << (t.pass_levels + l.task_levels));
        s.twiddle_rows_bytes = round_up_64(z.twiddles);
        s.point_buffers_bytes = round_up_64(z.column) + round_up_64(z.row);
        // One entry and one record of low words per part.
        const uint32_t d = vst_part_levels_max(t);
        s.column_carries_bytes = round_up_64(z.entry << d) + (sizeof(SwapLowPart) << d);
        return s;
    }

    NttSwapKernel* kernel(NttSwapKernelStorage& storage, const NttSwapRun& run, bool inverse) const override {
        const NttSwapTransform& t = *run.transform;
        const VstTables& tables = vst_table_record(run.table_block, t.params.p, t.params.m);
        vst_check_twist(tables, t.params.k, run.cyclic);
        VstLayout layout = vst_far_layout(t, tables);
        const VstFarSizes z = vst_far_sizes(tables, layout);
        if (z.twiddles > t.sizes.twiddle_rows_bytes || round_up_64(z.column) + z.row > t.sizes.point_buffers_bytes)
            assertion_failure(invalid_function_parameters_text, "", "");
        auto* points = static_cast<unsigned char*>(run.areas.point_buffers);
        const NttSections<VstFamily> sections{
            reinterpret_cast<double*>(points),
            points != nullptr ? reinterpret_cast<double*>(points + round_up_64(z.column)) : nullptr,
            static_cast<RowTwiddleState*>(run.areas.twiddle_rows)};
        static_assert(sizeof(VstSwapKernel) <= sizeof(NttSwapKernelStorage));
        auto* kernel = new (storage.bytes) VstSwapKernel(tables, std::move(layout), run.cyclic, sections, nullptr);
        if (inverse) {
            const uint32_t d = vst_part_levels_max(t);
            auto* low = reinterpret_cast<SwapLowPart*>(static_cast<unsigned char*>(run.areas.column_carries) +
                                                       round_up_64(z.entry << d));
            kernel->set_far_output(VstSwapFarOutput{run.areas.carry_rows, run.areas.column_carries, t.levels,
                                                    uint32_t(t.params.k),
                                                    SwapWindow{run.destination, run.destination_offset, run.s, run.n},
                                                    low, uint64_t(1) << d});
        }
        return kernel;
    }
};

}  // namespace

const NttSwapDrivers* vst_swap_drivers() {
    static const VstSwapDrivers drivers;
    return &drivers;
}

}  // namespace kvp
