// The module data built at start-up: parameter tables, row choice, enabled
// modes, kernel tables, broadcast constants and the static table records.
#include <gtest/gtest.h>
#include <mpfr.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <map>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "algorithms/param_rows_fixture.h"
#include "algorithms/module_tables.h"
#include "core/exceptions.h"
#include "multiply/algorithm_table.h"
#include "multiply/mul_algorithm.h"
#include "transforms/c17/tables/c17_kernel.h"
#include "transforms/c17/c17_module.h"
#include "transforms/c17/kernels/c17_program_kernels.h"
#include "transforms/fft/fft_constants.h"
#include "transforms/ntt32/ntt32_module.h"
#include "transforms/ntt64/ntt64_module.h"
#include "transforms/vst/kernels/vst_block_kernel.h"
#include "transforms/vst/vst_module.h"
#include "transforms/vst/vst_params.h"

namespace kvp {
namespace {

using test::Row6;
using test::row6;

// Test view of one module: its tables, its length unit and a function that runs its row choice, so
// that tests can loop over modules with one body. The vectors are held by pointer and not copied,
// so a rebuild of the tables shows through here without setting up this array again.
struct Module {
    const char* tag;
    const std::vector<ParamRow>* tuned;
    const std::vector<ParamRow>* defaults;
    const std::vector<ModePair>* modes;
    // Stated by hand rather than read from the descriptor, so the lengths the tests work out do
    // not lean on the unit the module itself uses.
    uint64_t unit_bits;
    ParamRecord (*select)(uint64_t bits);
    const ModuleDescriptor* descriptor;

    uint64_t largest() const { return module_largest_bits(*descriptor); }
    TableRecord record(const void* base, uint32_t p, uint32_t b) const {
        return module_record_view(*descriptor, base, p, b);
    }
};

// Gives the differing parameter classes one function signature, so that a plain pointer can sit in
// the array below. Each call starts from a fresh object, so no earlier choice can leak into the
// result, and an exception from the choice passes through to the caller.
template <typename Params>
ParamRecord select_with(uint64_t bits) {
    Params params;
    params.select_for_size(bits);
    return params;
}

// Only addresses of global objects are stored here, so the array may be initialised before the
// tables have any content. Rows must not be read through it until the start-up build has run.
const Module modules[] = {
    {"N32", &ntt32_module.sizing.tuned_rows, &ntt32_module.sizing.default_rows, &ntt32_module.enabled_modes, 32,
     select_with<ModuleParams<ntt32_module>>, &ntt32_module},
    {"N64", &ntt64_module.sizing.tuned_rows, &ntt64_module.sizing.default_rows, &ntt64_module.enabled_modes, 64,
     select_with<ModuleParams<ntt64_module>>, &ntt64_module},
    {"VST", &vst_module.sizing.tuned_rows, &vst_module.sizing.default_rows, &vst_module.enabled_modes, 48,
     select_with<VstParams>, &vst_module},
    {"C17", &c17_module.sizing.tuned_rows, &c17_module.sizing.default_rows, &c17_module.enabled_modes, 48,
     select_with<C17Params>, &c17_module},
};

// Compares by content, since one side is a std::string. An unknown tag throws, which ends the
// calling test instead of letting it go on with the wrong module.
const Module& module(const std::string& tag) {
    for (const Module& m : modules) {
        if (tag == m.tag) return m;
    }
    throw std::string("no module ") + tag;
}

class ModuleTablesTest : public ::testing::Test {
protected:
    // The start-up order normally built everything before main; build here
    // only when it has not.
    static void SetUpTestSuite() {
        // One N32 table stands for the whole build: the build function fills the tables together,
        // so an empty default table here means none of it has run yet.
        if (ntt32_module.sizing.default_rows.empty()) build_multiplication_module_tables();
    }
};

// Pins counts and end rows, so that a lost or added row is noticed even where the remaining rows
// are still in order.
TEST_F(ModuleTablesTest, TableSizesAndRanges) {
    struct Case {
        const char* tag;
        size_t tuned, defaults, modes;
        uint64_t tuned_first_bits, tuned_last_bits, default_first_bits, largest;
        Row6 default_first, default_last;
    };
    // The bit lengths follow from (p - 1) * m * unit * 2^(k - 1). For the first N32 default row,
    // {5, 1, 12}, that is 4 * 1 * 32 * 2048 = 262144, and for the last, {4, 3, 24}, it is 3 * 3 *
    // 32 * 2^23 = 9 * 2^28. N64 has no tuned rows, so its tuned lengths are 0 as placeholders and
    // are not compared.
    const Case cases[] = {
        {"N32", 103, 116, 17, 65536, 2415919104, 262144, 9ull << 28, {5, 1, 12, 0, 0, 0}, {4, 3, 24, 0, 0, 0}},
        {"N64", 0, 509, 28, 0, 0, 589824, 7ull << 59, {10, 1, 11, 0, 0, 0}, {5, 7, 52, 0, 0, 0}},
        {"VST", 194, 358, 16, 73728, 180388626432, 294912, 81ull << 42, {7, 1, 11, 0, 0, 0}, {10, 3, 39, 0, 0, 0}},
        {"C17", 152, 302, 14, 61440, 180388626432, 245760, 75ull << 42, {6, 1, 11, 0, 0, 0}, {6, 5, 39, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tag);
        const Module& m = module(c.tag);
        // The sizes are asserted, not just expected, because front() and back() below are
        // undefined on an empty vector.
        ASSERT_EQ(m.tuned->size(), c.tuned);
        ASSERT_EQ(m.defaults->size(), c.defaults);
        EXPECT_EQ(m.modes->size(), c.modes);
        if (c.tuned != 0) {
            EXPECT_EQ(cbitlen(m.tuned->front(), m.unit_bits), c.tuned_first_bits);
            EXPECT_EQ(cbitlen(m.tuned->back(), m.unit_bits), c.tuned_last_bits);
        }
        EXPECT_EQ(cbitlen(m.defaults->front(), m.unit_bits), c.default_first_bits);
        EXPECT_EQ(row6(m.defaults->front()), c.default_first);
        EXPECT_EQ(row6(m.defaults->back()), c.default_last);
        EXPECT_EQ(cbitlen(m.defaults->back(), m.unit_bits), c.largest);
        // The last default row sets the module limit, so the limit function and the table must
        // give the same number.
        EXPECT_EQ(m.largest(), c.largest);
    }
}

// The start-up build may run again (tests do): it replaces, never appends.
TEST_F(ModuleTablesTest, RebuildingGivesTheSameTables) {
    // Copies the rows by value, which is needed because the build overwrites the vectors behind
    // the pointers. Each module adds three entries: tuned rows, default rows and modes. Modes are
    // padded with zeros to the row shape so that one comparison covers everything, including the
    // order of the entries.
    auto snapshot = [] {
        std::vector<std::vector<Row6>> out;
        for (const Module& m : modules) {
            for (const std::vector<ParamRow>* table : {m.tuned, m.defaults}) {
                std::vector<Row6> rows;
                for (const ParamRow& r : *table) rows.push_back(row6(r));
                out.push_back(rows);
            }
            // The empty entry has to be pushed first, because the loop on the next line appends to
            // out.back() and would otherwise add the modes to the default rows.
            out.push_back({});
            for (const ModePair& mode : *m.modes) out.back().push_back({mode.p, mode.m, 0, 0, 0, 0});
        }
        return out;
    };
    auto before = snapshot();
    auto vst_kernels = vst_kernel_table;
    build_multiplication_module_tables();
    EXPECT_EQ(snapshot(), before);
    EXPECT_EQ(vst_kernel_table, vst_kernels);
}

// Strict increase is what lets the row choice bisect a table: two rows of equal length would leave
// it open which one is returned. Order is checked within a table and not across the two, since
// tuned and default lengths overlap.
TEST_F(ModuleTablesTest, RowsStrictlyIncreaseAndBlockParametersFollowTheTable) {
    for (const Module& m : modules) {
        SCOPED_TRACE(m.tag);
        for (const std::vector<ParamRow>* table : {m.tuned, m.defaults}) {
            for (size_t i = 0; i < table->size(); i++) {
                const ParamRow& r = (*table)[i];
                EXPECT_TRUE(r.m == 1 || r.m == 3 || r.m == 5 || r.m == 7) << i;
                if (i > 0) {
                    EXPECT_LT(cbitlen((*table)[i - 1], m.unit_bits), cbitlen(r, m.unit_bits)) << i;
                }
            }
        }
        for (const ParamRow& r : *m.defaults) {
            // The bitwise or is zero only if the three values are all zero, so this one check also
            // catches a negative entry. Zero block parameters mark a row that carries no tuning
            // result.
            EXPECT_EQ(r.pbk | r.bk | r.ck, 0);
        }
        // For N64 this loop has nothing to visit, as its tuned table is empty.
        for (const ParamRow& r : *m.tuned) {
            EXPECT_TRUE(r.pbk > 0 && r.bk > 0 && r.ck > 0);
        }
    }
}

// The tuning results stay within the bounds they were found in, and reach both.
TEST_F(ModuleTablesTest, TunedBlockParameterBounds) {
    struct Case {
        const char* tag;
        int pbk_lo, pbk_hi, bk_lo, bk_hi, ck_lo, ck_hi;
    };
    // N64 is left out on purpose: with no tuned rows, minmax_element would return the end iterator
    // and reading through it would be undefined.
    const Case cases[] = {{"N32", 5, 8, 3, 8, 7, 12}, {"VST", 4, 7, 3, 10, 8, 13}, {"C17", 4, 7, 3, 9, 7, 13}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tag);
        const auto& rows = *module(c.tag).tuned;
        // Takes the field as a pointer to member, so the same code finds the smallest and largest
        // value of any of the three block parameters. The int8_t values are widened to int, which
        // also makes a failure print numbers rather than characters.
        auto range = [&](int8_t ParamRow::*field) {
            auto less = [&](const ParamRow& a, const ParamRow& b) { return a.*field < b.*field; };
            auto [lo, hi] = std::minmax_element(rows.begin(), rows.end(), less);
            return std::pair<int, int>((*lo).*field, (*hi).*field);
        };
        EXPECT_EQ(range(&ParamRow::pbk), std::make_pair(c.pbk_lo, c.pbk_hi));
        EXPECT_EQ(range(&ParamRow::bk), std::make_pair(c.bk_lo, c.bk_hi));
        EXPECT_EQ(range(&ParamRow::ck), std::make_pair(c.ck_lo, c.ck_hi));
    }
}

// Checks whole rows at both ends of the tuned tables, including the block parameters, which the
// grouped (p, m, k) comparison in the next test leaves out.
TEST_F(ModuleTablesTest, FirstAndLastTunedRows) {
    struct Case {
        const char* tag;
        std::vector<Row6> first, last;
    };
    const Case cases[] = {
        {"N32",
         {{5, 1, 10, 6, 7, 8}, {4, 3, 9, 5, 6, 7}, {6, 1, 10, 6, 6, 8}},
         {{5, 3, 23, 7, 8, 11}, {4, 3, 24, 7, 5, 8}}},
        {"VST",
         {{7, 1, 9, 5, 4, 8}, {8, 1, 9, 5, 4, 8}, {9, 1, 9, 5, 4, 9}},
         {{10, 3, 28, 5, 7, 10}, {8, 1, 30, 6, 9, 10}}},
        {"C17",
         {{6, 1, 9, 5, 4, 8}, {7, 1, 9, 5, 8, 8}, {8, 1, 9, 5, 4, 8}},
         {{6, 5, 28, 5, 8, 9}, {8, 1, 30, 7, 8, 9}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tag);
        const auto& rows = *module(c.tag).tuned;
        for (size_t i = 0; i < c.first.size(); i++) EXPECT_EQ(row6(rows[i]), c.first[i]);
        for (size_t i = 0; i < c.last.size(); i++) {
            // Counts back from the end. With 103 N32 rows and two expected ones, i = 0 reads index
            // 101 and i = 1 reads index 102.
            EXPECT_EQ(row6(rows[rows.size() - c.last.size() + i]), c.last[i]);
        }
    }
}

// Every (p, m, k) of a table, grouped: the tables hold exactly these.
TEST_F(ModuleTablesTest, DefaultRowsHoldExactlyTheirConfigurations) {
    struct Range {
        int p, m, k_first, k_last;
    };
    // Both ends of a range belong to it: {4, 3, 23, 24} stands for (4, 3, 23) and (4, 3, 24). A
    // configuration whose k values have a gap appears as several ranges, one for each unbroken
    // run.
    auto expand = [](std::initializer_list<Range> ranges) {
        std::set<std::array<int, 3>> out;
        for (const Range& r : ranges) {
            for (int k = r.k_first; k <= r.k_last; k++) out.insert({r.p, r.m, k});
        }
        return out;
    };
    // A set drops order and duplicates. Neither is lost to the suite: a repeated (p, m, k) has the
    // same length as its twin and so breaks the strict increase tested above.
    auto held = [](const std::vector<ParamRow>& rows) {
        std::set<std::array<int, 3>> out;
        for (const ParamRow& r : rows) out.insert({r.p, r.m, r.k});
        return out;
    };
    EXPECT_EQ(held(ntt32_module.sizing.default_rows),
              expand({{4, 3, 11, 11}, {4, 3, 23, 24}, {4, 7, 10, 10}, {4, 7, 21, 22}, {5, 1, 12, 12}, {5, 1, 23, 24},
                      {5, 3, 11, 11}, {5, 3, 22, 23}, {6, 1, 12, 12}, {6, 1, 22, 23}, {6, 3, 22, 22}, {6, 5, 10, 20},
                      {7, 3, 11, 21}, {7, 5, 10, 20}, {8, 3, 11, 20}, {8, 5, 10, 19}, {8, 7, 10, 19}, {9, 1, 12, 21},
                      {9, 3, 11, 19}, {9, 5, 10, 18}, {9, 7, 10, 18}}));
    EXPECT_EQ(held(ntt64_module.sizing.default_rows),
              expand({{5, 1, 54, 54}, {5, 3, 53, 53}, {5, 7, 52, 52}, {6, 1, 54, 54}, {6, 5, 50, 52},
                      {7, 3, 51, 52}, {7, 5, 50, 51}, {7, 7, 51, 51}, {8, 3, 10, 51}, {8, 5, 50, 51},
                      {8, 7, 49, 50}, {9, 1, 12, 52}, {9, 3, 10, 51}, {9, 5, 50, 50}, {9, 7, 9, 50},
                      {10, 1, 11, 51}, {10, 3, 10, 50}, {10, 5, 9, 49}, {10, 7, 9, 49}, {11, 1, 11, 51},
                      {11, 3, 10, 49}, {11, 5, 9, 48}, {11, 7, 9, 48}}));
    EXPECT_EQ(held(vst_module.sizing.default_rows),
              expand({{7, 1, 11, 11}, {7, 3, 39, 39}, {8, 1, 11, 11}, {8, 3, 10, 39}, {9, 1, 11, 40}, {9, 3, 10, 39},
                      {9, 5, 38, 38}, {9, 7, 9, 37}, {10, 1, 11, 39}, {10, 3, 10, 39}, {10, 5, 9, 38}, {10, 7, 9, 37},
                      {11, 1, 11, 39}, {11, 3, 10, 38}, {11, 5, 9, 38}, {11, 7, 9, 37}}));
    EXPECT_EQ(held(c17_module.sizing.default_rows),
              expand({{6, 1, 11, 11}, {6, 5, 9, 39}, {7, 1, 11, 11}, {7, 3, 10, 39}, {7, 5, 9, 38}, {8, 1, 11, 11},
                      {8, 3, 10, 39}, {8, 5, 9, 38}, {8, 7, 9, 37}, {9, 1, 11, 40}, {9, 3, 10, 39}, {9, 5, 9, 38},
                      {9, 7, 9, 37}}));
    // The tuned tables have more gaps than the default ones, because a configuration is present
    // just for the k values listed. N32 with p = 5 and m = 1, for example, has k from 10 to 15 and
    // then 23 and 24, with nothing between.
    EXPECT_EQ(held(ntt32_module.sizing.tuned_rows),
              expand({{4, 3, 9, 9},   {4, 3, 23, 24}, {4, 7, 22, 22}, {5, 1, 10, 15}, {5, 1, 23, 24}, {5, 3, 9, 11},
                      {5, 3, 21, 23}, {6, 1, 10, 15}, {6, 1, 20, 23}, {6, 3, 11, 14}, {6, 3, 19, 22}, {6, 5, 9, 20},
                      {7, 3, 9, 21},  {7, 5, 14, 17}, {8, 3, 9, 14},  {8, 3, 16, 20}, {8, 7, 16, 16}, {9, 1, 15, 21},
                      {9, 3, 11, 19}, {9, 5, 13, 16}, {9, 7, 12, 12}, {9, 7, 14, 18}}));
    EXPECT_EQ(held(vst_module.sizing.tuned_rows),
              expand({{7, 1, 9, 13},   {7, 1, 15, 15},  {7, 1, 24, 25},  {7, 3, 9, 9},    {7, 3, 15, 18},
                      {7, 3, 24, 27},  {8, 1, 9, 15},   {8, 1, 20, 24},  {8, 1, 27, 30},  {8, 3, 8, 28},
                      {9, 1, 9, 13},   {9, 1, 15, 29},  {9, 3, 12, 12},  {9, 3, 14, 21},  {9, 3, 24, 28},
                      {9, 5, 17, 17},  {9, 5, 23, 23},  {9, 7, 22, 23},  {10, 1, 9, 9},   {10, 1, 11, 15},
                      {10, 1, 20, 24}, {10, 1, 29, 29}, {10, 3, 11, 21}, {10, 3, 23, 28}, {10, 5, 12, 16},
                      {10, 5, 18, 20}, {10, 5, 23, 27}, {10, 7, 11, 11}, {10, 7, 21, 22}, {11, 1, 9, 18},
                      {11, 1, 20, 24}, {11, 1, 26, 29}, {11, 3, 11, 27}, {11, 5, 12, 20}, {11, 5, 22, 27},
                      {11, 7, 11, 11}, {11, 7, 21, 24}, {11, 7, 26, 26}}));
    EXPECT_EQ(held(c17_module.sizing.tuned_rows),
              expand({{6, 1, 9, 14},  {6, 1, 16, 24}, {6, 1, 29, 29}, {6, 3, 13, 13}, {6, 3, 22, 22}, {6, 5, 21, 28},
                      {7, 1, 9, 15},  {7, 1, 17, 17}, {7, 1, 19, 20}, {7, 1, 22, 24}, {7, 1, 29, 29}, {7, 3, 8, 28},
                      {8, 1, 9, 30},  {8, 3, 8, 28},  {8, 5, 22, 23}, {8, 5, 25, 27}, {8, 7, 12, 12}, {8, 7, 20, 27},
                      {9, 1, 9, 29},  {9, 3, 14, 14}, {9, 3, 16, 16}, {9, 3, 19, 19}, {9, 3, 23, 26}, {9, 3, 28, 28},
                      {9, 5, 22, 25}, {9, 5, 27, 27}}));
}

// Walks the edges of the choice. A size equal to a row's length takes that row, and one bit more
// moves on: N32 answers 65536 with a 65536-bit row and 65537 with {4, 3, 9}, which is 3 * 3 * 32 *
// 256 = 73728 bits. Size 0 takes the first row. Past the last tuned row, as with VST at
// 180388626433, the answer comes from the default table and its block parameters are 0.
TEST_F(ModuleTablesTest, SelectForSizeExamples) {
    struct Case {
        const char* tag;
        uint64_t bits;
        Row6 row;
        uint64_t length;
    };
    const Case cases[] = {
        {"N32", 0, {5, 1, 10, 6, 7, 8}, 65536},
        {"N32", 65536, {5, 1, 10, 6, 7, 8}, 65536},
        {"N32", 65537, {4, 3, 9, 5, 6, 7}, 73728},
        {"N32", 2415919104, {4, 3, 24, 7, 5, 8}, 2415919104},
        {"N64", 1, {10, 1, 11, 0, 0, 0}, 589824},
        {"N64", 589824, {10, 1, 11, 0, 0, 0}, 589824},
        {"N64", 180388626432, {8, 3, 28, 0, 0, 0}, 180388626432},
        {"N64", 180388626433, {10, 5, 27, 0, 0, 0}, 193273528320},
        {"N64", 7ull << 59, {5, 7, 52, 0, 0, 0}, 7ull << 59},
        {"VST", 180388626432, {8, 1, 30, 6, 9, 10}, 180388626432},
        {"VST", 180388626433, {11, 3, 28, 0, 0, 0}, 193273528320},
        {"VST", 81ull << 41, {10, 3, 38, 0, 0, 0}, 81ull << 41},
        {"VST", 81ull << 42, {10, 3, 39, 0, 0, 0}, 81ull << 42},
        {"C17", 1, {6, 1, 9, 5, 4, 8}, 61440},
        {"C17", 65536, {7, 1, 9, 5, 8, 8}, 73728},
        {"C17", 180388626433, {7, 5, 28, 0, 0, 0}, 193273528320},
        {"C17", 75ull << 42, {6, 5, 39, 0, 0, 0}, 75ull << 42},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.tag) + " " + std::to_string(c.bits));
        ParamRecord got = module(c.tag).select(c.bits);
        EXPECT_EQ(row6(got), c.row);
        EXPECT_EQ(got.length, c.length);
    }
}

TEST_F(ModuleTablesTest, SizeBeyondTheLargestFindsNoRow) {
    for (const Module& m : modules) {
        SCOPED_TRACE(m.tag);
        // Adding 1 cannot wrap: the greatest limit here is N64's 7 * 2^59, which is below 2^62.
        // The second size, all ones, probes the top of the 64-bit range, where a careless sum
        // would overflow.
        const uint64_t beyond = m.largest() + 1;
        for (uint64_t bits : {beyond, ~uint64_t(0)}) {
            // A hand-written try block replaces EXPECT_THROW because the fields of the exception
            // are examined too. The attempted size must be the one asked for, not a rounded or
            // clamped value.
            try {
                m.select(bits);
                // Reached only if the choice returned normally, which would otherwise let the test
                // pass unnoticed.
                ADD_FAILURE() << "no exception for " << bits;
            } catch (const LimitExceededException& e) {
                EXPECT_EQ(e.attempted, bits);
                EXPECT_EQ(e.function, "");
                EXPECT_EQ(e.message, "");
            }
        }
    }
}

// A failed choice leaves the record's block parameters cleared.
TEST_F(ModuleTablesTest, FailedChoiceClearsBlockParameters) {
    VstParams params;
    // A successful choice comes first so that the fields hold something to clear: size 1 takes
    // VST's first tuned row, which sets pbk to 5. Without it, the zeros at the end might just be
    // the initial values.
    params.select_for_size(1);
    ASSERT_NE(params.pbk, 0);
    EXPECT_THROW(params.select_for_size((81ull << 42) + 1), LimitExceededException);
    EXPECT_EQ(params.pbk, 0);
    EXPECT_EQ(params.bk, 0);
    EXPECT_EQ(params.ck, 0);
}

// The bisection agrees with a plain scan: the first tuned row that covers the
// size, else the first default row that does, passing over refused rows.
TEST_F(ModuleTablesTest, SelectForSizeMatchesLinearScan) {
    // The fixed seed makes the same sizes come up in each run, so a failure can be repeated.
    std::mt19937_64 rng(11);
    for (const Module& m : modules) {
        SCOPED_TRACE(m.tag);
        // May be null, which means that the module refuses no rows; the scan tests the pointer
        // before calling it.
        const RowRefusal row_refused = m.descriptor->sizing.row_refused;
        // The tuned table is searched to its end before the defaults are looked at, so a tuned row
        // wins even where a default row is shorter. For N32 at 573440 bits, the default row (8, 5,
        // 10) fits exactly, yet a tuned row such as (7, 3, 11), with 589824 bits, is met first.
        auto scan = [&](uint64_t bits) -> const ParamRow* {
            for (const std::vector<ParamRow>* table : {m.tuned, m.defaults}) {
                for (const ParamRow& r : *table) {
                    const bool refused = row_refused != nullptr && row_refused(r);
                    if (!refused && cbitlen(r, m.unit_bits) >= bits) return &r;
                }
            }
            return nullptr;
        };
        std::vector<uint64_t> sizes = {0, 1};
        for (const std::vector<ParamRow>* table : {m.tuned, m.defaults}) {
            for (const ParamRow& r : *table) {
                uint64_t len = cbitlen(r, m.unit_bits);
                // A bisection goes wrong at the boundaries if anywhere, so each row length is
                // tried together with its two neighbours.
                sizes.insert(sizes.end(), {len - 1, len, len + 1});
            }
        }
        // The remainder lies between 0 and largest - 1, so adding 1 gives sizes from 1 up to and
        // including the limit.
        for (int i = 0; i < 2000; i++) sizes.push_back(rng() % m.largest() + 1);
        for (uint64_t bits : sizes) {
            if (bits > m.largest()) continue;  // covered by SizeBeyondTheLargestFindsNoRow
            const ParamRow* want = scan(bits);
            // Guards the dereference below; the scan comes up empty only if each row long enough
            // was refused.
            ASSERT_NE(want, nullptr) << bits;
            ParamRecord got = m.select(bits);
            ASSERT_EQ(row6(got), row6(*want)) << bits;
            ASSERT_EQ(got.length, cbitlen(*want, m.unit_bits)) << bits;
        }
    }
}

// Checks the length formula with the same row under three units. For N32, p = 5, m = 3 and k = 20
// give 4 * 3 * 32 * 2^19 = 201326592 bits.
TEST_F(ModuleTablesTest, FromRowSignExtendsAndSetsTheLength) {
    const ParamRow row{5, 3, 20, 6, 7, 9};
    ModuleParams<ntt32_module> n32;
    n32.from_row(row);
    EXPECT_EQ(row6(n32), (Row6{5, 3, 20, 6, 7, 9}));
    EXPECT_EQ(n32.length, 4ull * 3 * 32 << 19);
    ModuleParams<ntt64_module> n64;
    n64.from_row(row);
    EXPECT_EQ(n64.length, 4ull * 3 * 64 << 19);
    VstParams vst;
    vst.from_row(row);
    EXPECT_EQ(vst.length, 4ull * 3 * 48 << 19);
    C17Params c17;
    // A pbk of -1 has to stay -1 in the wider field and not turn into 255. The large k also shows
    // that the length is computed in 64 bits, since 8 * 48 * 2^39 is 3 * 2^46.
    c17.from_row(ParamRow{9, 1, 40, -1, 0, 0});
    EXPECT_EQ(c17.pbk, -1);
    EXPECT_EQ(c17.length, 8ull * 48 << 39);
}

TEST_F(ModuleTablesTest, EnabledModes) {
    // Turns the modes into plain pairs of int, which compare and print directly. The comparison is
    // between vectors, so the order counts as well: by p first, then by m.
    auto pairs = [](const std::vector<ModePair>& modes) {
        std::vector<std::pair<int, int>> out;
        for (const ModePair& mode : modes) out.emplace_back(mode.p, mode.m);
        return out;
    };
    using Pairs = std::vector<std::pair<int, int>>;
    EXPECT_EQ(pairs(ntt32_module.enabled_modes), (Pairs{{4, 3}, {4, 7}, {5, 1}, {5, 3}, {5, 5}, {6, 1}, {6, 3}, {6, 5},
                                                        {7, 3}, {7, 5}, {8, 3}, {8, 5}, {8, 7}, {9, 1}, {9, 3}, {9, 5},
                                                        {9, 7}}));
    // N64 enables the full grid, 7 values of p times 4 of m, which gives the 28 modes counted
    // earlier. The other modules skip some pairs and are therefore spelled out.
    Pairs n64;
    for (int p = 5; p <= 11; p++) {
        for (int m : {1, 3, 5, 7}) n64.emplace_back(p, m);
    }
    EXPECT_EQ(pairs(ntt64_module.enabled_modes), n64);
    EXPECT_EQ(pairs(vst_module.enabled_modes), (Pairs{{7, 1}, {7, 3}, {8, 1}, {8, 3}, {9, 1}, {9, 3}, {9, 5}, {9, 7},
                                                      {10, 1}, {10, 3}, {10, 5}, {10, 7}, {11, 1}, {11, 3}, {11, 5},
                                                      {11, 7}}));
    EXPECT_EQ(pairs(c17_module.enabled_modes), (Pairs{{6, 1}, {6, 3}, {6, 5}, {7, 1}, {7, 3}, {7, 5}, {8, 1}, {8, 3},
                                                      {8, 5}, {8, 7}, {9, 1}, {9, 3}, {9, 5}, {9, 7}}));

    // (5, 5) is enabled for tuning although no N32 row uses it.
    for (const std::vector<ParamRow>* table : {&ntt32_module.sizing.tuned_rows, &ntt32_module.sizing.default_rows}) {
        for (const ParamRow& r : *table) EXPECT_FALSE(r.p == 5 && r.m == 5);
    }
}

// Each length is m * 2^k, such as 3 * 2^4 = 48, and the listed slots follow 4 * (k - 2) + (m - 1)
// / 2. For m = 3 and k = 4 this is 8 + 1 = 9, and for m = 1 and k = 7 it is 20. With k from 2 to 7
// and four odd values of m there are 24 slots.
TEST_F(ModuleTablesTest, KernelTables) {
    struct Slot {
        uint32_t length, m, k, slot;
    };
    const Slot filled[] = {{32, 1, 5, 12},  {48, 3, 4, 9},   {64, 1, 6, 16},  {80, 5, 4, 10},  {96, 3, 5, 13},
                           {112, 7, 4, 11}, {128, 1, 7, 20}, {160, 5, 5, 14}, {192, 3, 6, 17}, {224, 7, 5, 15}};
    std::set<uint32_t> filled_slots;
    for (const Slot& s : filled) {
        SCOPED_TRACE(s.length);
        filled_slots.insert(s.slot);
        const VstBlockKernel* vst = vst_kernel_table[s.slot];
        // A program class where the length has one, else the length-only object.
        const C17Kernel* c17 = c17_kernel_table[s.slot];
        // The later assignments override the earlier ones: first a fallback, then the object for
        // this length, then the program class for this (m, k). Swapping the two loops would expect
        // the length object even where a program class exists.
        const C17Kernel* c17_expected = &c17_kernels[0];
        for (const C17LengthKernel& each : c17_kernels)
            if (each.base_length == s.length) c17_expected = &each;
        for (const C17ProgramKernel& each : c17_program_kernels())
            if (uint32_t(each.m) == s.m && uint32_t(each.k) == s.k) c17_expected = each.kernel();
        ASSERT_NE(vst, nullptr);
        ASSERT_NE(c17, nullptr);
        EXPECT_EQ(vst->base_length, s.length);
        EXPECT_EQ(c17, c17_expected);
        // The lookup by (m, k) and direct indexing must reach the same object, which ties the slot
        // numbers above to the lookup's own arithmetic.
        EXPECT_EQ(vst_kernel_lookup(s.m, s.k), vst);
        EXPECT_EQ(c17_kernel_lookup(s.m, s.k), c17);
    }
    for (uint32_t slot = 0; slot < 24; slot++) {
        if (filled_slots.count(slot) != 0) continue;
        EXPECT_EQ(vst_kernel_table[slot], nullptr) << slot;
        EXPECT_EQ(c17_kernel_table[slot], nullptr) << slot;
    }
    // Empty slot, k outside 2 to 7, and an m that would reach into another
    // k's slots.
    const std::pair<int32_t, int32_t> none[] = {{1, 4}, {1, 8}, {1, 1}, {3, -1}, {9, 6}, {2, 5}, {0, 5}, {-1, 5}};
    for (auto [m, k] : none) {
        EXPECT_EQ(vst_kernel_lookup(m, k), nullptr) << m << " " << k;
        EXPECT_EQ(c17_kernel_lookup(m, k), nullptr) << m << " " << k;
    }
}

// The nearest double to each exact value, computed here with correct rounding.
uint64_t nearest_bits(void (*value)(mpfr_t x, mpfr_t pi)) {
    mpfr_t x, pi;
    // The variable argument list ends at a null pointer, which must have the type mpfr_ptr; an
    // untyped constant might be passed with another size.
    mpfr_inits2(256, x, pi, static_cast<mpfr_ptr>(nullptr));
    mpfr_const_pi(pi, MPFR_RNDN);
    value(x, pi);
    double d = mpfr_get_d(x, MPFR_RNDN);
    mpfr_clears(x, pi, static_cast<mpfr_ptr>(nullptr));
    return std::bit_cast<uint64_t>(d);
}

// x = cos or sin of pi * num / den.
void trig(mpfr_t x, mpfr_t pi, unsigned num, unsigned den, bool sine) {
    mpfr_mul_ui(x, pi, num, MPFR_RNDN);
    mpfr_div_ui(x, x, den, MPFR_RNDN);
    sine ? mpfr_sin(x, x, MPFR_RNDN) : mpfr_cos(x, x, MPFR_RNDN);
}

TEST_F(ModuleTablesTest, BroadcastConstantsAreBitExact) {
    struct Case {
        const char* name;
        const Broadcast64* constant;
        uint64_t bits;
    };
    // Expected values come from exact powers of two, integer masks or MPFR, and are compared as
    // bits because some constants are masks and not meaningful as doubles. The cos 4pi/5 entry is
    // a literal; the separate check after the table ties it to the computed cosine.
    const Case cases[] = {
        {"2", &fft_two, std::bit_cast<uint64_t>(2.0)},
        {"sqrt2/2", &fft_sqrt2_half, nearest_bits([](mpfr_t x, mpfr_t) {
             mpfr_sqrt_ui(x, 2, MPFR_RNDN);
             mpfr_div_2ui(x, x, 1, MPFR_RNDN);
         })},
        {"cos pi/8", &fft_cos_pi_8, nearest_bits([](mpfr_t x, mpfr_t pi) { trig(x, pi, 1, 8, false); })},
        {"sin pi/8", &fft_sin_pi_8, nearest_bits([](mpfr_t x, mpfr_t pi) { trig(x, pi, 1, 8, true); })},
        {"-0.5", &fft_minus_half, std::bit_cast<uint64_t>(-0.5)},
        {"sqrt3/2", &fft_sqrt3_half, nearest_bits([](mpfr_t x, mpfr_t) {
             mpfr_sqrt_ui(x, 3, MPFR_RNDN);
             mpfr_div_2ui(x, x, 1, MPFR_RNDN);
         })},
        {"cos 2pi/5", &fft_cos_2pi_5, nearest_bits([](mpfr_t x, mpfr_t pi) { trig(x, pi, 2, 5, false); })},
        {"sin 2pi/5", &fft_sin_2pi_5, nearest_bits([](mpfr_t x, mpfr_t pi) { trig(x, pi, 2, 5, true); })},
        {"cos 4pi/5", &fft_cos_4pi_5, 0xbfe9e3779b97f4a8},
        {"sin 4pi/5", &fft_sin_4pi_5, nearest_bits([](mpfr_t x, mpfr_t pi) { trig(x, pi, 4, 5, true); })},
        {"1.5 * 2^52", &fft_round_magic, std::bit_cast<uint64_t>(6755399441055744.0)},
        {"2^52 - 1", &fft_low52_mask, (uint64_t(1) << 52) - 1},
        {"2^51", &fft_bit51, uint64_t(1) << 51},
        {"vst 2^48 a", &vst_two_pow48_a, std::bit_cast<uint64_t>(281474976710656.0)},
        {"vst 2^48 b", &vst_two_pow48_b, std::bit_cast<uint64_t>(281474976710656.0)},
        {"vst 2^-48", &vst_two_pow_minus48, std::bit_cast<uint64_t>(1.0 / 281474976710656.0)},
        {"vst 2^52", &vst_two_pow52, std::bit_cast<uint64_t>(4503599627370496.0)},
        {"vst 1", &vst_one, std::bit_cast<uint64_t>(1.0)},
        {"vst 0", &vst_zero, 0},
        {"c17 0", &c17_zero, 0},
    };
    // The closed forms of cos(2pi/5) and cos(4pi/5) round to the same doubles.
    EXPECT_EQ(fft_cos_2pi_5.lanes[0], nearest_bits([](mpfr_t x, mpfr_t) {
                  mpfr_sqrt_ui(x, 5, MPFR_RNDN);
                  mpfr_sub_ui(x, x, 1, MPFR_RNDN);
                  mpfr_div_2ui(x, x, 2, MPFR_RNDN);
              }));
    EXPECT_EQ(fft_cos_4pi_5.lanes[0], nearest_bits([](mpfr_t x, mpfr_t pi) { trig(x, pi, 4, 5, false); }));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Aligned 256-bit loads fault on an address that is not a multiple of 32, so alignment is
        // part of what the constants promise.
        EXPECT_EQ(reinterpret_cast<uintptr_t>(c.constant) % 32, 0u);
        for (uint64_t lane : c.constant->lanes) EXPECT_EQ(lane, c.bits);
    }
    EXPECT_EQ(fft_sqrt2_half.as_double(), 0.70710678118654757);
    // The two constants have equal values but must remain two separate objects.
    EXPECT_NE(&vst_two_pow48_a, &vst_two_pow48_b);
}

// The static records were prepared for the module's largest size: exactly the
// pairs some row uses carry levels, at least those the tuned rows ask for.
TEST_F(ModuleTablesTest, StaticRecordsCoverEveryRowPair) {
    struct Range {
        const char* tag;
        uint32_t min_p, max_p;
    };
    // Each range starts below the smallest p found in that module's rows and ends at the largest,
    // so records that must carry no levels are visited as well.
    const Range ranges[] = {{"N32", 3, 9}, {"N64", 3, 11}, {"VST", 4, 11}, {"C17", 4, 9}};
    for (const Range& range : ranges) {
        SCOPED_TRACE(range.tag);
        const Module& m = module(range.tag);
        // Maps (p, m) to the greatest pbk + bk and the greatest ck over its rows. The N32 row {5,
        // 1, 10, 6, 7, 8} raises the entry (5, 1) to at least 13 and 8.
        std::map<std::pair<uint32_t, uint32_t>, std::pair<uint32_t, uint32_t>> used;
        for (const std::vector<ParamRow>* table : {m.tuned, m.defaults}) {
            for (const ParamRow& r : *table) {
                // operator[] creates the entry with zeros, so a pair found just in default rows is
                // still marked as used, with no minimum for its levels.
                auto& need = used[{uint32_t(r.p), uint32_t(r.m)}];
                need.first = std::max<uint32_t>(need.first, r.pbk + r.bk);
                need.second = std::max<uint32_t>(need.second, r.ck);
            }
        }
        for (uint32_t p = range.min_p; p <= range.max_p; p++) {
            for (uint32_t b : {1u, 3u, 5u, 7u}) {
                // The record is returned by value, and binding it to a const reference keeps the
                // temporary alive until the end of the loop body.
                const TableRecord& record = m.record(m.descriptor->records, p, b);
                EXPECT_EQ(record.p, p);
                EXPECT_EQ(record.b, b);
                auto it = used.find({p, b});
                if (it == used.end()) {
                    EXPECT_EQ(record.has_levels, 0u) << p << "," << b;
                    continue;
                }
                EXPECT_EQ(record.has_levels, 1u) << p << "," << b;
                EXPECT_GE(record.bk_levels, it->second.first) << p << "," << b;
                EXPECT_GE(record.ck_levels, it->second.second) << p << "," << b;
            }
        }
    }
}

// Each module's largest size is what its algorithm objects accept.
TEST_F(ModuleTablesTest, LargestSizesAreTheAlgorithmLimits) {
    const auto& registry = mul_algorithm_registry();
    for (const Module& m : modules) {
        SCOPED_TRACE(m.tag);
        auto it = registry.find(m.tag);
        // The entry and both basic objects are asserted because the lines below read through them.
        ASSERT_NE(it, registry.end());
        ASSERT_NE(it->second.basic32, nullptr);
        ASSERT_NE(it->second.basic64, nullptr);
        EXPECT_EQ(it->second.basic32->max_bits, m.largest());
        EXPECT_EQ(it->second.basic64->max_bits, m.largest());
        // The swap64 object is optional, so its limit is compared only when the entry has one.
        if (it->second.swap64 != nullptr) {
            EXPECT_EQ(it->second.swap64->max_bits, m.largest());
        }
    }
}

}  // namespace
}  // namespace kvp
