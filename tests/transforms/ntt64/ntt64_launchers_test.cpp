// The 64-bit NTT's launchers, parallel scatter and parallel block forms
// against the same drivers run as one task: the stored rows, and the rows
// the scatter hands the output stage, are bit-identical for 1 to 8 tasks
// under every parallel framework, including fewer groups than tasks; one
// task and one group stay on slot 0; slots past the task count stay
// untouched; and the scatter's halves keep every slot busy.
#include <gtest/gtest.h>
#include <immintrin.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/parallel/parallel_framework.h"
#include "transforms/ntt/stages.h"
#include "transforms/ntt64/ntt64_block_engine_rig.h"
#include "transforms/ntt64/ntt64_launchers.h"
#include "transforms/ntt64/ntt64_stage_kernels.h"
#include "transforms/ntt64/ntt64_tables.h"

#include "transforms/ntt64/ntt64_pass_drivers.h"

namespace kvp {
namespace {

using namespace test;

constexpr uint64_t max_tasks = 8;

// A mode with a layout of `incache` and `buffer` levels and its stage plan.
struct LaunchRig {
    EngineTables t;
    Ntt64Layout l;
    StagePlan plan;
    LaunchRig(EngineShape s, uint32_t incache, uint32_t buffer)
        : t(s), l(t.layout(incache, buffer)), plan(ntt64_stage_plan(l, ntt64_stage_kernels(s.p))) {}
};

// Slots at or past `tasks` were never used.
void expect_unused_from(EngineSlots& slots, uint64_t tasks) {
    for (uint64_t c = tasks; c < slots.slots; ++c) EXPECT_TRUE(slots.untouched(c)) << "slot " << c;
}

struct PassCase {
    bool inverse;
    uint32_t levels;
    uint64_t count, stride, step, start;
    uint32_t shift;
};

TEST(Ntt64Launchers, RowPassesEqualOneTask) {
    const LaunchRig r(engine_shapes[1], 3, 5);
    const uint32_t total = 6;
    const std::vector<NamedParallelizer> pars = every_parallelizer();
    // 8 groups, 4 groups (fewer than most task counts: single groups over
    // several slots), and groups stepped in twiddle index.
    for (const PassCase c : {PassCase{false, 3, 8, 8, 1, 0, 0}, PassCase{true, 3, 8, 8, 1, 0, 0},
                             PassCase{false, 4, 4, 4, 1, 0, 0}, PassCase{true, 4, 4, 4, 1, 0, 0},
                             PassCase{false, 3, 4, 8, 2, 1, 1}, PassCase{true, 3, 4, 8, 2, 1, 1}}) {
        SCOPED_TRACE(std::string(c.inverse ? "inverse" : "forward") + " levels " + std::to_string(c.levels) +
                     " count " + std::to_string(c.count));
        StoredArray X0(r.l, 64);
        X0.fill_random(r.t, 5);
        StoredArray expected = X0;
        EngineSlots one(r.l, 1);
        (c.inverse ? ntt64_passes_inv : ntt64_passes_fwd)(r.t.tables, r.l, c.levels, c.count, one.slot_data(0),
                                                           expected.data(), c.stride, c.step, total, c.start,
                                                           c.shift, one.twiddles.data());
        _mm_sfence();
        ASSERT_NE(expected.bytes(), X0.bytes());
        for (const NamedParallelizer& p : pars)
            for (uint64_t T = 1; T <= max_tasks; ++T) {
                SCOPED_TRACE(p.name + " T " + std::to_string(T));
                StoredArray X = X0;
                EngineSlots slots(r.l, max_tasks);
                (c.inverse ? ntt64_launch_rows_inv : ntt64_launch_rows)(
                    r.t.tables, r.l, c.levels, c.count, slots.data.data(), X.data(), c.stride, c.step, total,
                    c.start, c.shift, slots.twiddles.data(), *p.parallelizer, T);
                ASSERT_EQ(X.bytes(), expected.bytes());
                expect_unused_from(slots, T);
            }
    }
}

TEST(Ntt64Launchers, GatherEqualsOneTask) {
    const LaunchRig r(engine_shapes[0], 3, 5);
    const uint32_t total = 6, levels = 4;
    const uint64_t count = 4;
    const std::vector<uint32_t> words = engine_words(r.plan, 64, 11);
    const std::vector<NamedParallelizer> pars = every_parallelizer();
    for (bool plain : {true, false}) {
        SCOPED_TRACE(plain ? "plain" : "twisted");
        InputStageStorage storage;
        InputStage* in = make_input_stage(ntt64_module, storage, &r.t.tables, &r.plan, words.data(), words.size());
        StoredArray expected(r.l, 64);
        EngineSlots one(r.l, 1);
        ntt64_gather_fwd(r.t.tables, r.l, plain, *in, 0, levels, count, one.slot_data(0), one.row.data(),
                         expected.data(), count, 1, total, 0, 0, one.twiddles.data());
        _mm_sfence();
        for (const NamedParallelizer& p : pars)
            for (uint64_t T = 1; T <= max_tasks; ++T) {
                SCOPED_TRACE(p.name + " T " + std::to_string(T));
                StoredArray X(r.l, 64);
                EngineSlots slots(r.l, max_tasks);
                ntt64_launch_gather(r.t.tables, r.l, plain, *in, 0, levels, count, slots.data.data(), X.data(), count,
                                    1, total, 0, 0, slots.twiddles.data(), slots.row.data(), *p.parallelizer, T);
                ASSERT_EQ(X.bytes(), expected.bytes());
                expect_unused_from(slots, T);
            }
    }
}

// Two blocks of 2^5 rows in a 3-level buffer: with more tasks than blocks
// each block runs as a parallel block with nested launches.
TEST(Ntt64Launchers, BlockLaunchersEqualOneTask) {
    const LaunchRig r(engine_shapes[2], 3, 3);
    const uint32_t a = 5;
    const uint64_t n = 2;
    const std::vector<NamedParallelizer> pars = every_parallelizer();
    for (Ntt64BlockOp op : all_block_ops) {
        SCOPED_TRACE(block_op_name(op));
        StoredArray X0(r.l, n << a), S0(r.l, n << a);
        X0.fill_random(r.t, 21);
        S0.fill_random(r.t, 22);
        StoredArray X1 = X0, S1 = S0;
        EngineSlots one(r.l, 1);
        run_block_method(r.t.tables, r.l, op, a, n, one.slot_data(0), one.row.data(), X1.data(), S1.data(),
                         one.twiddles.data());
        for (const NamedParallelizer& p : pars)
            for (uint64_t T = 1; T <= max_tasks; ++T) {
                SCOPED_TRACE(p.name + " T " + std::to_string(T));
                StoredArray X = X0, S = S0;
                EngineSlots slots(r.l, max_tasks);
                ntt64_launch_blocks(op, r.t.tables, r.l, a, n, slots.data.data(), X.data(),
                                    block_op_has_second(op) ? S.data() : nullptr, slots.twiddles.data(),
                                    *p.parallelizer, T);
                ASSERT_EQ(X.bytes(), X1.bytes());
                if (block_op_keeps_second(op)) ASSERT_EQ(S.bytes(), S1.bytes());
                expect_unused_from(slots, T);
            }
    }
}

// The eight named launchers are the generic one with their operation.
TEST(Ntt64Launchers, NamedBlockLaunchersPickTheirOperation) {
    const LaunchRig r(engine_shapes[0], 3, 3);
    const uint32_t a = 4;
    SequentialParallelizer seq;
    for (Ntt64BlockOp op : all_block_ops) {
        SCOPED_TRACE(block_op_name(op));
        StoredArray X(r.l, 2 << a), S(r.l, 2 << a);
        X.fill_random(r.t, 31);
        S.fill_random(r.t, 32);
        StoredArray X1 = X, S1 = S;
        EngineSlots slots(r.l, 2), one(r.l, 2);
        ntt64_launch_blocks(op, r.t.tables, r.l, a, 2, one.data.data(), X1.data(), S1.data(), one.twiddles.data(),
                            seq, 2);
        uint64_t* d = slots.data.data();
        Ntt64TwiddleRow* tw = slots.twiddles.data();
        const Ntt64Tables& t = r.t.tables;
        switch (op) {
        case Ntt64BlockOp::forward: ntt64_launch_forward_blocks(t, r.l, a, 2, d, X.data(), tw, seq, 2); break;
        case Ntt64BlockOp::inverse_fsqr:
            ntt64_launch_inverse_fsqr_blocks(t, r.l, a, 2, d, X.data(), S.data(), tw, seq, 2);
            break;
        case Ntt64BlockOp::inverse_fmul:
            ntt64_launch_inverse_fmul_blocks(t, r.l, a, 2, d, X.data(), S.data(), tw, seq, 2);
            break;
        case Ntt64BlockOp::sqr: ntt64_launch_sqr_blocks(t, r.l, a, 2, d, X.data(), tw, seq, 2); break;
        case Ntt64BlockOp::sqr_keep:
            ntt64_launch_sqr_keep_blocks(t, r.l, a, 2, d, X.data(), S.data(), tw, seq, 2);
            break;
        case Ntt64BlockOp::mul_stored_b:
            ntt64_launch_mul_stored_b_blocks(t, r.l, a, 2, d, X.data(), S.data(), tw, seq, 2);
            break;
        case Ntt64BlockOp::mul: ntt64_launch_mul_blocks(t, r.l, a, 2, d, X.data(), S.data(), tw, seq, 2); break;
        case Ntt64BlockOp::mul_keep:
            ntt64_launch_mul_keep_blocks(t, r.l, a, 2, d, X.data(), S.data(), tw, seq, 2);
            break;
        }
        EXPECT_EQ(X.bytes(), X1.bytes());
        EXPECT_EQ(S.bytes(), S1.bytes());
    }
}

// The parallel block forms: the one-block form's result whatever the task
// count; with one task, or a block the buffer holds (mul and mul_keep: one
// it holds with room to spare), only the first slot works.
TEST(Ntt64Launchers, ParallelBlockFormsEqualTheOneBlockForm) {
    const LaunchRig r(engine_shapes[3], 3, 3);
    const std::vector<NamedParallelizer> pars = every_parallelizer();
    for (Ntt64BlockOp op : all_block_ops)
        for (uint32_t a : {3u, 5u}) {
            if (!block_runnable(r.l, op, a)) continue;
            SCOPED_TRACE(std::string(block_op_name(op)) + " a " + std::to_string(a));
            StoredArray X0(r.l, 1u << a), S0(r.l, 1u << a);
            X0.fill_random(r.t, 41);
            S0.fill_random(r.t, 42);
            StoredArray X1 = X0, S1 = S0;
            EngineSlots one(r.l, 1);
            run_block_method(r.t.tables, r.l, op, a, 0, one.slot_data(0), one.row.data(), X1.data(), S1.data(),
                             one.twiddles.data());
            const bool spreads = ntt64_block_two_operand(op) ? r.l.buffer_levels <= a : r.l.buffer_levels < a;
            for (const NamedParallelizer& p : pars)
                for (uint64_t T : {uint64_t(1), uint64_t(2), uint64_t(3), uint64_t(8)}) {
                    SCOPED_TRACE(p.name + " T " + std::to_string(T));
                    StoredArray X = X0, S = S0;
                    EngineSlots slots(r.l, max_tasks);
                    run_block_parallel_method(r.t.tables, r.l, op, a, slots.slot_data(0), slots.row.data(), X.data(),
                                              S.data(), slots.twiddles.data(), *p.parallelizer, T);
                    ASSERT_EQ(X.bytes(), X1.bytes());
                    if (block_op_keeps_second(op)) ASSERT_EQ(S.bytes(), S1.bytes());
                    expect_unused_from(slots, spreads ? T : 1);
                }
        }
}

// Sixteen rows of every group go to the recorder; row r's value is bit r.
struct ScatterRun {
    const LaunchRig& r;
    RowRecorder out;
    uint64_t result = 0;
    explicit ScatterRun(const LaunchRig& r) : r(r), out(r.t.tables, r.plan, r.l) {}
    void run(bool plain, const StoredArray& X0, uint64_t count, EngineSlots& slots, Parallelizer& par, uint64_t T) {
        StoredArray X = X0;
        result = ntt64_scatter_parallel(r.t.tables, r.l, plain, out, 0, 3, count, slots.data.data(), X.data(), count,
                                        1, 6, 0, 0, slots.twiddles.data(), slots.row.data(), par, T);
    }
};

TEST(Ntt64ParallelScatter, EqualsOneTaskAndKeepsEverySlotBusy) {
    const LaunchRig r(engine_shapes[1], 3, 5);
    const uint64_t count = 8;
    StoredArray X0(r.l, 64);
    X0.fill_random(r.t, 51);
    const std::vector<NamedParallelizer> pars = every_parallelizer();
    for (bool plain : {true, false}) {
        SCOPED_TRACE(plain ? "plain" : "twisted");
        ScatterRun expected(r);
        {
            StoredArray X = X0;
            EngineSlots one(r.l, 1);
            expected.result = ntt64_scatter_inv(r.t.tables, r.l, plain, expected.out, 0, 3, count, one.slot_data(0),
                                                one.row.data(), X.data(), count, 1, 6, 0, 0, one.twiddles.data());
        }
        ASSERT_EQ(expected.out.rows.size(), 64u);
        ASSERT_EQ(expected.result, ~uint64_t(0));
        for (const NamedParallelizer& p : pars)
            for (uint64_t T = 1; T <= max_tasks; ++T) {
                SCOPED_TRACE(p.name + " T " + std::to_string(T));
                ScatterRun actual(r);
                EngineSlots slots(r.l, max_tasks);
                actual.run(plain, X0, count, slots, *p.parallelizer, T);
                EXPECT_EQ(actual.result, expected.result);
                EXPECT_EQ(actual.out.calls, 64u);
                ASSERT_EQ(actual.out.rows, expected.out.rows);
                // Every slot up to T works, odd T included; none past it.
                for (uint64_t c = 0; c < T; ++c) EXPECT_FALSE(slots.untouched(c)) << "slot " << c << " idle";
                expect_unused_from(slots, T);
            }
    }
}

TEST(Ntt64ParallelScatter, OneGroupRunsOnSlotZeroAndNoGroupCallsNothing) {
    const LaunchRig r(engine_shapes[0], 3, 5);
    StoredArray X0(r.l, 8);
    X0.fill_random(r.t, 61);
    const std::vector<NamedParallelizer> pars = every_parallelizer();
    for (const NamedParallelizer& p : pars) {
        SCOPED_TRACE(p.name);
        ScatterRun one(r);
        EngineSlots slots(r.l, max_tasks);
        one.run(true, X0, 1, slots, *p.parallelizer, max_tasks);
        EXPECT_EQ(one.out.calls, 8u);
        EXPECT_EQ(one.result, 0xffu);
        EXPECT_FALSE(slots.untouched(0));
        expect_unused_from(slots, 1);

        ScatterRun none(r);
        EngineSlots fresh(r.l, max_tasks);
        none.run(true, X0, 0, fresh, *p.parallelizer, max_tasks);
        EXPECT_EQ(none.result, 0u);
        EXPECT_EQ(none.out.calls, 0u);
        expect_unused_from(fresh, 0);
    }
}

// Repeated keep-then-consume over eight tasks: the stored spectrum a
// parallel sqr_keep streams must be whole when the next launch reads it.
TEST(Ntt64Launchers, KeptSpectrumIsWholeForTheNextLaunch) {
    const LaunchRig r(engine_shapes[0], 3, 3);
    const uint32_t a = 5;
    const uint64_t n = 2;
    StoredArray X0(r.l, n << a), Y0(r.l, n << a);
    X0.fill_random(r.t, 71);
    Y0.fill_random(r.t, 72);
    StoredArray Xe = X0, Fe(r.l, n << a), Ye = Y0;
    EngineSlots one(r.l, 1);
    run_block_method(r.t.tables, r.l, Ntt64BlockOp::sqr_keep, a, n, one.slot_data(0), one.row.data(), Xe.data(),
                     Fe.data(), one.twiddles.data());
    run_block_method(r.t.tables, r.l, Ntt64BlockOp::mul_stored_b, a, n, one.slot_data(0), one.row.data(), Ye.data(),
                     Fe.data(), one.twiddles.data());
    const std::vector<NamedParallelizer> pars = every_parallelizer();
    for (const NamedParallelizer& p : pars)
        for (int round = 0; round < 5; ++round) {
            SCOPED_TRACE(p.name + " round " + std::to_string(round));
            StoredArray X = X0, F(r.l, n << a), Y = Y0;
            EngineSlots slots(r.l, max_tasks);
            ntt64_launch_sqr_keep_blocks(r.t.tables, r.l, a, n, slots.data.data(), X.data(), F.data(),
                                         slots.twiddles.data(), *p.parallelizer, max_tasks);
            ntt64_launch_mul_stored_b_blocks(r.t.tables, r.l, a, n, slots.data.data(), Y.data(), F.data(),
                                             slots.twiddles.data(), *p.parallelizer, max_tasks);
            ASSERT_EQ(X.bytes(), Xe.bytes());
            ASSERT_EQ(Y.bytes(), Ye.bytes());
        }
}

}  // namespace
}  // namespace kvp
