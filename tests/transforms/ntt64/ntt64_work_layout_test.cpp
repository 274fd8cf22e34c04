// The 64-bit NTT's work-buffer sizes: the four regions of an in-memory
// transform (and that the transform class cuts the same ones), the far-memory
// form's block levels, passes, blocks in flight and areas, and its fit to a
// memory budget.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "core/console.h"
#include "core/exceptions.h"
#include "core/sizes.h"
#include "multiply/param_record.h"
#include "support/child_process.h"
#include "transforms/module_descriptor.h"
#include "transforms/module_transform.h"
#include "transforms/ntt/ntt_transform.h"
#include "transforms/ntt64/ntt64_layout.h"
#include "transforms/ntt64/ntt64_module.h"

namespace kvp {
namespace {

constexpr uint64_t unlimited = std::numeric_limits<uint64_t>::max();

// p primes, kernel of `base` at its default length, c buffer levels.
Ntt64Layout layout_of(uint32_t p, uint32_t base, uint32_t c) {
    Ntt64Layout l;
    l.shape(Ntt64LayoutTables{p, base, 20, c, ceil_log2(p), false}, 0, 0, 0);
    return l;
}

// p = 3, K = 128 (V = 32), c = 9.
Ntt64Layout example_layout() { return layout_of(3, 1, 9); }

// ---------------------------------------------------------------------------
// In memory

TEST(Ntt64WorkLayout, TheRegionsOfTheSmallestTransform) {
    const Ntt64Layout layout = example_layout();
    Ntt64WorkLayout w;
    w.setup(layout, layout.kernel_levels + 4, 1);  // L = 4
    EXPECT_EQ(w.outer_levels, 4u);
    EXPECT_EQ(w.gather_levels, 2u);  // L - 2 below the row levels, 9 - 2
    EXPECT_EQ(w.task_count, 1u);
    EXPECT_EQ(w.task_levels, 0u);
    EXPECT_EQ(w.data_bytes, 541728u);
    EXPECT_EQ(w.twiddle_bytes, 442368u);
    EXPECT_EQ(w.row_scratch_bytes, 3168u);
    EXPECT_EQ(w.carry_bytes, 64u);  // four records of two words
    EXPECT_EQ(w.scratch_bytes, 987328u);
    EXPECT_EQ(w.spectrum_bytes, 49152u);
}

TEST(Ntt64WorkLayout, TasksAndGatherLevelsScaleTheirAreas) {
    const Ntt64Layout layout = example_layout();  // row levels 7
    struct Case {
        uint32_t L;
        uint64_t asked, tasks;
        uint32_t R, claim;
    };
    // T is capped at 2^(L - R); R at the row levels; the carry records serve
    // the inverse phase's runs, four per task up to 2^(L - R).
    for (const Case c : {Case{4, 0, 1, 2, 0}, Case{4, 3, 3, 2, 2}, Case{4, 4, 4, 2, 2}, Case{4, 5, 4, 2, 2},
                         Case{12, 2, 2, 7, 3}, Case{12, 5, 5, 7, 5}, Case{12, 1000, 32, 7, 5}}) {
        SCOPED_TRACE("L=" + std::to_string(c.L) + " asked " + std::to_string(c.asked));
        Ntt64WorkLayout w;
        w.setup(layout, layout.kernel_levels + c.L, c.asked);
        EXPECT_EQ(w.task_count, c.tasks);
        EXPECT_EQ(w.gather_levels, c.R);
        const uint32_t t = ceil_log2(c.tasks);
        EXPECT_EQ(w.task_levels, t);
        EXPECT_EQ(w.data_bytes, uint64_t(541728) << t);
        EXPECT_EQ(w.twiddle_bytes, uint64_t(442368) << t);
        EXPECT_EQ(w.row_scratch_bytes, uint64_t(3168) << t);
        EXPECT_EQ(w.carry_bytes, uint64_t(16) << (c.claim + c.R));
        EXPECT_EQ(w.spectrum_bytes, uint64_t(3072) << c.L);
        EXPECT_EQ(w.scratch_bytes, round_up_64(w.data_bytes + w.twiddle_bytes + w.row_scratch_bytes + w.carry_bytes));
    }
}

TEST(Ntt64WorkLayout, ACarryRecordHoldsHalfThePrimesAndOneWords) {
    const uint64_t words[] = {2, 3, 3, 4, 4, 5, 5, 6, 6};
    for (uint32_t p = 3; p <= 11; ++p) {
        EXPECT_EQ(ntt64_carry_record_bytes(p), 8 * words[p - 3]) << p;
        const Ntt64Layout layout = layout_of(p, 1, 9);
        Ntt64WorkLayout w;
        w.setup(layout, layout.kernel_levels + 4, 1);
        EXPECT_EQ(w.carry_bytes, (8 * words[p - 3]) << 2) << p;
    }
}

TEST(Ntt64WorkLayout, FewerThanFourOuterLevelsAreRefused) {
    const Ntt64Layout layout = example_layout();
    Ntt64WorkLayout w;
    try {
        w.setup(layout, layout.kernel_levels + 3, 1);
        FAIL() << "no exception";
    } catch (const TransformTooSmallException& e) {
        EXPECT_EQ(e.message, "Transform length is too small.");
    }
    Ntt64SwapWorkLayout s;
    EXPECT_THROW(s.setup(layout, layout.kernel_levels + 3, 1, 0, unlimited), TransformTooSmallException);
}

// The transform class cuts its workspace from its plan; over every default
// row, a few hint rows and task counts its four regions, levels and tasks are
// the ones this layout gives.
class Ntt64WorkRows : public testing::Test {
protected:
    static void SetUpTestSuite() {
        register_transform_module(ntt64_module);
        if (ntt64_module.sizing.default_rows.empty()) build_module_params(ntt64_module);
    }
};

TEST_F(Ntt64WorkRows, TheTransformCutsTheRegionsOfItsLayout) {
    std::vector<ParamRecord> records;
    for (const ParamRow& row : ntt64_module.sizing.default_rows) {
        ParamRecord r;
        load_param_row(r, row, ntt64_module.sizing.unit_bits);
        records.push_back(r);
    }
    ASSERT_FALSE(records.empty());
    records.push_back(make_param_record(ntt64_module, 5, 3, 12, 5, 3, 6));
    records.push_back(make_param_record(ntt64_module, 3, 1, 10, 5, 2, 3));
    records.push_back(make_param_record(ntt64_module, 8, 7, 12, 4, 2, 5));
    records.push_back(make_param_record(ntt64_module, 11, 5, 13, 5, 4, 7));
    for (const ParamRecord& r : records)
        for (uint64_t tasks : {1u, 2u, 8u, 1000u}) {
            SCOPED_TRACE("p " + std::to_string(r.p) + " b " + std::to_string(r.m) + " k " + std::to_string(r.k) +
                         " tasks " + std::to_string(tasks));
            const NttTransform t(ntt64_module, r, tasks);
            Ntt64Layout layout;
            const uint32_t P = uint32_t(r.p);
            layout.shape(Ntt64LayoutTables{P, uint32_t(r.m), t.plan.body_levels + t.plan.kernel_levels,
                                           t.plan.outer_levels, ceil_log2(P), false},
                         r.pbk, r.bk, r.ck);
            Ntt64WorkLayout w;
            w.setup(layout, uint32_t(r.k), tasks);
            ASSERT_EQ(t.levels, w.outer_levels);
            ASSERT_EQ(t.split_levels, w.gather_levels);
            ASSERT_EQ(t.tasks, w.task_count);
            ASSERT_EQ(t.task_bits, w.task_levels);
            ASSERT_EQ(t.work_region_bytes, w.data_bytes);      // region 1
            ASSERT_EQ(t.stage_bytes, w.row_scratch_bytes);     // region 2
            ASSERT_EQ(t.row_bytes, w.twiddle_bytes);           // region 3
            ASSERT_EQ(t.carry_bytes, w.carry_bytes);           // region 4
            ASSERT_EQ(t.spectrum_bytes, w.spectrum_bytes);
            ASSERT_EQ(round_up_64(t.work_region_bytes + t.stage_bytes + t.row_bytes + t.carry_bytes),
                      w.scratch_bytes);
        }
}

// ---------------------------------------------------------------------------
// In far memory

// L = 8 (so that L' = L - 2 = 6), one block in flight: one pass of two levels.
TEST(Ntt64SwapWorkLayout, TheAreasOfTheSmallestExample) {
    const Ntt64Layout layout = example_layout();
    Ntt64SwapWorkLayout s;
    s.setup(layout, layout.kernel_levels + 8, 1, 0, unlimited);
    EXPECT_EQ(s.outer_levels, 8u);
    EXPECT_EQ(s.work_levels, 6u);
    EXPECT_EQ(s.block_levels, 3u);
    EXPECT_EQ(s.pass_count, 1u);
    EXPECT_EQ(s.pass_levels, 2u);
    EXPECT_EQ(s.flight_levels, 0u);
    EXPECT_EQ(s.blocks_in_flight, 1u);
    EXPECT_EQ(s.window_bytes, 786432u);
    EXPECT_EQ(s.data_bytes, 541728u);
    EXPECT_EQ(s.twiddle_bytes, 442368u);
    EXPECT_EQ(s.row_scratch_bytes, 3168u);
    EXPECT_EQ(s.carry_bytes, 64u);
    EXPECT_EQ(s.scratch_bytes, 1777856u);
    EXPECT_EQ(s.spectrum_bytes, 786432u);  // 2^8 stored rows of 3072 bytes
}

TEST(Ntt64SwapWorkLayout, BlockLevelsAreTheLargestThatReachTheTarget) {
    const Ntt64Layout layout = example_layout();
    const uint64_t B = layout.stored_row_bytes;
    for (uint32_t lw = 0; lw <= 40; ++lw) {
        SCOPED_TRACE("L' " + std::to_string(lw));
        // Target 0: the first candidate.
        EXPECT_EQ(Ntt64SwapWorkLayout::pick_block_levels(layout, lw, 0), std::max(lw / 2, 2u));
        // Out of reach: 3, or 2 when the first candidate is 2.
        EXPECT_EQ(Ntt64SwapWorkLayout::pick_block_levels(layout, lw, unlimited), lw < 6 ? 2u : 3u);
    }
    // 2^(L' - r) rows of B bytes meet the target first at r = 4 (L' = 12).
    EXPECT_EQ(Ntt64SwapWorkLayout::pick_block_levels(layout, 12, B << 8), 4u);
    EXPECT_EQ(Ntt64SwapWorkLayout::pick_block_levels(layout, 12, (B << 8) + 1), 3u);
    EXPECT_EQ(Ntt64SwapWorkLayout::pick_block_levels(layout, 12, B << 6), 6u);
}

Ntt64SwapWorkLayout configured(const Ntt64Layout& layout, uint32_t L, uint32_t lw, uint64_t blocks,
                               uint64_t target) {
    Ntt64SwapWorkLayout s;
    s.outer_levels = L;
    s.work_levels = lw;
    s.blocks_in_flight = blocks;
    s.configure(layout, target);
    return s;
}

TEST(Ntt64SwapWorkLayout, BlocksInFlightFitBesideAPass) {
    const Ntt64Layout layout = example_layout();
    struct Case {
        uint32_t L, lw;
        uint64_t asked, granted;
        uint32_t f;
    };
    // One pass of two levels each time: the room is L' - 2.
    for (const Case c : {Case{10, 8, 5, 5, 3}, Case{7, 5, 5, 5, 3}, Case{5, 3, 5, 2, 1}, Case{4, 2, 5, 1, 0},
                         Case{10, 8, 0, 1, 0}, Case{10, 8, 1, 1, 0}, Case{8, 6, 64, 16, 4}}) {
        SCOPED_TRACE("L' " + std::to_string(c.lw) + " asked " + std::to_string(c.asked));
        const Ntt64SwapWorkLayout s = configured(layout, c.L, c.lw, c.asked, 0);
        ASSERT_EQ(s.pass_count, 1u);
        ASSERT_EQ(s.pass_levels, 2u);
        EXPECT_EQ(s.flight_levels, c.f);
        EXPECT_EQ(s.blocks_in_flight, c.granted);
        // Every per-block area scales with 2^f.
        EXPECT_EQ(s.data_bytes, uint64_t(541728) << c.f);
        EXPECT_EQ(s.twiddle_bytes, uint64_t(442368) << c.f);
        EXPECT_EQ(s.row_scratch_bytes, uint64_t(3168) << c.f);
        EXPECT_EQ(s.carry_bytes, uint64_t(16) << (c.f + 2));
    }
}

TEST(Ntt64SwapWorkLayout, OnePassWhenTheBlockLevelsReachTheRest) {
    const Ntt64Layout layout = example_layout();
    // L' = 10: r = 5 with target 0, so up to five levels take one pass.
    for (uint32_t d = 2; d <= 5; ++d) {
        const Ntt64SwapWorkLayout s = configured(layout, 10 + d, 10, 1, 0);
        EXPECT_EQ(s.block_levels, 5u);
        EXPECT_EQ(s.pass_count, 1u) << d;
        EXPECT_EQ(s.pass_levels, d) << d;
        EXPECT_EQ(s.levels_of_pass(0), d) << d;
    }
}

// Seven levels left with r = 3 take three passes: two of two levels and the
// last of three, which its carry records are sized for.
TEST(Ntt64SwapWorkLayout, SevenLevelsInPassesOfTwoTwoAndThree) {
    const Ntt64Layout layout = example_layout();
    const Ntt64SwapWorkLayout s = configured(layout, 13, 6, 1, 0);
    ASSERT_EQ(s.block_levels, 3u);
    ASSERT_EQ(s.pass_count, 3u);
    EXPECT_EQ(s.pass_levels, 2u);
    EXPECT_EQ(s.levels_of_pass(0), 2u);
    EXPECT_EQ(s.levels_of_pass(1), 2u);
    EXPECT_EQ(s.levels_of_pass(2), 3u);
    EXPECT_EQ(s.last_pass_levels, 3u);
    EXPECT_EQ(s.carry_bytes, uint64_t(16) << 3);
}

// For every L and every L' up to L - 2, whatever the target and the blocks
// asked: the passes cover the L - L' levels exactly, each of two levels or
// more and none above the block levels but where two-level blocks meet an
// odd count; the blocks in flight fit beside the largest pass; the scratch
// is the five areas plus 4096 to 4159 bytes, a multiple of 64, and the
// spectrum 2^L stored rows.
TEST(Ntt64SwapWorkLayout, ThePassesCoverEveryLevelForEveryWorkLevel) {
    for (const auto& [p, base, c] : {std::tuple{3u, 1u, 9u}, std::tuple{7u, 3u, 4u}, std::tuple{11u, 7u, 1u}}) {
        const Ntt64Layout layout = layout_of(p, base, c);
        const uint64_t B = layout.stored_row_bytes;
        for (uint32_t L = 4; L <= 48; ++L)
            for (uint32_t lw = 1; lw + 2 <= L; ++lw)
                for (uint64_t target : {uint64_t(0), B << 5, unlimited})
                    for (uint64_t blocks : {1u, 5u, 1000u}) {
                        SCOPED_TRACE("p " + std::to_string(p) + " L " + std::to_string(L) + " L' " +
                                     std::to_string(lw) + " target " + std::to_string(target) + " blocks " +
                                     std::to_string(blocks));
                        const Ntt64SwapWorkLayout s = configured(layout, L, lw, blocks, target);
                        uint32_t covered = 0, largest = 0;
                        for (uint32_t i = 0; i < s.pass_count; ++i) {
                            const uint32_t levels = s.levels_of_pass(i);
                            ASSERT_GE(levels, 2u) << "pass " << i;
                            ASSERT_LE(levels, std::max(s.block_levels, 3u)) << "pass " << i;
                            if (levels > s.block_levels) {
                                ASSERT_EQ(s.block_levels, 2u);
                            }
                            covered += levels;
                            largest = std::max(largest, levels);
                        }
                        ASSERT_EQ(covered, L - lw);
                        ASSERT_EQ(s.last_pass_levels, largest);
                        ASSERT_EQ(s.levels_of_pass(s.pass_count - 1), largest);
                        ASSERT_GE(s.blocks_in_flight, 1u);
                        ASSERT_LE(s.blocks_in_flight, blocks == 0 ? 1 : blocks);
                        ASSERT_LE(s.blocks_in_flight, uint64_t(1) << s.flight_levels);
                        if (s.flight_levels > 0) {
                            ASSERT_LE(s.flight_levels + largest, lw);
                        }
                        ASSERT_EQ(s.carry_bytes, ntt64_carry_record_bytes(p) << (s.flight_levels + largest));
                        ASSERT_EQ(s.window_bytes, B << (lw + 2));
                        const uint64_t sum =
                            s.data_bytes + s.twiddle_bytes + s.row_scratch_bytes + s.carry_bytes + s.window_bytes;
                        ASSERT_GE(s.scratch_bytes, sum + 4096);
                        ASSERT_LE(s.scratch_bytes, sum + 4159);
                        ASSERT_EQ(s.scratch_bytes % 64, 0u);
                        ASSERT_EQ(s.spectrum_bytes, B << L);
                    }
    }
}

TEST(Ntt64SwapWorkLayout, WorkLevelsGiveWayToTheBudgetDownToTheBufferLevels) {
    const Ntt64Layout layout = example_layout();  // c = 9
    const uint32_t point_levels = layout.kernel_levels + 16;
    Ntt64SwapWorkLayout whole;
    whole.setup(layout, point_levels, 1, 0, unlimited);
    EXPECT_EQ(whole.work_levels, 14u);

    // A budget between the scratch of L' = 11 and of L' = 12 stops at 11.
    Ntt64SwapWorkLayout at11 = configured(layout, 16, 11, 1, 0), at12 = configured(layout, 16, 12, 1, 0);
    ASSERT_LT(at11.scratch_bytes, at12.scratch_bytes);
    Ntt64SwapWorkLayout fitted;
    fitted.setup(layout, point_levels, 1, 0, at12.scratch_bytes - 1);
    EXPECT_EQ(fitted.work_levels, 11u);
    EXPECT_EQ(fitted.scratch_bytes, at11.scratch_bytes);
    EXPECT_LE(fitted.scratch_bytes, at12.scratch_bytes - 1);

    // No budget fits: the buffer levels are the floor.
    Ntt64SwapWorkLayout floor;
    floor.setup(layout, point_levels, 1, 0, 0);
    EXPECT_EQ(floor.work_levels, 9u);
}

TEST(Ntt64SwapWorkLayout, WorkLevelsAboveLMinusTwoStopTheProgram) {
    const test::ChildResult r = test::run_in_child([] {
        Console::color_enabled = false;
        configured(example_layout(), 8, 7, 1, 0);
    });
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.output.find("Invalid Function Parameters:   "), std::string::npos) << r.output;
}

}  // namespace
}  // namespace kvp
