// The settings of the I/O performance analysis of the far-memory disks and
// its "-swap" option; the analysis itself builds on them.
#pragma once

#include <cstdint>
#include <memory>

#include "core/command_line.h"
#include "farmemory/benchio_record.h"
#include "farmemory/far_memory_records.h"
#include "platform/memory/memory_allocator.h"
#include "platform/parallel/parallelism.h"

namespace kvp {

// State of a run in progress; the analysis fills it.
struct IoBenchmarkRun {};

class IoBenchmark {
public:
    uint64_t working_memory = 0;  // bytes
    uint64_t disk_size = 0;       // bytes of far memory tested: 8 x working memory
    ParallelConfig parallelism;
    AllocatorHolder allocator;
    FarMemoryFrameworkHolder far_memory;
    FarMemoryTuningParameters tuning;
    std::unique_ptr<IoBenchmarkRun> run_state;

    // With the defaults of set_defaults.
    IoBenchmark();
    ~IoBenchmark();
    IoBenchmark(IoBenchmark&&) noexcept;
    IoBenchmark& operator=(IoBenchmark&&) noexcept;

    // Working memory 15/16 of the physical memory, the default parallelism
    // and allocator, a default disk-raid0 framework with its default tuning;
    // then the working memory is raised to twice the framework's I/O buffer
    // bytes when lower, and the disk size follows it.
    void set_defaults();

    // Working memory at least twice the framework's I/O buffer bytes; disk size
    // 8 times it. Both saturate instead of wrapping.
    void fit_memory();
};

// "-swap:<mode> <path>...": a legacy framework from the rest of the command
// line (LegacyR03Settings::from_arguments) replaces the benchmark's; the
// tuning becomes its default unless the user set it ("-minIO"). A failure
// leaves the benchmark as it was.
void option_swap(IoBenchmark& benchmark, CommandLine::ArgumentList& args);

}  // namespace kvp
