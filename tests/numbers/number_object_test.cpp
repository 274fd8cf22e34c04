// Owning numbers: storage (inline words, heap blocks of n + 2 words, the
// allocator that gave them), copies and moves, constructors from machine
// values and views, the forwarding setters, and the owning sums and
// differences, checked against GMP (the products are with the
// multiplication framework's tests).
#include <gmp.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "core/exceptions.h"
#include "numbers/compute_context.h"
#include "numbers/number_object.h"
#include "numbers/residue.h"
#include "owning_fixture.h"
#include "support/word_types.h"

namespace kvp {
namespace {

using test::CountingAllocator;
using test::Mpz;

// The test cases below run once per word type in this suite, so expected words, block sizes and
// bit shifts have to be written in terms of W or kept small enough to hold at each width.
KVP_WORD_TYPED_SUITE(NumberObjectTest);

// Ignores the length, so a number that holds a value can pass. The allocator condition is the
// strict one: a number that was on the heap and went back to its inline words keeps its allocator
// pointer and fails here.
template <class O>
bool inline_and_empty_storage(const O& o) {
    return o.heap_block == nullptr && o.heap_allocator == nullptr && o.capacity == 4 && o.buffer == o.inline_words &&
           o.words == o.buffer;
}

// Call it last, once words, length and sign are in place. The exponent is written before rehash()
// because the residue is checked elsewhere as a function of words, exponent and sign together; in
// the other order it would belong to the old exponent. For an integer both branches vanish at
// compile time.
template <class O>
void set_float_fields(O& o, int64_t exponent) {
    if constexpr (requires { o.exponent; }) o.exponent = exponent;
    if constexpr (requires { o.residue; }) o.rehash();
}

// Everything a copy must reproduce.
template <class O>
void expect_same_value(const O& a, const O& b) {
    EXPECT_EQ(test::words_of(a), test::words_of(b));
    EXPECT_EQ(a.length, b.length);
    EXPECT_EQ(a.sign, b.sign);
    if constexpr (requires { a.exponent; }) {
        EXPECT_EQ(a.exponent, b.exponent);
    }
    // Compared raw, not in canonical form, so a copy must carry over the very representative of
    // the residue and not just an equal one modulo the prime.
    if constexpr (requires { a.residue; }) {
        EXPECT_EQ(a.residue, b.residue);
    }
}

// Words are stored least significant first and hold the magnitude, with the sign apart: 1 for
// positive, 0 for negative. Zero has length 0, and its sign depends on the type and on the
// argument's width, which is why it is checked separately for each constructor.
TYPED_TEST(NumberObjectTest, MachineValuesLandInTheInlineWords) {
    using W = TypeParam;
    constexpr bool narrow = sizeof(W) == 4;
    struct Case {
        int64_t value;
        std::vector<uint64_t> words32, words64;
        uint8_t sign;
    };
    // The minimum has magnitude 2^63, which no int64_t can hold, so the constructor has to negate
    // in unsigned arithmetic. 0x123456789 needs 33 bits: two 32-bit words, 0x23456789 and then 1,
    // but a single 64-bit word.
    const Case cases[] = {
        {std::numeric_limits<int64_t>::min(), {0, 0x80000000u}, {0x8000000000000000ull}, 0},
        {-1, {1}, {1}, 0},
        {0, {}, {}, 1},
        {0x123456789, {0x23456789, 1}, {0x123456789}, 1},
        {-7, {7}, {7}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        // The two widths differ in word count as well as in content, so the length check uses the
        // list chosen here too.
        const std::vector<uint64_t>& expected = narrow ? c.words32 : c.words64;
        BigIntO<W> i(c.value);
        EXPECT_TRUE(inline_and_empty_storage(i));
        ASSERT_EQ(i.length, expected.size());
        for (uint64_t k = 0; k < i.length; k++) EXPECT_EQ(uint64_t(i.words[k]), expected[k]);
        EXPECT_EQ(i.sign, c.sign);

        // The float must hold the same words as the integer, at exponent 0, so the integer checked
        // above serves as the reference.
        BigFloatO<W> f(c.value);
        EXPECT_TRUE(inline_and_empty_storage(f));
        EXPECT_EQ(test::words_of(f), test::words_of(i));
        EXPECT_EQ(f.exponent, 0);
        // A zero built from a 64-bit argument has sign 0.
        EXPECT_EQ(f.sign, c.value == 0 ? 0 : c.sign);
    }

    // 32-bit arguments; their float zero has sign 1.
    EXPECT_EQ(BigFloatO<W>(uint32_t(0)).sign, 1);
    EXPECT_EQ(BigFloatO<W>(int32_t(0)).sign, 1);
    EXPECT_EQ(BigFloatO<W>(uint64_t(0)).sign, 0);
    BigIntO<W> negative(int32_t(-5));
    EXPECT_EQ(negative.length, 1u);
    EXPECT_EQ(negative.words[0], W(5));
    EXPECT_EQ(negative.sign, 0);
    // All 32 bits set must be read as unsigned: a pass through int32_t would give magnitude 1 and
    // sign 0.
    BigFloatO<W> top(uint32_t(0xFFFFFFFFu));
    EXPECT_EQ(top.length, 1u);
    EXPECT_EQ(top.sign, 1);
    // The integer zero has sign 1 even from a 64-bit argument, where the float zero has sign 0.
    BigIntO<W> zero(uint64_t(0));
    EXPECT_EQ(zero.length, 0u);
    EXPECT_EQ(zero.sign, 1);

    // Exact floats: lazily reduced residue, sign 1 also for zero.
    ExactFloatO<W> all_ones(~uint64_t(0));
    EXPECT_TRUE(inline_and_empty_storage(all_ones));
    // One folding step modulo 2^61 - 1: the low 61 bits of 2^64 - 1 are 2^61 - 1 and the top three
    // bits are 7, which add up to 2^61 + 6. The full reduction would be 7, so this pins down that
    // the stored residue is not fully reduced.
    EXPECT_EQ(all_ones.residue, (uint64_t(1) << 61) + 6);
    EXPECT_EQ(all_ones.length, narrow ? 2u : 1u);
    EXPECT_EQ(all_ones.sign, 1);
    // The error counts as zero when it is a multiple of the modulus, hence the remainder after the
    // canonical form.
    EXPECT_EQ(residue_canonical(all_ones.hash_error()) % test::kMersenne61, 0u);
    ExactFloatO<W> exact_zero(uint64_t(0));
    EXPECT_EQ(exact_zero.length, 0u);
    EXPECT_EQ(exact_zero.residue, 0u);
    EXPECT_EQ(exact_zero.sign, 1);
    EXPECT_EQ(exact_zero.exponent, 0);
}

// The exponent counts whole words, so the value is x * 2^(bits * e) and the same arguments mean
// different numbers at the two widths. Both sides are scaled by 2^(-bits * base) to become
// integers that GMP can compare exactly.
TYPED_TEST(NumberObjectTest, DoubleWithAWordExponentIsExact) {
    using W = TypeParam;
    constexpr uint64_t bits = test::kWordBits<W>;
    struct Case {
        double x;
        int64_t e;
        int64_t base;            // the scale the value is read at
        long sign;
        uint64_t mantissa;       // |x| = mantissa * 2^shift
        int64_t shift;
    };
    // Each base lies far enough below e to make the total shift non-negative. For the last case
    // with 32-bit words it is -52 + 32 * (0 + 4) = 76; with base 0 it would be -52, which wraps in
    // the unsigned bit count. That case also uses the lowest mantissa bit of a double, so any
    // rounding shows.
    const Case cases[] = {{0.75, 2, -2, 1, 3, -2},
                          {-1.5, -1, -4, -1, 3, -1},
                          {1.0 + 0x1p-52, 0, -4, 1, (uint64_t(1) << 52) + 1, -52}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.x);
        BigFloatO<W> f(c.x, c.e);
        EXPECT_EQ(f.heap_block, nullptr);
        EXPECT_EQ(f.capacity, 4u);
        Mpz got, expected;
        test::mpz_of_scaled(got, f, c.base);
        // mantissa * 2^(shift + bits * (e - base))
        mpz_set_ui(expected, c.mantissa);
        mpz_mul_2exp(expected, expected, static_cast<mp_bitcnt_t>(c.shift + int64_t(bits) * (c.e - c.base)));
        if (c.sign < 0) mpz_neg(expected, expected);
        EXPECT_EQ(mpz_cmp(got, expected), 0);
    }
    // Zero drops the given word exponent: 5 becomes 0.
    BigFloatO<W> zero(0.0, 5);
    EXPECT_EQ(zero.length, 0u);
    EXPECT_EQ(zero.exponent, 0);
}

// One object is taken through inline, heap, heap again, inline, default heap and clear, so the
// counts of allocations and releases add up from step to step. Moving a step changes the numbers
// expected after it.
TYPED_TEST(NumberObjectTest, ResetStorageTakesInlineWordsOrABlockOfNPlusTwo) {
    using W = TypeParam;
    CountingAllocator allocator;
    {
        // No storage yet; destroying it gives nothing back.
        BigFloatO<W> fresh;
        EXPECT_EQ(fresh.heap_block, nullptr);
        EXPECT_EQ(fresh.heap_allocator, nullptr);
        // A default-constructed number has capacity 0, not 4: the inline words count as storage
        // only after reset_storage, clear or a value constructor has set them up.
        EXPECT_EQ(fresh.capacity, 0u);
        EXPECT_EQ(fresh.length, 0u);
        EXPECT_EQ(fresh.exponent, 0);
        EXPECT_EQ(fresh.sign, 0);
        BigIntO<W> fresh_int;
        EXPECT_EQ(fresh_int.sign, 1);
        EXPECT_EQ(fresh_int.capacity, 0u);
    }

    BigIntO<W> x;
    // Requests of up to 4 words stay inline and get no spare words. Above that the block has two
    // more than asked: 6 gives 8, 5 gives 7.
    x.reset_storage(allocator, 3);
    EXPECT_EQ(x.capacity, 4u);
    EXPECT_EQ(x.buffer, x.inline_words);
    EXPECT_EQ(x.words, x.buffer);
    EXPECT_EQ(allocator.allocations, 0u);

    x.reset_storage(allocator, 6);
    EXPECT_TRUE(x.on_heap());
    EXPECT_EQ(x.capacity, 8u);
    EXPECT_EQ(x.buffer, x.heap_block);
    EXPECT_EQ(x.words, x.buffer);
    EXPECT_EQ(x.length, 0u);
    EXPECT_EQ(x.heap_allocator, &allocator);
    // The allocator is asked in bytes for the whole capacity, the two spare words included,
    // aligned to one word.
    EXPECT_EQ(allocator.last.bytes, 8 * sizeof(W));
    EXPECT_EQ(allocator.last.alignment, sizeof(W));

    // Taken anew even when the old block would do.
    x.reset_storage(allocator, 6);
    EXPECT_EQ(allocator.allocations, 2u);
    EXPECT_EQ(allocator.releases, 1u);

    // Back to the inline words; the allocator field keeps its value.
    x.reset_storage(allocator, 4);
    EXPECT_EQ(allocator.releases, 2u);
    EXPECT_EQ(x.heap_block, nullptr);
    EXPECT_EQ(x.capacity, 4u);
    EXPECT_EQ(x.buffer, x.inline_words);
    EXPECT_EQ(x.heap_allocator, &allocator);

    // Without an allocator argument the default one is used, even though the field still names the
    // counting allocator from before.
    x.reset_storage(5);
    EXPECT_EQ(x.capacity, 7u);
    EXPECT_EQ(x.heap_allocator, &default_block_allocator());

    x.words[0] = 9;
    x.length = 1;
    x.sign = 0;
    // Clearing gives up the block and leaves a ready inline zero with capacity 4, unlike a fresh
    // object with capacity 0. The sign returns to 1, the integer zero's sign.
    x.clear();
    EXPECT_EQ(x.heap_block, nullptr);
    EXPECT_EQ(x.capacity, 4u);
    EXPECT_EQ(x.words, x.inline_words);
    EXPECT_EQ(x.length, 0u);
    EXPECT_EQ(x.sign, 1);
}

// Copies and moves of one form: heap-held and inline sources.
template <class O>
void check_copies_and_moves(std::mt19937_64& rng) {
    using W = typename O::Word;
    CountingAllocator allocator;
    // Ten words exceed the four inline ones, so copies of this value must allocate as well.
    const std::vector<W> value = test::top_set_words<W>(rng, 10);
    {
        O x;
        // The capacity of 40 is far above the length of 10, so the checks can tell a copy sized by
        // length (12 words) from a move that keeps the whole block (40 words).
        x.reset_storage(allocator, 38);
        ASSERT_EQ(x.capacity, 40u);
        std::copy(value.begin(), value.end(), x.words);
        x.length = 10;
        x.sign = 0;
        set_float_fields(x, -7);

        // A copy of a heap-held number: a default block of length + 2 words.
        O y(x);
        EXPECT_TRUE(y.on_heap());
        EXPECT_NE(y.heap_block, x.heap_block);
        EXPECT_EQ(y.capacity, 12u);
        EXPECT_EQ(y.heap_allocator, &default_block_allocator());
        EXPECT_EQ(y.words, y.buffer);
        expect_same_value(x, y);

        // The target starts inline with a value of its own, so the assignment has to replace both
        // the storage and the old words.
        O z(uint64_t(3));
        z = x;
        EXPECT_EQ(z.capacity, 12u);
        expect_same_value(x, z);

        // Self-assignment changes nothing.
        W* const block = z.heap_block;
        O& same = z;
        // Both assignments go through a reference to z itself. Releasing the target's block before
        // reading the source would destroy the value here, and a move that emptied its source
        // would leave zero.
        z = same;
        EXPECT_EQ(z.heap_block, block);
        expect_same_value(x, z);
        z = std::move(same);
        EXPECT_EQ(z.heap_block, block);
        EXPECT_EQ(z.capacity, 12u);
        expect_same_value(x, z);

        // A move takes the block over, with its allocator and capacity.
        W* const original = x.heap_block;
        // The move empties x, so the value is copied first for the comparison. The copy takes its
        // block from the default allocator and does not disturb the counts.
        const O before(x);
        O m(std::move(x));
        EXPECT_EQ(m.heap_block, original);
        EXPECT_EQ(m.heap_allocator, &allocator);
        EXPECT_EQ(m.capacity, 40u);
        expect_same_value(before, m);
        // A moved-from number is a valid inline zero with its pointers back on its own words. If
        // it still held the block, both destructors would release it.
        EXPECT_EQ(x.length, 0u);
        EXPECT_EQ(x.capacity, 4u);
        EXPECT_EQ(x.heap_block, nullptr);
        EXPECT_EQ(x.buffer, x.inline_words);
        EXPECT_EQ(x.words, x.buffer);

        O n(uint64_t(1));
        n = std::move(m);
        EXPECT_EQ(n.heap_block, original);
        EXPECT_EQ(m.heap_block, nullptr);
        EXPECT_EQ(m.capacity, 4u);
    }
    // The counting allocator gave a single block, which went from x to m to n. It is released
    // once, when n is destroyed; the copies drew on the default allocator.
    EXPECT_EQ(allocator.releases, 1u);

    // Inline sources: the copy is inline too and keeps the words' offset.
    O s;
    s.reset_storage(3);
    // The value starts one word into the buffer. Copying the words pointer as it stands would
    // leave the new object pointing into the source's inline array, so it must be rebuilt as the
    // target's own array plus the same offset. Words 1 and 2 of the four are in use.
    s.words = s.buffer + 1;
    s.words[0] = value[0];
    s.words[1] = value[1];
    s.length = 2;
    s.sign = 1;
    set_float_fields(s, 4);
    O c(s);
    EXPECT_EQ(c.heap_block, nullptr);
    EXPECT_EQ(c.capacity, 4u);
    EXPECT_EQ(c.buffer, c.inline_words);
    EXPECT_EQ(c.words, c.inline_words + 1);
    expect_same_value(s, c);
    // Inline words cannot change hands like a block, so this move copies them and then empties the
    // source.
    O m(std::move(s));
    EXPECT_EQ(m.words, m.inline_words + 1);
    expect_same_value(c, m);
    EXPECT_EQ(s.length, 0u);
    EXPECT_EQ(s.words, s.inline_words);
}

TYPED_TEST(NumberObjectTest, CopiesAndMovesOfEveryForm) {
    using W = TypeParam;
    std::mt19937_64 rng(130);
    {
        SCOPED_TRACE("BigInt");
        check_copies_and_moves<BigIntO<W>>(rng);
    }
    {
        SCOPED_TRACE("BigFloat");
        check_copies_and_moves<BigFloatO<W>>(rng);
    }
    {
        SCOPED_TRACE("ExactFloat");
        check_copies_and_moves<ExactFloatO<W>>(rng);
    }
}

TYPED_TEST(NumberObjectTest, FloatTakesOverAnOwnedBlockAndItsViewFields) {
    using W = TypeParam;
    CountingAllocator allocator;
    // The holder owns the block until the constructor takes it. The view below describes a value
    // in the middle of it: three words from index 2, with the full ten words as buffer and
    // capacity.
    OwnedBlock holder{allocator.allocate(10 * sizeof(W), sizeof(W)), &allocator};
    W* const block = static_cast<W*>(holder.block);
    for (int i = 0; i < 10; i++) block[i] = W(i + 1);
    const BigFloat<W> view{block + 2, 3, -1, 0, block, 10};
    {
        BigFloatO<W> f(view, holder);
        // The holder must come back empty, both block and allocator, or the block would have two
        // owners. The single release counted at the end confirms the handover.
        EXPECT_EQ(holder.block, nullptr);
        EXPECT_EQ(holder.allocator, nullptr);
        EXPECT_EQ(f.heap_block, block);
        EXPECT_EQ(f.heap_allocator, &allocator);
        EXPECT_EQ(f.words, block + 2);
        EXPECT_EQ(f.buffer, block);
        EXPECT_EQ(f.capacity, 10u);
        EXPECT_EQ(f.length, 3u);
        EXPECT_EQ(f.exponent, -1);
        EXPECT_EQ(f.sign, 0);

        // A value copy of a float in its own buffer keeps the storage.
        BigFloat<W> part = f;
        part.words = f.buffer + 5;
        part.length = 4;
        part.exponent = 8;
        part.sign = 1;
        // Only the value fields move: words 5 to 8 of the ten. Buffer, capacity and heap_block
        // must stay, as the destructor still has to return the block by its start and not by the
        // words pointer.
        f.set_view(part);
        EXPECT_EQ(f.words, block + 5);
        EXPECT_EQ(f.length, 4u);
        EXPECT_EQ(f.exponent, 8);
        EXPECT_EQ(f.sign, 1);
        EXPECT_EQ(f.buffer, block);
        EXPECT_EQ(f.capacity, 10u);
        EXPECT_EQ(f.heap_block, block);
    }
    EXPECT_EQ(allocator.releases, 1u);
}

TYPED_TEST(NumberObjectTest, IntegerPartOfAFloat) {
    using W = TypeParam;
    std::vector<W> w = {11, 22, 33};
    struct Case {
        int64_t exponent;
        std::vector<W> expected;
    };
    // An exponent counts words, so a negative one drops low words and a positive one puts zero
    // words below. With {11, 22, 33}, exponent -1 loses 11 and exponent 2 gives five words. At -3
    // and below nothing is left of the three words.
    const Case cases[] = {
        {-3, {}},
        {-4, {}},
        {-1, {22, 33}},
        {0, {11, 22, 33}},
        {2, {0, 0, 11, 22, 33}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.exponent);
        const BigFloat<W> a = test::float_view(w, c.exponent, 0);
        BigIntO<W> constructed(a);
        EXPECT_EQ(test::words_of(constructed), c.expected);
        // The source has sign 0 throughout, but an integer part of zero gets sign 1. Dropping
        // words shortens the magnitude, so negative values round toward zero.
        EXPECT_EQ(constructed.sign, c.expected.empty() ? 1 : 0);
        EXPECT_EQ(constructed.capacity, c.expected.size() > 4 ? c.expected.size() + 2 : 4u);

        // The nonzero start value shows that the setter replaces old words, length and sign, also
        // when the result is zero.
        BigIntO<W> set(uint64_t(77));
        set.set_BigFloat(a);
        EXPECT_EQ(test::words_of(set), c.expected);
        EXPECT_EQ(set.sign, c.expected.empty() ? 1 : 0);
    }

    // The context's allocator gives the block; a setter with room keeps it.
    CountingAllocator allocator;
    ComputeContext context = default_context();
    context.allocator = &allocator;
    {
        // Three words at exponent 3 make six, so the block has 8. The setter below needs only 3 +
        // 1 = 4 words and keeps that block, where reset_storage would have gone back to the inline
        // words.
        BigIntO<W> x(context, test::float_view(w, 3));
        EXPECT_EQ(x.length, 6u);
        EXPECT_EQ(x.heap_allocator, &allocator);
        EXPECT_EQ(x.capacity, 8u);
        W* const block = x.heap_block;
        x.set_BigFloat(context, test::float_view(w, 1));
        EXPECT_EQ(x.heap_block, block);
        EXPECT_EQ(test::words_of(x), (std::vector<W>{0, 11, 22, 33}));
        EXPECT_EQ(allocator.allocations, 1u);
    }
}

TYPED_TEST(NumberObjectTest, IntegerCopiesOfWordsAndIntegers) {
    using W = TypeParam;
    CountingAllocator allocator;
    ComputeContext context = default_context();
    context.allocator = &allocator;

    BigIntO<W> x;
    // Only zeros above the top nonzero word are dropped; the one between 5 and 7 is part of the
    // value. The length becomes 3, although storage is sized by the six words given.
    const std::vector<W> padded = {5, 0, 7, 0, 0, 0};
    x.set_BasicInt(context, padded.data(), padded.size());
    EXPECT_EQ(test::words_of(x), (std::vector<W>{5, 0, 7}));
    EXPECT_EQ(x.sign, 1);
    // Room is made for all the words given.
    EXPECT_EQ(x.capacity, 8u);
    EXPECT_EQ(x.heap_allocator, &allocator);

    const std::vector<W> zeros(3, 0);
    x.set_BasicInt(zeros.data(), zeros.size());
    EXPECT_EQ(x.length, 0u);
    EXPECT_EQ(x.sign, 1);

    std::vector<W> w = {1, 2, 3, 4, 5, 6};
    BigIntO<W> y;
    y.set_BigInt(test::int_view(w, 0));
    EXPECT_EQ(test::words_of(y), w);
    EXPECT_EQ(y.sign, 0);
    EXPECT_EQ(y.heap_allocator, &default_block_allocator());
    std::vector<W> none;
    BigInt<W> zero = test::int_view(none);
    // A zero marked negative by hand: the setter must not copy this sign, nor keep the 0 left over
    // from y's previous value.
    zero.sign = 0;
    y.set_BigInt(zero);
    EXPECT_EQ(y.length, 0u);
    EXPECT_EQ(y.sign, 1);
}

TYPED_TEST(NumberObjectTest, FloatConstructorsFromEveryView) {
    using W = TypeParam;
    CountingAllocator allocator;
    ComputeContext context = default_context();
    context.allocator = &allocator;
    std::vector<W> w = {9, 8, 7, 6, 5};

    // A BasicInt view brings words but neither exponent nor sign, so the float gets 0 and 1. The
    // five words need a block of 7, taken from the context's allocator.
    const BasicInt<W> basic = test::basic_view(w);
    BigFloatO<W> from_basic(context, basic);
    EXPECT_EQ(test::words_of(from_basic), w);
    EXPECT_EQ(from_basic.exponent, 0);
    EXPECT_EQ(from_basic.sign, 1);
    EXPECT_EQ(from_basic.heap_allocator, &allocator);
    EXPECT_EQ(from_basic.capacity, 7u);

    const ExactFloat<W> exact = test::exact_float_view(w, -4, 0);
    BigFloatO<W> from_exact(context, exact);
    EXPECT_EQ(test::words_of(from_exact), w);
    EXPECT_EQ(from_exact.exponent, -4);
    EXPECT_EQ(from_exact.sign, 0);

    BigFloatO<W> from_int(test::int_view(w, 0));
    EXPECT_EQ(test::words_of(from_int), w);
    EXPECT_EQ(from_int.exponent, 0);
    EXPECT_EQ(from_int.sign, 0);
    EXPECT_EQ(from_int.heap_allocator, &default_block_allocator());

    // All words of a float are kept, however many.
    std::vector<W> long_words(300, W(3));
    const BigFloat<W> long_float = test::float_view(long_words, 17, 0);
    BigFloatO<W> from_float(context, long_float);
    EXPECT_EQ(test::words_of(from_float), long_words);
    EXPECT_EQ(from_float.exponent, 17);
    EXPECT_EQ(from_float.sign, 0);

    // The target starts inline with one word and must grow to 300 + 2. No precision applies in
    // this setter, so no words are cut.
    BigFloatO<W> set(uint64_t(1));
    set.set_BigFloat(long_float);
    EXPECT_EQ(test::words_of(set), long_words);
    EXPECT_EQ(set.capacity, 302u);

    // A zero float gives length 0, exponent 0, sign 0.
    std::vector<W> none;
    // The view's sign is 1 on purpose: the constructor must set 0 and not copy it.
    BigFloat<W> zero = test::float_view(none, 0, 1);
    BigFloatO<W> from_zero(zero);
    EXPECT_EQ(from_zero.length, 0u);
    EXPECT_EQ(from_zero.exponent, 0);
    EXPECT_EQ(from_zero.sign, 0);
    EXPECT_EQ(from_zero.capacity, 4u);

    std::vector<W> short_words = {4};
    BigFloatO<W> inline_copy(test::float_view(short_words, 2, 1));
    EXPECT_EQ(inline_copy.heap_block, nullptr);
    EXPECT_EQ(inline_copy.exponent, 2);
}

TYPED_TEST(NumberObjectTest, ExactFloatConstructorsKeepTheResidue) {
    using W = TypeParam;
    std::mt19937_64 rng(5130);
    std::vector<W> w = test::top_set_words<W>(rng, 7);
    const BasicInt<W> basic = test::basic_view(w);
    ExactFloatO<W> from_basic(basic);
    EXPECT_EQ(test::words_of(from_basic), w);
    // The residue must equal the view's own, representative included. This works unchanged because
    // a BasicInt is read with exponent 0 and sign 1.
    EXPECT_EQ(from_basic.residue, basic.residue);
    EXPECT_EQ(from_basic.exponent, 0);
    EXPECT_EQ(from_basic.sign, 1);
    EXPECT_EQ(from_basic.capacity, 9u);

    const ExactFloat<W> exact = test::exact_float_view(w, -3, 0);
    ExactFloatO<W> from_exact(exact);
    EXPECT_EQ(test::words_of(from_exact), w);
    EXPECT_EQ(from_exact.exponent, -3);
    EXPECT_EQ(from_exact.sign, 0);
    EXPECT_EQ(from_exact.residue, exact.residue);
    // Equal residues alone would not show that the words, exponent and sign that arrived still fit
    // them; this checks the object against itself.
    EXPECT_EQ(residue_canonical(from_exact.hash_error()) % test::kMersenne61, 0u);

    ExactFloatO<W> set(uint64_t(2));
    set.set_ExactFloat(exact);
    EXPECT_EQ(test::words_of(set), w);
    EXPECT_EQ(set.residue, exact.residue);
    EXPECT_EQ(set.heap_allocator, &default_block_allocator());
}

TYPED_TEST(NumberObjectTest, RoomReservedForFloatSumsAndProducts) {
    using W = TypeParam;
    std::vector<W> one = {1}, other = {2}, none;
    std::vector<W> twenty(20, W(1)), three(3, W(1)), seven(7, W(1));
    const BigFloat<W> a = test::float_view(one, 0), b = test::float_view(other, 10);
    // Room is the smaller of span and precision, plus 2. Word 0 of a and word 10 of b span 11
    // words, so p = 100 gives 13 and p = 5 gives 7.
    EXPECT_EQ(BigFloatO<W>::sum_room(a, b, 100), 13u);
    EXPECT_EQ(BigFloatO<W>::sum_room(a, b, 5), 7u);
    const BigFloat<W> zero = test::float_view(none, 0);
    // One zero operand: the other's length, at most p.
    EXPECT_EQ(BigFloatO<W>::sum_room(zero, test::float_view(seven, 50), 10), 9u);
    EXPECT_EQ(BigFloatO<W>::sum_room(test::float_view(seven, -50), zero, 5), 7u);
    EXPECT_EQ(BigFloatO<W>::sum_room(zero, zero, 5), 2u);
    const BigFloat<W> t = test::float_view(twenty, 0);
    // A product counts the sum of the lengths, cut at p, plus 2: min(20 + 20, 10) + 2 = 12 and
    // min(3 + 1, 10) + 2 = 6.
    EXPECT_EQ(BigFloatO<W>::product_room(t, t, 10), 12u);
    EXPECT_EQ(BigFloatO<W>::product_room(test::float_view(three, 0), b, 10), 6u);
}

// Owning float sums: without truncation the exact value; with it the
// view's result in ample storage.
TYPED_TEST(NumberObjectTest, FloatSumsAndDifferencesMakeTheirRoom) {
    using W = TypeParam;
    std::mt19937_64 rng(5103);
    for (int trial = 0; trial < 200; trial++) {
        const uint64_t na = rng() % 3 == 0 ? 0 : 1 + rng() % 12, nb = rng() % 3 == 0 ? 0 : 1 + rng() % 12;
        std::vector<W> wa = test::top_set_words<W>(rng, na, int(rng() % 4));
        std::vector<W> wb = test::top_set_words<W>(rng, nb, int(rng() % 4));
        const BigFloat<W> a = test::float_view(wa, int64_t(rng() % 21) - 10, uint8_t(rng() % 2));
        const BigFloat<W> b = test::float_view(wb, int64_t(rng() % 21) - 10, uint8_t(rng() % 2));
        // Exponents run from -10 to 10 and lengths up to 12, so the operands lie within 32 word
        // positions and p = 100 never truncates. Odd trials use p from 0 to 7, where cutting, even
        // to no words at all, is usual.
        const uint64_t p = trial % 2 == 0 ? 100 : rng() % 8;
        SCOPED_TRACE(testing::Message() << "trial " << trial << " p " << p);
        for (bool subtract : {false, true}) {
            BigFloatO<W> r;
            // The others start with capacity 0, so the setter must make room from both states.
            if (trial % 3 == 0) r = BigFloatO<W>(uint64_t(1));  // some start inline
            if (subtract) {
                r.set_sub(p, a, b);
            } else {
                r.set_add(p, a, b);
            }
            EXPECT_GE(r.capacity, BigFloatO<W>::sum_room(a, b, p));
            EXPECT_TRUE(r.length == 0 || r.words[r.length - 1] != 0);
            if (r.length == 0) {
                EXPECT_EQ(r.exponent, 0);
            }
            if (p == 100) {
                Mpz x, y, sum, got;
                // Base -20 lies below the lowest operand exponent, -10, so all three values scale
                // to exact integers.
                test::mpz_of_scaled(x, a, -20);
                test::mpz_of_scaled(y, b, -20);
                if (subtract) {
                    mpz_sub(sum, x, y);
                } else {
                    mpz_add(sum, x, y);
                }
                test::mpz_of_scaled(got, r, -20);
                EXPECT_EQ(mpz_cmp(got, sum), 0) << (subtract ? "difference" : "sum");
            } else {
                // A view cannot grow, so its buffer is made larger than the p + 2 words that
                // sum_room reserves at most. The owning result must match it in words and
                // exponent, which shows that the tighter storage does not alter the truncation.
                std::vector<W> ample(p + 8);
                BigFloat<W> v{ample.data(), 0, 0, 0, ample.data(), ample.size()};
                if (subtract) {
                    v.set_sub(p, default_context(), a, b);
                } else {
                    v.set_add(p, default_context(), a, b);
                }
                EXPECT_EQ(test::words_of(r), test::words_of(v));
                EXPECT_EQ(r.exponent, v.exponent);
                // The signs are compared for nonzero results only; the test leaves the sign of a
                // zero result open.
                if (r.length != 0) {
                    EXPECT_EQ(r.sign, v.sign);
                }
            }
        }
    }
}

TYPED_TEST(NumberObjectTest, SignedIntegerSumsAndDifferences) {
    using W = TypeParam;
    // Small cases by value.
    struct Case {
        int64_t a, b;
    };
    // The pairs cover each branch of signed addition: equal signs, opposite signs with either
    // magnitude larger, full cancellation (-7 - -7) and a zero on either side. Each nonzero result
    // fits one word.
    const Case cases[] = {{5, -7}, {-7, -7}, {7, 7}, {0, -3}, {-3, 0}, {0, 0}, {-9, 4}, {12, 30}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.a << ", " << c.b);
        const BigIntO<W> a(c.a), b(c.b);
        BigIntO<W> sum, difference, in_place(c.a), in_place_minus(c.a);
        sum.set_add(a, b);
        difference.set_sub(a, b);
        in_place += b;
        in_place_minus -= b;
        const std::pair<const BigIntO<W>*, int64_t> results[] = {
            {&sum, c.a + c.b}, {&difference, c.a - c.b}, {&in_place, c.a + c.b}, {&in_place_minus, c.a - c.b}};
        for (const auto& [r, expected] : results) {
            EXPECT_EQ(r->length, expected == 0 ? 0u : 1u);
            if (expected != 0) {
                EXPECT_EQ(uint64_t(r->words[0]), uint64_t(expected < 0 ? -expected : expected));
            }
            // A result of zero must have sign 1 even when it comes from two negative operands.
            EXPECT_EQ(r->sign, expected < 0 ? 0 : 1);
        }
    }

    // Random multi-word operands against GMP.
    std::mt19937_64 rng(5131);
    CountingAllocator allocator;
    ComputeContext context = default_context();
    context.allocator = &allocator;
    for (int trial = 0; trial < 200; trial++) {
        const uint64_t na = rng() % 4 == 0 ? 0 : 1 + rng() % 20;
        // Every fifth trial has equal lengths, so the larger magnitude cannot be told from the
        // lengths alone.
        const uint64_t nb = trial % 5 == 0 ? na : rng() % 4 == 0 ? 0 : 1 + rng() % 20;
        std::vector<W> wa = test::top_set_words<W>(rng, na, int(rng() % 4));
        // Every tenth trial uses the same words twice, so the sum or the difference cancels to
        // zero, depending on the signs. Those trials are also multiples of 5, so nb equals na and
        // the room computed from it below stays right.
        std::vector<W> wb = trial % 10 == 0 ? wa : test::top_set_words<W>(rng, nb, int(rng() % 4));
        const BigInt<W> a = test::int_view(wa, uint8_t(rng() % 2)), b = test::int_view(wb, uint8_t(rng() % 2));
        SCOPED_TRACE(trial);
        Mpz x, y, expected_sum, expected_difference, got;
        test::mpz_of_int(x, a);
        test::mpz_of_int(y, b);
        mpz_add(expected_sum, x, y);
        mpz_sub(expected_difference, x, y);

        BigIntO<W> sum, difference;
        sum.set_add(context, a, b);
        difference.set_sub(context, a, b);
        // The in-place forms read their left operand from the object they write, and must agree
        // with the three-operand setters.
        BigIntO<W> plus;
        plus.set_BigInt(a);
        plus += b;
        BigIntO<W> minus;
        minus.set_BigInt(a);
        minus -= b;
        for (const auto& [r, expected] : {std::pair{&sum, &expected_sum}, std::pair{&difference, &expected_difference},
                                          std::pair{&plus, &expected_sum}, std::pair{&minus, &expected_difference}}) {
            test::mpz_of_int(got, *r);
            EXPECT_EQ(mpz_cmp(got, *expected), 0);
            EXPECT_TRUE(r->length == 0 || r->words[r->length - 1] != 0);
            if (r->length == 0) {
                EXPECT_EQ(r->sign, 1);
            }
        }
        // The in-place forms end in the temporary's storage: max length + 1.
        const uint64_t room = std::max(na, nb) + 1;
        // For lengths of 3 the room is 4 and the result is inline; for lengths of 4 it is 5, which
        // takes a block of 7. The size follows the operand lengths, not the result, so a full
        // cancellation still ends in the larger storage.
        EXPECT_EQ(plus.capacity, room > 4 ? room + 2 : 4u);
    }
}

TYPED_TEST(NumberObjectTest, ExactDifferencesKeepResiduesAndFailWithoutChange) {
    using W = TypeParam;
    // Operands that span exactly 4 words: room for 5, a block of 7.
    std::vector<W> wa = {1, 2, 3, 4}, wb = {5};
    const ExactFloat<W> a = test::exact_float_view(wa, 0), b = test::exact_float_view(wb, 0);
    ExactFloatO<W> d;
    d.set_sub(a, b);
    EXPECT_EQ(d.capacity, 7u);
    // 1 - 5 wraps to W(0) - 4 and borrows one from the second word, 2 - 1 = 1; the upper two words
    // stay as they are.
    EXPECT_EQ(test::words_of(d), (std::vector<W>{W(0) - 4, 1, 3, 4}));
    EXPECT_EQ(residue_canonical(d.hash_error()) % test::kMersenne61, 0u);

    std::mt19937_64 rng(5104);
    for (int trial = 0; trial < 100; trial++) {
        SCOPED_TRACE(trial);
        const uint64_t nb = 1 + rng() % 8, na = nb + 1 + rng() % 8;
        std::vector<W> xa = test::top_set_words<W>(rng, na, int(rng() % 4));
        std::vector<W> xb = test::top_set_words<W>(rng, nb, int(rng() % 4));
        // Both operands share one sign, because the subtraction rejects mixed signs, as the end of
        // this test checks.
        const uint8_t sign = uint8_t(rng() % 2);
        // mag(B) <= mag(A) - 1 keeps |A| > |B|.
        const int64_t ea = int64_t(rng() % 9) - 4;
        // Here mag is exponent plus length. B ends at least one whole word below the top of A,
        // whose top word is nonzero, so the difference can be neither zero nor of the opposite
        // sign. For ea = 0, na = 5, nb = 2 the highest eb is 2: B ends at 4, A at 5.
        const int64_t eb = ea + int64_t(na) - int64_t(nb) - 1 - int64_t(rng() % 4);
        const ExactFloat<W> x = test::exact_float_view(xa, ea, sign), y = test::exact_float_view(xb, eb, sign);
        Mpz vx, vy, expected, got;
        test::mpz_of_scaled(vx, x, -20);
        test::mpz_of_scaled(vy, y, -20);
        mpz_sub(expected, vx, vy);

        ExactFloatO<W> r;
        r.set_sub(x, y);
        test::mpz_of_scaled(got, r, -20);
        EXPECT_EQ(mpz_cmp(got, expected), 0);
        // Recomputed with GMP from the result's words, exponent and sign, so a wrong residue
        // cannot hide behind hash_error().
        EXPECT_EQ(residue_canonical(r.residue), test::gmp_signed_residue(r.words, r.length, r.exponent, r.sign));

        ExactFloatO<W> m(x);
        m -= y;
        test::mpz_of_scaled(got, m, -20);
        EXPECT_EQ(mpz_cmp(got, expected), 0);
        EXPECT_EQ(residue_canonical(m.hash_error()) % test::kMersenne61, 0u);
    }

    // Failures leave the object as it was.
    std::vector<W> w = {7, 8};
    const ExactFloat<W> v = test::exact_float_view(w, 3);
    ExactFloatO<W> same(v);
    // x - x is zero, which this subtraction reports as an exception. It carries the name of
    // set_sub, to which the operator passes the work. ADD_FAILURE catches the case where nothing
    // is thrown.
    try {
        same -= v;
        ADD_FAILURE() << "no exception";
    } catch (const UnsupportedZeroException& e) {
        EXPECT_EQ(e.function, "ExactFloat::set_sub()");
        EXPECT_EQ(e.message, "Zero was encountered.");
    }
    EXPECT_EQ(test::words_of(same), w);
    EXPECT_EQ(same.exponent, 3);
    const ExactFloat<W> negative = test::exact_float_view(wb, 0, 0);
    // The object must still be usable after the first failure: the same number now meets an
    // operand of the other sign and has to survive a second exception with words and residue
    // intact.
    try {
        same -= negative;
        ADD_FAILURE() << "no exception";
    } catch (const InvalidParametersException& e) {
        EXPECT_EQ(e.function, "ExactFloat::set_sub()");
        EXPECT_EQ(e.message, "Not implemented yet.");
    }
    EXPECT_EQ(test::words_of(same), w);
    EXPECT_EQ(same.residue, v.residue);
}

TYPED_TEST(NumberObjectTest, ExactSumSetterReservesACarryWord) {
    using W = TypeParam;
    const W ones = static_cast<W>(~W(0));
    // Adding 1 to two full words carries through both and needs a third: {0, 0, 1}. Both operands
    // have sign 0, so the magnitudes add and the sign stays, and the shared exponent 1 is kept
    // although the two low words are now zero.
    std::vector<W> wa = {ones, ones}, wb = {1};
    const ExactFloat<W> a = test::exact_float_view(wa, 1, 0), b = test::exact_float_view(wb, 1, 0);
    ExactFloatO<W> s(uint64_t(5));
    s.set_add(default_context(), a, b);
    EXPECT_EQ(test::words_of(s), (std::vector<W>{0, 0, 1}));
    EXPECT_EQ(s.exponent, 1);
    EXPECT_EQ(s.sign, 0);
    EXPECT_EQ(residue_canonical(s.hash_error()) % test::kMersenne61, 0u);
    // Span 2, room 3: the inline words.
    EXPECT_EQ(s.heap_block, nullptr);
}

}  // namespace
}  // namespace kvp
