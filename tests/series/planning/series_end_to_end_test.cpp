// Every built-in series end to end, without the constants' runners: its
// plan is run through the parts loop, P/Q is finished with the evaluator's
// coefficients in MPFR and compared with MPFR's own value of the constant
// (zeta(3) through its GMP oracle). The same values at 100,000 words are
// bench_series_vs_mpfr.
#include <gmp.h>
#include <gtest/gtest.h>
#include <mpfr.h>

#include <cstdint>
#include <memory>
#include <string>

#include "functions/newton/newton_fixture.h"
#include "multiply/algorithm_table.h"
#include "multiply/copy_multiplier.h"
#include "series/bsr_fixture.h"
#include "series/planning/builtin_series.h"
#include "series/planning/psr_plan.h"
#include "series/planning/series_values.h"
#include "series/planning/words_agree.h"
#include "support/lemniscate_oracle.h"
#include "support/zeta3_oracle.h"
#include "transforms/ntt/module_algorithm.h"
#include "transforms/vst/vst_module.h"

namespace kvp {
namespace {

using test::Mpfr;
using test::series_value;
using test::series_values_of;

// The program's transform tables when a run goes through them; null under
// a test table.
TransformTableSet* run_tables = nullptr;

// Runs each series on the shared threads in guarded memory of exactly the
// plan's figures.
class GuardedRunner final : public test::SeriesRunnerOf<GuardedRunner> {
public:
    template <SeriesForm F>
    static void run_form(const PSR_SeriesB<F>& psr, uint64_t tds, mpfr_ptr out) {
        const PsrFigures& peak = psr.plan.peak;
        test::ViewBuffer P(peak.w1), Q(peak.w1), X(peak.w2), Y(F == SeriesForm::BinaryBBP ? peak.w3 : peak.w2);
        test::GuardedScratch scratch(peak.bytes);
        test::sum_by_plan(psr, tds, test::threads(), run_tables, scratch.data(), P.view, Q.view, X.view, Y.view);
        for (const test::ViewBuffer* b : {&P, &Q, &X, &Y}) EXPECT_TRUE(b->area.guards_intact());
        EXPECT_TRUE(scratch.guards_intact());
        test::finish_series(psr, P.view, Q.view, out);
    }
};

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

    // Every value of `constant` with `tds` tasks agrees with `oracle` to the
    // target less a few words.
    void expect_values(const char* constant, mpfr_srcptr oracle, uint64_t tds = 4) {
        Mpfr v(bits());
        for (const test::SeriesValue& value : series_values_of(constant)) {
            SCOPED_TRACE(value.name);
            value.value(runner, words(), tds, v.v);
            EXPECT_TRUE(test::agrees_in_words(v.v, oracle, words() - 3));
        }
    }

    std::unique_ptr<test::MixedTable<uint64_t>> table;
    std::unique_ptr<test::TableScope<uint64_t>> scope;
    GuardedRunner runner;
};

INSTANTIATE_TEST_SUITE_P(Targets, SeriesEndToEnd, ::testing::ValuesIn(kTargets),
                         [](const auto& info) { return std::to_string(info.param) + "words"; });

// Chudnovsky's and Ramanujan's series, with 1 and 4 tasks.
TEST_P(SeriesEndToEnd, Pi) {
    Mpfr pi(bits());
    mpfr_const_pi(pi.v, MPFR_RNDN);
    for (uint64_t tds : {uint64_t(1), uint64_t(4)}) {
        SCOPED_TRACE(tds);
        expect_values("pi", pi.v, tds);
    }
}

TEST_P(SeriesEndToEnd, Zeta3) {
    Mpfr zeta(bits());
    test::set_zeta3(zeta.v);
    expect_values("zeta3", zeta.v);
}

// The five CommonP2B3 series and Huvent's BinaryBBP series.
TEST_P(SeriesEndToEnd, Catalan) {
    Mpfr catalan(bits());
    mpfr_const_catalan(catalan.v, MPFR_RNDN);
    expect_values("catalan", catalan.v);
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
    GuardedRunner runner;
    Mpfr pi(bits), v(bits);
    mpfr_const_pi(pi.v, MPFR_RNDN);
    for (uint64_t tds : {uint64_t(1), uint64_t(4)}) {
        SCOPED_TRACE(tds);
        for (const test::SeriesValue& value : series_values_of("pi")) {
            SCOPED_TRACE(value.name);
            value.value(runner, words, tds, v.v);
            EXPECT_TRUE(test::agrees_in_words(v.v, pi.v, words - 3));
        }
    }
    Mpfr catalan(bits);
    series_value("catalan", "pilehrood-short").value(runner, words, 4, catalan.v);
    series_value("catalan", "huvent").value(runner, words, 4, v.v);
    EXPECT_TRUE(test::agrees_in_words(v.v, catalan.v, words - 3));
    run_tables = nullptr;
}

// ln 2 = 18 ArcCoth(26) - 2 ArcCoth(4801) + 8 ArcCoth(8749).
TEST_P(SeriesEndToEnd, Log2ByArcCoth) {
    Mpfr ln2(bits());
    mpfr_const_log2(ln2.v, MPFR_RNDN);
    expect_values("log 2", ln2.v);
}

// 2 varpi = 2 pi / AGM(1, sqrt 2), by 8 ArcSinlemn(1/2) + 4 ArcSinlemn(7/23)
// and by 8 ArcSinlemn(2/3) - 4 ArcSinlemn(7/137).
TEST_P(SeriesEndToEnd, Lemniscate) {
    Mpfr lemniscate(bits());
    test::set_lemniscate(lemniscate.v);
    expect_values("lemniscate", lemniscate.v);
}

}  // namespace
}  // namespace kvp
