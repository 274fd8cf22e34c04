// The owning numbers' products through a given context, which run the
// multiplication framework's front-ends of the views, checked against GMP.
#include <gmp.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "numbers/compute_context.h"
#include "numbers/number_object.h"
#include "numbers/owning_fixture.h"
#include "numbers/residue.h"
#include "support/word_types.h"

namespace kvp {
namespace {

using test::CountingAllocator;
using test::Mpz;

KVP_WORD_TYPED_SUITE(NumberObjectTest);

// Products through a given context (short enough for the basecase).
TYPED_TEST(NumberObjectTest, ProductsThroughAContext) {
    using W = TypeParam;
    std::mt19937_64 rng(6110);
    CountingAllocator allocator;
    ComputeContext context = default_context();
    context.allocator = &allocator;
    for (int trial = 0; trial < 40; trial++) {
        SCOPED_TRACE(trial);
        // Lengths run from 1 to 9, so a product has between 2 and 18 words. This covers both sides
        // of the four-word mark at which the allocator checks below begin.
        const uint64_t na = 1 + rng() % 9, nb = 1 + rng() % 9;
        std::vector<W> wa = test::top_set_words<W>(rng, na), wb = test::top_set_words<W>(rng, nb);
        const BigInt<W> a = test::int_view(wa, uint8_t(rng() % 2)), b = test::int_view(wb, uint8_t(rng() % 2));
        Mpz x, y, expected, got;
        test::mpz_of_int(x, a);
        test::mpz_of_int(y, b);

        BigIntO<W> product, square;
        product.set_mul(context, a, b);
        square.set_sqr(context, a);
        mpz_mul(expected, x, y);
        test::mpz_of_int(got, product);
        EXPECT_EQ(mpz_cmp(got, expected), 0);
        mpz_mul(expected, x, x);
        test::mpz_of_int(got, square);
        EXPECT_EQ(mpz_cmp(got, expected), 0);
        // Ownership is checked from five product words on: 2 x 3 words must record the context's
        // allocator, while for 2 x 2 nothing is asserted about it.
        if (na + nb > 4) {
            EXPECT_EQ(product.heap_allocator, &allocator);
        }

        // Exact floats: exponents add, residues multiply.
        const ExactFloat<W> ea = test::exact_float_view(wa, int64_t(rng() % 7) - 3, uint8_t(rng() % 2));
        // The cast to a signed type comes before the subtraction, so the exponents run from -3 to
        // 3 instead of wrapping around.
        const ExactFloat<W> eb = test::exact_float_view(wb, int64_t(rng() % 7) - 3, uint8_t(rng() % 2));
        ExactFloatO<W> exact;
        exact.set_mul(context, ea, eb);
        EXPECT_EQ(exact.exponent, ea.exponent + eb.exponent);
        // Residues are compared in canonical form because two different representatives can stand
        // for the same class.
        EXPECT_EQ(residue_canonical(exact.residue),
                  test::gmp_signed_residue(exact.words, exact.length, exact.exponent, exact.sign));
        // The same context is passed as for the integers, yet the block of an exact product is
        // expected to belong to the default allocator.
        if (na + nb > 4) {
            EXPECT_EQ(exact.heap_allocator, &default_block_allocator());
        }
        ExactFloatO<W> exact_square;
        exact_square.set_sqr(context, ea);
        EXPECT_EQ(exact_square.exponent, 2 * ea.exponent);
        EXPECT_EQ(exact_square.sign, 1);

        // Floats at a precision that keeps everything.
        const BigFloat<W> fa = test::float_view(wa, int64_t(rng() % 7) - 3), fb = test::float_view(wb, 2, 0);
        BigFloatO<W> f;
        // At most 18 product words arise, far below the precision of 100, so no word is dropped
        // and the comparison can be exact.
        f.set_mul(context, fa, fb, 100);
        EXPECT_GE(f.capacity, BigFloatO<W>::product_room(fa, fb, 100));
        Mpz fx, fy;
        // Scaling by the lowest possible exponent, -3, keeps the integer whole. The scales add
        // under multiplication: -3 + 0 for the product and -3 - 3 = -6 for the square.
        test::mpz_of_scaled(fx, fa, -3);
        test::mpz_of_scaled(fy, fb, 0);
        mpz_mul(expected, fx, fy);
        test::mpz_of_scaled(got, f, -3);
        EXPECT_EQ(mpz_cmp(got, expected), 0);
        BigFloatO<W> fs;
        fs.set_sqr(context, fa, 100);
        mpz_mul(expected, fx, fx);
        test::mpz_of_scaled(got, fs, -6);
        EXPECT_EQ(mpz_cmp(got, expected), 0);
    }
}

}  // namespace
}  // namespace kvp
