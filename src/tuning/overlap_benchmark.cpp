#include "tuning/overlap_benchmark.h"

#include <memory>

#include "core/raise.h"
#include "multiply/param_record.h"
#include "transforms/c17/c17_module.h"
#include "transforms/module_transform.h"
#include "transforms/ntt64/ntt64_module.h"
#include "transforms/swap_transform.h"
#include "transforms/table_records.h"
#include "transforms/vst/vst_module.h"

namespace kvp {

namespace {

const ModuleLayout& far_module_layout(TransformModule module) {
    switch (module) {
        case TransformModule::n64: return ntt64_layout;
        case TransformModule::vst: return vst_layout;
        case TransformModule::c17: return c17_layout;
        case TransformModule::n32: break;
    }
    throw_invalid_parameters("SwapTransform::bench_overlap()", "The module has no far-memory transform.");
}

void allocate_module_tables(void*& out, TransformModule module, const TwiddleSizer& sizer) {
    switch (module) {
        case TransformModule::n64: TwiddleSizer::allocate_n64(out, sizer); return;
        case TransformModule::vst: TwiddleSizer::allocate_vst(out, sizer); return;
        case TransformModule::c17: TwiddleSizer::allocate_c17(out, sizer); return;
        case TransformModule::n32: break;
    }
    throw_invalid_parameters("SwapTransform::bench_overlap()", "The module has no far-memory transform.");
}

std::unique_ptr<SwapPassKernel> make_kernel(TransformModule module, const TableRecord& record,
                                            const SwapPassLayout& layout, void* block, void* scratch) {
    switch (module) {
        case TransformModule::n64: return std::make_unique<Ntt64SwapKernel>(record, layout, block, scratch);
        case TransformModule::vst: return std::make_unique<VstSwapPassKernel>(record, layout, block, scratch);
        case TransformModule::c17: return std::make_unique<C17SwapKernel>(record, layout, block, scratch);
        case TransformModule::n32: break;
    }
    throw_invalid_parameters("SwapTransform::bench_overlap()", "The module has no far-memory transform.");
}

// The longest row whose transform fits, built; null when none does.
std::unique_ptr<FarModuleTransform> longest_fitting(TransformModule module, const std::vector<ParamRow>& rows,
                                                    uint64_t memory_bytes, uint64_t transfer_bytes,
                                                    int64_t* index = nullptr) {
    far_module_layout(module);  // refuses N32 before any row is tried
    for (size_t i = rows.size(); i-- > 0;) {
        ParamRecord params;
        load_param_row(params, rows[i], module_unit_bits(module));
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

int64_t overlap_fitting_row(TransformModule module, const std::vector<ParamRow>& rows, uint64_t memory_bytes,
                            uint64_t transfer_bytes) {
    int64_t index = -1;
    longest_fitting(module, rows, memory_bytes, transfer_bytes, &index);
    return index;
}

OverlapBenchmarkResult& bench_overlap_rows(TransformModule module, const std::vector<ParamRow>& rows,
                                           OverlapBenchmarkResult& result, const BenchmarkPassObjects& objects,
                                           const OverlapBenchmarkSettings& settings) {
    std::unique_ptr<FarModuleTransform> transform =
        longest_fitting(module, rows, settings.memory_bytes, settings.transfer_bytes);
    if (!transform)
        throw_invalid_parameters("SwapTransform::bench_overlap()",
                                 "Unable to find a test that fits within the memory limit.");

    const TwiddleSizer sizer(module, transform->bits());
    void* block = nullptr;
    allocate_module_tables(block, module, sizer);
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
    std::unique_ptr<SwapPassKernel> kernel = make_kernel(module, record, pass_layout, block_area, scratch_area);

    run_benchmark_pass(result, *kernel, objects, transfer_area, transform->io_sizes(), settings.disk_bytes);
    return result;
}

OverlapBenchmarkResult& bench_overlap_vst(OverlapBenchmarkResult& result, const BenchmarkPassObjects& objects,
                                          const OverlapBenchmarkSettings& settings) {
    return bench_overlap_rows(TransformModule::vst, vst_default_rows, result, objects, settings);
}

OverlapBenchmarkResult& bench_overlap_n64(OverlapBenchmarkResult& result, const BenchmarkPassObjects& objects,
                                          const OverlapBenchmarkSettings& settings) {
    return bench_overlap_rows(TransformModule::n64, ntt64_default_rows, result, objects, settings);
}

OverlapBenchmarkResult& bench_overlap_c17(OverlapBenchmarkResult& result, const BenchmarkPassObjects& objects,
                                          const OverlapBenchmarkSettings& settings) {
    return bench_overlap_rows(TransformModule::c17, c17_default_rows, result, objects, settings);
}

}  // namespace kvp
