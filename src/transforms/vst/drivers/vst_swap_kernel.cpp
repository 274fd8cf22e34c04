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
    : tables_(tables), layout_(layout), cyclic_(cyclic ? 1 : 0), sections_(sections), buffer_(buffer), input_(input) {}

VstSwapKernel::VstSwapKernel(const VstTables& tables, VstLayout&& layout, bool cyclic,
                             const NttSections<VstFamily>& sections, void* buffer)
    : own_layout_(layout),
      tables_(tables),
      layout_(own_layout_),
      cyclic_(cyclic ? 1 : 0),
      sections_(sections),
      buffer_(buffer),
      input_(make_swap_stage_vst(tables, own_layout_)) {}

void VstSwapKernel::set_far_output(const VstSwapFarOutput& output) { far_ = output; }

Parallelizer& VstSwapKernel::pick(Parallelizer* parallelizer) const {
    return parallelizer != nullptr ? *parallelizer : sequential_;
}

// The sections hold the layout's slices, no more.
uint64_t VstSwapKernel::clamp(uint64_t tasks) const {
    return std::max<uint64_t>(1, std::min<uint64_t>(tasks, layout_.tasks));
}

void VstSwapKernel::sqr_blocks(uint32_t b, uint64_t n, void* data, void*, Parallelizer* parallelizer, uint64_t tasks,
                               void*) const {
    rows_sqr(b, n, data, pick(parallelizer), clamp(tasks));
}

void VstSwapKernel::mul_blocks(uint32_t b, uint64_t n, void* data1, const void* data2, void*,
                               Parallelizer* parallelizer, uint64_t tasks, void*) const {
    // The block pass's copy of operand 2, never written back.
    rows_mul(b, n, data1, const_cast<void*>(data2), pick(parallelizer), clamp(tasks));
}

void VstSwapKernel::forward_columns(uint32_t l, uint64_t u, void* points, uint32_t b, uint64_t j0, void*,
                                    Parallelizer* parallelizer, uint64_t tasks, void*) const {
    top_fwd(l, u, points, b, j0, pick(parallelizer), clamp(tasks));
}

void VstSwapKernel::inverse_columns(uint32_t l, uint64_t u, void* points, uint32_t b, uint64_t j0, void*,
                                    Parallelizer* parallelizer, uint64_t tasks, void*) const {
    top_inv(l, u, points, b, j0, pick(parallelizer), clamp(tasks));
}

void VstSwapKernel::forward_input_columns(uint32_t c, uint64_t u, const void* words, void* points, uint32_t k,
                                          uint64_t j0, void*, Parallelizer* parallelizer, uint64_t tasks,
                                          void*) const {
    input_fwd(c, u, static_cast<const uint32_t*>(words), points, k, j0, pick(parallelizer), clamp(tasks));
}

namespace {

// Takes group carry i of a call into part first + i * step of the
// column-carry area.
class ColumnCarries final : public SwapCarryConsumer {
public:
    explicit ColumnCarries(unsigned char* area) : area_(area) {}
    uint64_t take_carries(const void* records, uint64_t first, uint64_t record_bytes, uint64_t step,
                          uint64_t count) override {
        const auto* from = static_cast<const unsigned char*>(records);
        for (uint64_t i = 0; i < count; ++i)
            std::memcpy(area_ + (first + i * step) * record_bytes, from + i * record_bytes, record_bytes);
        return 0;
    }

private:
    unsigned char* area_;
};

}  // namespace

uint64_t VstSwapKernel::inverse_output_columns(uint32_t c, uint64_t u, void* words, void* points, uint32_t k,
                                               uint64_t j0, void*, Parallelizer* parallelizer, uint64_t tasks,
                                               void*) const {
    const uint64_t columns = uint64_t(1) << (k - c);
    if (far_.column_carries == nullptr || !std::has_single_bit(u) || u > columns || j0 % u != 0 ||
        ((columns / u) << c) > far_.parts)
        assertion_failure(invalid_function_parameters_text, "", "");
    const int32_t lu = std::countr_zero(u);
    if (part_levels_ < 0) part_levels_ = lu;
    if (part_levels_ != lu) assertion_failure(invalid_function_parameters_text, "", "");
    OutputStageStorage storage;
    VstSwapCarryStage* stage = make_swap_carry_stage_vst(storage, tables_, layout_, far_.scale_index, c,
                                                         c + uint32_t(lu), layout_.task_levels, far_.carry_rows);
    output_ = stage;
    const uint64_t check = output_inv(c, u, static_cast<uint32_t*>(words), points, k, j0, pick(parallelizer),
                                      clamp(tasks));
    // Row r's carry is part r * (columns / u) + j0 / u's.
    ColumnCarries column(static_cast<unsigned char*>(far_.column_carries));
    stage->hand_over_carries(column, j0 / u, columns / u);
    for (uint64_t r = 0; r < (uint64_t(1) << c); ++r) {
        const uint64_t part = r * (columns / u) + j0 / u;
        const uint64_t part_words = u * (layout_.carry_span / 32), start = part * part_words;
        if (far_.low != nullptr && start < far_.window.S) {
            far_.low[part] = swap_low_part(static_cast<const uint32_t*>(words) + r * part_words, part_words,
                                           std::min(part_words, far_.window.S - start));
        }
    }
    output_ = nullptr;
    return check;
}

uint32_t VstSwapKernel::finish(SwapFinishKind kind, const SwapScanContext& scratch) {
    if (part_levels_ < 0) return 0;
    const uint32_t base_k = far_.levels - uint32_t(part_levels_);
    const SwapCarryFinish finish{far_.column_carries,
                                 CarryEntryFormat{true, uint32_t(tables_.primes) / 2 + 1},
                                 0,
                                 far_.levels,
                                 base_k,
                                 layout_.carry_span / 32,
                                 far_.window,
                                 far_.low};
    switch (kind) {
    case SwapFinishKind::linear:
        finish.finish_linear(scratch);
        return 0;
    case SwapFinishKind::cyclic:
        return uint32_t(finish.finish_cyclic(scratch));
    case SwapFinishKind::negacyclic:
        return finish.finish_negacyclic(scratch);
    }
    return 0;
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
    // the product: merge no further than one row, which a stage of base
    // levels a does.
    if (carries.carry_k() - a != output_->group_k()) assertion_failure(invalid_function_parameters_text, "", "");
    output_->merge_groups();
    return check;
}

}  // namespace kvp
