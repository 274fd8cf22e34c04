// The disk-swapping FFT: the passes that carry a transform array of 2^L
// points of `a` bytes, kept in far memory, through memory one part at a time,
// over the arithmetic of a module's `SwapKernel` (swap_kernel.h).
//
// Forward: the top forward pass reads the operand's words (Q word-side bytes
// per point), turns them into points and does the first `top_levels` levels,
// leaving 2^top_levels sub-transforms; `split_forward` carries each down
// through column passes until its sub-transforms have at most S levels. The
// block pass (`me_fsqr`, `me_fmul`) finishes blocks of 2^S points. The
// inverse runs the same in reverse: `split_inverse`, then the top inverse
// pass, which writes a window of result words and leaves the carries to the
// kernel's output stage.
//
// Every pass splits its buffer into two halves: while the kernel computes on
// one, one background job (one AsyncSlot, through the area's launcher)
// writes the other back and reads the next part into it. Every job's result
// is taken, so a failed background transfer raises from the pass, and no job
// is left running when a pass ends, by return or by exception. Buffers too
// small raise before anything is transferred.
#pragma once

#include <cstdint>

namespace kvp {

class AsyncLauncher;
class FarMemory;
class Parallelizer;
class StatusIteration;
class StatusNode;
class SwapKernel;

// The memory a pass works in and what it hands the kernel.
struct SwapPassArea {
    void* buffer = nullptr;  // the transfer buffer; the kernel's scratch follows the halves
    uint64_t bytes = 0;
    Parallelizer* parallelizer = nullptr;
    uint64_t tasks = 1;
    void* extra = nullptr;               // passed on to the kernel unchanged
    AsyncLauncher* launcher = nullptr;   // null: the default launcher
};

namespace DiskSwappingFFT {

// Points per buffer of a pass: min(bytes / unit, 2^max_exp) rounded down to
// a multiple of 2^shift; 0 raises BufferTooSmallException
// ("DiskSwappingFFT::get_buffer_L", 0, 1).
uint64_t get_buffer_L(uint32_t shift, uint32_t max_exp, uint64_t bytes, uint64_t unit);
// The largest n with unit * 2^n < bytes (0 when 2 * unit >= bytes), capped at
// max_k; below min_k raises BufferTooSmallException
// ("DiskSwappingFFT::get_buffer_k", k, min_k).
uint32_t get_buffer_k(uint32_t min_k, uint32_t max_k, uint64_t bytes, uint64_t unit);
// The levels of the next column pass over a sub-transform of b levels: the
// b - S levels left spread evenly over the fewest passes of at most
// pass_levels_max levels, at least 2.
uint32_t pass_levels(uint32_t b, uint32_t S, uint32_t pass_levels_max);

// One pass of l levels over the sub-transform of 2^b points at `offset`,
// column block by column block; the counter (may be null) advances by the
// columns computed.
void column_pass_forward(const SwapKernel& kernel, StatusIteration* counter, uint64_t a, uint32_t b, uint32_t l,
                         FarMemory& far, uint64_t offset, const SwapPassArea& area);
void column_pass_inverse(const SwapKernel& kernel, StatusIteration* counter, uint64_t a, uint32_t b, uint32_t l,
                         FarMemory& far, uint64_t offset, const SwapPassArea& area);

// The recursion over one sub-transform of 2^b points: forward, the pass and
// then its 2^l sub-transforms; inverse, the sub-transforms and then the pass.
void recurse_forward(const SwapKernel& kernel, StatusNode* node, uint64_t a, uint32_t b, uint32_t S,
                     uint32_t pass_levels_max, FarMemory& far, uint64_t offset, const SwapPassArea& area);
void recurse_inverse(const SwapKernel& kernel, StatusNode* node, uint64_t a, uint32_t b, uint32_t S,
                     uint32_t pass_levels_max, FarMemory& far, uint64_t offset, const SwapPassArea& area);
// `count` consecutive sub-transforms of 2^b points from `first_offset`, one
// after another; nothing when b <= S.
void split_forward(const SwapKernel& kernel, StatusNode* node, uint64_t a, uint32_t b, uint32_t S,
                   uint32_t pass_levels_max, uint64_t count, FarMemory& far, uint64_t first_offset,
                   const SwapPassArea& area);
void split_inverse(const SwapKernel& kernel, StatusNode* node, uint64_t a, uint32_t b, uint32_t S,
                   uint32_t pass_levels_max, uint64_t count, FarMemory& far, uint64_t first_offset,
                   const SwapPassArea& area);

// The block pass: `it` blocks of 2^S points of `a` bytes. me_fsqr reads the
// source and writes the squares to the destination at the same relative
// offsets (one place is allowed); me_fmul writes the products over operand 1.
// it < 4 raises InvalidParametersException "Insufficient Iterations (it < 4)".
void me_fsqr(const SwapKernel& kernel, StatusIteration* counter, uint64_t a, uint32_t S, uint64_t it,
             FarMemory& destination, uint64_t destination_offset, FarMemory& source, uint64_t source_offset,
             const SwapPassArea& area);
void me_fmul(const SwapKernel& kernel, StatusIteration* counter, uint64_t a, uint32_t S, uint64_t it,
             FarMemory& operand1, uint64_t offset1, FarMemory& operand2, uint64_t offset2, const SwapPassArea& area);

// The top passes over the whole transform of 2^k points as 2^c rows. The
// forward reads `source_bytes` bytes of words (zeros beyond); the inverse
// writes the word-side bytes whose position lies in [window_start,
// window_end), position p at result_base + p - window_start, with buffers of
// `points` points (a multiple of 2^c), and returns the OR of the kernel's
// check values.
void top_forward_pass(const SwapKernel& kernel, StatusIteration* counter, FarMemory& source, uint64_t source_offset,
                      uint64_t source_bytes, uint64_t a, uint64_t q, uint32_t k, uint32_t c, FarMemory& transform,
                      uint64_t transform_offset, const SwapPassArea& area);
// What top_inverse_pass raises for its buffer points, before anything
// moves: a positive multiple of 2^c up to 2^(k - 1) points, two halves of
// (a + q) bytes a point within the buffer.
void check_top_inverse_points(uint64_t a, uint64_t q, uint32_t k, uint32_t c, uint64_t points, uint64_t bytes);
uint64_t top_inverse_pass(const SwapKernel& kernel, StatusIteration* counter, FarMemory& result,
                          uint64_t result_base, uint64_t window_start, uint64_t window_end, uint64_t a, uint64_t q,
                          uint32_t k, uint32_t c, FarMemory& transform, uint64_t transform_offset, uint64_t points,
                          const SwapPassArea& area);

// The whole forward transform: the top forward pass of top_levels levels,
// then split_forward of the 2^top_levels sub-transforms down to S levels.
void forward_driver(const SwapKernel& kernel, StatusNode* node, FarMemory& source, uint64_t source_offset,
                    uint64_t source_bytes, uint64_t a, uint64_t q, uint32_t L, uint32_t S, uint32_t top_levels,
                    uint32_t pass_levels_max, FarMemory& spectrum, uint64_t spectrum_offset,
                    const SwapPassArea& area);
// The whole inverse: split_inverse, then the top inverse pass with buffers of
// `top_points` points into the window [window_start, window_end) (bytes) at
// the destination. Returns the OR of the check values.
uint64_t inverse_driver(const SwapKernel& kernel, StatusNode* node, FarMemory& destination,
                        uint64_t destination_offset, uint64_t window_start, uint64_t window_end, uint64_t a,
                        uint64_t q, uint32_t L, uint32_t S, uint32_t top_levels, uint32_t pass_levels_max,
                        FarMemory& spectrum, uint64_t spectrum_offset, uint64_t top_points,
                        const SwapPassArea& area);

}  // namespace DiskSwappingFFT

}  // namespace kvp
