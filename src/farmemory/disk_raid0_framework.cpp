// The disk-raid0 framework's allocator, apart from its settings so that the
// settings build before the allocator's own file is in the tree.
#include "farmemory/far_memory_records.h"

#if __has_include("farmemory/disk_raid0.cpp")
#include "farmemory/disk_raid0.h"
#else
#include "core/raise.h"
#include "farmemory/far_memory.h"
#endif

namespace kvp {

std::unique_ptr<FileAllocator> DiskRaid0Settings::create_allocator(AllocationContext& context, uint64_t limit,
                                                                   PlacementReport* report,
                                                                   const ConfigNode* statistics) const {
#if __has_include("farmemory/disk_raid0.cpp")
    return std::make_unique<DiskRaid0::Allocator>(parameters, context, limit, report, statistics);
#else
    (void)context, (void)limit, (void)report, (void)statistics;
    throw_invalid_parameters("", "The disk RAID 0 far memory is not available yet.");
#endif
}

}  // namespace kvp
