// What every product, transform and parallel number operation receives: the
// task count and Parallelizer its kernels run on, the allocator of number
// storage, the transform tables, the scratch area it cuts its work memory
// from (it never allocates scratch of its own) and the computation's event
// log (null: no log).
#pragma once

#include <cstdint>

namespace kvp {

class Parallelizer;
class BlockAllocator;
class TransformTableSet;
class EventLog;

struct ComputeContext {
    uint64_t tasks = 1;
    Parallelizer* parallelizer = nullptr;
    BlockAllocator* allocator = nullptr;
    TransformTableSet* tables = nullptr;
    void* scratch = nullptr;
    uint64_t scratch_bytes = 0;
    EventLog* event_log = nullptr;
};

// The program-wide context: one task on the calling thread
// (a SequentialParallelizer), a DefaultBlockAllocator, no tables, no scratch,
// no log.
const ComputeContext& default_context();

}  // namespace kvp
