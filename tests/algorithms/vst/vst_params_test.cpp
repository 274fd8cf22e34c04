// The Vector Transform's parameter record and its choice by size.
#include <gtest/gtest.h>
#include <gmp.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <set>
#include <utility>
#include <string>
#include <vector>

#include "algorithms/param_rows_fixture.h"
#include "algorithms/module_tables.h"
#include "core/exceptions.h"
#include "multiply/twiddle_sizer.h"
#include "transforms/vst/kernels/vst_layout.h"
#include "transforms/vst/tables/vst_tables.h"
#include "transforms/vst/vst_module.h"
#include "transforms/vst/vst_params.h"

namespace kvp {
namespace {

using test::Row6;
using test::row6;

// Overloads the fixture's row6, so that a chosen record and a table row compare as the same six
// numbers in ParamRow order: p, m, k, pbk, bk, ck.
Row6 row6(const VstParams& r) {
    return {r.primes(), r.base(), r.exponent(), r.kernel_levels(), r.fused_levels(), r.column_levels()};
}

// (primes - 1) * base * 24 * 2^exponent bits, from GMP.
uint64_t capacity_gmp(int p, int b, int e) {
    // For 7 primes, base 1 and exponent 9 the result is 6 * 1 * 24 * 512 = 73728. The shift is
    // done inside GMP, so an oversized product grows instead of wrapping at 64 bits.
    mpz_t x;
    mpz_init_set_ui(x, uint64_t(p - 1) * uint64_t(b) * 24);
    mpz_mul_2exp(x, x, e);
    const uint64_t out = mpz_get_ui(x);
    // mpz_get_ui keeps only the low bits, so this check tells whether out is the whole value. It
    // is an EXPECT so that a failure still goes on to mpz_clear.
    EXPECT_EQ(mpz_sizeinbase(x, 2) <= 64, true);
    mpz_clear(x);
    return out;
}

class VstParamsTest : public ::testing::Test {
protected:
    // The tables sit in the global vst_module. Another test of the same process may have built
    // them already, so an empty default_rows is the sign that building is still to be done.
    static void SetUpTestSuite() {
        if (vst_module.sizing.default_rows.empty()) build_multiplication_module_tables();
    }
};

TEST_F(VstParamsTest, SelectForSize) {
    struct Case {
        uint64_t size;
        Row6 row;
        uint64_t bits;
    };
    // An exact capacity next to one bit more shows that a row covers its own capacity inclusively.
    // 180388626432 is 7 * 24 * 2^30 and stays with (8, 1, 30); one more bit moves on to (11, 3,
    // 28), which holds 720 * 2^28. The rows from there on carry zero for all three levels.
    const Case cases[] = {
        {0, {7, 1, 9, 5, 4, 8}, 73728},
        {1, {7, 1, 9, 5, 4, 8}, 73728},
        {73728, {7, 1, 9, 5, 4, 8}, 73728},
        {180388626432, {8, 1, 30, 6, 9, 10}, 180388626432},
        {180388626433, {11, 3, 28, 0, 0, 0}, 193273528320},
        {178120883699712, {10, 3, 38, 0, 0, 0}, 178120883699712},
        {178120883699713, {9, 7, 37, 0, 0, 0}, 184717953466368},
        {356241767399424, {10, 3, 39, 0, 0, 0}, 356241767399424},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        VstParams params;
        params.select_for_size(c.size);
        EXPECT_EQ(row6(params), c.row);
        EXPECT_EQ(params.bits(), c.bits);
        // The capacity is recomputed from the expected row, so a mistyped literal in the case list
        // fails here too.
        EXPECT_EQ(params.bits(), capacity_gmp(c.row[0], c.row[1], c.row[2]));
    }
    // Every size up to the first tuned row's capacity takes that row.
    for (uint64_t size = 0; size <= 73728; size += 997) {
        // The step of 997 visits 0, 997 and so on up to 72781 and does not land on 73728, which
        // the case list covers. ASSERT ends the sweep at the first miss.
        VstParams params;
        params.select_for_size(size);
        ASSERT_EQ(row6(params), (Row6{7, 1, 9, 5, 4, 8})) << size;
    }
}

// Beyond the last row of the tables, 81 * 2^42 bits, nothing is chosen.
TEST_F(VstParamsTest, BeyondTheLastRowRaisesLimitExceeded) {
    // The literal, the helper's result and the last default row must all give the same limit. They
    // move together when a row is appended to the default table.
    EXPECT_EQ(vst_module.max_bits, 356241767399424u);
    EXPECT_EQ(module_largest_bits(vst_module), vst_module.max_bits);
    EXPECT_EQ(cbitlen(vst_module.sizing.default_rows.back(), vst_module.sizing.unit_bits), vst_module.max_bits);
    for (uint64_t size : {vst_module.max_bits + 1, ~uint64_t(0)}) {
        VstParams params;
        try {
            // A try block is used instead of EXPECT_THROW because the fields of the exception are
            // examined. The size just above the limit and the largest 64-bit value must both get
            // here without wrapping to a small size.
            params.select_for_size(size);
            ADD_FAILURE() << "no exception at " << size;
        } catch (const LimitExceededException& e) {
            EXPECT_EQ(e.attempted, size);
            // The exception reports the size asked for but leaves its limit at 0, so a handler
            // that wants the bound has to read vst_module.max_bits.
            EXPECT_EQ(e.limit, 0u);
            EXPECT_EQ(e.function, "");
            EXPECT_EQ(e.message, "");
        }
    }
}

// Every row of the tables runs: the longest of fourteen (primes, base) pairs
// reaches its primes' root order, which the cyclic form needs, and the choice
// takes it. Only a row of no spec, or one past the root order (a results file may
// hold one), is refused.
TEST_F(VstParamsTest, RowsUpToTheRootOrderAreAccepted) {
    // Maps each (primes, base) pair to its greatest exponent over both tables. A new pair starts
    // at 0 through operator[], which the max below then raises.
    std::map<std::pair<int, int>, int> longest;
    std::vector<uint64_t> sizes;
    for (const std::vector<ParamRow>* rows : {&vst_module.sizing.tuned_rows, &vst_module.sizing.default_rows}) {
        for (const ParamRow& r : *rows) {
            // The int8_t fields are widened to int because a stream would print them as
            // characters.
            EXPECT_FALSE(vst_row_refused(r)) << int(r.p) << "," << int(r.m) << "," << int(r.k);
            int& k = longest[{r.p, r.m}];
            k = std::max(k, int(r.k));
            const uint64_t bits = capacity_gmp(r.p, r.m, r.k);
            // One bit below, at and above each capacity are the sizes where the choice can change
            // from one row to the next.
            sizes.insert(sizes.end(), {bits - 1, bits, bits + 1});
        }
    }
    EXPECT_EQ(longest.size(), 16u);
    using Row3 = std::array<int, 3>;
    // Fourteen of the sixteen pairs are listed. The other two, (7, 1) and (8, 1), occur in the
    // tables but stop short of their root order.
    const std::set<Row3> at_root_order = {{7, 3, 39},  {8, 3, 39},  {9, 1, 40},  {9, 3, 39},  {9, 5, 38},
                                          {9, 7, 37},  {10, 1, 39}, {10, 3, 39}, {10, 5, 38}, {10, 7, 37},
                                          {11, 1, 39}, {11, 3, 38}, {11, 5, 38}, {11, 7, 37}};
    std::set<Row3> reaching;
    for (const auto& [pair, k] : longest) {
        const VstTableSpec& spec = *vst_find_spec(pair.first, pair.second);
        EXPECT_LE(k, spec.root_log2) << pair.first << "," << pair.second;
        if (k == spec.root_log2) reaching.insert({pair.first, pair.second, k});
        const int8_t p = int8_t(pair.first), m = int8_t(pair.second);
        // The root order itself is accepted and one exponent more is refused, which pins the bound
        // as inclusive for every pair in use.
        EXPECT_FALSE(vst_row_refused(ParamRow{p, m, int8_t(spec.root_log2), 0, 0, 0}));
        EXPECT_TRUE(vst_row_refused(ParamRow{p, m, int8_t(spec.root_log2 + 1), 0, 0, 0}));
    }
    EXPECT_EQ(reaching, at_root_order);
    EXPECT_TRUE(vst_row_refused(ParamRow{12, 1, 20, 0, 0, 0}));
    EXPECT_TRUE(vst_row_refused(ParamRow{10, 2, 20, 0, 0, 0}));
    for (uint64_t size : sizes) {
        // The largest capacity plus one bit is in the list as well, and select_for_size throws for
        // it, so it is left out here.
        if (size > vst_module.max_bits) continue;
        VstParams params;
        params.select_for_size(size);
        EXPECT_LE(params.exponent(), vst_find_spec(params.primes(), params.base())->root_log2) << size;
        EXPECT_GE(params.bits(), size);
    }
    // The rows at the root order are taken where they are the first to cover.
    struct Case {
        uint64_t size;
        Row6 row;
    };
    // In units of 24 * 2^36 bits a row holds (primes - 1) * base * 2^(exponent - 36). So one bit
    // above (11, 7, 36) with 70 units goes to (10, 1, 39) with 72, above 108 goes to 112, above
    // 120 to 126, above 126 to 128, and above 200 to 216. The second case asks for exactly 80 and
    // gets that row.
    const Case cases[] = {
        {capacity_gmp(11, 7, 36) + 1, {10, 1, 39, 0, 0, 0}},
        {capacity_gmp(11, 1, 39), {11, 1, 39, 0, 0, 0}},
        {capacity_gmp(11, 3, 38) + 1, {10, 7, 37, 0, 0, 0}},
        {capacity_gmp(10, 7, 37) + 1, {9, 1, 40, 0, 0, 0}},
        {capacity_gmp(10, 3, 38) + 1, {9, 7, 37, 0, 0, 0}},
        {capacity_gmp(11, 5, 38) + 1, {10, 3, 39, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        VstParams params;
        params.select_for_size(c.size);
        EXPECT_EQ(row6(params), c.row) << c.size;
    }
}

TEST_F(VstParamsTest, CapacitiesAreDistinctAndFollowTheFormula) {
    for (const std::vector<ParamRow>* rows : {&vst_module.sizing.tuned_rows, &vst_module.sizing.default_rows}) {
        // The set is new for each table: capacities must differ within a table, while the two
        // tables may share one.
        std::set<uint64_t> seen;
        for (uint64_t i = 0; i < rows->size(); i++) {
            VstParams params;
            params.from_row(*rows, i);
            EXPECT_EQ(params.bits(), capacity_gmp(params.primes(), params.base(), params.exponent())) << i;
            EXPECT_TRUE(seen.insert(params.bits()).second) << i;
        }
        EXPECT_EQ(seen.size(), rows->size());
    }
    EXPECT_EQ(vst_module.sizing.tuned_rows.size(), 194u);
    EXPECT_EQ(vst_module.sizing.default_rows.size(), 358u);
}

// The rows named as landmarks of the tuned table, and the counts they imply.
TEST_F(VstParamsTest, TunedTableLandmarks) {
    const std::vector<std::pair<Row6, uint64_t>> landmarks = {
        {{7, 1, 9, 5, 4, 8}, 73728},          {{8, 3, 8, 4, 8, 8}, 129024},
        {{7, 1, 11, 7, 7, 8}, 294912},        {{11, 3, 22, 6, 3, 10}, 3019898880},
        {{7, 1, 25, 5, 10, 13}, 4831838208},  {{8, 1, 30, 6, 9, 10}, 180388626432},
    };
    for (const auto& [row, bits] : landmarks) {
        VstParams params;
        // Asking for exactly a row's capacity must return that row, since no two rows of the table
        // have equal bits.
        ASSERT_TRUE(params.find_in_rows(bits, vst_module.sizing.tuned_rows));
        EXPECT_EQ(row6(params), row) << bits;
        EXPECT_EQ(params.bits(), bits);
    }
    std::vector<Row6> four_levels;
    // first_seven will point into the module's own vector, so the tables must not be rebuilt while
    // it is in use.
    const ParamRow* first_seven = nullptr;
    int min_fused = 99, max_fused = 0, max_column = 0;
    for (const ParamRow& r : vst_module.sizing.tuned_rows) {
        if (r.pbk == 4) four_levels.push_back(row6(r));
        if (r.pbk == 7 && first_seven == nullptr) first_seven = &r;
        min_fused = std::min<int>(min_fused, r.bk);
        max_fused = std::max<int>(max_fused, r.bk);
        max_column = std::max<int>(max_column, r.ck);
    }
    ASSERT_EQ(four_levels.size(), 3u);
    EXPECT_EQ(four_levels[0], (Row6{8, 3, 8, 4, 8, 8}));
    // Four kernel levels occur only with base 3 here, because 3 * 2^4 = 48.
    for (const Row6& r : four_levels) EXPECT_EQ(r[1], 3);  // kernel length 48
    ASSERT_NE(first_seven, nullptr);
    EXPECT_EQ(row6(*first_seven), (Row6{7, 1, 11, 7, 7, 8}));
    EXPECT_EQ(min_fused, 3);
    EXPECT_EQ(max_fused, 10);
    EXPECT_EQ(max_column, 13);
}

TEST_F(VstParamsTest, FindInRowsLeavesTheRecordWhenNoRowHolds) {
    VstParams params;
    // The record starts with values that are neither zero nor defaults, so that a partial write by
    // the failed search would show.
    params.set(9, 5, 20, 5, 6, 10);
    const VstParams before = params;
    EXPECT_FALSE(params.find_in_rows(uint64_t(1) << 62, vst_module.sizing.tuned_rows));
    EXPECT_EQ(row6(params), row6(before));
    EXPECT_EQ(params.bits(), before.bits());
    // With no rows at all even size 0 finds nothing.
    EXPECT_FALSE(params.find_in_rows(0, std::vector<ParamRow>{}));
}

TEST_F(VstParamsTest, SetFromRowAndShape) {
    VstParams a;
    a.set(9, 3, 1, 0, 0, 0);
    // Exponent 1 gives 8 * 3 * 24 * 2 = 1152 bits, written with 48 for 24 * 2.
    EXPECT_EQ(a.bits(), 8u * 3 * 48);
    a.set(9, 3, 20, 5, 6, 10);
    EXPECT_EQ(a.bits(), capacity_gmp(9, 3, 20));

    const int8_t bytes[6] = {9, 3, 20, 6, -1, 11};
    VstParams b;
    b.from_row(bytes);
    // The -1 must come through from_row with its sign, not as 255.
    EXPECT_EQ(row6(b), (Row6{9, 3, 20, 6, -1, 11}));
    EXPECT_EQ(b.bits(), a.bits());
    // Shape means primes, base and exponent: a and b differ in all three levels and still match,
    // while exponent 19 in place of 20 breaks the match.
    EXPECT_TRUE(a.same_shape(b));
    b.set(9, 3, 19, 6, 6, 11);
    EXPECT_FALSE(a.same_shape(b));
}

TEST_F(VstParamsTest, TuningTableOperations) {
    VstParams a;
    a.set(9, 3, 20, 5, 6, 10);
    // The spectrum counts all 9 primes at 48 bits, where the capacity counts 8 at 24. The shift
    // applies to the whole product, giving 1296 * 2^20 against 576 * 2^20.
    EXPECT_EQ(a.spectrum_bits(), 9ull * 3 * 48 << 20);

    // Order by bits, then primes, then the levels unsigned; base and exponent
    // take no part.
    VstParams b = a;
    b.set(9, 3, 20, 5, 6, 11);
    EXPECT_TRUE(a.less(b));
    EXPECT_FALSE(b.less(a));
    b.set(9, 3, 20, -1, 6, 10);  // -1 compares as the largest unsigned value
    EXPECT_TRUE(a.less(b));
    VstParams c;
    c.set(10, 3, 20, 5, 6, 10);
    EXPECT_TRUE(a.less(c));
    VstParams same_bits = a;
    same_bits.m = 7;  // bits kept: only the compared fields count
    // False in both directions means the order treats the two records as equal, although their
    // bases differ.
    EXPECT_FALSE(a.less(same_bits));
    EXPECT_FALSE(same_bits.less(a));

    a.clear();
    // Clearing keeps primes, base and exponent but zeroes the levels and the bits, so a cleared
    // record still names its shape.
    EXPECT_EQ(row6(a), (Row6{9, 3, 20, 0, 0, 0}));
    EXPECT_EQ(a.bits(), 0u);
}

TEST_F(VstParamsTest, DefaultKernelLevels) {
    // The kernel length, base * 2^levels, comes to 128, 192, 160 and 224 for the four bases.
    EXPECT_EQ(vst_default_kernel_levels(1), 7);
    EXPECT_EQ(vst_default_kernel_levels(3), 6);
    EXPECT_EQ(vst_default_kernel_levels(5), 5);
    EXPECT_EQ(vst_default_kernel_levels(7), 5);
    for (int base : {0, 2, 9, -1}) EXPECT_THROW(vst_default_kernel_levels(base), AbortSignal) << base;
}

// A limit below the first rows' capacities marks one row of each table: the
// first tuned row (5 + 4, 8) and the first default row (7, 1, 11) with the
// base's defaults k = 7, f = 4, c = 9.
TEST_F(VstParamsTest, MarkingBelowTheFirstRowMarksOneRowOfEach) {
    const TwiddleSizer sizer(vst_module, 1);
    for (uint32_t p = 0; p < TwiddleSizer::mode_slots; p++) {
        for (uint32_t b : {1u, 3u, 5u, 7u}) {
            const TwiddleLevels& entry = sizer.entry(p, b);
            EXPECT_EQ(entry.used, p == 7 && b == 1) << p << " " << b;
        }
    }
    // The entry keeps the maximum over the marked rows: max(5 + 4, 7 + 4) = 11 for the fused total
    // and max(8, 9) = 9 for the columns.
    EXPECT_EQ(sizer.entry(7, 1).bk_levels, 11u);
    EXPECT_EQ(sizer.entry(7, 1).ck_levels, 9u);

    // Default fused levels: 5 for 4 primes of base 1, 4 for every row of the
    // tables.
    uint32_t fused_total = 0, columns = 0;
    TwiddleSizer::default_levels(vst_module, 4, 1, fused_total, columns);
    // The fused total includes the kernel levels, so 7 + 5 = 12 here.
    EXPECT_EQ(fused_total, 7u + 5);
    EXPECT_EQ(columns, 9u);
    for (const ParamRow& r : vst_module.sizing.default_rows) {
        TwiddleSizer::default_levels(vst_module, uint32_t(r.p), uint32_t(r.m), fused_total, columns);
        EXPECT_EQ(int32_t(fused_total), vst_default_kernel_levels(r.m) + 4);
        EXPECT_EQ(columns, 9u);
    }
}

}  // namespace
}  // namespace kvp
