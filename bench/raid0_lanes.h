// The "disk-raid0" far memory of the far-memory benchmarks: lanes that all
// live in one folder of the benchmark's own, workers at normal priority,
// buffers from malloc or, where a benchmark measures what the program's own
// buffers cost, from the program's default allocator.
#pragma once

#include <memory>

#include "farmemory/far_memory_records.h"
#include "platform/memory/memory_allocator.h"

namespace kvp::bench {

inline DiskRaid0::Parameters raid0_lanes(const char* folder, int lanes, bool checksums,
                                         bool malloc_buffers = true) {
    DiskRaid0::Parameters p(1);
    p.lanes.clear();
    for (int l = 0; l < lanes; l++) {
        DiskRaid0::LaneConfig lane;
        lane.path = folder;
        if (malloc_buffers) lane.buffer_allocator.reset(std::make_unique<MallocAllocator>());
        lane.worker_priority = 0;
        p.lanes.push_back(std::move(lane));
    }
    p.checksums = checksums;
    p.raw_io = true;
    p.clamp_raid_buffer();
    return p;
}

}  // namespace kvp::bench
