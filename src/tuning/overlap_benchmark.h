// How fast the machine computes a far-memory transform compared with how fast
// it streams it from disk: the largest far-memory transform of a module that
// fits the working memory, timed over one pass.
#pragma once

#include <cstdint>
#include <vector>

#include "multiply/param_row.h"
#include "multiply/table_sizers.h"
#include "tuning/benchmark_pass.h"

namespace kvp {

struct OverlapBenchmarkSettings {
    void* memory = nullptr;       // working memory, 64-byte aligned
    uint64_t memory_bytes = 0;
    uint64_t transfer_bytes = 0;  // disk transfer unit of the far-memory transform
    uint64_t disk_bytes = 0;      // far memory the timed pass streams
};

// The Vector Transform form serves the I/O analysis; the 64-bit NTT and Code
// 17 forms are the same routine for their modules.
OverlapBenchmarkResult& bench_overlap_vst(OverlapBenchmarkResult& result, const BenchmarkPassObjects& objects,
                                          const OverlapBenchmarkSettings& settings);
OverlapBenchmarkResult& bench_overlap_n64(OverlapBenchmarkResult& result, const BenchmarkPassObjects& objects,
                                          const OverlapBenchmarkSettings& settings);
OverlapBenchmarkResult& bench_overlap_c17(OverlapBenchmarkResult& result, const BenchmarkPassObjects& objects,
                                          const OverlapBenchmarkSettings& settings);

// The routine behind the three, over a given parameter table (the module's
// default table above). Modules other than N64, VST and C17 raise
// InvalidParametersException.
OverlapBenchmarkResult& bench_overlap_rows(TransformModule module, const std::vector<ParamRow>& rows,
                                           OverlapBenchmarkResult& result, const BenchmarkPassObjects& objects,
                                           const OverlapBenchmarkSettings& settings);

// Index of the last (longest) row whose far-memory transform fits
// memory_bytes, or -1; allocates nothing.
int64_t overlap_fitting_row(TransformModule module, const std::vector<ParamRow>& rows, uint64_t memory_bytes,
                            uint64_t transfer_bytes);

}  // namespace kvp
