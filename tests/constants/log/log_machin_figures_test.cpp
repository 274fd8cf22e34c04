// The ArcCoth terms added onto a sum, their array and the Machin-like
// formulas of logarithms on one-row product tables: the arguments each term
// hands its PSR_SeriesB, their figures against records built apart, and the
// release of what a failing formula had built.
#include "constants/log/log_machin_fixture.h"
#include "constants/log/log_machin.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <vector>

#include "multiply/plan_tables.h"
#include "series/planning/evaluator_checks.h"
#include "support/child_process.h"

namespace kvp {
namespace {

using namespace test::evaluator_checks;

// ---- ArcCoth terms and the Machin-like formulas of logarithms ----

struct TermFigures {
    // The first is counted in 64-bit words, the second in bytes, hence the factors of 8 below.
    uint64_t result_words, scratch_bytes;
};

// The figures of c ArcCoth(x) added onto a running sum, from a record built
// apart.
TermFigures arccoth_add_figures(uint64_t x, int64_t c, uint64_t target, uint64_t tds) {
    const Series_ArcCoth series(x, target);
    // The coefficient is passed twice and x once more after it; expect_arguments below checks the
    // same order on the real term.
    const PsrEvaluatorB record(series, 1, c, c, x, target, tds, false);
    const uint64_t term = r8(record.result_words), add = r8(target + 2);
    // Either the series runs beside the buffer of its term, or the term and the sum stand side by
    // side. The first is larger whenever the series needs more than 8 * add bytes.
    return {target + 2, std::max(record.scratch_bytes + 8 * term, 8 * (term + add))};
}

TermFigures arccoth_first_figures(uint64_t x, int64_t c, uint64_t target, uint64_t tds) {
    const Series_ArcCoth series(x, target);
    // The first term has no sum to be added to, so the record's own figures are the whole need,
    // without the extra buffers of a further term.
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
    // The arguments span the accepted range: 2 is the smallest, as 1 is refused as too small, and
    // 4294967295 the largest, as 4294967296 is refused as too large.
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
        // The record was built from a series of its own, so agreement does not come from shared
        // state.
        expect_same_record(term.evaluator(), record);
        EXPECT_EQ(term.result_words, c.target + 2);
        EXPECT_EQ(term.add_words, r8(c.target + 2));
        EXPECT_EQ(term.term_words, r8(record.result_words));
        const TermFigures want = arccoth_add_figures(c.x, c.c, c.target, c.tds);
        EXPECT_EQ(term.scratch_bytes, want.scratch_bytes);
    }
}

using test::formula_of;

TEST(LogMachinBigFloatR, FirstTermAloneThenTheFurtherTermsInOrder) {
    PlanTables<uint64_t> tables;
    std::vector<LogMachinFormula::Pair> full;
    for (uint64_t i = 0; i < LogMachinFormula::max_pairs; i++) {
        // Slow and fast terms mixed, so the largest figures come from
        // different places; signs alternate.
        const uint64_t x = i % 3 == 0 ? 2 + i : 1000 * i * i + 7;
        // The cast keeps the product signed, so that odd places become negative. The pairs begin
        // (2, 1), (1007, -4), (4007, 7), (5, 10) and end with (961007, -94).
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
        // Guards the dereferences below.
        ASSERT_NE(log.first, nullptr);
        EXPECT_EQ(log.first->x, c.pairs[0].x);
        EXPECT_EQ(log.first->coefficient, c.pairs[0].coefficient);
        expect_arguments(log.first->evaluator(), *log.first, 1, c.pairs[0].coefficient, c.pairs[0].coefficient,
                         c.pairs[0].x, c.target);
        // The first pair lives in log.first, so the array has one place fewer than the formula has
        // pairs; a formula of one pair leaves it with none.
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
            // The terms run one after another in the same memory, so the need is the largest and
            // not the sum. Words and bytes are maximised separately because they may come from
            // different terms.
            want = {std::max(want.result_words, f.result_words), std::max(want.scratch_bytes, f.scratch_bytes)};
        }
        EXPECT_EQ(log.result_words, want.result_words);
        EXPECT_EQ(log.scratch_bytes, want.scratch_bytes);
    }
}

TEST(LogMachinBigFloatR, AFormulaWithoutPairsOrPastThirtyTwoIsAnInternalError) {
    for (const uint64_t count : {uint64_t(0), uint64_t(33)}) {
        // An internal error ends the process, so it has to happen in a child whose exit code can
        // be read.
        const test::ChildResult r = test::run_in_child([count] {
            PlanTables<uint64_t> tables;
            LogMachinFormula f;
            // The count is set by hand: formula_of would copy 33 pairs into an array of 32.
            f.count = count;
            // Valid pairs in every place leave the count as the only reason for a refusal.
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
    // A reset on a filled array drops its two elements and sets a new capacity; the next element
    // goes to index 0 again.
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
        // The array does not grow: a second element in a capacity of one ends the child with exit
        // code 1.
        full.emplace_back(5, 1, 1000, 1);
    });
    EXPECT_EQ(r.exit_code, 1);
}

// What was built before the failure is released on the way out; the
// sanitizer build reports anything left behind.
TEST(SeriesEvaluators, ALogFormulaFailingPartWayPassesThrough) {
    PlanTables<uint64_t> tables;
    // The third pair is refused after the first term and one further term.
    const LogMachinFormula log = formula_of({{26, 18}, {4801, -2}, {1, 8}, {8749, 8}});
    // Here the first term and terms[0] already exist when x = 1 throws, and the valid fourth pair
    // is not reached.
    expect_invalid([&] { Log_Machin_BigFloatR::from_formula(log, 3000, 2); }, "Series_ArcCoth_Base()",
                   "Argument is too small.");
    // The very first pair fails, 4294967296 being one past the largest argument, so no further
    // term has been built yet.
    const LogMachinFormula first_bad = formula_of({{4294967296, 1}, {26, 1}});
    expect_invalid([&] { Log_Machin_BigFloatR::from_formula(first_bad, 3000, 2); }, "Series_ArcCoth_Base()",
                   "Argument is too large.");
}

}  // namespace
}  // namespace kvp
