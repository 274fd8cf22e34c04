// What loading a user series costs: the exact analysis its polynomial data
// runs once (the convergence proof of the hypergeometric form and the zero
// isolation behind both size models), for random polynomials of degree 1 to
// 16 and for the largest input a formula may give (63 coefficients of 64-bit
// magnitude), beside the time of a whole computation the analysis would
// precede: "custom pi -dec:<digits> -TD:8".
//
//   bench_series_analysis <kalvenor executable> [digits] [cases]
//
// Each degree runs `cases` (default 9) random hypergeometric series that pass
// the convergence check; the figure is the median and the slowest of them,
// with the ratio of each to the computation time. digits defaults to
// 1000000.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "core/exceptions.h"
#include "formulas/polynomials/series_poly_data.h"
#include "program_runs.h"

namespace {

using kvp::Polynomials::CoefficientList;
using kvp::Polynomials::SeriesHyperdescent_PolyData;
using kvp::Polynomials::SeriesHypergeometric_PolyData;

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// n coefficients uniform in [-limit, limit], the top one non-zero.
CoefficientList random_list(uint64_t n, int64_t limit, std::mt19937_64& rng) {
    std::uniform_int_distribution<int64_t> pick(-limit, limit);
    CoefficientList list(n);
    for (int64_t& c : list) c = pick(rng);
    while (list.back() == 0) list.back() = pick(rng);
    return list;
}

// The time of one analysis, or a negative figure when the data refuses it.
double time_hypergeometric(CoefficientList P, CoefficientList Q, CoefficientList R) {
    const auto start = std::chrono::steady_clock::now();
    try {
        SeriesHypergeometric_PolyData data(std::move(P), std::move(Q), std::move(R));
    } catch (const kvp::InvalidParametersException&) {
        return -1;
    }
    return seconds_since(start);
}

double time_hyperdescent(CoefficientList P, CoefficientList Q) {
    const auto start = std::chrono::steady_clock::now();
    try {
        SeriesHyperdescent_PolyData data(std::move(P), std::move(Q));
    } catch (const kvp::InvalidParametersException&) {
        return -1;
    }
    return seconds_since(start);
}

struct Figures {
    double median = 0;
    double slowest = 0;
    uint64_t refused = 0;
};

Figures summarise(std::vector<double> times, uint64_t refused) {
    std::sort(times.begin(), times.end());
    return {times[times.size() / 2], times.back(), refused};
}

// Hypergeometric series of degree d with coefficients below 2^bits: Q drawn
// at random and R a third of it plus a little noise, so that most pass.
Figures hypergeometric_of_degree(uint64_t d, int bits, uint64_t cases, std::mt19937_64& rng) {
    const int64_t limit = bits >= 63 ? INT64_MAX : (int64_t(1) << bits) - 1;
    std::vector<double> times;
    uint64_t refused = 0;
    while (times.size() < cases) {
        CoefficientList Q = random_list(d + 1, limit, rng);
        CoefficientList R(Q.size());
        std::uniform_int_distribution<int64_t> noise(-3, 3);
        for (uint64_t i = 0; i < Q.size(); i++) R[i] = Q[i] / 3 + noise(rng);
        if (R.back() == 0) R.back() = 1;
        const double t = time_hypergeometric(random_list(d + 1, 1000, rng), std::move(Q), std::move(R));
        if (t < 0) {
            refused++;
        } else {
            times.push_back(t);
        }
    }
    return summarise(times, refused);
}

Figures hyperdescent_of_degree(uint64_t d, int bits, uint64_t cases, std::mt19937_64& rng) {
    const int64_t limit = bits >= 63 ? INT64_MAX : (int64_t(1) << bits) - 1;
    std::vector<double> times;
    uint64_t refused = 0;
    while (times.size() < cases) {
        const double t = time_hyperdescent({1}, random_list(d + 1, limit, rng));
        if (t < 0) {
            refused++;
        } else {
            times.push_back(t);
        }
    }
    return summarise(times, refused);
}

void print_row(const char* form, uint64_t degree, int bits, const Figures& f, double compute_seconds) {
    std::printf("%-15s %6llu %5d %12.6f %12.6f %10.4f%% %10.4f%% %8llu\n", form,
                static_cast<unsigned long long>(degree), bits, f.median, f.slowest,
                100.0 * f.median / compute_seconds, 100.0 * f.slowest / compute_seconds,
                static_cast<unsigned long long>(f.refused));
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    namespace fs = std::filesystem;
    if (argc < 2) {
        std::printf("usage: %s <kalvenor executable> [digits] [cases]\n", argv[0]);
        return 1;
    }
    const std::string executable = fs::absolute(argv[1]).string();
    const uint64_t digits = argc > 2 ? static_cast<uint64_t>(std::strtod(argv[2], nullptr)) : 1000000;
    const uint64_t cases = argc > 3 ? std::strtoull(argv[3], nullptr, 10) : 9;

    const kvp::bench::ProgramRun pi = kvp::bench::run_program(
        executable, {"custom", "pi", "-dec:" + std::to_string(digits), "-hex:0", "-TD:8"});
    if (!pi.failure.empty()) {
        std::printf("custom pi failed: %s\n", pi.failure.c_str());
        return 1;
    }
    std::printf("custom pi -dec:%llu -TD:8: %.3f s computation, %.3f s wall\n\n",
                static_cast<unsigned long long>(digits), pi.computation_seconds, pi.wall_seconds);
    std::printf("%-15s %6s %5s %12s %12s %11s %11s %8s\n", "form", "degree", "bits", "median s", "slowest s",
                "median/pi", "slowest/pi", "refused");

    std::mt19937_64 rng(20261219);
    for (uint64_t d = 1; d <= 16; d++) {
        print_row("hypergeometric", d, 20, hypergeometric_of_degree(d, 20, cases, rng), pi.computation_seconds);
    }
    for (uint64_t d = 1; d <= 16; d++) {
        print_row("hypergeometric", d, 63, hypergeometric_of_degree(d, 63, cases, rng), pi.computation_seconds);
    }
    // The largest accepted input: 63 coefficients of 64-bit magnitude.
    const uint64_t worst_cases = std::max<uint64_t>(1, cases / 3);
    print_row("hyperdescent", 62, 63, hyperdescent_of_degree(62, 63, worst_cases, rng), pi.computation_seconds);
    print_row("hypergeometric", 62, 63, hypergeometric_of_degree(62, 63, worst_cases, rng), pi.computation_seconds);
    return 0;
}
