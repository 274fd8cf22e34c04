// The disk-raid0 framework's allocator.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <numeric>
#include <vector>

#include <gtest/gtest.h>

#include "config/config_test_util.h"
#include "config/object.h"
#include "farmemory/far_memory.h"
#include "farmemory/far_memory_records.h"
#include "platform/memory/memory_allocator.h"
#include "platform/parallel/shared_parallelizer.h"

namespace {

using namespace kvp;
using kvp::test::failure_of;

// Two lanes of the smallest buffer, buffered I/O (the test folder may not
// take direct I/O), checksums on.
DiskRaid0::Parameters two_small_lanes() {
    DiskRaid0::Parameters parameters;
    parameters.interleave_log2 = 12;
    parameters.buffer_per_lane = 0;
    parameters.raw_io = false;
    parameters.lanes.resize(2);
    parameters.lanes[1].path = "second";
    // The buffer size stays zero until this call raises it to the smallest size allowed, so the
    // call comes after the fields above are filled in.
    parameters.clamp_raid_buffer();
    std::filesystem::create_directories("second");
    return parameters;
}

TEST(DiskRaid0Framework, CreatesAnAllocatorOverItsLanes) {
    DiskRaid0Settings settings(two_small_lanes());
    AllocationContext context(&shared_parallelizer(), 2);
    std::unique_ptr<FileAllocator> allocator = settings.create_allocator(context, 0, nullptr, nullptr);
    ASSERT_TRUE(allocator);

    // With 4096-byte blocks and two lanes a stripe is 8192 bytes, so 40000 bytes make four whole
    // stripes and a tail of 7232, and both lanes get data. The uint8_t fill starts at 7 and wraps
    // from 255 to 0.
    std::vector<uint8_t> data(40000);
    std::iota(data.begin(), data.end(), uint8_t{7});
    {
        std::unique_ptr<PersistentMemory> memory = allocator->create(data.size());
        memory->store(data.data(), 0, data.size());
        std::vector<uint8_t> back(data.size());
        memory->load(back.data(), 0, back.size());
        EXPECT_EQ(back, data);
        EXPECT_TRUE(std::filesystem::exists(DiskRaid0::lane_folder("", 0) + "/" + memory->name()));
        EXPECT_TRUE(std::filesystem::exists(DiskRaid0::lane_folder("second", 1) + "/" + memory->name()));
    }
    EXPECT_EQ(allocator->bytes_written(), data.size());
    EXPECT_EQ(allocator->bytes_read(), data.size());

    // Saved counters come back in a new allocator.
    std::unique_ptr<Object> saved = allocator->statistics();
    // The old allocator goes first: a plain assignment would build the new one while the old still
    // existed, because the right side is evaluated before the old pointer is released. The saved
    // statistics are a separate object and outlive both steps.
    allocator.reset();
    allocator = settings.create_allocator(context, 0, nullptr, saved.get());
    EXPECT_EQ(allocator->bytes_written(), data.size());
    EXPECT_TRUE(allocator->statistics()->equals(*saved));
}

TEST(DiskRaid0Framework, CleaningFoldersInUseByThisProcessSucceeds) {
    DiskRaid0Settings settings(two_small_lanes());
    AllocationContext context(&shared_parallelizer(), 2);
    std::unique_ptr<FileAllocator> allocator = settings.create_allocator(context, 0, nullptr, nullptr);
    std::unique_ptr<PersistentMemory> memory = allocator->create(4096, "kqr_checkpoint1_0_kept.sf");
    // The allocator and the object are both alive here, so the cleaning meets folders that are in
    // use. It must return without throwing and leave the named file in place.
    settings.clean_swap_folders();
    EXPECT_TRUE(std::filesystem::exists(DiskRaid0::lane_folder("", 0) + "/kqr_checkpoint1_0_kept.sf"));
}


}  // namespace
