// The 32-bit NTT's family of the shared schedule: its figures against the
// regions the transform class cuts (a wrong slice makes tasks overlap), the
// plan prepare leaves and the runs it refuses, which split paths need a
// pass of the pass set, and its readiness.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <random>
#include <vector>
#include <string>
#include <type_traits>

#include "core/assertion.h"
#include "core/exceptions.h"
#include "core/sizes.h"
#include "multiply/param_record.h"
#include "multiply/twiddle_sizer.h"
#include "platform/aligned_malloc.h"
#include "support/child_process.h"
#include "transforms/module_descriptor.h"
#include "transforms/module_transform.h"
#include "transforms/ntt/ntt_transform.h"
#include "transforms/ntt32/ntt32_drivers.h"
#include "transforms/ntt32/ntt32_module.h"
#include "transforms/ntt32/ntt32_records.h"
#include "transforms/ntt32/ntt32_scalar_kernels.h"
#include "transforms/ntt32/ntt32_tables.h"

#if __has_include("transforms/ntt32/ntt32_scalar_passes.h")
#include "transforms/ntt/ntt_pass_drivers.h"
#include "multiply/mul_algorithm.h"
#include "multiply/table_sizers.h"
#include "platform/parallel/parallel_framework.h"
#include "support/hang_guard.h"
#include "transforms/ntt/ntt_logged_output.h"
#include "transforms/ntt32/ntt32_scalar_passes.h"
#endif

namespace kvp {
namespace {

using F = Ntt32Family;

std::string name_of(const ParamRecord& r) {
    return "(" + std::to_string(r.p) + "," + std::to_string(r.m) + "," + std::to_string(r.k) + "; " +
           std::to_string(r.pbk) + "," + std::to_string(r.bk) + "," + std::to_string(r.ck) + ")";
}

// The pair's tables built for one record.
struct Built {
    explicit Built(const ParamRecord& r) {
        void* b = nullptr;
        TwiddleSizer::allocate_for_params(b, ntt32_module, r);
        block.reset(b);
    }
    const Ntt32Tables& tables(const ParamRecord& r) const { return ntt32_descriptor(block.get(), r.p, r.m); }
    std::unique_ptr<void, AlignedBlockRelease> block;
};

// One operation's run over a transform's regions, as the transform cuts
// them, with room for its module plan.
struct OperationRun {
    OperationRun(const NttTransform& t, const Built& built, bool cyclic)
        : scratch(aligned_malloc(t.work_bytes, 64)),
          run{nullptr,
              &t.plan,
              cyclic,
              t.levels,
              t.split_levels,
              bytes(),
              bytes() + t.work_region_bytes,
              bytes() + t.work_region_bytes + t.stage_bytes,
              nullptr,
              t.tasks,
              &t.params,
              built.block.get(),
              plan} {}
    ~OperationRun() { aligned_free(scratch); }
    unsigned char* bytes() const { return static_cast<unsigned char*>(scratch); }
    const Ntt32RunPlan& run_plan() const { return *reinterpret_cast<const Ntt32RunPlan*>(plan); }

    void* scratch;
    alignas(64) unsigned char plan[ntt_module_plan_bytes];
    NttRun run;
};

ParamRecord hinted(int p, int m, int kernel, int levels, int extra = 0) {
    const int prime_levels = int(ceil_log2(uint64_t(p)));
    return make_param_record(ntt32_module, p, m, kernel + levels + extra, kernel, levels, levels + prime_levels + 1);
}

ParamRecord first_default_row() {
    ParamRecord r;
    load_param_row(r, ntt32_module.sizing.default_rows.front(), ntt32_module.sizing.unit_bits);
    return r;
}

class Ntt32FamilyTest : public testing::Test {
protected:
    static void SetUpTestSuite() {
        register_transform_module(ntt32_module);
        if (ntt32_module.sizing.default_rows.empty()) build_module_params(ntt32_module);
    }
    void SetUp() override {
#ifndef KVP_TEST_NTT32_KERNEL_TABLE
        GTEST_SKIP() << "32-bit NTT test kernel classes are not available yet.";
#endif
    }
#ifdef KVP_TEST_NTT32_KERNEL_TABLE
    test::Ntt32KernelScope kernels_;
#endif
};

// Every figure is the transform's, and task i's slices of regions 1, 2 and
// 3 end where task i + 1's begin and the last ends at the region's end:
// the family's L is the transform's levels, not the strided pass's ck'.
TEST_F(Ntt32FamilyTest, TheFiguresCutTheTransformsRegionsIntoOneSliceATask) {
    const ParamRecord rows[] = {hinted(3, 1, 6, 5), hinted(5, 3, 5, 4, 3), first_default_row(),
                                make_param_record(ntt32_module, 9, 7, 16, 6, 4, 10)};
    for (const ParamRecord& r : rows)
        for (uint64_t tasks : {1u, 2u, 8u}) {
            SCOPED_TRACE(name_of(r) + ", " + std::to_string(tasks) + " tasks");
            const NttTransform t(ntt32_module, r, tasks);
            const Built built(r);
            OperationRun run(t, built, true);
            F::prepare(run.run);
            const Ntt32RunPlan& p = run.run_plan();
            const Ntt32FamilyLayout& l = p.layout;
            EXPECT_EQ(p.tables, &built.tables(r));
            EXPECT_EQ(F::outer_levels(l), t.levels);
            EXPECT_EQ(F::split_levels(l), t.split_levels);
            EXPECT_EQ(F::column_levels(l), t.plan.outer_levels);
            EXPECT_EQ(F::direct_levels(l), t.plan.block_levels);
            EXPECT_EQ(F::fused_levels(l), t.plan.body_levels);
            EXPECT_EQ(F::stored_row_bytes(l), t.plan.block_bytes);
            EXPECT_EQ(F::stored_row_bytes(l) << t.levels, t.spectrum_bytes);

            const uint64_t T = uint64_t(1) << t.task_bits;
            EXPECT_GE(T, t.tasks);
            EXPECT_EQ(4 * F::column_slice(l) * T, t.work_region_bytes);
            EXPECT_EQ(4 * F::row_slice(l) * T, t.stage_bytes);
            EXPECT_EQ(uint64_t(ntt32_module.transform.row_bytes) * F::twiddle_slice(l) * T, t.row_bytes);
            // The stages' scratch is one block of the work layout.
            EXPECT_EQ(4 * F::row_slice(l), t.plan.task_block_bytes);
            // The spare block is the column slice's last block.
            uint32_t* column = static_cast<uint32_t*>(run.run.region1);
            EXPECT_EQ(F::spare_block(l, column) + 8 * l.row_units, column + F::column_slice(l));
            // The stage plan points at the layout in the same module plan.
            EXPECT_EQ(p.stage_layout.prime_count, built.tables(r).prime_count);
            EXPECT_EQ(p.stage_layout.kernel_length, l.kernel_length);
        }
}

// A layout with only the levels the split test reads.
Ntt32FamilyLayout split_layout(uint32_t body, uint32_t ck, uint32_t levels, uint32_t split) {
    Ntt32FamilyLayout l{};
    l.body_levels = body;
    l.outer_levels = ck;
    l.levels = levels;
    l.split_levels = split;
    return l;
}

// Which split paths need a pass (column groups of 4 or more levels, a run
// past its entry, and for two operands also a run of ck' levels), as
// (body levels, ck', L, e').
TEST(Ntt32Family, TheSplitPathNeedsPassesForDeepGroupsAndRunsPastTheirEntry) {
    struct Case {
        uint32_t body, ck, levels, split;
        bool one, two;
    };
    const Case cases[] = {
        {4, 4, 4, 2, false, false},  // runs of 2: the top kernels and the entries only
        {4, 4, 6, 3, false, false},  // runs of 3 levels
        {6, 6, 8, 4, true, true},    // column groups of 4 levels take the recursive top
        {4, 6, 8, 3, true, true},    // runs of 5 levels past the fused 4
        {4, 4, 7, 3, false, true},   // runs of 4 = ck': two operands split them
        {4, 5, 7, 3, false, false},  // runs of 4 < ck' = 5
        {3, 9, 5, 2, false, false},  // runs of 3, the fused limit itself
        {2, 9, 5, 2, true, true},    // runs of 3 past a fused limit of 2
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("body " + std::to_string(c.body) + ", ck' " + std::to_string(c.ck) + ", L " +
                     std::to_string(c.levels) + ", e' " + std::to_string(c.split));
        const Ntt32FamilyLayout l = split_layout(c.body, c.ck, c.levels, c.split);
        EXPECT_EQ(ntt32_split_needs_passes(l, 1), c.one);
        EXPECT_EQ(ntt32_split_needs_passes(l, 2), c.two);
    }
}

// Without a complete pass set, a split path that needs one is refused, not
// available yet, and one that does not is let through; the family is not
// ready and runs nothing large, kernel classes or not. The program's own set
// lets every path through.
TEST_F(Ntt32FamilyTest, WithoutThePassSetASplitPathThatNeedsOneIsNotAvailable) {
    const Ntt32FamilyLayout deep = split_layout(4, 6, 8, 3);
    EXPECT_NO_THROW(F::check_split(deep, 1));
    EXPECT_TRUE(F::ready());
    EXPECT_TRUE(F::runs_large());
    EXPECT_TRUE(ntt32_module.drivers()->ready());
    const Ntt32PassSet empty{};
    const test::Ntt32PassScope without(empty);
    try {
        F::check_split(deep, 1);
        ADD_FAILURE() << "no exception";
    } catch (const InvalidParametersException& e) {
        EXPECT_EQ(e.message, "32-bit NTT is not available yet.");
    }
    Ntt32FamilyLayout shallow = deep;
    shallow.levels = 5;
    shallow.split_levels = 2;
    EXPECT_NO_THROW(F::check_split(shallow, 1));
    EXPECT_NO_THROW(F::check_split(shallow, 2));
    EXPECT_FALSE(F::ready());
    EXPECT_FALSE(F::runs_large());
    EXPECT_FALSE(ntt32_module.drivers()->ready());
    EXPECT_FALSE(ntt32_module.drivers()->runs_large());
}

// prepare refuses a run whose level split is not the class's, and a shape
// without a kernel class is not available yet.
TEST_F(Ntt32FamilyTest, PrepareRefusesAnotherLevelSplitAndAShapeWithoutKernel) {
    const ParamRecord r = hinted(3, 1, 6, 5);
    const NttTransform t(ntt32_module, r, 1);
    const Built built(r);
    for (int32_t delta : {-1, 1}) {
        SCOPED_TRACE(delta);
        const test::ChildResult child = test::run_in_child([&] {
            OperationRun run(t, built, true);
            run.run.split_levels = uint32_t(int32_t(t.split_levels) + delta);
            F::prepare(run.run);
        });
        EXPECT_EQ(child.term_signal, 0);
        EXPECT_EQ(child.exit_code, 1);
        EXPECT_NE(child.output.find(invalid_function_parameters_text), std::string::npos) << child.output;
    }
    const ParamRecord none = hinted(3, 3, 3, 4);
    const NttTransform u(ntt32_module, none, 1);
    const Built other(none);
    OperationRun run(u, other, true);
    try {
        F::prepare(run.run);
        ADD_FAILURE() << "no exception";
    } catch (const InvalidParametersException& e) {
        EXPECT_EQ(e.message, "32-bit NTT is not available yet.");
    }
}

// The odd transform of a row at the pair's largest point levels k = s
// would read level constants of level s + 1, never built: prepare stops
// it, and only it, before any stage or area is touched.
TEST_F(Ntt32FamilyTest, PrepareStopsTheOddTransformAtThePairsLargestPointLevels) {
    const ParamRecord probe = make_param_record(ntt32_module, 9, 7, 16, 6, 4, 10);
    const Built built(probe);
    const int32_t s = built.tables(probe).prime_records[0].level_count;
    ASSERT_GT(s, 16);
    struct Case {
        bool cyclic;
        int32_t k;
        bool stops;
    };
    for (const Case& c : {Case{false, s, true}, Case{false, s - 1, false}, Case{true, s, false}}) {
        SCOPED_TRACE(std::string(c.cyclic ? "cyclic" : "odd") + ", k = " + std::to_string(c.k));
        const ParamRecord r = make_param_record(ntt32_module, 9, 7, c.k, 6, 4, 10);
        const NttTransform t(ntt32_module, r, 1);
        const test::ChildResult child = test::run_in_child([&] {
            OperationRun run(t, built, c.cyclic);
            F::prepare(run.run);
        });
        EXPECT_EQ(child.term_signal, 0);
        EXPECT_EQ(child.exit_code, c.stops ? 1 : 0);
        EXPECT_EQ(child.output.find(invalid_function_parameters_text) != std::string::npos, c.stops)
            << child.output;
    }
}


#ifdef KVP_TEST_NTT32_PASS_SET

// With the tests' scalar passes in place the family is ready, runs large
// operations and lets every split path through.
TEST_F(Ntt32FamilyTest, WithThePassSetTheFamilyIsReady) {
    test::Ntt32PassScope passes;
    EXPECT_TRUE(F::ready());
    EXPECT_TRUE(F::runs_large());
    const Ntt32FamilyLayout deep = split_layout(4, 6, 12, 6);
    EXPECT_NO_THROW(F::check_split(deep, 1));
    EXPECT_NO_THROW(F::check_split(deep, 2));
}

// Stored rows for the streaming loads and stores: 64-byte aligned.
template <class T>
struct Aligned64 {
    using value_type = T;
    Aligned64() = default;
    template <class U>
    Aligned64(const Aligned64<U>&) {}
    T* allocate(size_t n) { return static_cast<T*>(aligned_malloc(n * sizeof(T), 64)); }
    void deallocate(T* p, size_t) { aligned_free(p); }
    bool operator==(const Aligned64&) const { return true; }
};
using Rows = std::vector<uint32_t, Aligned64<uint32_t>>;

// One operation's plan and slices of a hand row, with random residues of
// each prime in 2^a stored rows.
struct SplitRig {
    SplitRig(int32_t n, int32_t b, int32_t kernel, uint32_t ck, uint32_t a)
        : record(make_param_record(ntt32_module, n, b, kernel + int32_t(ck) + 4, kernel, int32_t(ck), int32_t(ck))),
          transform(ntt32_module, record, 1),
          built(record),
          run(transform, built, true) {
        F::prepare(run.run);
        column = static_cast<uint32_t*>(run.run.region1);
        twiddles = static_cast<Ntt32TwiddleRow*>(run.run.region3);
        std::mt19937_64 rng(uint64_t(n) * 1000 + uint64_t(b) * 10 + a);
        rows = random_rows(a, rng);
    }
    // 2^a stored rows of residues of each prime.
    Rows random_rows(uint32_t a, std::mt19937_64& rng) const {
        const Ntt32FamilyLayout& l = layout();
        const Ntt32Tables& t = tables();
        Rows v((uint64_t(1) << a) * l.compact_row * 8);
        for (uint64_t j = 0; j < (uint64_t(1) << a); j++)
            for (uint32_t i = 0; i < t.prime_count; i++)
                for (uint64_t w = 0; w < 8 * l.compact_block; w++)
                    v[(j * l.compact_row + i * l.compact_block) * 8 + w] = uint32_t(rng() % t.prime_records[i].prime);
        return v;
    }
    NttSlice<F> slice() const { return NttSlice<F>{column, static_cast<uint32_t*>(run.run.region2), twiddles}; }
    const Ntt32FamilyLayout& layout() const { return run.run_plan().layout; }
    const Ntt32Tables& tables() const { return *run.run_plan().tables; }

    ParamRecord record;
    NttTransform transform;
    Built built;
    OperationRun run;
    uint32_t* column = nullptr;
    Ntt32TwiddleRow* twiddles = nullptr;
    Rows rows;
};

// A top pass of a levels cut by a lowered ck' (the outer levels as passes
// with stepping records 2^s columns apart, the inner ones as repeats of one
// column, nested once where a - ck' > ck') is the one pass of all a levels
// bit for bit, both ways, for every base; the index level stays two above
// a, as the drivers call it, and ck' stays at 3 or more, so that no pass of
// one level (which the twists refuse) comes out of the split.
TEST_F(Ntt32FamilyTest, ATopPassSplitByALoweredCkIsTheWholePass) {
    test::Ntt32PassScope passes;
    struct Case {
        int32_t n, b, kernel;
        uint32_t a, lowered;
    };
    for (const Case& c : {Case{3, 1, 6, 6, 3}, Case{4, 5, 5, 5, 3}, Case{5, 7, 5, 6, 4}, Case{3, 1, 6, 7, 3},
                          Case{6, 7, 5, 7, 4}}) {
        SCOPED_TRACE("n " + std::to_string(c.n) + ", b " + std::to_string(c.b) + ", a " + std::to_string(c.a) +
                     ", ck' " + std::to_string(c.lowered));
        SplitRig rig(c.n, c.b, c.kernel, c.a, c.a);
        ASSERT_GE(F::column_levels(rig.layout()), c.a);
        Ntt32FamilyLayout lowered = rig.layout();
        lowered.outer_levels = c.lowered;
        const uint32_t I = c.a + 2;
        for (uint64_t e : {0u, 3u}) {
            SCOPED_TRACE("column " + std::to_string(e));
            Rows whole = rig.rows, split = rig.rows;
            NttTopDrivers<F, false>::run(rig.tables(), rig.layout(), c.a, 1, rig.column, whole.data(), 1, 0, I, e,
                                         rig.twiddles);
            NttTopDrivers<F, false>::split(rig.tables(), lowered, c.a, rig.column, split.data(), 1, I, e,
                                           rig.twiddles);
            EXPECT_NE(whole, rig.rows);
            EXPECT_TRUE(whole == split) << "forward";
            NttTopDrivers<F, true>::run(rig.tables(), rig.layout(), c.a, 1, rig.column, whole.data(), 1, 0, I, e,
                                        rig.twiddles);
            NttTopDrivers<F, true>::split(rig.tables(), lowered, c.a, rig.column, split.data(), 1, I, e,
                                          rig.twiddles);
            EXPECT_TRUE(whole == split) << "inverse";
        }
    }
}


// A run of a levels through one row family R, once whole in its entry and
// once cut by a lowered fused limit (and ck') into top passes and entries of
// fewer levels: both leave the same words in both areas (but mul's work
// area B).
template <class R>
void expect_split_run_is_whole(const char* name, SplitRig& rig, const Ntt32FamilyLayout& lowered, uint32_t a,
                               std::mt19937_64& rng) {
    SCOPED_TRACE(name);
    const Rows x = rig.random_rows(a, rng), y = rig.random_rows(a, rng);
    Rows whole_x = x, whole_y = y, split_x = x, split_y = y;
    const auto areas = [](Rows& u, Rows& v) {
        if constexpr (std::is_same_v<typename R::Areas, ntt_pass_detail::OneArea>)
            return typename R::Areas{u.data()};
        else
            return typename R::Areas{u.data(), v.data()};
    };
    ASSERT_TRUE(R::whole(rig.layout(), a));
    ASSERT_FALSE(R::whole(lowered, a));
    NttRowDrivers<R>::run(rig.tables(), rig.layout(), a, rig.slice(), areas(whole_x, whole_y));
    NttRowDrivers<R>::run(rig.tables(), lowered, a, rig.slice(), areas(split_x, split_y));
    EXPECT_NE(whole_x, x);
    EXPECT_TRUE(split_x == whole_x);
    // mul's second area is work, which only the split path overwrites.
    if (!std::is_same_v<R, NttMulRows<F>>) { EXPECT_TRUE(split_y == whole_y); }
}

// Every operation's row family reaches its entry with its own areas: the
// entries' results through the family equal top passes plus smaller
// entries, (n, b) over every base, one cut that nests.
TEST_F(Ntt32FamilyTest, EveryRowFamilysSplitRunEqualsItsWholeEntry) {
    test::Ntt32PassScope passes;
    std::mt19937_64 rng(3301);
    struct Case {
        int32_t n, b, kernel;
        uint32_t a, body, ck;
    };
    for (const Case& c : {Case{3, 1, 6, 4, 2, 5}, Case{4, 5, 5, 5, 3, 6}, Case{5, 7, 5, 4, 2, 5},
                          Case{3, 3, 5, 7, 4, 3}}) {
        SCOPED_TRACE("n " + std::to_string(c.n) + ", b " + std::to_string(c.b) + ", a " + std::to_string(c.a) +
                     ", lowered to " + std::to_string(c.body) + "/" + std::to_string(c.ck));
        SplitRig rig(c.n, c.b, c.kernel, c.a + 1, c.a);
        Ntt32FamilyLayout lowered = rig.layout();
        lowered.body_levels = c.body;
        lowered.outer_levels = std::min(lowered.outer_levels, c.ck);
        expect_split_run_is_whole<NttFwdRows<F>>("forward", rig, lowered, c.a, rng);
        expect_split_run_is_whole<NttSqrInvRows<F>>("inverse_fsqr", rig, lowered, c.a, rng);
        expect_split_run_is_whole<NttMulInvRows<F>>("inverse_fmul", rig, lowered, c.a, rng);
        expect_split_run_is_whole<NttSqrRows<F>>("sqr", rig, lowered, c.a, rng);
        expect_split_run_is_whole<NttSqrKeepRows<F>>("sqr_keep", rig, lowered, c.a, rng);
        expect_split_run_is_whole<NttMulSpectrumRows<F>>("mul_spectrum", rig, lowered, c.a, rng);
        expect_split_run_is_whole<NttMulRows<F>>("mul", rig, lowered, c.a, rng);
        expect_split_run_is_whole<NttMulKeepRows<F>>("mul_keep", rig, lowered, c.a, rng);
    }
}


// A column group of c levels cut by a lowered column limit (its outer levels
// as interleaved groups next to the stage with stepping records, its inner
// ones as repeated top passes) stores the words the whole group stores, and
// back to the output stage hands every block the same points modulo each
// prime (the odd inverse hands them on unreduced, and the two paths leave
// different representatives); for every base, plain and odd, at index level
// c + 2 and two columns.
TEST_F(Ntt32FamilyTest, AColumnGroupSplitByALoweredLimitIsTheWholeGroup) {
    test::Ntt32PassScope passes;
    struct Case {
        int32_t n, b, kernel;
        uint32_t c, lowered;
    };
    for (const Case& k : {Case{3, 1, 6, 5, 3}, Case{4, 5, 5, 6, 2}, Case{3, 7, 5, 5, 2}})
        for (bool cyclic : {true, false})
            for (uint64_t e : {0u, 1u}) {
                SCOPED_TRACE("n " + std::to_string(k.n) + ", b " + std::to_string(k.b) + ", c " +
                             std::to_string(k.c) + ", limit " + std::to_string(k.lowered) +
                             (cyclic ? ", plain" : ", odd") + ", column " + std::to_string(e));
                SplitRig rig(k.n, k.b, k.kernel, k.c + 3, k.c);
                const Ntt32FamilyLayout& l = rig.layout();
                ASSERT_GE(F::direct_levels(l), k.c);
                Ntt32FamilyLayout lowered = l;
                lowered.block_levels = int32_t(k.lowered);
                const uint32_t I = k.c + 2;
                const uint64_t blocks = uint64_t(1) << k.c, block_words = rig.transform.plan.block_bits / 32;
                std::mt19937_64 rng(77 + e);
                std::vector<uint32_t> words(blocks * block_words);
                for (auto& w : words) w = uint32_t(rng());

                Rows whole(rig.rows.size()), split(rig.rows.size());
                const auto forward = [&](const Ntt32FamilyLayout& layout, Rows& stored) {
                    InputStageStorage storage;
                    InputStage& in = *F::input_stage(storage, rig.run.run_plan(), words.data(), words.size());
                    NttColumnDrivers<F, false>::split(rig.tables(), layout, cyclic, in, 0, k.c, rig.column,
                                                      rig.slice().row, stored.data(), 1, I, e, rig.twiddles);
                };
                forward(l, whole);
                forward(lowered, split);
                EXPECT_TRUE(split == whole) << "forward";

                // Each block's points of every prime as the output stage got
                // them, reduced.
                const auto inverse = [&](const Ntt32FamilyLayout& layout, Rows stored) {
                    std::vector<test::StageWrite> log;
                    test::LoggedOutput out(&rig.run.run_plan().stage_plan, log, 8 * l.row_stride);
                    NttColumnDrivers<F, true>::split(rig.tables(), layout, cyclic, out, 0, k.c, rig.column,
                                                     rig.slice().row, stored.data(), 1, I, e, rig.twiddles);
                    std::map<uint64_t, std::vector<uint32_t>> points;
                    for (const test::StageWrite& w : log) {
                        std::vector<uint32_t>& p = points[w.block];
                        for (uint32_t i = 0; i < rig.tables().prime_count; i++)
                            for (uint64_t j = 0; j < 8 * l.compact_block; j++)
                                p.push_back(w.words[8 * i * l.row_units + j] % rig.tables().prime_records[i].prime);
                    }
                    EXPECT_EQ(log.size(), blocks);
                    return points;
                };
                EXPECT_TRUE(inverse(lowered, whole) == inverse(l, whole)) << "inverse";
            }
}


// Counts the parallel steps launched from inside a task of another step.
class NestingParallelizer final : public Parallelizer {
public:
    explicit NestingParallelizer(Parallelizer& inner) : inner_(inner) {}
    void run_pair(ParallelTask& a, ParallelTask& b) override {
        note();
        Inside x(a), y(b);
        inner_.run_pair(x, y);
    }
    void run_range(ParallelTask& task, uint64_t start, uint64_t end) override {
        note();
        Inside t(task);
        inner_.run_range(t, start, end);
    }
    std::atomic<uint64_t> nested{0};

private:
    static inline thread_local int depth = 0;
    struct Inside final : ParallelTask {
        explicit Inside(ParallelTask& t) : task(t) {}
        void run(uint64_t i) override {
            ++depth;
            task.run(i);
            --depth;
        }
        ParallelTask& task;
    };
    void note() {
        if (depth > 0) nested++;
    }
    Parallelizer& inner_;
};

// Fewer runs than tasks, each past ck': a run given several task slices
// splits itself again, launching its top passes from inside a task. Every
// framework gives the one-task words at eight tasks, nested, within the
// hang guard's time. The row: three primes, ck' = 4, L = 7, so e' = 2 and
// four runs of five levels.
TEST_F(Ntt32FamilyTest, RunsSplitAgainInsideTheirTasksOnEveryFramework) {
    test::Ntt32PassScope passes;
    const ParamRecord r = make_param_record(ntt32_module, 3, 1, 13, 6, 4, 4);
    const Built built(r);
    TransformTableSet set;
    set.limit = r.length;
    set.tables_of(ntt32_module) = built.block.get();
    std::mt19937_64 rng(3401);
    const auto product = [&](uint64_t tasks, Parallelizer& parallelizer, const std::vector<uint32_t>& a,
                             const std::vector<uint32_t>& b) {
        NttTransform t(ntt32_module, r, tasks);
        EXPECT_EQ(t.tasks, tasks);
        EXPECT_EQ(t.split_levels, 2u);
        const TransformContext ctx{tasks, &parallelizer, nullptr, &set};
        const uint64_t F = t.bits / 32;
        Rows work(t.work_bytes / 4 + 16), w(t.spectrum_bytes / 4 + 16), k(t.spectrum_bytes / 4 + 16);
        std::vector<uint32_t> square(F), mul(F);
        t.sqr_r_x(ctx, work.data(), square.data(), 0, F, w.data(), a.data(), a.size());
        t.mul_rr_xx(ctx, work.data(), mul.data(), 0, F, w.data(), a.data(), a.size(), k.data(), b.data(), b.size());
        return std::make_pair(square, mul);
    };
    const uint64_t F = NttTransform(ntt32_module, r, 1).bits / 32;
    std::vector<uint32_t> a(F / 2), b(F / 2 - 5);
    for (auto& x : a) x = uint32_t(rng());
    for (auto& x : b) x = uint32_t(rng());
    SequentialParallelizer sequential;
    const auto one = product(1, sequential, a, b);
    for (const char* name : framework_names()) {
        SCOPED_TRACE(name);
        const test::HangGuard guard(60);
        std::unique_ptr<Parallelizer> inner = create_framework(name)->make_parallelizer();
        NestingParallelizer parallelizer(*inner);
        EXPECT_TRUE(product(8, parallelizer, a, b) == one);
        EXPECT_GT(parallelizer.nested.load(), 0u);
    }
}

#endif

}  // namespace
}  // namespace kvp
