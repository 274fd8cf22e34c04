// The same computation reached through the console menus and from the
// command line: Pi by the example file pi-chudnovsky chosen in "Custom
// Compute a Constant" by a scripted stdin (constant 10, the file, the
// digits, eight tasks, start), the same file as "custom custom:pi-chudnovsky
// -TD:8", the built-in "custom pi -TD:8" and mpfr_const_pi on one thread.
//
//   bench_menu_vs_command_line <kalvenor executable> [digits] [rounds]
//
// digits defaults to 1000000, rounds (runs of each of ours, the median kept)
// to 5. Exit code 1 when a run failed or its digits differ from MPFR's.
#include <gmp.h>
#include <mpfr.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "mpfr_digits.h"
#include "program_runs.h"

namespace {

struct Row {
    const char* label;
    std::vector<std::string> arguments;
    std::string script;
    double median = 0;
    bool ok = true;
};

uint64_t common_prefix(const std::string& a, const std::string& b) {
    const uint64_t n = std::min(a.size(), b.size());
    uint64_t i = 0;
    while (i < n && a[i] == b[i]) i++;
    return i;
}

}  // namespace

int main(int argc, char** argv) {
    namespace fs = std::filesystem;
    if (argc < 2) {
        std::printf("usage: %s <kalvenor executable> [digits] [rounds]\n", argv[0]);
        return 1;
    }
    const std::string executable = fs::absolute(argv[1]).string();
    const uint64_t digits = argc > 2 ? static_cast<uint64_t>(std::strtod(argv[2], nullptr)) : 1000000;
    const int rounds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 5;
    const std::string count = std::to_string(digits);

    double value_seconds = 0, string_seconds = 0;
    const std::string theirs = kvp::bench::mpfr_decimal_digits(
        [](mpfr_ptr x) { mpfr_const_pi(x, MPFR_RNDN); }, digits, 10, value_seconds, string_seconds);
    const double mpfr_seconds = value_seconds + string_seconds;

    // Main menu 3; constant 1 -> 10 (a formula file) -> its name; digits 3;
    // parallelism 8 -> task decomposition 2 -> 8 -> done 0; start 0.
    std::vector<Row> rows = {
        {"menus", {}, "3\n1\n10\npi-chudnovsky\n3\n" + count + "\n8\n2\n8\n0\n0\n"},
        {"command line", {"custom", "custom:pi-chudnovsky", "-dec:" + count, "-TD:8"}, ""},
        {"built-in", {"custom", "pi", "-dec:" + count, "-TD:8"}, ""},
    };
    bool all_ok = true;
    for (Row& row : rows) {
        std::vector<double> times;
        for (int r = 0; r < rounds; r++) {
            const kvp::bench::ProgramRun run = kvp::bench::run_program(executable, row.arguments, row.script);
            if (!run.failure.empty()) {
                std::printf("%s: %s\n", row.label, run.failure.c_str());
                row.ok = false;
                break;
            }
            if (common_prefix(run.digits, theirs) < digits + 1) row.ok = false;
            times.push_back(run.computation_seconds);
        }
        if (!times.empty()) {
            std::sort(times.begin(), times.end());
            row.median = times[times.size() / 2];
        }
        all_ok = all_ok && row.ok;
    }

    std::printf("Pi to %llu digits, ours with 8 tasks (median of %d runs), MPFR on one thread\n\n",
                static_cast<unsigned long long>(digits), rounds);
    std::printf("%-14s %10s %14s %14s %10s %s\n", "run", "seconds", "/command line", "/built-in", "MPFR/this",
                "digits");
    for (const Row& row : rows) {
        std::printf("%-14s %10.3f %14.3f %14.3f %10.1f %s\n", row.label, row.median, row.median / rows[1].median,
                    row.median / rows[2].median, mpfr_seconds / row.median, row.ok ? "agree" : "DIFFER");
    }
    std::printf("%-14s %10.3f\n", "mpfr_const_pi", mpfr_seconds);
    return all_ok ? 0 : 1;
}
