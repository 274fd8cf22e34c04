// The I/O analysis's sequential write and read figures beside dd moving the
// same bytes in the same folder in the same run. Ours: IoAnalysis::measure
// (two passes of half the bytes, cumulative) through the far-memory
// allocator the analysis would make, "disk-raid0" at 1 and 2 lanes in the
// folder (checksums on, as the program's default, and off). dd: a child
// process, timed from outside on the monotonic clock,
//   dd if=/dev/zero of=<folder>/x bs=1M count=N oflag=direct conv=fsync
//   dd if=<folder>/x of=/dev/null bs=1M iflag=direct
// Then, once the legacy RAID 0/3 far memory can be made: legacy RAID 0 over
// two paths against disk-raid0 over the same two paths, and RAID 3 over
// three paths (its parity cost) beside legacy RAID 0 over two.
//
//   bench_benchio_vs_dd [bytes] [folder] [rounds]
//       bytes: binary suffixes allowed, a multiple of 2 MiB (default 1G);
//       folder: where the run goes (default: the current folder); every
//       file lives in a folder of the run's own in it, removed at the end;
//       rounds: default 3
//
// A shared virtual disk drifts, so each case runs `rounds` times, ours and
// dd alternating which goes first; figures are medians, a ratio is the
// median of the per-round ratios (ours / dd: aim 0.8 or more).
#include <fcntl.h>
#include <sys/statfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/console_io.h"
#include "core/exceptions.h"
#include "core/text_parse.h"
#include "bench_support.h"
#include "direct_io_peer.h"
#include "farmemory/far_memory_records.h"
#include "farmemory/io_benchmark.h"
#include "platform/memory/memory_allocator.h"
#include "platform/system/stopwatch.h"
#include "raid0_lanes.h"
#include "tuning/io_analysis.h"

namespace {

namespace fs = std::filesystem;
using namespace kvp;

struct Rates {
    double write = 0;  // bytes per second
    double read = 0;
};

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// The analysis's two sequential measurements through the framework's
// allocator: a swap file of `bytes`, two passes of half of it each way.
Rates measure_analysis(const FarMemoryFramework& framework, uint64_t bytes, bench::AlignedBytes& buffer) {
    IoBenchmark benchmark;
    benchmark.working_memory = bytes / 2;
    AllocationContext context(nullptr, 1);
    std::unique_ptr<FileAllocator> far = framework.create_allocator(context, bytes, nullptr, nullptr);
    benchmark.run_state = std::make_unique<IoBenchmarkRun>();
    benchmark.run_state->buffer = buffer.data;
    benchmark.run_state->far = far->create(bytes);
    Rates rates;
    {
        // The analysis's status line and figures stay off the table.
        bench::KeptConsole kept;
        IoAnalysis analysis(benchmark);
        rates.write = analysis.measure(true, 2);
        rates.read = analysis.measure(false, 2);
    }
    benchmark.run_state->far.reset();
    return rates;
}

// Seconds the command took, its output thrown away; exits on a failure.
double timed_child(const std::vector<std::string>& arguments) {
    const int64_t start = monotonic_now_ns();
    const pid_t pid = fork();
    if (pid < 0) {
        std::perror("fork");
        std::exit(1);
    }
    if (pid == 0) {
        std::vector<char*> argv;
        for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        const int null_fd = open("/dev/null", O_RDWR);
        dup2(null_fd, 0);
        dup2(null_fd, 1);
        dup2(null_fd, 2);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    const double seconds = static_cast<double>(monotonic_now_ns() - start) / 1e9;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "%s failed (status %d)\n", arguments[0].c_str(), status);
        std::exit(1);
    }
    return seconds;
}

Rates measure_dd(const std::string& folder, uint64_t bytes) {
    const std::string file = (fs::path(folder) / "x").string();
    const std::string count = std::to_string(bytes >> 20);
    Rates rates;
    rates.write = static_cast<double>(bytes) /
                  timed_child({"dd", "if=/dev/zero", "of=" + file, "bs=1M", "count=" + count, "oflag=direct",
                               "conv=fsync"});
    rates.read = static_cast<double>(bytes) / timed_child({"dd", "if=" + file, "of=/dev/null", "bs=1M", "iflag=direct"});
    fs::remove(file);
    return rates;
}

struct Case {
    std::string name;
    std::function<std::unique_ptr<FarMemoryFramework>()> make;
};

std::unique_ptr<FarMemoryFramework> raid0_in(const std::vector<std::string>& paths, bool checksums) {
    DiskRaid0::Parameters p = bench::raid0_lanes(paths[0].c_str(), static_cast<int>(paths.size()), checksums);
    for (size_t i = 0; i < paths.size(); i++) p.lanes[i].path = paths[i];
    return std::make_unique<DiskRaid0Settings>(std::move(p));
}

// "-swap:<mode> <paths>" as the option reads it.
std::unique_ptr<FarMemoryFramework> legacy_in(const std::string& mode, const std::vector<std::string>& paths) {
    std::vector<std::string> texts{"bench", "-swap:" + mode};
    texts.insert(texts.end(), paths.begin(), paths.end());
    std::vector<const char*> pointers;
    for (const std::string& t : texts) pointers.push_back(t.c_str());
    CommandLine::ArgumentList args(static_cast<int>(pointers.size()), pointers.data());
    args.set_current_index(1);
    return LegacyR03Settings::from_arguments(args);
}

// Why the legacy far memory cannot be made yet, or "" once it can.
std::string legacy_missing(const std::string& folder) {
    try {
        AllocationContext context(nullptr, 1);
        legacy_in("raid0", {folder})->create_allocator(context, 0, nullptr, nullptr);
    } catch (const Exception& e) {
        if (const auto* s = dynamic_cast<const StringException*>(&e)) return s->message;
        return "unknown failure";
    }
    return "";
}

const char* file_system(const std::string& folder) {
    struct statfs s {};
    if (statfs(folder.c_str(), &s) != 0) return "?";
    switch (static_cast<unsigned long>(s.f_type)) {
        case 0xEF53: return "ext4";
        case 0x58465342: return "xfs";
        case 0x9123683E: return "btrfs";
        case 0x01021994: return "tmpfs";
        case 0x794C7630: return "overlayfs";
        default: return "other";
    }
}

double gbps(double bytes_per_second) { return bytes_per_second / 1e9; }

// One figure against another, `rounds` times, alternating which goes first;
// the medians and the median ratios, then `note`.
void run_compared(const std::string& name, const std::function<Rates()>& ours, const std::function<Rates()>& peer,
                  int rounds, const std::string& note) {
    std::vector<double> ours_w, ours_r, peer_w, peer_r, ratio_w, ratio_r;
    for (int round = 0; round < rounds; round++) {
        Rates x, y;
        if (round % 2 == 0) {
            x = ours();
            y = peer();
        } else {
            y = peer();
            x = ours();
        }
        ours_w.push_back(x.write);
        ours_r.push_back(x.read);
        peer_w.push_back(y.write);
        peer_r.push_back(y.read);
        ratio_w.push_back(x.write / y.write);
        ratio_r.push_back(x.read / y.read);
    }
    std::printf("%-34s %8.3f %8.3f %6.2f   %8.3f %8.3f %6.2f%s\n", name.c_str(), gbps(median(ours_w)),
                gbps(median(peer_w)), median(ratio_w), gbps(median(ours_r)), gbps(median(peer_r)), median(ratio_r),
                note.c_str());
}

// Ours against dd.
void run_against_dd(const Case& c, const std::string& folder, uint64_t bytes, int rounds, bench::AlignedBytes& buffer) {
    run_compared(
        c.name, [&] { return measure_analysis(*c.make(), bytes, buffer); }, [&] { return measure_dd(folder, bytes); },
        rounds, "");
}

// Two far memories of the analysis against each other.
void run_pair(const Case& a, const Case& b, uint64_t bytes, int rounds, bench::AlignedBytes& buffer) {
    run_compared(
        a.name, [&] { return measure_analysis(*a.make(), bytes, buffer); },
        [&] { return measure_analysis(*b.make(), bytes, buffer); }, rounds, "   (beside " + b.name + ")");
}

int run_bench(int argc, char** argv) {
    const uint64_t bytes = argc > 1 ? parse_whole_binary_size(argv[1]).value_or(0) : uint64_t(1) << 30;
    const std::string parent = argc > 2 ? argv[2] : ".";
    const int rounds = argc > 3 ? std::atoi(argv[3]) : 3;
    if (bytes == 0 || bytes % (uint64_t(2) << 20) != 0 || rounds < 1) {
        std::fprintf(stderr, "usage: bench_benchio_vs_dd [bytes, a multiple of 2 MiB] [folder] [rounds]\n");
        return 2;
    }
    const std::string folder = (fs::path(parent) / ("benchio-vs-dd-" + std::to_string(getpid()))).string();
    fs::create_directories(folder);
    struct RemoveFolder {
        std::string folder;
        ~RemoveFolder() {
            std::error_code ignored;
            fs::remove_all(folder, ignored);
        }
    } remove_folder{folder};
    const std::string p0 = (fs::path(folder) / "p0").string();
    const std::string p1 = (fs::path(folder) / "p1").string();
    const std::string p2 = (fs::path(folder) / "p2").string();
    for (const std::string& p : {p0, p1, p2}) fs::create_directories(p);

    bench::AlignedBytes buffer(bytes / 2);
    std::printf("bench_benchio_vs_dd: %.2f GiB each way, folder %s (%s), %d rounds, medians\n",
                static_cast<double>(bytes) / (1 << 30), fs::absolute(parent).c_str(), file_system(folder), rounds);
    std::printf("%-34s %8s %8s %6s   %8s %8s %6s\n", "far memory", "write", "peer", "ratio", "read", "peer", "ratio");
    std::printf("%-34s %8s %8s %6s   %8s %8s %6s\n", "", "GB/s", "GB/s", "", "GB/s", "GB/s", "");

    const std::vector<Case> against_dd = {
        {"disk-raid0 1 lane", [&] { return raid0_in({folder}, true); }},
        {"disk-raid0 2 lanes", [&] { return raid0_in({folder, folder}, true); }},
        {"disk-raid0 1 lane, no checksums", [&] { return raid0_in({folder}, false); }},
        {"disk-raid0 2 lanes, no checksums", [&] { return raid0_in({folder, folder}, false); }},
    };
    std::printf("-- beside dd (oflag=direct conv=fsync / iflag=direct, bs=1M)\n");
    for (const Case& c : against_dd) run_against_dd(c, folder, bytes, rounds, buffer);

    std::printf("-- legacy RAID 0/3\n");
    const std::string missing = legacy_missing(p0);
    if (!missing.empty()) {
        std::printf("skipped: %s\n", missing.c_str());
    } else {
        const Case legacy0{"legacy RAID 0, 2 paths", [&] { return legacy_in("raid0", {p0, p1}); }};
        const Case raid0_two{"disk-raid0, the same 2 paths", [&] { return raid0_in({p0, p1}, true); }};
        const Case legacy3{"legacy RAID 3, 3 paths", [&] { return legacy_in("raid3", {p0, p1, p2}); }};
        run_pair(legacy0, raid0_two, bytes, rounds, buffer);
        run_pair(legacy3, legacy0, bytes, rounds, buffer);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) { return kvp::bench::main_reporting_failures(argc, argv, run_bench); }
