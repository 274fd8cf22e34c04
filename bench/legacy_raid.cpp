// Sequential store and load through the legacy RAID 0 far memory the command
// line's "-swap:raid0" makes (one group per path, 64 MiB of buffer per path,
// direct I/O where the volume takes it, buffers from the program's default
// allocator), with the per-block checksums and without them. Every path is a
// folder of its own under the current folder.
//
// The two cases run in turn every round (the order swapped each round): a
// shared virtual disk drifts within a minute, so the figures are medians with
// their spread, and the cost of the check is taken round by round as the
// checked time over the unchecked one.
//
//   bench_legacy_raid [bytes] [paths] [rounds] [io]
//       bytes: binary suffixes allowed, a multiple of 4096 (default 1G);
//       paths: default 2; rounds: default 5; io: "direct" (default) or
//       "cached", through the page cache: a disk as fast as memory, where
//       the check costs the most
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
#include "farmemory/far_memory_records.h"
#include "farmemory/raid_descriptor.h"
#include "platform/memory/default_allocator.h"
#include "platform/parallel/thread_priority.h"

#include "direct_io_peer.h"

namespace {

using kvp::bench::AlignedBytes;
using kvp::bench::Spread;
using kvp::bench::spread;

constexpr const char* kFolder = "bench_legacy_raid";
// One far-memory call moves this much, as a pass would.
constexpr uint64_t kCall = uint64_t{256} << 20;

double gbps(uint64_t bytes, double seconds) { return seconds > 0 ? bytes / seconds / 1e9 : 0; }


std::string spread_text(const std::vector<double>& values, const char* format) {
    const Spread s = spread(values);
    char text[96];
    const std::string f = std::string(format) + " [" + format + "-" + format + "]";
    std::snprintf(text, sizeof text, f.c_str(), s.median, s.low, s.high);
    return text;
}

bool direct_io = true;

// The "-swap:raid0" shape over `paths` folders, the checksums on or off.
kvp::R03::Parameters parameters(uint64_t paths, bool checksums) {
    kvp::R03::Parameters p;
    p.lanes.clear();
    for (uint64_t i = 0; i < paths; i++) {
        const std::string path = std::string(kFolder) + "/p" + std::to_string(i);
        std::filesystem::create_directories(path);
        p.lanes.push_back(kvp::R03::LaneConfig{kvp::R03::RaidType::raid0, {path}});
    }
    p.buffer_allocator.reset(kvp::default_allocator());
    p.raw_io = direct_io;
    p.checksums = checksums;
    p.seed = 1;
    return p;
}

using Times = kvp::bench::FarTimes;

// A store of everything, then a load of everything, in calls of kCall bytes;
// the bytes loaded are checked.
Times through_far_memory(uint64_t paths, bool checksums, const AlignedBytes& data, AlignedBytes& back) {
    kvp::RaidDescriptor raid(parameters(paths, checksums), 0, nullptr, nullptr);
    auto far = raid.create(data.size);
    return kvp::bench::time_far_store_load(*far, data, back, kCall);
}

}  // namespace

int main(int argc, char** argv) {
    try {
        const uint64_t bytes = argc > 1 ? kvp::parse_whole_binary_size(argv[1]).value_or(0) : uint64_t{1} << 30;
        const uint64_t paths = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 2;
        const int rounds = argc > 3 ? std::atoi(argv[3]) : 5;
        const std::string io = argc > 4 ? argv[4] : "direct";
        direct_io = io == "direct";
        if (bytes == 0 || bytes % 4096 != 0 || paths == 0 || paths > kvp::R03::max_lanes || rounds < 1 ||
            (io != "direct" && io != "cached")) {
            std::fprintf(stderr,
                         "usage: bench_legacy_raid [bytes, a multiple of 4096] [paths] [rounds] [direct | cached]\n");
            return 2;
        }
        // The transfer threads ask for real-time priority; on a shared machine
        // the request reaches no scheduler.
        kvp::set_scheduler_call([](int, int) { return 0; });
        AlignedBytes data(bytes);
        AlignedBytes back(bytes);
        for (uint64_t i = 0; i < bytes; i += 8) {
            const uint64_t v = i * 0x9E3779B97F4A7C15ull;
            std::memcpy(data.data + i, &v, 8);
        }

        std::printf("Legacy RAID 0 far memory, %llu paths, %.2f GiB, %s I/O, in %s\n"
                    "%d rounds, checked and unchecked in turn: median [min-max]; cost = checked / unchecked time,"
                    " round by round\n\n",
                    static_cast<unsigned long long>(paths), bytes / 1073741824.0, io.c_str(),
                    std::filesystem::current_path().c_str(), rounds);
        std::vector<double> plain_store, plain_load, checked_store, checked_load, store_cost, load_cost;
        for (int r = 0; r < rounds; r++) {
            Times plain, checked;
            if (r % 2 == 0) {
                plain = through_far_memory(paths, false, data, back);
                checked = through_far_memory(paths, true, data, back);
            } else {
                checked = through_far_memory(paths, true, data, back);
                plain = through_far_memory(paths, false, data, back);
            }
            plain_store.push_back(gbps(bytes, plain.store));
            plain_load.push_back(gbps(bytes, plain.load));
            checked_store.push_back(gbps(bytes, checked.store));
            checked_load.push_back(gbps(bytes, checked.load));
            store_cost.push_back(checked.store / plain.store);
            load_cost.push_back(checked.load / plain.load);
        }
        std::printf("store  unchecked %s GB/s, checked %s GB/s, cost %s\n", spread_text(plain_store, "%.3f").c_str(),
                    spread_text(checked_store, "%.3f").c_str(), spread_text(store_cost, "%.3f").c_str());
        std::printf("load   unchecked %s GB/s, checked %s GB/s, cost %s\n", spread_text(plain_load, "%.3f").c_str(),
                    spread_text(checked_load, "%.3f").c_str(), spread_text(load_cost, "%.3f").c_str());
        std::filesystem::remove_all(kFolder);
        return 0;
    } catch (const kvp::Exception& e) {
        e.print();
        return 1;
    }
}
