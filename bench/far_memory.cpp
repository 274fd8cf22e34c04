// Sequential store and load through the "disk-raid0" far memory beside the
// same bytes written and read with O_DIRECT pwrite/pread in 64 MiB blocks
// (the dd-like peer), in the current folder, and beside the peer as dd moves
// them, through one buffer of 64 MiB; then queued transfers beside a
// memory-bound task, and how much of the shorter of the two the overlap hides.
//
// A shared virtual disk drifts by a factor of two within a minute, so every
// case runs for several rounds, ours and the peer one after the other (the
// order swapped every round), and the figures are medians with their spread;
// a ratio is taken pair by pair. The lane buffers come from the program's
// default allocator, new for every round: on a virtual machine how fast the
// disk fills a buffer can depend on which pages the buffer got.
//
//   bench_far_memory [bytes] [lanes] [rounds] [case]
//       bytes: binary suffixes allowed (default 2G); lanes: the most lanes
//       measured, all under the current folder (default 2); rounds: default
//       5; case: "all" (default), "peer", "overlap", or one far-memory case,
//       "<lanes>" or "<lanes>c" (with checksums), to time a single case from
//       outside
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
#include "platform/memory/default_allocator.h"
#include "platform/memory/memory_allocator.h"
#include "platform/parallel/async_launcher.h"

#include "direct_io_peer.h"
#include "raid0_lanes.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr uint64_t kPeerBlock = uint64_t{64} << 20;
// One far-memory call moves this much, as a pass would.
constexpr uint64_t kCall = uint64_t{256} << 20;

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

double gbps(uint64_t bytes, double seconds) { return seconds > 0 ? bytes / seconds / 1e9 : 0; }

using kvp::bench::AlignedBytes;
using kvp::bench::Spread;
using kvp::bench::spread;

using Pair = kvp::bench::FarTimes;


std::string spread_text(const Spread& s, const char* format) {
    char text[96];
    std::string f = std::string(format) + " [" + format + "-" + format + "]";
    std::snprintf(text, sizeof text, f.c_str(), s.median, s.low, s.high);
    return text;
}

// The peer: one file, O_DIRECT when the volume allows it.
Pair peer(const AlignedBytes& data, AlignedBytes& back, bool& direct) {
    const kvp::bench::DirectIoTimes t = kvp::bench::time_direct_io(
        "bench_far_memory_peer.bin", data.size, kPeerBlock, [&](uint64_t at) { return data.data + at; },
        [&](uint64_t at) { return back.data + at; });
    direct = t.direct;
    return Pair{t.write, t.read};
}

// The peer as dd moves it: every block through one buffer of 64 MiB, from the
// allocator the lane buffers come from and new for every call, no copies.
Pair peer_one_buffer(uint64_t bytes) {
    kvp::AllocationContext context;
    auto region = kvp::default_allocator()->allocate(context, 12, kPeerBlock);
    if (!region || region->pointer == nullptr) {
        std::fprintf(stderr, "no memory for the peer's buffer\n");
        std::exit(1);
    }
    unsigned char* buffer = static_cast<unsigned char*>(region->pointer);
    std::memset(buffer, 0x5A, kPeerBlock);
    const kvp::bench::DirectIoTimes t = kvp::bench::time_direct_io(
        "bench_far_memory_peer.bin", bytes, kPeerBlock, [&](uint64_t) { return buffer; },
        [&](uint64_t) { return buffer; });
    return Pair{t.write, t.read};
}

// The lane buffers come from the program's default allocator.
kvp::DiskRaid0::Parameters parameters(uint64_t lanes, bool checksums) {
    return kvp::bench::raid0_lanes("bench_far_memory", int(lanes), checksums, false);
}

// A store of everything, then a load of everything, in calls of kCall bytes;
// the bytes loaded are checked.
Pair through_far_memory(uint64_t lanes, bool checksums, const AlignedBytes& data, AlignedBytes& back) {
    kvp::AllocationContext context;
    kvp::DiskRaid0::Allocator allocator(parameters(lanes, checksums), context, 0, nullptr, nullptr);
    auto far = allocator.create(data.size);
    return kvp::bench::time_far_store_load(*far, data, back, kCall);
}

// A memory-bound task: copies between two buffers outside the cache.
double memory_task(AlignedBytes& a, AlignedBytes& b, int rounds) {
    const auto start = Clock::now();
    for (int r = 0; r < rounds; r++) std::memcpy(r % 2 ? a.data : b.data, r % 2 ? b.data : a.data, a.size);
    return seconds_since(start);
}

struct Case {
    uint64_t lanes = 0;  // 0: the peer alone
    bool checksums = false;
    std::string label() const {
        return std::to_string(lanes) + (lanes == 1 ? " lane" : " lanes") + (checksums ? ", checksums" : "");
    }
};

// Rounds of one case, ours and the peer in turn.
void measure(const Case& c, int rounds, const AlignedBytes& data, AlignedBytes& back) {
    std::vector<double> store, load, peer_store, peer_load, store_ratio, load_ratio;
    std::vector<double> one_store, one_load, one_store_ratio, one_load_ratio;
    bool direct = true;
    for (int r = 0; r < rounds; r++) {
        Pair ours, base, one;
        if (r % 2 == 0) {
            base = peer(data, back, direct);
            one = peer_one_buffer(data.size);
            ours = through_far_memory(c.lanes, c.checksums, data, back);
        } else {
            ours = through_far_memory(c.lanes, c.checksums, data, back);
            one = peer_one_buffer(data.size);
            base = peer(data, back, direct);
        }
        store.push_back(gbps(data.size, ours.store));
        load.push_back(gbps(data.size, ours.load));
        peer_store.push_back(gbps(data.size, base.store));
        peer_load.push_back(gbps(data.size, base.load));
        store_ratio.push_back(base.store / ours.store);
        load_ratio.push_back(base.load / ours.load);
        one_store.push_back(gbps(data.size, one.store));
        one_load.push_back(gbps(data.size, one.load));
        one_store_ratio.push_back(one.store / ours.store);
        one_load_ratio.push_back(one.load / ours.load);
    }
    auto line = [](const char* label, const char* what, const std::vector<double>& ours,
                   const std::vector<double>& peer, const std::vector<double>& ratio,
                   const std::vector<double>& one, const std::vector<double>& one_ratio) {
        std::printf("%-18s %s %s GB/s, peer %s, ratio %s; one-buffer peer %s, ratio %s\n", label, what,
                    spread_text(spread(ours), "%.3f").c_str(), spread_text(spread(peer), "%.3f").c_str(),
                    spread_text(spread(ratio), "%.2f").c_str(), spread_text(spread(one), "%.3f").c_str(),
                    spread_text(spread(one_ratio), "%.2f").c_str());
    };
    line(c.label().c_str(), "store", store, peer_store, store_ratio, one_store, one_store_ratio);
    line("", "load ", load, peer_load, load_ratio, one_load, one_load_ratio);
    if (!direct) std::printf("(no O_DIRECT on this volume)\n");
    std::fflush(stdout);
}

// Queued stores beside a memory-bound task on the calling thread: the share
// of the shorter of the two that running them together hides.
void overlap(int rounds, const AlignedBytes& data) {
    kvp::AllocationContext context;
    kvp::DiskRaid0::Allocator allocator(parameters(1, false), context, 0, nullptr, nullptr);
    const uint64_t chunk = std::min<uint64_t>(data.size, uint64_t{512} << 20);
    auto far = allocator.create(chunk);
    AlignedBytes a(uint64_t{256} << 20);
    AlignedBytes b(uint64_t{256} << 20);
    std::memset(a.data, 1, a.size);
    std::memset(b.data, 2, b.size);
    kvp::AsyncSlot slot;
    kvp::AsyncLauncher launcher;
    auto queued_store = [&] {
        const auto start = Clock::now();
        far->store_async(slot, launcher, data.data, 0, chunk);
        slot.complete();
        return seconds_since(start);
    };
    // As many copies as the store takes alone, measured once.
    const double first = queued_store();
    int copies = 1;
    while (memory_task(a, b, copies) < first && copies < 1024) copies *= 2;

    std::vector<double> io, mem, both, hidden;
    for (int r = 0; r < rounds; r++) {
        io.push_back(queued_store());
        mem.push_back(memory_task(a, b, copies));
        const auto start = Clock::now();
        far->store_async(slot, launcher, data.data, 0, chunk);
        memory_task(a, b, copies);
        slot.complete();
        both.push_back(seconds_since(start));
        const double shorter = std::min(io.back(), mem.back());
        hidden.push_back(shorter > 0 ? std::clamp((io.back() + mem.back() - both.back()) / shorter, 0.0, 1.0) * 100
                                     : 0);
    }
    std::printf("\nQueued store of %.0f MiB: %s s alone; memory task (%d copies of 256 MiB): %s s alone; both: %s s; "
                "%s%% of the shorter hidden\n",
                chunk / 1048576.0, spread_text(spread(io), "%.3f").c_str(), copies,
                spread_text(spread(mem), "%.3f").c_str(), spread_text(spread(both), "%.3f").c_str(),
                spread_text(spread(hidden), "%.0f").c_str());
}

}  // namespace

int main(int argc, char** argv) {
    try {
        const uint64_t bytes = argc > 1 ? kvp::parse_whole_binary_size(argv[1]).value_or(0) : uint64_t{2} << 30;
        const uint64_t max_lanes = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 2;
        const int rounds = argc > 3 ? std::atoi(argv[3]) : 5;
        const std::string only = argc > 4 ? argv[4] : "all";
        if (bytes == 0 || bytes % 4096 != 0 || max_lanes == 0 || rounds < 1) {
            std::fprintf(stderr,
                         "usage: bench_far_memory [bytes, a multiple of 4096] [lanes] [rounds] "
                         "[all | peer | overlap | <lanes> | <lanes>c]\n");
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

        // One case alone, once per round, for timing the whole process.
        if (only != "all") {
            bool direct = true;
            for (int r = 0; r < rounds; r++) {
                if (only == "peer") {
                    peer(data, back, direct);
                } else if (only == "overlap") {
                    overlap(1, data);
                } else {
                    const uint64_t lanes = std::strtoull(only.c_str(), nullptr, 10);
                    if (lanes == 0) {
                        std::fprintf(stderr, "unknown case %s\n", only.c_str());
                        return 2;
                    }
                    through_far_memory(lanes, only.back() == 'c', data, back);
                }
            }
            std::filesystem::remove_all("bench_far_memory");
            return 0;
        }

        std::printf("Far memory \"disk-raid0\" against O_DIRECT pwrite/pread in 64 MiB blocks, %.2f GiB, in %s\n"
                    "%d rounds, ours and the peer in turn: median [min-max]; ratio = ours / peer, pair by pair\n\n",
                    bytes / 1073741824.0, std::filesystem::current_path().c_str(), rounds);
        for (uint64_t lanes = 1; lanes <= max_lanes; lanes++) {
            for (bool checksums : {false, true}) measure(Case{lanes, checksums}, rounds, data, back);
        }
        overlap(rounds, data);
        std::filesystem::remove_all("bench_far_memory");
        return 0;
    } catch (const kvp::Exception& e) {
        e.print();
        return 1;
    }
}
