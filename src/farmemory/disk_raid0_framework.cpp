// The disk-raid0 framework's allocator.
#include "farmemory/disk_raid0.h"
#include "farmemory/far_memory_records.h"

namespace kvp {

std::unique_ptr<FileAllocator> DiskRaid0Settings::create_allocator(AllocationContext& context, uint64_t limit,
                                                                   PlacementReport* report,
                                                                   const ConfigNode* statistics,
                                                                   uint64_t buffer_far_bytes) const {
    // The method is const, so the per-call buffer size goes into a copy and one settings object
    // can make several allocators.
    DiskRaid0::Parameters sized = parameters;
    sized.blocks_per_lane = parameters.blocks_for(buffer_far_bytes);
    return std::make_unique<DiskRaid0::Allocator>(sized, context, limit, report, statistics);
}

// Takes the normal path with limit 0, so no swap-usage warning, with no report and no saved
// statistics to restore. The 1 is a byte count for blocks_for(), not a block count.
std::unique_ptr<FileAllocator> DiskRaid0Settings::create_check_allocator(AllocationContext& context) const {
    // Nothing is read: one block is buffer enough.
    return create_allocator(context, 0, nullptr, nullptr, 1);
}

}  // namespace kvp
