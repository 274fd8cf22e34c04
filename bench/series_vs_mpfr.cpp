// Every built-in series end to end at a large size, through the start-up
// tables (the FFT, and the Vector Transform above it): its plan is run
// through the parts loop, P/Q is finished with the series' coefficients in
// MPFR and compared with MPFR's own value of the constant, which is timed in
// the same run.
//
//   bench_series_vs_mpfr [words ...]
//
// Sizes in 64-bit words (default 10^5; "1e5" is 10^5). Figures are seconds
// of one run with 4 tasks ("ours"; Pi also with 1), MPFR's time for its
// value of the constant (its caches emptied first), and the words on which
// the two agree. MPFR's zeta(3) takes minutes above 5,000 words and its
// Catalan's constant above 20,000: there the first series of the constant is
// the others' oracle (a different formula) and MPFR's time is "-". A value
// that agrees on fewer than words - 3 words is marked "(SHORT)" and the
// program exits with 1. The values are the end-to-end test's
// (tests/series/planning/series_values.h).
#include <gmp.h>
#include <mpfr.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "algorithms/algorithm_registrations.h"
#include "algorithms/module_tables.h"
#include "algorithms/transform_tables.h"
#include "bench_support.h"
#include "numbers/compute_context.h"
#include "numbers/number_views.h"
#include "platform/parallel/parallel_framework.h"
#include "series/planning/psr_plan.h"
#include "series/planning/series_values.h"
#include "support/lemniscate_oracle.h"

namespace {

using namespace kvp;
using test::Mpfr;

constexpr uint64_t kTasks = 4;

double seconds_of(const std::function<void()>& f) {
    const auto start = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

struct ViewWords {
    explicit ViewWords(uint64_t words) : storage(words) {
        view.buffer = view.words = storage.data();
        view.capacity = words;
        view.sign = 1;
    }
    bench::AlignedWords storage;
    BigFloat64 view{};
};

// Runs the series on the program's tables and counts the seconds of the
// sums (the finish in MPFR not counted).
class Runner final : public test::SeriesRunnerOf<Runner> {
public:
    explicit Runner(uint64_t words) : words_(words), framework_(create_framework("pushpool")) {
        parallelizer_ = framework_->make_parallelizer();
        tables_ = &acquire_shared_mul_tables(2 * 64 * words + 4096);
    }
    uint64_t words() const { return words_; }
    mpfr_prec_t bits() const { return static_cast<mpfr_prec_t>(64 * words_ + 128); }

    // One value into out with `tds` tasks; its seconds.
    double time(const test::SeriesValue& value, uint64_t tds, mpfr_ptr out) {
        seconds_ = 0;
        value.value(*this, words_, tds, out);
        return seconds_;
    }

    template <SeriesForm F>
    void run_form(const PSR_SeriesB<F>& psr, uint64_t tds, mpfr_ptr out) {
        const PsrFigures& peak = psr.plan.peak;
        ViewWords P(peak.w1), Q(peak.w1), X(peak.w2), Y(F == SeriesForm::BinaryBBP ? peak.w3 : peak.w2);
        bench::AlignedWords scratch(peak.bytes / 8 + 1);
        seconds_ += seconds_of([&] {
            test::sum_by_plan(psr, tds, *parallelizer_, tables_, scratch.data(), P.view, Q.view, X.view, Y.view);
        });
        test::finish_series(psr, P.view, Q.view, out);
    }

private:
    uint64_t words_;
    std::unique_ptr<ParallelFramework> framework_;
    std::unique_ptr<Parallelizer> parallelizer_;
    TransformTableSet* tables_ = nullptr;
    double seconds_ = 0;
};

// Whole words on which x and y agree: floor(-log2|x/y - 1| / 64).
uint64_t agreeing_words(mpfr_srcptr x, mpfr_srcptr y) {
    Mpfr d(mpfr_get_prec(x));
    mpfr_sub(d.v, x, y, MPFR_RNDN);
    if (mpfr_zero_p(d.v)) return static_cast<uint64_t>(mpfr_get_prec(x) / 64);
    mpfr_div(d.v, d.v, y, MPFR_RNDN);
    mpfr_abs(d.v, d.v, MPFR_RNDN);
    mpfr_log2(d.v, d.v, MPFR_RNDN);
    const double bits = -mpfr_get_d(d.v, MPFR_RNDN);
    return bits <= 0 ? 0 : static_cast<uint64_t>(bits / 64);
}

bool all_agree = true;

// One line: the series, its seconds, MPFR's (negative: none), agreement.
void report(const char* constant, const std::string& name, uint64_t tds, double ours, double mpfr,
            mpfr_srcptr value, mpfr_srcptr oracle, uint64_t words) {
    const uint64_t agree = agreeing_words(value, oracle);
    const bool good = agree >= words - 3;
    all_agree = all_agree && good;
    char theirs[32] = "-", ratio[32] = "-";
    if (mpfr >= 0) {
        std::snprintf(theirs, sizeof theirs, "%.3f", mpfr);
        std::snprintf(ratio, sizeof ratio, "%.3f", ours / mpfr);
    }
    std::printf("%-12s %-26s %6llu %3llu %9.3f %9s %9s %8llu%s\n", constant, name.c_str(),
                static_cast<unsigned long long>(words), static_cast<unsigned long long>(tds), ours, theirs, ratio,
                static_cast<unsigned long long>(agree), good ? "" : "  (SHORT)");
    std::fflush(stdout);
}

// The lines of one constant: every value with each number of tasks against
// MPFR's value, whose time is taken with its caches emptied first; above
// `mpfr_words` MPFR's value would take minutes, and the constant's first
// value stands as the others' oracle.
void constant(Runner& r, const char* name, std::initializer_list<uint64_t> tasks, uint64_t mpfr_words,
              void (*mpfr_value)(mpfr_ptr)) {
    const uint64_t w = r.words();
    Mpfr oracle(r.bits()), v(r.bits());
    const bool series_oracle = w > mpfr_words;
    double mpfr = -1;
    if (!series_oracle) {
        mpfr_free_cache();
        mpfr = seconds_of([&] { mpfr_value(oracle.v); });
    }
    bool first = true;
    for (const uint64_t tds : tasks) {
        for (const test::SeriesValue& value : test::series_values_of(name)) {
            const double ours = r.time(value, tds, v.v);
            if (series_oracle && first) {
                mpfr_set(oracle.v, v.v, MPFR_RNDN);
                report(name, std::string(value.name) + " (oracle)", tds, ours, mpfr, v.v, oracle.v, w);
            } else {
                report(name, value.name, tds, ours, mpfr, v.v, oracle.v, w);
            }
            first = false;
        }
    }
}

int run_bench(int argc, char** argv) {
    build_multiplication_module_tables();
    register_multiplication_algorithms();
    std::printf("%-12s %-26s %6s %3s %9s %9s %9s %8s\n", "constant", "series", "words", "tds", "ours", "MPFR",
                "ours/MPFR", "agree");
    constexpr uint64_t kAnySize = UINT64_MAX;
    for (const uint64_t words : bench::counts_from_arguments(argc, argv, 1, {100000})) {
        Runner r(words);
        constant(r, "pi", {1, kTasks}, kAnySize, [](mpfr_ptr x) { mpfr_const_pi(x, MPFR_RNDN); });
        constant(r, "zeta3", {kTasks}, 5000, [](mpfr_ptr x) { mpfr_zeta_ui(x, 3, MPFR_RNDN); });
        constant(r, "catalan", {kTasks}, 20000, [](mpfr_ptr x) { mpfr_const_catalan(x, MPFR_RNDN); });
        constant(r, "log 2", {kTasks}, kAnySize, [](mpfr_ptr x) { mpfr_const_log2(x, MPFR_RNDN); });
        constant(r, "lemniscate", {kTasks}, kAnySize, test::set_lemniscate);
    }
    return all_agree ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) { return kvp::bench::main_reporting_failures(argc, argv, run_bench); }
