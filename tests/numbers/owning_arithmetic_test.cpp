// In-place arithmetic of owning numbers (BasicIntO products, sums,
// differences, powers and division; word and power-of-two multiplication and
// shifts of number objects; exact-float sums): results against GMP, residues
// against GMP, and when the storage is kept or replaced.
#include <gmp.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "core/exceptions.h"
#include "numbers/basic_int_o.h"
#include "numbers/compute_context.h"
#include "numbers/number_object.h"
#include "numbers/residue.h"
#include "owning_fixture.h"
#include "support/expect_exception.h"
#include "support/word_types.h"

namespace kvp {
namespace {

using test::CountingAllocator;
using test::Mpz;

// Builds number objects from random or hand-picked words, applies one in-place operation, and
// compares the outcome with the same calculation done by GMP on the original words. Most checks
// run through expect_value, which tests value, normal form and stored residue together. Storage is
// judged separately, by comparing the block pointer or capacity before and after. Generators have
// fixed seeds, so a trial number in a failure names the same inputs on each run; an extra rng()
// call shifts the inputs of all later draws in that test.
KVP_WORD_TYPED_SUITE(OwningArithmeticTest);

// Zero means that the stored residue agrees with the words. The final modulo maps 2^61-1 itself to
// 0, so either representation of a zero difference passes.
template <typename W>
uint64_t canonical_error(const BasicInt<W>& x) {
    return residue_canonical(x.hash_error()) % test::kMersenne61;
}

// Copies the words into a new default block. The words must hold a non-zero value, because the
// constructor throws on zero, and that includes an empty vector.
template <typename W>
BasicIntO<W> basic_from(const std::vector<W>& w) {
    return BasicIntO<W>(w.data(), w.size());
}

// Three independent checks: equal values alone would still accept zero words on top or a residue
// that was not updated along with the words. A length of 0 is let through because a quotient can
// be zero.
template <typename W>
void expect_value(const BasicInt<W>& x, mpz_srcptr expected) {
    Mpz got;
    test::mpz_from_words<W>(got, x.words, x.length);
    EXPECT_EQ(mpz_cmp(got, expected), 0);
    EXPECT_TRUE(x.length == 0 || x.words[x.length - 1] != 0) << "not normalised";
    EXPECT_EQ(canonical_error(x), 0u) << "residue";
}

// Puts the action last, so that a lambda at the call site can follow the two expected strings. E
// is given explicitly and the lambda type is deduced.
template <class E>
void expect_failure(const char* function, const char* message, auto&& action) {
    test::expect_string_exception<E>(action, function, message);
}

TYPED_TEST(OwningArithmeticTest, BasicIntOFromValuesAndWords) {
    using W = TypeParam;
    constexpr bool narrow = sizeof(W) == 4;
    BasicIntO<W> big(uint64_t(0x123456789ABCDEF0ull));
    EXPECT_EQ(big.capacity, 4u);
    EXPECT_EQ(big.words, big.block);
    EXPECT_EQ(big.allocator, &default_block_allocator());
    // The value needs 61 bits, so it takes two 32-bit words or one 64-bit word, while the capacity
    // asserted above is 4 for both widths.
    EXPECT_EQ(big.length, narrow ? 2u : 1u);
    EXPECT_EQ(big.residue, residue_fold(0x123456789ABCDEF0ull));
    BasicIntO<W> small(uint64_t(7));
    EXPECT_EQ(small.length, 1u);
    EXPECT_EQ(small.words[0], W(7));
    EXPECT_EQ(small.capacity, 4u);

    // From words: top zero words dropped, residue of the value.
    const std::vector<W> w = {7, 0, 0, 0, 0};
    BasicIntO<W> seven = basic_from(w);
    EXPECT_EQ(seven.length, 1u);
    // Capacity follows the number of words passed in, 5 + 2 = 7, not the single word left once the
    // zeros on top are dropped.
    EXPECT_EQ(seven.capacity, 7u);
    EXPECT_EQ(canonical_error(seven), 0u);
    std::mt19937_64 rng(1);
    const std::vector<W> r = test::top_set_words<W>(rng, 33);
    BasicIntO<W> random = basic_from(r);
    EXPECT_EQ(random.length, 33u);
    EXPECT_EQ(residue_canonical(random.residue), test::gmp_residue(r.data(), r.size()));

    expect_failure<UnsupportedZeroException>("BasicIntO::BasicIntO()", "Zero was encountered.",
                                             [] { BasicIntO<W> z(uint64_t(0)); });
    const std::vector<W> zeros(3, 0);
    expect_failure<UnsupportedZeroException>("BasicIntO::BasicIntO()", "Zero was encountered.",
                                             [&] { BasicIntO<W> z(zeros.data(), zeros.size()); });
    // A count of 0 is treated as the value zero even though the pointer is valid.
    expect_failure<UnsupportedZeroException>("BasicIntO::BasicIntO()", "Zero was encountered.",
                                             [&] { BasicIntO<W> z(zeros.data(), 0); });
}

TYPED_TEST(OwningArithmeticTest, BasicIntOMovesAssignsAndResets) {
    using W = TypeParam;
    std::mt19937_64 rng(2);
    const std::vector<W> w = test::top_set_words<W>(rng, 9);
    BasicIntO<W> a = basic_from(w);
    // Remembered so that the moves below can be shown to hand over this very block; equal contents
    // alone would not rule out a copy.
    W* const block = a.block;

    BasicIntO<W> b(std::move(a));
    EXPECT_EQ(b.block, block);
    EXPECT_EQ(b.words, block);
    EXPECT_EQ(b.length, 9u);
    EXPECT_EQ(b.capacity, 11u);
    // The source must give up the pointer as well as the length. Two objects holding the same
    // block would both release it.
    EXPECT_EQ(a.block, nullptr);
    EXPECT_EQ(a.allocator, nullptr);
    EXPECT_EQ(a.length, 0u);
    EXPECT_EQ(a.capacity, 0u);
    BasicIntO<W>& same = b;
    // A move onto itself, reached through a reference. Releasing the target's block before taking
    // the source's would lose the value here.
    b = std::move(same);
    EXPECT_EQ(b.block, block);
    EXPECT_EQ(b.length, 9u);

    // A moved-from number can be assigned again.
    a = std::move(b);
    EXPECT_EQ(a.block, block);

    // assign: a fresh default block of length + 2 words, also from a view
    // into its own block.
    BasicInt<W> top = a;
    // The view covers words 4 to 8 of the nine in a's own block. Its residue was copied from the
    // whole number, so it must be recomputed after the pointer and length change.
    top.words += 4;
    top.length = 5;
    top.rehash();
    // The source lies inside the block being replaced, so its words have to be copied before that
    // block is released. The capacity becomes 5 + 2 = 7.
    a.assign(top);
    EXPECT_NE(a.block, nullptr);
    EXPECT_EQ(a.capacity, 7u);
    EXPECT_EQ(std::vector<W>(a.words, a.words + a.length), std::vector<W>(w.begin() + 4, w.end()));
    EXPECT_EQ(canonical_error(a), 0u);

    CountingAllocator allocator;
    // Room for 3 words gives a capacity of 3 + 2 = 5, and the old value is dropped: the length is
    // 0 until new words are set.
    a.reset_storage(allocator, 3);
    EXPECT_EQ(a.capacity, 5u);
    EXPECT_EQ(a.length, 0u);
    EXPECT_EQ(a.allocator, &allocator);
    EXPECT_EQ(allocator.last.bytes, 5 * sizeof(W));
    // Moving back to the default allocator returns the block to the counting one. This has to
    // happen within the test: allocator is declared after a, so it is destroyed first, and its
    // destructor expects no live blocks.
    a.reset_storage(10);
    EXPECT_EQ(a.capacity, 12u);
    EXPECT_EQ(a.allocator, &default_block_allocator());
    EXPECT_EQ(allocator.releases, 1u);

    // No block yet: destroying it gives nothing back.
    BasicIntO<W> empty;
    EXPECT_EQ(empty.block, nullptr);
    EXPECT_EQ(empty.capacity, 0u);
}

TYPED_TEST(OwningArithmeticTest, PowersOfAWord) {
    using W = TypeParam;
    constexpr bool narrow = sizeof(W) == 4;
    const BasicIntO<W> one(WordPower{10, 0});
    EXPECT_EQ(one.length, 1u);
    EXPECT_EQ(one.words[0], W(1));
    EXPECT_EQ(one.residue, 1u);
    EXPECT_EQ(one.capacity, 4u);
    const BasicIntO<W> zero_to_zero(WordPower{0, 0});
    EXPECT_EQ(zero_to_zero.words[0], W(1));

    const BasicIntO<W> ten19(WordPower{10, 19});
    // 10^19 lies between 2^32 and 2^64, so it needs two 32-bit words but still fits one 64-bit
    // word.
    EXPECT_EQ(ten19.length, narrow ? 2u : 1u);
    if constexpr (!narrow) {
        EXPECT_EQ(ten19.words[0], 10000000000000000000ull);
    }

    const BasicIntO<W> two64(WordPower{2, 64});
    if constexpr (!narrow) {
        ASSERT_EQ(two64.length, 2u);
        EXPECT_EQ(two64.words[0], 0u);
        EXPECT_EQ(two64.words[1], 1u);
    }
    // 2^61 is 1 modulo 2^61-1, so 2^64 = 2^61 * 2^3 leaves 8.
    EXPECT_EQ(residue_canonical(two64.residue), 8u);

    std::mt19937_64 rng(3);
    for (int trial = 0; trial < 30; trial++) {
        // The first ten trials take bases of 1 to 1000 with exponents up to 399, the others odd
        // 64-bit bases with exponents up to 39. Neither form can be 0, which would throw for a
        // positive exponent.
        const uint64_t base = trial < 10 ? 1 + rng() % 1000 : (rng() | 1);
        const uint64_t exponent = rng() % (trial < 10 ? 400 : 40);
        SCOPED_TRACE(testing::Message() << base << "^" << exponent);
        const BasicIntO<W> p(WordPower{base, exponent});
        Mpz expected, b(base);
        mpz_pow_ui(expected, b, exponent);
        expect_value(p, expected);
    }

    // Zero to a positive power is zero and is refused, unlike 0^0 above, which counts as 1.
    expect_failure<UnsupportedZeroException>("BasicIntO::BasicIntO()", "Zero was encountered.",
                                             [] { BasicIntO<W> z(WordPower{0, 3}); });
}

TYPED_TEST(OwningArithmeticTest, BasicIntOProductsAndSums) {
    using W = TypeParam;
    std::mt19937_64 rng(4);
    for (int trial = 0; trial < 60; trial++) {
        SCOPED_TRACE(trial);
        const uint64_t na = 1 + rng() % 30, nb = 1 + rng() % 30;
        // The last argument picks one of the four word patterns; long runs of all-ones or zero
        // words make carries travel far. The top word is never zero, so the length is exactly na.
        const std::vector<W> wa = test::top_set_words<W>(rng, na, int(rng() % 4));
        const std::vector<W> wb = test::top_set_words<W>(rng, nb, int(rng() % 4));
        Mpz x, y, expected;
        test::mpz_from_words<W>(x, wa.data(), na);
        test::mpz_from_words<W>(y, wb.data(), nb);

        // Products end in a fresh block of exactly length + 2 words.
        BasicIntO<W> product = basic_from(wa);
        const BasicIntO<W> factor = basic_from(wb);
        product *= factor;
        mpz_mul(expected, x, y);
        expect_value(product, expected);
        EXPECT_EQ(product.capacity, product.length + 2);

        // The object itself squares; a distinct equal value multiplies.
        BasicIntO<W> square = basic_from(wa);
        square *= square;
        const BasicIntO<W> copy = basic_from(wa);
        BasicIntO<W> general = basic_from(wa);
        general *= copy;
        mpz_mul(expected, x, x);
        expect_value(square, expected);
        expect_value(general, expected);

        BasicIntO<W> sum = basic_from(wa);
        sum += factor;
        mpz_add(expected, x, y);
        expect_value(sum, expected);

        // Setters of the view operations make their room.
        BasicIntO<W> r;
        // r starts without any block, so the setter has to allocate before it writes. The later
        // calls reuse r with whatever storage the previous result left.
        r.set_mulB(factor, sum);
        // expected still holds x + y from the sum check, so this yields y * (x + y). Moving the
        // sum check would change what is compared here.
        mpz_mul(expected, y, expected);
        expect_value(r, expected);
        r.set_sqrB(factor);
        mpz_mul(expected, y, y);
        expect_value(r, expected);
        // factor is y and sum is x + y, so r becomes x + 2y. Taking y away again below must give x
        // + y, which is positive because neither operand is zero.
        r.set_add(factor, sum);
        mpz_add(expected, x, y);
        mpz_add(expected, expected, y);
        expect_value(r, expected);
        BasicIntO<W> difference;
        difference.set_sub(r, factor);
        mpz_add(expected, x, y);
        expect_value(difference, expected);
    }
}

TYPED_TEST(OwningArithmeticTest, BasicIntOSumsKeepTheBlockWhenAWordIsFree) {
    using W = TypeParam;
    const W ones = static_cast<W>(~W(0));
    const std::vector<W> w = {ones, ones, ones};
    const std::vector<W> one = {1};
    const BasicIntO<W> b = basic_from(one);

    // Length 3 in a block of 5: in place, the carry takes the free word.
    BasicIntO<W> roomy = basic_from(w);
    W* const block = roomy.block;
    roomy += b;
    EXPECT_EQ(roomy.block, block);
    EXPECT_EQ(std::vector<W>(roomy.words, roomy.words + roomy.length), (std::vector<W>{0, 0, 0, 1}));
    EXPECT_EQ(canonical_error(roomy), 0u);

    // A full object goes through a temporary: capacity = length + 2 after.
    BasicIntO<W> full = basic_from(w);
    // Asking for 1 word gives a capacity of 1 + 2 = 3, so the three words written next fill the
    // block completely and leave no place for the carry.
    full.reset_storage(1);
    full.words[0] = ones;
    full.words[1] = ones;
    full.words[2] = ones;
    full.set_length(3);
    ASSERT_EQ(full.length, full.capacity);
    full += b;
    EXPECT_EQ(full.length, 4u);
    EXPECT_EQ(full.capacity, 6u);
    EXPECT_EQ(canonical_error(full), 0u);

    // Equal lengths go through the temporary as well.
    BasicIntO<W> twice = basic_from(w);
    // With W the word base, 2 * (W^3 - 1) = W^3 + (W^3 - 2), which gives the words W-2, W-1, W-1
    // and a carry word of 1. Both operands are the same object, so no word may be overwritten
    // before its second read.
    twice += twice;
    EXPECT_EQ(std::vector<W>(twice.words, twice.words + twice.length),
              (std::vector<W>{static_cast<W>(ones - 1), ones, ones, 1}));
}

TYPED_TEST(OwningArithmeticTest, BasicIntODifferences) {
    using W = TypeParam;
    std::mt19937_64 rng(5);
    for (int trial = 0; trial < 60; trial++) {
        SCOPED_TRACE(trial);
        const uint64_t nb = 1 + rng() % 20, na = nb + rng() % 3;
        std::vector<W> wa = test::top_set_words<W>(rng, na, int(rng() % 4));
        std::vector<W> wb = test::top_set_words<W>(rng, nb, int(rng() % 4));
        // A longer number is already the larger one, since its top word is non-zero. With equal
        // lengths the top words decide, and the swap puts the larger one in wa.
        if (na == nb && wa.back() <= wb.back()) std::swap(wa, wb);
        // Raising an equal top word makes x larger, except when it is all ones: it then wraps to
        // 0, x becomes the smaller value, and the comparison below skips the trial before a number
        // is built from it.
        if (na == nb && wa.back() == wb.back()) wa.back()++;
        Mpz x, y, expected;
        test::mpz_from_words<W>(x, wa.data(), na);
        test::mpz_from_words<W>(y, wb.data(), nb);
        if (mpz_cmp(x, y) <= 0) continue;
        mpz_sub(expected, x, y);
        BasicIntO<W> a = basic_from(wa);
        a -= basic_from(wb);
        expect_value(a, expected);
    }

    // Failures through the temporary leave the value as it was.
    const std::vector<W> w = {3, 4};
    BasicIntO<W> a = basic_from(w);
    // Subtracting an equal value would give zero, which set_sub refuses. The next case differs
    // only in the top word, 4 - 5, and reaches the negative error instead.
    expect_failure<UnsupportedZeroException>("BasicInt::set_sub()", "Zero was encountered.",
                                             [&] { a -= basic_from(w); });
    const std::vector<W> bigger = {3, 5};
    expect_failure<UnsupportedNegativeException>("BasicInt::set_sub()", "A negative value was encountered.",
                                                 [&] { a -= basic_from(bigger); });
    // Both failures happened while the result was being built elsewhere, so the words and the
    // residue of a must still belong together.
    EXPECT_EQ(std::vector<W>(a.words, a.words + a.length), w);
    EXPECT_EQ(canonical_error(a), 0u);
}

TYPED_TEST(OwningArithmeticTest, DivisionByAWordKeepsTheResidue) {
    using W = TypeParam;
    std::mt19937_64 rng(6);
    for (int trial = 0; trial < 60; trial++) {
        const uint64_t n = 1 + rng() % 40;
        const std::vector<W> w = test::top_set_words<W>(rng, n, int(rng() % 4));
        // Setting the lowest bit keeps random divisors non-zero; division by zero has its own
        // check at the end.
        const uint32_t d = trial == 0 ? 1000000000u : trial == 1 ? 1u : static_cast<uint32_t>(rng() | 1);
        SCOPED_TRACE(testing::Message() << n << " words / " << d);
        Mpz x, q, r;
        test::mpz_from_words<W>(x, w.data(), n);
        mpz_tdiv_qr_ui(q, r, x, d);
        BasicIntO<W> a = basic_from(w);
        const uint32_t remainder = a.div(d);
        EXPECT_EQ(remainder, mpz_get_ui(r));
        // The quotient can be zero, for example a single word of 1 divided by a larger d. The
        // number then has length 0, and its residue must be 0 as well.
        expect_value(a, q);
    }

    // A top 64-bit word that becomes zero shortens the number by one.
    const std::vector<W> w = {5, 7};
    BasicIntO<W> a = basic_from(w);
    // The word width decides the value: 7 * 2^32 + 5 or 7 * 2^64 + 5. The second needs more than
    // 64 bits, hence the 128-bit type. In both, 7 is below the divisor, so the top quotient word
    // is 0.
    const unsigned __int128 value = (static_cast<unsigned __int128>(7) << (sizeof(W) * 8)) + 5;
    EXPECT_EQ(a.div(1000000000u), static_cast<uint32_t>(value % 1000000000u));
    EXPECT_EQ(a.length, 1u);

    expect_failure<ArithmeticException>("BasicIntO::div()", "Divide by zero.", [&] { a.div(0); });
}

TYPED_TEST(OwningArithmeticTest, WordMultiplicationInPlaceOrThroughATemporary) {
    using W = TypeParam;
    std::mt19937_64 rng(7);
    for (int trial = 0; trial < 40; trial++) {
        SCOPED_TRACE(trial);
        const uint64_t n = 1 + rng() % 12;
        std::vector<W> w = test::top_set_words<W>(rng, n);
        const W m = static_cast<W>(rng());
        Mpz x, expected, got;
        test::mpz_from_words<W>(x, w.data(), n);
        if constexpr (sizeof(W) == 4) {
            mpz_mul_ui(expected, x, m);
        } else {
            // mpz_mul_ui takes an unsigned long, which need not hold 64 bits, so a 64-bit factor
            // is imported as a GMP number.
            Mpz mm(m);
            mpz_mul(expected, x, mm);
        }

        // A copy has capacity length + 2: the word multiplication runs in
        // place when inline words or the block have a free word.
        BigIntO<W> a;
        // Sign 0 makes the number negative. The result is negated again before it is compared with
        // the positive product, so a sign lost in the multiplication would show up.
        a.set_BigInt(test::int_view(w, 0));
        BigIntO<W> roomy(a);
        W* const block = roomy.heap_block;
        roomy.mul_uW(m);
        test::mpz_of_int(got, roomy);
        mpz_neg(got, got);
        EXPECT_EQ(mpz_cmp(got, expected), 0);
        // Up to four words can sit inline, where there is no heap block to compare. Longer numbers
        // must keep their block, because its two extra words leave room for the carry.
        if (n > 4) {
            EXPECT_EQ(roomy.heap_block, block);
        }

        // No free word: a temporary.
        BigIntO<W> tight;
        tight.reset_storage(n);
        // The words are pushed against the end of the buffer. Any free words then lie below the
        // number, where a carry out of the top cannot go, and has_free_word() must report false.
        tight.words = tight.buffer + (tight.capacity - n);
        std::copy(w.begin(), w.end(), tight.words);
        tight.length = n;
        tight.sign = 1;
        ASSERT_FALSE(tight.has_free_word());
        tight.mul_uW(m);
        test::mpz_of_int(got, tight);
        EXPECT_EQ(mpz_cmp(got, expected), 0);

        BigFloatO<W> f;
        f.reset_storage(n);
        f.words = f.buffer + (f.capacity - n);
        std::copy(w.begin(), w.end(), f.words);
        f.length = n;
        f.exponent = -2;
        f.sign = 0;
        f.mul_uW(default_context(), m);
        // The base equals the exponent, -2, so the scale factor is W^0 and the words can be
        // compared with the plain integer product.
        test::mpz_of_scaled(got, f, -2);
        mpz_neg(got, got);
        EXPECT_EQ(mpz_cmp(got, expected), 0);
    }
}

// A three-word float at offset 1 of the inline words has no free word; its
// temporary must hold the four words that set_mul_uW asks room for.
TYPED_TEST(OwningArithmeticTest, FloatWordMultiplicationOfAFullInlineNumber) {
    using W = TypeParam;
    const W ones = static_cast<W>(~W(0));
    BigFloatO<W> f;
    f.reset_storage(3);
    // Words 1 to 3 reach the end of the four inline words. Word 0 is unused but lies below the
    // number, so it cannot take the carry.
    f.words = f.buffer + 1;
    f.words[0] = ones;
    f.words[1] = ones;
    f.words[2] = ones;
    f.length = 3;
    f.exponent = 5;
    f.sign = 1;
    ASSERT_FALSE(f.has_free_word());
    f.mul_uW(ones);
    // (W^3 - 1)(W - 1) = (W - 2) W^3 + (W - 1) W^2 + (W - 1) W + 1.
    EXPECT_EQ(test::words_of(f), (std::vector<W>{1, ones, ones, static_cast<W>(ones - 1)}));
    EXPECT_EQ(f.exponent, 5);
    EXPECT_EQ(f.sign, 1);
}

TYPED_TEST(OwningArithmeticTest, PowersOfTwoOfFloats) {
    using W = TypeParam;
    constexpr int64_t bits = int64_t(sizeof(W) * 8);
    // 2 * 2^-1: the words (0, 1) one word lower, so the value 1.
    if constexpr (sizeof(W) == 8) {
        BigFloatO<W> two(uint64_t(2));
        two.mul_pow2(-1);
        EXPECT_EQ(test::words_of(two), (std::vector<W>{0, 1}));
        EXPECT_EQ(two.exponent, -1);
    }

    std::mt19937_64 rng(8);
    for (int trial = 0; trial < 60; trial++) {
        const uint64_t n = 1 + rng() % 8;
        std::vector<W> w = test::top_set_words<W>(rng, n);
        const int64_t k = int64_t(rng() % 401) - 200;
        SCOPED_TRACE(testing::Message() << n << " words, k " << k);
        BigFloatO<W> f(test::float_view(w, 3, 0));
        if (trial % 2 == 0) {
            // Full: the first step copies into a larger temporary.
            f.reset_storage(n);
            f.words = f.buffer + (f.capacity - n);
            std::copy(w.begin(), w.end(), f.words);
            f.length = n;
            f.exponent = 3;
            f.sign = 0;
        }
        f.mul_pow2(k);
        // value * 2^k, both read at a low enough scale.
        Mpz expected, got;
        // Scaling by W^10 turns every value here into an integer. The input has exponent 3 and so
        // ends in 13 zero words, at least 416 bits, which is why dividing by up to 2^200 below is
        // exact.
        test::mpz_of_scaled(expected, w.data(), n, 3, 0, -10);
        if (k >= 0) {
            mpz_mul_2exp(expected, expected, k);
        } else {
            ASSERT_EQ(mpz_divisible_2exp_p(expected, -k), 1);
            mpz_div_2exp(expected, expected, -k);
        }
        test::mpz_of_scaled(got, f, -10);
        EXPECT_EQ(mpz_cmp(got, expected), 0);
        // The exponent moves by k / bits rounded down, and C++ division truncates towards zero, so
        // negative k is rounded by hand. With 64-bit words, k = 70 gives 1, while k = -70 gives
        // -((70 + 63) / 64) = -2, and the words are shifted left by the remaining 58 bits.
        EXPECT_EQ(f.exponent, 3 + (k >= 0 ? k / bits : -((-k + bits - 1) / bits)));
    }

    // Zero stays zero; k = 0 changes nothing.
    BigFloatO<W> zero(uint64_t(0));
    // The whole-word part of the shift must not reach the exponent of a zero, which stays at 0.
    zero.mul_pow2(77);
    EXPECT_EQ(zero.length, 0u);
    EXPECT_EQ(zero.exponent, 0);
    std::vector<W> w = {6};
    BigFloatO<W> six(test::float_view(w, 2));
    six.mul_pow2(0);
    EXPECT_EQ(test::words_of(six), w);
    EXPECT_EQ(six.exponent, 2);
}

TYPED_TEST(OwningArithmeticTest, LeftShiftsOfIntegers) {
    using W = TypeParam;
    // By 0 or on zero: nothing changes and nothing is taken.
    BigIntO<W> zero(uint64_t(0));
    // A non-zero value would need far more than the inline words for 1000 bits, so a null heap
    // block shows that zero returns before any room is taken.
    zero <<= 1000;
    EXPECT_EQ(zero.length, 0u);
    EXPECT_EQ(zero.heap_block, nullptr);
    std::vector<W> full_words = {1, 2, 3, 4};
    BigIntO<W> full;
    full.set_BigInt(test::int_view(full_words));
    // Four words fill the inline storage. Making room before testing for a shift of 0 would move
    // the number to the heap for nothing.
    full <<= 0;
    EXPECT_EQ(full.heap_block, nullptr);
    EXPECT_EQ(test::words_of(full), full_words);

    std::mt19937_64 rng(9);
    for (int trial = 0; trial < 60; trial++) {
        const uint64_t n = 1 + rng() % 10;
        std::vector<W> w = test::top_set_words<W>(rng, n);
        const uint64_t k = rng() % 300;
        SCOPED_TRACE(testing::Message() << n << " words << " << k);
        BigIntO<W> x(test::float_view(w, 0, 0));
        if (trial % 3 == 0) {
            // Room for a shift of a few bits only.
            x.reset_storage(n + 2);
            std::copy(w.begin(), w.end(), x.words);
            x.length = n;
            x.sign = 0;
        }
        // Shifts go up to 299 bits, which can add ten 32-bit words or five 64-bit words, so both
        // the in-place path and the one that needs a larger block are reached.
        x <<= k;
        Mpz expected, got;
        test::mpz_from_words<W>(expected, w.data(), n);
        mpz_mul_2exp(expected, expected, k);
        mpz_neg(expected, expected);
        test::mpz_of_int(got, x);
        EXPECT_EQ(mpz_cmp(got, expected), 0);
        // A shift that pushes no bits out of the top word must not leave an empty word above it: 1
        // << 3 stays one word long.
        EXPECT_NE(x.words[x.length - 1], W(0));
    }
}

TYPED_TEST(OwningArithmeticTest, ExactFloatSumsInPlace) {
    using W = TypeParam;
    // Exponents 10 apart: a temporary for 12 words, the sum of 11 words ends
    // in a block of 13.
    std::vector<W> wa = {3}, wb = {4};
    ExactFloatO<W> a(test::exact_float_view(wa, 10));
    // This is 3 * W^10 + 4: word 0 holds 4, word 10 holds 3, and the nine words between them must
    // be filled with zeros.
    a += test::exact_float_view(wb, 0);
    EXPECT_EQ(a.length, 11u);
    EXPECT_EQ(a.exponent, 0);
    EXPECT_EQ(a.capacity, 13u);
    EXPECT_TRUE(a.on_heap());
    EXPECT_EQ(residue_canonical(a.hash_error()) % test::kMersenne61, 0u);

    // Span 4: the carry word does not fit the inline words.
    const W ones = static_cast<W>(~W(0));
    std::vector<W> top = {ones}, low = {ones};
    ExactFloatO<W> b(test::exact_float_view(top, 3));
    b += test::exact_float_view(low, 0);
    EXPECT_EQ(test::words_of(b), (std::vector<W>{ones, 0, 0, ones}));
    EXPECT_EQ(b.exponent, 0);
    // Room was needed for the span of 4 plus a possible carry word. No carry comes, so the sum has
    // 4 words and the capacity is 4 + 2 = 6.
    EXPECT_EQ(b.capacity, 6u);

    std::mt19937_64 rng(10);
    for (int trial = 0; trial < 60; trial++) {
        SCOPED_TRACE(trial);
        const uint64_t na = rng() % 5 == 0 ? 0 : 1 + rng() % 10, nb = rng() % 5 == 0 ? 0 : 1 + rng() % 10;
        std::vector<W> xa = test::top_set_words<W>(rng, na, int(rng() % 4));
        std::vector<W> xb = test::top_set_words<W>(rng, nb, int(rng() % 4));
        // Both operands share one sign, because set_add throws on opposite signs.
        const uint8_t sign = uint8_t(rng() % 2);
        const ExactFloat<W> x = test::exact_float_view(xa, int64_t(rng() % 13) - 6, sign);
        const ExactFloat<W> y = test::exact_float_view(xb, int64_t(rng() % 13) - 6, sign);
        Mpz vx, vy, expected, got;
        // Exponents run from -6 to 6, so a base of -10 lies below all of them and no fraction is
        // lost.
        test::mpz_of_scaled(vx, x, -10);
        test::mpz_of_scaled(vy, y, -10);
        mpz_add(expected, vx, vy);
        ExactFloatO<W> s(x);
        s += y;
        test::mpz_of_scaled(got, s, -10);
        EXPECT_EQ(mpz_cmp(got, expected), 0);
        // With equal signs nothing cancels, so the sum is zero only when both operands are empty.
        if (s.length != 0) {
            // Unlike the residue of a BasicIntO, this one also covers the sign and the exponent,
            // so a sum with the right words at the wrong scale would fail here.
            EXPECT_EQ(residue_canonical(s.residue), test::gmp_signed_residue(s.words, s.length, s.exponent, s.sign));
        }
    }

    // Opposite signs fail and leave the number unchanged.
    std::vector<W> w = {5, 6};
    ExactFloatO<W> c(test::exact_float_view(w, 1));
    // Saved before the failing call, so the check compares the stored value itself and not just
    // its agreement with the words.
    const uint64_t residue = c.residue;
    expect_failure<InvalidParametersException>("ExactFloat::set_add()", "Not implemented yet.",
                                               [&] { c += test::exact_float_view(wb, 0, 0); });
    EXPECT_EQ(test::words_of(c), w);
    EXPECT_EQ(c.exponent, 1);
    EXPECT_EQ(c.residue, residue);
}

}  // namespace
}  // namespace kvp
