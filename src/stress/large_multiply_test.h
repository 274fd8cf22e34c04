// The large multiplication test: one out-of-core square or product of n words
// through a far transform, checked by residues modulo 2^61-1 before a
// record-sized computation is started, and word by word against the product
// of the same operands made in memory when they are small enough (in the
// run's working memory and tables when they hold it).
#pragma once

#include <cstdint>
#include <functional>

namespace kvp {

class FileAllocator;
struct MulSizer;
class Parallelizer;
class SwapTransform;
class TransformTableSet;
struct FarProductContext;

// What tests disturb a run through; empty in the program.
struct LargeMultiplyHooks {
    // Called with the label of each titled step before it starts.
    std::function<void(const char* label)> before_step;
};
LargeMultiplyHooks& large_multiply_hooks();

class LargeMultiplyTest {
public:
    uint64_t n = 0;          // operand length in 64-bit words
    uint64_t tasks = 1;
    Parallelizer* parallelizer = nullptr;   // null: the calling thread alone
    FileAllocator* far_resources = nullptr;  // handed on in the run's SwapContext
    FileAllocator* far_allocator = nullptr;  // the far arrays of the run come from it
    const SwapTransform* transform = nullptr;  // for products of 2n 64-bit words
    int test_type = 0;       // 0 square, 1 multiply
    // Operands of at most this many words are also multiplied in memory,
    // from freshly generated words (so a fault in the operands' far copies
    // shows too), and the far product must equal it word for word.
    uint64_t in_memory_check_words = default_in_memory_check_words;

    static constexpr uint64_t default_in_memory_check_words = uint64_t(1) << 18;

    // Whether a run compares with the in-memory product (1 <= n <= the cap).
    bool compares_in_memory() const;
    // What that comparison takes of the run's working memory, 0 when it
    // makes none: both products, the operands and the product's scratch
    // for `tasks` (`test_type` says how many operands). A working memory
    // that holds this much serves it; a smaller one leaves it to the heap.
    // A run without a parallelizer compares with one task, which needs no
    // more.
    uint64_t in_memory_check_bytes() const;
    // The tables that comparison's in-memory product needs, raised in the
    // sizer the run's table set is laid out from (its limit becomes the
    // product's 2n x 64 bits); nothing when it makes none.
    void prepare_check_tables(MulSizer& sizer) const;

    // The most far memory a run holds at once: the operands, their spectra
    // of `spectrum_bytes` each and the 2n-word product.
    static uint64_t disk_bytes(uint64_t n, uint64_t spectrum_bytes, bool square);

    // The far transform of the 64-bit far algorithm table's algorithm for
    // 2n words, fitted to the request's memory, seek size and tasks, built in
    // `buffer` (a MultiplierBuffer); the caller destroys it. No row long
    // enough: the table's LimitExceededException.
    static SwapTransform* build_transform(void* buffer, const FarProductContext& request, uint64_t n);

    // C = A^2 / C = A * B through the transform (its 64-bit forms: forward,
    // pointwise square or product, inverse); prints the timings, both
    // residues, the in-memory comparison when made, and "Test Succeeded"
    // (residues equal and no word differs) or "Test Failed". The tables are the
    // transform's and, when the run compares in memory, the in-memory
    // product's too (prepare_check_tables); null tables leave that product
    // to the program-wide ones. Failures of the far memory or the transform
    // leave as exceptions, after the run released what it held.
    static void run_square(LargeMultiplyTest& test, const TransformTableSet* tables, void* memory,
                           uint64_t memory_bytes);
    static void run_multiply(LargeMultiplyTest& test, const TransformTableSet* tables, void* memory,
                             uint64_t memory_bytes);
};

}  // namespace kvp
