/*
 * Raises a table sizer's limit on demand and gives the far algorithm without a far form its
 * bodies, each of which ends in throw_not_available with the method's name and the object's own.
 */
#include "transforms/pending_algorithm.h"

#include "multiply/table_sizer_base.h"

namespace kvp {

void raise_table_sizer(TableSizer& sizer, uint64_t bits) {
    if (sizer.limit < bits) sizer.set_limit(bits);
}

template <typename W>
uint64_t PendingSwapAlgorithm<W>::memory_sizes(uint64_t&, uint64_t&, uint64_t, const FileAllocator*,
                                               uint64_t) const {
    // `name` belongs to a base class that depends on W, so it is found only through `this->`. The
    // call has to leave by exception, as no value is returned after it.
    throw_not_available("SwapAlgorithm::memory_sizes()", this->name);
}

template <typename W>
SwapTransform* PendingSwapAlgorithm<W>::build(void*, const FarProductContext&, uint64_t) const {
    throw_not_available("SwapAlgorithm::build()", this->name);
}

template <typename W>
void PendingSwapAlgorithm<W>::sqr_truncated(std::unique_ptr<PersistentMemory>&, StatusNode*, const FarProductContext&,
                                            FileAllocator&, uint64_t, uint64_t, uint64_t, FarMemory&, uint64_t,
                                            uint64_t) const {
    throw_not_available("SwapAlgorithm::sqr_truncated()", this->name);
}

template <typename W>
void PendingSwapAlgorithm<W>::mul_truncated(std::unique_ptr<PersistentMemory>&, StatusNode*, const FarProductContext&,
                                            FileAllocator&, uint64_t, uint64_t, uint64_t, FarMemory&, uint64_t,
                                            uint64_t, FarMemory&, uint64_t, uint64_t) const {
    throw_not_available("SwapAlgorithm::mul_truncated()", this->name);
}

template <typename W>
SizedMultiplier* PendingSwapAlgorithm<W>::build_in_memory(void*, uint64_t, const ComputeContext&) const {
    throw_not_available("SwapAlgorithm::build_in_memory()", this->name);
}

// The bodies are in this file and the header declares these two instantiations extern, so another
// word type needs its own line in both places.
template class PendingSwapAlgorithm<uint32_t>;
template class PendingSwapAlgorithm<uint64_t>;

}  // namespace kvp
