// Small "disk-raid0" allocators in the test's own folder: lane buffers from
// malloc, N = 8 unless a shape asks for more, workers at priority 0 and
// unpinned.
#pragma once

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "farmemory/disk_raid0.h"
#include "farmemory/far_memory_records.h"
#include "platform/memory/memory_allocator.h"

namespace kvp::test {

// One byte of a file on disk changed under the far memory (bit 4 flipped).
inline void flip_file_byte(const std::string& path, uint64_t offset) {
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    if (!file) throw std::runtime_error("cannot open " + path);
    file.seekg(static_cast<std::streamoff>(offset));
    char byte = 0;
    file.read(&byte, 1);
    byte ^= 0x10;
    file.seekp(static_cast<std::streamoff>(offset));
    file.write(&byte, 1);
}

struct Raid0Shape {
    uint64_t lanes = 1;
    uint32_t block_bits = 12;
    bool checksums = true;
    bool raw_io = false;
    std::string path = "swap";  // every lane under this path
    uint64_t buffer_blocks = 8;  // widths of a lane's buffer
};

inline DiskRaid0::Parameters raid0_parameters(const Raid0Shape& shape, uint64_t seed = 7) {
    DiskRaid0::Parameters parameters(seed);
    parameters.lanes.clear();
    for (uint64_t l = 0; l < shape.lanes; l++) {
        DiskRaid0::LaneConfig lane;
        lane.path = shape.path;
        lane.buffer_allocator.reset(std::make_unique<MallocAllocator>());
        lane.worker_priority = 0;
        parameters.lanes.push_back(std::move(lane));
    }
    parameters.interleave_log2 = shape.block_bits;
    parameters.buffer_per_lane = shape.buffer_blocks << shape.block_bits;
    parameters.checksums = shape.checksums;
    parameters.raw_io = shape.raw_io;
    parameters.clamp_raid_buffer();
    return parameters;
}

// An allocator with the context it was made with, on a path made for it.
struct Raid0 {
    AllocationContext context;
    std::unique_ptr<DiskRaid0::Allocator> allocator;

    explicit Raid0(const Raid0Shape& shape, uint64_t limit = 0, PlacementReport* report = nullptr,
                   const ConfigNode* statistics = nullptr) {
        // A configured path exists; its lane folders are the allocator's.
        std::filesystem::create_directories(shape.path);
        allocator = std::make_unique<DiskRaid0::Allocator>(raid0_parameters(shape), context, limit, report,
                                                           statistics);
    }
    DiskRaid0::Allocator* operator->() const { return allocator.get(); }
};

// The regular files under a folder (recursively), as paths relative to it.
inline std::vector<std::string> files_under(const std::string& folder) {
    std::vector<std::string> found;
    std::error_code error;
    for (auto it = std::filesystem::recursive_directory_iterator(folder, error);
         !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
        if (it->is_regular_file()) found.push_back(std::filesystem::relative(it->path(), folder).string());
    }
    std::sort(found.begin(), found.end());
    return found;
}

}  // namespace kvp::test
