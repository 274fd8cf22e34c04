// How fast the machine computes a far-memory transform compared with how fast
// it streams it from disk: the largest far-memory transform of a module that
// fits the working memory together with its twiddle tables (which it lays out
// there, taking no memory beside it), timed over one square whose transfers
// overlap its arithmetic (benchmark_pass.h).
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "multiply/param_row.h"
#include "transforms/ntt/ntt_swap_transform.h"
#include "tuning/benchmark_pass.h"

namespace kvp {

class Parallelizer;
struct ModuleDescriptor;

struct OverlapBenchmarkSettings {
    void* memory = nullptr;       // working memory, 64-byte aligned
    uint64_t memory_bytes = 0;
    uint64_t transfer_bytes = 0;  // the far memory's bytes per seek, as the far transform takes it
    uint64_t tasks = 1;
    Parallelizer* parallelizer = nullptr;  // null: the calling thread alone
    // The most far memory the pass may take (benchmark_pass_far_bytes); 0
    // for no limit. A transform that fits a small working memory can still
    // span far more disk than anyone set aside for it.
    uint64_t far_bytes = 0;
};

// The routine of a module over its default rows (the I/O analysis runs
// one).
OverlapBenchmarkResult& bench_overlap(const ModuleDescriptor& module, OverlapBenchmarkResult& result,
                                      const BenchmarkPassObjects& objects, const OverlapBenchmarkSettings& settings);

// The routine over a given parameter table. A module without a far-memory
// form raises InvalidParametersException "The module has no far-memory
// transform."; no row whose far transform fits the working memory and the
// far-memory limit (rows too short for a far transform never fit) "Unable
// to find a test that fits within the memory limit.", before anything is
// written.
OverlapBenchmarkResult& bench_overlap_rows(const ModuleDescriptor& module, const std::vector<ParamRow>& rows,
                                           OverlapBenchmarkResult& result, const BenchmarkPassObjects& objects,
                                           const OverlapBenchmarkSettings& settings);

// Index of the last (longest) row whose far-memory transform, fitted to
// what memory_bytes leaves beside its tables, needs with them no more than
// memory_bytes and whose pass takes no more than far_bytes of far memory (0:
// any), or -1; allocates nothing.
int64_t overlap_fitting_row(const ModuleDescriptor& module, const std::vector<ParamRow>& rows, uint64_t memory_bytes,
                            uint64_t transfer_bytes, uint64_t tasks = 1, uint64_t far_bytes = 0);

// The bytes the tables of a transform's pass take at the front of the
// working memory: whole lines.
uint64_t overlap_table_bytes(const ModuleDescriptor& module, const NttSwapTransform& transform);

// The row's far transform fitted to what memory_bytes leaves beside its
// tables, or none when the two do not fit together: the transform the
// benchmark runs for the row. A row too short for a far transform raises
// TransformTooSmallException.
std::optional<NttSwapTransform> overlap_fit_row(const ModuleDescriptor& module, const ParamRecord& params,
                                                uint64_t memory_bytes, uint64_t transfer_bytes, uint64_t tasks);

// The least working memory in which some row's transform fits with its
// tables (its fewest levels in memory), far memory aside; 0 when no row has
// a far transform. A module without a far-memory form raises as above.
uint64_t overlap_least_memory(const ModuleDescriptor& module, const std::vector<ParamRow>& rows,
                              uint64_t transfer_bytes, uint64_t tasks = 1);

}  // namespace kvp
