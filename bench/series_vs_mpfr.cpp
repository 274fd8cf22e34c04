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
// the others' oracle (a different formula) and MPFR's time is "-". A value that agrees on fewer than
// words - 3 words is marked "(SHORT)" and the program exits with 1.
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
#include "series/bsr/bsr_merges.h"
#include "series/bsr/parts_loop.h"
#include "series/planning/builtin_series.h"
#include "series/planning/psr_plan.h"

namespace {

using namespace kvp;

constexpr uint64_t kTasks = 4;

class Mpfr {
public:
    explicit Mpfr(mpfr_prec_t bits) { mpfr_init2(v, bits); }
    ~Mpfr() { mpfr_clear(v); }
    Mpfr(const Mpfr&) = delete;
    Mpfr& operator=(const Mpfr&) = delete;
    mpfr_t v;
};

double seconds_of(const std::function<void()>& f) {
    const auto start = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// MPFR's time for its value of a constant, its caches emptied first.
double mpfr_seconds(const std::function<void()>& f) {
    mpfr_free_cache();
    return seconds_of(f);
}

void set_view(mpfr_t out, const BigFloat64& x) {
    mpz_t z;
    mpz_init(z);
    mpz_import(z, x.length, -1, 8, 0, 0, x.words);
    if (x.sign == 0) mpz_neg(z, z);
    mpfr_set_z_2exp(out, z, 64 * x.exponent, MPFR_RNDN);
    mpz_clear(z);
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

class Runner {
public:
    explicit Runner(uint64_t words) : words_(words), framework_(create_framework("pushpool")) {
        parallelizer_ = framework_->make_parallelizer();
        tables_ = &acquire_transform_tables(2 * 64 * words + 4096);
    }
    uint64_t words() const { return words_; }
    mpfr_prec_t bits() const { return static_cast<mpfr_prec_t>(64 * words_ + 128); }

    // One series by its plan with `tds` tasks: out = (coefP P + coefQ Q) /
    // (coefD Q), inverted for power -1; its seconds (the finish in MPFR not
    // counted).
    template <SeriesForm F>
    double run(const PSR_SeriesB<F>& psr, uint64_t tds, mpfr_t out) {
        const PsrFigures& peak = psr.plan.peak;
        ViewWords P(peak.w1), Q(peak.w1), X(peak.w2), Y(F == SeriesForm::BinaryBBP ? peak.w3 : peak.w2);
        bench::AlignedWords scratch(peak.bytes / 8 + 1);
        BSR_ContextB ctx{};
        ctx.tasks = tds;
        ctx.parallelizer = parallelizer_.get();
        ctx.scratch = scratch.data();
        ctx.scratch_bytes = peak.bytes;
        ctx.tables = tables_;
        const double seconds = seconds_of([&] {
            if constexpr (F == SeriesForm::CommonP2B3) {
                BinarySplitting::CommonP2B3::run_parts(psr.plan, ctx, nullptr, P.view, Q.view, X.view, Y.view);
            } else {
                BinarySplitting::BinaryBBP::run_parts(psr.plan, ctx, nullptr, P.view, Q.view, X.view, Y.view);
            }
        });
        Mpfr p(bits()), q(bits()), t(bits());
        set_view(p.v, P.view);
        set_view(q.v, Q.view);
        mpfr_mul_si(p.v, p.v, psr.coefP, MPFR_RNDN);
        mpfr_mul_si(t.v, q.v, psr.coefQ, MPFR_RNDN);
        mpfr_add(p.v, p.v, t.v, MPFR_RNDN);
        mpfr_mul_ui(q.v, q.v, psr.coefD, MPFR_RNDN);
        if (psr.negative_power) {
            mpfr_div(out, q.v, p.v, MPFR_RNDN);
        } else {
            mpfr_div(out, p.v, q.v, MPFR_RNDN);
        }
        return seconds;
    }

private:
    uint64_t words_;
    std::unique_ptr<ParallelFramework> framework_;
    std::unique_ptr<Parallelizer> parallelizer_;
    TransformTableSet* tables_ = nullptr;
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
void report(const char* constant, const char* name, uint64_t tds, double ours, double mpfr, mpfr_srcptr value,
            mpfr_srcptr oracle, uint64_t words) {
    const uint64_t agree = agreeing_words(value, oracle);
    const bool good = agree >= words - 3;
    all_agree = all_agree && good;
    char theirs[32] = "-", ratio[32] = "-";
    if (mpfr >= 0) {
        std::snprintf(theirs, sizeof theirs, "%.3f", mpfr);
        std::snprintf(ratio, sizeof ratio, "%.3f", ours / mpfr);
    }
    std::printf("%-12s %-26s %6llu %3llu %9.3f %9s %9s %8llu%s\n", constant, name,
                static_cast<unsigned long long>(words), static_cast<unsigned long long>(tds), ours, theirs, ratio,
                static_cast<unsigned long long>(agree), good ? "" : "  (SHORT)");
    std::fflush(stdout);
}

void pi(Runner& r) {
    const uint64_t w = r.words();
    Mpfr pi(r.bits()), v(r.bits()), t(r.bits());
    const double mpfr = mpfr_seconds([&] { mpfr_const_pi(pi.v, MPFR_RNDN); });
    for (uint64_t tds : {uint64_t(1), kTasks}) {
        const Series_PiChudnovsky chudnovsky(w);
        const double c = r.run(PSR_SeriesB<SeriesForm::CommonP2B3>(chudnovsky, -1, 1, 13591409, 4270934400ull, w,
                                                                  tds, false),
                               tds, v.v);
        mpfr_set_ui(t.v, 10005, MPFR_RNDN);
        mpfr_rec_sqrt(t.v, t.v, MPFR_RNDN);
        mpfr_mul(v.v, v.v, t.v, MPFR_RNDN);
        report("pi", "chudnovsky", tds, c, mpfr, v.v, pi.v, w);
        const Series_PiRamanujan ramanujan(w);
        const double m =
            r.run(PSR_SeriesB<SeriesForm::CommonP2B3>(ramanujan, -1, 1, 1103, 9801, w, tds, false), tds, v.v);
        mpfr_set_ui(t.v, 8, MPFR_RNDN);
        mpfr_rec_sqrt(t.v, t.v, MPFR_RNDN);
        mpfr_mul(v.v, v.v, t.v, MPFR_RNDN);
        report("pi", "ramanujan", tds, m, mpfr, v.v, pi.v, w);
    }
}


void zeta3(Runner& r) {
    const uint64_t w = r.words();
    Mpfr zeta(r.bits()), v(r.bits());
    const bool series_oracle = w > 5000;
    const double mpfr = series_oracle ? -1 : mpfr_seconds([&] { mpfr_zeta_ui(zeta.v, 3, MPFR_RNDN); });
    const Series_Zeta3AZ1 az(w);
    const double a = r.run(PSR_SeriesB<SeriesForm::CommonP2B3>(az, 1, 1, 77, 64, w, kTasks, false), kTasks, v.v);
    if (series_oracle) {
        mpfr_set(zeta.v, v.v, MPFR_RNDN);
        report("zeta3", "az (oracle)", kTasks, a, mpfr, v.v, zeta.v, w);
    } else {
        report("zeta3", "az", kTasks, a, mpfr, v.v, zeta.v, w);
    }
    const Series_Zeta3Wedeniwski wedeniwski(w);
    const double b =
        r.run(PSR_SeriesB<SeriesForm::CommonP2B3>(wedeniwski, 1, 1, 12463, 10368, w, kTasks, false), kTasks, v.v);
    report("zeta3", "wedeniwski", kTasks, b, mpfr, v.v, zeta.v, w);
}

void catalan(Runner& r) {
    const uint64_t w = r.words();
    Mpfr catalan(r.bits()), v(r.bits());
    const bool series_oracle = w > 20000;
    const double mpfr = series_oracle ? -1 : mpfr_seconds([&] { mpfr_const_catalan(catalan.v, MPFR_RNDN); });
    struct Case {
        const char* name;
        std::function<std::unique_ptr<Series>(uint64_t)> make;
        int64_t coefP, coefQ;
        uint64_t coefD;
    };
    const Case cases[] = {
        {"pilehrood-short", [](uint64_t n) { return std::make_unique<Series_CatalanPilehroodShort>(n); }, 1, 0, 2},
        {"pilehrood-long", [](uint64_t n) { return std::make_unique<Series_CatalanPilehroodLong>(n); }, -1, 0, 2},
        {"guillera2008", [](uint64_t n) { return std::make_unique<Series_CatalanGuillera2008>(n); }, 1, 2, 2},
        {"guillera2019", [](uint64_t n) { return std::make_unique<Series_CatalanGuillera2019>(n); }, -1, 0, 2},
        {"lupas", [](uint64_t n) { return std::make_unique<Series_CatalanLupas>(n); }, 1, 19, 18},
    };
    for (const Case& c : cases) {
        const std::unique_ptr<Series> series = c.make(w);
        const double s =
            r.run(PSR_SeriesB<SeriesForm::CommonP2B3>(*series, 1, c.coefP, c.coefQ, c.coefD, w, kTasks, false),
                  kTasks, v.v);
        if (series_oracle && &c == &cases[0]) {
            mpfr_set(catalan.v, v.v, MPFR_RNDN);
            report("catalan", "pilehrood-short (oracle)", kTasks, s, mpfr, v.v, catalan.v, w);
        } else {
            report("catalan", c.name, kTasks, s, mpfr, v.v, catalan.v, w);
        }
    }
    // Huvent's BinaryBBP series sums 384 G from k = 1 on; its term k = 0 is
    // 11728430425 / 5775^2.
    const Series_CatalanHuvent huvent(w);
    const double h = r.run(PSR_SeriesB<SeriesForm::BinaryBBP>(huvent, 1, 1, 0, 1, w, kTasks), kTasks, v.v);
    Mpfr t(r.bits());
    mpfr_set_ui(t.v, 11728430425ull, MPFR_RNDN);
    mpfr_div_ui(t.v, t.v, 5775ull * 5775ull, MPFR_RNDN);
    mpfr_add(v.v, v.v, t.v, MPFR_RNDN);
    mpfr_div_ui(v.v, v.v, 384, MPFR_RNDN);
    report("catalan", "huvent", kTasks, h, mpfr, v.v, catalan.v, w);
}

// ln 2 = 18 ArcCoth(26) - 2 ArcCoth(4801) + 8 ArcCoth(8749); each term
// c ArcCoth(x) = c (P + Q) / (x Q).
void log2(Runner& r) {
    const uint64_t w = r.words();
    Mpfr ln2(r.bits()), v(r.bits()), sum(r.bits());
    const double mpfr = mpfr_seconds([&] { mpfr_const_log2(ln2.v, MPFR_RNDN); });
    mpfr_set_ui(sum.v, 0, MPFR_RNDN);
    double ours = 0;
    for (const auto& [x, c] : {std::pair<uint64_t, int64_t>{26, 18}, {4801, -2}, {8749, 8}}) {
        const Series_ArcCoth series(x, w);
        ours += r.run(PSR_SeriesB<SeriesForm::CommonP2B3>(series, 1, c, c, x, w, kTasks, false), kTasks, v.v);
        mpfr_add(sum.v, sum.v, v.v, MPFR_RNDN);
    }
    report("log 2", "arccoth 26, 4801, 8749", kTasks, ours, mpfr, sum.v, ln2.v, w);
}

// 2 varpi = 2 pi / AGM(1, sqrt 2), by 8 ArcSinlemn(1/2) + 4 ArcSinlemn(7/23)
// and by 8 ArcSinlemn(2/3) - 4 ArcSinlemn(7/137); each term
// c ArcSinlemn(x/y) = x c (P + Q) / (y Q).
void lemniscate(Runner& r) {
    const uint64_t w = r.words();
    Mpfr lemniscate(r.bits()), t(r.bits()), v(r.bits()), sum(r.bits());
    const double mpfr = mpfr_seconds([&] {
        mpfr_sqrt_ui(t.v, 2, MPFR_RNDN);
        mpfr_set_ui(v.v, 1, MPFR_RNDN);
        mpfr_agm(t.v, v.v, t.v, MPFR_RNDN);
        mpfr_const_pi(lemniscate.v, MPFR_RNDN);
        mpfr_mul_ui(lemniscate.v, lemniscate.v, 2, MPFR_RNDN);
        mpfr_div(lemniscate.v, lemniscate.v, t.v, MPFR_RNDN);
    });
    struct Term {
        uint64_t x, y;
        int64_t c;
    };
    const struct {
        const char* name;
        std::vector<Term> terms;
    } formulas[] = {{"arcsinlemn 1/2, 7/23", {{1, 2, 8}, {7, 23, 4}}},
                    {"arcsinlemn 2/3, 7/137", {{2, 3, 8}, {7, 137, -4}}}};
    for (const auto& formula : formulas) {
        mpfr_set_ui(sum.v, 0, MPFR_RNDN);
        double ours = 0;
        for (const Term& term : formula.terms) {
            const Series_ArcSinlemn series(term.x, term.y, w);
            const int64_t xc = static_cast<int64_t>(term.x) * term.c;
            ours += r.run(PSR_SeriesB<SeriesForm::CommonP2B3>(series, 1, xc, xc, term.y, w, kTasks, false), kTasks,
                          v.v);
            mpfr_add(sum.v, sum.v, v.v, MPFR_RNDN);
        }
        report("lemniscate", formula.name, kTasks, ours, mpfr, sum.v, lemniscate.v, w);
    }
}

int run_bench(int argc, char** argv) {
    build_multiplication_module_tables();
    register_multiplication_algorithms();
    std::printf("%-12s %-26s %6s %3s %9s %9s %9s %8s\n", "constant", "series", "words", "tds", "ours", "MPFR",
                "ours/MPFR", "agree");
    for (const uint64_t words : bench::counts_from_arguments(argc, argv, 1, {100000})) {
        Runner r(words);
        pi(r);
        zeta3(r);
        catalan(r);
        log2(r);
        lemniscate(r);
    }
    return all_agree ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) { return kvp::bench::main_reporting_failures(argc, argv, run_bench); }
