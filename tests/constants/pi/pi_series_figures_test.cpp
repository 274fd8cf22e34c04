// The Pi evaluator on one-row product tables: the arguments it hands its
// PSR_SeriesB, its three phases' figures (the inverse square root and the
// final product from the table's linear figures alone), the row of the value
// asked for, and a final product past the table's last row.
#include "constants/pi/pi_series.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>

#include "core/exceptions.h"
#include "multiply/plan_tables.h"
#include "series/bsr_fixture.h"
#include "series/planning/evaluator_checks.h"

namespace kvp {
namespace {

using namespace test::evaluator_checks;
using test::LinearFigures;
using test::r64;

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

// What was built before the failure is released on the way out; the
// sanitizer build reports anything left behind.
TEST(SeriesEvaluators, APiEvaluatorPastTheLastRowPassesThrough) {
    PlanTables<uint64_t> tables;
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
