// The built-in series as values of their constants, shared by the end-to-end
// test and bench_series_vs_mpfr: each value runs its records through a
// runner that sums a series by its plan (the test's, the benchmark's) and
// finishes P/Q with the record's coefficients in MPFR. Header-only, free of
// GoogleTest: the benchmark includes it too.
#pragma once

#include <gmp.h>
#include <mpfr.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "numbers/number_views.h"
#include "series/bsr/bsr_merges.h"
#include "series/bsr/parts_loop.h"
#include "series/planning/builtin_series.h"
#include "series/planning/psr_plan.h"
#include "support/mpfr_number.h"

namespace kvp::test {

// out = x, rounded to out's precision.
inline void set_from_view(mpfr_ptr out, const BigFloat64& x) {
    mpz_t z;
    mpz_init(z);
    mpz_import(z, x.length, -1, 8, 0, 0, x.words);
    if (x.sign == 0) mpz_neg(z, z);
    mpfr_set_z_2exp(out, z, 64 * x.exponent, MPFR_RNDN);
    mpz_clear(z);
}

// out = (coefP P + coefQ Q) / (coefD Q), inverted for power -1.
template <SeriesForm F>
void finish_series(const PSR_SeriesB<F>& psr, const BigFloat64& P, const BigFloat64& Q, mpfr_ptr out) {
    const mpfr_prec_t bits = mpfr_get_prec(out);
    Mpfr p(bits), q(bits), t(bits);
    set_from_view(p.v, P);
    set_from_view(q.v, Q);
    mpfr_mul_si(p.v, p.v, psr.coefP, MPFR_RNDN);
    mpfr_mul_si(t.v, q.v, psr.coefQ, MPFR_RNDN);
    mpfr_add(p.v, p.v, t.v, MPFR_RNDN);
    mpfr_mul_ui(q.v, q.v, psr.coefD, MPFR_RNDN);
    if (psr.negative_power) {
        mpfr_div(out, q.v, p.v, MPFR_RNDN);
    } else {
        mpfr_div(out, p.v, q.v, MPFR_RNDN);
    }
}

// P and Q of a record's series by its plan and the parts loop with `tds`
// tasks; X and Y, and scratch of the plan's peak bytes, are its working
// space.
template <SeriesForm F>
void sum_by_plan(const PSR_SeriesB<F>& psr, uint64_t tds, Parallelizer& parallelizer, TransformTableSet* tables,
                 void* scratch, BigFloat64& P, BigFloat64& Q, BigFloat64& X, BigFloat64& Y) {
    BSR_ContextB ctx{};
    ctx.tasks = tds;
    ctx.parallelizer = &parallelizer;
    ctx.scratch = scratch;
    ctx.scratch_bytes = psr.plan.peak.bytes;
    ctx.tables = tables;
    if constexpr (F == SeriesForm::CommonP2B3) {
        BinarySplitting::CommonP2B3::run_parts(psr.plan, ctx, nullptr, P, Q, X, Y);
    } else {
        BinarySplitting::BinaryBBP::run_parts(psr.plan, ctx, nullptr, P, Q, X, Y);
    }
}

// Sums a record's series by its plan with `tds` tasks and finishes it into
// out (sum_by_plan, finish_series).
class SeriesRunner {
public:
    virtual ~SeriesRunner() = default;
    virtual void run(const PSR_SeriesB<SeriesForm::CommonP2B3>& psr, uint64_t tds, mpfr_ptr out) = 0;
    virtual void run(const PSR_SeriesB<SeriesForm::BinaryBBP>& psr, uint64_t tds, mpfr_ptr out) = 0;
};

// A runner R whose template `run_form(psr, tds, out)` serves both forms.
template <class R>
class SeriesRunnerOf : public SeriesRunner {
public:
    void run(const PSR_SeriesB<SeriesForm::CommonP2B3>& psr, uint64_t tds, mpfr_ptr out) final {
        static_cast<R&>(*this).run_form(psr, tds, out);
    }
    void run(const PSR_SeriesB<SeriesForm::BinaryBBP>& psr, uint64_t tds, mpfr_ptr out) final {
        static_cast<R&>(*this).run_form(psr, tds, out);
    }
};

// One value of a constant at `words` 64-bit words, into out (at least that
// precision).
struct SeriesValue {
    const char* constant;
    const char* name;
    void (*value)(SeriesRunner& runner, uint64_t words, uint64_t tds, mpfr_ptr out);
};

namespace series_values_detail {

using Common = PSR_SeriesB<SeriesForm::CommonP2B3>;

// out times 1 / sqrt(radicand).
inline void times_rec_sqrt(mpfr_ptr out, unsigned long radicand) {
    Mpfr r(mpfr_get_prec(out));
    mpfr_set_ui(r.v, radicand, MPFR_RNDN);
    mpfr_rec_sqrt(r.v, r.v, MPFR_RNDN);
    mpfr_mul(out, out, r.v, MPFR_RNDN);
}

// Catalan's constant by a series whose record gives it whole.
template <class S, int64_t P, int64_t Q, uint64_t D>
void catalan_by(SeriesRunner& runner, uint64_t words, uint64_t tds, mpfr_ptr out) {
    const S series(words);
    runner.run(Common(series, 1, P, Q, D, words, tds, false), tds, out);
}

// ln 2 = 18 ArcCoth(26) - 2 ArcCoth(4801) + 8 ArcCoth(8749); each term
// c ArcCoth(x) = c (P + Q) / (x Q).
inline void log2_by_arccoth(SeriesRunner& runner, uint64_t words, uint64_t tds, mpfr_ptr out) {
    Mpfr v(mpfr_get_prec(out));
    mpfr_set_ui(out, 0, MPFR_RNDN);
    for (const auto& [x, c] : {std::pair<uint64_t, int64_t>{26, 18}, {4801, -2}, {8749, 8}}) {
        const Series_ArcCoth series(x, words);
        runner.run(Common(series, 1, c, c, x, words, tds, false), tds, v.v);
        mpfr_add(out, out, v.v, MPFR_RNDN);
    }
}

// 2 varpi = 2 pi / AGM(1, sqrt 2) as a sum of terms
// c ArcSinlemn(x/y) = x c (P + Q) / (y Q).
struct LemniscateTerm {
    uint64_t x, y;
    int64_t c;
};

inline void lemniscate_by(const std::vector<LemniscateTerm>& terms, SeriesRunner& runner, uint64_t words,
                          uint64_t tds, mpfr_ptr out) {
    Mpfr v(mpfr_get_prec(out));
    mpfr_set_ui(out, 0, MPFR_RNDN);
    for (const LemniscateTerm& term : terms) {
        const Series_ArcSinlemn series(term.x, term.y, words);
        const int64_t xc = static_cast<int64_t>(term.x) * term.c;
        runner.run(Common(series, 1, xc, xc, term.y, words, tds, false), tds, v.v);
        mpfr_add(out, out, v.v, MPFR_RNDN);
    }
}

}  // namespace series_values_detail

// Every value, grouped by constant; the first of a constant may stand as the
// others' oracle (a different formula).
inline const std::vector<SeriesValue>& series_values() {
    using namespace series_values_detail;
    static const std::vector<SeriesValue> values = {
        {"pi", "chudnovsky",
         [](SeriesRunner& runner, uint64_t words, uint64_t tds, mpfr_ptr out) {
             const Series_PiChudnovsky series(words);
             runner.run(Common(series, -1, 1, 13591409, 4270934400ull, words, tds, false), tds, out);
             times_rec_sqrt(out, 10005);
         }},
        {"pi", "ramanujan",
         [](SeriesRunner& runner, uint64_t words, uint64_t tds, mpfr_ptr out) {
             const Series_PiRamanujan series(words);
             runner.run(Common(series, -1, 1, 1103, 9801, words, tds, false), tds, out);
             times_rec_sqrt(out, 8);
         }},
        {"zeta3", "az",
         [](SeriesRunner& runner, uint64_t words, uint64_t tds, mpfr_ptr out) {
             const Series_Zeta3AZ1 series(words);
             runner.run(Common(series, 1, 1, 77, 64, words, tds, false), tds, out);
         }},
        {"zeta3", "wedeniwski",
         [](SeriesRunner& runner, uint64_t words, uint64_t tds, mpfr_ptr out) {
             const Series_Zeta3Wedeniwski series(words);
             runner.run(Common(series, 1, 1, 12463, 10368, words, tds, false), tds, out);
         }},
        {"catalan", "pilehrood-short", catalan_by<Series_CatalanPilehroodShort, 1, 0, 2>},
        {"catalan", "pilehrood-long", catalan_by<Series_CatalanPilehroodLong, -1, 0, 2>},
        {"catalan", "guillera2008", catalan_by<Series_CatalanGuillera2008, 1, 2, 2>},
        {"catalan", "guillera2019", catalan_by<Series_CatalanGuillera2019, -1, 0, 2>},
        {"catalan", "lupas", catalan_by<Series_CatalanLupas, 1, 19, 18>},
        // Huvent's BinaryBBP series sums 384 G from k = 1 on; its term k = 0
        // is N(0) / D(0) = 11728430425 / 5775^2.
        {"catalan", "huvent",
         [](SeriesRunner& runner, uint64_t words, uint64_t tds, mpfr_ptr out) {
             const Series_CatalanHuvent series(words);
             runner.run(PSR_SeriesB<SeriesForm::BinaryBBP>(series, 1, 1, 0, 1, words, tds), tds, out);
             Mpfr t(mpfr_get_prec(out));
             mpfr_set_ui(t.v, 11728430425ull, MPFR_RNDN);
             mpfr_div_ui(t.v, t.v, 5775ull * 5775ull, MPFR_RNDN);
             mpfr_add(out, out, t.v, MPFR_RNDN);
             mpfr_div_ui(out, out, 384, MPFR_RNDN);
         }},
        {"log 2", "arccoth 26, 4801, 8749", log2_by_arccoth},
        {"lemniscate", "arcsinlemn 1/2, 7/23",
         [](SeriesRunner& runner, uint64_t words, uint64_t tds, mpfr_ptr out) {
             lemniscate_by({{1, 2, 8}, {7, 23, 4}}, runner, words, tds, out);
         }},
        {"lemniscate", "arcsinlemn 2/3, 7/137",
         [](SeriesRunner& runner, uint64_t words, uint64_t tds, mpfr_ptr out) {
             lemniscate_by({{2, 3, 8}, {7, 137, -4}}, runner, words, tds, out);
         }},
    };
    return values;
}

// The values of one constant, in the order above.
inline std::vector<SeriesValue> series_values_of(const char* constant) {
    std::vector<SeriesValue> found;
    for (const SeriesValue& v : series_values()) {
        if (std::strcmp(v.constant, constant) == 0) found.push_back(v);
    }
    return found;
}

inline const SeriesValue& series_value(const char* constant, const char* name) {
    for (const SeriesValue& v : series_values()) {
        if (std::strcmp(v.constant, constant) == 0 && std::strcmp(v.name, name) == 0) return v;
    }
    std::abort();
}

}  // namespace kvp::test
