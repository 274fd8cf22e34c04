/*
 * Keeps the benchmark's sizes tied to its far-memory framework: the framework's I/O buffers set a
 * floor under the working memory, and the disk size is eight times the result. fit_memory
 * therefore has to run after the framework or the working memory is set.
 */
#include "farmemory/io_benchmark.h"

#include <algorithm>

#include "core/console_printers.h"
#include "core/sizes.h"

#include "platform/memory/default_allocator.h"
#include "platform/system/system_info.h"

namespace kvp {

IoBenchmark::IoBenchmark() { set_defaults(); }
IoBenchmark::~IoBenchmark() = default;
IoBenchmark::IoBenchmark(IoBenchmark&&) noexcept = default;
IoBenchmark& IoBenchmark::operator=(IoBenchmark&&) noexcept = default;

void IoBenchmark::set_defaults() {
    // Dividing first keeps the product from overflowing; 64 GiB gives 60 GiB.
    working_memory = read_meminfo() / 16 * 15;
    parallelism.set_defaults();
    allocator.reset(default_allocator());
    far_memory = FarMemoryFrameworkHolder(0);
    tuning = far_memory.framework->default_tuning();
    run_state.reset();
    fit_memory();
}

uint64_t IoBenchmark::least_working_memory() const {
    return saturating_multiply(far_memory.framework->io_buffer_bytes(), 2);
}

void IoBenchmark::fit_memory() {
    const uint64_t least = least_working_memory();
    if (working_memory < least) {
        print_memory_raised("Memory", working_memory, least, "twice the far memory's I/O buffers");
        working_memory = least;
    }
    disk_size = saturating_multiply(working_memory, 8);
}

void option_swap(IoBenchmark& benchmark, CommandLine::ArgumentList& args) {
    std::unique_ptr<FarMemoryFramework> framework = LegacyR03Settings::from_arguments(args);
    // Taken before the move, which leaves `framework` null. from_arguments may throw, so nothing
    // in the benchmark changes until it has returned.
    const FarMemoryTuningParameters tuning = framework->default_tuning();
    benchmark.far_memory.replace(std::move(framework));
    if (!benchmark.tuning.user_set) benchmark.tuning = tuning;
}

}  // namespace kvp
