// Pi computed by the built program from a "CustomCompute" configuration file
// twice per size: in memory ("ram"), then in swap mode ("swap") with a
// total memory of a quarter of what the in-memory run needs and a
// "disk-raid0" far memory of 2 lanes in the run's folder. Beside them, in
// the same folder, a dd-style O_DIRECT sequential write and read tells what
// the disk gives.
//
//   bench_swap_pi <kalvenor> [--tasks N] [digits ...]
//
// Decimal digit counts (default 10^7 and 10^8; "1e7" is 10^7). Each size
// runs in a fresh folder made in the current folder (so the disk measured
// is the one the benchmark is started on), removed at the end. A size whose
// in-memory run does not fit MemAvailable, or whose far memory would not fit
// the free space, is skipped.
//
//   memory          the swap run's "Memory" (a quarter of the need)
//   ram/swap used   the working memory, tables and I/O buffers each run
//                   took, from its region lines: a swap plan that needs
//                   more than "memory" takes more
//   ram s, swap s   "Total Computation Time:" of each run
//   swap/ram        the ratio
//   GB moved        bytes the swap run read and wrote: the program's own
//                   "Logical Disk Bytes Read/Written" when it prints them,
//                   else the kernel's block counters of the swap run less
//                   those of the ram run ("blk"), else an estimate ("est.":
//                   8 x the in-memory need)
//   write, read     GB/s of the dd-style pass (1 GiB in 4 MiB blocks)
//   need GB/s       GB moved / ram s: what the disk must give for the swap
//                   run to take no longer than the in-memory one
//   keeps up        whether the time the dd rates give for the bytes moved
//                   (half read, half written when the split is not known)
//                   is at most ram s
//   digits          the swap run's decimal digit file against the ram run's
//
// Then, per size, both runs step by step (series, division, square root,
// product, conversion, writing, and "other" before the first step), timed
// from outside as the program prints each step's line (run_steps.h):
//   ram s, swap s   the step's wall time in each run
//   GB read/write   the swap run's storage bytes in the step (/proc/<pid>/io)
//   disk s          those bytes at the dd rates: the transfers alone
//   bound s         the larger of ram s and disk s: the step with every
//                   transfer hidden behind its computation
//   swap CPU        the swap run's CPU time in the step over its wall time,
//                   as a share of the cores the benchmark may use
//   hidden          (ram s + disk s - swap s) over the smaller of the two,
//                   in [0, 100%]: the share of it the swap run overlapped
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bench_support.h"
#include "core/text_format.h"
#include "direct_io_peer.h"
#include "platform/parallel/parallelism.h"
#include "platform/system/system_info.h"
#include "platform/system/thread_limits.h"
#include "program_runs.h"
#include "swap_sessions.h"

namespace {

namespace fs = std::filesystem;
using namespace kvp;
using bench::ConfigRun;
using bench::size_after;

constexpr uint64_t kSeed = 1;
constexpr int kLanes = 2;
constexpr uint64_t kDdBytes = uint64_t(1) << 30;
constexpr uint64_t kDdBlock = uint64_t(4) << 20;

// The memory a run took, as its region lines print it: working memory,
// twiddle tables and (in swap mode) the I/O buffers; -1 without them.
double regions_used(const std::string& text) {
    const double working = size_after(text, "Working Memory...");
    const double tables = size_after(text, "Twiddle Tables...");
    const double buffers = size_after(text, "I/O Buffers...");
    if (working < 0 || tables < 0) return -1;
    return working + tables + (buffers > 0 ? buffers : 0);
}

// The program's own read and written figures, from its output or a text
// file it left in the folder; both -1 when it gives none.
void reported_traffic(const ConfigRun& run, const fs::path& folder, double& read, double& written) {
    read = size_after(run.text, "Logical Disk Bytes Read:");
    written = size_after(run.text, "Logical Disk Bytes Written:");
    if (read >= 0 && written >= 0) return;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (!entry.is_regular_file() || !name.ends_with(".txt") || name.find(" - Dec - ") != std::string::npos ||
            name.find(" - Hex - ") != std::string::npos) {
            continue;
        }
        std::ifstream in(entry.path(), std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        read = size_after(text, "Logical Disk Bytes Read:");
        written = size_after(text, "Logical Disk Bytes Written:");
        if (read >= 0 && written >= 0) return;
    }
    read = written = -1;
}

std::string fixed(double x, int digits) {
    if (x < 0) return "n/a";
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", digits, x);
    return text;
}

// One size's steps in both runs, and the disk rates (GB/s) measured beside them.
struct StepRows {
    std::string label;
    std::vector<bench::StepFigures> ram, swap;
    double read_rate, write_rate;
};

// Per step: the in-memory run's time is the computation, the swap run's
// storage bytes at the dd rates its transfer time; the larger of the two is
// what the step would take with every transfer hidden ("bound"), and
// "hidden" is the share of the smaller that the swap run overlapped.
void print_steps(const StepRows& rows) {
    const uint64_t cores = allowed_processors();
    std::printf("\n  %s digits, step by step (storage bytes from /proc/<pid>/io of the swap run, CPU %% of %llu cores)\n",
                rows.label.c_str(), static_cast<unsigned long long>(cores));
    std::printf("  %-11s | %8s %8s %8s | %8s %8s %8s | %8s %10s | %8s %7s\n", "step", "ram s", "swap s", "swap/ram",
                "GB read", "GB write", "disk s", "bound s", "swap/bound", "swap CPU", "hidden");
    bench::StepFigures total_ram{"total"}, total_swap{"total"};
    auto row = [&](const bench::StepFigures& ram, const bench::StepFigures& swap) {
        const double disk = swap.read_bytes / 1e9 / rows.read_rate + swap.written_bytes / 1e9 / rows.write_rate;
        const double bound = std::max(ram.seconds, disk), least = std::min(ram.seconds, disk);
        const double hidden = least >= 0.01 ? std::clamp((ram.seconds + disk - swap.seconds) / least, 0.0, 1.0) : -1;
        const double cpu = swap.seconds > 0 ? 100.0 * swap.cpu_seconds / swap.seconds / double(cores) : -1;
        std::printf("  %-11s | %8s %8s %8s | %8s %8s %8s | %8s %10s | %7s%% %7s\n", swap.kind.c_str(),
                    fixed(ram.seconds, 3).c_str(), fixed(swap.seconds, 3).c_str(),
                    ram.seconds > 0 ? fixed(swap.seconds / ram.seconds, 2).c_str() : "n/a",
                    fixed(swap.read_bytes / 1e9, 2).c_str(), fixed(swap.written_bytes / 1e9, 2).c_str(),
                    fixed(disk, 2).c_str(), fixed(bound, 3).c_str(),
                    bound > 0 ? fixed(swap.seconds / bound, 2).c_str() : "n/a", fixed(cpu, 0).c_str(),
                    hidden >= 0 ? (fixed(100 * hidden, 0) + "%").c_str() : "n/a");
    };
    for (const bench::StepFigures& swap : rows.swap) {
        bench::StepFigures ram{swap.kind};
        for (const bench::StepFigures& r : rows.ram)
            if (r.kind == swap.kind) ram = r;
        row(ram, swap);
        total_ram.seconds += ram.seconds;
        total_swap.seconds += swap.seconds;
        total_swap.cpu_seconds += swap.cpu_seconds;
        total_swap.read_bytes += swap.read_bytes;
        total_swap.written_bytes += swap.written_bytes;
    }
    row(total_ram, total_swap);
}

int run_bench(int argc, char** argv) {
    if (argc < 2) {
        std::printf("usage: bench_swap_pi <kalvenor> [--tasks N] [digits ...]\n");
        return 2;
    }
    const std::string executable = fs::absolute(argv[1]).string();
    // Both runs with the same tasks: the session's default, or N.
    SharedSlot<ParallelConfig> parallelism;
    int first = 2;
    if (argc > 3 && std::string(argv[2]) == "--tasks") {
        const auto tasks = static_cast<uint64_t>(std::strtoull(argv[3], nullptr, 10));
        if (tasks == 0) {
            std::printf("usage: bench_swap_pi <kalvenor> [--tasks N] [digits ...], N at least 1\n");
            return 2;
        }
        parallelism = std::make_shared<std::unique_ptr<ParallelConfig>>(std::make_unique<ParallelConfig>());
        set_task_decomposition(**parallelism, tasks);
        first = 4;
    }
    std::vector<uint64_t> sizes;
    for (int i = first; i < argc; i++) {
        const auto digits = static_cast<uint64_t>(std::strtod(argv[i], nullptr));
        if (digits < 1000) {
            std::printf("usage: bench_swap_pi <kalvenor> [digits ...], digits at least 1000\n");
            return 2;
        }
        sizes.push_back(digits);
    }
    if (sizes.empty()) sizes = {10000000, 100000000};

    std::printf("Pi in memory and in swap mode through \"%s config\", one run per figure\n", executable.c_str());
    std::printf(
        "swap: total memory a quarter of the in-memory need; \"disk-raid0\", %d lanes in the run's folder "
        "under %s\n",
        kLanes, fs::current_path().c_str());
    std::printf("disk: O_DIRECT sequential write (with fsync) and read of %s in %s blocks in the same folder\n\n",
                "1 GiB", "4 MiB");
    std::printf("  %13s | %9s %9s %9s %9s | %8s %8s %8s %8s | %10s %6s | %8s %8s %9s %8s | %s\n", "digits", "need",
                "memory", "ram used", "swap used", "ram s", "swap s", "swap/ram", "wall s", "GB moved", "from", "write", "read", "need GB/s", "keeps up",
                "digits");

    bool all_ok = true;
    std::vector<StepRows> step_rows;
    for (const uint64_t digits : sizes) {
        const std::unique_ptr<NormalFloatSessionB> ram = bench::ram_session(kSeed, digits, parallelism);
        const uint64_t need = ram->required_memory();
        const uint64_t memory = std::max<uint64_t>(need / 4, 1);
        const std::string label = to_string_commas(digits);
        if (double(need) > 0.9 * double(read_meminfo())) {
            std::printf("  %13s | skipped: the in-memory run needs %.2f GB, %.2f GB available\n", label.c_str(),
                        double(need) / 1e9, double(read_meminfo()) / 1e9);
            continue;
        }
        std::error_code space_error;
        const uint64_t free_bytes = fs::space(fs::current_path(), space_error).available;
        const double disk_need = 16.0 * double(digits) + double(kDdBytes) + 3.0 * double(digits);
        if (space_error || disk_need > 0.9 * double(free_bytes)) {
            std::printf("  %13s | skipped: needs about %.2f GB of disk here, %.2f GB free\n", label.c_str(),
                        disk_need / 1e9, space_error ? 0.0 : double(free_bytes) / 1e9);
            continue;
        }

        std::string folder_name = (fs::current_path() / "bench-swap-pi-XXXXXX").string();
        if (mkdtemp(folder_name.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        const fs::path folder = folder_name;
        bench::write_session(folder / "ram.cfg", ram->to_config());
        bench::write_session(folder / "swap.cfg", bench::swap_config(kSeed, *ram, folder, kLanes, memory, parallelism));

        bench::StepTracker ram_steps, swap_steps;
        const ConfigRun in_memory = bench::run_config(executable, folder, "ram.cfg", &ram_steps);
        const fs::path ram_digits = bench::decimal_digit_file(folder);
        if (!ram_digits.empty()) fs::rename(ram_digits, folder / "ram-digits.dec");
        const auto start = std::chrono::steady_clock::now();
        const ConfigRun swapped = bench::run_config(executable, folder, "swap.cfg", &swap_steps);
        const double swap_wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const fs::path swap_digits = bench::decimal_digit_file(folder);

        std::string check = "ok";
        if (in_memory.code != 0 || in_memory.computation_seconds < 0) {
            check = "ram run failed (exit " + std::to_string(in_memory.code) + ")";
        } else if (swapped.code != 0 || swapped.computation_seconds < 0) {
            check = "swap run failed (exit " + std::to_string(swapped.code) + ")";
        } else if (ram_digits.empty() || swap_digits.empty()) {
            check = "no digit file";
        } else if (!bench::same_files(folder / "ram-digits.dec", swap_digits)) {
            check = "MISMATCH";
        }
        if (check != "ok") {
            all_ok = false;
            const ConfigRun& failed = in_memory.code != 0 ? in_memory : swapped;
            std::fprintf(stderr, "%s\n",
                         failed.text.substr(failed.text.size() > 2000 ? failed.text.size() - 2000 : 0).c_str());
        }

        double read = -1, written = -1;
        reported_traffic(swapped, folder, read, written);
        double moved = read >= 0 ? read + written : -1;
        std::string source = "prog";
        if (moved < 0 && swapped.blocks > in_memory.blocks) {
            moved = 512.0 * double(swapped.blocks - in_memory.blocks);
            source = "blk";
        }
        if (moved < 0 || moved == 0) {
            moved = 8.0 * double(need);
            source = "est.";
        }

        const bench::DirectIoTimes dd = [&] {
            bench::AlignedBytes block(kDdBlock);
            std::memset(block.data, 0x5a, kDdBlock);
            return bench::time_direct_io((folder / "dd-test.bin").string(), kDdBytes, kDdBlock,
                                         [&](uint64_t) { return block.data; }, [&](uint64_t) { return block.data; },
                                         true);
        }();
        const double write_rate = double(kDdBytes) / dd.write / 1e9, read_rate = double(kDdBytes) / dd.read / 1e9;
        const double ram_s = in_memory.computation_seconds, swap_s = swapped.computation_seconds;
        const double needed_rate = ram_s > 0 ? moved / 1e9 / ram_s : -1;
        const double read_share = read >= 0 && moved > 0 ? read / moved : 0.5;
        const double disk_seconds = moved / 1e9 * (read_share / read_rate + (1 - read_share) / write_rate);
        const bool keeps_up = ram_s > 0 && disk_seconds <= ram_s;

        const double ram_used = regions_used(in_memory.text), swap_used = regions_used(swapped.text);
        auto used_text = [](double bytes) {
            return bytes < 0 ? std::string("n/a") : to_string_bytes(static_cast<uint64_t>(bytes), 2);
        };
        std::printf("  %13s | %9s %9s %9s %9s | %8s %8s %8s %8s | %10s %6s | %8s %8s %9s %8s | %s\n", label.c_str(),
                    to_string_bytes(need, 2).c_str(), to_string_bytes(memory, 2).c_str(), used_text(ram_used).c_str(),
                    used_text(swap_used).c_str(), fixed(ram_s, 2).c_str(),
                    fixed(swap_s, 2).c_str(), ram_s > 0 && swap_s > 0 ? fixed(swap_s / ram_s, 2).c_str() : "n/a",
                    fixed(swap_wall, 1).c_str(), fixed(moved / 1e9, 2).c_str(), source.c_str(),
                    fixed(write_rate, 2).c_str(), fixed(read_rate, 2).c_str(), fixed(needed_rate, 2).c_str(),
                    ram_s > 0 ? (keeps_up ? "yes" : "no") : "n/a", check.c_str());
        if (!dd.direct)
            std::printf("  %13s   (the folder's volume refused O_DIRECT: the dd pass went through the cache)\n", "");
        step_rows.push_back({label, ram_steps.figures(), swap_steps.figures(), read_rate, write_rate});
        std::fflush(stdout);
        fs::remove_all(folder);
    }
    for (const StepRows& rows : step_rows) print_steps(rows);
    std::printf(
        "\nGB moved from: prog = the program's own counters, blk = the kernel's block counters of the swap run\n"
        "less the ram run's, est. = 8 x the in-memory need (no counter available)\n"
        "used: the working memory, tables and I/O buffers the run took; above \"memory\" where the swap plan\n"
        "needs more than it was given\n");
    return all_ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) { return kvp::bench::main_reporting_failures(argc, argv, run_bench); }
