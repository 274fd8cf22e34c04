// The start-up algorithm tables with the program-wide transform tables: a
// product above the basecase/Karatsuba row runs on the floating-point FFT, one
// above the FFT's range on the Vector Transform, and both equal GMP.
#include "algorithms/algorithm_registrations.h"

#include <gmp.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <random>
#include <vector>

#include "algorithms/transform_tables.h"
#include "multiply/algorithm_table.h"
#include "multiply/table_sizers.h"
#include "numbers/number_object.h"
#include "numbers/owning_fixture.h"
#include "transforms/fft/fft_algorithm.h"
#include "transforms/fft/fft_constants.h"
#include "transforms/module_descriptor.h"
#include "transforms/ntt/module_algorithm.h"
#include "transforms/vst/vst_module.h"

namespace kvp {
namespace {

using test::Mpz;

// A product and a square of two floats of `half` words (exponents 5 and -2,
// the second negative: sign 0) through the start-up tables, with each task
// count, against GMP.
void expect_float_products(uint64_t half, std::initializer_list<uint64_t> tasks) {
    std::mt19937_64 rng(half);
    std::vector<uint64_t> wa = test::top_set_words<uint64_t>(rng, half);
    std::vector<uint64_t> wb = test::top_set_words<uint64_t>(rng, half);
    const BigFloat<uint64_t> a = test::float_view(wa, 5), b = test::float_view(wb, -2, 0);
    Mpz x, y, expected, got;
    test::mpz_from_words<uint64_t>(x, wa.data(), half);
    test::mpz_from_words<uint64_t>(y, wb.data(), half);
    mpz_mul(expected, x, y);
    for (uint64_t t : tasks) {
        SCOPED_TRACE(t);
        BigFloatO<uint64_t> product;
        product.set_mul(a, b, 2 * half, t);
        test::mpz_from_words<uint64_t>(got, product.words, product.length);
        EXPECT_EQ(mpz_cmp(got, expected), 0);
        EXPECT_EQ(product.exponent, 3);
        EXPECT_EQ(product.sign, 0);
    }
    BigFloatO<uint64_t> square;
    square.set_sqr(b, 2 * half, *tasks.begin());
    mpz_mul(expected, y, y);
    test::mpz_from_words<uint64_t>(got, square.words, square.length);
    EXPECT_EQ(mpz_cmp(got, expected), 0);
    EXPECT_EQ(square.exponent, -4);
    EXPECT_EQ(square.sign, 1);
}

TEST(StartUpTables, TenThousandWordFloatProductRunsOnTheFftAndEqualsGmp) {
    build_fft_constants();
    register_multiplication_algorithms();
    constexpr uint64_t half = 5000;  // a product of 10,000 64-bit words
    ASSERT_EQ(&mul_table_basic64().get_basic64(2 * half), &fft_algorithm<uint64_t>());
    EXPECT_NE(acquire_shared_mul_tables(2 * half * 64).fft, nullptr);
    expect_float_products(half, {1, 2});
}

TEST(StartUpTables, HundredThousandWordFloatProductRunsOnTheVectorTransformAndEqualsGmp) {
    build_fft_constants();
    register_multiplication_algorithms();
    constexpr uint64_t half = 50000;  // a product of 100,000 64-bit words
    ASSERT_EQ(&mul_table_basic64().get_basic64(2 * half), &module_algorithm<uint64_t>(vst_module));
    EXPECT_NE(acquire_shared_mul_tables(2 * half * 64).tables_of(vst_module), nullptr);
    expect_float_products(half, {1, 3, 8});
}


// Every registered transform module stands in the registry under its tag
// with its own objects, and those that serve the start-up tables are rows
// of both lists at their largest products, in increasing order.
TEST(StartUpTables, EveryRegisteredModuleIsInTheRegistryAndItsLists) {
    register_multiplication_algorithms();
    const auto& registry = mul_algorithm_registry();
    for (const ModuleDescriptor* module : transform_modules()) {
        SCOPED_TRACE(module->tag);
        const auto it = registry.find(module->tag);
        ASSERT_NE(it, registry.end());
        const AlgorithmSlots own = module_algorithm_slots(*module);
        EXPECT_EQ(it->second.basic32, own.basic32);
        EXPECT_EQ(it->second.basic64, own.basic64);
        EXPECT_EQ(it->second.swap32, own.swap32);
        EXPECT_EQ(it->second.swap64, own.swap64);
        EXPECT_EQ(own.swap32 != nullptr, module->far_form);
        for (const AlgorithmList* list : {&basic_algorithm_list(), &swap_algorithm_list()}) {
            const auto row =
                std::find_if(list->begin(), list->end(), [&](const auto& r) { return r.first == module->tag; });
            EXPECT_EQ(row != list->end(), module->start_tables);
            if (row != list->end()) {
                EXPECT_EQ(row->second, module->max_bits);
            }
        }
    }
    for (const AlgorithmList* list : {&basic_algorithm_list(), &swap_algorithm_list()}) {
        for (size_t i = 1; i < list->size(); i++) EXPECT_LT((*list)[i - 1].second, (*list)[i].second);
    }
}

}  // namespace
}  // namespace kvp
