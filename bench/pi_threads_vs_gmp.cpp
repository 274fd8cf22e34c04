// Thread scaling of Pi in memory: the built program runs one "CustomCompute"
// configuration file per thread count, each with as many tasks as threads,
// beside GMP's Chudnovsky splitting on one thread in the same run.
//
//   bench_pi_threads_vs_gmp <kalvenor executable> [--runs N] [digits] [threads ...]
//
// Digits default to 10^8 ("1e6" is 10^6); threads to 1 2 4 8 and all cores
// (std::thread::hardware_concurrency()), deduplicated and sorted. With
// --runs N each count runs N times in a row and its row shows the fastest
// run: on a machine whose speed drifts from one minute to the next, the
// best of a few is the figure least moved by the rest of the machine. Per count N
// the file asks for Pi by "chudnovsky" in Mode "ram", "pushpool" with
// WorkerThreads N and TaskDecomposition N, the "mmap" allocator and a
// verified text file in a temporary folder under the system's (removed at
// the end), and the program runs as "<exe> pause:-2 priority:0 config <file>"
// in that folder with stdin from /dev/null.
//
//   computation s  the "Total Computation Time:" the program prints
//   spread         the slowest run's computation s over the fastest's
//   wall s         its "Start-to-End Wall Time:"
//   life s         the child's whole life as seen from here (start-up,
//                  writing and verifying the digit file included)
//   CPU %          its "CPU Utilization:" (user time, 100 = one core)
//   speed-up       computation s of the fewest threads (1 by default) over
//                  the row's
//   machine        the speed-up the machine's cores give on as many
//                  threads of a plain AVX2 multiply-add loop (machine_scaling.h),
//                  over the fewest threads, timed just before the row: the
//                  most any program's threads reach here
//   of machine     speed-up over machine
//   GMP / ours     GMP's seconds over the row's computation s (above 1:
//                  ours is faster)
//   digits         "same" when the digit file equals the first run's byte
//                  for byte and its digits agree with GMP's
//
// GMP (the splitting, its square root and division at 10^(digits + 10) and
// mpz_get_str) runs once, first, so every row can show its ratio as it
// ends. The table is Markdown, to paste in an issue note. The exit code is 1
// when a run failed or its digits differ.
#include <stdlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench_support.h"
#include "core/text_format.h"
#include "gmp_chudnovsky.h"
#include "machine_scaling.h"
#include "platform/memory/mapped_memory.h"
#include "platform/parallel/parallel_framework.h"
#include "platform/parallel/parallelism.h"
#include "platform/system/system_info.h"
#include "platform/system/thread_limits.h"
#include "program_runs.h"
#include "swap_sessions.h"

namespace {

namespace fs = std::filesystem;

constexpr uint64_t kSeed = 1;
constexpr uint64_t kDefaultDigits = 100000000;
constexpr uint64_t kGuardDigits = 10;
// GMP's peak a digit, from the runs of the Pi benchmark beside MPFR.
constexpr double kGmpBytesPerDigit = 12;

// main_in_own_folder takes a plain function; the folder it removes is made
// before it is called.
std::string g_folder;

// The in-memory session of Pi on `threads` threads and as many tasks, its
// digits written to `folder`.
std::unique_ptr<kvp::NormalFloatSessionB> threads_session(uint64_t digits, uint64_t threads,
                                                          const fs::path& folder) {
    // The planning's lines (NUMA mappings) would land above the table.
    const kvp::bench::KeptConsole quiet;
    kvp::SharedSlot<kvp::ParallelConfig> parallelism =
        std::make_shared<std::unique_ptr<kvp::ParallelConfig>>(std::make_unique<kvp::ParallelConfig>());
    kvp::set_task_decomposition(**parallelism, threads);
    (*parallelism)->framework->WorkerThreads = threads;
    std::unique_ptr<kvp::NormalFloatSessionB> session = kvp::bench::ram_session(kSeed, digits, parallelism);
    session->settings().output->set_path(folder.string());
    // Interleaving on a NUMA machine would be a second variable beside the threads.
    session->allocator_slot() = std::make_unique<kvp::MmapAllocator>();
    return session;
}

int run_bench(int argc, char** argv) {
    if (argc < 2) {
        std::printf("usage: %s <kalvenor executable> [digits] [threads ...]\n", argv[0]);
        return 2;
    }
    const std::string executable = fs::absolute(argv[1]).string();
    // --runs N may stand anywhere after the executable.
    std::vector<char*> words(argv, argv + argc);
    long runs = 1;
    for (size_t i = 2; i + 1 < words.size(); i++) {
        if (std::string(words[i]) == "--runs") {
            runs = std::strtol(words[i + 1], nullptr, 10);
            words.erase(words.begin() + static_cast<long>(i), words.begin() + static_cast<long>(i) + 2);
            break;
        }
    }
    const int count = static_cast<int>(words.size());
    const uint64_t digits = count > 2 ? static_cast<uint64_t>(std::strtod(words[2], nullptr)) : kDefaultDigits;
    const uint64_t cores = std::max(1u, std::thread::hardware_concurrency());
    std::vector<uint64_t> threads = kvp::bench::counts_from_arguments(count, words.data(), 3, {1, 2, 4, 8, cores});
    std::sort(threads.begin(), threads.end());
    threads.erase(std::unique(threads.begin(), threads.end()), threads.end());
    if (digits < 1000 || threads.front() == 0 || threads.back() > kvp::max_task_decomposition || runs < 1 ||
        runs > 100) {
        std::printf("usage: %s <kalvenor executable> [--runs N] [digits] [threads ...], digits at least 1000, "
                    "threads 1 to %llu, runs 1 to 100\n",
                    argv[0], static_cast<unsigned long long>(kvp::max_task_decomposition));
        return 2;
    }
    const fs::path folder = g_folder;

    // The most threads need the most memory; GMP runs alone before them.
    const uint64_t need = threads_session(digits, threads.back(), folder)->required_memory();
    const double peak = std::max(double(need), kGmpBytesPerDigit * double(digits));
    const double available = double(kvp::read_meminfo());
    if (peak > 0.9 * available) {
        std::printf("Pi to %s digits needs about %.1f GB, %.1f GB available\n", kvp::to_string_commas(digits).c_str(),
                    peak / 1e9, available / 1e9);
        return 1;
    }

    std::printf("Pi to %s decimal digits, \"chudnovsky\" in Mode \"ram\", tasks = threads, through \"%s config\"\n",
                kvp::to_string_commas(digits).c_str(), executable.c_str());
    std::printf("cores: %llu (std::thread::hardware_concurrency), %llu this process may use\n",
                static_cast<unsigned long long>(cores),
                static_cast<unsigned long long>(kvp::allowed_processors()));
    std::fflush(stdout);
    std::string gmp_text;
    const double t_gmp =
        kvp::bench::best_seconds(1, [&] { gmp_text = kvp::bench::gmp_chudnovsky_text(digits + kGuardDigits); });
    std::printf("GMP, mpz Chudnovsky on 1 thread (with mpz_get_str): %.3f s\n\n", t_gmp);
    const std::string speed_up = "speed-up vs " + std::to_string(threads.front());
    if (runs > 1) std::printf("each row: the fastest of %ld runs\n\n", runs);
    std::printf("| threads | computation s | spread | wall s | life s | CPU %% | %s | machine | of machine | GMP / ours | "
                "digits |\n",
                speed_up.c_str());
    std::printf("|--------:|--------------:|-------:|-------:|-------:|------:|%s:|--------:|-----------:|-----------:|"
                ":-------|\n",
                std::string(speed_up.size() + 1, '-').c_str());
    std::fflush(stdout);

    const fs::path reference = folder / "reference-digits.txt";
    double base = -1;
    bool all_ok = true;
    for (const uint64_t n : threads) {
        const double machine = kvp::bench::machine_speed_up(n, threads.front());
        const std::string config = "pi-" + std::to_string(n) + ".cfg";
        kvp::bench::write_session(folder / config, threads_session(digits, n, folder)->to_config());
        // Every run's digits are checked; the row shows the fastest run.
        kvp::bench::ProgramRun run;
        std::string verdict = "same";
        double slowest = -1;
        for (long r = 0; r < runs; r++) {
            kvp::bench::ProgramRun next = kvp::bench::run_program_in(folder, executable, {"config", config});
            const fs::path file = kvp::bench::decimal_digit_file(folder);
            std::string seen = "same";
            if (!next.failure.empty()) {
                seen = next.failure;
            } else if (next.digits.size() != digits + 1 || gmp_text.compare(0, digits + 1, next.digits) != 0) {
                seen = "DIFFERS from GMP's";
            } else if (!fs::exists(reference)) {
                fs::rename(file, reference);
            } else if (!kvp::bench::same_files(reference, file)) {
                seen = "DIFFERS from the first run's";
            }
            if (seen != "same") {
                all_ok = false;
                std::fprintf(stderr, "%s\n", kvp::bench::output_tail(next).c_str());
                if (verdict == "same") verdict = seen;
            }
            // Each run writes the same name; the next one must not find this file.
            if (!file.empty() && fs::exists(file)) fs::remove(file);
            if (next.failure.empty()) slowest = std::max(slowest, next.computation_seconds);
            const bool faster = next.failure.empty() &&
                                (r == 0 || !run.failure.empty() || next.computation_seconds < run.computation_seconds);
            if (r == 0 || faster) run = std::move(next);
        }

        const double t = run.failure.empty() ? run.computation_seconds : -1;
        if (n == threads.front()) base = t;
        const double ours = t > 0 && base > 0 ? base / t : -1;
        std::printf("| %7llu | %13s | %6s | %6s | %6.1f | %5s | %*s | %7.2f | %10s | %10s | %s |\n",
                    static_cast<unsigned long long>(n), kvp::bench::printed_figure(t, "%.3f").c_str(),
                    t > 0 ? kvp::bench::printed_figure(slowest / t, "%.2f").c_str() : "-",
                    kvp::bench::printed_figure(run.program_wall_seconds, "%.3f").c_str(), run.wall_seconds,
                    kvp::bench::printed_figure(run.cpu_percent, "%.0f").c_str(), static_cast<int>(speed_up.size()),
                    ours > 0 ? kvp::bench::printed_figure(ours, "%.2f").c_str() : "-", machine,
                    ours > 0 ? kvp::bench::printed_figure(ours / machine, "%.2f").c_str() : "-",
                    t > 0 ? kvp::bench::printed_figure(t_gmp / t, "%.2f").c_str() : "-", verdict.c_str());
        std::fflush(stdout);
    }
    return all_ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    g_folder = (fs::temp_directory_path() / "kalvenor-threads-XXXXXX").string();
    if (mkdtemp(g_folder.data()) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    return kvp::bench::main_in_own_folder(argc, argv, g_folder.c_str(), run_bench);
}
