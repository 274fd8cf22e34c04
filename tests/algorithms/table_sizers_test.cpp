// Table sizers: default levels, marking walks over the parameter tables,
// record layout of every module, and placing all tables in one block.
#include <algorithm>
#include <cstring>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "core/exceptions.h"
#include "multiply/param_record.h"
#include "multiply/param_row.h"
#include "multiply/table_sizers.h"
#include "platform/aligned_malloc.h"
#include "platform/parallel/push_pool.h"
#include "transforms/c17/c17_module.h"
#include "transforms/c17/tables/c17_tables.h"
#include "transforms/ntt32/ntt32_module.h"
#include "transforms/ntt32/ntt32_primes.h"
#include "transforms/ntt32/ntt32_tables.h"
#include "transforms/ntt64/ntt64_module.h"
#include "transforms/ntt64/ntt64_tables.h"
#include "transforms/vst/vst_module.h"
#include "transforms/vst/tables/vst_tables.h"

namespace kvp {
namespace {

// As a limit this value keeps a walk going to the end of a table, because a walk stops early only
// at a row whose length is at least the limit. It is also the limit a new MulSizer starts with.
constexpr uint64_t kAllOnes64 = ~uint64_t(0);

// One entry per module, so that the same test bodies run over all four. The row tables are held by
// pointer because SetUpTestSuite may fill them after module_cases has been initialized; a copy
// taken at that moment could be empty.
struct ModuleCase {
    const char* name;
    const ModuleDescriptor* module;
    const std::vector<ParamRow>* tuned;
    const std::vector<ParamRow>* defaults;
    // Passed to cbitlen to turn a row into its length in bits. The expected marks depend on
    // comparing that length with the limit, so this has to be the unit the module itself counts
    // with.
    uint64_t unit_bits;
    ModuleLayout layout;
    // setup writes the records at the first argument from the sizer's levels. build then reads
    // those records, writes the tables from its second argument on and returns the address just
    // past them, so setup has to run first.
    void (*setup)(void*, const TwiddleSizer&);
    void* (*build)(void*, void*);
    // Default bk levels for b = 1, 3, 5, 7 (VST's p = 4, b = 1 is the one exception).
    uint32_t default_bk[4];
};

// The 32-bit NTT's pair records, then the tables of every pair with levels,
// in the order the records lie.
void* ntt32_build_blocks(void* base, void* tables) {
    // Each call returns the end of its own tables, which becomes the start for the next pair. The
    // blocks therefore lie without gaps in the order of the loops, and a pair without levels has
    // to hand its start back unchanged for the final address to match the sizer's count.
    for (int32_t n = 3; n <= 9; n++)
        for (int32_t b = 1; b <= 7; b += 2) tables = Ntt32Tables::build(ntt32_descriptor(base, n, b), tables);
    return tables;
}

// Code 17's 24 descriptors, then the tables of every marked one, in the
// order the descriptors lie.
void* c17_build_blocks(void* base, void* tables) {
    // Besides the end address, each build reports twiddle_bytes, which is passed into the next
    // build; the first one gets 0. This makes the calls a chain, so they cannot be reordered or
    // run on their own without passing that value along.
    uint64_t carried = 0;
    for (int32_t n = 4; n <= 9; n++) {
        for (int32_t b = 1; b <= 7; b += 2) {
            const C17BuiltTables built = c17_build_prime_tables(c17_descriptor_at(base, n, b), tables, carried);
            tables = built.end;
            carried = built.twiddle_bytes;
        }
    }
    return tables;
}

// The order matters: StaticRecordsHoldTheLevelsOfTheLargestSize picks the entries by index and
// pairs 0, 1, 2 and 3 with the records of N32, N64, VST and C17.
const ModuleCase module_cases[] = {
    {"N32", &ntt32_module, &ntt32_module.sizing.tuned_rows, &ntt32_module.sizing.default_rows, 32,
     ntt32_module.sizing.layout, ntt32_setup_records, ntt32_build_blocks, {12, 11, 10, 10}},
    {"N64", &ntt64_module, &ntt64_module.sizing.tuned_rows, &ntt64_module.sizing.default_rows, 64,
     ntt64_module.sizing.layout, ntt64_setup_descriptors, ntt64_build_descriptor_blocks, {11, 10, 9, 9}},
    {"VST", &vst_module, &vst_module.sizing.tuned_rows, &vst_module.sizing.default_rows, 48, vst_module.sizing.layout,
     setup_module_tables_vst, build_module_blocks_vst, {11, 10, 9, 9}},
    {"C17", &c17_module, &c17_module.sizing.tuned_rows, &c17_module.sizing.default_rows, 48,
     c17_module.sizing.layout, c17_setup_records, c17_build_blocks, {11, 10, 9, 9}},
};

// VST's, N64's, N32's and C17's blocks for the marked pairs.
uint64_t expected_table_bytes(const ModuleCase& c, const TwiddleSizer& sizer) {
    // Adds up the table sizes from each module's own spec, using the levels the sizer has marked,
    // as a second count to hold against sizer.table_bytes. The records are not included; callers
    // add base_bytes themselves.
    uint64_t total = 0;
    if (c.module == &ntt64_module) {
        for (int32_t p = 3; p <= 11; p++) {
            for (int32_t b = 1; b <= 7; b += 2) {
                const TwiddleLevels& e = sizer.entry(uint32_t(p), uint32_t(b));
                // The spec is looked up and dereferenced only for a marked pair, so every pair
                // that gets marked within these loops must have one.
                if (e.used) total += Ntt64TableSpec::bytes(*ntt64_find_spec(p, b), {e.bk_levels, e.ck_levels});
            }
        }
        return total;
    }
    if (c.module == &ntt32_module) {
        for (int32_t p = 3; p <= 9; p++) {
            for (int32_t b = 1; b <= 7; b += 2) {
                const TwiddleLevels& e = sizer.entry(uint32_t(p), uint32_t(b));
                if (e.used) total += Ntt32Tables::bytes(*ntt32_find_spec(p, b), {e.bk_levels, e.ck_levels});
            }
        }
        return total;
    }
    if (c.module == &c17_module) {
        for (int32_t p = 4; p <= 9; p++) {
            for (int32_t b = 1; b <= 7; b += 2) {
                const TwiddleLevels& e = sizer.entry(uint32_t(p), uint32_t(b));
                if (e.used) total += C17Tables::bytes_needed(*c17_prime_set(p, b), {e.bk_levels, e.ck_levels}).total;
            }
        }
        return total;
    }
    // A module without a branch above gets 0, so adding one to module_cases also needs a branch
    // here, or the byte comparison fails as soon as its sizer counts any tables.
    if (c.module != &vst_module) return 0;
    for (int32_t p = 4; p <= 11; p++) {
        for (int32_t b = 1; b <= 7; b += 2) {
            const TwiddleLevels& e = sizer.entry(uint32_t(p), uint32_t(b));
            if (e.used) total += VstTableSpec::bytes(*vst_find_spec(p, b), VstLevelPair{e.bk_levels, e.ck_levels});
        }
    }
    return total;
}

uint32_t expected_default_bk(const ModuleCase& c, uint32_t p, uint32_t b) {
    if (c.module == &vst_module && p == 4 && b == 1) return 12;
    // Halving maps the odd multipliers 1, 3, 5, 7 to the indices 0 to 3. For N32 and b = 5 the
    // index is 2, which gives 10.
    return c.default_bk[b / 2];
}

// Shared fixture that makes sure the modules' parameter rows exist before the first test reads
// them, and offers a helper for a sizer that covers all tables.
class TableSizersTest : public testing::Test {
protected:
    static void SetUpTestSuite() {
        // Start-up builds them; build here only if this program runs without it.
        for (ModuleDescriptor* module : {&ntt32_module, &ntt64_module, &vst_module, &c17_module}) {
            // The default rows serve as the sign that a module is built. An empty tuned table
            // proves nothing, since N64's is empty even after the build.
            if (module->sizing.default_rows.empty()) build_module_params(*module);
        }
    }

    // The FFT and every module sized for products of `limit` bits.
    static MulSizer every_table_for(uint64_t limit) {
        // The limit has to be given three times over: to the MulSizer, to the FFT sizer and to
        // each module's sizer. Setting sizer.limit alone adds no bytes, because the parts keep
        // their own limit of 0 and so ask for no room.
        MulSizer sizer;
        sizer.limit = limit;
        sizer.fft.set_limit(limit);
        for (const ModuleDescriptor* module : {&ntt32_module, &ntt64_module, &vst_module, &c17_module})
            sizer.twiddle(*module).set_limit(limit);
        return sizer;
    }
};

// The level table a limit must give: a table's rows the module does not
// refuse are marked from the first one up to the first whose length reaches
// the limit, both tables walked.
using LevelTable = std::vector<TwiddleLevels>;

LevelTable expected_levels(const ModuleCase& c, uint64_t limit) {
    // A flat table with four places per mode, indexed by p * 4 + m / 2. Mode 5 with multiplier 3
    // lands at 5 * 4 + 1 = 21. Places no row reaches keep their unmarked state and zero levels.
    LevelTable table(TwiddleSizer::mode_slots * 4);
    const RowRefusal refused = c.module->sizing.row_refused;
    for (const std::vector<ParamRow>* rows : {c.tuned, c.defaults}) {
        // Reset for each table, so a tuned row that reaches the limit does not end the walk over
        // the default rows.
        bool covered = false;
        for (const ParamRow& row : *rows) {
            if (covered) break;
            // Skipped before the length is looked at, so a refused row cannot end the walk even
            // when it is long enough; the next accepted row has to cover the limit instead.
            if (refused != nullptr && refused(row)) continue;
            // The row that reaches the limit is still marked, as the flag is tested only on the
            // next turn. With lengths 100, 200 and 300, a limit of 150 marks the first two and a
            // limit of 0 marks just the first.
            covered = cbitlen(row, c.unit_bits) >= limit;
            // A row counts as tuned only when all three levels are positive; a single zero brings
            // in the defaults for both bk and ck. With pbk = 3, bk = 9 and ck = 10 the levels are
            // 12 and 10.
            bool tuned = row.pbk > 0 && row.bk > 0 && row.ck > 0;
            uint32_t bk = tuned ? uint32_t(row.pbk + row.bk) : expected_default_bk(c, row.p, row.m);
            uint32_t ck = tuned ? uint32_t(row.ck) : 9;
            TwiddleLevels& e = table[row.p * 4 + row.m / 2];
            e.used = true;
            // Several rows can share one mode and multiplier, and one set of tables has to serve
            // them all. Each level takes its own maximum, so the pair kept may be deeper than any
            // single row asks for: (12, 9) and (11, 10) give (12, 10).
            e.bk_levels = std::max(e.bk_levels, bk);
            e.ck_levels = std::max(e.ck_levels, ck);
        }
    }
    return table;
}

// Compares every slot, including modes the module does not have, so a stray mark shows up too. A
// failed ASSERT leaves only this function; the calling test goes on with its next limit.
void expect_levels(const TwiddleSizer& sizer, const LevelTable& expected, const char* name, uint64_t limit) {
    for (uint32_t p = 0; p < TwiddleSizer::mode_slots; p++) {
        for (uint32_t b = 1; b <= 7; b += 2) {
            const TwiddleLevels& got = sizer.entry(p, b);
            const TwiddleLevels& want = expected[p * 4 + b / 2];
            ASSERT_EQ(got.used, want.used) << name << " limit " << limit << " p " << p << " b " << b;
            ASSERT_EQ(got.bk_levels, want.bk_levels) << name << " limit " << limit << " p " << p << " b " << b;
            ASSERT_EQ(got.ck_levels, want.ck_levels) << name << " limit " << limit << " p " << p << " b " << b;
        }
    }
}

TEST_F(TableSizersTest, DefaultLevelsOfEveryModeAndMultiplier) {
    for (const ModuleCase& c : module_cases) {
        for (uint32_t p = c.layout.min_mode; p <= c.layout.max_mode; p++) {
            for (uint32_t b = 1; b <= 7; b += 2) {
                // Both start at 0, which is no valid default, so a call that failed to write one
                // of them would be noticed.
                uint32_t bk = 0;
                uint32_t ck = 0;
                TwiddleSizer::default_levels(*c.module, p, b, bk, ck);
                EXPECT_EQ(bk, expected_default_bk(c, p, b)) << c.name << " p " << p << " b " << b;
                EXPECT_EQ(ck, 9u) << c.name << " p " << p << " b " << b;
            }
        }
    }
}

TEST_F(TableSizersTest, MarksNeverLowerALevel) {
    TwiddleSizer sizer(ntt32_module);
    sizer.mark(5, 3, 0, 0);
    EXPECT_TRUE(sizer.entry(5, 3).used);
    EXPECT_EQ(sizer.entry(5, 3).bk_levels, 11u);
    EXPECT_EQ(sizer.entry(5, 3).ck_levels, 9u);
    // Each level is merged separately: 13 replaces the default 11, while 8 is below the 9 already
    // there and changes nothing.
    sizer.mark(5, 3, 13, 8);
    EXPECT_EQ(sizer.entry(5, 3).bk_levels, 13u);
    EXPECT_EQ(sizer.entry(5, 3).ck_levels, 9u);
    // One zero level takes the defaults for both.
    sizer.mark(5, 3, 20, 0);
    // The 20 is dropped along with the zero: the call merges the defaults 11 and 9, and the stored
    // 13 and 9 are already at least as deep.
    EXPECT_EQ(sizer.entry(5, 3).bk_levels, 13u);
    EXPECT_EQ(sizer.entry(5, 3).ck_levels, 9u);
    sizer.mark(5, 3, 10, 12);
    EXPECT_EQ(sizer.entry(5, 3).bk_levels, 13u);
    EXPECT_EQ(sizer.entry(5, 3).ck_levels, 12u);
    // Another pair of the same mode is untouched.
    EXPECT_FALSE(sizer.entry(5, 5).used);

    // set_limit starts again from a clear level table.
    sizer.set_limit(0);
    // Even limit 0 marks the first accepted row of each table, so this also relies on the pair (5,
    // 3) not being that row in either N32 table.
    EXPECT_EQ(sizer.entry(5, 3).bk_levels, 0u);
    EXPECT_FALSE(sizer.entry(5, 3).used);
}

TEST_F(TableSizersTest, BadMultiplierOrModeIsRefused) {
    TwiddleSizer sizer(vst_module);
    // Even values and an odd one above 7 are tried, each with default and with explicit levels,
    // because both ways into mark have to check the multiplier.
    for (uint32_t b : {0u, 2u, 4u, 9u}) {
        EXPECT_THROW(sizer.mark(5, b, 0, 0), AbortSignal) << "b " << b;
        EXPECT_THROW(sizer.mark(5, b, 12, 9), AbortSignal) << "b " << b;
    }
    // The multiplier is valid here, so it is the mode that is refused, and with a different
    // exception type than a bad multiplier.
    EXPECT_THROW(sizer.mark(12, 1, 12, 9), InvalidParametersException);
    // Mode 0 has a slot; its defaults must still come out.
    sizer.mark(0, 1, 0, 0);
    EXPECT_TRUE(sizer.entry(0, 1).used);
}

TEST_F(TableSizersTest, LimitMarksRowsUpToTheFirstThatReachesIt) {
    for (const ModuleCase& c : module_cases) {
        ASSERT_FALSE(c.defaults->empty()) << c.name;
        std::vector<uint64_t> limits = {0, 1, kAllOnes64};
        for (const std::vector<ParamRow>* rows : {c.tuned, c.defaults}) {
            for (const ParamRow& row : *rows) {
                uint64_t length = cbitlen(row, c.unit_bits);
                // A row's exact length and its two neighbours are where the set of marked rows can
                // change: at length the walk may stop on this row, at length + 1 it has to go on
                // to the next.
                limits.insert(limits.end(), {length - 1, length, length + 1});
            }
        }
        // One sizer serves all limits, which are not sorted: the all-ones limit comes early and
        // smaller ones follow it. Marks or levels left over from a larger limit would show at
        // once.
        TwiddleSizer sizer(*c.module);
        for (uint64_t limit : limits) {
            sizer.set_limit(limit);
            EXPECT_EQ(sizer.limit, limit);
            expect_levels(sizer, expected_levels(c, limit), c.name, limit);
            const uint64_t tables = expected_table_bytes(c, sizer);
            EXPECT_EQ(sizer.table_bytes, tables);
            // At limit 0 the two counts differ: table_bytes still includes the first marked rows,
            // while bytes() reports that no room is needed, not even for the records.
            EXPECT_EQ(sizer.bytes(), limit == 0 ? 0 : c.layout.base_bytes + tables);
        }
    }
}

// Every size up to a limit finds the row the choice takes for it marked, at
// least as deep as the row needs: the modules' own tables, refused rows and all.
TEST_F(TableSizersTest, EverySizeUpToTheLimitFindsItsRowMarked) {
    for (const ModuleCase& c : module_cases) {
        std::vector<uint64_t> sizes = {1};
        for (const std::vector<ParamRow>* rows : {c.tuned, c.defaults}) {
            for (const ParamRow& row : *rows) {
                const uint64_t length = cbitlen(row, c.unit_bits);
                sizes.insert(sizes.end(), {length - 1, length, length + 1});
            }
        }
        // std::unique removes only neighbouring duplicates, so the sort has to come first. The
        // early breaks in both loops below also rely on the rising order.
        std::sort(sizes.begin(), sizes.end());
        sizes.erase(std::unique(sizes.begin(), sizes.end()), sizes.end());
        const uint64_t largest = module_largest_bits(*c.module);
        TwiddleSizer sizer(*c.module);
        for (uint64_t limit : sizes) {
            if (limit > largest) break;
            sizer.set_limit(limit);
            // Between two row lengths the choice keeps one row, so the lengths
            // and their neighbours reach every row it takes.
            for (uint64_t bits : sizes) {
                if (bits > limit) break;
                ParamRecord record;
                select_module_row(record, *c.module, bits);
                uint32_t bk = uint32_t(record.pbk + record.bk);
                uint32_t ck = uint32_t(record.ck);
                // Follows the same rule as mark: if one level is missing, both are replaced by the
                // defaults, so the sum computed above is discarded as well.
                if (record.pbk == 0 || record.bk == 0 || record.ck == 0) {
                    TwiddleSizer::default_levels(*c.module, uint32_t(record.p), uint32_t(record.m), bk, ck);
                }
                const TwiddleLevels& e = sizer.entry(uint32_t(record.p), uint32_t(record.m));
                ASSERT_TRUE(e.used) << c.name << " limit " << limit << " bits " << bits << " row " << record.p << " "
                                    << record.m << " " << record.k;
                // At least, not equal: another row with the same mode and multiplier may have
                // asked for deeper tables, which also serve this one.
                ASSERT_GE(e.bk_levels, bk) << c.name << " limit " << limit << " bits " << bits;
                ASSERT_GE(e.ck_levels, ck) << c.name << " limit " << limit << " bits " << bits;
            }
        }
    }
}

TEST_F(TableSizersTest, AllOnesLimitMarksEveryRow) {
    for (const ModuleCase& c : module_cases) {
        TwiddleSizer sizer(*c.module, kAllOnes64);
        std::set<std::pair<int, int>> pairs;
        for (const std::vector<ParamRow>* rows : {c.tuned, c.defaults}) {
            for (const ParamRow& row : *rows) {
                pairs.insert({row.p, row.m});
                // Refused rows are checked too. Since they are skipped when marking, such a row
                // passes only if an accepted row has the same mode and multiplier.
                EXPECT_TRUE(sizer.entry(row.p, row.m).used) << c.name;
            }
        }
        uint32_t used = 0;
        for (const auto& row : sizer.levels) {
            for (const TwiddleLevels& e : row) used += e.used ? 1 : 0;
        }
        // The set holds each pair once however many rows share it, so equal counts mean that no
        // pair was marked without a row behind it.
        EXPECT_EQ(used, pairs.size()) << c.name;
    }
}

TEST_F(TableSizersTest, LimitJustBelowARowMarksItAndNotTheNext) {
    // The N64 tuned table is empty, so only the default rows count. Find a row
    // whose successor brings a pair no earlier row has.
    const std::vector<ParamRow>& rows = ntt64_module.sizing.default_rows;
    std::set<std::pair<int, int>> seen;
    size_t i = 0;
    for (; i + 1 < rows.size(); i++) {
        seen.insert({rows[i].p, rows[i].m});
        // Row i is added before the test, so the loop stops only where row i + 1 has a pair that
        // neither row i nor an earlier one has. Otherwise its mark could come from another row.
        if (!seen.count({rows[i + 1].p, rows[i + 1].m})) break;
    }
    // If no such row exists, the loop ends with i + 1 equal to the size, and the test must stop
    // before it reads past the end.
    ASSERT_LT(i + 1, rows.size());
    uint64_t length = cbitlen(rows[i], 64);
    TwiddleSizer sizer(ntt64_module, length - 1);
    EXPECT_TRUE(sizer.entry(rows[i].p, rows[i].m).used);
    EXPECT_FALSE(sizer.entry(rows[i + 1].p, rows[i + 1].m).used);
    // Now row i falls two bits short of the new limit's predecessor case and one bit short of the
    // limit itself, so the walk has to take in row i + 1.
    sizer.set_limit(length + 1);
    EXPECT_TRUE(sizer.entry(rows[i + 1].p, rows[i + 1].m).used);
}

TEST_F(TableSizersTest, LimitZeroNeedsNothingAndPlacesNothing) {
    for (const ModuleCase& c : module_cases) {
        TwiddleSizer sizer(*c.module, 0);
        EXPECT_EQ(sizer.bytes(), 0u) << c.name;
        // Only the first row of each table is marked.
        expect_levels(sizer, expected_levels(c, 0), c.name, 0);
        unsigned char buffer[64];
        // The fill shows whether anything is written. Marks exist even at limit 0, so place has to
        // go by the limit and not by the marks.
        std::memset(buffer, 0x5a, sizeof buffer);
        EXPECT_EQ(sizer.place(buffer), buffer);
        for (unsigned char byte : buffer) ASSERT_EQ(byte, 0x5a);
    }
    FftTableSizer fft;
    EXPECT_EQ(fft.limit, 0u);
    EXPECT_EQ(fft.bytes(), 0u);
}

TEST_F(TableSizersTest, RecordsLieAtTheirStridesWithTheSizersLevels) {
    for (const ModuleCase& c : module_cases) {
        // A limit in the middle of the default table leaves some pairs unmarked.
        const ParamRow& middle = (*c.defaults)[c.defaults->size() / 2];
        // The sizer is cut off at a middle row so that the records cover both cases, pairs with
        // levels and pairs without.
        TwiddleSizer sizer(*c.module, cbitlen(middle, c.unit_bits));
        // Room for the tables the build writes after the records.
        const uint64_t size = c.layout.base_bytes + sizer.table_bytes + 64;
        const std::unique_ptr<void, AlignedBlockRelease> block(aligned_malloc(size, 64));
        unsigned char* base = static_cast<unsigned char*>(block.get());
        // A fill other than zero tells apart what setup clears, such as the levels of unmarked
        // pairs, from what it leaves alone.
        std::memset(base, 0xcd, size);
        c.setup(base, sizer);

        uint32_t records = 0;
        for (uint32_t p = c.layout.min_mode; p <= c.layout.max_mode; p++) {
            // The record counter runs on across the modes, so the records are numbered by mode
            // first and by multiplier within it.
            for (uint32_t b = 1; b <= 7; b += 2, records++) {
                const unsigned char* at = base + records * c.layout.record_bytes;
                const TableRecord record = module_record_view(*c.module, base, p, b);
                EXPECT_EQ(record.p, p) << c.name;
                EXPECT_EQ(record.b, b) << c.name;
                const TwiddleLevels& e = sizer.entry(p, b);
                EXPECT_EQ(record.has_levels != 0, e.used) << c.name << " p " << p << " b " << b;
                EXPECT_EQ(record.bk_levels, e.used ? e.bk_levels : 0) << c.name;
                EXPECT_EQ(record.ck_levels, e.used ? e.ck_levels : 0) << c.name;
                EXPECT_EQ(record.tables, nullptr);
                // The rest of a header record was cleared.
                if (c.module == &vst_module || c.module == &ntt64_module || c.module == &ntt32_module ||
                    c.module == &c17_module)
                    continue;
                for (uint64_t j = sizeof(TableRecord); j < c.layout.record_bytes; j++) ASSERT_EQ(at[j], 0);
            }
        }
        // The records fill the base part exactly, which is what lets the tables start right at
        // base_bytes.
        EXPECT_EQ(uint64_t(records) * c.layout.record_bytes, c.layout.base_bytes) << c.name;
        // Nothing is written past the records.
        for (uint64_t j = c.layout.base_bytes; j < size; j++) ASSERT_EQ(base[j], 0xcd);

        // The build ends exactly where the sizer's count says.
        unsigned char* tables = base + c.layout.base_bytes;
        // Has to come after the check of the fill, since the build writes over it. It works from
        // the levels in the records, so a matching end address ties records, build and sizer
        // together.
        EXPECT_EQ(c.build(base, tables), tables + sizer.table_bytes) << c.name;
    }
}

TEST_F(TableSizersTest, ModeOutsideTheModuleIsOutOfBounds) {
    TwiddleSizer sizer(ntt32_module, kAllOnes64);
    std::vector<unsigned char> base(ntt32_module.sizing.layout.base_bytes);
    for (uint32_t p : {2u, 10u}) {
        // The first entry is valid and the second lies just outside the modes 3 to 9, so the
        // refusal must come from checking each entry and not just the first.
        const ModeMapEntry map[] = {{3, 1}, {p, 1}};
        try {
            setup_module_records(base.data(), sizer, ntt32_module.sizing.layout, map);
            // Unlike FAIL, this does not leave the test, so the other mode is still tried.
            ADD_FAILURE() << "p " << p << " was accepted";
        } catch (const InvalidParametersException& e) {
            EXPECT_EQ(e.function, "");
            EXPECT_EQ(e.message, "Out-of-bounds.");
        }
    }
}

TEST_F(TableSizersTest, FreshMulSizerNeedsNothing) {
    MulSizer sizer;
    EXPECT_EQ(sizer.limit, kAllOnes64);
    EXPECT_EQ(sizer.bytes(), 0u);
    EXPECT_EQ(sizer.fft.limit, 0u);
    for (const ModuleDescriptor* module : {&ntt32_module, &ntt64_module, &vst_module, &c17_module})
        EXPECT_EQ(sizer.twiddle(*module).limit, 0u);
    for (uint32_t level : sizer.fft.levels) EXPECT_EQ(level, 4u);

    alignas(64) unsigned char block[64];
    TransformTableSet set;
    set.tables_of(ntt32_module) = block;  // stale values are overwritten
    // With no bytes needed, the end address equals the start, and each table pointer is set to
    // null to say that the table is absent.
    EXPECT_EQ(MulSizer::place_tables(set, block, sizer), block);
    EXPECT_EQ(set.limit, kAllOnes64);
    for (void* start : {set.fft, set.tables_of(ntt32_module), set.tables_of(ntt64_module), set.tables_of(vst_module),
                        set.tables_of(c17_module)})
        EXPECT_EQ(start, nullptr);
}

TEST_F(TableSizersTest, PlaceTablesWithOnlyN64) {
    MulSizer sizer;
    sizer.limit = 1u << 30;
    sizer.twiddle(ntt64_module).set_limit(1u << 30);
    ASSERT_EQ(sizer.bytes(), sizer.twiddle(ntt64_module).bytes());
    ASSERT_GE(sizer.twiddle(ntt64_module).bytes(), ntt64_module.sizing.layout.base_bytes);

    void* block = aligned_malloc(sizer.bytes(), 64);
    TransformTableSet set;
    // The set now owns the block and releases it when it goes out of scope, so the test must not
    // free it as well.
    set.block.reset(block);
    unsigned char* start = static_cast<unsigned char*>(block);
    EXPECT_EQ(MulSizer::place_tables(set, block, sizer), start + sizer.twiddle(ntt64_module).bytes());
    EXPECT_EQ(set.limit, uint64_t(1) << 30);
    EXPECT_EQ(set.tables_of(ntt64_module), block);
    EXPECT_EQ(set.fft, nullptr);
    EXPECT_EQ(set.tables_of(ntt32_module), nullptr);
    EXPECT_EQ(set.tables_of(vst_module), nullptr);
    EXPECT_EQ(set.tables_of(c17_module), nullptr);
    // The N64 records were written at the start of the block.
    const TableRecord& record = module_record_view(ntt64_module, set.tables_of(ntt64_module), 11, 7);
    EXPECT_EQ(record.p, 11u);
    EXPECT_EQ(record.b, 7u);
    EXPECT_EQ(record.has_levels != 0, sizer.twiddle(ntt64_module).entry(11, 7).used);
}

TEST_F(TableSizersTest, PlaceTablesLaysEveryModuleBackToBack) {
    MulSizer sizer = every_table_for(uint64_t(1) << 26);

    uint64_t total = sizer.bytes();
    EXPECT_EQ(total, sizer.fft.bytes() + sizer.twiddle(ntt32_module).bytes() + sizer.twiddle(ntt64_module).bytes() +
                         sizer.twiddle(vst_module).bytes() + sizer.twiddle(c17_module).bytes());
    EXPECT_EQ(sizer.fft.bytes(), FftTableSizer::base_size + sizer.fft.table_bytes);
    EXPECT_GT(sizer.fft.table_bytes, 0u);
    void* block = aligned_malloc(total, 64);
    TransformTableSet set;
    set.block.reset(block);
    unsigned char* start = static_cast<unsigned char*>(block);
    EXPECT_EQ(MulSizer::place_tables(set, block, sizer), start + total);

    unsigned char* cursor = start;
    // The order in which the tables lie in the block: the FFT first, then N32, N64, VST and C17.
    // The cursor advances by each sizer's bytes(), so a gap or an overlap shows at the next table.
    const std::pair<void*, uint64_t> order[] = {{set.fft, sizer.fft.bytes()},
                                                {set.tables_of(ntt32_module), sizer.twiddle(ntt32_module).bytes()},
                                                {set.tables_of(ntt64_module), sizer.twiddle(ntt64_module).bytes()},
                                                {set.tables_of(vst_module), sizer.twiddle(vst_module).bytes()},
                                                {set.tables_of(c17_module), sizer.twiddle(c17_module).bytes()}};
    for (const auto& [table, bytes] : order) {
        EXPECT_EQ(table, cursor);
        // Because the tables follow each other directly, alignment holds only while each of the
        // preceding sizes is a multiple of 64.
        EXPECT_EQ(reinterpret_cast<uintptr_t>(table) % 64, 0u);
        cursor += bytes;
    }
    EXPECT_EQ(module_record_view(ntt32_module, set.tables_of(ntt32_module), 3, 1).p, 3u);
    EXPECT_EQ(module_record_view(vst_module, set.tables_of(vst_module), 4, 1).p, 4u);
    EXPECT_EQ(module_record_view(c17_module, set.tables_of(c17_module), 9, 7).b, 7u);
}

TEST_F(TableSizersTest, PlacingOverTasksWritesTheBytesOfThePlainPlacing) {
    // Every table, the FFT's roots cut in pieces and the modules' prime sets
    // built side by side among the tasks: the same bytes at the same place
    // (the directories and records hold pointers into the block).
    MulSizer sizer = every_table_for(uint64_t(1) << 24);
    const uint64_t total = sizer.bytes();
    // The block is owned here and not by a TransformTableSet, because several sets are placed over
    // the same memory in turn and each would otherwise release it.
    std::unique_ptr<void, AlignedBlockRelease> block(aligned_malloc(total, 64));
    unsigned char* start = static_cast<unsigned char*>(block.get());
    // Gaps between tables keep what was there: the same fill both times.
    std::memset(start, 0xA5, total);
    TransformTableSet plain;
    MulSizer::place_tables(plain, start, sizer);
    const std::vector<unsigned char> expected(start, start + total);

    struct Case {
        uint64_t workers, tasks;
    };
    // Covers as many tasks as workers, more tasks than workers, and no workers at all; in each
    // case the work has to be finished when place_tables returns.
    for (const Case c : {Case{4, 4}, Case{0, 8}, Case{2, 16}}) {
        // Filled afresh for every case, so bytes left by the previous placing cannot hide a part
        // that was not written.
        std::memset(start, 0xA5, total);
        PushPoolParallelizer parallelizer(c.workers, true, 64);
        TransformTableSet set;
        EXPECT_EQ(MulSizer::place_tables(set, start, sizer, &parallelizer, c.tasks), start + total);
        EXPECT_EQ(set.fft, plain.fft);
        EXPECT_TRUE(std::memcmp(start, expected.data(), total) == 0) << "workers " << c.workers << " tasks " << c.tasks;
    }
}

TEST_F(TableSizersTest, AllocateTakesAnAlignedBlockWithTheTablesPlaced) {
    TwiddleSizer sizer(c17_module, kAllOnes64);
    void* block = nullptr;
    TableSizer::allocate(block, sizer);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 64, 0u);
    EXPECT_EQ(module_record_view(c17_module, block, 9, 7).p, 9u);
    EXPECT_EQ(module_record_view(c17_module, block, 9, 7).has_levels != 0, sizer.entry(9, 7).used);
    // allocate hands the block over through its first argument, and the caller has to release it
    // with aligned_free.
    aligned_free(block);
}

// A sizer whose build fails, to see the block go back and nothing come out.
class FailingSizer final : public TableSizer {
public:
    FailingSizer() : TableSizer(128) {}
    void set_limit(uint64_t new_limit) override { limit = new_limit; }
    void build(void*, void*) const override { throw InvalidParametersException("build", "failed"); }
};

TEST_F(TableSizersTest, AllocateReleasesTheBlockWhenPlacingFails) {
    FailingSizer sizer;
    // The limit must not be 0: the sizers tested above need no bytes then and place nothing,
    // whereas this test needs the build to be reached and to throw.
    sizer.set_limit(1);
    void* block = nullptr;
    EXPECT_THROW(TableSizer::allocate(block, sizer), InvalidParametersException);
    // The pointer is still null after the exception, so a caller has nothing to release and cannot
    // pick up a block that was already given back.
    EXPECT_EQ(block, nullptr);
}

TEST_F(TableSizersTest, StaticRecordsHoldTheLevelsOfTheLargestSize) {
    // Start-up prepared each module's records for its largest size: every row
    // of both tables, and never tables of their own.
    struct StaticCase {
        const ModuleCase& c;
        const void* records;
    };
    const StaticCase cases[] = {{module_cases[0], ntt32_module.records},
                                {module_cases[1], ntt64_module.records},
                                {module_cases[2], vst_module.records},
                                {module_cases[3], c17_module.records}};
    for (const StaticCase& s : cases) {
        // The all-ones limit walks both tables to their ends, which gives the deepest levels any
        // accepted row asks for. Unmarked pairs keep levels of 0 here, so they can be compared
        // without a special case.
        LevelTable expected = expected_levels(s.c, kAllOnes64);
        for (uint32_t p = s.c.layout.min_mode; p <= s.c.layout.max_mode; p++) {
            for (uint32_t b = 1; b <= 7; b += 2) {
                const TableRecord record = module_record_view(*s.c.module, s.records, p, b);
                const TwiddleLevels& e = expected[p * 4 + b / 2];
                EXPECT_EQ(record.p, p) << s.c.name;
                EXPECT_EQ(record.has_levels != 0, e.used) << s.c.name << " p " << p << " b " << b;
                EXPECT_EQ(record.bk_levels, e.bk_levels) << s.c.name << " p " << p << " b " << b;
                EXPECT_EQ(record.ck_levels, e.ck_levels) << s.c.name << " p " << p << " b " << b;
                EXPECT_EQ(record.tables, nullptr);
            }
        }
    }
}

}  // namespace
}  // namespace kvp
