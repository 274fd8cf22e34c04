// Every built-in series end to end, without the constants' runners: its
// plan is run through the parts loop, P/Q is finished with the evaluator's
// coefficients in MPFR and compared with MPFR's own value of the constant
// (zeta(3) through its GMP oracle). The same at 100,000 words is
// bench_series_vs_mpfr.
#include <gmp.h>
#include <gtest/gtest.h>
#include <mpfr.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "functions/newton/newton_fixture.h"
#include "multiply/copy_multiplier.h"
#include "series/bsr/bsr_merges.h"
#include "series/bsr/parts_loop.h"
#include "multiply/algorithm_table.h"
#include "series/bsr_fixture.h"
#include "series/planning/builtin_series.h"
#include "series/planning/psr_plan.h"
#include "support/zeta3_oracle.h"
#include "transforms/ntt/module_algorithm.h"
#include "transforms/vst/vst_module.h"

namespace kvp {
namespace {

class Mpfr {
public:
    explicit Mpfr(mpfr_prec_t bits) { mpfr_init2(v, bits); }
    ~Mpfr() { mpfr_clear(v); }
    Mpfr(const Mpfr&) = delete;
    Mpfr& operator=(const Mpfr&) = delete;
    mpfr_t v;
};

void set_view(mpfr_t out, const BigFloat64& x) {
    test::Mpz z;
    mpz_import(z, x.length, -1, 8, 0, 0, x.words);
    if (x.sign == 0) mpz_neg(z, z);
    mpfr_set_z_2exp(out, z, 64 * x.exponent, MPFR_RNDN);
}

// One series run by its plan with `tds` tasks: out = (coefP P + coefQ Q) /
// (coefD Q), inverted for power -1.
// The program's transform tables when a run goes through them; null under
// a test table.
TransformTableSet* run_tables = nullptr;

template <SeriesForm F>
void run_series(const PSR_SeriesB<F>& psr, uint64_t tds, mpfr_t out) {
    const PsrFigures& peak = psr.plan.peak;
    test::ViewBuffer P(peak.w1), Q(peak.w1), X(peak.w2), Y(F == SeriesForm::BinaryBBP ? peak.w3 : peak.w2);
    test::GuardedScratch scratch(peak.bytes);
    BSR_ContextB ctx{};
    ctx.tasks = tds;
    ctx.parallelizer = &test::threads();
    ctx.scratch = scratch.data();
    ctx.scratch_bytes = peak.bytes;
    ctx.tables = run_tables;
    if constexpr (F == SeriesForm::CommonP2B3) {
        BinarySplitting::CommonP2B3::run_parts(psr.plan, ctx, nullptr, P.view, Q.view, X.view, Y.view);
    } else {
        BinarySplitting::BinaryBBP::run_parts(psr.plan, ctx, nullptr, P.view, Q.view, X.view, Y.view);
    }
    for (const test::ViewBuffer* b : {&P, &Q, &X, &Y}) EXPECT_TRUE(b->area.guards_intact());
    EXPECT_TRUE(scratch.guards_intact());
    const mpfr_prec_t bits = mpfr_get_prec(out);
    Mpfr p(bits), q(bits), t(bits);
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
}

// |x - y| <= |y| 2^(-64 words).
::testing::AssertionResult agrees(mpfr_srcptr x, mpfr_srcptr y, uint64_t words) {
    Mpfr d(mpfr_get_prec(x));
    mpfr_sub(d.v, x, y, MPFR_RNDN);
    mpfr_abs(d.v, d.v, MPFR_RNDN);
    mpfr_mul_2ui(d.v, d.v, 64 * words, MPFR_RNDN);
    if (mpfr_cmpabs(d.v, y) <= 0) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "off by more than 2^-" << 64 * words;
}

const uint64_t kTargets[] = {1000, 5000};

// The products run through basecase/Karatsuba up to 40 words and the
// GMP-checked test multiplier that stands for the transforms above.
class SeriesEndToEnd : public ::testing::TestWithParam<uint64_t> {
protected:
    void SetUp() override {
        table = std::make_unique<test::MixedTable<uint64_t>>(40);
        scope = std::make_unique<test::TableScope<uint64_t>>(table->table);
    }
    uint64_t words() const { return GetParam(); }
    mpfr_prec_t bits() const { return static_cast<mpfr_prec_t>(64 * words() + 128); }
    // The agreement asked of every value: the target less a few words.
    uint64_t good_words() const { return words() - 3; }

    std::unique_ptr<test::MixedTable<uint64_t>> table;
    std::unique_ptr<test::TableScope<uint64_t>> scope;
};

INSTANTIATE_TEST_SUITE_P(Targets, SeriesEndToEnd, ::testing::ValuesIn(kTargets),
                         [](const auto& info) { return std::to_string(info.param) + "words"; });

TEST_P(SeriesEndToEnd, Pi) {
    Mpfr pi(bits()), v(bits()), r(bits());
    mpfr_const_pi(pi.v, MPFR_RNDN);
    for (uint64_t tds : {uint64_t(1), uint64_t(4)}) {
        {
            SCOPED_TRACE("chudnovsky");
            const Series_PiChudnovsky series(words());
            const PSR_SeriesB<SeriesForm::CommonP2B3> psr(series, -1, 1, 13591409, 4270934400ull, words(), tds, false);
            run_series(psr, tds, v.v);
            mpfr_set_ui(r.v, 10005, MPFR_RNDN);
            mpfr_rec_sqrt(r.v, r.v, MPFR_RNDN);
            mpfr_mul(v.v, v.v, r.v, MPFR_RNDN);
            EXPECT_TRUE(agrees(v.v, pi.v, good_words()));
        }
        {
            SCOPED_TRACE("ramanujan");
            const Series_PiRamanujan series(words());
            const PSR_SeriesB<SeriesForm::CommonP2B3> psr(series, -1, 1, 1103, 9801, words(), tds, false);
            run_series(psr, tds, v.v);
            mpfr_set_ui(r.v, 8, MPFR_RNDN);
            mpfr_rec_sqrt(r.v, r.v, MPFR_RNDN);
            mpfr_mul(v.v, v.v, r.v, MPFR_RNDN);
            EXPECT_TRUE(agrees(v.v, pi.v, good_words()));
        }
    }
}

TEST_P(SeriesEndToEnd, Zeta3) {
    Mpfr zeta(bits()), v(bits());
    test::set_zeta3(zeta.v);
    {
        SCOPED_TRACE("az");
        const Series_Zeta3AZ1 series(words());
        run_series(PSR_SeriesB<SeriesForm::CommonP2B3>(series, 1, 1, 77, 64, words(), 4, false), 4, v.v);
        EXPECT_TRUE(agrees(v.v, zeta.v, good_words()));
    }
    {
        SCOPED_TRACE("wedeniwski");
        const Series_Zeta3Wedeniwski series(words());
        run_series(PSR_SeriesB<SeriesForm::CommonP2B3>(series, 1, 1, 12463, 10368, words(), 4, false), 4, v.v);
        EXPECT_TRUE(agrees(v.v, zeta.v, good_words()));
    }
}

TEST_P(SeriesEndToEnd, Catalan) {
    Mpfr catalan(bits()), v(bits());
    mpfr_const_catalan(catalan.v, MPFR_RNDN);
    struct Case {
        const char* name;
        std::function<std::unique_ptr<Series>(uint64_t)> make;
        int64_t coefP, coefQ;
        uint64_t coefD;
    };
    const Case cases[] = {
        {"pilehrood-short", [](uint64_t w) { return std::make_unique<Series_CatalanPilehroodShort>(w); }, 1, 0, 2},
        {"pilehrood-long", [](uint64_t w) { return std::make_unique<Series_CatalanPilehroodLong>(w); }, -1, 0, 2},
        {"guillera2008", [](uint64_t w) { return std::make_unique<Series_CatalanGuillera2008>(w); }, 1, 2, 2},
        {"guillera2019", [](uint64_t w) { return std::make_unique<Series_CatalanGuillera2019>(w); }, -1, 0, 2},
        {"lupas", [](uint64_t w) { return std::make_unique<Series_CatalanLupas>(w); }, 1, 19, 18},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::unique_ptr<Series> series = c.make(words());
        run_series(PSR_SeriesB<SeriesForm::CommonP2B3>(*series, 1, c.coefP, c.coefQ, c.coefD, words(), 4, false), 4,
                   v.v);
        EXPECT_TRUE(agrees(v.v, catalan.v, good_words()));
    }
    {
        // The BinaryBBP series of Huvent sums 384 G from k = 1 on; its term
        // k = 0 is N(0) / D(0) = 11728430425 / 5775^2.
        SCOPED_TRACE("huvent");
        const Series_CatalanHuvent series(words());
        run_series(PSR_SeriesB<SeriesForm::BinaryBBP>(series, 1, 1, 0, 1, words(), 4), 4, v.v);
        Mpfr t(bits());
        mpfr_set_ui(t.v, 11728430425ull, MPFR_RNDN);
        mpfr_div_ui(t.v, t.v, 5775ull * 5775ull, MPFR_RNDN);
        mpfr_add(v.v, v.v, t.v, MPFR_RNDN);
        mpfr_div_ui(v.v, v.v, 384, MPFR_RNDN);
        EXPECT_TRUE(agrees(v.v, catalan.v, good_words()));
    }
}

// Through the program's own tables, at a size whose largest products are
// past the FFT's range and run on the Vector Transform: both forms, Pi by
// both series with 1 and 4 tasks against MPFR, and Huvent's BinaryBBP series
// against the CommonP2B3 series of Pilehrood (a different formula, held to
// MPFR's Catalan's constant above).
TEST(SeriesEndToEndPastTheFft, BothFormsRunOnTheProgramsTables) {
    constexpr uint64_t words = 10000;
    const mpfr_prec_t bits = 64 * words + 128;
    run_tables = test::newton_context(4, 2 * 64 * words + 4096).tables;
    ASSERT_EQ(&mul_table_basic64().get_basic64(2 * words), &module_algorithm<uint64_t>(vst_module));
    Mpfr pi(bits), v(bits), r(bits);
    mpfr_const_pi(pi.v, MPFR_RNDN);
    for (uint64_t tds : {uint64_t(1), uint64_t(4)}) {
        SCOPED_TRACE(tds);
        const Series_PiChudnovsky chudnovsky(words);
        run_series(PSR_SeriesB<SeriesForm::CommonP2B3>(chudnovsky, -1, 1, 13591409, 4270934400ull, words, tds, false),
                   tds, v.v);
        mpfr_set_ui(r.v, 10005, MPFR_RNDN);
        mpfr_rec_sqrt(r.v, r.v, MPFR_RNDN);
        mpfr_mul(v.v, v.v, r.v, MPFR_RNDN);
        EXPECT_TRUE(agrees(v.v, pi.v, words - 3));
        const Series_PiRamanujan ramanujan(words);
        run_series(PSR_SeriesB<SeriesForm::CommonP2B3>(ramanujan, -1, 1, 1103, 9801, words, tds, false), tds, v.v);
        mpfr_set_ui(r.v, 8, MPFR_RNDN);
        mpfr_rec_sqrt(r.v, r.v, MPFR_RNDN);
        mpfr_mul(v.v, v.v, r.v, MPFR_RNDN);
        EXPECT_TRUE(agrees(v.v, pi.v, words - 3));
    }
    Mpfr catalan(bits);
    const Series_CatalanPilehroodShort pilehrood(words);
    run_series(PSR_SeriesB<SeriesForm::CommonP2B3>(pilehrood, 1, 1, 0, 2, words, 4, false), 4, catalan.v);
    const Series_CatalanHuvent huvent(words);
    run_series(PSR_SeriesB<SeriesForm::BinaryBBP>(huvent, 1, 1, 0, 1, words, 4), 4, v.v);
    mpfr_set_ui(r.v, 11728430425ull, MPFR_RNDN);
    mpfr_div_ui(r.v, r.v, 5775ull * 5775ull, MPFR_RNDN);
    mpfr_add(v.v, v.v, r.v, MPFR_RNDN);
    mpfr_div_ui(v.v, v.v, 384, MPFR_RNDN);
    EXPECT_TRUE(agrees(v.v, catalan.v, words - 3));
    run_tables = nullptr;
}

// ln 2 = 18 ArcCoth(26) - 2 ArcCoth(4801) + 8 ArcCoth(8749); each term
// c ArcCoth(x) = c (P + Q) / (x Q).
TEST_P(SeriesEndToEnd, Log2ByArcCoth) {
    Mpfr ln2(bits()), v(bits()), sum(bits());
    mpfr_const_log2(ln2.v, MPFR_RNDN);
    mpfr_set_ui(sum.v, 0, MPFR_RNDN);
    for (const auto& [x, c] : {std::pair<uint64_t, int64_t>{26, 18}, {4801, -2}, {8749, 8}}) {
        const Series_ArcCoth series(x, words());
        run_series(PSR_SeriesB<SeriesForm::CommonP2B3>(series, 1, c, c, x, words(), 4, false), 4, v.v);
        mpfr_add(sum.v, sum.v, v.v, MPFR_RNDN);
    }
    EXPECT_TRUE(agrees(sum.v, ln2.v, good_words()));
}

// 2 varpi = 2 pi / AGM(1, sqrt 2), by 8 ArcSinlemn(1/2) + 4 ArcSinlemn(7/23)
// and by 8 ArcSinlemn(2/3) - 4 ArcSinlemn(7/137); each term
// c ArcSinlemn(x/y) = x c (P + Q) / (y Q).
TEST_P(SeriesEndToEnd, Lemniscate) {
    Mpfr lemniscate(bits()), t(bits()), v(bits()), sum(bits());
    mpfr_set_ui(t.v, 2, MPFR_RNDN);
    mpfr_sqrt(t.v, t.v, MPFR_RNDN);
    mpfr_set_ui(v.v, 1, MPFR_RNDN);
    mpfr_agm(t.v, v.v, t.v, MPFR_RNDN);
    mpfr_const_pi(lemniscate.v, MPFR_RNDN);
    mpfr_mul_ui(lemniscate.v, lemniscate.v, 2, MPFR_RNDN);
    mpfr_div(lemniscate.v, lemniscate.v, t.v, MPFR_RNDN);
    struct Term {
        uint64_t x, y;
        int64_t c;
    };
    const std::vector<std::vector<Term>> formulas = {{{1, 2, 8}, {7, 23, 4}}, {{2, 3, 8}, {7, 137, -4}}};
    for (const auto& formula : formulas) {
        mpfr_set_ui(sum.v, 0, MPFR_RNDN);
        for (const Term& term : formula) {
            const Series_ArcSinlemn series(term.x, term.y, words());
            const int64_t xc = static_cast<int64_t>(term.x) * term.c;
            run_series(PSR_SeriesB<SeriesForm::CommonP2B3>(series, 1, xc, xc, term.y, words(), 4, false), 4, v.v);
            mpfr_add(sum.v, sum.v, v.v, MPFR_RNDN);
        }
        EXPECT_TRUE(agrees(sum.v, lemniscate.v, good_words()));
    }
}

}  // namespace
}  // namespace kvp
