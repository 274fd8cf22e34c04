// The far-memory arithmetic of a family on the shared schedule, written once
// for every family: NttFamilySwapDrivers<F, Kernel> sizes the areas of a far
// transform and builds the family's far kernel over them. The areas follow
// the family's own layout of the transform, the same the in-memory transform
// class lays out for the same parameters and tasks: one slice of the column,
// row and twiddle sections per task (the point buffers are the column and
// row sections), a carry entry of the module's format per row of the top
// pass and task, and one entry and one record of low words per part of the
// top inverse pass. A point is one stored row of the layout, a word-side
// point one block's words.
//
// What a family gives beside what the schedule asks of it:
// - RunPlan with `tables` (its descriptor) and `layout` (with `tasks`, the
//   tasks it lays the transform out for);
// - lay_out(plan, block, params, kernel plan, tasks): the plan over the
//   family's descriptor of (mode, base) in a table block (the module's
//   static records when only sizing);
// - optional check_far(plan, params, twisted): the refusals of a far operation
//   before its kernel exists (twisted: a forward or inverse of the
//   negacyclic transform);
// - Kernel, its far kernel (an NttFamilySwapKernel<F, ...>), made from the
//   plan, the flag and the sections.
// A family's drivers are one instance, behind its module's swap_drivers.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <new>
#include <type_traits>

#include "core/assertion.h"
#include "core/sizes.h"
#include "multiply/param_record.h"
#include "transforms/module_descriptor.h"
#include "transforms/ntt/carry_buffer.h"
#include "transforms/ntt/ntt_family_swap_kernel.h"
#include "transforms/ntt/ntt_schedule.h"
#include "transforms/ntt/ntt_swap_transform.h"
#include "transforms/ntt/swap_carry_finish.h"

namespace kvp {

// Parts are 2^(top_bk - top_levels) blocks wide and top_bk >= S: at most
// 2^(L - S + top_levels) of them.
inline uint32_t ntt_swap_part_levels_max(const NttSwapTransform& t) {
    return std::min(t.levels, t.levels - std::min(t.memory_levels, t.levels) + t.pass_levels);
}

template <class F, class Kernel>
class NttFamilySwapDrivers final : public NttSwapDrivers {
public:
    using Plan = typename F::RunPlan;
    static_assert(std::is_trivially_destructible_v<Plan>, "the plan is left in the kernel's storage");

    NttSwapSizes sizes(const NttSwapTransform& t) const override {
        Plan plan{};
        F::lay_out(plan, t.module->records, t.params, t.plan, t.tasks);
        const Sections z = sections_of(plan.layout);
        NttSwapSizes s;
        s.point_bytes = F::stored_row_bytes(plan.layout);
        s.word_bytes = t.plan.block_bits / 32 * 4;
        const uint64_t entry = carry_entry_format(*t.module, uint32_t(t.params.p)).bytes();
        s.carry_rows_bytes = round_up_64(entry << (t.pass_levels + z.task_levels));
        s.twiddle_rows_bytes = round_up_64(z.twiddles);
        s.point_buffers_bytes = round_up_64(z.column) + round_up_64(z.row);
        // One entry and one record of low words per part.
        const uint32_t d = ntt_swap_part_levels_max(t);
        s.column_carries_bytes = round_up_64(entry << d) + (sizeof(SwapLowPart) << d);
        return s;
    }

    NttSwapKernel* kernel(NttSwapKernelStorage& storage, const NttSwapRun& run) const override {
        static_assert(kernel_offset + sizeof(Kernel) <= sizeof(NttSwapKernelStorage));
        const NttSwapTransform& t = *run.transform;
        Plan* plan = new (storage.bytes) Plan{};
        F::lay_out(*plan, run.table_block, t.params, t.plan, t.tasks);
        if constexpr (requires { F::check_far(*plan, t.params, true); })
            F::check_far(*plan, t.params, !run.cyclic && run.phase != NttSwapPhase::pointwise);
        // The areas were sized over the static records: the built tables
        // must lay the transform out no larger.
        const Sections z = sections_of(plan->layout);
        if (z.twiddles > t.sizes.twiddle_rows_bytes || round_up_64(z.column) + z.row > t.sizes.point_buffers_bytes ||
            F::stored_row_bytes(plan->layout) != t.sizes.point_bytes)
            assertion_failure(invalid_function_parameters_text, "", "");
        auto* points = static_cast<unsigned char*>(run.areas.point_buffers);
        const NttSections<F> sections{
            reinterpret_cast<NttWork<F>*>(points),
            points != nullptr ? reinterpret_cast<NttWork<F>*>(points + round_up_64(z.column)) : nullptr,
            static_cast<NttTwiddleState<F>*>(run.areas.twiddle_rows)};
        auto* kernel = new (storage.bytes + kernel_offset) Kernel(*plan, run.cyclic, sections);
        if (run.phase == NttSwapPhase::inverse) {
            const uint64_t entry = carry_entry_format(*t.module, uint32_t(t.params.p)).bytes();
            const uint32_t d = ntt_swap_part_levels_max(t);
            auto* low = reinterpret_cast<SwapLowPart*>(static_cast<unsigned char*>(run.areas.column_carries) +
                                                       round_up_64(entry << d));
            kernel->set_far_output(NttSwapFarOutput{run.areas.carry_rows, run.areas.column_carries, t.levels,
                                                    uint32_t(t.params.k),
                                                    SwapWindow{run.destination, run.destination_offset, run.s, run.n},
                                                    low, uint64_t(1) << d});
        }
        return kernel;
    }

private:
    // The kernel after the plan it reads, in the same storage.
    static constexpr uint64_t kernel_offset = (sizeof(Plan) + alignof(Kernel) - 1) / alignof(Kernel) * alignof(Kernel);

    struct Sections {
        uint64_t column;
        uint64_t row;
        uint64_t twiddles;
        uint32_t task_levels;
    };
    static Sections sections_of(const NttLayout<F>& l) {
        const uint32_t k = uint32_t(std::bit_width(std::max<uint64_t>(l.tasks, 1) - 1));
        return Sections{(F::column_slice(l) * sizeof(NttWork<F>)) << k, (F::row_slice(l) * sizeof(NttWork<F>)) << k,
                        (F::twiddle_slice(l) * sizeof(NttTwiddleState<F>)) << k, k};
    }
};

}  // namespace kvp
