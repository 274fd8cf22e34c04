// How fast the machine computes a far-memory transform compared with how fast
// it streams it from disk: the largest far-memory transform of a module that
// fits the working memory, timed over one pass.
#pragma once

#include <cstdint>
#include <vector>

#include "multiply/param_row.h"
#include "tuning/benchmark_pass.h"

namespace kvp {

struct ModuleDescriptor;

struct OverlapBenchmarkSettings {
    void* memory = nullptr;       // working memory, 64-byte aligned
    uint64_t memory_bytes = 0;
    uint64_t transfer_bytes = 0;  // disk transfer unit of the far-memory transform
    uint64_t disk_bytes = 0;      // far memory the timed pass streams
};

// The routine of a module over its default rows (the I/O analysis runs
// one).
OverlapBenchmarkResult& bench_overlap(const ModuleDescriptor& module, OverlapBenchmarkResult& result,
                                      const BenchmarkPassObjects& objects, const OverlapBenchmarkSettings& settings);

// The routine over a given parameter table. A module without a far-memory
// form raises InvalidParametersException.
OverlapBenchmarkResult& bench_overlap_rows(const ModuleDescriptor& module, const std::vector<ParamRow>& rows,
                                           OverlapBenchmarkResult& result, const BenchmarkPassObjects& objects,
                                           const OverlapBenchmarkSettings& settings);

// Index of the last (longest) row whose far-memory transform fits
// memory_bytes, or -1; allocates nothing.
int64_t overlap_fitting_row(const ModuleDescriptor& module, const std::vector<ParamRow>& rows, uint64_t memory_bytes,
                            uint64_t transfer_bytes);

}  // namespace kvp
