// What each swap folder of a far memory is to hold, as the free-space check
// asks for it: for a real object of the frameworks' layouts (disk-raid0
// lanes with and without checksums; legacy RAID 0, RAID 3 with its parity
// path, and the two mixed), the files each folder then holds are within the
// folder's figure, and the figure is no more than a little above them.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "farmemory/far_memory.h"
#include "farmemory/far_memory_records.h"
#include "farmemory/raid03_fixture.h"
#include "platform/memory/memory_allocator.h"
#include "platform/parallel/shared_parallelizer.h"

namespace {

using namespace kvp;
namespace fs = std::filesystem;

// Bytes the folder's files take, each in whole 4096-byte blocks.
uint64_t folder_bytes(const std::string& folder) {
    uint64_t bytes = 0;
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (entry.is_regular_file()) bytes += (entry.file_size() + 4095) / 4096 * 4096;
    }
    return bytes;
}

std::unique_ptr<FarMemoryFramework> raid0_lanes(size_t lanes, uint32_t block_bits, bool checksums) {
    DiskRaid0::Parameters parameters;
    parameters.interleave_log2 = block_bits;
    parameters.buffer_per_lane = 0;
    parameters.raw_io = false;
    parameters.checksums = checksums;
    parameters.lanes.resize(lanes);
    for (size_t i = 0; i < lanes; i++) {
        parameters.lanes[i].path = "lane" + std::to_string(i);
        parameters.lanes[i].worker_priority = 0;
        fs::create_directories(parameters.lanes[i].path);
    }
    parameters.clamp_raid_buffer();
    return std::make_unique<DiskRaid0Settings>(std::move(parameters));
}

std::unique_ptr<FarMemoryFramework> legacy(const std::vector<test::Raid03Lane>& lanes) {
    return std::make_unique<LegacyR03Settings>(test::raid03_parameters(lanes));
}

TEST(FarDiskNeeds, EachFolderHoldsWhatItsFigureSays) {
    using R03::RaidType;
    struct Case {
        const char* name;
        std::unique_ptr<FarMemoryFramework> framework;
    };
    Case cases[] = {
        {"raid0_two_lanes_checksums", raid0_lanes(2, 12, true)},
        {"raid0_three_wide_lanes", raid0_lanes(3, 16, false)},
        {"legacy_raid0", legacy({{RaidType::raid0, {"a"}}, {RaidType::raid0, {"b"}}})},
        {"legacy_raid3", legacy({{RaidType::raid3, {"a", "b", "c"}}})},
        {"legacy_mixed", legacy({{RaidType::raid3, {"a", "b", "c"}}, {RaidType::raid0, {"d"}}})},
    };
    // Odd sizes: a share that is no whole block, a row cut short.
    const uint64_t sizes[] = {1000003, 4096, 3 << 20};
    test::QuietScheduler quiet;
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<std::string> folders = c.framework->swap_folders();
        for (const uint64_t size : sizes) {
            SCOPED_TRACE(size);
            const std::vector<DiskNeed> needs = c.framework->disk_needs(size);
            ASSERT_EQ(needs.size(), folders.size());
            AllocationContext context(&shared_parallelizer(), 2);
            std::unique_ptr<FileAllocator> allocator = c.framework->create_allocator(context, 0, nullptr, nullptr);
            std::unique_ptr<PersistentMemory> memory = allocator->create(size);
            const unsigned char last = 0x5a;
            memory->store(&last, size - 1, 1);
            for (size_t i = 0; i < folders.size(); i++) {
                SCOPED_TRACE(folders[i]);
                EXPECT_EQ(needs[i].folder, folders[i]);
                const uint64_t held = folder_bytes(folders[i]);
                EXPECT_GT(held, 0u);
                EXPECT_LE(held, needs[i].bytes);
                EXPECT_LE(needs[i].bytes, held + 8192);
            }
        }
    }
}

TEST(FarDiskNeeds, NothingHeldNothingAsked) {
    for (const std::unique_ptr<FarMemoryFramework>& framework :
         {raid0_lanes(2, 12, true), legacy({{R03::RaidType::raid0, {"a"}}})}) {
        for (const DiskNeed& need : framework->disk_needs(0)) EXPECT_EQ(need.bytes, 0u) << need.folder;
    }
    // Far too much for any disk saturates instead of wrapping to a small figure.
    for (const DiskNeed& need : raid0_lanes(2, 28, true)->disk_needs(~uint64_t(0))) {
        EXPECT_GT(need.bytes, ~uint64_t(0) / 4) << need.folder;
    }
}

}  // namespace
