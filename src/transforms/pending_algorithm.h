// The table sizer raise of the algorithm objects, and a far-memory
// algorithm object without a far form, whose every far product, transform
// or memory figure raises "<name> is not available yet." (throw_not_available,
// core/raise.h) instead of computing anything. Every far object of the
// program has its far form; tests build far objects of their own on
// PendingSwapAlgorithm.
#pragma once

#include <cstdint>

#include "core/raise.h"
#include "multiply/mul_algorithm.h"

namespace kvp {

class TableSizer;

// Raises the sizer to `bits` when its limit is below that; never lowers it.
void raise_table_sizer(TableSizer& sizer, uint64_t bits);

template <typename W>
class PendingSwapAlgorithm : public SwapAlgorithm<W> {
public:
    using SwapAlgorithm<W>::SwapAlgorithm;

    uint64_t memory_sizes(uint64_t& far_bytes, uint64_t& memory_bytes, uint64_t length, const FileAllocator* far,
                          uint64_t tasks) const override;
    SwapTransform* build(void* buffer, const FarProductContext& request, uint64_t length) const override;
    void sqr_truncated(std::unique_ptr<PersistentMemory>& result, StatusNode* status, const FarProductContext& ctx,
                       FileAllocator& alloc, uint64_t words, uint64_t s, uint64_t e, FarMemory& in, uint64_t offset,
                       uint64_t n) const override;
    void mul_truncated(std::unique_ptr<PersistentMemory>& result, StatusNode* status, const FarProductContext& ctx,
                       FileAllocator& alloc, uint64_t words, uint64_t s, uint64_t e, FarMemory& a, uint64_t a_offset,
                       uint64_t na, FarMemory& b, uint64_t b_offset, uint64_t nb) const override;
    SizedMultiplier* build_in_memory(void* buffer, uint64_t length, const ComputeContext& ctx) const override;
};

extern template class PendingSwapAlgorithm<uint32_t>;
extern template class PendingSwapAlgorithm<uint64_t>;

}  // namespace kvp
