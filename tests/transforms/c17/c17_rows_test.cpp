// Code 17's parameter rows: the tuned list, the choice of a row by size, and
// the depths the shared level walk marks from them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "core/exceptions.h"
#include "multiply/param_record.h"
#include "multiply/twiddle_sizer.h"
#include "core/sizes.h"
#include "transforms/c17/c17_module.h"
#include "transforms/c17/c17_module_fixture.h"
#include "transforms/c17/tables/c17_plan.h"
#include "transforms/c17/tables/c17_prime_sets.h"
#include "transforms/c17/tables/c17_tables.h"
#include "transforms/module_descriptor.h"
#include "transforms/row_choice_fixture.h"

namespace kvp {
namespace {

class C17Rows : public test::C17ModuleTest {
protected:
    static uint64_t size_of(int p, int m, int k) { return (uint64_t(p - 1) * uint64_t(m) * 48) << (k - 1); }
    static uint64_t size_of(const ParamRow& r) { return size_of(r.p, r.m, r.k); }
};

bool same_row(const ParamRow& a, const ParamRow& b) {
    return a.p == b.p && a.m == b.m && a.k == b.k && a.pbk == b.pbk && a.bk == b.bk && a.ck == b.ck;
}

// The tuned rows written out by (prime count, odd factor), each pair's rows
// by length, as the tuning found them; the module keeps them sorted by size.
std::vector<ParamRow> listed_tuned_rows() {
    return {
        // 6 primes, odd factor 1
        {6, 1, 9, 5, 4, 8}, {6, 1, 10, 5, 5, 9}, {6, 1, 11, 7, 5, 8}, {6, 1, 12, 7, 7, 9}, {6, 1, 13, 7, 6, 10},
        {6, 1, 14, 7, 7, 11}, {6, 1, 16, 7, 3, 9}, {6, 1, 17, 7, 6, 7}, {6, 1, 18, 7, 8, 8}, {6, 1, 19, 7, 7, 9},
        {6, 1, 20, 7, 8, 9}, {6, 1, 21, 7, 8, 10}, {6, 1, 22, 7, 8, 11}, {6, 1, 23, 6, 8, 12}, {6, 1, 24, 5, 9, 13},
        {6, 1, 29, 7, 7, 9},
        // 6 primes, odd factor 3
        {6, 3, 13, 6, 7, 11}, {6, 3, 22, 5, 8, 12},
        // 6 primes, odd factor 5
        {6, 5, 21, 4, 8, 12}, {6, 5, 22, 5, 6, 9}, {6, 5, 23, 5, 6, 9}, {6, 5, 24, 5, 5, 9}, {6, 5, 25, 5, 5, 9},
        {6, 5, 26, 5, 8, 9}, {6, 5, 27, 5, 8, 9}, {6, 5, 28, 5, 8, 9},
        // 7 primes, odd factor 1
        {7, 1, 9, 5, 8, 8}, {7, 1, 10, 6, 4, 8}, {7, 1, 11, 7, 5, 8}, {7, 1, 12, 7, 8, 9}, {7, 1, 13, 7, 8, 10},
        {7, 1, 14, 7, 8, 11}, {7, 1, 15, 7, 7, 7}, {7, 1, 17, 7, 6, 7}, {7, 1, 19, 7, 7, 9}, {7, 1, 20, 7, 7, 9},
        {7, 1, 22, 6, 8, 11}, {7, 1, 23, 6, 8, 12}, {7, 1, 24, 5, 9, 13}, {7, 1, 29, 7, 8, 9},
        // 7 primes, odd factor 3
        {7, 3, 8, 4, 4, 8}, {7, 3, 9, 5, 8, 8}, {7, 3, 10, 6, 7, 8}, {7, 3, 11, 6, 7, 9}, {7, 3, 12, 6, 7, 10},
        {7, 3, 13, 6, 8, 11}, {7, 3, 14, 6, 4, 7}, {7, 3, 15, 6, 5, 7}, {7, 3, 16, 6, 7, 7}, {7, 3, 17, 5, 7, 9},
        {7, 3, 18, 5, 8, 9}, {7, 3, 19, 5, 8, 11}, {7, 3, 20, 5, 7, 11}, {7, 3, 21, 5, 8, 11}, {7, 3, 22, 5, 8, 12},
        {7, 3, 23, 6, 7, 7}, {7, 3, 24, 5, 8, 9}, {7, 3, 25, 5, 5, 9}, {7, 3, 26, 5, 6, 9}, {7, 3, 27, 5, 7, 9},
        {7, 3, 28, 6, 8, 9},
        // 8 primes, odd factor 1
        {8, 1, 9, 5, 4, 8}, {8, 1, 10, 5, 9, 9}, {8, 1, 11, 7, 4, 8}, {8, 1, 12, 7, 7, 9}, {8, 1, 13, 7, 8, 10},
        {8, 1, 14, 7, 7, 11}, {8, 1, 15, 7, 6, 7}, {8, 1, 16, 7, 7, 7}, {8, 1, 17, 7, 6, 7}, {8, 1, 18, 7, 7, 8},
        {8, 1, 19, 7, 8, 9}, {8, 1, 20, 7, 8, 9}, {8, 1, 21, 7, 8, 10}, {8, 1, 22, 7, 7, 11}, {8, 1, 23, 6, 8, 12},
        {8, 1, 24, 5, 9, 13}, {8, 1, 25, 7, 4, 9}, {8, 1, 26, 7, 5, 9}, {8, 1, 27, 7, 8, 9}, {8, 1, 28, 7, 8, 9},
        {8, 1, 29, 7, 8, 9}, {8, 1, 30, 7, 8, 9},
        // 8 primes, odd factor 3
        {8, 3, 8, 4, 4, 8}, {8, 3, 9, 5, 4, 8}, {8, 3, 10, 6, 4, 8}, {8, 3, 11, 6, 5, 9}, {8, 3, 12, 6, 8, 10},
        {8, 3, 13, 6, 8, 11}, {8, 3, 14, 6, 3, 10}, {8, 3, 15, 6, 5, 7}, {8, 3, 16, 6, 7, 7}, {8, 3, 17, 5, 6, 9},
        {8, 3, 18, 6, 7, 9}, {8, 3, 19, 6, 8, 9}, {8, 3, 20, 5, 8, 11}, {8, 3, 21, 5, 8, 11}, {8, 3, 22, 5, 5, 9},
        {8, 3, 23, 6, 6, 7}, {8, 3, 24, 6, 6, 10}, {8, 3, 25, 6, 7, 9}, {8, 3, 26, 6, 5, 9}, {8, 3, 27, 6, 8, 9},
        {8, 3, 28, 6, 8, 9},
        // 8 primes, odd factor 5
        {8, 5, 22, 5, 3, 9}, {8, 5, 23, 5, 4, 10}, {8, 5, 25, 5, 7, 9}, {8, 5, 26, 5, 6, 9}, {8, 5, 27, 5, 7, 9},
        // 8 primes, odd factor 7
        {8, 7, 12, 5, 7, 11}, {8, 7, 20, 4, 8, 11}, {8, 7, 21, 5, 6, 7}, {8, 7, 22, 5, 7, 7}, {8, 7, 23, 5, 8, 10},
        {8, 7, 24, 5, 5, 9}, {8, 7, 25, 5, 6, 9}, {8, 7, 26, 5, 8, 9}, {8, 7, 27, 5, 7, 9},
        // 9 primes, odd factor 1
        {9, 1, 9, 5, 4, 9}, {9, 1, 10, 6, 4, 9}, {9, 1, 11, 7, 8, 9}, {9, 1, 12, 7, 5, 10}, {9, 1, 13, 7, 6, 11},
        {9, 1, 14, 7, 8, 8}, {9, 1, 15, 7, 8, 8}, {9, 1, 16, 7, 8, 10}, {9, 1, 17, 7, 6, 8}, {9, 1, 18, 7, 7, 8},
        {9, 1, 19, 7, 8, 10}, {9, 1, 20, 7, 7, 10}, {9, 1, 21, 7, 8, 11}, {9, 1, 22, 6, 8, 12}, {9, 1, 23, 7, 4, 9},
        {9, 1, 24, 7, 5, 10}, {9, 1, 25, 7, 7, 11}, {9, 1, 26, 7, 7, 8}, {9, 1, 27, 7, 6, 9}, {9, 1, 28, 7, 8, 9},
        {9, 1, 29, 7, 6, 10},
        // 9 primes, odd factor 3
        {9, 3, 14, 6, 8, 8}, {9, 3, 16, 6, 7, 8}, {9, 3, 19, 6, 8, 10}, {9, 3, 23, 6, 8, 10}, {9, 3, 24, 6, 7, 9},
        {9, 3, 25, 6, 8, 9}, {9, 3, 26, 6, 6, 9}, {9, 3, 28, 5, 7, 10},
        // 9 primes, odd factor 5
        {9, 5, 22, 5, 7, 10}, {9, 5, 23, 5, 5, 11}, {9, 5, 24, 5, 7, 9}, {9, 5, 25, 5, 7, 9}, {9, 5, 27, 5, 8, 10},
    };
}

TEST_F(C17Rows, TheTunedListIsEveryTunedRowInIncreasingSize) {
    const std::span<const ParamRow> tuned = c17_module.rows.tuned;
    ASSERT_EQ(tuned.size(), 152u);
    for (size_t i = 1; i < tuned.size(); ++i) EXPECT_LT(size_of(tuned[i - 1]), size_of(tuned[i])) << i;
    std::vector<ParamRow> listed = listed_tuned_rows();
    ASSERT_EQ(listed.size(), 152u);
    std::sort(listed.begin(), listed.end(),
              [](const ParamRow& a, const ParamRow& b) { return size_of(a) < size_of(b); });
    for (size_t i = 0; i < listed.size(); ++i)
        EXPECT_TRUE(same_row(tuned[i], listed[i]))
            << i << ": " << int(tuned[i].p) << "/" << int(tuned[i].m) << "/" << int(tuned[i].k) << " "
            << int(tuned[i].pbk) << "/" << int(tuned[i].bk) << "/" << int(tuned[i].ck);
    // None is dropped as out of order once built.
    EXPECT_EQ(c17_module.sizing.tuned_rows.size(), 152u);
    EXPECT_EQ(c17_module.sizing.default_rows.size(), 302u);
    EXPECT_EQ(size_of(c17_module.sizing.default_rows.back()), uint64_t(75) << 42);
}

TEST_F(C17Rows, SelectForSize) {
    struct Case {
        uint64_t bits;
        ParamRow row;
    };
    const uint64_t last_tuned = size_of(8, 1, 30);
    const Case cases[] = {
        {1, {6, 1, 9, 5, 4, 8}},
        {61440, {6, 1, 9, 5, 4, 8}},
        {61441, {7, 1, 9, 5, 8, 8}},
        {last_tuned, {8, 1, 30, 7, 8, 9}},
        // Past the tuned rows: the first generated row of a larger size,
        // its block parameters 0.
        {last_tuned + 1, {7, 5, 28, 0, 0, 0}},
        {uint64_t(75) << 42, {6, 5, 39, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        C17Params params;
        params.pbk = params.bk = params.ck = 9;
        params.select_for_size(c.bits);
        EXPECT_EQ(params.p, c.row.p) << c.bits;
        EXPECT_EQ(params.m, c.row.m) << c.bits;
        EXPECT_EQ(params.k, c.row.k) << c.bits;
        EXPECT_EQ(params.pbk, c.row.pbk) << c.bits;
        EXPECT_EQ(params.bk, c.row.bk) << c.bits;
        EXPECT_EQ(params.ck, c.row.ck) << c.bits;
        EXPECT_EQ(params.length, size_of(c.row)) << c.bits;
    }
    EXPECT_EQ(size_of(6, 1, 9), 61440u);
    EXPECT_EQ(test::expect_no_row_for_size<C17Params>((uint64_t(75) << 42) + 1), "");
}

// Above every row each pair holds the largest hinted depth (row_log +
// fused_log) and outer depth of its tuned rows, and at least the defaults of
// its generated rows: depth h + 4 (h = 7, 6, 5, 5 by odd factor) and outer
// depth 9. Pairs without rows stay unmarked.
TEST_F(C17Rows, TheLevelWalkMarksEachPairsDeepestRow) {
    struct Mark {
        uint32_t p, b, depth, outer;
    };
    const Mark marks[] = {
        {6, 1, 15, 13}, {6, 3, 13, 12}, {6, 5, 13, 12}, {7, 1, 15, 13}, {7, 3, 14, 12},
        {7, 5, 9, 9},   {8, 1, 15, 13}, {8, 3, 14, 11}, {8, 5, 12, 10}, {8, 7, 13, 11},
        {9, 1, 15, 12}, {9, 3, 14, 10}, {9, 5, 13, 11}, {9, 7, 9, 9},
    };
    const TwiddleSizer sizer(c17_module.sizing, c17_module.max_bits);
    uint32_t used = 0;
    for (uint32_t p = 0; p < TwiddleSizer::mode_slots; ++p)
        for (uint32_t b : {1u, 3u, 5u, 7u}) used += sizer.entry(p, b).used;
    EXPECT_EQ(used, std::size(marks));
    for (const Mark& m : marks) {
        const TwiddleLevels& got = sizer.entry(m.p, m.b);
        EXPECT_TRUE(got.used) << m.p << "/" << m.b;
        EXPECT_EQ(got.bk_levels, m.depth) << m.p << "/" << m.b;
        EXPECT_EQ(got.ck_levels, m.outer) << m.p << "/" << m.b;
    }
    // The defaults alone, for a generated row of each odd factor.
    for (const Mark& m : {Mark{9, 1, 11, 9}, Mark{9, 3, 10, 9}, Mark{9, 5, 9, 9}, Mark{9, 7, 9, 9}}) {
        TwiddleSizer fresh(c17_module.sizing, 0);
        TwiddleLevels before = fresh.entry(m.p, m.b);
        mark_table_levels(fresh, {ParamRow{int8_t(m.p), int8_t(m.b), 20, 0, 0, 0}});
        EXPECT_TRUE(fresh.entry(m.p, m.b).used);
        EXPECT_EQ(fresh.entry(m.p, m.b).bk_levels, std::max(before.bk_levels, m.depth)) << m.b;
        EXPECT_EQ(fresh.entry(m.p, m.b).ck_levels, std::max(before.ck_levels, m.outer)) << m.b;
    }
}

// Limit 1 marks the first row of each list only.
TEST_F(C17Rows, MarkingStopsAtTheFirstRowThatReachesTheLimit) {
    const TwiddleSizer sizer(c17_module.sizing, 1);
    uint32_t used = 0;
    for (uint32_t p = 0; p < TwiddleSizer::mode_slots; ++p)
        for (uint32_t b : {1u, 3u, 5u, 7u}) used += sizer.entry(p, b).used;
    // The first tuned row (6, 1, 9) and the first generated row (6, 1, 11).
    EXPECT_EQ(used, 1u);
    EXPECT_TRUE(sizer.entry(6, 1).used);
    EXPECT_EQ(sizer.entry(6, 1).bk_levels, 11u);  // max(5 + 4, 7 + 4)
    EXPECT_EQ(sizer.entry(6, 1).ck_levels, 9u);   // max(8, 9)
}

using test::c17_descriptor;

// A generated row's plan takes the longest kernel of its odd factor and the
// descriptor's depths: four points a lane, three packed vectors for four.
TEST_F(C17Rows, AGeneratedRowsPlanTakesTheDefaultKernelAndTheDescriptorsDepths) {
    struct Case {
        uint32_t p, b, depth;
        uint32_t k;
        uint64_t length, q, packed_prime;
    };
    for (const Case& c : {Case{9, 1, 11, 7, 128, 32, 24}, Case{7, 3, 10, 6, 192, 48, 36},
                          Case{8, 5, 9, 5, 160, 40, 30}, Case{6, 7, 9, 5, 224, 56, 42}}) {
        SCOPED_TRACE(c.b);
        const C17Tables tables = c17_descriptor(c.p, c.b, c.depth, 9);
        ASSERT_NE(tables.prime_set, nullptr);
        C17Plan plan;
        // A generated row's hints are 0; the fused hint is ignored with them.
        C17Plan::setup(plan, tables, 0, 3, 0);
        EXPECT_EQ(plan.row_log, c.k);
        EXPECT_EQ(plan.row_points, c.length);
        EXPECT_EQ(plan.row_vecs, c.q);
        EXPECT_EQ(plan.row_vecs_pad, c.q + 1);
        EXPECT_EQ(plan.kernel, c17_kernel_lookup(int32_t(c.b), int32_t(c.k)));
        EXPECT_NE(plan.kernel, nullptr);
        EXPECT_EQ(plan.prime_stride, c.q + 1);
        EXPECT_EQ(plan.row_stride, c.p * (c.q + 1));
        EXPECT_EQ(plan.packed_prime, c.packed_prime);
        EXPECT_EQ(plan.packed_row, c.p * c.packed_prime);
        EXPECT_EQ(plan.packed_row_bytes, 32 * c.p * c.packed_prime);
        EXPECT_EQ(plan.packed_row_bytes, 6 * c.length * c.p);  // 48 bits a residue
        EXPECT_EQ(plan.outer_log, 9u);
        EXPECT_EQ(plan.fused_log, c.depth - c.k);
        EXPECT_EQ(plan.scratch_vecs, (c.q + 1) + ((c.q + 1) << 9));
        EXPECT_EQ(plan.context_entries, uint64_t(c.p) << 9);
    }
}

// The owner's fields and the task split: T is the request (one for 0),
// capped at 2^(a - s); the slices are sized for 2^t tasks.
TEST_F(C17Rows, TheTaskSplitRoundsTheSlicesUpToAPowerOfTwo) {
    const C17Tables tables = c17_descriptor(6, 1, 15, 13);
    C17Plan base;
    C17Plan::setup(base, tables, 5, 4, 8);  // the row (6, 1, 9) hints
    base.set_row_fields(6);
    EXPECT_EQ(base.row_bits, uint64_t(5) * 32 * 24);
    EXPECT_EQ(base.single_log, 8u - 3u);
    EXPECT_EQ(base.row_stride2, base.row_stride);
    EXPECT_EQ(base.row_bytes, 32 * base.row_stride);
    struct Case {
        uint32_t log_length;
        uint64_t requested;
        uint32_t a, s, t;
        uint64_t tasks;
    };
    const Case cases[] = {
        {9, 0, 4, 2, 0, 1},    // none asked: one task
        {9, 1, 4, 2, 0, 1},
        {9, 3, 4, 2, 2, 3},    // a - s = 2: three tasks in slices for four
        {9, 8, 4, 2, 2, 4},    // capped at 2^(a - s)
        {16, 3, 11, 5, 2, 3},  // s = single_log
        {16, 100, 11, 5, 6, 64},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.log_length) + " " + std::to_string(c.requested));
        C17Plan plan = base;
        plan.set_tasks(c.log_length, c.requested);
        EXPECT_EQ(plan.rows_log, c.a);
        EXPECT_EQ(plan.top_split, c.s);
        EXPECT_EQ(plan.task_log, c.t);
        EXPECT_EQ(plan.tasks, c.tasks);
    }
    for (uint32_t too_short : {8u, 5u, 0u}) {
        C17Plan plan = base;
        EXPECT_THROW(plan.set_tasks(too_short, 1), TransformTooSmallException) << too_short;
    }
}

}  // namespace
}  // namespace kvp
