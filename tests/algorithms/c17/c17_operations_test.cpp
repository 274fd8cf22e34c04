// Code 17's operations at every size and task count, through the transform
// class and the shared schedule, on the program's own kernel classes: every
// operation and both halves of a CRT product against GMP on the one-task
// body and on the general path (its sequential and its parallel form) for
// every (primes, odd factor) pair and kernel length the rows use; one
// spectrum whatever the path; the same words on one to eight tasks and on
// every framework; every operation and both halves at sizes up to 10^5
// words, and the forms that take spectra at 10^6; kept spectra (of a
// square, a product or a forward) that serve products on other threads,
// and the kept spectrum being the second operand's.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "algorithms/ntt/ntt_product_runs.h"
#include "multiply/param_record.h"
#include "platform/parallel/parallel_framework.h"
#include "platform/parallel/shared_parallelizer.h"
#include "transforms/c17/c17_family.h"
#include "transforms/c17/c17_module.h"
#include "transforms/c17/kernels/c17_program_kernels.h"
#include "transforms/c17/tables/c17_plan.h"
#include "transforms/c17/tables/c17_prime_sets.h"
#include "transforms/module_transform.h"
#include "transforms/ntt/ntt_operation_paths.h"
#include "transforms/ntt/ntt_transform.h"

namespace kvp {
namespace c17_operations {

using namespace test::product_runs;

// ceil(log2 n) for the prime counts.
int32_t prime_levels(int32_t n) { return int32_t(ceil_log2(uint64_t(n))); }

// A row of 2^rows rows of b * 2^kernel points, with its fused and outer
// levels given.
ParamRecord c17_row(int32_t p, int32_t m, int32_t kernel, int32_t rows, int32_t fused, int32_t outer) {
    return make_param_record(c17_module, p, m, kernel + rows, kernel, fused, outer);
}
// Sixteen rows, all in the one-task body with two operands.
ParamRecord body_row(int32_t p, int32_t m, int32_t kernel) {
    return c17_row(p, m, kernel, 4, 4, 5 + prime_levels(p));
}
// 2^6 rows past the body: two column levels at the stages (the outer leaf
// of 4), four row levels in runs of two under two levels of top passes, the
// run bottoms and the two-level entries.
ParamRecord split_row(int32_t p, int32_t m, int32_t kernel) {
    return c17_row(p, m, kernel, 6, 3, 2 + prime_levels(p));
}
// 2^6 rows whose four column levels take the recursive stage-side step.
ParamRecord wide_column_row(int32_t p, int32_t m, int32_t kernel) {
    return c17_row(p, m, kernel, 6, 3, 4 + prime_levels(p));
}
// 2^7 rows of four column levels (the recursive stage-side step) and runs
// of three levels whole, granting eight tasks.
ParamRecord eight_task_row(int32_t p, int32_t m, int32_t kernel) {
    return c17_row(p, m, kernel, 7, 4, 4 + prime_levels(p));
}

std::string name_of(const ParamRecord& r) { return test::record_name(r); }

// (primes, odd factor, kernel levels): every pair and kernel length the
// module's rows use, tuned (their own kernel levels) and default (the odd
// factor's default length); from the module's static row data, so that the
// cases exist before the module's rows are built.
using Shape = std::tuple<int32_t, int32_t, int32_t>;
std::vector<Shape> row_shapes() {
    std::set<Shape> shapes;
    for (const ParamRow& row : c17_module.rows.tuned) shapes.insert({row.p, row.m, row.pbk});
    for (const RowRange& range : c17_module.rows.default_ranges) {
        C17Plan plan;
        C17Plan::init_sizes(plan, *c17_prime_set(range.p, range.m), 0);
        shapes.insert({range.p, range.m, int32_t(plan.row_log)});
    }
    return {shapes.begin(), shapes.end()};
}
std::string shape_name(const testing::TestParamInfo<Shape>& info) {
    const auto [p, m, k] = info.param;
    return "n" + std::to_string(p) + "b" + std::to_string(m) + "L" + std::to_string(m << k);
}


// The program's kernel table, as the module's start-up builds it: what a
// test before may have changed is put back for each test here.
class C17Operations : public testing::Test {
protected:
    void SetUp() override { c17_build_program_kernel_table(); }
};

// ---------------------------------------------------------------------------
// The path

// The body takes the cyclic form of a transform whose rows fit one column
// buffer (two operands: a level more) and one in-cache block.
TEST_F(C17Operations, OnlyTheCyclicFormOfARowThatFitsTakesTheBody) {
    using Paths = NttOperationPaths<C17Family>;
    C17Plan l;
    l.rows_log = 5;
    l.single_log = 5;
    l.fused_log = 5;
    EXPECT_TRUE(Paths::takes_direct_body(l, true, 1));
    EXPECT_FALSE(Paths::takes_direct_body(l, true, 2));
    EXPECT_FALSE(Paths::takes_direct_body(l, false, 1));
    l.single_log = 6;
    EXPECT_TRUE(Paths::takes_direct_body(l, true, 2));
    EXPECT_FALSE(Paths::takes_direct_body(l, false, 2));
    l.fused_log = 4;
    EXPECT_FALSE(Paths::takes_direct_body(l, true, 1));
}

// ---------------------------------------------------------------------------
// Every pair and kernel length

class C17ShapeOperations : public C17Operations, public testing::WithParamInterface<Shape> {};
INSTANTIATE_TEST_SUITE_P(C17Rows, C17ShapeOperations, testing::ValuesIn(row_shapes()), shape_name);

// Every form (whole and in a window) and both halves against GMP, on the
// body (one task), on the parallel general path of the same row and on the
// sequential general path of two deeper rows; a forward spectrum is the
// body's byte for byte on the parallel path.
TEST_P(C17ShapeOperations, EveryOperationAndBothHalvesMatchGmpOnTheBodyAndTheGeneralPath) {
    const auto [p, m, k] = GetParam();
    std::mt19937_64 rng(1730 + uint64_t(p * 64 + m * 8 + k));
    struct Case {
        ParamRecord row;
        uint64_t tasks;
        bool body;
    };
    const Case cases[] = {{body_row(p, m, k), 1, true},
                          {body_row(p, m, k), 4, false},
                          {split_row(p, m, k), 1, false},
                          {wide_column_row(p, m, k), 1, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(name_of(c.row) + " tasks " + std::to_string(c.tasks));
        NttTransform t(c17_module, c.row, c.tasks);
        ASSERT_EQ(t.tasks, c.tasks);
        EXPECT_EQ(!t.large(true) && c.tasks == 1, c.body);
        ProductRun run(t, c.tasks, &shared_parallelizer());
        test::expect_every_form(run, t.bits / 32, rng);
        test::expect_halves(t, run.context(), rng);
    }
    // One spectrum on both paths.
    const ParamRecord r = body_row(p, m, k);
    NttTransform one(c17_module, r, 1), four(c17_module, r, 4);
    BuiltTables tables(c17_module, r);
    const TransformContext ctx1{1, &shared_parallelizer(), nullptr, &tables.set};
    const TransformContext ctx4{4, &shared_parallelizer(), nullptr, &tables.set};
    const auto a = test::random_words<uint32_t>(rng, one.bits / 64, 1);
    Buffer scratch(four.work_bytes), direct(one.spectrum_bytes), split(one.spectrum_bytes);
    std::memset(direct.p, 0, one.spectrum_bytes);
    std::memset(split.p, 0, one.spectrum_bytes);
    one.forward(ctx1, scratch.p, direct.p, a.data(), a.size());
    four.forward(ctx4, scratch.p, split.p, a.data(), a.size());
    EXPECT_EQ(std::memcmp(direct.p, split.p, one.spectrum_bytes), 0) << "spectra";
}

// ---------------------------------------------------------------------------
// Tasks and frameworks

// Every form on one to eight tasks under every framework writes GMP's words
// (and so the one-task words), on rows that grant eight tasks, of a
// power-of-two length and of an odd one.
TEST_F(C17Operations, EveryTaskCountAndFrameworkWritesTheOneTaskWords) {
    std::mt19937_64 rng(1731);
    for (const ParamRecord& r : {split_row(6, 1, 5), eight_task_row(7, 1, 5), eight_task_row(9, 7, 4)}) {
        SCOPED_TRACE(name_of(r));
        const uint64_t F = NttTransform(c17_module, r, 1).bits / 32;
        std::vector<std::pair<std::vector<uint32_t>, std::vector<uint32_t>>> ops;
        std::vector<std::vector<uint32_t>> want;
        for (const Form form : kForms) {
            ops.push_back(test::form_operands(form, F, rng, int(form) % 4));
            want.push_back(gmp_window(ops.back().first, ops.back().second, 0,
                                      ops.back().first.size() + ops.back().second.size()));
        }
        for (const char* name : framework_names()) {
            SCOPED_TRACE(name);
            const std::unique_ptr<Parallelizer> parallelizer = create_framework(name)->make_parallelizer();
            for (uint64_t tasks = 1; tasks <= 8; ++tasks) {
                SCOPED_TRACE("tasks " + std::to_string(tasks));
                NttTransform t(c17_module, r, tasks);
                ASSERT_EQ(t.tasks, tasks);
                ProductRun run(t, tasks, parallelizer.get());
                for (size_t f = 0; f < ops.size(); ++f) {
                    const auto& [a, b] = ops[f];
                    EXPECT_TRUE(same_words(run.run(kForms[f], a, b, 0, want[f].size(), &want[f]), want[f]))
                        << int(kForms[f]);
                }
            }
        }
    }
}

// ---------------------------------------------------------------------------
// The sizes of real products

NttTransform for_words(uint64_t n, uint64_t tasks) { return NttTransform::from_length(c17_module, 64 * n, tasks); }

// The kernel length of a transform's rows.
uint32_t row_length(const NttTransform& t) { return uint32_t(t.params.m) << t.plan.kernel_levels; }

// Products of 10^5 words past one pass: every form on one to eight tasks
// writes GMP's words (so every task count the same), and on eight tasks
// under every framework.
TEST_F(C17Operations, AHundredThousandWordsOnTheSplitPath) {
    std::mt19937_64 rng(1732);
    const uint64_t n = 100000;
    ASSERT_TRUE(for_words(n, 1).large(false));
    const auto a = test::random_words<uint32_t>(rng, n, 0);
    const auto b = test::random_words<uint32_t>(rng, n - 9, 2);
    const auto product = gmp_window(a, b, 0, a.size() + b.size());
    const auto square = gmp_window(a, a, 0, 2 * n);
    const auto every_form = [&](NttTransform& t, uint64_t tasks, Parallelizer* parallelizer) {
        ProductRun run(t, tasks, parallelizer);
        for (const Form form : kForms) {
            const bool sq = squares(form);
            const auto& want = sq ? square : product;
            EXPECT_TRUE(same_words(run.run(form, a, sq ? a : b, 0, want.size(), &want), want)) << int(form);
        }
    };
    for (uint64_t tasks = 1; tasks <= 8; ++tasks) {
        SCOPED_TRACE("tasks " + std::to_string(tasks));
        NttTransform t = for_words(n, tasks);
        ASSERT_EQ(t.tasks, tasks);
        every_form(t, tasks, &shared_parallelizer());
    }
    for (const char* name : framework_names()) {
        SCOPED_TRACE(std::string(name) + " tasks 8");
        const std::unique_ptr<Parallelizer> parallelizer = create_framework(name)->make_parallelizer();
        NttTransform t = for_words(n, 8);
        every_form(t, 8, parallelizer.get());
    }
}

// Every operation, whole and in a window, and both halves of a CRT product
// against GMP at sizes up to 10^5 words on one, two and eight tasks, in one
// pass and past it; the sizes' rows take odd and power-of-two kernel
// lengths (48 to 192 points).
TEST_F(C17Operations, EveryOperationAndBothHalvesAtEverySize) {
    std::mt19937_64 rng(1733);
    std::set<uint32_t> lengths;
    for (const uint64_t n : {700u, 1600u, 2900u, 3300u, 5000u, 6500u, 12000u, 33333u, 70000u, 100000u}) {
        const auto a = test::random_words<uint32_t>(rng, n, int(n % 4));
        const auto b = test::random_words<uint32_t>(rng, n - 3, 1);
        const auto product = gmp_window(a, b, 0, a.size() + b.size());
        const auto square = gmp_window(a, a, 0, 2 * n);
        for (const uint64_t tasks : {1, 2, 8}) {
            NttTransform t = for_words(n, tasks);
            lengths.insert(row_length(t));
            SCOPED_TRACE("n " + std::to_string(n) + " tasks " + std::to_string(tasks) + " L " +
                         std::to_string(row_length(t)));
            ProductRun run(t, tasks, &shared_parallelizer());
            for (const Form form : kForms) {
                const bool sq = squares(form);
                const auto& want = sq ? square : product;
                EXPECT_TRUE(same_words(run.run(form, a, sq ? a : b, 0, want.size(), &want), want)) << int(form);
                const uint64_t s = n / 3 + 1, e = want.size() - 5;
                const std::vector<uint32_t> inside(want.begin() + int64_t(s), want.begin() + int64_t(e));
                EXPECT_TRUE(same_words(run.run(form, a, sq ? a : b, s, e, &inside), inside)) << int(form) << " window";
            }
            test::expect_halves(t, run.context(), rng);
        }
    }
    const auto odd = [](uint32_t L) { return (L & (L - 1)) != 0; };
    EXPECT_TRUE(std::any_of(lengths.begin(), lengths.end(), odd)) << "no odd length";
    EXPECT_FALSE(std::all_of(lengths.begin(), lengths.end(), odd)) << "no power-of-two length";
}

// 10^6 words on eight tasks, the forms that take spectra: a forward's
// spectrum read by inverse_fmul and by mul_rf_xf, a square's kept one read
// by mul_rf_xf; and the product of two operands.
TEST_F(C17Operations, AMillionWordsOnEightTasks) {
    std::mt19937_64 rng(1734);
    const uint64_t n = 1000000;
    const auto a = test::random_words<uint32_t>(rng, n, 1);
    const auto b = test::random_words<uint32_t>(rng, n, 0);
    const auto product = gmp_window(a, b, 0, 2 * n);
    const auto square = gmp_window(a, a, 0, 2 * n);
    NttTransform t = for_words(n, 8);
    ASSERT_EQ(t.tasks, 8u);
    SCOPED_TRACE("L " + std::to_string(row_length(t)));
    BuiltTables tables(c17_module, t.params);
    const TransformContext ctx{8, &shared_parallelizer(), nullptr, &tables.set};
    Buffer scratch(t.work_bytes), w(t.spectrum_bytes), kept_a(t.spectrum_bytes), kept_b(t.spectrum_bytes);
    std::vector<uint32_t> out(2 * n);
    t.forward(ctx, scratch.p, kept_b.p, b.data(), n);
    t.forward(ctx, scratch.p, w.p, a.data(), n);
    t.inverse_fmul(ctx, scratch.p, w.p, kept_b.p, out.data(), 0, 2 * n);
    EXPECT_TRUE(same_words(out, product)) << "forward + inverse_fmul";
    t.mul_rf_xf(ctx, scratch.p, out.data(), 0, 2 * n, w.p, a.data(), n, kept_b.p);
    EXPECT_TRUE(same_words(out, product)) << "mul_rf_xf on the forward's spectrum";
    t.sqr_rx_xf(ctx, scratch.p, out.data(), 0, 2 * n, w.p, a.data(), n, kept_a.p);
    EXPECT_TRUE(same_words(out, square)) << "sqr_rx_xf";
    t.mul_rf_xf(ctx, scratch.p, out.data(), 0, 2 * n, w.p, b.data(), n, kept_a.p);
    EXPECT_TRUE(same_words(out, product)) << "mul_rf_xf on the square's spectrum";
    t.mul_rr_xx(ctx, scratch.p, out.data(), 0, 2 * n, w.p, a.data(), n, kept_b.p, b.data(), n);
    EXPECT_TRUE(same_words(out, product)) << "mul_rr_xx";
}

// ---------------------------------------------------------------------------
// Kept spectra

// A spectrum kept by an eight-task square, product or forward on the
// general path serves products on eight other threads at once, round after
// round: every task of the general path fences its streaming stores. Rows
// of a power-of-two length and of an odd one.
TEST_F(C17Operations, AKeptSpectrumOfEightTasksServesOtherThreadsAtOnce) {
    std::mt19937_64 rng(1735);
    for (const ParamRecord& r : {split_row(6, 1, 5), eight_task_row(8, 3, 4)}) {
        SCOPED_TRACE(name_of(r));
        NttTransform t(c17_module, r, 8);
        ASSERT_EQ(t.tasks, 8u);
        BuiltTables tables(c17_module, r);
        test::expect_kept_spectra_serve_other_tasks(t, tables.set, shared_parallelizer(), rng);
    }
}

// mul_rr_xf on the general path keeps the second operand's spectrum: a
// product with it is c times b, not c times a; on one task and on eight.
TEST_F(C17Operations, TheGeneralPathKeepsTheSecondOperandsSpectrum) {
    std::mt19937_64 rng(1736);
    for (const ParamRecord& r : {split_row(8, 3, 4), eight_task_row(6, 1, 5)})
        for (const uint64_t tasks : {1, 8}) {
            SCOPED_TRACE(name_of(r) + " tasks " + std::to_string(tasks));
            NttTransform t(c17_module, r, tasks);
            ASSERT_TRUE(t.large(true));
            BuiltTables tables(c17_module, r);
            const TransformContext ctx{tasks, &shared_parallelizer(), nullptr, &tables.set};
            const uint64_t n = t.bits / 64;
            const auto a = test::random_words<uint32_t>(rng, n, 0);
            const auto b = test::random_words<uint32_t>(rng, n - 2, 3);
            const auto c = test::random_words<uint32_t>(rng, n - 1, 1);
            Buffer scratch(t.work_bytes), w(t.spectrum_bytes), kept(t.spectrum_bytes);
            std::vector<uint32_t> out(a.size() + b.size());
            t.mul_rr_xf(ctx, scratch.p, out.data(), 0, out.size(), w.p, a.data(), a.size(), kept.p, b.data(),
                        b.size());
            EXPECT_EQ(out, gmp_window(a, b, 0, out.size())) << "mul_rr_xf";
            std::vector<uint32_t> by_kept(c.size() + b.size());
            t.mul_rf_xf(ctx, scratch.p, by_kept.data(), 0, by_kept.size(), w.p, c.data(), c.size(), kept.p);
            EXPECT_EQ(by_kept, gmp_window(c, b, 0, by_kept.size())) << "c times the kept spectrum";
        }
}

}  // namespace c17_operations
}  // namespace kvp
