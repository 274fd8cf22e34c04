// Logarithm of 2, the lemniscate constant (by each of its three formulas) and
// the Euler-Mascheroni constant by the built program (run as a child, all
// its threads) beside MPFR on one thread in the same run, with the decimal
// digits compared.
//
//   bench_constants_vs_mpfr <kalvenor executable> [digits ...]
//
// Default digit counts 10^6 and 10^7 ("1e6" is accepted). For each constant,
// algorithm and count the program runs "custom <constant> -algorithm:<name>
// -dec:<digits> -hex:0" in a fresh temporary folder; "ours" is the "Total
// Computation Time:" it prints, "wall" the child's whole life. MPFR computes
// mpfr_log_ui(2), 2 pi / AGM(1, sqrt 2) and mpfr_const_euler at the digits'
// precision plus 64 bits (its caches emptied first), then mpfr_get_str, once
// per constant and count; "MPFR" is both together. The ratio is ours over MPFR's (below 1: faster);
// "digits agree" counts the leading digits our file and MPFR's string share.
// Exit code 1 when a run failed or fewer digits than asked agree.
#include <gmp.h>
#include <mpfr.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "mpfr_digits.h"
#include "program_runs.h"

namespace {

using Clock = std::chrono::steady_clock;
using kvp::bench::common_prefix;
using kvp::bench::mpfr_decimal_digits;

constexpr uint64_t kGuardDigits = 10;

struct Constant {
    const char* label;
    const char* name;                     // after "custom"
    std::vector<const char*> algorithms;  // a row each, beside one MPFR value
    void (*compute)(mpfr_ptr x);
};

void mpfr_lemniscate(mpfr_ptr x) {
    mpfr_t root;
    mpfr_init2(root, mpfr_get_prec(x));
    mpfr_sqrt_ui(root, 2, MPFR_RNDN);
    mpfr_set_ui(x, 1, MPFR_RNDN);
    mpfr_agm(root, x, root, MPFR_RNDN);
    mpfr_const_pi(x, MPFR_RNDN);
    mpfr_mul_2ui(x, x, 1, MPFR_RNDN);
    mpfr_div(x, x, root, MPFR_RNDN);
    mpfr_clear(root);
}

const Constant constants[] = {
    {"log(2)", "log:2", {"machin-primary"}, [](mpfr_ptr x) { mpfr_log_ui(x, 2, MPFR_RNDN); }},
    {"lemniscate", "lemniscate", {"gauss", "sebah", "agm-pi"}, mpfr_lemniscate},
    {"gamma", "gamma", {"brent-refined"}, [](mpfr_ptr x) { mpfr_const_euler(x, MPFR_RNDN); }},
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::printf("usage: %s <kalvenor executable> [digits ...]\n", argv[0]);
        return 1;
    }
    const std::string executable = std::filesystem::absolute(argv[1]).string();
    std::vector<uint64_t> counts;
    for (int i = 2; i < argc; i++) counts.push_back(static_cast<uint64_t>(std::strtod(argv[i], nullptr)));
    if (counts.empty()) counts = {1000000, 10000000};

    std::printf("%-11s %-15s %10s %9s %9s %10s %9s %10s %9s %s\n", "constant", "algorithm", "digits", "ours",
                "wall", "MPFR value", "MPFR str", "MPFR", "ours/MPFR", "digits agree");
    std::fflush(stdout);
    bool failed = false;
    for (uint64_t digits : counts) {
        for (const Constant& constant : constants) {
            double value_seconds = 0, string_seconds = 0;
            const std::string theirs =
                mpfr_decimal_digits(constant.compute, digits, kGuardDigits, value_seconds, string_seconds);
            const double mpfr_seconds = value_seconds + string_seconds;
            for (const char* algorithm : constant.algorithms) {
                const std::vector<std::string> arguments = {"custom", constant.name,
                                                            std::string("-algorithm:") + algorithm,
                                                            "-dec:" + std::to_string(digits), "-hex:0"};
                const kvp::bench::ProgramRun ours = kvp::bench::run_program(executable, arguments);
                // Our file holds the integer part and `digits` digits after the point.
                const uint64_t agree = ours.failure.empty() ? common_prefix(ours.digits, theirs) : 0;
                const uint64_t integer_digits = ours.digits.size() > digits ? ours.digits.size() - digits : 1;
                const bool ok = ours.failure.empty() && agree >= integer_digits + digits;
                failed = failed || !ok;
                std::printf("%-11s %-15s %10llu %9.3f %9.3f %10.3f %9.3f %10.3f %9.4f %llu%s%s\n", constant.label,
                            algorithm, static_cast<unsigned long long>(digits), ours.computation_seconds,
                            ours.wall_seconds, value_seconds, string_seconds, mpfr_seconds,
                            ours.failure.empty() ? ours.computation_seconds / mpfr_seconds : 0.0,
                            static_cast<unsigned long long>(agree), ok ? "" : "  (SHORT)",
                            ours.failure.empty() ? "" : ("  (ours: " + ours.failure + ")").c_str());
                std::fflush(stdout);
            }
        }
    }
    return failed ? 1 : 0;
}
