// The timed pass of the far-memory I/O analysis: a far-memory transform's
// passes over a spectrum on disk, with the time spent computing and the time
// spent on disk transfers measured apart.
//
// Stand-in: blocks are loaded, computed and stored in turn, not yet
// overlapped; the two times are measured apart all the same.
#pragma once

#include <cstdint>

namespace kvp {

class FileAllocator;
class StatusNode;
class SwapPassKernel;
struct SwapIoSizes;

struct OverlapBenchmarkResult {
    uint64_t bytes = 0;          // bytes moved to and from far memory
    double compute_seconds = 0;
    double io_seconds = 0;
};

// The two objects of the analysis that the pass uses.
struct BenchmarkPassObjects {
    FileAllocator* far_allocator = nullptr;  // where the pass's far array lives
    StatusNode* status = nullptr;           // may be null
};

// Prepares a far array of `disk_bytes` (at least one block; rounded down to
// whole blocks) with "Preparing...  " on the status, then runs one pass of the
// kernel over every block with "Running...  ", moving each block through
// `buffer` (io.transfer_bytes) in transfer-sized pieces. Fills the result.
void run_benchmark_pass(OverlapBenchmarkResult& result, SwapPassKernel& kernel, const BenchmarkPassObjects& objects,
                        void* buffer, const SwapIoSizes& io, uint64_t disk_bytes);

}  // namespace kvp
