// Pi in swap mode by the example formula pi-chudnovsky beside the built-in
// constant's swap path: "custom custom:pi-chudnovsky -mode:swap" and "custom
// pi -mode:swap" on the same far-memory folder with the same memory cap,
// beside the in-memory run of the same file and mpfr_const_pi on one thread.
// Ours run with 8 tasks.
//
//   bench_formula_swap_vs_builtin <kalvenor executable> [digits ...]
//
// Default digit counts 10^6 and 10^7 ("1e6" is accepted). The far memory is
// two RAID 0 paths in a fresh folder under KALVENOR_SWAP_FOLDER (default:
// the current folder, so that it lies on a local disk rather than in a
// memory file system), removed afterwards; the memory cap is
// KALVENOR_SWAP_MEMORY (default "16M": below what the plans accept, so each
// runs at the least its plan takes). Each of ours runs 3 times up to 10^6
// digits and once above; the median is kept. Exit code 1 when a run failed
// or its digits differ from MPFR's.
#include <gmp.h>
#include <mpfr.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "formula_rows.h"
#include "mpfr_digits.h"
#include "program_runs.h"

namespace {

struct Row {
    const char* label;
    std::vector<std::string> arguments;
    double median = 0;
    bool ok = true;
};

const char* environment_or(const char* name, const char* fallback) {
    const char* value = std::getenv(name);
    return value != nullptr && value[0] != 0 ? value : fallback;
}

}  // namespace

int main(int argc, char** argv) {
    namespace fs = std::filesystem;
    if (argc < 2) {
        std::printf("usage: %s <kalvenor executable> [digits ...]\n", argv[0]);
        return 1;
    }
    const std::string executable = fs::absolute(argv[1]).string();
    const std::vector<uint64_t> sizes = kvp::bench::digit_counts(argc, argv);

    const fs::path swap_parent = fs::absolute(environment_or("KALVENOR_SWAP_FOLDER", ".")).lexically_normal();
    std::string swap_root = (swap_parent / "kalvenor-swap-XXXXXX").string();
    if (mkdtemp(swap_root.data()) == nullptr) {
        std::printf("cannot make a far-memory folder in %s\n", swap_parent.c_str());
        return 1;
    }
    const fs::path swap_folder = swap_root;
    const std::string lane0 = (swap_folder / "lane0").string() + "/";
    const std::string lane1 = (swap_folder / "lane1").string() + "/";
    fs::create_directories(lane0);
    fs::create_directories(lane1);
    const std::string cap = environment_or("KALVENOR_SWAP_MEMORY", "16M");

    bool all_ok = true;
    for (const uint64_t digits : sizes) {
        const std::string count = "-dec:" + std::to_string(digits);
        const int rounds = digits <= 1000000 ? 3 : 1;
        double value_seconds = 0, string_seconds = 0;
        const std::string theirs = kvp::bench::mpfr_decimal_digits(
            [](mpfr_ptr x) { mpfr_const_pi(x, MPFR_RNDN); }, digits, 10, value_seconds, string_seconds);
        const double mpfr_seconds = value_seconds + string_seconds;

        const std::vector<std::string> swap = {"-mode:swap", "-M:" + cap, "-swap:raid0", lane0, lane1};
        std::vector<Row> rows = {
            {"formula swap", {"custom", "custom:pi-chudnovsky", count, "-TD:8"}},
            {"built-in swap", {"custom", "pi", count, "-TD:8"}},
            {"formula memory", {"custom", "custom:pi-chudnovsky", count, "-TD:8"}},
        };
        for (int i = 0; i < 2; i++) rows[i].arguments.insert(rows[i].arguments.end(), swap.begin(), swap.end());

        for (Row& row : rows) {
            std::vector<double> times;
            for (int r = 0; r < rounds; r++) {
                const kvp::bench::ProgramRun run = kvp::bench::run_program(executable, row.arguments);
                if (!run.failure.empty()) {
                    std::printf("%s: %s\n", row.label, run.failure.c_str());
                    row.ok = false;
                    break;
                }
                if (kvp::bench::common_prefix(run.digits, theirs) < digits + 1) row.ok = false;
                times.push_back(run.computation_seconds);
            }
            if (!times.empty()) {
                std::sort(times.begin(), times.end());
                row.median = times[times.size() / 2];
            }
            all_ok = all_ok && row.ok;
        }

        std::printf("\nPi to %llu digits, ours with 8 tasks (median of %d), swap runs with -M:%s on %s, MPFR on one "
                    "thread\n\n",
                    static_cast<unsigned long long>(digits), rounds, cap.c_str(), swap_folder.c_str());
        std::printf("%-16s %10s %15s %15s %10s %s\n", "run", "seconds", "/built-in swap", "/formula memory",
                    "MPFR/this", "digits");
        for (const Row& row : rows) {
            if (row.median <= 0) {
                std::printf("%-16s %10s\n", row.label, "failed");
                continue;
            }
            const double builtin = rows[1].median > 0 ? row.median / rows[1].median : 0;
            const double memory = rows[2].median > 0 ? row.median / rows[2].median : 0;
            std::printf("%-16s %10.3f %15.3f %15.3f %10.1f %s\n", row.label, row.median, builtin, memory,
                        mpfr_seconds / row.median, row.ok ? "agree" : "DIFFER");
        }
        std::printf("%-16s %10.3f\n", "mpfr_const_pi", mpfr_seconds);
    }
    std::error_code ignored;
    fs::remove_all(swap_folder, ignored);
    return all_ok ? 0 : 1;
}
