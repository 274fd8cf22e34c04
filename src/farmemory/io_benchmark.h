// The settings of the I/O performance analysis of the far-memory disks and
// its "-swap" option; the analysis itself builds on them.
#pragma once

#include <cstdint>
#include <memory>

#include "core/command_line.h"
#include "farmemory/benchio_record.h"
#include "farmemory/far_memory.h"
#include "farmemory/far_memory_records.h"
#include "platform/memory/memory_allocator.h"
#include "platform/parallel/parallelism.h"
#include "platform/system/status_nodes.h"

namespace kvp {

// What one run of the analysis holds. Members go in reverse order: the status
// line, then the swap file, then the working memory.
struct IoBenchmarkRun {
    std::unique_ptr<MemoryRegion> working;  // working_memory bytes, 4096-aligned
    // The swap file, disk_size bytes; only while the transfers are measured.
    std::unique_ptr<PersistentMemory> far;
    void* buffer = nullptr;  // the start of `working`
    LinearConsoleNode status;  // 79 columns, redrawn at most once a second unless forced
};

class IoBenchmark {
public:
    uint64_t working_memory = 0;  // bytes
    uint64_t disk_size = 0;       // bytes of far memory tested: 8 x working memory
    ParallelConfig parallelism;
    AllocatorHolder allocator;
    FarMemoryFrameworkHolder far_memory;
    FarMemoryTuningParameters tuning;  // `user_set`: "-minIO" or the tuning menu chose it
    std::unique_ptr<IoBenchmarkRun> run_state;  // null until the first run; replaced by each

    // With the defaults of set_defaults.
    IoBenchmark();
    ~IoBenchmark();
    IoBenchmark(IoBenchmark&&) noexcept;
    IoBenchmark& operator=(IoBenchmark&&) noexcept;

    // Working memory 15/16 of the available memory, the default parallelism
    // and allocator, a default disk-raid0 framework with its default tuning;
    // then the working memory is raised to twice the framework's I/O buffer
    // bytes when lower, and the disk size follows it.
    void set_defaults();

    // Working memory at least twice the framework's I/O buffer bytes, raised
    // with a warning that names the new figure; disk size 8 times it. Both
    // saturate instead of wrapping.
    void fit_memory();
    // Twice the framework's I/O buffer bytes.
    uint64_t least_working_memory() const;
};

// "-swap:<mode> <path>...": a legacy framework from the rest of the command
// line (LegacyR03Settings::from_arguments) replaces the benchmark's; the
// tuning becomes its default unless the user set it ("-minIO"). A failure
// leaves the benchmark as it was.
void option_swap(IoBenchmark& benchmark, CommandLine::ArgumentList& args);

}  // namespace kvp
