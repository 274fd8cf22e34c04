// Memory figures of products in memory and in swap mode, asked of the
// algorithm tables before anything is allocated.
//
// A table hands a length to the first row whose threshold reaches it, and a
// caller that plans for length L may later run smaller products that land in
// earlier rows. So every query reports the largest figure over all rows up to
// L: rows below L are sized at their own thresholds, the row that takes L at L
// itself. A length past the last row raises LimitExceededException with the
// query's name; figures raised by earlier rows stay in the outputs.
//
// Planners reach the tables only through the free entry points at the bottom,
// one per word size W (uint32_t or uint64_t).
#pragma once

#include <cstdint>

#include "numbers/swap_context.h"

namespace kvp {

class AlgorithmTable;
class FileAllocator;
struct ComputeContext;

// What every swap-mode planner receives and copies into its layout:
// SwapContext (numbers/swap_context.h).

// Queries on an in-memory table whose rows are MulAlgorithm<W>.
template <typename W>
class AlgorithmTableB {
public:
    explicit AlgorithmTableB(const AlgorithmTable& table) : table_(table) {}

    // Both outputs start at 0 and end as the largest spectrum and work
    // figures of the rows visited; returns the largest row total
    // (work + 2 * spectrum).
    uint64_t mSBsizes(uint64_t& spectrum_bytes, uint64_t& work_bytes, uint64_t length, uint64_t tds) const;
    // use_total: the largest MulAlgorithm::scratch_bytes of the rows visited;
    // otherwise the total of mSBsizes.
    uint64_t mSBsize(uint64_t length, uint64_t tds, bool use_total) const;

private:
    const AlgorithmTable& table_;
};

// Queries on a far-memory table whose rows are SwapAlgorithm<W>. Figures are
// (far-memory bytes, memory bytes).
template <typename W>
class AlgorithmTableS {
public:
    explicit AlgorithmTableS(const AlgorithmTable& table) : table_(table) {}

    void mSBsizes(uint64_t& far_bytes, uint64_t& memory_bytes, uint64_t length, const FileAllocator* far,
                  uint64_t tds) const;
    // in_place: each row's in-place sizes (SwapAlgorithm::scratch_bytes);
    // otherwise mSBsizes with the far figure then doubled.
    void iPsize(uint64_t& far_bytes, uint64_t& memory_bytes, uint64_t length, const FileAllocator* far, uint64_t tds,
                bool in_place) const;

private:
    const AlgorithmTable& table_;
};

// Swap-mode planners size against far_product_table<W>() (far_products.h),
// the table far products look up, so tests that put another in its place move
// plans and products together.

// Free entry points. The in-memory ones use product_table<W>(), the table the
// products themselves look up.
template <typename W>
uint64_t product_memory_sizes(uint64_t& spectrum_bytes, uint64_t& work_bytes, uint64_t length, uint64_t tds);
template <typename W>
uint64_t product_memory_bytes(uint64_t length, uint64_t tds, bool use_total = false);
template <typename W>
uint64_t product_memory_bytes_plus6(uint64_t length, uint64_t tds, bool use_total);
// product_memory_bytes(2 * length + 6, tds).
template <typename W>
uint64_t square_memory_bytes(uint64_t length, uint64_t tds);

template <typename W>
void swap_product_sizes(const SwapContext& context, uint64_t& far_bytes, uint64_t& memory_bytes, uint64_t length);
template <typename W>
void swap_product_inplace_sizes(uint64_t& far_bytes, uint64_t& memory_bytes, uint64_t length, const FileAllocator* far,
                                uint64_t tds, bool in_place);
// The far and memory bytes of swap_product_inplace_sizes(..., false).
struct FarProductBytes {
    uint64_t far = 0;
    uint64_t memory = 0;
};
template <typename W>
FarProductBytes swap_product_inplace_bytes(uint64_t length, const FileAllocator* far, uint64_t tds) {
    FarProductBytes bytes;
    swap_product_inplace_sizes<W>(bytes.far, bytes.memory, length, far, tds, false);
    return bytes;
}
// swap_product_inplace_sizes(length + 6, ..., false).
template <typename W>
void swap_product_inplace_sizes_plus6(uint64_t& far_bytes, uint64_t& memory_bytes, uint64_t length,
                                      const FileAllocator* far, uint64_t tds);

// Status forms, referenced nowhere in the program; each returns 0 and lets
// exceptions pass.
// *bytes = product_memory_bytes<W>(length, tds).
template <typename W>
int product_memory_bytes_query(uint64_t* bytes, uint64_t length, uint64_t tds);
// Forward unchanged to mul_truncated_dispatch / sqr_truncated_dispatch.
template <typename W>
int mul_truncated_status(const ComputeContext& context, W* out, uint64_t s, uint64_t e, const W* a, uint64_t na,
                         const W* b, uint64_t nb);
template <typename W>
int sqr_truncated_status(const ComputeContext& context, W* out, uint64_t s, uint64_t e, const W* in, uint64_t n);

}  // namespace kvp
