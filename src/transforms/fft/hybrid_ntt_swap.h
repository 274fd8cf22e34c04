// The Hybrid NTT in far memory: the far transform fitted to a memory budget
// and the far memory's seek size, its memory estimate, the in-memory engine
// whose six operations a disk driver calls on blocks of elements, the fill
// of a block's elements from operand words and the output of its
// coefficients, and the far algorithm objects ("HNT").
//
// A transform of k levels is seen as 2^a rows by 2^(k - a) columns. A block
// of columns holds 2^a rows of n consecutive columns, row-major (element
// (i, j) at i·n + j), covering columns d .. d + n − 1: element (i, j) is
// element i·2^(k − a) + d + j of the whole transform. At most k − 2 levels
// stay in memory (4 when none fits), and the outer levels are spread so that
// every transfer is at least twice the seek size.
//
// The far transform's operations run through the disk-swapping FFT
// (transforms/swap/disk_swapping_fft.h) over its kernel
// (hybrid_ntt_swap_kernel.h); the far objects try a product in memory first
// ("S-Fast", "M-Fast") and otherwise run it through the far transform.
#pragma once

#include <cstdint>

#include "multiply/mul_algorithm.h"
#include "multiply/swap_transform.h"
#include "transforms/fft/hybrid_ntt_algorithm.h"
#include "transforms/fft/hybrid_ntt_lengths.h"

namespace kvp {

class Parallelizer;

// Where the far inverse's coefficients go (filled by the driver). Unlike the
// in-memory output each coefficient always writes M words and keeps its
// tail in its row's tail buffer, so the consecutive columns of a row chain
// through it from one block of columns to the next; the driver clips the
// words to the window and places them.
struct HybridNttSwapOutput {
    uint64_t start = 0;  // product words wanted: [start, end)
    uint64_t end = 0;
    uint64_t piece_words = 0;  // M
    uint32_t levels = 0;       // k
    uint64_t element_words = 0;
    uint64_t element_stride = 0;
    // One buffer of element_stride words per row of the block (row i's at
    // tails + i·element_stride), alive across the column blocks of a row
    // band. The driver clears them, or the first coefficients below the
    // window do.
    uint32_t* tails = nullptr;

    // Coefficient j (the element not yet divided by 2^k) into out[0 .. M)
    // with `tail`'s T = e − M words added, and its own upper words into
    // `tail`. Nothing for a coefficient at or beyond `end` or well below
    // `start` (a coefficient wholly below clears the tail). tmp: e + 1
    // words. Returns 1 when the coefficient cannot be a product's (word
    // e − 1 or the top non-zero), 0 otherwise.
    uint32_t put(uint32_t* out, uint32_t* element, uint32_t* tail, uint64_t j, uint32_t* tmp) const;
};

// count elements (`element_stride` apart) from word_count words: element t
// gets words [t·M, t·M + M), cut at word_count, zero up to and including its
// top word.
void hnt_fill_elements(uint32_t* data, uint64_t count, const uint32_t* words, uint64_t word_count, uint64_t M,
                       uint64_t e);

// The in-memory part of a far transform. Its operations split over at most
// 2^depth tasks and run in order at depth 0; they touch only the buffers
// given. a counts the levels of each transform or column, n the blocks or
// columns, c the levels of the whole transform, d the block's first column.
class HybridNttSwapEngine {
public:
    // Its plan carries the FFT tables only when the engine multiplies
    // elements.
    HybridNttContext context;
    uint64_t piece_words = 0;  // M
    uint32_t depth = 0;

    // Each of n contiguous blocks of 2^a elements: forward, squares, inverse.
    void square(uint32_t a, uint64_t n, uint32_t* data, Parallelizer* par, void* scratch) const;
    // The blocks of q forward, then those of p, then p ← inverse of p·q.
    void multiply(uint32_t a, uint64_t n, uint32_t* p, uint32_t* q, Parallelizer* par, void* scratch) const;
    // The n columns of 2^a elements of a block, column j twisted by
    // (d + j)·4N/2^c half-bits.
    void forward_columns(uint32_t a, uint64_t n, uint32_t* data, uint32_t c, uint64_t d, void* scratch,
                         Parallelizer* par) const;
    void inverse_columns(uint32_t a, uint64_t n, uint32_t* data, uint32_t c, uint64_t d, void* scratch,
                         Parallelizer* par) const;
    // The block's elements from `words` (the n pieces of each row, row by
    // row: M·n·2^a words), then forward_columns.
    void forward_columns_input(uint32_t a, uint64_t n, const uint32_t* words, uint32_t* data, uint32_t c, uint64_t d,
                               void* scratch, Parallelizer* par) const;
    // inverse_columns, then in order each row i and column j as coefficient
    // d + i·2^(c − a) + j through `output` with row i's tail buffer, M words
    // of `out` each. Returns the OR of the puts, which run after the columns
    // and take the scratch's first e + 1 words as theirs.
    uint32_t inverse_columns_output(uint32_t a, uint64_t n, uint32_t* out, uint32_t* data, uint32_t c, uint64_t d,
                                    void* scratch, Parallelizer* par, const HybridNttSwapOutput& output) const;
};

// The far transform: K = 2^k elements of element_bytes in far memory. Its
// forward's top pass (pass_levels levels over 2^pass_levels rows) reads the
// operand's pieces, column passes of at most pass_levels_max levels carry the
// rows down to blocks of 2^memory_levels elements, which the block pass
// finishes; the inverse runs back and writes the window [s, end) with each
// row's last tail added where the next row starts. Every operation checks
// the product's length and then the workspace against scratch_bytes, the
// pointwise steps also the workspace's tables when the elements need FFT
// blocks ("The transform's tables are not built."), before anything moves;
// the workspace holds the task slices (work_bytes), the
// rows' tails (pass_bytes), the rows' records below a window (finish_bytes)
// and the transfer buffer (at least memory_bytes).
class HybridNttSwapTransform final : public SwapTransform {
public:
    HybridNttParams params;
    HybridNttSwapEngine engine;  // without tables; its depth is task_bits
    uint32_t pass_levels = 0;    // levels of one far pass (the top pass's), at least 2
    uint32_t pass_levels_max = 0;  // the most levels of a column pass: outer levels / passes, rounded up
    uint32_t seek_levels = 0;
    uint32_t memory_levels = 0;  // levels done in memory per block
    uint32_t task_bits = 0;
    uint32_t passes = 0;  // far passes over the levels outside memory
    uint64_t seek_bytes = 0;
    uint64_t element_bytes = 0;  // 4·element_stride
    uint64_t work_bytes = 0;     // task_scratch_bytes·2^task_bits
    uint64_t pass_bytes = 0;     // round64(element_bytes·2^pass_levels): the rows' tails
    uint64_t finish_bytes = 0;   // as many: the rows' records below a window
    uint64_t memory_bytes = 0;   // four blocks of 2^memory_levels elements

    // For products of up to n_bits bits (LimitExceededException beyond the
    // row tables), fitted to `budget` bytes of memory.
    HybridNttSwapTransform(uint64_t n_bits, uint64_t seek_bytes, uint64_t budget, uint64_t tasks);
    // On a given row for `bits` bits, not configured yet.
    HybridNttSwapTransform(const HybridNttRow& row, uint64_t bits, uint64_t seek_bytes);

    // m levels in memory (at most k − 2, the rest at least 2 levels), the
    // outer levels spread over passes whose transfers are at least twice the
    // seek size (the top pass floor(outer / passes) levels, the column
    // passes at most pass_levels_max), and the task bits.
    void configure(uint32_t m, uint64_t tasks);
    // The byte figures from the configuration.
    void update_sizes();
    // The most levels from 5 up whose scratch fits `budget`, capped at
    // k − 2; 4 (capped) when none does, even beyond the budget.
    void fit_memory(uint64_t budget, uint64_t tasks);

    const char* tag() const override { return "HNT"; }
    uint32_t pass_count() const override { return passes; }

    void forward(StatusNode* node, const SwapScanContext& workspace, FarMemory& spectrum, uint64_t spectrum_offset,
                 uint64_t length, FarMemory& source, uint64_t source_offset) const override;
    void fsqr(StatusNode* node, const SwapScanContext& workspace, FarMemory& target, uint64_t target_offset,
              FarMemory& source, uint64_t source_offset) const override;
    void fmul(StatusNode* node, const SwapScanContext& workspace, FarMemory& target, uint64_t target_offset,
              FarMemory& other, uint64_t other_offset) const override;
    // A coefficient that no product has raises AlgorithmFailedException
    // "Coefficient is too large." (no function name) after the passes, the
    // window then partly written.
    void inverse(StatusNode* node, const SwapScanContext& workspace, FarMemory& spectrum, uint64_t spectrum_offset,
                 uint64_t s, FarMemory& destination, uint64_t destination_offset, uint64_t end) const override;
    // Equal levels and root step.
    bool same_parameters(const SwapTransform& other) const override;

};
static_assert(sizeof(HybridNttSwapTransform) <= multiplier_buffer_bytes);

// The largest far spectrum and memory scratch of any far transform a product
// of up to n_bits bits can get, each row of both tables up to its first
// covering row taken at its capacity with 4 levels in memory. Beyond the
// tables LimitExceededException with n_bits.
void hybrid_ntt_swap_memory(uint64_t& far_bytes, uint64_t& memory_bytes, uint64_t n_bits, uint64_t seek_bytes,
                            uint64_t tasks);

// The far algorithm objects; lengths count words of W. Their products try
// memory first (SwapAlgorithm's "S-Fast" and "M-Fast"), then the far
// transform.
template <typename W>
class HybridNttSwapAlgorithm final : public HybridNttAlgorithmOf<SwapAlgorithm<W>> {
public:
    // hybrid_ntt_swap_memory at a seek size of 4096; returns the memory figure.
    uint64_t memory_sizes(uint64_t& far_bytes, uint64_t& memory_bytes, uint64_t length, const FileAllocator* far,
                          uint64_t tasks) const override;
    // The far transform for the request's budget, seek size and tasks.
    SwapTransform* build(void* buffer, const FarProductContext& request, uint64_t length) const override;
    // A HybridNTT for the length on the context's tasks.
    SizedMultiplier* build_in_memory(void* buffer, uint64_t length, const ComputeContext& ctx) const override;
};

// The process-wide objects, made on first use.
template <typename W>
const HybridNttSwapAlgorithm<W>& hybrid_ntt_swap_algorithm();

extern template class HybridNttSwapAlgorithm<uint32_t>;
extern template class HybridNttSwapAlgorithm<uint64_t>;

}  // namespace kvp
