/*
 * Sizes, builds and runs a module's in-memory products. The two sizing functions walk candidate
 * parameter rows, build a transform for each and keep the largest byte counts, while the
 * multiplier and the CRT product each work from the one row picked for their length. These four
 * pass their transforms through pay_tasks, which may lower the task count and with it the scratch.
 * ntt_multiply_crt relies on ntt_crt_memory having sized its workspace, so the branch taken and
 * the bytes counted in one must match the other.
 */
#include "transforms/ntt/ntt_sizing.h"

#include <algorithm>
#include <new>
#include <optional>
#include <vector>

#include "core/exceptions.h"
#include "core/sizes.h"
#include "multiply/mul_algorithm.h"
#include "multiply/param_record.h"
#include "numbers/compute_context.h"
#include "transforms/module_descriptor.h"
#include "transforms/module_transform.h"
#include "transforms/ntt/crt.h"
#include "transforms/ntt/ntt_schedule.h"
#include "transforms/ntt/ntt_transform.h"

namespace kvp {

namespace {

// Calls f(record) for the rows the sizing walks visit for `bits`: those the
// choice by size can take for a size up to `bits`.
template <typename F>
void walk_module_rows(const ModuleDescriptor& module, uint64_t bits, F f) {
    const TwiddleModule& sizing = module.sizing;
    for_each_row_chosen(sizing, bits, [&](const ParamRow& row) {
        ParamRecord record;
        load_param_row(record, row, sizing.unit_bits);
        f(record);
    });
}

// The record one level shorter: its length halves.
ParamRecord half_record(const ModuleDescriptor& module, const ParamRecord& r) {
    // Only k changes. The result may have too few levels for a transform, which shows up as
    // TransformTooSmallException in the callers below.
    return make_param_record(module, r.p, r.m, r.k - 1, r.pbk, r.bk, r.ck);
}

// Gives `t` the tasks its spectrum pays for (ntt_tasks_for_spectrum). Every
// sizing and every product goes through it, so that the memory plans and
// the products agree; fewer tasks only shrink the scratch.
NttTransform& pay_tasks(NttTransform& t) {
    // The constructor has already sized `t` for the tasks offered, so an unchanged count needs no
    // more work. A changed count makes those sizes stale: the levels are checked again and the
    // sizes recomputed before anyone reads them.
    const uint64_t paying = ntt_tasks_for_spectrum(t.spectrum_bytes, t.tasks);
    if (paying != t.tasks) {
        t.tasks = paying;
        t.check_levels();
        t.update_sizes();
    }
    return t;
}

NttTransform paying_transform(const ModuleDescriptor& module, const ParamRecord& record, uint64_t tasks) {
    NttTransform t(module, record, tasks);
    return pay_tasks(t);
}

}  // namespace

void ntt_walk_rows(const ModuleDescriptor& module, uint64_t bits, const std::function<void(const ParamRecord&)>& f) {
    walk_module_rows(module, bits, f);
}

ParamRecord ntt_half_record(const ModuleDescriptor& module, const ParamRecord& record) {
    return half_record(module, record);
}

template <typename W>
uint64_t ntt_memory_sizes(const ModuleDescriptor& module, uint64_t& spectrum_bytes, uint64_t& work_bytes,
                          uint64_t words, uint64_t tasks) {
    spectrum_bytes = 0;
    work_bytes = 0;
    uint64_t total = 0;
    // The three maxima are independent and may come from different rows, so the total can be below
    // work_bytes + 2 * spectrum_bytes. Rows with (spectrum, work) of (10, 50) and (20, 5) give 20
    // and 50, but a total of max(70, 45) = 70.
    walk_module_rows(module, words * word_bits<W>, [&](const ParamRecord& record) {
        const NttTransform t = paying_transform(module, record, tasks);
        spectrum_bytes = std::max(spectrum_bytes, t.spectrum_bytes);
        work_bytes = std::max(work_bytes, t.work_bytes);
        total = std::max(total, t.work_bytes + 2 * t.spectrum_bytes);
    });
    return total;
}

template <typename W>
SizedMultiplier* ntt_make_multiplier(const ModuleDescriptor& module, void* storage, uint64_t words, uint64_t tasks) {
    NttTransform t = NttTransform::from_length(module, words * word_bits<W>, tasks);
    // Placement new copies the adjusted transform, so `storage` must be large enough and aligned
    // for an NttTransform and must outlive the returned pointer.
    return new (storage) NttTransform(pay_tasks(t));
}

template <typename W>
uint64_t ntt_crt_memory(const ModuleDescriptor& module, uint64_t words, uint64_t tasks) {
    uint64_t result = 0;
    walk_module_rows(module, words * word_bits<W>, [&](const ParamRecord& record) {
        uint64_t bytes;
        try {
            const NttTransform half = paying_transform(module, half_record(module, record), tasks);
            // Multiplying before dividing keeps the half spectrum: 96 bytes give 240, where 5 / 2
            // taken first would give 192.
            bytes = half.spectrum_bytes * 5 / 2 + half.work_bytes;
        } catch (const TransformTooSmallException&) {
            const NttTransform full = paying_transform(module, record, tasks);
            bytes = 2 * full.spectrum_bytes + full.work_bytes;
        }
        result = std::max(result, bytes);
    });
    return result;
}

template <typename W>
void ntt_multiply_crt(const ModuleDescriptor& module, const ComputeContext& workspace, W* out, uint64_t s, uint64_t e,
                      const W* a, uint64_t na, const W* b, uint64_t nb) {
    ParamRecord row;
    select_module_row(row, module, (na + nb) * word_bits<W>);
    const TransformContext ctx{workspace.tasks, workspace.parallelizer, nullptr, workspace.tables};
    unsigned char* buffer = static_cast<unsigned char*>(workspace.scratch);
    std::optional<NttTransform> half;
    try {
        // Only the construction stands inside the try. CRT_mulp runs after it, so a
        // TransformTooSmallException raised during the product itself is not mistaken for a half
        // transform that cannot be built.
        half.emplace(paying_transform(module, half_record(module, row), workspace.tasks));
    } catch (const TransformTooSmallException&) {
        NttTransform full = paying_transform(module, row, workspace.tasks);
        const uint64_t E = full.spectrum_bytes;
        // The spectrum of a lies at 0, that of b at E and the scratch at 2E, which is the 2
        // spectra + scratch that ntt_crt_memory counts for this branch.
        full.mul_rr_xx(ctx, buffer + 2 * E, out, s, e, buffer, a, na, buffer + E, b, nb);
        return;
    }
    CRT_mulp(*half, ctx, buffer, out, s, e, a, na, b, nb);
}

// The template bodies are visible only in this source file, so other callers link against these
// instantiations; a further word type needs its own lines here.
template uint64_t ntt_memory_sizes<uint32_t>(const ModuleDescriptor&, uint64_t&, uint64_t&, uint64_t, uint64_t);
template uint64_t ntt_memory_sizes<uint64_t>(const ModuleDescriptor&, uint64_t&, uint64_t&, uint64_t, uint64_t);
template SizedMultiplier* ntt_make_multiplier<uint32_t>(const ModuleDescriptor&, void*, uint64_t, uint64_t);
template SizedMultiplier* ntt_make_multiplier<uint64_t>(const ModuleDescriptor&, void*, uint64_t, uint64_t);
template uint64_t ntt_crt_memory<uint32_t>(const ModuleDescriptor&, uint64_t, uint64_t);
template uint64_t ntt_crt_memory<uint64_t>(const ModuleDescriptor&, uint64_t, uint64_t);
template void ntt_multiply_crt<uint32_t>(const ModuleDescriptor&, const ComputeContext&, uint32_t*, uint64_t, uint64_t,
                                         const uint32_t*, uint64_t, const uint32_t*, uint64_t);
template void ntt_multiply_crt<uint64_t>(const ModuleDescriptor&, const ComputeContext&, uint64_t*, uint64_t, uint64_t,
                                         const uint64_t*, uint64_t, const uint64_t*, uint64_t);

}  // namespace kvp
