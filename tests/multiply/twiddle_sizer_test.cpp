// The table sizer's walk over a module's rows against the row choice by size:
// whatever row the choice takes for a size up to the limit has its pair
// marked, deep enough, even where the module refuses rows.
#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "core/exceptions.h"
#include "multiply/param_record.h"
#include "multiply/twiddle_sizer.h"

namespace kvp {
namespace {

constexpr uint64_t unit_bits = 32;

uint64_t no_table_bytes(const TwiddleSizer&) { return 0; }
void build_nothing(const TwiddleSizer&, void*, void*) {}
constexpr TwiddleTables no_tables{no_table_bytes, build_nothing};

// Mode 4 is the one the test module cannot run.
bool refuses_mode_4(const ParamRow& row) { return row.p == 4; }

// A module of the test's own: N32's layout and level rule, no tables.
TwiddleModule test_module(std::vector<ParamRow> tuned, std::vector<ParamRow> defaults) {
    TwiddleModule module{.layout = {3584, 128, 3, 9}, .unit_bits = unit_bits, .levels = {{8, 7, 6, 6}, 9, 11}};
    module.row_refused = refuses_mode_4;
    module.tables = &no_tables;
    module.tuned_rows = std::move(tuned);
    module.default_rows = std::move(defaults);
    return module;
}

uint64_t length(const ParamRow& row) { return cbitlen(row, unit_bits); }

// The row the choice takes for `bits` has its pair marked with at least its
// levels; false when the choice finds no row.
bool expect_marked_for(const TwiddleSizer& sizer, uint64_t bits) {
    const TwiddleModule& module = *sizer.module;
    ParamRecord record;
    try {
        select_param_row(record, module.tuned_rows, module.default_rows, unit_bits, bits, module.row_refused);
    } catch (const LimitExceededException&) {
        return false;
    }
    uint32_t bk = uint32_t(record.pbk + record.bk);
    uint32_t ck = uint32_t(record.ck);
    if (record.pbk == 0 || record.bk == 0 || record.ck == 0) {
        TwiddleSizer::default_levels(module, uint32_t(record.p), uint32_t(record.m), bk, ck);
    }
    const TwiddleLevels& e = sizer.entry(uint32_t(record.p), uint32_t(record.m));
    EXPECT_TRUE(e.used) << "limit " << sizer.limit << " bits " << bits << " p " << record.p << " m " << record.m;
    EXPECT_GE(e.bk_levels, bk) << "limit " << sizer.limit << " bits " << bits;
    EXPECT_GE(e.ck_levels, ck) << "limit " << sizer.limit << " bits " << bits;
    return true;
}

// The default row at the limit is refused: the choice takes the next row,
// of a pair no earlier row has, which must be marked; the refused pair is
// never taken and needs no tables.
TEST(TwiddleSizerRefusalTest, RefusedDefaultRowAtTheLimitMarksTheRowTakenInstead) {
    const ParamRow taken{5, 1, 10, 0, 0, 0};
    const TwiddleModule module =
        test_module({}, {{3, 1, 10, 0, 0, 0}, {4, 1, 10, 0, 0, 0}, taken, {6, 1, 10, 0, 0, 0}});
    for (uint64_t limit : {length(module.default_rows[0]) + 1, length(module.default_rows[1])}) {
        const TwiddleSizer sizer(module, limit);
        EXPECT_TRUE(sizer.entry(3, 1).used) << limit;
        EXPECT_TRUE(sizer.entry(5, 1).used) << limit;
        EXPECT_FALSE(sizer.entry(4, 1).used) << limit;
        EXPECT_FALSE(sizer.entry(6, 1).used) << limit;
        EXPECT_TRUE(expect_marked_for(sizer, limit));
    }
}

// The same in the tuned table: the row taken brings deeper levels than any
// row before it.
TEST(TwiddleSizerRefusalTest, RefusedTunedRowAtTheLimitMarksTheTunedLevelsTakenInstead) {
    const TwiddleModule module =
        test_module({{5, 1, 9, 5, 4, 8}, {4, 1, 10, 5, 4, 8}, {5, 1, 11, 7, 7, 12}}, {{3, 1, 20, 0, 0, 0}});
    const TwiddleSizer sizer(module, length(module.tuned_rows[1]));
    EXPECT_EQ(sizer.entry(5, 1).bk_levels, 14u);
    EXPECT_EQ(sizer.entry(5, 1).ck_levels, 12u);
    EXPECT_FALSE(sizer.entry(4, 1).used);
    EXPECT_TRUE(expect_marked_for(sizer, length(module.tuned_rows[1])));
}

// Every limit and every size up to it, over tables with refused rows first,
// in runs, between equal lengths and last.
TEST(TwiddleSizerRefusalTest, EverySizeUpToTheLimitFindsItsRowMarked) {
    const TwiddleModule module = test_module(
        {{4, 1, 9, 5, 4, 8}, {3, 1, 10, 5, 4, 9}, {4, 3, 9, 5, 5, 9}, {4, 1, 11, 6, 6, 10}, {7, 1, 10, 6, 7, 11},
         {4, 1, 12, 5, 4, 9}},
        {{4, 1, 9, 0, 0, 0},
         {3, 1, 11, 0, 0, 0},
         {9, 1, 10, 0, 0, 0},
         {4, 3, 10, 0, 0, 0},
         {4, 1, 12, 0, 0, 0},
         {3, 5, 12, 0, 0, 0},
         {4, 7, 11, 0, 0, 0},
         {4, 1, 14, 0, 0, 0},
         {7, 3, 12, 0, 0, 0},
         {4, 1, 15, 0, 0, 0}});
    for (const std::vector<ParamRow>* rows : {&module.tuned_rows, &module.default_rows}) {
        ASSERT_TRUE(std::is_sorted(rows->begin(), rows->end(),
                                   [](const ParamRow& a, const ParamRow& b) { return length(a) < length(b); }));
    }
    std::vector<uint64_t> sizes = {0, 1};
    for (const std::vector<ParamRow>* rows : {&module.tuned_rows, &module.default_rows}) {
        for (const ParamRow& row : *rows) sizes.insert(sizes.end(), {length(row) - 1, length(row), length(row) + 1});
    }
    std::sort(sizes.begin(), sizes.end());
    TwiddleSizer sizer(module);
    for (uint64_t limit : sizes) {
        sizer.set_limit(limit);
        for (uint64_t bits : sizes) {
            if (bits > limit) break;
            if (!expect_marked_for(sizer, bits)) break;
        }
    }
    // Past the last row taken nothing is found; the largest limit marks every
    // pair a row is taken from, and no refused one.
    sizer.set_limit(~uint64_t(0));
    EXPECT_FALSE(expect_marked_for(sizer, length(module.default_rows.back())));
    for (uint32_t b = 1; b <= 7; b += 2) EXPECT_FALSE(sizer.entry(4, b).used) << b;
    const std::pair<uint32_t, uint32_t> taken[] = {{3, 1}, {7, 1}, {9, 1}, {3, 5}, {7, 3}};
    for (auto [p, b] : taken) EXPECT_TRUE(sizer.entry(p, b).used) << p << " " << b;
}

}  // namespace
}  // namespace kvp
