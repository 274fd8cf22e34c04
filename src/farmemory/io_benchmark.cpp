#include "farmemory/io_benchmark.h"

#include <algorithm>

#include "platform/memory/default_allocator.h"
#include "platform/system/system_info.h"

namespace kvp {

IoBenchmark::IoBenchmark() { set_defaults(); }
IoBenchmark::~IoBenchmark() = default;
IoBenchmark::IoBenchmark(IoBenchmark&&) noexcept = default;
IoBenchmark& IoBenchmark::operator=(IoBenchmark&&) noexcept = default;

void IoBenchmark::set_defaults() {
    working_memory = read_meminfo() / 16 * 15;
    parallelism.set_defaults();
    allocator.reset(default_allocator());
    far_memory = FarMemoryFrameworkHolder(0);
    tuning = far_memory.framework->default_tuning();
    run_state.reset();
    fit_memory();
}

void IoBenchmark::fit_memory() {
    uint64_t buffers = far_memory.framework->io_buffer_bytes();
    uint64_t twice = buffers > UINT64_MAX / 2 ? UINT64_MAX : buffers * 2;
    working_memory = std::max(working_memory, twice);
    disk_size = working_memory > UINT64_MAX / 8 ? UINT64_MAX : working_memory * 8;
}

void option_swap(IoBenchmark& benchmark, CommandLine::ArgumentList& args) {
    std::unique_ptr<FarMemoryFramework> framework = LegacyR03Settings::from_arguments(args);
    const FarMemoryTuningParameters tuning = framework->default_tuning();
    benchmark.far_memory.replace(std::move(framework));
    if (!benchmark.tuning.user_set) benchmark.tuning = tuning;
}

}  // namespace kvp
