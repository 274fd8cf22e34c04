// The Hybrid NTT's row tables, the choice of a row for a length, the column
// split, the multiplier's sizes for a task count, the memory figures of a
// length and the tuning fit of tasks and instances.
#include "transforms/fft/hybrid_ntt_lengths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "child_process.h"
#include "core/exceptions.h"
#include "multiply/bkt_algorithm.h"
#include "multiply/table_sizers.h"
#include "transforms/fft/fft_lengths.h"
#include "transforms/fft/hybrid_ntt.h"

namespace kvp {
namespace {

using Rows = std::span<const HybridNttRow>;

const Rows primary = hybrid_ntt_primary_rows;
const Rows secondary = hybrid_ntt_secondary_rows;

uint64_t element_words_of(const HybridNttRow& row) { return (uint64_t(row.root_step) << row.levels) / 128; }

// Every element of every row is either a Karatsuba element or one exact
// float FFT, splits evenly into two pieces and a pad, and the capacities
// rise: what a mistyped or generated row breaks.
TEST(HybridNttLengths, EveryRowHasAnExactElementProductAndCapacitiesRise) {
    std::set<uint64_t> fft_totals = {1152};
    for (const FftLengthRow& r : fft_block_length_table) fft_totals.insert(r.capacity());
    struct Table {
        const char* name;
        Rows rows;
        uint32_t low_levels, high_levels;
        uint64_t first_capacity, last_capacity;
    };
    const Table tables[] = {{"primary", primary, 4, 19, 512, 68'711'088'128},
                            {"secondary", secondary, 8, 22, 8192, 10'994'982'060'032}};
    for (const Table& t : tables) {
        SCOPED_TRACE(t.name);
        EXPECT_EQ(hybrid_ntt_row_capacity(t.rows.front()), t.first_capacity);
        EXPECT_EQ(hybrid_ntt_row_capacity(t.rows.back()), t.last_capacity);
        uint32_t low = 99, high = 0;
        for (size_t i = 0; i < t.rows.size(); i++) {
            const HybridNttRow& row = t.rows[i];
            SCOPED_TRACE("row " + std::to_string(i + 1) + " = " + std::to_string(row.levels) + ":" +
                         std::to_string(row.root_step));
            low = std::min(low, row.levels);
            high = std::max(high, row.levels);
            const uint64_t l = uint64_t(row.root_step) << row.levels;
            EXPECT_EQ(l % 256, 0u);
            const uint64_t e = element_words_of(row);
            EXPECT_EQ(e % 4, 0u);
            if (e > 23) { EXPECT_TRUE(fft_totals.count(32 * e)) << "no float FFT of " << 32 * e << " bits"; }
            const HybridNttParams p = HybridNttParams::of_row(row);
            EXPECT_EQ(p.element_words, 2 * p.piece_words + 2);
            EXPECT_EQ(p.capacity_bits, hybrid_ntt_row_capacity(row));
            if (i > 0) { EXPECT_LT(hybrid_ntt_row_capacity(t.rows[i - 1]), hybrid_ntt_row_capacity(row)); }
        }
        EXPECT_EQ(low, t.low_levels);
        EXPECT_EQ(high, t.high_levels);
    }
}

// The length edges of both tables: the covering row is the first one, and
// the secondary table only serves what the primary cannot.
TEST(HybridNttLengths, SetSizeTakesTheFirstCoveringRowPrimaryFirst) {
    struct Case {
        uint64_t n;
        bool in_primary;
        size_t row;  // 1-based
        uint32_t levels, root_step;
        uint64_t e, m, capacity;
    };
    const Case cases[] = {
        {0, true, 1, 4, 32, 4, 1, 512},
        {512, true, 1, 4, 32, 4, 1, 512},
        {513, true, 2, 4, 64, 8, 3, 1536},
        {3072, true, 4, 5, 32, 8, 3, 3072},
        {68'711'088'128, true, 350, 18, 8, 16384, 8191, 68'711'088'128},
        {68'711'088'129, false, 144, 18, 9, 18432, 9215, 77'301'022'720},
        {10'994'982'060'032, false, 189, 22, 5, 163840, 81919, 10'994'982'060'032},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.n);
        const HybridNttRow& listed = (c.in_primary ? primary : secondary)[c.row - 1];
        EXPECT_EQ(listed.levels, c.levels);
        EXPECT_EQ(listed.root_step, c.root_step);
        HybridNttParams p;
        HybridNttParams::set_size(p, c.n);
        EXPECT_EQ(p.levels, c.levels);
        EXPECT_EQ(p.root_step, c.root_step);
        EXPECT_EQ(p.element_words, c.e);
        EXPECT_EQ(p.element_stride, c.e + 1);
        EXPECT_EQ(p.piece_words, c.m);
        EXPECT_EQ(p.capacity_bits, c.capacity);
    }
    try {
        HybridNttParams p;
        HybridNttParams::set_size(p, 10'994'982'060'033);
        ADD_FAILURE() << "no exception";
    } catch (const LimitExceededException& e) {
        EXPECT_EQ(e.attempted, 10'994'982'060'033u);
        EXPECT_EQ(e.limit, 0u);
        EXPECT_EQ(e.function, "");
        EXPECT_EQ(e.message, "");
    }
}

// A lower bound over every row: a capacity itself takes its row, one bit more
// the next; an empty table and a one-row table.
TEST(HybridNttLengths, FindRowIsALowerBoundOnTheCapacities) {
    for (Rows rows : {primary, secondary}) {
        for (size_t i = 0; i < rows.size(); i++) {
            const uint64_t cap = hybrid_ntt_row_capacity(rows[i]);
            HybridNttParams p;
            ASSERT_TRUE(HybridNttParams::find_row(p, cap, rows)) << i;
            EXPECT_EQ(p.levels, rows[i].levels) << i;
            EXPECT_EQ(p.root_step, rows[i].root_step) << i;
            const bool more = HybridNttParams::find_row(p, cap + 1, rows);
            ASSERT_EQ(more, i + 1 < rows.size()) << i;
            if (more) { EXPECT_EQ(p.root_step, rows[i + 1].root_step) << i; }
        }
    }
    HybridNttParams p;
    p.levels = 77;
    EXPECT_FALSE(HybridNttParams::find_row(p, 0, Rows{}));
    EXPECT_FALSE(HybridNttParams::find_row(p, 513, primary.first(1)));
    EXPECT_EQ(p.levels, 77u);
    ASSERT_TRUE(HybridNttParams::find_row(p, 512, primary.first(1)));
    EXPECT_EQ(p.levels, 4u);
    EXPECT_EQ(p.root_step, 32u);
    // Only the pair is set.
    EXPECT_EQ(p.element_words, 0u);
}

TEST(HybridNttLengths, ContextScratchCoversTheLeavesAndTheElementProduct) {
    struct Case {
        uint64_t e;
        uint32_t kind;
        uint64_t task_scratch;
    };
    // 8e + 64 for 4 words; Karatsuba's 280 bytes for 20 (rounded up); the
    // 1152-bit float FFT's two spectra and points for 36.
    const Case cases[] = {{4, 0, 128}, {20, 0, 320}, {36, 1, 2560}};
    TransformTableSet tables;
    for (const Case& c : cases) {
        const HybridNttContext ctx = HybridNttContext::init(c.e, &tables);
        EXPECT_EQ(ctx.element_words, c.e);
        EXPECT_EQ(ctx.element_stride, c.e + 1);
        EXPECT_EQ(ctx.plan.kind, c.kind);
        EXPECT_EQ(ctx.plan.words, c.e);
        EXPECT_EQ(ctx.task_scratch_bytes, c.task_scratch) << c.e;
    }
    EXPECT_EQ(HybridNttContext::init(36, &tables).plan.tables, &tables);
    EXPECT_EQ(HybridNttContext::init(36, nullptr).plan.tables, nullptr);
}

TEST(HybridNttLengths, SplitLevelsFitsColumnsAndTwoSparesInTheCacheBudget) {
    struct Case {
        uint64_t stride;
        uint32_t a;
        uint32_t levels;
    };
    const Case cases[] = {
        {52'428, 6, 3},   // 40 s = 2,097,120 fits
        {52'429, 6, 2},   // 40 s = 2,097,160 does not
        {52'429, 20, 2},  //
        {5, 4, 2},        // a / 2 = 2
        {5, 5, 2},        //
        {1'000'000, 4, 2},
        {5, 6, 3},        // never above a / 2
        {5, 7, 3},        //
        {5, 12, 6},       //
        {5, 39, 16},      // 2^16 elements of 5 words and two spares
        {29'127, 20, 4},  // 18 s * 4 = 2,097,144 fits, 34 s * 4 does not
        {29'128, 20, 3},  //
        {15'420, 20, 5},  // 34 s * 4 = 2,097,120
        {15'421, 20, 4},  //
    };
    for (const Case& c : cases) {
        HybridNttContext ctx;
        ctx.element_stride = c.stride;
        EXPECT_EQ(HybridNttContext::split_levels(ctx, c.a), c.levels) << c.stride << ", a = " << c.a;
    }
    for (const uint32_t a : {0u, 3u}) {
        const test::ChildResult r = test::run_in_child([a] {
            HybridNttContext ctx;
            ctx.element_stride = 5;
            HybridNttContext::split_levels(ctx, a);
        });
        EXPECT_EQ(r.exit_code, 1) << a;
        EXPECT_NE(r.output.find("Invalid Function Parameters:   "), std::string::npos) << r.output;
    }
}

// The first primary row (e = 4: one task's scratch is 128 bytes, a spectrum
// 16 elements of 5 words) for every task count: one scratch slice per task of
// 2^depth, then the window of the product's bytes.
TEST(HybridNttLengths, SetTasksGivesOneSliceForEachOfTwoToTheDepthTasks) {
    struct Case {
        uint64_t requested;
        uint32_t depth;
        uint64_t tasks;
        uint32_t inverse_depth;
        uint64_t window_offset;
    };
    const Case cases[] = {
        {0, 0, 1, 0, 128},   {1, 0, 1, 0, 128},   {2, 1, 2, 1, 256},       {3, 2, 3, 2, 512},
        {4, 2, 4, 2, 512},   {5, 3, 5, 2, 1024},  {16, 4, 16, 2, 2048},    {17, 4, 16, 2, 2048},
        {1000, 4, 16, 2, 2048},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.requested);
        const HybridNTT m(512, c.requested);
        EXPECT_EQ(m.bits, 512u);
        EXPECT_EQ(m.params.levels, 4u);
        EXPECT_EQ(m.context.task_scratch_bytes, 128u);
        EXPECT_EQ(m.depth, c.depth);
        EXPECT_EQ(m.tasks, c.tasks);
        EXPECT_EQ(m.inverse_split, 2u);
        EXPECT_EQ(m.inverse_depth, c.inverse_depth);
        EXPECT_EQ(m.window_offset, c.window_offset);
        EXPECT_EQ(m.work_bytes, c.window_offset + 64);
        EXPECT_EQ(m.spectrum_bytes, 320u);
    }
}

TEST(HybridNttLengths, MultiplierSizesFollowTheRequestedLengthAndTheRow) {
    // 513 bits take the second row (e = 8, capacity 1536) but keep their
    // own length: the window is round64(513 / 8) bytes.
    const HybridNTT m(513, 1);
    EXPECT_EQ(m.bits, 513u);
    EXPECT_EQ(m.params.root_step, 64u);
    EXPECT_EQ(m.params.capacity_bits, 1536u);
    EXPECT_EQ(m.work_bytes, 128u + 64);
    EXPECT_EQ(m.spectrum_bytes, 576u);  // 16 elements of 9 words
    EXPECT_STREQ(m.tag(), "HNT");

    // Row 191, 12:36: e = 1152, columns of 6 levels fit the cache but the
    // parallel inverse takes k/4 + 1 = 4, and its depth is bounded by
    // (12 - 4)/2 + 1 = 5.
    const HybridNttRow row = primary[190];
    ASSERT_EQ(row.levels, 12u);
    ASSERT_EQ(row.root_step, 36u);
    struct Case {
        uint64_t tasks;
        uint32_t depth, inverse_depth;
    };
    for (const Case c : {Case{1, 0, 0}, Case{8, 3, 3}, Case{64, 6, 5}, Case{5000, 12, 5}}) {
        const HybridNTT r(row, 1000, c.tasks);
        EXPECT_EQ(r.bits, 1000u);
        EXPECT_EQ(r.params.element_words, 1152u);
        EXPECT_EQ(r.inverse_split, 4u);
        EXPECT_EQ(r.depth, c.depth) << c.tasks;
        EXPECT_EQ(r.inverse_depth, c.inverse_depth) << c.tasks;
        EXPECT_EQ(r.window_offset, r.context.task_scratch_bytes << c.depth);
        EXPECT_EQ(r.work_bytes, r.window_offset + 128);
        EXPECT_EQ(r.spectrum_bytes, 4u * 1153 * 4096);
    }

    // Spectra pass between multipliers of one row only.
    const HybridNTT other_length(primary[1], 700, 4);
    const HybridNTT other_row(primary[2], 513, 1);
    const BasecaseKaratsubaMultiplier<uint32_t> basecase(16);
    EXPECT_TRUE(m.same_parameters(other_length));
    EXPECT_FALSE(m.same_parameters(other_row));
    EXPECT_FALSE(m.same_parameters(basecase));

    EXPECT_THROW(HybridNTT(10'994'982'060'033, 1), LimitExceededException);
}

struct Figures {
    uint64_t total = 0, spectrum = 0, scratch = 0;
};

// The maxima over rows 0 .. last of a table, each multiplier built for its
// row's capacity.
Figures figures_through(Rows rows, size_t last, uint64_t tasks) {
    Figures f;
    for (size_t i = 0; i <= last; i++) {
        const HybridNTT m(rows[i], hybrid_ntt_row_capacity(rows[i]), tasks);
        f.spectrum = std::max(f.spectrum, m.spectrum_bytes);
        f.scratch = std::max(f.scratch, m.work_bytes);
        f.total = std::max(f.total, m.work_bytes + 2 * m.spectrum_bytes);
    }
    return f;
}

// Each table's walk takes its first row always and stops at its first
// covering row (or runs to its end).
TEST(HybridNttLengths, SweepMemoryWalksToTheFirstCoveringRow) {
    struct Case {
        bool in_primary;
        uint64_t n;
        size_t last;  // 0-based
        uint64_t tasks;
    };
    const Case cases[] = {
        {true, 0, 0, 1},
        {true, 513, 1, 1},
        {true, hybrid_ntt_row_capacity(primary[199]), 199, 3},
        {true, hybrid_ntt_row_capacity(primary[199]) + 1, 200, 3},
        {true, 68'711'088'129, 349, 8},
        {false, 8192, 0, 1},
        {false, 24'577, 3, 2},
        {false, hybrid_ntt_row_capacity(secondary[120]) + 1, 121, 16},
        {false, uint64_t(1) << 62, 188, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.in_primary ? "primary " : "secondary ") + std::to_string(c.n));
        const Rows rows = c.in_primary ? primary : secondary;
        Figures f;
        HybridNttParams::sweep_memory(f.total, f.spectrum, f.scratch, c.n, c.tasks, rows);
        const Figures expected = figures_through(rows, c.last, c.tasks);
        EXPECT_EQ(f.total, expected.total);
        EXPECT_EQ(f.spectrum, expected.spectrum);
        EXPECT_EQ(f.scratch, expected.scratch);
        // One row short or one row more shows in the figures.
        if (c.last > 0) { EXPECT_LT(figures_through(rows, c.last - 1, c.tasks).total, f.total); }
        if (c.last + 1 < rows.size()) { EXPECT_GT(figures_through(rows, c.last + 1, c.tasks).total, f.total); }
    }
    // The figures only rise.
    Figures big{uint64_t(1) << 40, uint64_t(1) << 40, uint64_t(1) << 40};
    HybridNttParams::sweep_memory(big.total, big.spectrum, big.scratch, 512, 1, primary);
    EXPECT_EQ(big.total, uint64_t(1) << 40);
    EXPECT_EQ(big.spectrum, uint64_t(1) << 40);
    EXPECT_EQ(big.scratch, uint64_t(1) << 40);
}

TEST(HybridNttLengths, MemoryIsTheLargestNeedOverBothTables) {
    // 512 bits: primary row 1 (work 128 + 64, spectrum 320) and secondary
    // row 1, 8:2 (e = 4 on 256 elements: work 128 + 1024, spectrum 5120).
    uint64_t spectrum = 1, scratch = 1;
    EXPECT_EQ(hybrid_ntt_memory(spectrum, scratch, 512, 1), 1152u + 2 * 5120);
    EXPECT_EQ(spectrum, 5120u);
    EXPECT_EQ(scratch, 1152u);
    // Four tasks: four slices in both rows.
    EXPECT_EQ(hybrid_ntt_memory(spectrum, scratch, 512, 4), 4u * 128 + 1024 + 2 * 5120);
    EXPECT_EQ(scratch, 4u * 128 + 1024);

    for (const uint64_t n : {uint64_t(513), uint64_t(1) << 30, uint64_t(68'711'088'128), uint64_t(68'711'088'129),
                             uint64_t(10'994'982'060'032)}) {
        SCOPED_TRACE(n);
        Figures both;
        HybridNttParams::sweep_memory(both.total, both.spectrum, both.scratch, n, 2, primary);
        HybridNttParams::sweep_memory(both.total, both.spectrum, both.scratch, n, 2, secondary);
        EXPECT_EQ(hybrid_ntt_memory(spectrum, scratch, n, 2), both.total);
        EXPECT_EQ(spectrum, both.spectrum);
        EXPECT_EQ(scratch, both.scratch);
    }
    try {
        hybrid_ntt_memory(spectrum, scratch, 10'994'982'060'033, 1);
        ADD_FAILURE() << "no exception";
    } catch (const LimitExceededException& e) {
        EXPECT_EQ(e.attempted, 10'994'982'060'033u);
        EXPECT_EQ(e.limit, 0u);
    }
}

// The largest element a length can meet, both tables walked to their first
// covering row: the primary table's largest element is 17,920 words (row
// 296, 13:280); the secondary's 18:8 covers 68,711,088,128 bits with 16,384
// words and 18:9, one row on, has 18,432; its largest, 245,760 words (21:15),
// comes before its last row.
TEST(HybridNttLengths, MaxElementBitsWalksBothTablesToTheirCoveringRows) {
    struct Case {
        uint64_t n, bits;
    };
    const Case cases[] = {
        {0, 128},
        {512, 128},
        {513, 256},
        {68'711'088'128, 32 * 17'920},
        {68'711'088'129, 32 * 18'432},
        {10'994'982'060'032, 32 * 245'760},
        {uint64_t(1) << 62, 32 * 245'760},
    };
    for (const Case& c : cases) EXPECT_EQ(hybrid_ntt_max_element_bits(c.n), c.bits) << c.n;
    EXPECT_EQ(element_words_of(primary[295]), 17'920u);
}

// The first primary row (capacity 512 bits) needs per instance, with D tasks,
// its work (128 * D + 64), 8 product words and two spectra of 320 bytes:
// 896, 1024, 1280 and 1792 bytes for D = 1, 2, 4, 8.
TEST(HybridNttLengths, TuningFitHalvesInstancesAndDoublesTasksKeepingTheThreads) {
    struct Case {
        uint64_t limit, threads, instances, tasks;
    };
    const Case cases[] = {
        {6 * 896, 6, 6, 1}, {6 * 896 - 1, 6, 3, 2}, {3 * 1024, 6, 3, 2}, {3 * 1024 - 1, 6, 2, 4},
        {2 * 1280, 6, 2, 4}, {2 * 1280 - 1, 6, 1, 8}, {1792, 6, 1, 8},  {896, 1, 1, 1},
        {uint64_t(1) << 40, 0, 1, 1},
    };
    for (const Case& c : cases) {
        uint64_t tasks = 0, instances = 0;
        hybrid_ntt_tuning_fit({c.limit, c.threads}, tasks, instances, primary[0]);
        EXPECT_EQ(instances, c.instances) << c.limit << ", " << c.threads;
        EXPECT_EQ(tasks, c.tasks) << c.limit << ", " << c.threads;
    }
    struct Refusal {
        uint64_t limit, threads, need;
    };
    for (const Refusal r : {Refusal{1791, 6, 1792}, Refusal{895, 1, 896}}) {
        uint64_t tasks = 0, instances = 0;
        try {
            hybrid_ntt_tuning_fit({r.limit, r.threads}, tasks, instances, primary[0]);
            ADD_FAILURE() << "no exception at " << r.limit;
        } catch (const LimitExceededException& e) {
            EXPECT_EQ(e.attempted, r.need);
            EXPECT_EQ(e.limit, 0u);
        }
    }
}

}  // namespace
}  // namespace kvp
