// The built program's Pi benchmark, run as a child process, beside GMP and
// MPFR in the same run, with the decimal digits of all three compared.
//
//   bench_pi_bench_vs_gmp_vs_mpfr <kalvenor executable> [--custom] [--busy-core] [sizes ...]
//
// Sizes are the benchmark's size names (default 1M 25m 100m: 1,048,576,
// 25,000,000 and 100,000,000 digits; 1b and larger only when named, and then
// only when the memory available now holds the run). Per size the program
// runs "<exe> pause:-2 priority:0 bench <size>" in a fresh temporary folder
// with stdin from /dev/null; with --custom it runs
// "<exe> pause:-2 priority:0 custom pi -dec:<digits> -hex:0" instead, which
// computes the same digits. "ours" is the "Total Computation Time:" the
// program prints, "wall" its "Start-to-End Wall Time:", "CPU %" its "CPU
// Utilization:" (100 a core), "life" the child's whole life as seen from here
// (start-up, checks, writing and verifying the digit file included). "GMP" is
// the mpz Chudnovsky splitting on one thread, its square root and division at
// 10^(digits + 10) and mpz_get_str; "MPFR" is mpfr_const_pi at the digits'
// precision plus 64 bits (its cache emptied first) and mpfr_get_str. Ratios
// are ours over theirs (below 1: faster); "wall/ours" is the run's wall time
// over its own computation time. "digits agree" counts the digits after the
// point on which our file, GMP's and MPFR's strings agree, out of the size's
// digits.
//
// With --busy-core each size runs a second time beside a competing
// single-threaded busy loop (a child process spinning on one core, started
// just before and killed just after): "busy" is that run's computation time
// and "busy/ours" its ratio to the quiet run's. GMP and MPFR run once, quiet.
// The exit code is 1 when a run failed or a digit disagreed.
#include <gmp.h>
#include <mpfr.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_support.h"
#include "gmp_chudnovsky.h"
#include "menus/compute/pi_benchmark.h"
#include "platform/system/system_info.h"
#include "program_runs.h"

namespace {

using kvp::bench::printed_figure;

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr uint64_t kGuardDigits = 10;
// Peak memory a digit, rounded up from runs at 25m and 100m: the program
// (its tables, the digit file's buffers and all) and GMP's splitting and
// string, which run one after the other.
constexpr double kOurBytesPerDigit = 18;
constexpr double kGmpBytesPerDigit = 12;

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// ---- our program ----

kvp::bench::ProgramRun run_ours(const std::string& executable, const std::string& size_name, uint64_t digits,
                                bool custom) {
    if (custom) return kvp::bench::run_program(executable, {"custom", "pi", "-dec:" + std::to_string(digits), "-hex:0"});
    return kvp::bench::run_program(executable, {"bench", size_name});
}

// A child process that spins on one core until it is killed.
class BusyCore {
public:
    BusyCore() {
        pid_ = fork();
        if (pid_ == 0) {
            for (;;) __asm__ volatile("" ::: "memory");
        }
        if (pid_ < 0) throw std::runtime_error("fork failed");
    }
    ~BusyCore() {
        kill(pid_, SIGKILL);
        int status = 0;
        while (waitpid(pid_, &status, 0) < 0) {
        }
    }
    BusyCore(const BusyCore&) = delete;
    BusyCore& operator=(const BusyCore&) = delete;

private:
    pid_t pid_;
};

// ---- GMP and MPFR ----

// "3" and the digits after the point, GMP's; the seconds in `seconds`.
std::string gmp_digits(uint64_t digits, double& seconds) {
    const Clock::time_point start = Clock::now();
    std::string text = kvp::bench::gmp_chudnovsky_text(digits + kGuardDigits);
    seconds = seconds_since(start);
    return text;
}

// "3" and the digits after the point, MPFR's; the seconds of mpfr_const_pi
// and of mpfr_get_str.
std::string mpfr_digits(uint64_t digits, double& pi_seconds, double& string_seconds) {
    const uint64_t bits = static_cast<uint64_t>(std::ceil(static_cast<double>(digits) * 3.321928094887362)) + 64;
    mpfr_t pi;
    mpfr_init2(pi, static_cast<mpfr_prec_t>(bits));
    mpfr_free_cache();
    const Clock::time_point start = Clock::now();
    mpfr_const_pi(pi, MPFR_RNDN);
    pi_seconds = seconds_since(start);
    const Clock::time_point converted = Clock::now();
    mpfr_exp_t exponent = 0;
    char* raw = mpfr_get_str(nullptr, &exponent, 10, digits + 1 + kGuardDigits, pi, MPFR_RNDN);
    string_seconds = seconds_since(converted);
    std::string text = raw;
    mpfr_free_str(raw);
    mpfr_clear(pi);
    mpfr_free_cache();
    return text;
}

// Leading characters that two texts share.
uint64_t common_prefix(const std::string& a, const std::string& b) {
    uint64_t n = 0;
    while (n < a.size() && n < b.size() && a[n] == b[n]) n++;
    return n;
}

// ---- the table ----

std::string format_seconds(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", seconds);
    return text;
}

int run_bench(int argc, char** argv) {
    if (argc < 2) {
        std::printf("usage: %s <kalvenor executable> [--custom] [sizes ...]\n", argv[0]);
        return 1;
    }
    const std::string executable = fs::absolute(argv[1]).string();
    bool custom = false;
    bool busy_core = false;
    std::vector<std::string> sizes;
    for (int i = 2; i < argc; i++) {
        if (std::strcmp(argv[i], "--custom") == 0) {
            custom = true;
        } else if (std::strcmp(argv[i], "--busy-core") == 0) {
            busy_core = true;
        } else {
            sizes.emplace_back(argv[i]);
        }
    }
    if (sizes.empty()) sizes = {"1M", "25m", "100m"};
    const auto& index = kvp::benchmark_size_by_name();
    for (const std::string& size : sizes) {
        if (index.find(size) == index.end()) {
            std::printf("unknown benchmark size: %s\n", size.c_str());
            return 1;
        }
    }

    std::printf("Running \"%s\" in the %s form%s.\n\n", executable.c_str(), custom ? "custom" : "bench",
                busy_core ? ", each size also beside a busy core" : "");
    std::printf("%5s %12s %9s %9s %7s %9s", "size", "digits", "ours", "wall", "CPU %", "life");
    if (busy_core) std::printf(" %9s %9s", "busy", "busy/ours");
    std::printf(" %9s %9s %9s %9s %9s %9s %9s %s\n", "GMP", "MPFR pi", "MPFR str", "MPFR", "ours/GMP", "ours/MPFR",
                "wall/ours", "digits agree");
    std::fflush(stdout);
    bool failed = false;
    for (const std::string& size : sizes) {
        const uint64_t digits = index.find(size)->second->digits;
        const double need = double(digits) * std::max(kOurBytesPerDigit, kGmpBytesPerDigit);
        const double available = double(kvp::read_meminfo());
        if (need > 0.9 * available) {
            std::printf("%5s %12llu needs about %.1f GB, %.1f GB available; skipped\n", size.c_str(),
                        static_cast<unsigned long long>(digits), need / 1e9, available / 1e9);
            std::fflush(stdout);
            continue;
        }
        const kvp::bench::ProgramRun ours = run_ours(executable, size, digits, custom);
        kvp::bench::ProgramRun busy;
        if (busy_core) {
            BusyCore spinning;
            busy = run_ours(executable, size, digits, custom);
        }
        double t_gmp = 0, t_mpfr_pi = 0, t_mpfr_str = 0;
        std::string gmp_text = gmp_digits(digits, t_gmp);
        const std::string mpfr_text = mpfr_digits(digits, t_mpfr_pi, t_mpfr_str);
        const double t_mpfr = t_mpfr_pi + t_mpfr_str;

        // "3" and the size's digits are compared.
        uint64_t agree = std::min(common_prefix(mpfr_text, gmp_text), digits + 1);
        agree = std::min(agree, common_prefix(mpfr_text, ours.digits));
        agree = agree > 0 ? agree - 1 : 0;
        std::string verdict = std::to_string(agree);
        if (!ours.failure.empty()) {
            verdict += "  (ours: " + ours.failure + ")";
        } else if (ours.digits.size() != digits + 1) {
            verdict += "  (our file holds " + std::to_string(ours.digits.size() - 1) + " digits)";
        } else if (agree < digits) {
            verdict += "  (SHORT)";
        }
        if (busy_core) {
            if (!busy.failure.empty()) {
                verdict += "  (busy: " + busy.failure + ")";
            } else if (busy.digits != ours.digits) {
                verdict += "  (busy run's digits differ)";
            }
        }
        if (verdict.find('(') != std::string::npos) failed = true;
        // A run that printed no time shows "-" for it and its ratios.
        const double t_ours = ours.computation_seconds;
        const auto figure = [&](double seconds) { return t_ours < 0 ? std::string("-") : format_seconds(seconds); };
        std::printf("%5s %12llu %9s %9s %7s %9.3f", size.c_str(), static_cast<unsigned long long>(digits),
                    figure(t_ours).c_str(), printed_figure(ours.program_wall_seconds, "%.3f").c_str(),
                    printed_figure(ours.cpu_percent, "%.1f").c_str(), ours.wall_seconds);
        if (busy_core) {
            const double t_busy = busy.computation_seconds;
            std::printf(" %9s %9s", printed_figure(t_busy, "%.3f").c_str(),
                        t_busy < 0 ? "-" : figure(t_busy / t_ours).c_str());
        }
        std::printf(" %9.3f %9.3f %9.3f %9.3f %9s %9s %9s %s\n", t_gmp, t_mpfr_pi, t_mpfr_str, t_mpfr,
                    figure(t_ours / t_gmp).c_str(), figure(t_ours / t_mpfr).c_str(),
                    ours.program_wall_seconds < 0 ? "-" : figure(ours.program_wall_seconds / t_ours).c_str(),
                    verdict.c_str());
        std::fflush(stdout);
    }
    return failed ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) { return kvp::bench::main_reporting_failures(argc, argv, run_bench); }
