// The disk-raid0 framework's allocator.
#include "farmemory/disk_raid0.h"
#include "farmemory/far_memory_records.h"

namespace kvp {

std::unique_ptr<FileAllocator> DiskRaid0Settings::create_allocator(AllocationContext& context, uint64_t limit,
                                                                   PlacementReport* report,
                                                                   const ConfigNode* statistics) const {
    return std::make_unique<DiskRaid0::Allocator>(parameters, context, limit, report, statistics);
}

}  // namespace kvp
