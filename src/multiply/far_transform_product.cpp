#include "multiply/far_transform_product.h"

#include "core/exceptions.h"
#include "farmemory/far_memory.h"

namespace kvp {

void far_transform_product(std::unique_ptr<PersistentMemory>&, const SwapTransform&, StatusNode*,
                           const SwapScanContext&, FileAllocator&, uint64_t, uint64_t, uint64_t, FarMemory&, uint64_t,
                           uint64_t, FarMemory&, uint64_t, uint64_t) {
    throw InvalidParametersException("far_transform_product()", "The far transform product is not available yet.");
}

void far_transform_product64(std::unique_ptr<PersistentMemory>&, const SwapTransform&, StatusNode*,
                             const SwapScanContext&, FileAllocator&, uint64_t, uint64_t, uint64_t, FarMemory&,
                             uint64_t, uint64_t, FarMemory&, uint64_t, uint64_t) {
    throw InvalidParametersException("far_transform_product64()", "The far transform product is not available yet.");
}

}  // namespace kvp
