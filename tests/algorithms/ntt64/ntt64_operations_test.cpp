// The 64-bit NTT's operations at the sizes of real products: the path each
// operation takes, spectra that do not depend on it, products of 10^4, 10^5
// and 10^6 words on every task count and framework, and the half-length
// product through the class's two halves.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "algorithms/algorithm_registrations.h"
#include "algorithms/forced_module_table.h"
#include "algorithms/ntt/ntt_product_runs.h"
#include "algorithms/transform_tables.h"
#include "multiply/param_record.h"
#include "numbers/compute_context.h"
#include "numbers/number_object.h"
#include "numbers/owning_fixture.h"
#include "platform/parallel/parallel_framework.h"
#include "platform/parallel/shared_parallelizer.h"
#include "transforms/module_transform.h"
#include "transforms/ntt/module_algorithm.h"
#include "transforms/ntt/ntt_operation_paths.h"
#include "transforms/ntt/ntt_transform.h"
#include "transforms/ntt64/ntt64_drivers.h"
#include "transforms/ntt64/ntt64_module.h"

namespace kvp {
namespace ntt64_operations {

using namespace test::product_runs;

bool same_words(const std::vector<uint32_t>& got, const std::vector<uint32_t>& want) {
    return got.size() == want.size() && std::memcmp(got.data(), want.data(), 4 * want.size()) == 0;
}

// The transform the module picks for products of n 64-bit words.
NttTransform for_words(uint64_t n, uint64_t tasks) {
    return NttTransform::from_length(ntt64_module, 128 * n, tasks);
}

// ---------------------------------------------------------------------------
// The path

// The direct body needs the cyclic form, every row in one data buffer and
// the in-cache levels; two operands need a row level more.
TEST(Ntt64Operations, ThePlainFormAloneTakesTheDirectBodyAndTwoOperandsNeedALevelMore) {
    using Paths = NttOperationPaths<Ntt64Family>;
    Ntt64FamilyLayout l;
    l.outer_levels = 6;
    l.row_levels = 6;
    l.incache_levels = 6;
    EXPECT_TRUE(Paths::takes_direct_body(l, true, 1));   // sqr
    EXPECT_FALSE(Paths::takes_direct_body(l, true, 2));  // mul
    EXPECT_FALSE(Paths::takes_direct_body(l, false, 1));
    l.row_levels = 7;
    EXPECT_TRUE(Paths::takes_direct_body(l, true, 2));
    EXPECT_FALSE(Paths::takes_direct_body(l, false, 1));
    EXPECT_FALSE(Paths::takes_direct_body(l, false, 2));
    l.incache_levels = 5;
    EXPECT_FALSE(Paths::takes_direct_body(l, true, 1));
    l.incache_levels = 6;
    l.row_levels = 5;
    EXPECT_FALSE(Paths::takes_direct_body(l, true, 1));
}

// The forward spectrum of one operand is the same word for word whether the
// direct body (one task) or the column and row phases (several) wrote it,
// so a spectrum kept on one task count serves products on another; the
// squaring inverse in place on the split path is exact.
TEST(Ntt64Operations, SpectraAreTheSameOnTheDirectAndTheSplitPath) {
    std::mt19937_64 rng(6411);
    for (const uint64_t n : {2000u, 3000u}) {
        NttTransform one = for_words(n, 1), many = for_words(n, 8);
        SCOPED_TRACE(n);
        ASSERT_FALSE(one.large(false));
        ASSERT_GT(many.tasks, 1u);
        BuiltTables tables(ntt64_module, one.params);
        const TransformContext ctx1{1, &shared_parallelizer(), nullptr, &tables.set};
        const TransformContext ctx8{8, &shared_parallelizer(), nullptr, &tables.set};
        const uint64_t F = one.bits / 32;
        const auto a = test::random_words<uint32_t>(rng, F / 2, 2);
        Buffer scratch(many.work_bytes), direct(one.spectrum_bytes), split(one.spectrum_bytes);
        one.forward(ctx1, scratch.p, direct.p, a.data(), a.size());
        many.forward(ctx8, scratch.p, split.p, a.data(), a.size());
        EXPECT_EQ(std::memcmp(direct.p, split.p, one.spectrum_bytes), 0);
        std::vector<uint32_t> out(F);
        many.inverse_fsqr(ctx8, scratch.p, split.p, split.p, out.data(), 0, F);
        EXPECT_TRUE(same_words(out, gmp_window(a, a, 0, F)));
    }
}

// ---------------------------------------------------------------------------
// Products at the sizes of real products

// Every task count from one to eight on every framework writes GMP's words.
void expect_every_task_count_and_framework(uint64_t n, std::mt19937_64& rng, std::initializer_list<Form> forms) {
    const auto a = test::random_words<uint32_t>(rng, 2 * n, 0);
    const auto b = test::random_words<uint32_t>(rng, 2 * n - 5, 3);
    const auto product = gmp_window(a, b, 0, a.size() + b.size());
    const auto square = gmp_window(a, a, 0, 2 * a.size());
    for (const char* name : framework_names()) {
        SCOPED_TRACE(name);
        const std::unique_ptr<Parallelizer> parallelizer = create_framework(name)->make_parallelizer();
        for (uint64_t tasks = 1; tasks <= 8; ++tasks) {
            SCOPED_TRACE("tasks " + std::to_string(tasks));
            NttTransform t = for_words(n, tasks);
            ProductRun runs(t, tasks, parallelizer.get());
            for (const Form form : forms) {
                const bool sq = test::squares(form);
                const auto& want = sq ? square : product;
                EXPECT_TRUE(same_words(runs.run(form, a, sq ? a : b, 0, want.size(), &want), want)) << int(form);
            }
        }
    }
}

TEST(Ntt64Operations, TenThousandWordsOnEveryTaskCountAndFramework) {
    std::mt19937_64 rng(6412);
    ASSERT_TRUE(for_words(10000, 1).large(false));
    expect_every_task_count_and_framework(10000, rng, {Form::sqr_r_x, Form::sqr_rx_xf, Form::mul_rf_xf,
                                                       Form::mul_rr_xx, Form::mul_rr_xf, Form::forward_fsqr,
                                                       Form::forward_fmul});
}

TEST(Ntt64Operations, AHundredThousandWordsOnEveryTaskCountAndFramework) {
    std::mt19937_64 rng(6413);
    expect_every_task_count_and_framework(100000, rng, {Form::sqr_r_x, Form::mul_rr_xx});
}

TEST(Ntt64Operations, AMillionWordsProductAndSquareOnOneAndEightTasks) {
    std::mt19937_64 rng(6414);
    const uint64_t n = 1000000;
    const auto a = test::random_words<uint32_t>(rng, 2 * n, 1);
    const auto b = test::random_words<uint32_t>(rng, 2 * n, 0);
    const auto product = gmp_window(a, b, 0, 4 * n);
    const auto square = gmp_window(a, a, 0, 4 * n);
    for (const uint64_t tasks : {1, 8}) {
        SCOPED_TRACE(tasks);
        NttTransform t = for_words(n, tasks);
        BuiltTables tables(ntt64_module, t.params);
        const TransformContext ctx{tasks, &shared_parallelizer(), nullptr, &tables.set};
        Buffer scratch(t.work_bytes), w(t.spectrum_bytes), k(t.spectrum_bytes);
        std::vector<uint32_t> out(4 * n);
        t.mul_rr_xx(ctx, scratch.p, out.data(), 0, 4 * n, w.p, a.data(), a.size(), k.p, b.data(), b.size());
        EXPECT_TRUE(same_words(out, product)) << "product";
        t.sqr_r_x(ctx, scratch.p, out.data(), 0, 4 * n, w.p, a.data(), a.size());
        EXPECT_TRUE(same_words(out, square)) << "square";
    }
}

// ---------------------------------------------------------------------------
// The half-length product

// The module's CRT product runs the transform one level shorter, whose
// negacyclic half goes through the twisted column phases, at sizes whose
// full-length transform would take the direct body.
TEST(Ntt64Operations, TheCrtProductMatchesGmpAtDirectSizes) {
    std::mt19937_64 rng(6415);
    test::expect_crt_products(
        module_algorithm<uint64_t>(ntt64_module), {600, 2500, 7000},
        [](uint64_t words) -> TransformTableSet& { return acquire_shared_mul_tables(64 * words); }, rng);
}

// A float product of 10^5 words with every product above the
// basecase/Karatsuba row on the 64-bit NTT, counted there, against GMP.
TEST(Ntt64Operations, AFloatProductOfAHundredThousandWordsThroughTheForcedTableEqualsGmp) {
    register_multiplication_algorithms();
    const uint64_t n = 100000;
    test::ForcedModuleTable forced(ntt64_module, 2 * n * 64);
    test::ModuleOperationCount count(ntt64_module);
    std::mt19937_64 rng(6416);
    std::vector<uint64_t> wa = test::top_set_words<uint64_t>(rng, n);
    std::vector<uint64_t> wb = test::top_set_words<uint64_t>(rng, n - 21);
    const BigFloat<uint64_t> a = test::float_view(wa, -5, 1);
    const BigFloat<uint64_t> b = test::float_view(wb, 9, 0);
    BigFloatO<uint64_t> r;
    r.set_mul(a, b, 3 * n, 4);
    EXPECT_GT(count.operations(), 0u);
    const std::vector<uint64_t> want = gmp_window(wa, wb, 0, wa.size() + wb.size());
    ASSERT_EQ(r.length, want.size());
    EXPECT_EQ(std::memcmp(r.words, want.data(), 8 * want.size()), 0) << "the product differs from GMP's";
    EXPECT_EQ(r.exponent, a.exponent + b.exponent);
    EXPECT_EQ(r.sign, 0);
}

}  // namespace ntt64_operations
}  // namespace kvp
