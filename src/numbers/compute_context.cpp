#include "numbers/compute_context.h"

#include "numbers/block_allocator.h"
#include "platform/parallel/parallel_framework.h"

namespace kvp {

const ComputeContext& default_context() {
    // Never destroyed: objects with static storage may still use it while
    // the program ends.
    static SequentialParallelizer* const parallelizer = new SequentialParallelizer();
    static DefaultBlockAllocator* const allocator = new DefaultBlockAllocator();
    static const ComputeContext context{1, parallelizer, allocator, nullptr, nullptr, 0, nullptr};
    return context;
}

}  // namespace kvp
