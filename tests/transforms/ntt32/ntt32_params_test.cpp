/*
 * Checks the path from a wanted size in bits to a ready plan for the 32-bit NTT. The parameter
 * rows are tested first: their sizes, the rules that refuse a row, and the choice of a row by
 * size. Twiddle levels derived from those rows follow, and then the plans, whose sizes, kernel
 * pointer and table coverage come from a row's block fields and a table record. The row tables and
 * kernel slots are process-wide, so the fixture fills the tables before they are read, and tests
 * that replace an entry put the old one back.
 */
#include "transforms/ntt32/ntt32_params.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <vector>

#include "core/exceptions.h"
#include "multiply/twiddle_sizer.h"
#include "transforms/module_descriptor.h"
#include "transforms/ntt32/ntt32_kernels.h"
#include "transforms/ntt32/ntt32_module.h"
#include "transforms/ntt32/ntt32_plan.h"
#include "transforms/ntt32/ntt32_tables.h"
#include "transforms/ntt32/ntt32_probe_kernel.h"
#include "support/child_process.h"

namespace kvp {
namespace {

using N32Params = ModuleParams<ntt32_module>;

bool same_row(const ParamRow& a, const ParamRow& b) {
    return a.p == b.p && a.m == b.m && a.k == b.k && a.pbk == b.pbk && a.bk == b.bk && a.ck == b.ck;
}

// The sizes listed in these tests fit 16 (p - 1) m 2^k bits: {5, 1, 10} gives 64 * 1024 = 65536
// and {4, 3, 9} gives 48 * 1536 = 73728. The block fields do not enter that product.
uint64_t bits_of(const ParamRow& row) { return cbitlen(row, 32); }

// Fixture for tests that need the module's row tables; the rule tests work on rows of their own
// and do without it.
class Ntt32Rows : public testing::Test {
protected:
    // Runs once before the suite's first test. The default rows are built only when still empty,
    // so a table that is already there is kept.
    static void SetUpTestSuite() {
        register_transform_module(ntt32_module);
        if (ntt32_module.sizing.default_rows.empty()) build_module_params(ntt32_module);
    }
    // Both accessors return references to the live module tables, so a change made by one test is
    // seen by the next unless it is undone.
    static const std::vector<ParamRow>& tuned() { return ntt32_module.sizing.tuned_rows; }
    static const std::vector<ParamRow>& defaults() { return ntt32_module.sizing.default_rows; }
};

TEST_F(Ntt32Rows, TablesHoldTheirBoundsAndTellingRows) {
    ASSERT_EQ(tuned().size(), 103u);
    ASSERT_EQ(defaults().size(), 116u);
    EXPECT_EQ(bits_of(tuned().front()), 65536u);
    EXPECT_EQ(bits_of(tuned().back()), 2415919104u);
    EXPECT_EQ(bits_of(defaults().front()), 262144u);
    EXPECT_EQ(bits_of(defaults().back()), 2415919104u);
    struct Telling {
        ParamRow row;
        uint64_t bits;
    };
    for (const Telling& t : {Telling{{5, 1, 10, 6, 7, 8}, 65536}, Telling{{4, 3, 9, 5, 6, 7}, 73728},
                             Telling{{9, 1, 15, 6, 3, 12}, 4194304}, Telling{{9, 1, 19, 8, 8, 8}, 67108864},
                             Telling{{5, 1, 24, 8, 8, 11}, 1073741824}, Telling{{4, 7, 22, 6, 8, 10}, 1409286144},
                             Telling{{4, 3, 24, 7, 5, 8}, 2415919104}}) {
        EXPECT_EQ(bits_of(t.row), t.bits);
        EXPECT_TRUE(std::any_of(tuned().begin(), tuned().end(), [&](const ParamRow& r) { return same_row(r, t.row); }))
            << int(t.row.p) << "," << int(t.row.m) << "," << int(t.row.k);
    }
    for (const Telling& t : {Telling{{5, 1, 12, 0, 0, 0}, 262144}, Telling{{9, 1, 13, 0, 0, 0}, 1048576},
                             Telling{{8, 5, 15, 0, 0, 0}, 18350080}, Telling{{6, 1, 22, 0, 0, 0}, 335544320},
                             Telling{{4, 7, 21, 0, 0, 0}, 704643072}, Telling{{4, 3, 24, 0, 0, 0}, 2415919104}}) {
        EXPECT_EQ(bits_of(t.row), t.bits);
        EXPECT_TRUE(
            std::any_of(defaults().begin(), defaults().end(), [&](const ParamRow& r) { return same_row(r, t.row); }))
            << int(t.row.p) << "," << int(t.row.m) << "," << int(t.row.k);
    }
}

// Every row of both tables is one the transform can run: ascending, its
// block fields all tuned or all left to the defaults, and a kernel class for
// its block.
TEST_F(Ntt32Rows, EveryRowIsSound) {
    for (const std::vector<ParamRow>* rows : {&tuned(), &defaults()}) {
        // The address tells which table is being walked, and with it which of the two block-field
        // rules applies below.
        const bool tuned_table = rows == &tuned();
        uint64_t last = 0;
        for (const ParamRow& row : *rows) {
            SCOPED_TRACE(testing::Message() << int(row.p) << "," << int(row.m) << "," << int(row.k) << ","
                                            << int(row.pbk) << "," << int(row.bk) << "," << int(row.ck));
            EXPECT_FALSE(ntt32_row_refused(row));
            // Ascending order lets neighbours have equal sizes, hence GE and not GT.
            EXPECT_GE(bits_of(row), last);
            last = bits_of(row);
            if (tuned_table) {
                EXPECT_TRUE(row.pbk != 0 && row.bk != 0 && row.ck != 0);
            } else {
                EXPECT_TRUE(row.pbk == 0 && row.bk == 0 && row.ck == 0);
            }
            // A zero pbk stands for the default of the row's base, so the kernel class is looked
            // up with the levels the row will really use: {9, 1, 13, 0, 0, 0} is checked with 8
            // levels, which is 256 points.
            const int32_t a = row.pbk != 0 ? row.pbk : ntt32_default_kernel_levels(row.m);
            EXPECT_TRUE(ntt32_kernel_class_exists(row.m, a));
        }
    }
}

// One row per rule, each beside the nearest row the rule lets pass.
TEST(Ntt32RowRules, EachRuleRefusesItsRow) {
    struct Case {
        ParamRow row;
        bool refused;
        // Printed on failure; for a row that passes it names the nearest allowed value instead of
        // a broken rule.
        const char* rule;
    };
    // The kernel has m 2^pbk points, so {6, 5, 17, 7, 6, 10} asks for 5 * 128 = 640. L is k less
    // the kernel levels and must reach 4: k = 11 with the default 8 levels leaves 3 and is
    // refused, k = 12 leaves 4. The lower bound on ck' is the larger of 4 and ceil(log2 p) + 2,
    // which is 6 for nine primes and 4 for three.
    const Case cases[] = {
        {{5, 1, 10, 6, 7, 8}, false, "first tuned row"},
        {{2, 1, 10, 6, 7, 8}, true, "too few primes"},
        {{10, 1, 10, 6, 7, 8}, true, "too many primes"},
        {{5, 2, 10, 6, 7, 8}, true, "even base"},
        {{5, 9, 10, 6, 7, 8}, true, "base above 7"},
        {{5, 1, 11, 5, 4, 8}, true, "no 32-point kernel"},
        {{5, 1, 11, 6, 4, 8}, false, "64-point kernel"},
        {{6, 5, 17, 7, 6, 10}, true, "no 640-point kernel"},
        {{6, 5, 17, 6, 6, 10}, false, "320-point kernel"},
        {{5, 3, 22, 8, 7, 11}, true, "no 768-point kernel"},
        {{4, 7, 22, 8, 7, 11}, true, "no 1792-point kernel"},
        {{9, 1, 22, 0, 0, 0}, true, "k above s(9, 1) = 21"},
        {{9, 1, 21, 0, 0, 0}, false, "k at s(9, 1)"},
        {{4, 3, 25, 7, 5, 8}, true, "k above s(4, 3) = 24"},
        {{5, 1, 9, 6, 7, 8}, true, "L = 3"},
        {{5, 1, 11, 0, 0, 0}, true, "L = 3 under the default kernel levels"},
        {{5, 1, 12, 0, 0, 0}, false, "L = 4 under the default kernel levels"},
        {{9, 1, 15, 6, 2, 12}, true, "bk' = 2"},
        {{9, 1, 15, 6, 3, 12}, false, "bk' = 3"},
        {{9, 1, 15, 6, 3, 5}, true, "ck' = 5 below ceil(log2 9) + 2"},
        {{9, 1, 15, 6, 3, 6}, false, "ck' = ceil(log2 9) + 2"},
        {{3, 1, 12, 6, 3, 3}, true, "ck' = 3 below 4"},
        {{3, 1, 12, 6, 3, 4}, false, "ck' = 4"},
    };
    for (const Case& c : cases) EXPECT_EQ(ntt32_row_refused(c.row), c.refused) << c.rule;
}

TEST(Ntt32RowRules, KernelClassesAreTheTenLengths) {
    // The power of two allowed depends on the base: 64 to 256 for 1, 96 to 384 for 3, 160 and 320
    // for 5, 224 and 448 for 7.
    const uint64_t lengths[] = {64, 128, 256, 96, 192, 384, 160, 320, 224, 448};
    int found = 0;
    for (int32_t b = -1; b <= 9; ++b) {
        for (int32_t a = 0; a <= 10; ++a) {
            // The tests on b come first for two reasons: -1 and 0 never reach the shift, and an
            // even base cannot pass by its product, as 2 * 2^5 = 64 otherwise would.
            const bool listed = b >= 1 && (b & 1) != 0 &&
                                std::find(std::begin(lengths), std::end(lengths), uint64_t(b) << a) != std::end(lengths);
            EXPECT_EQ(ntt32_kernel_class_exists(b, a), listed) << b << " " << a;
            found += listed;
        }
    }
    EXPECT_EQ(found, 10);
    // The tuning hook must be this same function, so that rows tried by the tuner meet the rule
    // tested here.
    EXPECT_EQ(ntt32_module.tuning.has_kernel, &ntt32_kernel_class_exists);
}

TEST(Ntt32RowRules, RowsOutOfOrderAreDropped) {
    // The sizes are 65536, 73728, 163840, 131072, 163840 and 2415919104. The fourth falls below
    // the one before it and goes; the fifth equals the last row kept and stays.
    std::vector<ParamRow> rows = {{5, 1, 10, 6, 7, 8},  {4, 3, 9, 5, 6, 7},   {6, 1, 11, 6, 4, 8},
                                  {5, 1, 11, 6, 4, 8},  {6, 1, 11, 6, 4, 8},  {4, 3, 24, 7, 5, 8}};
    drop_descending_rows(rows, 32);
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_TRUE(same_row(rows[2], ParamRow{6, 1, 11, 6, 4, 8}));
    EXPECT_TRUE(same_row(rows[3], ParamRow{6, 1, 11, 6, 4, 8}));  // an equal size stays
    EXPECT_TRUE(same_row(rows[4], ParamRow{4, 3, 24, 7, 5, 8}));
}

TEST(Ntt32RowRules, LevelsOfARowFollowItsFieldsOrTheDefaults) {
    // The levels above the kernel are k - pbk = 10 - 6 = 4; bk and ck pass through as body and
    // outer levels.
    const Ntt32RowLevels tuned = ntt32_row_levels({5, 1, 10, 6, 7, 8});
    EXPECT_EQ(tuned.kernel_levels, 6);
    EXPECT_EQ(tuned.levels, 4);
    EXPECT_EQ(tuned.body_levels, 7);
    EXPECT_EQ(tuned.outer_levels, 8);
    for (int32_t b : {1, 3, 5, 7}) {
        const Ntt32RowLevels d = ntt32_row_levels({9, int8_t(b), 15, 0, 0, 0});
        EXPECT_EQ(d.kernel_levels, b == 1 ? 8 : b == 3 ? 7 : 6) << b;
        EXPECT_EQ(d.levels, 15 - d.kernel_levels) << b;
        EXPECT_EQ(d.body_levels, 4) << b;
        EXPECT_EQ(d.outer_levels, 9) << b;
    }
    // An even base has no default and yields 0 rather than stopping. The limit on k likewise is 0
    // for a prime count or base outside the supported set.
    EXPECT_EQ(ntt32_default_kernel_levels(2), 0);
    EXPECT_EQ(ntt32_max_levels(3, 1), 25u);
    EXPECT_EQ(ntt32_max_levels(9, 7), 18u);
    EXPECT_EQ(ntt32_max_levels(6, 5), 20u);
    EXPECT_EQ(ntt32_max_levels(2, 1), 0u);
    EXPECT_EQ(ntt32_max_levels(9, 4), 0u);
}

// The choice is the first row at least as large as the request. 65536 still fits the first row
// exactly, while 65537 moves on to the 73728-bit row; requests of 0 and 1 bit also get the first
// row.
TEST_F(Ntt32Rows, SelectionEdges) {
    struct Case {
        uint64_t bits;
        ParamRow row;
    };
    for (const Case& c : {Case{0, {5, 1, 10, 6, 7, 8}}, Case{1, {5, 1, 10, 6, 7, 8}}, Case{65536, {5, 1, 10, 6, 7, 8}},
                          Case{65537, {4, 3, 9, 5, 6, 7}}, Case{4194304, {9, 1, 15, 6, 3, 12}},
                          Case{2415919104, {4, 3, 24, 7, 5, 8}}}) {
        N32Params params;
        params.select_for_size(c.bits);
        const ParamRow got{int8_t(params.p), int8_t(params.m),  int8_t(params.k),
                           int8_t(params.pbk), int8_t(params.bk), int8_t(params.ck)};
        EXPECT_TRUE(same_row(got, c.row)) << c.bits;
        EXPECT_EQ(params.length, bits_of(c.row)) << c.bits;
    }
    N32Params params;
    // Caught by hand because the exception's fields are checked too. One bit above the largest row
    // throws with the limit reported as 0, and the block fields stay zero.
    try {
        params.select_for_size(2415919105);
        ADD_FAILURE() << "no exception";
    } catch (const LimitExceededException& e) {
        EXPECT_EQ(e.attempted, 2415919105u);
        EXPECT_EQ(e.limit, 0u);
    }
    EXPECT_EQ(params.pbk, 0);
    EXPECT_EQ(params.bk, 0);
    EXPECT_EQ(params.ck, 0);
}

// The choice by size passes over a row the module refuses, to the defaults.
TEST_F(Ntt32Rows, SelectionPassesOverARefusedTunedRow) {
    const std::vector<ParamRow> saved = ntt32_module.sizing.tuned_rows;
    // This row holds 64 * 2048 = 131072 bits, enough for the request, but its 32-point kernel has
    // no class. The first default row, 262144 bits, is taken instead, and pbk = 0 shows that it
    // came from the defaults.
    ntt32_module.sizing.tuned_rows = {ParamRow{5, 1, 11, 5, 4, 8}};
    N32Params params;
    params.select_for_size(100000);
    ntt32_module.sizing.tuned_rows = saved;
    EXPECT_EQ(params.pbk, 0);
    EXPECT_EQ(params.length, 262144u);
}

TEST_F(Ntt32Rows, SizerMarksTheRowsItsLimitAdmits) {
    uint32_t bk = 0;
    uint32_t ck = 0;
    TwiddleSizer::default_levels(ntt32_module.sizing, 9, 1, bk, ck);
    // First level counts are the default kernel levels plus 4 body levels: 8 + 4 for base 1, and 6
    // + 4 for base 5 below.
    EXPECT_EQ(bk, 12u);
    EXPECT_EQ(ck, 9u);
    TwiddleSizer::default_levels(ntt32_module.sizing, 6, 5, bk, ck);
    EXPECT_EQ(bk, 10u);
    EXPECT_EQ(ck, 9u);

    // Below the first rows' sizes: each table's first row only, both (5, 1):
    // the tuned (6 + 7, 8) and the default (8 + 4, 9).
    const TwiddleSizer sizer(ntt32_module.sizing, 1);
    int used = 0;
    for (uint32_t p = 3; p <= 9; ++p)
        for (uint32_t b : {1u, 3u, 5u, 7u}) used += sizer.entry(p, b).used;
    EXPECT_EQ(used, 1);
    EXPECT_TRUE(sizer.entry(5, 1).used);
    // Each level count is the larger of the two rows' values, taken separately: max(13, 12) and
    // max(8, 9). The pair (13, 9) therefore belongs to neither row alone.
    EXPECT_EQ(sizer.entry(5, 1).bk_levels, 13u);
    EXPECT_EQ(sizer.entry(5, 1).ck_levels, 9u);
}

}  // namespace
}  // namespace kvp

namespace kvp {
namespace {

// Sets up a record with chosen table levels l1 and l2 but no prime records. The spec is
// dereferenced unchecked, so (n, b) must be a supported pair.
Ntt32Tables pair_record(uint32_t n, uint32_t b, uint32_t l1, uint32_t l2) {
    Ntt32Tables tables;
    const Ntt32TableLevels levels{l1, l2};
    ntt32_tables_setup(tables, *ntt32_find_spec(int32_t(n), int32_t(b)), &levels);
    return tables;
}

TEST(Ntt32Plan, FirstTunedRow) {
    const Ntt32Tables tables = pair_record(5, 1, 13, 8);
    Ntt32Plan plan;
    ntt32_plan_setup(plan, tables, 6, 7, 8);
    EXPECT_EQ(plan.kernel_levels, 6u);
    EXPECT_EQ(plan.kernel_length, 64u);
    EXPECT_EQ(plan.kernel_vectors, 8u);
    // The 64 words fill 8 vectors and a spare makes 9 units. Five primes then take 5 * 9 = 45
    // vectors in a work row, but 5 * 8 = 40 in a compact row, which has no spares.
    EXPECT_EQ(plan.row_units, 9u);
    EXPECT_EQ(plan.row_stride, 45u);
    EXPECT_EQ(plan.compact_block, 8u);
    EXPECT_EQ(plan.compact_row, 40u);
    EXPECT_EQ(plan.compact_row_bytes, 1280u);
    EXPECT_EQ(plan.outer_levels, 8u);
    EXPECT_EQ(plan.body_levels, 7u);
    EXPECT_EQ(plan.block_levels, 5);
    // Equal to 9 * (2^8 + 1): one prime's 256 outer rows and one row more.
    EXPECT_EQ(plan.work_area_vectors, 2313u);
    EXPECT_EQ(plan.twiddle_rows, 5u << 8);
    EXPECT_EQ(plan.work_area_vectors * 32, 74016u);          // region A of one task
    EXPECT_EQ(plan.compact_row_bytes << (10 - 6), 20480u);  // the spectrum, L = 4
}

TEST(Ntt32Plan, ZeroBlockFieldsTakeTheRecordsLevels) {
    const Ntt32Tables tables = pair_record(9, 1, 12, 9);
    Ntt32Plan plan;
    ntt32_plan_setup(plan, tables, 0, 7, 0);  // bk is ignored without ck
    // With pbk = 0 the base decides, giving 8 levels for base 1. The outer levels equal the
    // record's 9, and the body levels match 12 - 8 = 4 instead of the 7 passed in.
    EXPECT_EQ(plan.kernel_levels, 8u);
    EXPECT_EQ(plan.kernel_length, 256u);
    EXPECT_EQ(plan.outer_levels, 9u);
    EXPECT_EQ(plan.body_levels, 4u);
    EXPECT_EQ(plan.block_levels, 5);
    for (uint32_t b : {3u, 5u, 7u}) {
        ntt32_plan_setup(plan, pair_record(6, b, 10, 9), 0, 0, 0);
        EXPECT_EQ(plan.kernel_levels, b == 3 ? 7u : 6u) << b;
        EXPECT_EQ(plan.kernel_length, uint64_t(b) << plan.kernel_levels) << b;
    }
    // bk' above ck' is cut to ck'.
    ntt32_plan_setup(plan, pair_record(5, 1, 20, 9), 6, 9, 6);
    EXPECT_EQ(plan.body_levels, 6u);
}

TEST(Ntt32Plan, KernelComesFromItsSlotOrIsNull) {
    // Static, since the slot keeps a bare pointer to the kernel.
    static const test::Ntt32ProbeKernel k96(3, 5);
    const Ntt32KernelFixed* saved = ntt32_install_kernel(3, 5, &k96);
    Ntt32Plan plan;
    ntt32_select_kernel(plan, 3, 5);
    EXPECT_EQ(plan.kernel, &k96);
    EXPECT_EQ(plan.kernel_length, 96u);
    // 96 points are 12 vectors, plus the spare.
    EXPECT_EQ(plan.row_units, 13u);
    // 32 points: a slot no class fills.
    ntt32_select_kernel(plan, 1, 5);
    EXPECT_EQ(plan.kernel, nullptr);
    // The same plan is reused after a successful selection, so null here also shows that an
    // earlier kernel pointer does not linger.
    for (uint32_t pbk : {2u, 9u, 10u}) {
        ntt32_select_kernel(plan, 3, pbk);
        EXPECT_EQ(plan.kernel, nullptr) << pbk;
    }
    EXPECT_EQ(ntt32_install_kernel(3, 5, saved), &k96);
}

TEST(Ntt32Plan, DefaultKernelLevelsOfAnUnknownBaseAbort) {
    Ntt32Plan plan;
    // Only pbk = 0 needs the default lookup, which aborts for base 9; explicit levels skip it.
    EXPECT_THROW(ntt32_select_kernel(plan, 9, 0), AbortSignal);
    EXPECT_NO_THROW(ntt32_select_kernel(plan, 9, 5));
}

// A record with tables must cover the plan's levels: L1 >= min(bk', ck') + a
// and L2 >= ck'. The static records (no tables) are never checked.
TEST(Ntt32Plan, UncoveredTablesStopTheProgram) {
    // The coverage check applies once the record's pointer is non-null, so a dummy block is enough
    // to switch it on.
    alignas(64) static unsigned char fake_prime_records[64];
    struct Case {
        uint32_t l1, l2;
        bool stops;
    };
    // The plan below needs L1 >= min(7, 8) + 6 = 13 and L2 >= 8. The first case meets both
    // exactly; each of the others is one level short in one of them.
    for (const Case c : {Case{13, 8, false}, Case{12, 8, true}, Case{13, 7, true}}) {
        // A refused plan ends the process, so each case runs in a child, and the exit code and
        // printed message are read from outside.
        const test::ChildResult r = test::run_in_child([&] {
            Ntt32Tables tables = pair_record(5, 1, c.l1, c.l2);
            tables.prime_records = reinterpret_cast<Ntt32PrimeRecord*>(fake_prime_records);
            Ntt32Plan plan;
            ntt32_plan_setup(plan, tables, 6, 7, 8);
        });
        if (c.stops) {
            EXPECT_EQ(r.exit_code, 1) << c.l1 << " " << c.l2;
            EXPECT_NE(r.output.find("Invalid Function Parameters:   "), std::string::npos) << r.output;
        } else {
            EXPECT_EQ(r.exit_code, 0) << c.l1 << " " << c.l2;
        }
    }
    Ntt32Plan plan;
    ntt32_plan_setup(plan, pair_record(5, 1, 0, 0), 6, 7, 8);  // no tables: no check
    EXPECT_EQ(plan.outer_levels, 8u);
}

}  // namespace
}  // namespace kvp
