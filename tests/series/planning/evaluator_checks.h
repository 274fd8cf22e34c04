// Checks shared by the tests of the in-memory evaluators: the arguments an
// evaluator hands its PSR_SeriesB record and the sameness of two records;
// with the one-row plan tables and the coefficients' range, the names those
// tests use unqualified (evaluator_checks).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "multiply/plan_tables.h"
#include "series/planning/series_evaluators.h"

namespace kvp::test {

// x rounded down to a multiple of 8.
inline uint64_t d8(uint64_t x) { return x / 8 * 8; }

inline void expect_arguments(const PsrEvaluatorB& e, const Series& series, int32_t power, int64_t coefP, int64_t coefQ,
                      uint64_t coefD, uint64_t words) {
    EXPECT_EQ(e.plan.series, &series);
    EXPECT_EQ(e.negative_power, power < 0);
    EXPECT_EQ(e.coefP, coefP);
    EXPECT_EQ(e.coefQ, coefQ);
    EXPECT_EQ(e.coefD, coefD);
    EXPECT_EQ(e.words, words);
}

// The plan and figures of a record built apart from the one under test.
inline void expect_same_record(const PsrEvaluatorB& got, const PsrEvaluatorB& want) {
    ASSERT_EQ(got.plan.nodes.size(), want.plan.nodes.size());
    for (size_t i = 0; i < got.plan.nodes.size(); i++) {
        EXPECT_EQ(got.plan.nodes[i]->block.b, want.plan.nodes[i]->block.b) << "node " << i;
    }
    EXPECT_EQ(got.plan.peak, want.plan.peak);
    EXPECT_EQ(got.result_words, want.result_words);
    EXPECT_EQ(got.scratch_bytes, want.scratch_bytes);
}

// A test of the evaluators' figures says `using namespace
// test::evaluator_checks;`.
namespace evaluator_checks {
using test::d8;
using test::expect_arguments;
using test::expect_invalid;
using test::expect_same_record;
using test::PlanTables;
using test::r8;
// The coefficients' range.
inline constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
inline constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
}  // namespace evaluator_checks

}  // namespace kvp::test
