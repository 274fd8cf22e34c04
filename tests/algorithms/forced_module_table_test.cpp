// The forced table of a module: its rows, what it leaves behind, and float
// products of 5,000 words through it equal to GMP's, counted in the module.
// One row per module; a module without drivers skips its products.
#include <gmp.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "algorithms/algorithm_registrations.h"
#include "algorithms/forced_module_table.h"
#include "multiply/algorithm_table.h"
#include "multiply/bkt_algorithm.h"
#include "multiply/product_table_scope.h"
#include "multiply/reference_algorithm.h"
#include "numbers/number_object.h"
#include "numbers/owning_fixture.h"
#include "transforms/ntt/module_algorithm.h"
#include "transforms/ntt/ntt_transform.h"

namespace kvp {
namespace {

using test::ForcedModuleTable;
using test::ModuleOperationCount;
using test::Mpz;

class ForcedModuleTableTest : public testing::TestWithParam<test::ForcedModule> {
protected:
    void SetUp() override { register_multiplication_algorithms(); }
    const ModuleDescriptor& module() const { return *GetParam().module; }
};
INSTANTIATE_TEST_SUITE_P(Modules, ForcedModuleTableTest, testing::ValuesIn(test::forced_modules),
                         [](const auto& info) { return std::string(info.param.name); });

constexpr uint64_t kProductWords = 5000;

template <typename W>
void expect_forced_rows(const ModuleDescriptor& module) {
    constexpr uint64_t bits = 8 * sizeof(W);
    const uint64_t bkt_words = test::kForcedBktBits / bits;
    const AlgorithmTable& table = product_table<W>();
    ASSERT_EQ(table.rows().size(), 2u);
    EXPECT_EQ(table.rows()[0].threshold, bkt_words);
    EXPECT_EQ(&table.get_algorithm(bkt_words), &bkt_algorithm<W>());
    EXPECT_EQ(&table.get_algorithm(bkt_words + 1), &module_algorithm<W>(module));
    EXPECT_EQ(table.rows()[1].threshold, module_algorithm<W>(module).max_bits / bits);
}

// Built for every module, drivers or not: the rows of both word sizes, the
// module's blocks in the shared set, and the tables in place before (the
// start-up ones, or a test's own) back at the end.
TEST_P(ForcedModuleTableTest, PutsBktThenTheModuleInPlaceAndRestoresWhatWasThere) {
    const AlgorithmTable& start32 = mul_table_basic32();
    const AlgorithmTable& start64 = mul_table_basic64();
    {
        ForcedModuleTable forced(module(), 2 * kProductWords * 64);
        EXPECT_EQ(forced.table<uint32_t>().rows()[0].threshold, 324u);
        EXPECT_EQ(forced.table<uint64_t>().rows()[0].threshold, 162u);
        expect_forced_rows<uint32_t>(module());
        expect_forced_rows<uint64_t>(module());
        EXPECT_NE(forced.tables().tables_of(module()), nullptr);
        EXPECT_GE(forced.tables().limit, 2 * kProductWords * 64);
        // The set the scope took holds the FFT's tables too: it stays the
        // program-wide set after the scope.
        EXPECT_NE(forced.tables().fft, nullptr);
    }
    EXPECT_EQ(&product_table<uint32_t>(), &start32);
    EXPECT_EQ(&product_table<uint64_t>(), &start64);

    AlgorithmTable own("Own", 64);
    own.add(10, &bkt_algorithm<uint64_t>());
    test::TableScope<uint64_t> outer(own);
    { ForcedModuleTable forced(module(), 1 << 20); }
    EXPECT_EQ(&product_table<uint64_t>(), &own);
    EXPECT_EQ(&product_table<uint32_t>(), &start32);
}

// a * b (or a^2) through the self-contained float product at a precision
// that keeps every word, against GMP.
template <typename W>
void expect_float_product(std::mt19937_64& rng, bool square, uint64_t tasks) {
    SCOPED_TRACE(testing::Message() << 8 * sizeof(W) << "-bit words, " << (square ? "square" : "product") << ", " << tasks
                                    << " tasks");
    std::vector<W> wa = test::top_set_words<W>(rng, kProductWords);
    std::vector<W> wb = test::top_set_words<W>(rng, kProductWords - 37);
    const BigFloat<W> a = test::float_view(wa, -3, 1);
    const BigFloat<W> b = test::float_view(wb, 11, 0);
    const BigFloat<W>& second = square ? a : b;
    BigFloatO<W> r;
    if (square) {
        r.set_sqr(a, 3 * kProductWords, tasks);
    } else {
        r.set_mul(a, b, 3 * kProductWords, tasks);
    }
    const std::vector<W> want = test::gmp_product(wa, square ? wa : wb);
    Mpz expected, got;
    test::mpz_from_words<W>(expected, want.data(), want.size());
    test::mpz_from_words<W>(got, r.words, r.length);
    EXPECT_EQ(mpz_cmp(got, expected), 0) << "the product differs from GMP's";
    EXPECT_EQ(r.exponent, a.exponent + second.exponent);
    EXPECT_EQ(r.sign, square ? 1 : 0);
}

TEST_P(ForcedModuleTableTest, FloatProductsAndSquaresOf5000WordsEqualGmp) {
    if (!test::module_runs_products(module())) GTEST_SKIP() << GetParam().drivers << " are not available yet.";
    const NttDrivers* const own = registered_ntt_drivers(module());
    {
        ForcedModuleTable forced(module(), 2 * kProductWords * 64);
        ModuleOperationCount count(module());
        EXPECT_EQ(test::kernels_not_the_programs(module()), "") << "rows on a test's kernels";
        std::mt19937_64 rng(5000);
        for (const bool square : {false, true}) {
            for (const uint64_t tasks : {uint64_t(1), uint64_t(4)}) {
                const uint64_t before = count.operations();
                expect_float_product<uint64_t>(rng, square, tasks);
                EXPECT_GT(count.operations(), before) << "the 64-bit product did not run on " << module().tag;
            }
        }
        const uint64_t before = count.operations();
        expect_float_product<uint32_t>(rng, true, 2);
        expect_float_product<uint32_t>(rng, false, 2);
        EXPECT_GT(count.operations(), before) << "the 32-bit products did not run on " << module().tag;
    }
    EXPECT_EQ(registered_ntt_drivers(module()), own) << "the counting set outlived its scope";
}

}  // namespace
}  // namespace kvp
