// The timed run of the far-memory I/O analysis: a square through a far
// transform (forward, the pointwise block pass, inverse) over arrays in far
// memory, its transfers overlapping the arithmetic as in any far product (one
// background job moves one half of a pass's buffer while the calling thread
// computes on the other).
//
// The disk time is the time the far-memory transfers took, on whichever
// thread they ran; the compute time is the run's wall time less the time the
// calling thread spent in transfers of its own or waiting for a background
// one. With perfect overlap the run takes about the larger of the two.
#pragma once

#include <cstdint>

namespace kvp {

class FileAllocator;
class StatusNode;
class SwapTransform;
struct SwapScanContext;

struct OverlapBenchmarkResult {
    uint64_t bytes = 0;          // bytes moved to and from far memory
    double compute_seconds = 0;
    double io_seconds = 0;
};

// The two objects of the analysis that the pass uses.
struct BenchmarkPassObjects {
    FileAllocator* far_allocator = nullptr;  // where the pass's far arrays live
    StatusNode* status = nullptr;           // may be null
};

// The far memory the pass takes at once: the operand (half the transform's
// length), its spectrum and its square; saturates instead of wrapping.
uint64_t benchmark_pass_far_bytes(const SwapTransform& transform);

// Prepares an operand of half the transform's length in far memory with
// "Preparing...  " on the status, then squares it through the transform with
// "Running...  ", in the workspace (its I/O buffer at least the transform's
// scratch bytes, its tables the transform's; its launcher is replaced by one
// that times the waits). Fills the result once the square's residue modulo
// 2^61-1 equals the operand's squared, else raises AlgorithmFailedException.
// No far allocator raises InvalidParametersException "No far memory."; an
// empty workspace or transform "Empty pass.".
void run_benchmark_pass(OverlapBenchmarkResult& result, const SwapTransform& transform,
                        const BenchmarkPassObjects& objects, const SwapScanContext& workspace);

}  // namespace kvp
