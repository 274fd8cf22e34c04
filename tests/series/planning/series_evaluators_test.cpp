// The in-memory evaluators of the series constants on one-row product
// tables: the arguments each one hands its PSR_SeriesB, its sizing figures
// worked out from the figures of separately built records (and, for the
// inverse square root and the final product of Pi, from the table's linear
// figures alone), the Machin-like formulas, the checked coefficient
// products and the release of what a failing constructor had built.
#include "series/planning/series_evaluators.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "core/exceptions.h"
#include "multiply/plan_tables.h"
#include "series/bsr_fixture.h"
#include "support/child_process.h"

namespace kvp {
namespace {

using test::expect_invalid;
using test::LinearFigures;
using test::PlanTables;
using test::r64;
using test::r8;

constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();

// x rounded down to a multiple of 8.
uint64_t d8(uint64_t x) { return x / 8 * 8; }

void expect_arguments(const PsrEvaluatorB& e, const Series& series, int32_t power, int64_t coefP, int64_t coefQ,
                      uint64_t coefD, uint64_t words) {
    EXPECT_EQ(e.plan.series, &series);
    EXPECT_EQ(e.negative_power, power < 0);
    EXPECT_EQ(e.coefP, coefP);
    EXPECT_EQ(e.coefQ, coefQ);
    EXPECT_EQ(e.coefD, coefD);
    EXPECT_EQ(e.words, words);
}

// The plan and figures of a record built apart from the one under test.
void expect_same_record(const PsrEvaluatorB& got, const PsrEvaluatorB& want) {
    ASSERT_EQ(got.plan.nodes.size(), want.plan.nodes.size());
    for (size_t i = 0; i < got.plan.nodes.size(); i++) {
        EXPECT_EQ(got.plan.nodes[i]->block.b, want.plan.nodes[i]->block.b) << "node " << i;
    }
    EXPECT_EQ(got.plan.peak, want.plan.peak);
    EXPECT_EQ(got.result_words, want.result_words);
    EXPECT_EQ(got.scratch_bytes, want.scratch_bytes);
}

// ---- Zeta(3) and Catalan's constant ----

template <class S>
struct PlainKind {
    const char* name;
    SeriesCoefficients expected;

    void check(uint64_t target, uint64_t tds, int32_t power) const {
        SCOPED_TRACE(::testing::Message() << name << ", " << target << " words, " << tds << " tasks, power " << power);
        const auto fused = std::make_unique<FusedSeriesB<S, PsrEvaluatorB>>(power, target, tds);
        const Series& series = *fused;
        expect_arguments(fused->evaluator(), series, power, expected.coefP, expected.coefQ, expected.coefD, target);
        const S alone(target);
        EXPECT_EQ(series.terms, alone.terms);
        const PsrEvaluatorB record(alone, power, expected.coefP, expected.coefQ, expected.coefD, target, tds, false);
        expect_same_record(fused->evaluator(), record);
        // The halving belongs to Pi alone.
        EXPECT_EQ(fused->evaluator().division.p, target);
    }
};

TEST(FusedSeriesB, ZetaAndCatalanKindsPassTheirCoefficientsAndPower) {
    PlanTables<uint64_t> tables;
    const auto each = [](auto&& f) {
        f(PlainKind<Series_Zeta3AZ1>{"Zeta3AZ1", {1, 77, 64}});
        f(PlainKind<Series_Zeta3Wedeniwski>{"Zeta3Wedeniwski", {1, 12463, 10368}});
        f(PlainKind<Series_CatalanPilehroodShort>{"CatalanPilehroodShort", {1, 0, 2}});
        f(PlainKind<Series_CatalanPilehroodLong>{"CatalanPilehroodLong", {-1, 0, 2}});
        f(PlainKind<Series_CatalanGuillera2008>{"CatalanGuillera2008", {1, 2, 2}});
        f(PlainKind<Series_CatalanGuillera2019>{"CatalanGuillera2019", {-1, 0, 2}});
        f(PlainKind<Series_CatalanLupas>{"CatalanLupas", {1, 19, 18}});
    };
    for (const int32_t power : {1, -1}) {
        each([&](const auto& kind) { kind.check(1000, 1, power); });
    }
    each([](const auto& kind) { kind.check(50000, 3, 1); });
}

TEST(FusedSeriesB, OneObjectDeletedThroughEitherBase) {
    PlanTables<uint64_t> tables;
    auto* fused = new FusedZeta3AZ1B(1, 2000, 2);
    const Series* series = fused;
    const PsrEvaluatorB* evaluator = fused;
    EXPECT_EQ(evaluator->plan.series, series);
    // The series is the primary base: the object starts with it.
    EXPECT_EQ(static_cast<const void*>(series), static_cast<const void*>(fused));
    EXPECT_NE(static_cast<const void*>(evaluator), static_cast<const void*>(fused));
    delete evaluator;
    std::unique_ptr<Series> through_series = std::make_unique<FusedArcCothB>(7, 3, 1, 2000, 2);
    through_series.reset();
}

// ---- Pi ----

// The inverse square root of a word (result n + 20 words) and the final
// product, from the table's linear figures: PB(L, t) = (2 s + w) L + base
// + per_task (t - 1), plus the extra of the second size query when reduced.
struct PiHand {
    uint64_t invsqrt_words, invsqrt_temp, invsqrt_scratch, product_bytes;

    PiHand(const PlanTables<uint64_t>& t, uint64_t extra, uint64_t n, uint64_t tds, bool reduced) {
        invsqrt_words = r8(n + 20);
        invsqrt_temp = std::max(d8(n / 2 + 10) + d8(n / 2 + 12), d8(std::min<uint64_t>(n, 10) + 14));
        invsqrt_scratch = std::max(r64(t.PB(n + 8, tds)), r64(t.PB(std::min<uint64_t>(n, 10) + 8, 1)));
        product_bytes = r64(t.PB(2 * n + 6, tds) + (reduced ? extra : 0));
    }
};

TEST(PiSeriesBigFloatR, FiguresOfItsThreePhases) {
    struct Case {
        LinearFigures figures;
        uint64_t target, tds;
        bool reduced;
        bool tiny = false;  // a series of 8 short terms in place of Chudnovsky's
    };
    // Products of 11 bytes a word, of 1 byte a word (where the root, which
    // holds about twice the target, outweighs the product) and with an extra
    // for the second size query, which only the reduced product asks. The
    // root outweighs the series only when the series' products stay short.
    const LinearFigures eleven{3, 5, 192, 64, 0}, one{0, 1, 192, 64, 0}, extra{3, 5, 192, 64, 40000},
                        wide{64, 64, 192, 64, 0};
    const Case cases[] = {
        {eleven, 300, 1, false}, {eleven, 3000, 1, false}, {eleven, 20000, 3, false}, {eleven, 20000, 3, true},
        {one, 3000, 1, false},   {one, 100000, 4, false},  {extra, 3000, 2, false},   {extra, 3000, 2, true},
        {extra, 12, 1, true},    {wide, 20000, 2, false},  {wide, 20000, 2, true},    {one, 3000, 1, true},
        {one, 100000, 4, true},  {one, 100000, 2, false, true},
        {eleven, 100000, 2, false, true},
    };
    bool won[3] = {};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.figures.spectrum_per_word << "/" << c.figures.work_per_word << "/"
                                          << c.figures.scratch_extra << ", " << c.target << " words, " << c.tds
                                          << " tasks" << (c.reduced ? ", reduced" : ""));
        PlanTables<uint64_t> tables(c.figures);
        const Series_PiChudnovsky chudnovsky(c.target);
        const test::CommonP2B3TestSeries tiny(false, 8);
        const Series& series = c.tiny ? static_cast<const Series&>(tiny) : chudnovsky;
        const Pi_Series_BigFloatR pi(series, -1, 1, 13591409, 4270934400, 10005, c.target, c.tds, c.reduced);
        expect_arguments(pi.psr, series, -1, 1, 13591409, 4270934400, c.target);
        EXPECT_EQ(pi.radical, 10005u);
        EXPECT_EQ(pi.reduced, c.reduced);
        const PsrEvaluatorB record(series, -1, 1, 13591409, 4270934400, c.target, c.tds, c.reduced);
        expect_same_record(pi.psr, record);

        const PiHand h(tables, c.figures.scratch_extra, c.target, c.tds, c.reduced);
        EXPECT_EQ(pi.invsqrt.p_max, c.target);
        EXPECT_EQ(pi.invsqrt.tds, c.tds);
        EXPECT_EQ(pi.invsqrt.result_words, c.target + 20);
        EXPECT_EQ(pi.invsqrt.workspace_words, h.invsqrt_temp);
        EXPECT_EQ(pi.invsqrt.scratch_bytes, h.invsqrt_scratch);
        EXPECT_EQ(pi.invsqrt_words, h.invsqrt_words);
        EXPECT_EQ(pi.product_bytes, h.product_bytes);
        EXPECT_EQ(pi.result_words, std::max(c.target + 2, record.result_words));
        const uint64_t phases[3] = {record.scratch_bytes,
                                    h.invsqrt_scratch + 8 * (h.invsqrt_words + h.invsqrt_temp),
                                    h.product_bytes + 8 * h.invsqrt_words};
        const uint64_t* largest = std::max_element(phases, phases + 3);
        EXPECT_EQ(pi.scratch_bytes, *largest);
        won[largest - phases] = true;
    }
    // Each phase decides some case.
    EXPECT_TRUE(won[0] && won[1] && won[2]);
}

TEST(FusedSeriesB, PiKindsTakeTheRowOfTheValueAskedFor) {
    struct Case {
        bool chudnovsky, reciprocal;
        PiRow row;
    };
    const Case cases[] = {
        {true, false, {-1, {1, 13591409, 4270934400}, 10005}},
        {true, true, {1, {1, 13591409, 426880}, 10005}},
        {false, false, {-1, {1, 1103, 9801}, 8}},
        {false, true, {1, {4, 4412, 9801}, 2}},
    };
    PlanTables<uint64_t> tables;
    for (const Case& c : cases) {
        for (const bool reduced : {false, true}) {
            SCOPED_TRACE(::testing::Message() << (c.chudnovsky ? "Chudnovsky" : "Ramanujan")
                                              << (c.reciprocal ? ", 1/Pi" : ", Pi") << (reduced ? ", reduced" : ""));
            const uint64_t target = 30000, tds = 2;
            std::unique_ptr<Pi_Series_BigFloatR> pi;
            std::unique_ptr<Series> alone;
            if (c.chudnovsky) {
                pi = std::make_unique<FusedPiChudnovskyB>(c.reciprocal, target, tds, reduced);
                alone = std::make_unique<Series_PiChudnovsky>(target);
            } else {
                pi = std::make_unique<FusedPiRamanujanB>(c.reciprocal, target, tds, reduced);
                alone = std::make_unique<Series_PiRamanujan>(target);
            }
            const Series& series = *dynamic_cast<const Series*>(pi.get());
            const SeriesCoefficients& k = c.row.coefficients;
            expect_arguments(pi->psr, series, c.row.power, k.coefP, k.coefQ, k.coefD, target);
            EXPECT_EQ(pi->radical, c.row.radical);
            EXPECT_EQ(pi->reduced, reduced);
            // The same figures as over a series of its own.
            const Pi_Series_BigFloatR apart(*alone, c.row.power, k.coefP, k.coefQ, k.coefD, c.row.radical, target,
                                            tds, reduced);
            expect_same_record(pi->psr, apart.psr);
            EXPECT_EQ(pi->result_words, apart.result_words);
            EXPECT_EQ(pi->scratch_bytes, apart.scratch_bytes);
            EXPECT_EQ(pi->invsqrt_words, apart.invsqrt_words);
            EXPECT_EQ(pi->product_bytes, apart.product_bytes);
        }
    }
}

// ---- ArcCoth terms and the Machin-like formulas of logarithms ----

struct TermFigures {
    uint64_t result_words, scratch_bytes;
};

// The figures of c ArcCoth(x) added onto a running sum, from a record built
// apart.
TermFigures arccoth_add_figures(uint64_t x, int64_t c, uint64_t target, uint64_t tds) {
    const Series_ArcCoth series(x, target);
    const PsrEvaluatorB record(series, 1, c, c, x, target, tds, false);
    const uint64_t term = r8(record.result_words), add = r8(target + 2);
    return {target + 2, std::max(record.scratch_bytes + 8 * term, 8 * (term + add))};
}

TermFigures arccoth_first_figures(uint64_t x, int64_t c, uint64_t target, uint64_t tds) {
    const Series_ArcCoth series(x, target);
    const PsrEvaluatorB record(series, 1, c, c, x, target, tds, false);
    return {record.result_words, record.scratch_bytes};
}

TEST(ArcCothAddTaylor, FiguresOfTheTermBesideTheSum) {
    PlanTables<uint64_t> tables;
    struct Case {
        uint64_t x;
        int64_t c;
        uint64_t target, tds;
    };
    const Case cases[] = {{2, 1, 100, 1},      {26, -18, 1000, 1},     {4801, 2, 1000, 3},
                          {8749, -8, 70000, 2}, {4294967295, kMax, 5000, 8}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.c << " ArcCoth(" << c.x << "), " << c.target << " words, " << c.tds
                                          << " tasks");
        const ArcCothAdd_Taylor_BigFloatR term(c.x, c.c, c.target, c.tds);
        EXPECT_EQ(term.x, c.x);
        EXPECT_EQ(term.coefficient, c.c);
        expect_arguments(term.evaluator(), term, 1, c.c, c.c, c.x, c.target);
        const Series_ArcCoth series(c.x, c.target);
        const PsrEvaluatorB record(series, 1, c.c, c.c, c.x, c.target, c.tds, false);
        expect_same_record(term.evaluator(), record);
        EXPECT_EQ(term.result_words, c.target + 2);
        EXPECT_EQ(term.add_words, r8(c.target + 2));
        EXPECT_EQ(term.term_words, r8(record.result_words));
        const TermFigures want = arccoth_add_figures(c.x, c.c, c.target, c.tds);
        EXPECT_EQ(term.scratch_bytes, want.scratch_bytes);
    }
}

LogMachinFormula formula_of(const std::vector<LogMachinFormula::Pair>& pairs) {
    LogMachinFormula f;
    f.count = pairs.size();
    std::copy(pairs.begin(), pairs.end(), f.pairs);
    return f;
}

TEST(LogMachinBigFloatR, FirstTermAloneThenTheFurtherTermsInOrder) {
    PlanTables<uint64_t> tables;
    std::vector<LogMachinFormula::Pair> full;
    for (uint64_t i = 0; i < LogMachinFormula::max_pairs; i++) {
        // Slow and fast terms mixed, so the largest figures come from
        // different places; signs alternate.
        const uint64_t x = i % 3 == 0 ? 2 + i : 1000 * i * i + 7;
        full.push_back({x, (i % 2 ? -1 : 1) * int64_t(3 * i + 1)});
    }
    struct Case {
        const char* what;
        std::vector<LogMachinFormula::Pair> pairs;
        uint64_t target, tds;
    };
    const Case cases[] = {
        {"one pair", {{3, 2}}, 4000, 1},
        {"two pairs", {{26, 18}, {4801, -2}}, 4000, 2},
        {"ln 2", {{26, 18}, {4801, -2}, {8749, 8}}, 20000, 3},
        {"32 pairs", full, 3000, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Log_Machin_BigFloatR log = Log_Machin_BigFloatR::from_formula(formula_of(c.pairs), c.target, c.tds);
        ASSERT_NE(log.first, nullptr);
        EXPECT_EQ(log.first->x, c.pairs[0].x);
        EXPECT_EQ(log.first->coefficient, c.pairs[0].coefficient);
        expect_arguments(log.first->evaluator(), *log.first, 1, c.pairs[0].coefficient, c.pairs[0].coefficient,
                         c.pairs[0].x, c.target);
        EXPECT_EQ(log.terms.capacity(), c.pairs.size() - 1);
        ASSERT_EQ(log.terms.size(), c.pairs.size() - 1);
        TermFigures want = arccoth_first_figures(c.pairs[0].x, c.pairs[0].coefficient, c.target, c.tds);
        for (size_t i = 1; i < c.pairs.size(); i++) {
            const ArcCothAdd_Taylor_BigFloatR& term = log.terms[i - 1];
            EXPECT_EQ(term.x, c.pairs[i].x) << i;
            EXPECT_EQ(term.coefficient, c.pairs[i].coefficient) << i;
            EXPECT_EQ(term.evaluator().coefD, c.pairs[i].x) << i;
            const TermFigures f = arccoth_add_figures(c.pairs[i].x, c.pairs[i].coefficient, c.target, c.tds);
            EXPECT_EQ(term.scratch_bytes, f.scratch_bytes) << i;
            want = {std::max(want.result_words, f.result_words), std::max(want.scratch_bytes, f.scratch_bytes)};
        }
        EXPECT_EQ(log.result_words, want.result_words);
        EXPECT_EQ(log.scratch_bytes, want.scratch_bytes);
    }
}

TEST(LogMachinBigFloatR, AFormulaWithoutPairsOrPastThirtyTwoIsAnInternalError) {
    for (const uint64_t count : {uint64_t(0), uint64_t(33)}) {
        const test::ChildResult r = test::run_in_child([count] {
            PlanTables<uint64_t> tables;
            LogMachinFormula f;
            f.count = count;
            for (auto& p : f.pairs) p = {5, 1};
            Log_Machin_BigFloatR::from_formula(f, 1000, 1);
        });
        EXPECT_EQ(r.exit_code, 1) << count;
    }
}

TEST(ArcCothEvaluatorArray, ResetEmptiesAndPlacesStayWithinTheCapacity) {
    PlanTables<uint64_t> tables;
    ArcCothEvaluatorArray array;
    EXPECT_EQ(array.capacity(), 0u);
    array.reset(2);
    array.emplace_back(5, 1, 1000, 1);
    array.emplace_back(7, -2, 1000, 1);
    EXPECT_EQ(array.size(), 2u);
    EXPECT_EQ(array[1].x, 7u);
    array.reset(3);
    EXPECT_EQ(array.size(), 0u);
    EXPECT_EQ(array.capacity(), 3u);
    array.emplace_back(11, 4, 1000, 1);
    EXPECT_EQ(array[0].coefficient, 4);
    // A failing element leaves the count where it was.
    expect_invalid([&] { array.emplace_back(1, 4, 1000, 1); }, "Series_ArcCoth_Base()", "Argument is too small.");
    EXPECT_EQ(array.size(), 1u);
    array.reset(0);
    EXPECT_EQ(array.size(), 0u);
    const test::ChildResult r = test::run_in_child([] {
        PlanTables<uint64_t> tables;
        ArcCothEvaluatorArray full;
        full.reset(1);
        full.emplace_back(5, 1, 1000, 1);
        full.emplace_back(5, 1, 1000, 1);
    });
    EXPECT_EQ(r.exit_code, 1);
}

// ---- the lemniscate formulas ----

void check_arcsinlemn(const FusedArcSinlemnB& term, uint64_t x, uint64_t y, int64_t c, uint64_t target,
                      uint64_t tds) {
    EXPECT_EQ(term.x, x);
    EXPECT_EQ(term.y, y);
    EXPECT_EQ(term.coefficient, c);
    expect_arguments(term.evaluator(), term, 1, int64_t(x) * c, int64_t(x) * c, y, target);
    const Series_ArcSinlemn series(x, y, target);
    expect_same_record(term.evaluator(), PsrEvaluatorB(series, 1, int64_t(x) * c, int64_t(x) * c, y, target, tds,
                                                       false));
}

TEST(LemniscateMachinBigFloatR, TwoTermsAndTheirFigures) {
    PlanTables<uint64_t> tables;
    struct Case {
        const char* what;
        uint64_t x1, y1;
        int64_t c1;
        uint64_t x2, y2;
        int64_t c2;
        int formula;  // 1 Gauss, 2 Sebah, 0 the given terms
    };
    const Case cases[] = {
        {"Gauss", 1, 2, 8, 7, 23, 4, 1},
        {"Sebah", 2, 3, 8, 7, 137, -4, 2},
        // A negative first coefficient and a slow second term.
        {"slow second", 1, 1000, -3, 2, 3, 5, 0},
    };
    for (const Case& c : cases) {
        for (const uint64_t target : {uint64_t(500), uint64_t(40000)}) {
            for (const uint64_t tds : {uint64_t(1), uint64_t(4)}) {
                SCOPED_TRACE(::testing::Message() << c.what << ", " << target << " words, " << tds << " tasks");
                std::unique_ptr<Lemniscate_Machin_BigFloatR> lemniscate;
                if (c.formula == 1) {
                    lemniscate = std::make_unique<Lemniscate_Gauss_BigFloatR>(target, tds);
                } else if (c.formula == 2) {
                    lemniscate = std::make_unique<Lemniscate_Sebah_BigFloatR>(target, tds);
                } else {
                    lemniscate = std::make_unique<Lemniscate_Machin_BigFloatR>(c.x1, c.y1, c.c1, c.x2, c.y2, c.c2,
                                                                               target, tds);
                }
                check_arcsinlemn(lemniscate->first, c.x1, c.y1, c.c1, target, tds);
                check_arcsinlemn(lemniscate->second, c.x2, c.y2, c.c2, target, tds);
                if (c.formula == 2) {
                    EXPECT_EQ(lemniscate->second.evaluator().coefP, -28);
                }
                const PsrEvaluatorB& first = lemniscate->first.evaluator();
                const PsrEvaluatorB& second = lemniscate->second.evaluator();
                const uint64_t second_words = r8(second.result_words);
                EXPECT_EQ(lemniscate->second_words, second_words);
                EXPECT_EQ(lemniscate->result_words, std::max(target + 2, first.result_words));
                EXPECT_EQ(lemniscate->scratch_bytes,
                          std::max({first.scratch_bytes, second.scratch_bytes + 8 * second_words,
                                    8 * (r8(target + 2) + second_words)}));
            }
        }
    }
}

// ---- checked coefficient products ----

TEST(CheckedWordProduct, RaisesExactlyWhenTheProductLeavesASignedWord) {
    struct Case {
        uint64_t x;
        int64_t c;
        bool fits;
    };
    const uint64_t top = uint64_t(1) << 63;
    const Case cases[] = {
        {0, kMin, true},           {1, kMin, true},           {1, kMax, true},
        {7, kMax / 7, true},       {7, kMax / 7 + 1, false},  {7, kMin / 7, true},
        {7, kMin / 7 - 1, false},  {2, kMin / 2, true},       {2, kMin / 2 - 1, false},
        {top, -1, true},           {top, 1, false},           {top + 1, -1, false},
        {~uint64_t(0), 0, true},   {~uint64_t(0), -1, false}, {65535, kMin / 65535, true},
        {65535, kMin / 65535 - 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.x << " * " << c.c);
        if (c.fits) {
            const __int128 want = __int128(c.x) * __int128(c.c);
            EXPECT_EQ(arcsinlemn_coefficient(c.x, c.c), int64_t(want));
            EXPECT_EQ(checked_word_product(c.x, c.c, "f()", "m"), int64_t(want));
        } else {
            expect_invalid([&] { arcsinlemn_coefficient(c.x, c.c); }, "ArcSinlemn_Series_BigFloatR()",
                           "x * c does not fit into a machine word.");
            expect_invalid([&] { checked_word_product(c.x, c.c, "f()", "m"); }, "f()", "m");
        }
    }
}

TEST(CheckedWordProduct, TheLemniscateTermsCheckTheirCoefficientAfterTheirArguments) {
    PlanTables<uint64_t> tables;
    const char* const product = "x * c does not fit into a machine word.";
    struct Case {
        uint64_t x1, y1;
        int64_t c1;
        uint64_t x2, y2;
        int64_t c2;
        const char* message;
    };
    const Case cases[] = {
        {7, 23, kMax / 7 + 1, 1, 2, 1, product},
        {1, 2, 8, 7, 137, kMin / 7 - 1, product},
        {1, 2, 8, 7, 137, kMin / 7, nullptr},
        // The series refuses its arguments before the product is formed.
        {7, 8, kMax, 1, 2, 1, "Convergence is too slow: N / D < 0.75"},
        {1, 2, 8, 65536, 100000, kMax, "x^4 does not fit into a machine word."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.c1 << " (" << c.x1 << "/" << c.y1 << "), " << c.c2 << " (" << c.x2
                                          << "/" << c.y2 << ")");
        const auto build = [&] { Lemniscate_Machin_BigFloatR(c.x1, c.y1, c.c1, c.x2, c.y2, c.c2, 1000, 1); };
        if (c.message) {
            expect_invalid(build, "ArcSinlemn_Series_BigFloatR()", c.message);
        } else {
            build();
        }
    }
}

// ---- failures part-way ----

// What was built before the failure is released on the way out; the
// sanitizer build reports anything left behind.
TEST(SeriesEvaluators, AFailurePartWayPassesThrough) {
    PlanTables<uint64_t> tables;
    // The third pair is refused after the first term and one further term.
    const LogMachinFormula log = formula_of({{26, 18}, {4801, -2}, {1, 8}, {8749, 8}});
    expect_invalid([&] { Log_Machin_BigFloatR::from_formula(log, 3000, 2); }, "Series_ArcCoth_Base()",
                   "Argument is too small.");
    const LogMachinFormula first_bad = formula_of({{4294967296, 1}, {26, 1}});
    expect_invalid([&] { Log_Machin_BigFloatR::from_formula(first_bad, 3000, 2); }, "Series_ArcCoth_Base()",
                   "Argument is too large.");
    // The evaluator part of a fused object refuses its power after the
    // series part is built.
    for (const int32_t power : {0, 2}) {
        expect_invalid([&] { std::make_unique<FusedZeta3AZ1B>(power, 3000, 1); }, "PSR_SeriesB()",
                       "Power must be 1 or -1.");
        expect_invalid([&] { std::make_unique<FusedArcCothB>(5, 1, power, 3000, 1); }, "PSR_SeriesB()",
                       "Power must be 1 or -1.");
        expect_invalid([&] { FusedArcSinlemnB(1, 2, 1, power, 3000, 1); }, "PSR_SeriesB()", "Power must be 1 or -1.");
    }
    // The second lemniscate term fails after the first is complete.
    expect_invalid([] { Lemniscate_Machin_BigFloatR(1, 2, 8, 0, 23, 4, 3000, 1); }, "ArcSinlemn_Series_BigFloatR()",
                   "Argument is too small.");
    // A Pi evaluator whose final product is past the table's last row, when
    // its series record and root fit.
    PlanTables<uint64_t> short_table({3, 5, 192, 64, 0}, {16, 2, 320, 128}, 20000);
    const Series_PiChudnovsky series(12000);
    const PsrEvaluatorB record(series, -1, 1, 13591409, 4270934400, 12000, 1, true);
    InvsqrtLayout<uint64_t> root;
    plan_newton_memory<uint64_t>(root, 12000, 1);
    try {
        FusedPiChudnovskyB(false, 12000, 1, true);
        ADD_FAILURE() << "no exception";
    } catch (const LimitExceededException& e) {
        EXPECT_EQ(e.attempted, 24006u);
    }
}

}  // namespace
}  // namespace kvp
