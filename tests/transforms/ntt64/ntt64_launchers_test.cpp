// The shared schedule's parallel phases over the 64-bit NTT's family against
// the same phases on one task: the top passes, the gather, the row runs and
// the claimed inverse column phase (the parallel scatter) are bit-identical
// for 1 to 8 tasks under every parallel framework, fewer groups than tasks
// included; slots past the task count stay untouched; the scatter's runs
// keep every slot busy at odd task counts; one group runs on slot 0 and no
// group calls nothing.
#include <gtest/gtest.h>
#include <immintrin.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/parallel/parallel_framework.h"
#include "transforms/ntt/ntt_column_drivers.h"
#include "transforms/ntt/ntt_pass_drivers.h"
#include "transforms/ntt/ntt_plan_levels.h"
#include "transforms/ntt/stages.h"
#include "transforms/ntt64/ntt64_drivers.h"
#include "transforms/ntt64/ntt64_module.h"
#include "transforms/ntt64/ntt64_schedule_rig.h"
#include "transforms/ntt64/ntt64_stage_kernels.h"

namespace kvp {
namespace {

using namespace test;
using F = Ntt64Family;

// Each launch loop runs T from 1 to this count, and the slots are allocated for all eight even
// when T is smaller. The slots past T therefore exist and can be checked for stray writes.
constexpr uint64_t max_tasks = 8;
// The phases cover 2^6 = 64 rows, so groups times rows per group must come to 64: 8 groups of 2^3,
// 4 groups of 2^4 or 16 groups of 2^2. The arrays of 64 rows in the tests below depend on this
// value.
constexpr uint32_t L = 6;

// The members build on each other: the layout comes from the tables, and the plan from the layout.
// C++ initialises members in declaration order whatever the initialiser list says, so t, l and
// plan must stay in this order.
struct LaunchRig {
    EngineTables t;
    Ntt64FamilyLayout l;
    StagePlan plan;
    LaunchRig(EngineShape s, uint32_t incache, uint32_t buffer)
        : t(s), l(t.layout(incache, buffer, L)), plan(ntt64_stage_plan(l, ntt64_stage_kernels(s.p))) {}
};

// Checks the slots from `tasks` up to the allocated count. With tasks = 0 it covers all of them,
// which is how the case without groups uses it.
void expect_unused_from(EngineSlots& slots, uint64_t tasks) {
    for (uint64_t c = tasks; c < slots.slots; ++c) EXPECT_TRUE(slots.untouched(c)) << "slot " << c;
}

// 8 groups of 3 levels, and 4 groups of 4 levels (single groups over
// several slots), forward and inverse.
TEST(Ntt64ParallelPhases, TopPassesEqualOneTask) {
    const LaunchRig r(engine_shapes[1], 3, 5);
    const std::vector<NamedParallelizer> pars = every_parallelizer();
    struct Case {
        bool inverse;
        uint32_t a;
        uint64_t count;
    };
    // Both shapes fill the 64 rows: 8 * 2^3 and 4 * 2^4. With 4 groups, T from 5 to 8 gives more
    // tasks than groups, so a single group has to be shared between slots.
    for (const Case c : {Case{false, 3, 8}, Case{true, 3, 8}, Case{false, 4, 4}, Case{true, 4, 4}}) {
        SCOPED_TRACE(std::string(c.inverse ? "inverse" : "forward") + " a " + std::to_string(c.a));
        StoredArray X0(r.l, 64);
        X0.fill_random(r.t, 5);
        StoredArray expected(r.l, 64);
        // The top passes work in place, so the reference and each launch start from their own copy
        // of X0.
        expected.words = X0.words;
        // The reference goes through the same parallel entry point with one task, one slot and a
        // sequential parallelizer, so a difference further down comes from the split and not from
        // another code path.
        SequentialParallelizer seq;
        EngineSlots one(r.l, 1);
        (c.inverse ? NttTopDrivers<F, true>::parallel : NttTopDrivers<F, false>::parallel)(
            r.t.tables, r.l, c.a, c.count, one.sections(), expected.data(), c.count, 1, L, 0, 0, seq, 1);
        // A phase that did nothing would leave both sides equal to X0 and pass the comparisons
        // below; this rules that out.
        ASSERT_NE(expected.bytes(), X0.bytes());
        for (const NamedParallelizer& p : pars)
            for (uint64_t T = 1; T <= max_tasks; ++T) {
                SCOPED_TRACE(p.name + " T " + std::to_string(T));
                StoredArray X(r.l, 64);
                X.words = X0.words;
                EngineSlots slots(r.l, max_tasks);
                (c.inverse ? NttTopDrivers<F, true>::parallel : NttTopDrivers<F, false>::parallel)(
                    r.t.tables, r.l, c.a, c.count, slots.sections(), X.data(), c.count, 1, L, 0, 0, *p.parallelizer,
                    T);
                // The comparison is on bytes, not on residues modulo the primes. A split that gave
                // a congruent but differently reduced word would fail too.
                ASSERT_EQ(X.bytes(), expected.bytes());
                expect_unused_from(slots, T);
            }
    }
}

TEST(Ntt64ParallelPhases, GatherEqualsOneTask) {
    const LaunchRig r(engine_shapes[0], 3, 5);
    const std::vector<uint32_t> words = engine_words(r.plan, 64, 11);
    const std::vector<NamedParallelizer> pars = every_parallelizer();
    for (bool cyclic : {true, false})
        for (uint32_t c : {2u, 4u}) {
            SCOPED_TRACE(std::string(cyclic ? "cyclic" : "twisted") + " c " + std::to_string(c));
            // c = 2 gives 2^(6-2) = 16 groups of 4 rows, more than the tasks; c = 4 gives 4 groups
            // of 16 rows, fewer than the tasks once T passes 4.
            const uint64_t count = uint64_t(1) << (L - c);
            InputStageStorage storage;
            // One input stage serves the reference and all the launches of this case. The gather
            // must therefore leave it able to deliver the same rows again.
            InputStage* in = make_input_stage(ntt64_module, storage, &r.t.tables, &r.plan, words.data(), words.size());
            StoredArray expected(r.l, 64);
            SequentialParallelizer seq;
            EngineSlots one(r.l, 1);
            NttColumnDrivers<F, false>::parallel(r.t.tables, r.l, cyclic, *in, 0, c, count, one.sections(),
                                                 expected.data(), count, 1, L, 0, 0, seq, 1);
            for (const NamedParallelizer& p : pars)
                for (uint64_t T = 1; T <= max_tasks; ++T) {
                    SCOPED_TRACE(p.name + " T " + std::to_string(T));
                    // Unlike the top passes, nothing is copied in first: the rows of X come from
                    // the input stage alone.
                    StoredArray X(r.l, 64);
                    EngineSlots slots(r.l, max_tasks);
                    NttColumnDrivers<F, false>::parallel(r.t.tables, r.l, cyclic, *in, 0, c, count, slots.sections(),
                                                         X.data(), count, 1, L, 0, 0, *p.parallelizer, T);
                    ASSERT_EQ(X.bytes(), expected.bytes());
                    expect_unused_from(slots, T);
                }
        }
}

// Two runs of 2^5 rows in a 3-level buffer: with more tasks than runs each
// run spreads over its slots with nested launches.
TEST(Ntt64ParallelPhases, RowRunsEqualOneTask) {
    // The runs have a = 5 levels but the buffer holds 3, so a run of 32 rows does not fit it in
    // one piece. Two runs give 2 * 32 = 64 rows.
    const LaunchRig r(engine_shapes[2], 3, 3);
    const uint32_t a = 5;
    const uint64_t n = 2;
    const std::vector<NamedParallelizer> pars = every_parallelizer();
    StoredArray X0(r.l, n << a), S0(r.l, n << a);
    X0.fill_random(r.t, 21);
    S0.fill_random(r.t, 22);
    // The argument only carries a type: R picks the row operation for both drivers, so each
    // operation gets its own reference and its own full set of launches.
    const auto check = [&](auto rows, const char* name) {
        using R = decltype(rows);
        SCOPED_TRACE(name);
        // Both arrays are copied and later compared, because the role of S depends on the
        // operation: sqr_keep writes the kept spectrum there, while the multiplications read an
        // operand from it.
        StoredArray X1(r.l, n << a), S1(r.l, n << a);
        X1.words = X0.words;
        S1.words = S0.words;
        EngineSlots one(r.l, 1);
        NttRowDrivers<R>::runs(r.t.tables, r.l, a, n, one.slice(0), {X1.data(), S1.data()});
        // Streaming stores are weakly ordered, so the plain runs are followed by a fence. The
        // parallel launches below get none from the test: their stores must be complete when
        // runs_parallel returns.
        _mm_sfence();
        for (const NamedParallelizer& p : pars)
            for (uint64_t T = 1; T <= max_tasks; ++T) {
                SCOPED_TRACE(p.name + " T " + std::to_string(T));
                StoredArray X(r.l, n << a), S(r.l, n << a);
                X.words = X0.words;
                S.words = S0.words;
                EngineSlots slots(r.l, max_tasks);
                NttRowDrivers<R>::runs_parallel(r.t.tables, r.l, a, n, slots.sections(), {X.data(), S.data()},
                                                *p.parallelizer, T);
                ASSERT_EQ(X.bytes(), X1.bytes());
                ASSERT_EQ(S.bytes(), S1.bytes());
                expect_unused_from(slots, T);
            }
    };
    check(NttSqrKeepRows<F>{}, "sqr_keep");
    check(NttMulRows<F>{}, "mul");
    check(NttMulSpectrumRows<F>{}, "mul_stored_b");
}

// The inverse column phase of 8 groups of 3 levels into a recorder.
struct ScatterRun {
    // Held by reference, so the rig must outlive the run. The recorder is built from the same
    // rig's tables, plan and layout.
    const LaunchRig& r;
    RowRecorder out;
    // What the column phase returns. The tests expect all 64 bits set for 64 rows, 0xff for 8 rows
    // and 0 for none.
    uint64_t result = 0;
    explicit ScatterRun(const LaunchRig& r) : r(r), out(r.t.tables, r.plan, r.l) {}
    // Works on a copy of X0, so one input can serve many runs. X0.rows sizes the copy, while
    // `count` alone says how many groups of 8 rows are processed; it may be 0 although X0 has
    // rows.
    void run(bool cyclic, const StoredArray& X0, uint64_t count, EngineSlots& slots, Parallelizer& par, uint64_t T) {
        StoredArray X(r.l, X0.rows);
        X.words = X0.words;
        // The claim levels follow from the task count rounded up to a power of two: T = 5 passes
        // ceil_log2(5) = 3, and T = 1 passes 0.
        result = NttColumnDrivers<F, true>::parallel(r.t.tables, r.l, cyclic, out, 0, 3, count, slots.sections(),
                                                     X.data(), count, L, 0, par, T,
                                                     ntt_claim_levels(ceil_log2(T), 3));
    }
};

TEST(Ntt64ParallelScatter, EqualsOneTaskAndKeepsEverySlotBusy) {
    const LaunchRig r(engine_shapes[1], 3, 5);
    const uint64_t count = 8;
    StoredArray X0(r.l, 64);
    X0.fill_random(r.t, 51);
    const std::vector<NamedParallelizer> pars = every_parallelizer();
    SequentialParallelizer seq;
    for (bool cyclic : {true, false}) {
        SCOPED_TRACE(cyclic ? "cyclic" : "twisted");
        ScatterRun expected(r);
        EngineSlots one(r.l, 1);
        expected.run(cyclic, X0, count, one, seq, 1);
        // Checks the reference before anything is compared with it: 8 groups of 8 rows must all
        // have been recorded, with a full result mask.
        ASSERT_EQ(expected.out.rows.size(), 64u);
        ASSERT_EQ(expected.result, ~uint64_t(0));
        for (const NamedParallelizer& p : pars)
            for (uint64_t T = 1; T <= max_tasks; ++T) {
                SCOPED_TRACE(p.name + " T " + std::to_string(T));
                ScatterRun actual(r);
                EngineSlots slots(r.l, max_tasks);
                actual.run(cyclic, X0, count, slots, *p.parallelizer, T);
                EXPECT_EQ(actual.result, expected.result);
                // Equal rows alone would not show a row handed out twice. With 64 rows to deliver,
                // 64 calls leave no room for a repeat.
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
    // Eight rows are exactly one group of 3 levels.
    StoredArray X0(r.l, 8);
    X0.fill_random(r.t, 61);
    const std::vector<NamedParallelizer> pars = every_parallelizer();
    for (const NamedParallelizer& p : pars) {
        SCOPED_TRACE(p.name);
        ScatterRun one(r);
        EngineSlots slots(r.l, max_tasks);
        // Eight tasks are offered for one group. The other seven slots must stay untouched, so the
        // phase has to cut its tasks to the groups there are.
        one.run(true, X0, 1, slots, *p.parallelizer, max_tasks);
        EXPECT_EQ(one.out.calls, 8u);
        EXPECT_EQ(one.result, 0xffu);
        EXPECT_FALSE(slots.untouched(0));
        expect_unused_from(slots, 1);

        ScatterRun none(r);
        // A fresh set is needed because the run above has already written to slot 0 of the other
        // one.
        EngineSlots fresh(r.l, max_tasks);
        none.run(true, X0, 0, fresh, *p.parallelizer, max_tasks);
        EXPECT_EQ(none.result, 0u);
        EXPECT_EQ(none.out.calls, 0u);
        expect_unused_from(fresh, 0);
    }
}

// Repeated keep-then-consume over eight tasks: the spectrum a parallel
// sqr_keep streams must be whole when the next launch reads it.
TEST(Ntt64ParallelPhases, KeptSpectrumIsWholeForTheNextLaunch) {
    const LaunchRig r(engine_shapes[0], 3, 3);
    const uint32_t a = 5;
    const uint64_t n = 2;
    StoredArray X0(r.l, n << a), Y0(r.l, n << a);
    X0.fill_random(r.t, 71);
    Y0.fill_random(r.t, 72);
    // Fe starts without a copy: the squaring below fills it and the multiplication after that
    // reads it, so the two reference calls cannot be swapped.
    StoredArray Xe(r.l, n << a), Fe(r.l, n << a), Ye(r.l, n << a);
    Xe.words = X0.words;
    Ye.words = Y0.words;
    EngineSlots one(r.l, 1);
    NttRowDrivers<NttSqrKeepRows<F>>::runs(r.t.tables, r.l, a, n, one.slice(0), {Xe.data(), Fe.data()});
    NttRowDrivers<NttMulSpectrumRows<F>>::runs(r.t.tables, r.l, a, n, one.slice(0), {Ye.data(), Fe.data()});
    _mm_sfence();
    const std::vector<NamedParallelizer> pars = every_parallelizer();
    // A store that becomes visible too late shows only under some timings, so each framework
    // repeats the pair of launches five times with new arrays.
    for (const NamedParallelizer& p : pars)
        for (int round = 0; round < 5; ++round) {
            SCOPED_TRACE(p.name + " round " + std::to_string(round));
            StoredArray X(r.l, n << a), Fk(r.l, n << a), Y(r.l, n << a);
            X.words = X0.words;
            Y.words = Y0.words;
            EngineSlots slots(r.l, max_tasks);
            NttRowDrivers<NttSqrKeepRows<F>>::runs_parallel(r.t.tables, r.l, a, n, slots.sections(),
                                                            {X.data(), Fk.data()}, *p.parallelizer, max_tasks);
            // The test puts no fence between the two launches. A row of Fk may be read by another
            // thread than the one that streamed it, so the first launch must have completed its
            // stores before returning.
            NttRowDrivers<NttMulSpectrumRows<F>>::runs_parallel(r.t.tables, r.l, a, n, slots.sections(),
                                                                {Y.data(), Fk.data()}, *p.parallelizer, max_tasks);
            ASSERT_EQ(X.bytes(), Xe.bytes());
            // Fk is not compared itself; an incomplete spectrum shows up here, in the product made
            // from it.
            ASSERT_EQ(Y.bytes(), Ye.bytes());
        }
}

}  // namespace
}  // namespace kvp
