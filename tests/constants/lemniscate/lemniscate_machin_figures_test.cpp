// The Machin-like formulas of the lemniscate constant on one-row product
// tables: the arguments each term hands its PSR_SeriesB, the figures against
// records built apart, the coefficient check after the arguments' own, and
// the release of the first term when the second fails.
#include "constants/lemniscate/lemniscate_machin.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>

#include "multiply/plan_tables.h"
#include "series/planning/evaluator_checks.h"

namespace kvp {
namespace {

using namespace test::evaluator_checks;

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

// What was built before the failure is released on the way out; the
// sanitizer build reports anything left behind.
TEST(SeriesEvaluators, ALemniscateTermFailingPartWayPassesThrough) {
    PlanTables<uint64_t> tables;
    // The second lemniscate term fails after the first is complete.
    expect_invalid([] { Lemniscate_Machin_BigFloatR(1, 2, 8, 0, 23, 4, 3000, 1); }, "ArcSinlemn_Series_BigFloatR()",
                   "Argument is too small.");
}

}  // namespace
}  // namespace kvp
