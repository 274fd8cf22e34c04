#include "tuning/overlap_benchmark.h"

#include <memory>
#include <optional>

#include "core/exceptions.h"
#include "core/raise.h"
#include "multiply/param_record.h"
#include "multiply/table_sizers.h"
#include "numbers/swap_context.h"
#include "platform/aligned_malloc.h"
#include "transforms/module_descriptor.h"
#include "transforms/ntt/ntt_swap_transform.h"

namespace kvp {

namespace {

void refuse_without_far_form(const ModuleDescriptor& module) {
    if (!module.far_form)
        throw_invalid_parameters("SwapTransform::bench_overlap()", "The module has no far-memory transform.");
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
            NttSwapTransform transform(module, params, memory_bytes, transfer_bytes, tasks);
            if (transform.scratch_bytes > memory_bytes) continue;
            if (far_bytes != 0 && benchmark_pass_far_bytes(transform) > far_bytes) continue;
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

int64_t overlap_fitting_row(const ModuleDescriptor& module, const std::vector<ParamRow>& rows, uint64_t memory_bytes,
                            uint64_t transfer_bytes, uint64_t tasks, uint64_t far_bytes) {
    int64_t index = -1;
    longest_fitting(module, rows, memory_bytes, transfer_bytes, tasks, far_bytes, index);
    return index;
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

    // A row that leaves its levels to the module's defaults takes them from
    // the static records, which may hold more than its length asks: the
    // tables hold the levels the transform's plan uses as well.
    TwiddleSizer sizer(module.sizing, transform->bits);
    const NttPlan& plan = transform->plan;
    sizer.mark(uint32_t(transform->params.p), uint32_t(transform->params.m), plan.kernel_levels + plan.body_levels,
               plan.outer_levels);
    void* block = nullptr;
    TableSizer::allocate(block, sizer);
    TransformTableSet tables;
    tables.block.reset(block);
    tables.limit = transform->bits;
    tables.tables_of(module.sizing) = block;

    const uint64_t need = transform->scratch_bytes;
    if (need > settings.memory_bytes) throw_buffer_too_small("", settings.memory_bytes, need);

    const SwapScanContext workspace{nullptr,  settings.memory_bytes,   tasks, settings.memory,
                                    settings.parallelizer, &default_async_launcher(), &tables};
    run_benchmark_pass(result, *transform, objects, workspace);
    return result;
}

OverlapBenchmarkResult& bench_overlap(const ModuleDescriptor& module, OverlapBenchmarkResult& result,
                                      const BenchmarkPassObjects& objects, const OverlapBenchmarkSettings& settings) {
    return bench_overlap_rows(module, module.sizing.default_rows, result, objects, settings);
}

}  // namespace kvp
