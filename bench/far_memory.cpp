// Sequential store and load through the "disk-raid0" far memory beside the
// same bytes written and read with O_DIRECT pwrite/pread in 64 MiB blocks
// (the dd-like peer), in the current folder; then queued transfers beside a
// memory-bound task, and how much of the shorter of the two the overlap hides.
//
//   bench_far_memory [bytes] [lanes]
//       bytes: binary suffixes allowed (default 2G); lanes: the most lanes
//       measured, all under the current folder (default 2)
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/exceptions.h"
#include "core/text_parse.h"
#include "farmemory/disk_raid0.h"
#include "farmemory/far_memory_records.h"
#include "platform/aligned_malloc.h"
#include "platform/memory/memory_allocator.h"
#include "platform/parallel/async_launcher.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr uint64_t kPeerBlock = uint64_t{64} << 20;
// One far-memory call moves this much, as a pass would.
constexpr uint64_t kCall = uint64_t{256} << 20;

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

double gbps(uint64_t bytes, double seconds) { return seconds > 0 ? bytes / seconds / 1e9 : 0; }

struct AlignedBytes {
    explicit AlignedBytes(uint64_t n) : size(n), data(static_cast<unsigned char*>(kvp::aligned_malloc(n, 4096))) {}
    ~AlignedBytes() { kvp::aligned_free(data); }
    AlignedBytes(const AlignedBytes&) = delete;
    AlignedBytes& operator=(const AlignedBytes&) = delete;
    uint64_t size;
    unsigned char* data;
};

struct Pair {
    double store = 0;
    double load = 0;
};

// The peer: one file, O_DIRECT when the volume allows it.
Pair peer(const AlignedBytes& data, AlignedBytes& back, bool& direct) {
    const char* path = "bench_far_memory_peer.bin";
    int fd = ::open(path, O_RDWR | O_CREAT | O_TRUNC | O_DIRECT, 0600);
    direct = fd != -1;
    if (fd == -1) fd = ::open(path, O_RDWR | O_CREAT | O_TRUNC, 0600);
    if (fd == -1) {
        std::perror("open");
        std::exit(1);
    }
    Pair t;
    auto start = Clock::now();
    for (uint64_t at = 0; at < data.size; at += kPeerBlock) {
        const uint64_t n = std::min(kPeerBlock, data.size - at);
        if (::pwrite(fd, data.data + at, n, static_cast<off_t>(at)) != static_cast<ssize_t>(n)) {
            std::perror("pwrite");
            std::exit(1);
        }
    }
    t.store = seconds_since(start);
    start = Clock::now();
    for (uint64_t at = 0; at < data.size; at += kPeerBlock) {
        const uint64_t n = std::min(kPeerBlock, data.size - at);
        if (::pread(fd, back.data + at, n, static_cast<off_t>(at)) != static_cast<ssize_t>(n)) {
            std::perror("pread");
            std::exit(1);
        }
    }
    t.load = seconds_since(start);
    ::close(fd);
    ::unlink(path);
    return t;
}

kvp::DiskRaid0::Parameters parameters(uint64_t lanes, bool checksums) {
    kvp::DiskRaid0::Parameters p(1);
    p.lanes.clear();
    for (uint64_t l = 0; l < lanes; l++) {
        kvp::DiskRaid0::LaneConfig lane;
        lane.path = "bench_far_memory";
        lane.buffer_allocator.reset(std::make_unique<kvp::MallocAllocator>());
        lane.worker_priority = 0;
        p.lanes.push_back(std::move(lane));
    }
    p.checksums = checksums;
    p.raw_io = true;
    p.clamp_raid_buffer();
    return p;
}

Pair through_far_memory(kvp::FarMemory& far, const AlignedBytes& data, AlignedBytes& back) {
    Pair t;
    auto start = Clock::now();
    for (uint64_t at = 0; at < data.size; at += kCall) far.store(data.data + at, at, std::min(kCall, data.size - at));
    t.store = seconds_since(start);
    start = Clock::now();
    for (uint64_t at = 0; at < data.size; at += kCall) far.load(back.data + at, at, std::min(kCall, data.size - at));
    t.load = seconds_since(start);
    return t;
}

// A memory-bound task: copies between two buffers outside the cache.
double memory_task(AlignedBytes& a, AlignedBytes& b, int rounds) {
    const auto start = Clock::now();
    for (int r = 0; r < rounds; r++) std::memcpy(r % 2 ? a.data : b.data, r % 2 ? b.data : a.data, a.size);
    return seconds_since(start);
}

}  // namespace

int main(int argc, char** argv) {
    try {
        const uint64_t bytes = argc > 1 ? kvp::parse_whole_binary_size(argv[1]).value_or(0) : uint64_t{2} << 30;
        const uint64_t max_lanes = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 2;
        if (bytes == 0 || bytes % 4096 != 0 || max_lanes == 0) {
            std::fprintf(stderr, "usage: bench_far_memory [bytes, a multiple of 4096] [lanes]\n");
            return 2;
        }
        std::filesystem::create_directories("bench_far_memory");
        AlignedBytes data(bytes);
        AlignedBytes back(bytes);
        for (uint64_t i = 0; i < bytes; i += 8) {
            const uint64_t v = i * 0x9E3779B97F4A7C15ull;
            std::memcpy(data.data + i, &v, 8);
        }
        std::memset(back.data, 0, bytes);

        std::printf("Far memory \"disk-raid0\" against O_DIRECT pwrite/pread in 64 MiB blocks, %.2f GiB, in %s\n",
                    bytes / 1073741824.0, std::filesystem::current_path().c_str());
        std::printf("%-28s %10s %10s %10s %10s\n", "", "store GB/s", "ratio", "load GB/s", "ratio");
        bool direct = false;
        const Pair base = peer(data, back, direct);
        std::printf("%-28s %10.3f %10s %10.3f %10s%s\n", "peer (dd-like)", gbps(bytes, base.store), "",
                    gbps(bytes, base.load), "", direct ? "" : "   (no O_DIRECT on this volume)");

        for (uint64_t lanes = 1; lanes <= max_lanes; lanes++) {
            for (bool checksums : {false, true}) {
                kvp::AllocationContext context;
                kvp::DiskRaid0::Allocator allocator(parameters(lanes, checksums), context, 0, nullptr, nullptr);
                auto far = allocator.create(bytes);
                const Pair t = through_far_memory(*far, data, back);
                if (std::memcmp(data.data, back.data, bytes) != 0) {
                    std::fprintf(stderr, "the bytes loaded differ from those stored\n");
                    return 1;
                }
                std::memset(back.data, 0, bytes);
                const Pair again = peer(data, back, direct);  // the disk's speed now, beside this run
                const std::string label =
                    std::to_string(lanes) + (lanes == 1 ? " lane" : " lanes") + (checksums ? ", checksums" : "");
                std::printf("%-28s %10.3f %10.3f %10.3f %10.3f   (peer now %.3f / %.3f)\n", label.c_str(),
                            gbps(bytes, t.store), t.store > 0 ? again.store / t.store : 0, gbps(bytes, t.load),
                            t.load > 0 ? again.load / t.load : 0, gbps(bytes, again.store), gbps(bytes, again.load));
            }
        }

        // Queued transfers beside a memory-bound task on the same thread.
        {
            kvp::AllocationContext context;
            kvp::DiskRaid0::Allocator allocator(parameters(1, false), context, 0, nullptr, nullptr);
            const uint64_t chunk = std::min<uint64_t>(bytes, uint64_t{512} << 20);
            auto far = allocator.create(chunk);
            AlignedBytes a(uint64_t{256} << 20);
            AlignedBytes b(uint64_t{256} << 20);
            std::memset(a.data, 1, a.size);
            std::memset(b.data, 2, b.size);
            kvp::AsyncSlot slot;
            kvp::AsyncLauncher launcher;
            auto start = Clock::now();
            far->store_async(slot, launcher, data.data, 0, chunk);
            slot.complete();
            const double io = seconds_since(start);
            int rounds = 1;
            double mem = memory_task(a, b, rounds);
            while (mem < io && rounds < 1024) {
                rounds *= 2;
                mem = memory_task(a, b, rounds);
            }
            start = Clock::now();
            far->store_async(slot, launcher, data.data, 0, chunk);
            memory_task(a, b, rounds);
            slot.complete();
            const double both = seconds_since(start);
            const double shorter = std::min(io, mem);
            const double hidden = shorter > 0 ? std::clamp((io + mem - both) / shorter, 0.0, 1.0) : 0;
            std::printf("\nQueued store of %.0f MiB: %.3f s alone; memory task (%d copies of 256 MiB): %.3f s alone; "
                        "both: %.3f s; %.0f%% of the shorter hidden\n",
                        chunk / 1048576.0, io, rounds, mem, both, hidden * 100);
        }
        std::filesystem::remove_all("bench_far_memory");
        return 0;
    } catch (const kvp::Exception& e) {
        e.print();
        return 1;
    }
}
