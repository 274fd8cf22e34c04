#include "numbers/number_views.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "core/exceptions.h"
#include "farmemory/in_memory_far.h"
#include "numbers/block_allocator.h"
#include "numbers/compute_context.h"
#include "numbers/residue.h"
#include "numbers_fixture.h"
#include "platform/parallel/parallel_framework.h"
#include "numbers/swap_float.h"
#include "support/word_types.h"

namespace kvp {
namespace {

using test::InMemoryFarArray;

using test::gmp_residue;
using test::kMersenne61;
using test::Mpz;
using test::random_words;

// sign * words * W^exponent modulo 2^61-1, canonical, computed by GMP.
template <typename W>
uint64_t views_float_residue(const W* words, uint64_t n, int64_t exponent, uint8_t sign) {
    Mpz x, m(kMersenne61), base, e;
    test::mpz_from_words(x, words, n);
    mpz_set_ui(base, 1);
    mpz_mul_2exp(base, base, 8 * sizeof(W));
    mpz_set_si(e, exponent);
    mpz_powm(base, base, e, m);  // a negative exponent takes the inverse
    mpz_mul(x, x, base);
    if (sign == 0) mpz_neg(x, x);
    mpz_mod(x, x, m);
    return mpz_sgn(x.v) == 0 ? 0 : mpz_getlimbn(x.v, 0);
}

template <typename W>
class NumberViewsTest : public ::testing::Test {
protected:
    static constexpr W kSentinel = static_cast<W>(0x5A5A5A5A5A5A5A5Aull);
    std::mt19937_64 rng{1234};

    // A buffer of `capacity` words plus a guard word, every word a sentinel.
    static std::vector<W> sentinel_buffer(uint64_t capacity) { return std::vector<W>(capacity + 1, kSentinel); }

    static BasicInt<W> basic(std::vector<W>& w) {
        BasicInt<W> v{w.data(), w.size(), w.size(), 0};
        v.rehash();
        return v;
    }
    static BigInt<W> bigint(std::vector<W>& w, uint8_t sign) { return BigInt<W>{w.data(), w.size(), sign, w.data(), w.size()}; }
    static BigFloat<W> bigfloat(std::vector<W>& w, int64_t exponent, uint8_t sign) {
        return BigFloat<W>{w.data(), w.size(), exponent, sign, w.data(), w.size()};
    }
    static ExactFloat<W> exact(std::vector<W>& w, int64_t exponent, uint8_t sign) {
        ExactFloat<W> v{w.data(), w.size(), exponent, sign, 0, w.data(), w.size()};
        v.rehash();
        return v;
    }
    static BigFloat<W> float_dest(std::vector<W>& buf, uint64_t capacity) {
        return BigFloat<W>{buf.data(), 0, 0, 1, buf.data(), capacity};
    }
    static ExactFloat<W> exact_dest(std::vector<W>& buf, uint64_t capacity) {
        return ExactFloat<W>{buf.data(), 0, 0, 1, 0, buf.data(), capacity};
    }
    static BigInt<W> int_dest(std::vector<W>& buf, uint64_t capacity) {
        return BigInt<W>{buf.data(), 0, 1, buf.data(), capacity};
    }

    // Top word forced non-zero.
    std::vector<W> normalised(uint64_t n, int pattern = 0) {
        auto w = random_words<W>(rng, n, pattern);
        if (n > 0 && w[n - 1] == 0) w[n - 1] = 1;
        return w;
    }
};

using test::WordTypes;
TYPED_TEST_SUITE(NumberViewsTest, WordTypes);

// ---------------------------------------------------------------- residues

TYPED_TEST(NumberViewsTest, WordResidueMatchesGmp) {
    using W = TypeParam;
    for (int pattern = 0; pattern < 4; pattern++) {
        for (uint64_t n : {0, 1, 2, 3, 7, 8, 9, 100, 1001}) {
            auto w = random_words<W>(this->rng, n, pattern);
            EXPECT_EQ(residue_canonical(words_residue<W>(w.data(), n)), gmp_residue<W>(w.data(), n))
                << "pattern " << pattern << " n " << n;
        }
    }
    // All ones: the largest intermediate values of the fold.
    std::vector<W> ones(257, static_cast<W>(~W(0)));
    EXPECT_EQ(residue_canonical(words_residue<W>(ones.data(), ones.size())), gmp_residue<W>(ones.data(), ones.size()));
}

TEST(NumberViewsResidue, TwoAllOnes32BitWordsAreSeven) {
    const uint32_t w[2] = {0xFFFFFFFFu, 0xFFFFFFFFu};
    EXPECT_EQ(residue_canonical(words_residue<uint32_t>(w, 2)), 7u);
    BasicInt<uint32_t> v{const_cast<uint32_t*>(w), 0, 2, 0};
    v.set_length(2);
    EXPECT_EQ(residue_canonical(v.residue), 7u);
}

TYPED_TEST(NumberViewsTest, FloatResidueAppliesSignAndExponent) {
    using W = TypeParam;
    for (int64_t e : {int64_t(0), int64_t(1), int64_t(-1), int64_t(5), int64_t(-7), int64_t(1000), int64_t(-12345)}) {
        for (uint8_t s : {0, 1}) {
            auto w = this->normalised(1 + this->rng() % 40);
            auto x = this->exact(w, e, s);
            const uint64_t expect = views_float_residue<W>(w.data(), w.size(), e, s);
            EXPECT_EQ(residue_canonical(x.residue), expect) << "e " << e << " s " << int(s);
            EXPECT_EQ(residue_canonical(x.compute_hash()), expect);
            EXPECT_EQ(residue_canonical(x.hash_error()), 0u);
            auto f = this->bigfloat(w, e, s);
            EXPECT_EQ(residue_canonical(f.hash()), expect);
            // A wrong stored residue shows up in the error.
            x.residue = residue_add(x.residue, 1);
            EXPECT_NE(residue_canonical(x.hash_error()), 0u);
        }
    }
    std::vector<W> none;
    auto zero = this->exact(none, 0, 0);
    EXPECT_EQ(residue_canonical(zero.residue), 0u);
}

TYPED_TEST(NumberViewsTest, ParallelResidueEqualsSerial) {
    auto w = this->normalised(50000, 3);
    auto x = this->exact(w, -3, 0);
    const uint64_t serial = residue_canonical(x.compute_hash());
    for (uint64_t tasks : {1, 2, 7, 64}) {
        ComputeContext context;
        context.tasks = tasks;
        context.parallelizer = &test::threaded_parallelizer();
        EXPECT_EQ(residue_canonical(x.compute_hash(context)), serial) << tasks;
        EXPECT_EQ(residue_canonical(x.hash_error(context)), 0u) << tasks;
    }
    EXPECT_EQ(residue_canonical(x.compute_hash(default_context())), serial);
}

TYPED_TEST(NumberViewsTest, BasicIntResidueOperations) {
    using W = TypeParam;
    auto w = this->normalised(30);
    w.resize(40, 0);  // zero words above the value
    BasicInt<W> v{w.data(), 0, w.size(), 0};
    v.set_length_strip(40);
    EXPECT_EQ(v.length, 30u);
    EXPECT_EQ(residue_canonical(v.residue), gmp_residue<W>(w.data(), 30));
    EXPECT_EQ(residue_canonical(v.hash_error()), 0u);
    v.set_length(30, 99);
    EXPECT_EQ(v.residue, 99u);
    EXPECT_NE(residue_canonical(v.hash_error()), 0u);
    v.rehash();
    EXPECT_EQ(residue_canonical(v.hash_error()), 0u);
    std::vector<W> zeros(5, 0);
    BasicInt<W> z{zeros.data(), 0, 5, 0};
    z.set_length_strip(5);
    EXPECT_EQ(z.length, 0u);
    EXPECT_EQ(residue_canonical(z.residue), 0u);
}

TYPED_TEST(NumberViewsTest, ExactFloatFromBasicIntKeepsResidueConsistent) {
    using W = TypeParam;
    auto w = this->normalised(17);
    auto a = this->basic(w);
    for (uint8_t s : {0, 1}) {
        auto buf = this->sentinel_buffer(17);
        auto x = this->exact_dest(buf, 17);
        x.set_BasicInt(a, s);
        EXPECT_EQ(x.length, 17u);
        EXPECT_EQ(x.exponent, 0);
        EXPECT_EQ(x.sign, s);
        EXPECT_EQ(residue_canonical(x.hash_error()), 0u);
        EXPECT_EQ(residue_canonical(x.residue), views_float_residue<W>(w.data(), 17, 0, s));
        EXPECT_TRUE(std::equal(w.begin(), w.end(), buf.begin()));
    }
}

// ---------------------------------------------------------------- capacity

// Every setter: a destination of exactly the need succeeds, one word less
// raises (name, capacity, need) and leaves every word of the storage alone.
TYPED_TEST(NumberViewsTest, CapacityExactlyEnoughAndOneShort) {
    using W = TypeParam;
    using T = TestFixture;
    auto src = this->normalised(12);
    auto basic_src = T::basic(src);
    auto int_src = T::bigint(src, 0);
    auto float_src = T::bigfloat(src, -4, 0);
    auto exact_src = T::exact(src, 3, 1);
    const ComputeContext& ctx = default_context();
    InMemoryFarArray far(64 * sizeof(W));
    std::memcpy(far.data(), src.data(), src.size() * sizeof(W));
    const SwapFloat<W> swap{&far, 0, src.size(), 2, 1};

    struct Case {
        std::string name;
        uint64_t need;
        std::function<void(std::vector<W>& buf, uint64_t capacity)> run;
    };
    const std::vector<Case> cases = {
        {"BasicInt::set_BasicInt()", 12,
         [&](std::vector<W>& b, uint64_t c) { BasicInt<W> d{b.data(), 0, c, 0}; d.set_BasicInt(basic_src); }},
        {"BasicInt::set_word()", 1,
         [&](std::vector<W>& b, uint64_t c) { BasicInt<W> d{b.data(), 0, c, 0}; d.set_word(3); }},
        {"ExactFloat::set_BasicInt()", 12,
         [&](std::vector<W>& b, uint64_t c) { T::exact_dest(b, c).set_BasicInt(basic_src, 1); }},
        {"ExactFloat::set_ExactFloat()", 12,
         [&](std::vector<W>& b, uint64_t c) { T::exact_dest(b, c).set_ExactFloat(exact_src); }},
        {"ExactFloat::set_ExactFloat()", 12,
         [&](std::vector<W>& b, uint64_t c) { T::exact_dest(b, c).set_ExactFloat(ctx, exact_src); }},
        {"ExactFloat::set_word()", 1, [&](std::vector<W>& b, uint64_t c) { T::exact_dest(b, c).set_word(5, -2); }},
        {"BigFloat::set_BasicInt()", 12,
         [&](std::vector<W>& b, uint64_t c) { T::float_dest(b, c).set_BasicInt(basic_src); }},
        {"BigFloat::set_ExactFloat()", 12,
         [&](std::vector<W>& b, uint64_t c) { T::float_dest(b, c).set_ExactFloat(ctx, exact_src); }},
        {"BigFloat::set_BigInt()", 12,
         [&](std::vector<W>& b, uint64_t c) { T::float_dest(b, c).set_BigInt(ctx, int_src); }},
        {"BigFloat::set_BigFloat()", 7,
         [&](std::vector<W>& b, uint64_t c) { T::float_dest(b, c).set_BigFloat(5, ctx, float_src); }},
        {"BigFloat::set_word()", 1, [&](std::vector<W>& b, uint64_t c) { T::float_dest(b, c).set_word(9); }},
        {"BigInt::set_BasicInt()", 12,
         [&](std::vector<W>& b, uint64_t c) { T::int_dest(b, c).set_BasicInt(basic_src); }},
        {"BigInt::set_BasicInt()", 12,
         [&](std::vector<W>& b, uint64_t c) { T::int_dest(b, c).set_BasicInt(ctx, src.data(), 12); }},
        {"BigInt::set_BigInt()", 12, [&](std::vector<W>& b, uint64_t c) { T::int_dest(b, c).set_BigInt(ctx, int_src); }},
        {"BigInt::set_BigFloat()", 14,  // magnitude of 12 words at exponent 2
         [&](std::vector<W>& b, uint64_t c) { T::int_dest(b, c).set_BigFloat(T::bigfloat(src, 2, 1)); }},
        {"BigInt::set_word()", 1, [&](std::vector<W>& b, uint64_t c) { T::int_dest(b, c).set_word(1); }},
        // Counted from the buffer start: the word pointer sits 3 words in.
        {"BigFloat::set_SwapFloat()", 3 + 6,
         [&](std::vector<W>& b, uint64_t c) {
             BigFloat<W> d{b.data() + 3, 0, 0, 1, b.data(), c};
             d.set_SwapFloat(4, swap);
         }},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        auto exact_fit = T::sentinel_buffer(k.need);
        EXPECT_NO_THROW(k.run(exact_fit, k.need));
        EXPECT_EQ(exact_fit.back(), T::kSentinel);  // nothing past the capacity

        auto short_buf = T::sentinel_buffer(k.need - 1);
        try {
            k.run(short_buf, k.need - 1);
            ADD_FAILURE() << "no exception";
        } catch (const BufferTooSmallException& e) {
            EXPECT_EQ(e.function, k.name);
            EXPECT_EQ(e.buffer_size, k.need - 1);
            EXPECT_EQ(e.required_size, k.need);
        }
        for (W w : short_buf) ASSERT_EQ(w, T::kSentinel);
    }
    EXPECT_EQ(far.bytes_read(), 6 * sizeof(W));  // only the successful load read
}

TYPED_TEST(NumberViewsTest, SetFromUnsigned64) {
    using W = TypeParam;
    const uint64_t big = 0x123456789ABCDEF0ull;
    const uint64_t words_needed = sizeof(W) == 4 ? 2 : 1;
    {
        auto buf = this->sentinel_buffer(2);
        auto f = this->float_dest(buf, 2);
        f.set_u64(big);
        EXPECT_EQ(f.length, words_needed);
        EXPECT_EQ(f.exponent, 0);
        EXPECT_EQ(f.sign, 1);
        EXPECT_EQ(f.word_at(0), static_cast<W>(big));
        if (sizeof(W) == 4) {
            EXPECT_EQ(f.word_at(1), static_cast<W>(big >> 32));
        }
        f.set_u64(0);
        EXPECT_EQ(f.length, 0u);
        EXPECT_EQ(f.sign, 0);
    }
    {
        auto buf = this->sentinel_buffer(2);
        auto x = this->exact_dest(buf, 2);
        x.set_u64(big);
        EXPECT_EQ(x.length, words_needed);
        EXPECT_EQ(x.residue, big % kMersenne61);
        EXPECT_EQ(residue_canonical(x.hash_error()), 0u);
        x.set_u64(0);
        EXPECT_EQ(x.length, 0u);
        EXPECT_EQ(x.exponent, 0);
        EXPECT_EQ(x.sign, 1);
        EXPECT_EQ(x.residue, 0u);
    }
    {
        auto buf = this->sentinel_buffer(2);
        auto i = this->int_dest(buf, 2);
        i.set_u64(0xFFFFFFFFull);  // one word in both sizes
        EXPECT_EQ(i.length, 1u);
        i.set_u64(0);
        EXPECT_EQ(i.length, 0u);
        EXPECT_EQ(i.sign, 1);
        // Too short for the two 32-bit words.
        auto one = this->sentinel_buffer(1);
        auto small = this->int_dest(one, 1);
        if (sizeof(W) == 4) {
            EXPECT_THROW(small.set_u64(big), BufferTooSmallException);
            EXPECT_EQ(one[0], TestFixture::kSentinel);
        } else {
            small.set_u64(big);
            EXPECT_EQ(small.length, 1u);
        }
    }
}

// ---------------------------------------------------------------- copies

TYPED_TEST(NumberViewsTest, SetBigFloatTruncatesToPrecision) {
    using W = TypeParam;
    auto src = this->normalised(10);
    auto a = this->bigfloat(src, -5, 0);
    const ComputeContext& ctx = default_context();
    struct Row {
        uint64_t p;
        uint64_t n;
    };
    for (Row r : {Row{8, 10}, Row{20, 10}, Row{0, 2}, Row{3, 5},
                  Row{std::numeric_limits<uint64_t>::max(), 10}, Row{std::numeric_limits<uint64_t>::max() - 1, 10}}) {
        auto buf = this->sentinel_buffer(10);
        auto d = this->float_dest(buf, 10);
        d.words = buf.data() + 4;  // rebuilt at the buffer start
        d.set_BigFloat(r.p, ctx, a);
        EXPECT_EQ(d.words, buf.data());
        EXPECT_EQ(d.length, r.n) << r.p;
        EXPECT_EQ(d.exponent, -5 + static_cast<int64_t>(10 - r.n));
        EXPECT_EQ(d.sign, 0);
        EXPECT_TRUE(std::equal(src.end() - r.n, src.end(), d.words));
    }
    // A zero source needs no room.
    std::vector<W> none;
    auto zero = this->bigfloat(none, 0, 1);
    auto buf = this->sentinel_buffer(0);
    auto d = this->float_dest(buf, 0);
    d.exponent = 9;
    d.set_BigFloat(3, ctx, zero);
    EXPECT_EQ(d.length, 0u);
    EXPECT_EQ(d.exponent, 0);
    EXPECT_EQ(d.sign, 0);
}

TYPED_TEST(NumberViewsTest, SetBigFloatFromItsOwnTopWords) {
    using W = TypeParam;
    auto src = this->normalised(10);
    std::vector<W> buf = src;
    auto a = this->bigfloat(buf, 0, 1);
    a.set_BigFloat(2, default_context(), a);  // truncating in place
    EXPECT_EQ(a.length, 4u);
    EXPECT_EQ(a.exponent, 6);
    EXPECT_TRUE(std::equal(src.end() - 4, src.end(), buf.begin()));
}

TYPED_TEST(NumberViewsTest, CopiesAcrossViews) {
    using W = TypeParam;
    auto src = this->normalised(9);
    const ComputeContext& ctx = default_context();
    auto buf = this->sentinel_buffer(9);

    auto f = this->float_dest(buf, 9);
    f.set_ExactFloat(ctx, this->exact(src, -2, 0));
    EXPECT_EQ(f.length, 9u);
    EXPECT_EQ(f.exponent, -2);
    EXPECT_EQ(f.sign, 0);
    f.set_BigInt(ctx, this->bigint(src, 0));
    EXPECT_EQ(f.exponent, 0);
    EXPECT_EQ(f.sign, 0);
    f.set_BasicInt(this->basic(src));
    EXPECT_EQ(f.sign, 1);
    EXPECT_TRUE(std::equal(src.begin(), src.end(), buf.begin()));

    auto x = this->exact_dest(buf, 9);
    auto xs = this->exact(src, 4, 0);
    x.set_ExactFloat(xs);
    EXPECT_EQ(x.exponent, 4);
    EXPECT_EQ(x.sign, 0);
    EXPECT_EQ(x.residue, xs.residue);

    // Zero sources copy as they are.
    std::vector<W> none;
    ExactFloat<W> z{none.data(), 0, 0, 0, 12345, none.data(), 0};
    x.set_ExactFloat(ctx, z);
    EXPECT_EQ(x.length, 0u);
    EXPECT_EQ(x.sign, 0);
    EXPECT_EQ(x.residue, 12345u);
    f.set_BasicInt(BasicInt<W>{none.data(), 0, 0, 0});
    EXPECT_EQ(f.length, 0u);
    EXPECT_EQ(f.sign, 1);

    // The BigInt copies: zero keeps sign 1, zero top words are dropped.
    auto i = this->int_dest(buf, 9);
    BigInt<W> negzero{none.data(), 0, 0, none.data(), 0};
    i.sign = 0;
    i.set_BigInt(ctx, negzero);
    EXPECT_EQ(i.length, 0u);
    EXPECT_EQ(i.sign, 1);
    i.set_BigInt(ctx, this->bigint(src, 0));
    EXPECT_EQ(i.length, 9u);
    EXPECT_EQ(i.sign, 0);
    std::vector<W> padded = src;
    padded.resize(12, 0);
    auto buf12 = this->sentinel_buffer(12);
    auto j = this->int_dest(buf12, 12);
    j.set_BasicInt(ctx, padded.data(), 12);
    EXPECT_EQ(j.length, 9u);
    EXPECT_EQ(j.sign, 1);
    std::vector<W> zeros(4, 0);
    j.set_BasicInt(ctx, zeros.data(), 4);
    EXPECT_EQ(j.length, 0u);
    EXPECT_EQ(j.sign, 1);
}

TYPED_TEST(NumberViewsTest, ParallelCopiesEqualSerial) {
    using W = TypeParam;
    auto src = this->normalised(100000, 3);
    for (uint64_t tasks : {1, 3, 64}) {
        ComputeContext ctx;
        ctx.tasks = tasks;
        ctx.parallelizer = &test::threaded_parallelizer();
        std::vector<W> buf(src.size(), 0);
        auto x = this->exact_dest(buf, buf.size());
        x.set_ExactFloat(ctx, this->exact(src, 1, 1));
        EXPECT_EQ(buf, src) << tasks;
        std::vector<W> out(src.size() + 2000, 7);
        this->bigfloat(src, 1000, 1).get_words(ctx, out.data(), 0, out.size());
        EXPECT_TRUE(std::all_of(out.begin(), out.begin() + 1000, [](W w) { return w == 0; }));
        EXPECT_TRUE(std::equal(src.begin(), src.end(), out.begin() + 1000));
        EXPECT_TRUE(std::all_of(out.end() - 1000, out.end(), [](W w) { return w == 0; }));
    }
}

TYPED_TEST(NumberViewsTest, BigIntFromBigFloatIsTheIntegerPart) {
    using W = TypeParam;
    std::vector<W> three = {5, 6, 7};
    auto buf = this->sentinel_buffer(8);
    auto i = this->int_dest(buf, 8);

    i.sign = 0;
    i.set_BigFloat(this->bigfloat(three, -3, 0));  // all fraction
    EXPECT_EQ(i.length, 0u);
    EXPECT_EQ(i.sign, 1);

    std::vector<W> one = {9};
    i.set_BigFloat(this->bigfloat(one, 2, 0));  // shifted up
    ASSERT_EQ(i.length, 3u);
    EXPECT_EQ(buf[0], 0u);
    EXPECT_EQ(buf[1], 0u);
    EXPECT_EQ(buf[2], 9u);
    EXPECT_EQ(i.sign, 0);

    i.set_BigFloat(this->bigfloat(three, -1, 1));  // fraction dropped
    ASSERT_EQ(i.length, 2u);
    EXPECT_EQ(buf[0], 6u);
    EXPECT_EQ(buf[1], 7u);

    std::vector<W> none;
    i.set_BigFloat(this->bigfloat(none, 0, 0));
    EXPECT_EQ(i.length, 0u);
    EXPECT_EQ(i.sign, 1);
}

// ---------------------------------------------------------------- far memory

TYPED_TEST(NumberViewsTest, SetSwapFloatLoadsTheTopWords) {
    using W = TypeParam;
    auto src = this->normalised(20);
    InMemoryFarArray far(64 * sizeof(W));
    const uint64_t byte_offset = 5 * sizeof(W);
    std::memcpy(far.data() + byte_offset, src.data(), src.size() * sizeof(W));

    // Shorter than p + 2: all words, same exponent.
    auto buf = this->sentinel_buffer(40);
    BigFloat<W> d{buf.data() + 2, 0, 0, 1, buf.data(), 40};
    d.set_SwapFloat(30, SwapFloat<W>{&far, byte_offset, 20, -7, 0});
    EXPECT_EQ(d.words, buf.data() + 2);  // the word pointer does not move
    EXPECT_EQ(d.length, 20u);
    EXPECT_EQ(d.exponent, -7);
    EXPECT_EQ(d.sign, 0);
    EXPECT_TRUE(std::equal(src.begin(), src.end(), buf.begin() + 2));
    EXPECT_EQ(buf[0], TestFixture::kSentinel);

    // Longer: only the top p + 2 words are read.
    far.reset_counters();
    d.set_SwapFloat(3, SwapFloat<W>{&far, byte_offset, 20, -7, 1});
    EXPECT_EQ(d.length, 5u);
    EXPECT_EQ(d.exponent, -7 + 15);
    EXPECT_EQ(d.sign, 1);
    EXPECT_TRUE(std::equal(src.end() - 5, src.end(), buf.begin() + 2));
    EXPECT_EQ(far.bytes_read(), 5 * sizeof(W));

    d.set_SwapFloat(3, SwapFloat<W>{&far, 0, 0, 4, 1});
    EXPECT_EQ(d.length, 0u);
    EXPECT_EQ(d.exponent, 0);
    EXPECT_EQ(d.sign, 0);

    // A far range past the end passes the far-memory failure through.
    EXPECT_THROW(d.set_SwapFloat(100, SwapFloat<W>{&far, 60 * sizeof(W), 10, 0, 1}), FarMemoryOutOfBoundsException);
}

// ---------------------------------------------------------------- get_words

TYPED_TEST(NumberViewsTest, GetWordsFillsOutsideTheWindow) {
    using W = TypeParam;
    std::vector<W> w = {1, 2, 3};
    auto f = this->bigfloat(w, 10, 1);  // positions 10, 11, 12
    struct Row {
        int64_t start;
        uint64_t count;
        std::vector<W> expect;
    };
    const std::vector<Row> rows = {
        {0, 4, {0, 0, 0, 0}},                  // entirely below
        {13, 3, {0, 0, 0}},                    // entirely above
        {7, 3, {0, 0, 0}},                     // ends exactly at the exponent
        {8, 7, {0, 0, 1, 2, 3, 0, 0}},         // straddles both ends
        {11, 2, {2, 3}},                       // inside
        {9, 2, {0, 1}},                        // low end
        {12, 3, {3, 0, 0}},                    // high end
        {11, 0, {}},                           // nothing
    };
    for (const Row& r : rows) {
        std::vector<W> out(r.count + 1, 77);
        f.get_words(out.data(), r.start, r.count);
        EXPECT_EQ(std::vector<W>(out.begin(), out.begin() + r.count), r.expect) << r.start;
        EXPECT_EQ(out.back(), 77u);
        EXPECT_EQ(this->exact(w, 10, 1).word_at(r.start), f.word_at(r.start));
    }
    EXPECT_EQ(f.word_at(9), 0u);
    EXPECT_EQ(f.word_at(10), 1u);
    EXPECT_EQ(f.word_at(12), 3u);
    EXPECT_EQ(f.word_at(13), 0u);

    // BigInt positions count from words[0].
    auto i = this->bigint(w, 1);
    std::vector<W> out(6, 77);
    i.get_words(out.data(), -2, 6);
    EXPECT_EQ(out, (std::vector<W>{0, 0, 1, 2, 3, 0}));
    EXPECT_EQ(i.word_at(2), 3u);
    EXPECT_EQ(i.word_at(3), 0u);

    std::vector<W> none;
    std::vector<W> zeros(3, 77);
    this->bigfloat(none, 0, 0).get_words(zeros.data(), -1, 3);
    EXPECT_EQ(zeros, (std::vector<W>{0, 0, 0}));
}

// ---------------------------------------------------------------- inline operations

TYPED_TEST(NumberViewsTest, WordSetters) {
    using W = TypeParam;
    auto buf = this->sentinel_buffer(4);
    auto x = this->exact_dest(buf, 4);
    x.words = buf.data() + 2;
    x.set_word(static_cast<W>(~W(0)));
    EXPECT_EQ(x.words, buf.data());
    EXPECT_EQ(x.length, 1u);
    EXPECT_EQ(x.sign, 1);
    EXPECT_EQ(x.residue, static_cast<uint64_t>(static_cast<W>(~W(0))) % kMersenne61);

    for (int64_t e : {int64_t(0), int64_t(3), int64_t(-2)}) {
        x.set_word(7, e);
        EXPECT_EQ(x.exponent, e);
        EXPECT_EQ(x.magnitude(), e + 1);
        EXPECT_EQ(residue_canonical(x.residue), views_float_residue<W>(x.words, 1, e, 1));
    }
    x.set_word(0, 5);
    EXPECT_EQ(x.length, 0u);
    EXPECT_EQ(x.exponent, 0);
    EXPECT_EQ(x.residue, 0u);
    x.set_zero();
    EXPECT_EQ(x.sign, 0);

    auto f = this->float_dest(buf, 4);
    f.set_word(0);
    EXPECT_EQ(f.length, 0u);
    EXPECT_EQ(f.exponent, 0);
    f.set_word(4);
    EXPECT_EQ(f.length, 1u);
    EXPECT_EQ(f.word_at(0), 4u);
    f.set_zero();
    EXPECT_TRUE(f.is_zero());
    EXPECT_EQ(f.sign, 0);

    auto i = this->int_dest(buf, 4);
    i.sign = 0;
    i.set_word(0);
    EXPECT_EQ(i.length, 0u);
    EXPECT_EQ(i.sign, 1);

    BasicInt<W> b{buf.data(), 0, 4, 0};
    b.set_word(static_cast<W>(~W(0)));
    EXPECT_EQ(b.length, 1u);
    EXPECT_EQ(residue_canonical(b.hash_error()), 0u);
    b.set_word(0);
    EXPECT_EQ(b.length, 0u);
    EXPECT_EQ(b.residue, 0u);
}

TYPED_TEST(NumberViewsTest, SubViewsAndSizes) {
    using W = TypeParam;
    std::vector<W> buf(100, 0);
    BigFloat<W> x{buf.data() + 10, 5, 0, 1, buf.data(), 100};
    EXPECT_EQ(x.offset(), 10u);
    auto b = BigFloat<W>::buffer_view(x, 20, 30);
    EXPECT_EQ(b.buffer, buf.data() + 20);
    EXPECT_EQ(b.words, buf.data() + 20);
    EXPECT_EQ(b.capacity, 30u);
    EXPECT_EQ(b.length, 0u);
    EXPECT_EQ(BigFloat<W>::buffer_view(x, 30).buffer, buf.data());
    auto t = BigFloat<W>::tail_view(x, 5);  // the storage above x's words
    EXPECT_EQ(t.buffer, buf.data() + 15);
    EXPECT_EQ(t.words, buf.data() + 15);
    EXPECT_EQ(t.capacity, 85u);
    t.set_capacity(3);
    EXPECT_EQ(t.capacity, 3u);

    ExactFloat<W> e{buf.data() + 4, 0, 0, 1, 0, buf.data(), 100};
    EXPECT_EQ(ExactFloat<W>::tail_view(e, 6).capacity, 90u);
    e.reset_words();
    EXPECT_EQ(e.words, buf.data());
    BigInt<W> i{buf.data() + 1, 2, 1, buf.data(), 100};
    EXPECT_EQ(BigInt<W>::tail_view(i, 2).capacity, 97u);
    EXPECT_EQ(BigInt<W>::buffer_view(i, 50, 50).words, buf.data() + 50);

    BasicInt<W> bi{buf.data(), 3, 100, 0};
    auto o = BasicInt<W>::offset_view(bi, 40);
    EXPECT_EQ(o.words, buf.data() + 40);
    EXPECT_EQ(o.capacity, 60u);

    BasicInt<W> bj{buf.data(), 8, 100, 0};
    EXPECT_EQ(BasicInt<W>::max_length(bi, bj), 8u);
    EXPECT_EQ(BasicInt<W>::sum_length(bi, bj), 11u);

    BigFloat<W> lo{buf.data(), 4, -6, 1, buf.data(), 100};   // [-6, -2)
    BigFloat<W> hi{buf.data(), 2, 3, 1, buf.data(), 100};    // [3, 5)
    const WordSpan s = BigFloat<W>::span(lo, hi);
    EXPECT_EQ(s.length, 11u);
    EXPECT_EQ(s.exponent, -6);
    EXPECT_EQ(BigFloat<W>::max_length(lo, hi), 4u);
    EXPECT_EQ(BigFloat<W>::sum_length(lo, hi), 6u);
}

TYPED_TEST(NumberViewsTest, AssignFromWrittenWords) {
    using W = TypeParam;
    auto w = this->normalised(6);
    std::vector<W> buf = w;
    buf.resize(9, 0);
    ExactFloat<W> x{buf.data(), 0, 0, 1, 0, buf.data(), 9};
    x.assign_hashed(6, -2, 0);
    EXPECT_EQ(residue_canonical(x.residue), views_float_residue<W>(w.data(), 6, -2, 0));
    x.assign_hashed_strip(9, 4, 1);
    EXPECT_EQ(x.length, 6u);
    EXPECT_EQ(x.exponent, 4);
    EXPECT_EQ(residue_canonical(x.hash_error()), 0u);
    x.assign(9, 1, 0, 42);
    EXPECT_EQ(x.length, 6u);
    EXPECT_EQ(x.residue, 42u);

    std::vector<W> zeros(4, 0);
    ExactFloat<W> z{zeros.data(), 0, 0, 1, 0, zeros.data(), 4};
    z.assign_hashed_strip(4, 7, 1);
    EXPECT_EQ(z.length, 0u);
    EXPECT_EQ(z.exponent, 0);
    EXPECT_EQ(residue_canonical(z.residue), 0u);
    z.assign(4, 7, 1, 0);
    EXPECT_EQ(z.length, 0u);
    EXPECT_EQ(z.exponent, 0);
}

// ---------------------------------------------------------------- context

TEST(ComputeContextTest, DefaultContextRunsOneTaskOnTheCallingThread) {
    const ComputeContext& c = default_context();
    EXPECT_EQ(&c, &default_context());
    EXPECT_EQ(c.tasks, 1u);
    ASSERT_NE(c.parallelizer, nullptr);
    EXPECT_NE(dynamic_cast<SequentialParallelizer*>(c.parallelizer), nullptr);
    ASSERT_NE(c.allocator, nullptr);
    EXPECT_NE(dynamic_cast<DefaultBlockAllocator*>(c.allocator), nullptr);
    EXPECT_EQ(c.tables, nullptr);
    EXPECT_EQ(c.scratch, nullptr);
    EXPECT_EQ(c.scratch_bytes, 0u);
}

TEST(ComputeContextTest, DefaultBlockAllocatorAlignsAndAcceptsNull) {
    DefaultBlockAllocator a;
    for (uint64_t align : {8, 64, 4096}) {
        void* p = a.allocate(1000, align);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % align, 0u);
        std::memset(p, 0xAB, 1000);
        a.deallocate(p);
    }
    a.deallocate(nullptr);
    EXPECT_THROW(a.allocate(16, 24), InvalidParametersException);
}

}  // namespace
}  // namespace kvp
