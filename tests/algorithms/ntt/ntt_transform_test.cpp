// The number-theoretic transform classes: levels, tasks and scratch sizes,
// the length checks, the module's driver set and built tables they need, and
// products end to end through the tests' reference mode and driver, against
// GMP.
#include <gtest/gtest.h>

#include <gmp.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "algorithms/ntt/ntt_product_runs.h"
#include "core/exceptions.h"
#include "multiply/table_sizers.h"
#include "numbers/numbers_fixture.h"
#include "platform/aligned_malloc.h"
#include "platform/parallel/shared_parallelizer.h"
#include "transforms/c17/c17_module.h"
#include "transforms/module_descriptor.h"
#include "transforms/module_transform.h"
#include "transforms/ntt/ntt_drivers_aside.h"
#include "transforms/ntt/ntt_reference.h"
#include "transforms/ntt/ntt_transform.h"
#include "transforms/ntt32/ntt32_module.h"
#include "transforms/ntt64/ntt64_module.h"
#include "transforms/vst/vst_module.h"

namespace kvp {
namespace {

using test::Mpz;
using test::ReferenceNtt;
using test::Buffer;
using test::BuiltTables;
using test::expect_carry_run_windows;
using test::expect_every_form;
using test::expect_halves;
using test::Form;
using test::gmp_window;
using test::kForms;
using test::ProductRun;
using test::squares;

const ModuleDescriptor* const kModules[] = {&ntt32_module, &ntt64_module, &vst_module, &c17_module};

ParamRecord record(const ModuleDescriptor& module, int p, int m, int k, int pbk, int bk, int ck) {
    return make_param_record(module, p, m, k, pbk, bk, ck);
}

// ---------------------------------------------------------------------------
// Levels, tasks, sizes

TEST(NttTransformTest, FourLevelsBuildThreeRaise) {
    for (const ModuleDescriptor* each : kModules) {
        const ModuleDescriptor& module = *each;
        SCOPED_TRACE(module.tag);
        const int p = module.sizing.layout.min_mode + 1;
        // Kernel levels 3 from the hint.
        const NttTransform four(module, record(module, p, 1, 7, 3, 4, 6), 1);
        EXPECT_EQ(four.levels, 4u);
        try {
            NttTransform(module, record(module, p, 1, 6, 3, 4, 6), 1);
            ADD_FAILURE() << "no exception";
        } catch (const TransformTooSmallException& e) {
            EXPECT_EQ(e.function, "");
            EXPECT_EQ(e.message, "Transform length is too small.");
        }
        // The default kernel levels of the base count the same way.
        const uint32_t kernel = module.sizing.levels.exponents[1];
        EXPECT_NO_THROW(NttTransform(module, record(module, p, 3, int(kernel) + 4, 0, 4, 6), 1));
        EXPECT_THROW(NttTransform(module, record(module, p, 3, int(kernel) + 3, 0, 4, 6), 1),
                     TransformTooSmallException);
    }
}

TEST(NttTransformTest, TaskLimitsAreCutToThePowerOfTwoOfTheOuterLevels) {
    // N32 mode 5: prime levels 3; outer 6 gives block levels 3; levels 8 split
    // at 3, so 2^5 tasks at most.
    const ParamRecord r = record(ntt32_module, 5, 1, 10, 2, 6, 6);
    struct Case {
        uint64_t limit, tasks;
        uint32_t bits, claim;
    };
    // The inverse column phase's runs: four per task, at most the 2^5 groups.
    for (const Case& c : {Case{0, 1, 0, 0}, Case{1, 1, 0, 0}, Case{2, 2, 1, 3}, Case{5, 5, 3, 5}, Case{8, 8, 3, 5},
                          Case{32, 32, 5, 5}, Case{1000, 32, 5, 5}}) {
        const NttTransform t(ntt32_module, r, c.limit);
        EXPECT_EQ(t.levels, 8u);
        EXPECT_EQ(t.plan.block_levels, 3u);
        EXPECT_EQ(t.split_levels, 3u);
        EXPECT_EQ(t.tasks, c.tasks) << c.limit;
        EXPECT_EQ(t.task_bits, c.bits) << c.limit;
        EXPECT_EQ(t.claim_levels, c.claim) << c.limit;
        // Every task has its slice of regions 1 to 3; every run of column
        // groups has its carry entries.
        EXPECT_EQ(t.stage_bytes, t.plan.task_block_bytes << c.bits);
        EXPECT_EQ(t.work_region_bytes, t.plan.work_rows * 32 << c.bits);
        EXPECT_EQ(t.row_bytes, t.plan.row_count * 288 << c.bits);
        EXPECT_EQ(t.carry_bytes, uint64_t(12) << (c.claim + 3));
    }
    // split_levels = levels - 2 when the block levels are larger.
    const NttTransform wide(ntt32_module, record(ntt32_module, 5, 1, 7, 2, 9, 9), 100);
    EXPECT_EQ(wide.split_levels, 3u);
    EXPECT_EQ(wide.tasks, 4u);
}

TEST(NttTransformTest, SizesFollowThePlanInMultiplesOf64) {
    struct Case {
        const ModuleDescriptor& module;
        uint64_t row_bytes, carry_unit;
        uint32_t point_bits;
    };
    for (const Case& c : {Case{ntt32_module, 288, 4, 16}, Case{ntt64_module, 288, 8, 32},
                          Case{vst_module, 96, 8, 24}, Case{c17_module, 160, 8, 24}}) {
        SCOPED_TRACE(c.module.tag);
        for (uint64_t bits : {uint64_t(100000), uint64_t(3) << 20, uint64_t(77777777)}) {
            for (uint64_t tasks : {1, 3, 8}) {
                const NttTransform t = NttTransform::from_length(c.module, bits, tasks);
                const uint32_t P = uint32_t(t.params.p);
                EXPECT_EQ(t.bits, bits);
                EXPECT_EQ(t.conv_bits, t.params.length);
                EXPECT_GE(t.conv_bits, bits);
                EXPECT_EQ(t.spectrum_bytes % 64, 0u);
                EXPECT_EQ(t.work_bytes % 64, 0u);
                EXPECT_EQ(t.plan.block_bits, uint64_t(P - 1) * t.plan.kernel_length * c.point_bits);
                // The blocks cover the convolution.
                EXPECT_EQ(t.plan.block_bits << t.levels, t.conv_bits);
                EXPECT_EQ(t.plan.task_block_bytes, 32 * P * t.plan.row_units);
                EXPECT_EQ(t.spectrum_bytes, ((t.plan.block_bytes << t.levels) + 63) / 64 * 64);
                EXPECT_EQ(t.row_bytes, t.plan.row_count * c.row_bytes << t.task_bits);
                EXPECT_EQ(t.carry_bytes, (P / 2 + 1) * c.carry_unit << (t.claim_levels + t.split_levels));
                EXPECT_EQ(t.window_bytes, (bits / 32 * 4 + 63) / 64 * 64);
                // Region 2: one block of every task; no module here asks more.
                EXPECT_EQ(t.stage_bytes, t.plan.task_block_bytes << t.task_bits);
                const uint64_t sum = t.work_region_bytes + t.stage_bytes + t.row_bytes + t.carry_bytes + t.window_bytes;
                EXPECT_EQ(t.work_bytes, (sum + 63) / 64 * 64);
            }
        }
        EXPECT_THROW(NttTransform::from_length(c.module, ~uint64_t(0) / 2, 1), LimitExceededException);
    }
    // The module's own name builds the same object.
    const NttTransform named = NttTransform::from_length(ntt64_module, 5000, 2);
    const NttTransform plain = NttTransform::from_length(ntt64_module, 5000, 2);
    EXPECT_EQ(named.spectrum_bytes, plain.spectrum_bytes);
    EXPECT_EQ(named.work_bytes, plain.work_bytes);
    EXPECT_STREQ(named.tag(), "N64");
}

// A module whose stages need more scratch than a block gets region 2 of
// that size for every task; less than a block leaves it a block.
NttPlan region_plan;
void region_plan_setup(NttPlan& plan, const TableRecord&, const ParamRecord&) { plan = region_plan; }

TEST(NttTransformTest, RegionTwoIsTheLargerOfABlockAndTheStagesNeed) {
    const ParamRecord params = record(c17_module, 4, 1, 9, 2, 6, 6);
    for (uint64_t tasks : {1, 4}) {
        const NttTransform base(c17_module, params, tasks);
        const uint64_t block = base.plan.task_block_bytes;
        for (uint64_t need : {uint64_t(0), block - 32, block, block + 4096}) {
            SCOPED_TRACE(std::to_string(tasks) + " tasks, need " + std::to_string(need));
            region_plan = base.plan;
            region_plan.stage_scratch_bytes = need;
            // The module's own hook for this scope (it has none of its own).
            struct HookScope {
                decltype(c17_module.plan_setup) saved = c17_module.plan_setup;
                HookScope() { c17_module.plan_setup = region_plan_setup; }
                ~HookScope() { c17_module.plan_setup = saved; }
            } hook;
            const NttTransform t(c17_module, params, tasks);
            const uint64_t region = std::max(block, need);
            EXPECT_EQ(ntt_stage_region_bytes(t.plan), region);
            EXPECT_EQ(t.stage_bytes, region << t.task_bits);
            EXPECT_EQ(t.work_bytes - base.work_bytes, (region - block) << t.task_bits);
            EXPECT_EQ(t.work_region_bytes, base.work_region_bytes);
        }
    }
}

TEST(NttTransformTest, SameParametersComparesModeBaseAndPointLevels) {
    const ParamRecord r = record(vst_module, 6, 3, 9, 3, 5, 6);
    const NttTransform one(vst_module, r, 1), eight(vst_module, r, 8);
    EXPECT_TRUE(one.same_parameters(eight));
    ParamRecord other = r;
    other.ck = 5;
    EXPECT_TRUE(one.same_parameters(NttTransform(vst_module, other, 1)));
    for (const ParamRecord& d :
         {record(vst_module, 7, 3, 9, 3, 5, 6), record(vst_module, 6, 5, 9, 3, 5, 6),
          record(vst_module, 6, 3, 10, 3, 5, 6)}) {
        EXPECT_FALSE(one.same_parameters(NttTransform(vst_module, d, 1)));
    }
    EXPECT_FALSE(one.same_parameters(NttTransform(c17_module, record(c17_module, 6, 3, 9, 3, 5, 6), 1)));
}

TEST(NttTransformTest, AModeOutsideTheRecordsIsRefused) {
    EXPECT_THROW(NttTransform(ntt32_module, record(ntt32_module, 10, 1, 12, 3, 4, 6), 1),
                 InvalidParametersException);
    EXPECT_THROW(NttTransform(vst_module, record(vst_module, 3, 1, 12, 3, 4, 6), 1),
                 InvalidParametersException);
}

// ---------------------------------------------------------------------------
// What an operation needs before it runs

TEST(NttTransformTest, TheVectorTransformHasItsOwnDrivers) {
    EXPECT_NE(registered_ntt_drivers(vst_module), nullptr);
    // A set registered in its place runs instead, until it is taken away.
    ReferenceNtt* reference = new ReferenceNtt(vst_module);
    EXPECT_EQ(registered_ntt_drivers(vst_module), reference);
    const NttDrivers* own = vst_module.drivers();
    delete reference;
    EXPECT_EQ(registered_ntt_drivers(vst_module), own);
}

TEST(NttTransformTest, WithoutADriverEveryOperationIsNotAvailableYet) {
    // Code 17's own drivers run no kernel yet (their own tests show they say
    // so); they stand aside, so that it stands for a module without any.
    const test::NttDriversAside aside(c17_module);
    for (const ModuleDescriptor* each : kModules) {
        const ModuleDescriptor& module = *each;
        // They have their drivers.
        if (&module == &vst_module || &module == &ntt64_module || &module == &ntt32_module) continue;
        SCOPED_TRACE(module.tag);
        const ParamRecord r = record(module, module.sizing.layout.min_mode, 1, 8, 2, 5, 5);
        NttTransform t(module, r, 1);
        ASSERT_EQ(registered_ntt_drivers(module), nullptr);
        BuiltTables tables(module, r);
        const TransformContext ctx{1, nullptr, nullptr, &tables.set};
        Buffer scratch(t.work_bytes), w(t.spectrum_bytes), k(t.spectrum_bytes);
        std::vector<uint32_t> words(8, 1), out(16);
        const std::string message = std::string(module.name) + " is not available yet.";
        auto expect_pending = [&](auto&& call) {
            try {
                call();
                ADD_FAILURE() << "no exception";
            } catch (const InvalidParametersException& e) {
                EXPECT_EQ(e.function, module.tag);
                EXPECT_EQ(e.message, message);
            }
        };
        expect_pending([&] { t.forward(ctx, scratch.p, w.p, words.data(), 8); });
        expect_pending([&] { t.inverse_fsqr(ctx, scratch.p, w.p, w.p, out.data(), 0, 16); });
        expect_pending([&] { t.sqr_r_x(ctx, scratch.p, out.data(), 0, 16, w.p, words.data(), 8); });
        expect_pending(
            [&] { t.mul_rr_xx(ctx, scratch.p, out.data(), 2, 16, w.p, words.data(), 8, k.p, words.data(), 8); });
        expect_pending([&] { t.inverse_cyclic(ctx, scratch.p, w.p, k.p, out.data()); });
        expect_pending([&] { t.forward_negacyclic(ctx, scratch.p, w.p, words.data(), 8); });
        EXPECT_EQ(out, std::vector<uint32_t>(16, 0));
    }
}

TEST(NttTransformTest, OperationsTakeTheBuiltRecordOrRaise) {
    const ParamRecord r = record(ntt32_module, 3, 1, 8, 2, 5, 5);
    NttTransform t(ntt32_module, r, 1);
    ReferenceNtt reference(ntt32_module);
    Buffer scratch(t.work_bytes), w(t.spectrum_bytes);
    std::vector<uint32_t> words(8, 7);
    auto expect_missing = [&](TransformTableSet* set) {
        const TransformContext ctx{1, nullptr, nullptr, set};
        try {
            t.forward(ctx, scratch.p, w.p, words.data(), 8);
            ADD_FAILURE() << "no exception";
        } catch (const InvalidParametersException& e) {
            EXPECT_EQ(e.function, "N32");
            EXPECT_EQ(e.message, "The transform's tables are not built.");
        }
    };
    // No table set, a set without the module's block, the static records.
    expect_missing(nullptr);
    TransformTableSet empty;
    expect_missing(&empty);
    TransformTableSet statics;
    statics.tables_of(ntt32_module) = ntt32_module.records;
    expect_missing(&statics);
    // A block built for other pairs only: this pair's record has no tables.
    BuiltTables others(ntt32_module, record(ntt32_module, 5, 3, 8, 2, 5, 5));
    expect_missing(&others.set);
    EXPECT_EQ(reference.drivers + reference.bodies, 0u);

    BuiltTables built(ntt32_module, r);
    const TransformContext ctx{1, nullptr, nullptr, &built.set};
    EXPECT_NO_THROW(t.forward(ctx, scratch.p, w.p, words.data(), 8));
    EXPECT_EQ(reference.drivers + reference.bodies, 1u);
}

TEST(NttTransformTest, LengthsUpToBitsPassOneWordMoreRaises) {
    const ParamRecord r = record(ntt64_module, 3, 1, 7, 2, 5, 5);
    const NttTransform t = NttTransform::from_length(ntt64_module, 1000, 1);
    NttTransform exact(ntt64_module, r, 1);
    ReferenceNtt reference(ntt64_module);
    for (NttTransform* m : {&exact, const_cast<NttTransform*>(&t)}) {
        BuiltTables built(ntt64_module, m->params);
        const TransformContext ctx{1, nullptr, nullptr, &built.set};
        Buffer scratch(m->work_bytes), w(m->spectrum_bytes), k(m->spectrum_bytes);
        const uint64_t F = m->bits / 32;
        std::vector<uint32_t> words(F + 1, 3), out(F + 1);
        EXPECT_NO_THROW(m->forward(ctx, scratch.p, w.p, words.data(), F));
        try {
            m->forward(ctx, scratch.p, w.p, words.data(), F + 1);
            ADD_FAILURE() << "no exception";
        } catch (const ConvolutionTooSmallException& e) {
            EXPECT_EQ(e.function, "N64");
            EXPECT_EQ(e.convolution_size, m->bits);
            EXPECT_EQ(e.requested_size, 32 * (F + 1));
        }
        EXPECT_NO_THROW(m->inverse_fmul(ctx, scratch.p, w.p, w.p, out.data(), 0, F));
        EXPECT_THROW(m->inverse_fmul(ctx, scratch.p, w.p, w.p, out.data(), 0, F + 1), ConvolutionTooSmallException);
        EXPECT_THROW(m->mul_rr_xx(ctx, scratch.p, out.data(), 1, F + 1, w.p, words.data(), 1, k.p, words.data(), 1),
                     ConvolutionTooSmallException);
    }
}

// ---------------------------------------------------------------------------
// Products through the reference driver

struct ProductCase {
    const ModuleDescriptor& module;
    int p, m, k, pbk, bk, ck;
};

// Small transforms of every module and base: kernel levels 2, levels 4 to 7.
// Code 17's packed spectra have no room for the reference's points; its own
// drivers' products are tested with its module.
const ProductCase kProductCases[] = {
    {ntt32_module, 3, 1, 9, 2, 6, 6}, {ntt32_module, 4, 3, 7, 2, 6, 6},
    {ntt32_module, 6, 5, 6, 2, 4, 4}, {ntt64_module, 3, 1, 8, 2, 6, 6},
    {ntt64_module, 5, 7, 6, 2, 6, 6}, {vst_module, 4, 1, 8, 2, 6, 6},
    {vst_module, 5, 3, 6, 2, 6, 6},
};

TEST(NttTransformProducts, EveryFormMatchesGmpWithOneAndEightTasks) {
    std::mt19937_64 rng(2718);
    for (const ProductCase& c : kProductCases) {
        for (uint64_t tasks : {1, 8}) {
            NttTransform t(c.module, record(c.module, c.p, c.m, c.k, c.pbk, c.bk, c.ck), tasks);
            SCOPED_TRACE(std::string(t.tag()) + " p=" + std::to_string(c.p) + " m=" + std::to_string(c.m) +
                         " k=" + std::to_string(c.k) + " tasks=" + std::to_string(t.tasks));
            ReferenceNtt reference(c.module);
            ProductRun runs(t, tasks, &shared_parallelizer());
            expect_every_form(runs, t.bits / 32, rng);
            if (t.tasks > 1) {
                EXPECT_EQ(reference.bodies, 0u);
            }
        }
    }
}

// The Vector Transform's own drivers: kernels of 32 and 48 points, on the
// direct body and on the split path (outer levels past the direct levels),
// with one to eight tasks; the parallel results equal GMP's, so they equal
// each other.
TEST(NttTransformProducts, TheVectorTransformsDriversMatchGmp) {
    struct VstCase {
        int p, m, k, pbk, bk, ck;
    };
    const VstCase cases[] = {
        {4, 1, 9, 5, 4, 6},   // 4 outer levels, 4 direct: the direct body (the products split)
        {7, 3, 12, 4, 3, 6},  // 8 outer, 3 direct: column groups of 3 levels, rows of 5
        {5, 1, 13, 5, 4, 7},  // 8 outer, 4 direct, rows past the fused levels
        {8, 1, 14, 5, 5, 8},  // 9 outer, 5 direct
    };
    std::mt19937_64 rng(4242);
    for (const VstCase& c : cases) {
        for (uint64_t tasks : {1, 2, 3, 8}) {
            NttTransform t(vst_module, record(vst_module, c.p, c.m, c.k, c.pbk, c.bk, c.ck),
                           tasks);
            SCOPED_TRACE("p=" + std::to_string(c.p) + " m=" + std::to_string(c.m) + " k=" + std::to_string(c.k) +
                         " tasks=" + std::to_string(t.tasks));
            ProductRun runs(t, tasks, &shared_parallelizer());
            expect_every_form(runs, t.bits / 32, rng);
            expect_halves(t, runs.context(), rng);
        }
    }
}

// Products of `words64` 64-bit words on the split path, every form with one,
// two, three and eight tasks, against one GMP product per form.
void expect_vector_transform_at(uint64_t words64, std::mt19937_64& rng) {
    const uint64_t F = 2 * words64;  // 32-bit words of the product
    const uint64_t na = F / 2, nb = F - na;
    const auto a = test::random_words<uint32_t>(rng, na, 0);
    const auto b = test::random_words<uint32_t>(rng, nb, 1);
    const std::vector<uint32_t> square = gmp_window(a, a, 0, 2 * na);
    const std::vector<uint32_t> product = gmp_window(a, b, 0, na + nb);
    for (uint64_t tasks : {1, 2, 3, 8}) {
        NttTransform t = NttTransform::from_length(vst_module, 32 * F, tasks);
        SCOPED_TRACE(std::to_string(words64) + " words, " + std::to_string(t.tasks) + " tasks");
        ASSERT_TRUE(t.large(false));  // the split path
        ProductRun runs(t, tasks, &shared_parallelizer());
        for (Form form : kForms) {
            SCOPED_TRACE(int(form));
            const bool sq = squares(form);
            const std::vector<uint32_t>& want = sq ? square : product;
            EXPECT_TRUE(runs.run(form, a, sq ? a : b, 0, F, &want) == want);
        }
    }
}

// 10^5 words: the levels up to the outer levels.
TEST(NttTransformProducts, TheVectorTransformAtAHundredThousandWords) {
    std::mt19937_64 rng(1000000);
    expect_vector_transform_at(100000, rng);
}

// 10^6 words: two levels past the outer levels.
TEST(NttTransformProducts, TheVectorTransformAtAMillionWords) {
    std::mt19937_64 rng(1000001);
    expect_vector_transform_at(1000000, rng);
}

TEST(NttTransformProducts, SixtyFourBitFormsDoubleTheirCounts) {
    std::mt19937_64 rng(31);
    NttTransform t(ntt32_module, record(ntt32_module, 4, 1, 8, 2, 6, 6), 2);
    ReferenceNtt reference(ntt32_module);
    BuiltTables tables(*t.module, t.params);
    const TransformContext ctx{2, &shared_parallelizer(), nullptr, &tables.set};
    const uint64_t n = t.bits / 128;
    const auto a = test::random_words<uint64_t>(rng, n, 0);
    const auto b = test::random_words<uint64_t>(rng, n, 1);
    Buffer scratch(t.work_bytes), w(t.spectrum_bytes), k(t.spectrum_bytes);
    std::vector<uint64_t> out(2 * n - 3);
    t.mul_rr_xx(ctx, scratch.p, out.data(), 3, 2 * n, w.p, a.data(), n, k.p, b.data(), n);
    Mpz x, y;
    test::mpz_from_words(x, a.data(), n);
    test::mpz_from_words(y, b.data(), n);
    mpz_mul(x, x, y);
    const auto all = test::words_from_mpz<uint64_t>(x, 2 * n);
    EXPECT_EQ(out, std::vector<uint64_t>(all.begin() + 3, all.end()));
}

// Windows that start inside a run of carries: the words below the window
// decide its lowest words.
TEST(NttTransformProducts, WindowsStartingInsideACarryRunAreExact) {
    for (const ModuleDescriptor* each : kModules) {
        const ModuleDescriptor& module = *each;
        // Code 17's packed spectra have no room for the reference's points.
        if (&module == &c17_module) continue;
        SCOPED_TRACE(module.tag);
        const int p = module.sizing.layout.min_mode;
        NttTransform t(module, record(module, p, 1, 8, 2, 5, 5), 4);
        ReferenceNtt reference(module);
        ProductRun runs(t, 4, &shared_parallelizer());
        expect_carry_run_windows(runs, t);
    }
}

TEST(NttTransformProducts, OneTaskBodyOrDriverAtTheBoundary) {
    // Prime levels 2, outer 6: block levels 4 = levels; body levels 6.
    NttTransform t(ntt32_module, record(ntt32_module, 3, 1, 6, 2, 6, 6), 1);
    ASSERT_EQ(t.levels, t.plan.block_levels);
    ASSERT_LE(t.levels, t.plan.body_levels);
    ReferenceNtt reference(ntt32_module);
    ProductRun runs(t, 1, nullptr);
    std::mt19937_64 rng(5);
    const auto a = test::random_words<uint32_t>(rng, 30, 0), b = test::random_words<uint32_t>(rng, 30, 0);
    struct Case {
        Form form;
        bool body;
    };
    for (const Case& c : {Case{Form::sqr_r_x, true}, Case{Form::sqr_rx_xf, true}, Case{Form::mul_rf_xf, true},
                          Case{Form::mul_rr_xx, false}, Case{Form::mul_rr_xf, false}}) {
        const auto& second = squares(c.form) ? a : b;
        const uint64_t before = reference.bodies;
        const uint64_t drivers_before = reference.drivers;
        EXPECT_EQ(runs.run(c.form, a, second, 0, 60), gmp_window(a, second, 0, 60)) << int(c.form);
        // The products that keep a spectrum check it with one more inverse.
        const bool kept = c.form != Form::sqr_r_x && c.form != Form::mul_rr_xx;
        const uint64_t forwards = c.form == Form::mul_rf_xf ? 1 : 0;
        EXPECT_EQ(reference.bodies - before, (c.body ? 1u : 0u) + (kept ? 2u : 0u) + forwards) << int(c.form);
        EXPECT_EQ(reference.drivers - drivers_before, c.body ? 0u : 1u) << int(c.form);
    }
    // Two tasks take the driver everywhere; so does a transform past its
    // in-cache levels.
    NttTransform two(ntt32_module, t.params, 2);
    ProductRun two_runs(two, 2, &shared_parallelizer());
    EXPECT_EQ(two_runs.run(Form::sqr_r_x, a, a, 0, 60), gmp_window(a, a, 0, 60));
    EXPECT_FALSE(reference.last.body);
    EXPECT_EQ(reference.last.tasks, 2u);
    NttTransform deep(ntt32_module, record(ntt32_module, 3, 1, 6, 2, 6, 5), 1);
    ProductRun deep_runs(deep, 1, nullptr);
    EXPECT_EQ(deep_runs.run(Form::sqr_r_x, a, a, 0, 60), gmp_window(a, a, 0, 60));
    EXPECT_FALSE(reference.last.body);
}

TEST(NttTransformProducts, ATooLargeCoefficientRaisesAfterTheWindow) {
    NttTransform t(ntt32_module, record(ntt32_module, 3, 1, 6, 2, 6, 6), 1);
    ReferenceNtt reference(ntt32_module);
    ProductRun runs(t, 1, nullptr);
    const std::vector<uint32_t> a(20, 5);
    ReferenceNtt::forced_flag() = 2u << 6;
    try {
        runs.run(Form::sqr_r_x, a, a, 0, 40);
        ADD_FAILURE() << "no exception";
    } catch (const ConvolutionFailedException& e) {
        EXPECT_EQ(e.message, "Coefficient is too large.");
        EXPECT_EQ(e.limit, 2u << 6);
        EXPECT_EQ(e.value, 2u << 6);
    }
    ReferenceNtt::forced_flag() = (2u << 6) - 1;
    EXPECT_EQ(runs.run(Form::sqr_r_x, a, a, 0, 40), gmp_window(a, a, 0, 40));
    ReferenceNtt::forced_flag() = 0;
}

// ---------------------------------------------------------------------------
// The cyclic and negacyclic halves

TEST(NttTransformProducts, HalvesWriteExactlyTheConvolutionModulo2NMinusOrPlusOne) {
    std::mt19937_64 rng(77);
    for (const ModuleDescriptor* each : kModules) {
        const ModuleDescriptor& module = *each;
        // The Vector Transform's and Code 17's packed spectra have no room
        // for the reference's points; their own drivers are tested with them.
        if (&module == &vst_module || &module == &c17_module) continue;
        const int p = module.sizing.layout.min_mode;
        for (uint64_t tasks : {1, 8}) {
            // One built from its record, one from a shorter length.
            NttTransform whole(module, record(module, p, 3, 7, 2, 6, 6), tasks);
            NttTransform shorter = NttTransform::from_length(module, whole.conv_bits - 100, tasks);
            for (NttTransform* t : {&whole, &shorter}) {
                SCOPED_TRACE(std::string(t->tag()) + " tasks " + std::to_string(t->tasks) + " bits " +
                             std::to_string(t->bits));
                ReferenceNtt reference(module);
                BuiltTables tables(module, t->params);
                const TransformContext ctx{tasks, &shared_parallelizer(), nullptr, &tables.set};
                expect_halves(*t, ctx, rng);
                EXPECT_FALSE(reference.last.body);
                EXPECT_FALSE(reference.last.cyclic);
            }
        }
    }
}

// The 64-bit forms of the halves: the forwards double the count, the
// inverses write the same memory.
TEST(NttTransformProducts, HalvesOn64BitWordsAreTheSameMemory) {
    std::mt19937_64 rng(12);
    NttTransform t(vst_module, record(vst_module, 4, 1, 7, 2, 6, 6), 2);
    ReferenceNtt reference(vst_module);
    BuiltTables tables(*t.module, t.params);
    const TransformContext ctx{2, &shared_parallelizer(), nullptr, &tables.set};
    const uint64_t n = t.conv_bits / 64;
    const auto a = test::random_words<uint64_t>(rng, n, 0), b = test::random_words<uint64_t>(rng, n - 3, 3);
    Buffer scratch(t.work_bytes), w(t.spectrum_bytes), k(t.spectrum_bytes);
    std::vector<uint64_t> wide(n);
    std::vector<uint32_t> narrow(2 * n);
    for (bool cyclic : {true, false}) {
        bool top64 = false, top32 = false;
        if (cyclic) {
            t.forward_cyclic(ctx, scratch.p, w.p, a.data(), n);
            t.forward_cyclic(ctx, scratch.p, k.p, b.data(), n - 3);
            t.inverse_cyclic(ctx, scratch.p, w.p, k.p, wide.data());
            t.forward_cyclic(ctx, scratch.p, w.p, reinterpret_cast<const uint32_t*>(a.data()), 2 * n);
            t.forward_cyclic(ctx, scratch.p, k.p, reinterpret_cast<const uint32_t*>(b.data()), 2 * n - 6);
            t.inverse_cyclic(ctx, scratch.p, w.p, k.p, narrow.data());
        } else {
            t.forward_negacyclic(ctx, scratch.p, w.p, a.data(), n);
            t.forward_negacyclic(ctx, scratch.p, k.p, b.data(), n - 3);
            top64 = t.inverse_negacyclic(ctx, scratch.p, w.p, k.p, wide.data());
            t.forward_negacyclic(ctx, scratch.p, w.p, reinterpret_cast<const uint32_t*>(a.data()), 2 * n);
            t.forward_negacyclic(ctx, scratch.p, k.p, reinterpret_cast<const uint32_t*>(b.data()), 2 * n - 6);
            top32 = t.inverse_negacyclic(ctx, scratch.p, w.p, k.p, narrow.data());
        }
        EXPECT_EQ(top64, top32);
        EXPECT_EQ(std::memcmp(wide.data(), narrow.data(), 8 * n), 0) << cyclic;
    }
}

TEST(NttTransformProducts, NegacyclicTopFlagOfTheResidue2N) {
    NttTransform t(ntt32_module, record(ntt32_module, 3, 1, 6, 2, 6, 6), 1);
    ReferenceNtt reference(ntt32_module);
    BuiltTables tables(*t.module, t.params);
    const TransformContext ctx{1, nullptr, nullptr, &tables.set};
    const uint64_t F = t.conv_bits / 32;
    std::vector<uint32_t> a(F / 2 + 1, 0);
    a[F / 2] = 1;
    Buffer scratch(t.work_bytes), w(t.spectrum_bytes), k(t.spectrum_bytes);
    std::vector<uint32_t> out(F, 7);
    // 2^(32F/2) squared is 2^(32F) = -1 modulo 2^(32F) + 1: words 2^(32F), flag.
    t.forward_negacyclic(ctx, scratch.p, w.p, a.data(), a.size());
    t.forward_negacyclic(ctx, scratch.p, k.p, a.data(), a.size());
    EXPECT_TRUE(t.inverse_negacyclic(ctx, scratch.p, w.p, k.p, out.data()));
    EXPECT_EQ(out, std::vector<uint32_t>(F, 0));
}

}  // namespace
}  // namespace kvp
