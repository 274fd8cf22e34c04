// Code 17's plan: its hints and the descriptor's depths, the refusals that
// end the program, and the framework plan the module's hook gives.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "core/exceptions.h"
#include "core/sizes.h"
#include "multiply/param_record.h"
#include "support/child_process.h"
#include "transforms/c17/c17_module_fixture.h"
#include "transforms/c17/c17_module.h"
#include "transforms/c17/tables/c17_plan.h"
#include "transforms/c17/tables/c17_prime_records.h"
#include "transforms/c17/tables/c17_prime_sets.h"
#include "transforms/c17/tables/c17_tables.h"
#include "transforms/module_transform.h"
#include "transforms/ntt/ntt_transform.h"
#include "transforms/table_records.h"

namespace kvp {
namespace {

class C17PlanTest : public test::C17ModuleTest {};
using test::c17_descriptor;

// Stands for built records: setup only tests the pointer.
alignas(64) unsigned char fake_records[64];

C17Tables built(uint32_t p, uint32_t b, uint32_t depth, uint32_t outer) {
    C17Tables tables = c17_descriptor(p, b, depth, outer);
    tables.records = reinterpret_cast<C17Prime*>(fake_records);
    return tables;
}

// With outer_log set, the hints stand, the fused bound capped at c;
// without it the descriptor's depths decide, whatever the fused hint.
TEST_F(C17PlanTest, HintsOrTheDescriptorsDepthsGiveTheLevels) {
    struct Case {
        uint32_t row_log, fused_log, outer_log;
        uint32_t k, c, f;
    };
    const Case cases[] = {
        {5, 4, 8, 5, 8, 4},    // the row (6, 1, 9)
        {7, 8, 9, 7, 9, 8},    // the row (8, 1, 30)
        {5, 12, 8, 5, 8, 8},   // f > c: c
        {5, 3, 0, 5, 13, 10},  // c = max_outer, f = max_depth - k
        {0, 0, 0, 7, 13, 8},   // the default kernel
        {6, 2, 11, 6, 11, 2},
    };
    const C17Tables tables = c17_descriptor(6, 1, 15, 13);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.row_log) + " " + std::to_string(c.fused_log) + " " + std::to_string(c.outer_log));
        C17Plan plan;
        C17Plan::setup(plan, tables, c.row_log, c.fused_log, c.outer_log);
        const uint64_t q = (uint64_t(1) << c.k) / 4;
        EXPECT_EQ(plan.row_log, c.k);
        EXPECT_EQ(plan.row_vecs, q);
        EXPECT_EQ(plan.kernel, c17_kernel_lookup(1, int32_t(c.k)));
        EXPECT_EQ(plan.outer_log, c.c);
        EXPECT_EQ(plan.fused_log, c.f);
        EXPECT_EQ(plan.context_entries, uint64_t(6) << c.c);
        EXPECT_EQ(plan.scratch_vecs, (q + 1) + ((q + 1) << c.c));
    }
    // A descriptor shallower than the kernel: max_depth - k wraps, so the
    // fused bound is c (not built, so nothing checks the depth).
    C17Plan plan;
    C17Plan::setup(plan, c17_descriptor(6, 1, 3, 9), 5, 0, 0);
    EXPECT_EQ(plan.fused_log, 9u);
}

TEST_F(C17PlanTest, InitSizesTakesTheOddFactorsDefaultRowOrAborts) {
    for (const C17PrimeSet& set : c17_prime_sets) {
        C17Plan plan;
        C17Plan::init_sizes(plan, set, 0);
        const uint32_t k = set.odd_factor == 1 ? 7 : set.odd_factor == 3 ? 6 : 5;
        EXPECT_EQ(plan.row_log, k) << int(set.odd_factor);
        EXPECT_EQ(plan.row_points, uint64_t(set.odd_factor) << k);
        EXPECT_NE(plan.kernel, nullptr);
        C17Plan::init_sizes(plan, set, 4);
        EXPECT_EQ(plan.row_points, uint64_t(set.odd_factor) << 4);
        EXPECT_EQ(plan.kernel, c17_kernel_lookup(set.odd_factor, 4));
    }
    for (uint8_t odd : {0, 2, 9}) {
        C17PrimeSet set = c17_prime_sets[0];
        set.odd_factor = odd;
        C17Plan plan;
        EXPECT_THROW(C17Plan::init_sizes(plan, set, 0), AbortSignal) << int(odd);
        EXPECT_EQ(plan.kernel, nullptr);
        // A hinted length needs no default; a factor without kernels has none.
        C17Plan::init_sizes(plan, set, 5);
        EXPECT_EQ(plan.kernel, nullptr) << int(odd);
    }
}

// A hint without a kernel, or a plan deeper than the built tables, ends the
// program with the assertion report; a descriptor without tables skips the
// depth check.
TEST_F(C17PlanTest, BadHintsAndPlansBeyondTheTablesEndTheProgram) {
    struct Case {
        const char* what;
        C17Tables tables;
        uint32_t row_log, fused_log, outer_log;
        bool stops;
    };
    const Case cases[] = {
        {"row_log 3", c17_descriptor(6, 1, 15, 13), 3, 4, 8, true},
        {"row_log 8", c17_descriptor(6, 1, 15, 13), 8, 4, 8, true},
        {"row_log 4 with b = 1", c17_descriptor(6, 1, 15, 13), 4, 4, 8, true},
        {"row_log 2 with b = 3", c17_descriptor(6, 3, 15, 13), 2, 4, 8, true},
        {"row_log -1", c17_descriptor(6, 1, 15, 13), ~0u, 4, 8, true},
        {"built, outer_log -1", built(6, 1, 15, 13), 5, 4, ~0u, true},
        {"row_log 4 with b = 3", c17_descriptor(6, 3, 15, 13), 4, 4, 8, false},
        {"built, fitting exactly", built(6, 1, 9, 8), 5, 4, 8, false},
        {"built, depth one short", built(6, 1, 8, 8), 5, 4, 8, true},
        {"built, outer one short", built(6, 1, 9, 7), 5, 4, 8, true},
        {"built, its own depths", built(9, 5, 9, 9), 0, 0, 0, false},
        {"not built, beyond its depths", c17_descriptor(6, 1, 8, 7), 5, 4, 8, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const test::ChildResult r = test::run_in_child([&] {
            C17Plan plan;
            C17Plan::setup(plan, c.tables, c.row_log, c.fused_log, c.outer_log);
        });
        if (c.stops) {
            EXPECT_EQ(r.exit_code, 1);
            EXPECT_NE(r.output.find("Invalid Function Parameters:   "), std::string::npos) << r.output;
        } else {
            EXPECT_EQ(r.exit_code, 0) << r.output;
        }
    }
}

// The framework's plan from the hook is the module plan's, field for field;
// a pair without levels takes the defaults the transform class gives it.
TEST_F(C17PlanTest, TheHookGivesTheFrameworkThePlansFigures) {
    struct Case {
        ParamRecord params;
        uint32_t depth, outer;
    };
    const Case cases[] = {
        {make_param_record(c17_module, 6, 1, 9, 5, 4, 8), 15, 13},
        {make_param_record(c17_module, 9, 5, 24, 0, 0, 0), 13, 11},
        {make_param_record(c17_module, 7, 3, 20, 5, 7, 11), 14, 12},
        {make_param_record(c17_module, 8, 7, 30, 0, 0, 0), 9, 9},
    };
    for (const Case& c : cases) {
        const ParamRecord& p = c.params;
        SCOPED_TRACE(std::to_string(p.p) + "/" + std::to_string(p.m) + "/" + std::to_string(p.k));
        const C17Tables tables = c17_descriptor(uint32_t(p.p), uint32_t(p.m), c.depth, c.outer);
        C17Plan own;
        C17Plan::setup(own, tables, uint32_t(p.pbk), uint32_t(p.bk), uint32_t(p.ck));
        TableRecord record{};
        record.p = uint32_t(p.p);
        record.b = uint32_t(p.m);
        record.bk_levels = c.depth;
        record.ck_levels = c.outer;
        record.has_levels = 1;
        NttPlan plan;
        ASSERT_EQ(c17_module.plan_setup, &c17_plan_setup);
        c17_module.plan_setup(plan, record, p);
        EXPECT_EQ(plan.kernel_levels, own.row_log);
        EXPECT_EQ(plan.kernel_length, own.row_points);
        EXPECT_EQ(plan.row_units, own.row_vecs_pad);
        EXPECT_EQ(plan.outer_levels, own.outer_log);
        EXPECT_EQ(plan.body_levels, own.fused_log);
        EXPECT_EQ(plan.work_rows, own.scratch_vecs);
        EXPECT_EQ(plan.row_count, own.context_entries);
        EXPECT_EQ(plan.stage_scratch_bytes, uint64_t(p.p) * own.row_points * 8);
        // Spectra are kept packed: 48 bits a residue, three vectors for four.
        EXPECT_EQ(plan.block_bytes, own.packed_row_bytes);
        EXPECT_EQ(plan.block_bytes * 4, uint64_t(p.p) * own.row_vecs * 32 * 3);
    }
}

// The tuning's kernel test is the table's, stand-ins included.
TEST_F(C17PlanTest, TheTuningKernelTestAgreesWithTheTable) {
    for (int32_t base : {1, 3, 5, 7})
        for (int32_t levels = 0; levels <= 9; ++levels)
            EXPECT_EQ(c17_module.tuning.has_kernel(base, levels), c17_kernel_lookup(base, levels) != nullptr)
                << base << " " << levels;
}

}  // namespace
}  // namespace kvp
