// Code 17's whole products in one pass, through its own drivers and the
// transform class, against GMP: the eight operations on the smallest
// single-pass row of every (primes, odd factor) pair of the rows, on one
// task, whole and in a window above word 0; the same words under every
// parallel framework; the kept spectrum of a product serving another
// product; the spectra the keeping products keep are the forward's. A
// spoiled kept spectrum caught by the coefficient check, products through
// the product table and that a forward keeps the transform of the points:
// with every family's, in algorithms/ntt/family_products_test.cpp. Every
// product runs on the program's own kernel classes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "algorithms/algorithm_registrations.h"
#include "algorithms/c17/c17_product_rows.h"
#include "algorithms/forced_module_table.h"
#include "algorithms/ntt/ntt_product_runs.h"
#include "core/exceptions.h"
#include "multiply/algorithm_table.h"
#include "multiply/mul_algorithm.h"
#include "multiply/param_record.h"
#include "numbers/compute_context.h"
#include "platform/parallel/parallel_framework.h"
#include "platform/parallel/shared_parallelizer.h"
#include "transforms/c17/c17_module.h"
#include "transforms/c17/kernels/c17_program_kernels.h"
#include "transforms/c17/tables/c17_prime_sets.h"
#include "transforms/module_descriptor.h"
#include "transforms/ntt/module_algorithm.h"
#include "transforms/ntt/ntt_transform.h"
#include "transforms/table_records.h"

namespace kvp {
namespace c17_products {

using namespace test::product_runs;

std::string name_of(const ParamRecord& r) { return test::record_name(r); }

// The program's kernel table, as the module's start-up builds it, for
// every test here: a test before may have left another.
class C17Products : public testing::Test {
protected:
    void SetUp() override { c17_build_program_kernel_table(); }
};

// A pair of the rows as a test's parameter, named "n6b1".
class C17PairTest : public C17Products, public testing::WithParamInterface<std::pair<int, int>> {};
std::string pair_name(const testing::TestParamInfo<std::pair<int, int>>& info) {
    return "n" + std::to_string(info.param.first) + "b" + std::to_string(info.param.second);
}


// Every operation (the forwards within the products that take spectra),
// whole and in a window above word 0, against GMP.
void expect_operations(ProductRun& run, uint64_t F, std::mt19937_64& rng) {
    int pattern = 0;
    for (Form form : kForms) {
        SCOPED_TRACE("form " + std::to_string(int(form)));
        const auto [a, b] = test::form_operands(form, F, rng, pattern++ % 4);
        const uint64_t e = a.size() + b.size();
        const auto whole = gmp_window(a, b, 0, e);
        EXPECT_TRUE(same_words(run.run(form, a, b, 0, e, &whole), whole)) << "whole";
        const uint64_t s = a.size() / 3 + 1;
        const std::vector<uint32_t> inside(whole.begin() + int64_t(s), whole.end() - 5);
        EXPECT_TRUE(same_words(run.run(form, a, b, s, e - 5, &inside), inside)) << "window";
    }
    // Runs of ones: the largest coefficients, carries through whole rows.
    const std::vector<uint32_t> ones(F / 2, ~uint32_t(0));
    EXPECT_TRUE(same_words(run.run(Form::sqr_r_x, ones, ones, 0, F), gmp_window(ones, ones, 0, F))) << "ones";
    EXPECT_TRUE(same_words(run.run(Form::mul_rr_xf, ones, ones, 0, F), gmp_window(ones, ones, 0, F))) << "ones";
}

class C17PairProducts : public C17PairTest {};
INSTANTIATE_TEST_SUITE_P(C17Rows, C17PairProducts, testing::ValuesIn(test::c17_row_pairs()), pair_name);

// Every pair's smallest single-pass row, odd lengths among them: all eight
// operations on one task are GMP's words. C17RowPairs below sees that every
// pair has such a row.
TEST_P(C17PairProducts, EveryOperationOfTheSmallestSinglePassRowMatchesGmp) {
    const auto [p, m] = GetParam();
    const std::optional<ParamRecord> r = test::c17_smallest_single_pass_row(p, m);
    ASSERT_TRUE(r.has_value()) << "no single-pass row for (" << p << ", " << m << ")";
    SCOPED_TRACE(name_of(*r));
    NttTransform t(c17_module, *r, 1);
    ASSERT_FALSE(t.large(true));
    ProductRun run(t, 1, &shared_parallelizer());
    std::mt19937_64 rng(1700 + uint64_t(p * 8 + m));
    expect_operations(run, t.bits / 32, rng);
}

// The words of one product and the bytes of the spectrum it keeps (none
// for the forms that keep none).
struct KeptRun {
    std::vector<uint32_t> words;
    std::vector<unsigned char> kept;
};

KeptRun run_keeping(NttTransform& t, const TransformContext& ctx, Form form, const std::vector<uint32_t>& a,
                    const std::vector<uint32_t>& b) {
    Buffer scratch(t.work_bytes), w(t.spectrum_bytes), k(t.spectrum_bytes);
    const uint64_t na = a.size(), nb = b.size(), e = na + nb;
    KeptRun run{std::vector<uint32_t>(e), {}};
    uint32_t* o = run.words.data();
    switch (form) {
        case Form::sqr_r_x: t.sqr_r_x(ctx, scratch.p, o, 0, e, w.p, a.data(), na); break;
        case Form::sqr_rx_xf: t.sqr_rx_xf(ctx, scratch.p, o, 0, e, w.p, a.data(), na, k.p); break;
        case Form::mul_rr_xx: t.mul_rr_xx(ctx, scratch.p, o, 0, e, w.p, a.data(), na, k.p, b.data(), nb); break;
        case Form::mul_rr_xf: t.mul_rr_xf(ctx, scratch.p, o, 0, e, w.p, a.data(), na, k.p, b.data(), nb); break;
        default: ADD_FAILURE() << "not a form of slots 0, 4 and 5: " << int(form); return run;
    }
    if (form == Form::sqr_rx_xf || form == Form::mul_rr_xf) run.kept.assign(k.bytes(), k.bytes() + t.spectrum_bytes);
    return run;
}

// The products on the fused slots (0, 4 and 5) write GMP's words, and the
// spectrum a keeping product keeps (the square's operand, the product's
// second) is the forward's of that operand byte for byte, so a product and
// a forward can serve each other's consumers: random operands and runs of
// ones (the largest coefficients), on every pair's smallest single-pass
// row.
class C17KeepingProducts : public C17PairTest {};
INSTANTIATE_TEST_SUITE_P(C17Rows, C17KeepingProducts, testing::ValuesIn(test::c17_row_pairs()), pair_name);

TEST_P(C17KeepingProducts, WriteGmpsWordsAndKeepTheForwardsSpectrum) {
    const auto [p, m] = GetParam();
    const std::optional<ParamRecord> r = test::c17_smallest_single_pass_row(p, m);
    ASSERT_TRUE(r.has_value()) << "no single-pass row for (" << p << ", " << m << ")";
    SCOPED_TRACE(name_of(*r));
    NttTransform t(c17_module, *r, 1);
    BuiltTables tables(c17_module, *r);
    const TransformContext ctx{1, &shared_parallelizer(), nullptr, &tables.set};
    std::mt19937_64 rng(1720 + uint64_t(p * 8 + m));
    const uint64_t F = t.bits / 32;
    const std::vector<uint32_t> ones(F / 2, ~uint32_t(0));
    for (const Form form : {Form::sqr_r_x, Form::sqr_rx_xf, Form::mul_rr_xx, Form::mul_rr_xf}) {
        for (const bool all_ones : {false, true}) {
            SCOPED_TRACE("form " + std::to_string(int(form)) + (all_ones ? " ones" : " random"));
            const auto [a, b] =
                all_ones ? std::make_pair(ones, ones) : test::form_operands(form, F, rng, int(form) % 4);
            const KeptRun run = run_keeping(t, ctx, form, a, b);
            EXPECT_TRUE(same_words(run.words, gmp_window(a, b, 0, a.size() + b.size()))) << "GMP's words";
            if (run.kept.empty()) continue;
            const std::vector<uint32_t>& second = form == Form::sqr_rx_xf ? a : b;
            Buffer scratch(t.work_bytes), spectrum(t.spectrum_bytes);
            t.forward(ctx, scratch.p, spectrum.p, second.data(), second.size());
            EXPECT_EQ(std::memcmp(run.kept.data(), spectrum.p, t.spectrum_bytes), 0) << "the forward's spectrum";
        }
    }
}

// Every pair of the rows has a single-pass row, so that none of the pair
// tests above passes by having nothing to run: the fourteen pairs of six
// to nine primes.
TEST(C17RowPairs, EachHasASinglePassRow) {
    const auto pairs = test::c17_row_pairs();
    EXPECT_EQ(pairs.size(), 14u);
    for (const auto& [p, m] : pairs) {
        EXPECT_GE(p, 6);
        const std::optional<ParamRecord> r = test::c17_smallest_single_pass_row(p, m);
        ASSERT_TRUE(r.has_value()) << "(" << p << ", " << m << ")";
        EXPECT_FALSE(NttTransform(c17_module, *r, 1).large(true)) << name_of(*r);
    }
}

// The same words on every parallel framework's parallelizer, every
// operation, on the smallest single-pass rows of three pairs.
TEST_F(C17Products, EveryFrameworkWritesTheSameWords) {
    std::mt19937_64 rng(1710);
    for (const ParamRecord& r : test::c17_spread_rows(true)) {
        SCOPED_TRACE(name_of(r));
        NttTransform t(c17_module, r, 1);
        const uint64_t F = t.bits / 32;
        for (const char* name : framework_names()) {
            SCOPED_TRACE(name);
            const std::unique_ptr<ParallelFramework> framework = create_framework(name);
            const std::unique_ptr<Parallelizer> parallelizer = framework->make_parallelizer();
            ProductRun run(t, 1, parallelizer.get());
            for (Form form : kForms) {
                const auto [a, b] = test::form_operands(form, F, rng, 1);
                const auto want = gmp_window(a, b, 0, a.size() + b.size());
                EXPECT_TRUE(same_words(run.run(form, a, b, 0, want.size(), &want), want)) << int(form);
            }
        }
    }
}

// More tasks give the one-task words: every operation at two and at eight
// tasks (as many as the row grants), on the smallest single-pass rows of two
// pairs, through the general path.
TEST_F(C17Products, MoreTasksWriteTheOneTaskWords) {
    std::mt19937_64 rng(1715);
    for (const ParamRecord& r : test::c17_spread_rows(false)) {
        for (const uint64_t tasks : {2, 8}) {
            SCOPED_TRACE(name_of(r) + " tasks " + std::to_string(tasks));
            NttTransform t(c17_module, r, tasks);
            ASSERT_GE(t.tasks, 2u);
            ProductRun run(t, tasks, &shared_parallelizer());
            const uint64_t F = t.bits / 32;
            for (Form form : kForms) {
                const auto [a, b] = test::form_operands(form, F, rng, 2);
                const auto want = gmp_window(a, b, 0, a.size() + b.size());
                EXPECT_TRUE(same_words(run.run(form, a, b, 0, want.size(), &want), want)) << int(form);
            }
        }
    }
}

// mul_rr_xf keeps the second operand's spectrum: a product with it is the
// second operand's product, not the first's. The spectrum is kept by slot
// 5 and read by slot 6.
TEST_F(C17Products, MulKeepKeepsTheSecondOperandsSpectrum) {
    std::mt19937_64 rng(1711);
    int ran = 0;
    for (const auto& [p, m] : test::c17_row_pairs()) {
        const std::optional<ParamRecord> r = test::c17_smallest_single_pass_row(p, m);
        ASSERT_TRUE(r.has_value()) << "no single-pass row for (" << p << ", " << m << ")";
        ++ran;
        SCOPED_TRACE(name_of(*r));
        NttTransform t(c17_module, *r, 1);
        BuiltTables tables(c17_module, *r);
        const TransformContext ctx{1, &shared_parallelizer(), nullptr, &tables.set};
        const uint64_t F = t.bits / 32, n = F / 2;
        const auto a = test::random_words<uint32_t>(rng, n, 0);
        const auto b = test::random_words<uint32_t>(rng, n - 2, 3);
        const auto c = test::random_words<uint32_t>(rng, n - 1, 1);
        Buffer scratch(t.work_bytes), w(t.spectrum_bytes), kept(t.spectrum_bytes);
        std::vector<uint32_t> out(a.size() + b.size());
        t.mul_rr_xf(ctx, scratch.p, out.data(), 0, out.size(), w.p, a.data(), a.size(), kept.p, b.data(), b.size());
        EXPECT_EQ(out, gmp_window(a, b, 0, out.size())) << "mul_rr_xf";
        std::vector<uint32_t> by_kept(c.size() + b.size());
        t.mul_rf_xf(ctx, scratch.p, by_kept.data(), 0, by_kept.size(), w.p, c.data(), c.size(), kept.p);
        EXPECT_EQ(by_kept, gmp_window(c, b, 0, by_kept.size())) << "c times the kept spectrum";
        EXPECT_NE(by_kept, gmp_window(c, a, 0, by_kept.size())) << "the first operand's spectrum was kept";
    }
    EXPECT_EQ(ran, int(test::c17_row_pairs().size()));
}

}  // namespace c17_products
}  // namespace kvp
