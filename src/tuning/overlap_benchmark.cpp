#include "tuning/overlap_benchmark.h"

#include <memory>

#include "core/raise.h"
#include "multiply/param_record.h"
#include "multiply/table_sizers.h"
#include "transforms/module_descriptor.h"
#include "transforms/swap_transform.h"
#include "transforms/table_records.h"

namespace kvp {

namespace {

void refuse_without_far_form(const ModuleDescriptor& module) {
    if (module.far_transform == nullptr)
        throw_invalid_parameters("SwapTransform::bench_overlap()", "The module has no far-memory transform.");
}

// The longest row whose transform fits, built; null when none does.
std::unique_ptr<FarModuleTransform> longest_fitting(const ModuleDescriptor& module, const std::vector<ParamRow>& rows,
                                                    uint64_t memory_bytes, uint64_t transfer_bytes,
                                                    int64_t* index = nullptr) {
    refuse_without_far_form(module);  // before any row is tried
    for (size_t i = rows.size(); i-- > 0;) {
        ParamRecord params;
        load_param_row(params, rows[i], module.sizing.unit_bits);
        std::unique_ptr<FarModuleTransform> transform =
            make_far_module_transform(module, params, memory_bytes, transfer_bytes);
        if (transform->bytes_needed() > memory_bytes) continue;
        if (index) *index = static_cast<int64_t>(i);
        return transform;
    }
    if (index) *index = -1;
    return nullptr;
}

}  // namespace

int64_t overlap_fitting_row(const ModuleDescriptor& module, const std::vector<ParamRow>& rows, uint64_t memory_bytes,
                            uint64_t transfer_bytes) {
    int64_t index = -1;
    longest_fitting(module, rows, memory_bytes, transfer_bytes, &index);
    return index;
}

OverlapBenchmarkResult& bench_overlap_rows(const ModuleDescriptor& module, const std::vector<ParamRow>& rows,
                                           OverlapBenchmarkResult& result, const BenchmarkPassObjects& objects,
                                           const OverlapBenchmarkSettings& settings) {
    std::unique_ptr<FarModuleTransform> transform =
        longest_fitting(module, rows, settings.memory_bytes, settings.transfer_bytes);
    if (!transform)
        throw_invalid_parameters("SwapTransform::bench_overlap()",
                                 "Unable to find a test that fits within the memory limit.");

    const TwiddleSizer sizer(module, transform->bits());
    void* block = nullptr;
    TableSizer::allocate(block, sizer);
    const std::unique_ptr<void, AlignedBlockRelease> tables(block);

    // Built again from its own parameters, as the pass will see it.
    const ParamRecord params = transform->params();
    transform = make_far_module_transform(module, params, settings.memory_bytes, settings.transfer_bytes);
    const TableRecord record =
        module_record_view(module, tables.get(), static_cast<uint32_t>(params.p), static_cast<uint32_t>(params.m));
    const SwapPassLayout pass_layout = make_swap_pass_layout(record, *transform);

    const SwapWorkAreas& areas = transform->areas();
    const uint64_t need = areas.total();
    if (need > settings.memory_bytes) throw_buffer_too_small("", settings.memory_bytes, need);

    auto* start = static_cast<unsigned char*>(settings.memory);
    void* block_area = start;
    void* scratch_area = start + areas.block;
    void* transfer_area = start + areas.block + areas.scratch;
    SwapPassKernel kernel(record, pass_layout, block_area, scratch_area);

    run_benchmark_pass(result, kernel, objects, transfer_area, transform->io_sizes(), settings.disk_bytes);
    return result;
}

OverlapBenchmarkResult& bench_overlap(const ModuleDescriptor& module, OverlapBenchmarkResult& result,
                                      const BenchmarkPassObjects& objects, const OverlapBenchmarkSettings& settings) {
    return bench_overlap_rows(module, module.sizing.default_rows, result, objects, settings);
}

}  // namespace kvp
