#include "tuning/overlap_benchmark.h"

#include <memory>
#include <optional>

#include "core/exceptions.h"
#include "core/raise.h"
#include "core/sizes.h"
#include "multiply/param_record.h"
#include "multiply/table_sizers.h"
#include "numbers/swap_context.h"
#include "transforms/module_descriptor.h"
#include "transforms/ntt/ntt_swap_transform.h"

namespace kvp {

namespace {

void refuse_without_far_form(const ModuleDescriptor& module) {
    if (!module.far_form)
        throw_invalid_parameters("SwapTransform::bench_overlap()", "The module has no far-memory transform.");
}

// The twiddle tables a transform's pass reads. A row that leaves its levels
// to the module's defaults takes them from the static records, which may
// hold more than its length asks: the tables hold the levels the
// transform's plan uses as well.
TwiddleSizer pass_tables(const ModuleDescriptor& module, const NttSwapTransform& transform) {
    TwiddleSizer sizer(module.sizing, transform.bits);
    const NttPlan& plan = transform.plan;
    sizer.mark(uint32_t(transform.params.p), uint32_t(transform.params.m), plan.kernel_levels + plan.body_levels,
               plan.outer_levels);
    return sizer;
}

// The far transform of the longest row that fits, with its row's index;
// none when no row does.
std::optional<NttSwapTransform> longest_fitting(const ModuleDescriptor& module, const std::vector<ParamRow>& rows,
                                                uint64_t memory_bytes, uint64_t transfer_bytes, uint64_t tasks,
                                                uint64_t far_bytes, int64_t& index) {
    refuse_without_far_form(module);  // before any row is tried
    for (size_t i = rows.size(); i-- > 0;) {
        ParamRecord params;
        load_param_row(params, rows[i], module.sizing.unit_bits);
        try {
            std::optional<NttSwapTransform> transform =
                overlap_fit_row(module, params, memory_bytes, transfer_bytes, tasks);
            if (!transform) continue;
            if (far_bytes != 0 && benchmark_pass_far_bytes(*transform) > far_bytes) continue;
            index = static_cast<int64_t>(i);
            return transform;
        } catch (const TransformTooSmallException&) {
            continue;  // a row too short for a far transform
        }
    }
    index = -1;
    return std::nullopt;
}

}  // namespace

uint64_t overlap_table_bytes(const ModuleDescriptor& module, const NttSwapTransform& transform) {
    return round_up_64(pass_tables(module, transform).bytes());
}

std::optional<NttSwapTransform> overlap_fit_row(const ModuleDescriptor& module, const ParamRecord& params,
                                                uint64_t memory_bytes, uint64_t transfer_bytes, uint64_t tasks) {
    // The tables follow the plan, and the plan the budget: a smaller budget
    // is tried until the two agree.
    uint64_t budget = memory_bytes;
    for (int attempt = 0; attempt < 4; attempt++) {
        NttSwapTransform transform(module, params, budget, transfer_bytes, tasks);
        const uint64_t tables = overlap_table_bytes(module, transform);
        if (tables > memory_bytes) return std::nullopt;
        if (transform.scratch_bytes <= memory_bytes - tables) return transform;
        if (memory_bytes - tables >= budget) return std::nullopt;  // no smaller budget to try
        budget = memory_bytes - tables;
    }
    return std::nullopt;
}

int64_t overlap_fitting_row(const ModuleDescriptor& module, const std::vector<ParamRow>& rows, uint64_t memory_bytes,
                            uint64_t transfer_bytes, uint64_t tasks, uint64_t far_bytes) {
    int64_t index = -1;
    longest_fitting(module, rows, memory_bytes, transfer_bytes, tasks, far_bytes, index);
    return index;
}

uint64_t overlap_least_memory(const ModuleDescriptor& module, const std::vector<ParamRow>& rows,
                              uint64_t transfer_bytes, uint64_t tasks) {
    refuse_without_far_form(module);
    tasks = tasks == 0 ? 1 : tasks;
    uint64_t least = 0;
    for (const ParamRow& row : rows) {
        ParamRecord params;
        load_param_row(params, row, module.sizing.unit_bits);
        try {
            // The fewest levels in memory, and the tables of that plan.
            const NttSwapTransform smallest(module, params, 0, transfer_bytes, tasks);
            const uint64_t need = saturating_add(smallest.scratch_bytes, overlap_table_bytes(module, smallest));
            if (least != 0 && need >= least) continue;
            if (overlap_fit_row(module, params, need, transfer_bytes, tasks)) least = need;
        } catch (const TransformTooSmallException&) {
            continue;
        }
    }
    return least;
}

OverlapBenchmarkResult& bench_overlap_rows(const ModuleDescriptor& module, const std::vector<ParamRow>& rows,
                                           OverlapBenchmarkResult& result, const BenchmarkPassObjects& objects,
                                           const OverlapBenchmarkSettings& settings) {
    const uint64_t tasks = settings.tasks == 0 ? 1 : settings.tasks;
    int64_t index = -1;
    const std::optional<NttSwapTransform> transform =
        longest_fitting(module, rows, settings.memory_bytes, settings.transfer_bytes, tasks, settings.far_bytes, index);
    if (!transform)
        throw_invalid_parameters("SwapTransform::bench_overlap()",
                                 "Unable to find a test that fits within the memory limit.");

    // The tables lie at the front of the working memory, the transform's
    // working areas after them: the pass takes no memory beside it.
    const uint64_t tables_bytes = overlap_table_bytes(module, *transform);
    const uint64_t need = transform->scratch_bytes;
    if (tables_bytes > settings.memory_bytes || need > settings.memory_bytes - tables_bytes)
        throw_buffer_too_small("", settings.memory_bytes, saturating_add(tables_bytes, need));
    unsigned char* const memory = static_cast<unsigned char*>(settings.memory);
    TransformTableSet tables;
    tables.limit = transform->bits;
    tables.tables_of(module.sizing) = memory;
    pass_tables(module, *transform).place(memory);

    const SwapScanContext workspace{nullptr,
                                    settings.memory_bytes - tables_bytes,
                                    tasks,
                                    memory + tables_bytes,
                                    settings.parallelizer,
                                    &default_async_launcher(),
                                    &tables};
    run_benchmark_pass(result, *transform, objects, workspace);
    return result;
}

OverlapBenchmarkResult& bench_overlap(const ModuleDescriptor& module, OverlapBenchmarkResult& result,
                                      const BenchmarkPassObjects& objects, const OverlapBenchmarkSettings& settings) {
    return bench_overlap_rows(module, module.sizing.default_rows, result, objects, settings);
}

}  // namespace kvp
