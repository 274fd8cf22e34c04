/*
 * Checks the arithmetic, comparison and normalising operations of the three number views BigFloat,
 * BigInt and ExactFloat, for 32-bit and 64-bit words. A typical test fills a vector with words,
 * points a view into it, works out the expected value with GMP or MPFR while the operands are
 * still intact, runs the operation in place and compares the results as exact integers. A view
 * carries its words, length and sign, the start of its buffer and a capacity, so most tests also
 * probe how much room an operation asks for. Calls that lack room must raise and leave the buffer
 * as it was; calls that end the program run in a child process. The operations that take a context
 * are in many cases repeated over several task counts, which must not change the result.
 */
#include <gmp.h>
#include <mpfr.h>

#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "core/exceptions.h"
#include "core/fatal.h"
#include "numbers/compute_context.h"
#include "numbers/double_double.h"
#include "numbers/number_views.h"
#include "numbers/residue.h"
#include "numbers_fixture.h"
#include "support/child_process.h"
#include "support/expect_exception.h"
#include "support/word_types.h"

namespace kvp {
namespace {

using test::kMersenne61;
using test::Mpz;
using test::random_words;

// Unsigned 64-bit, so it must be cast to int64_t before it is multiplied by an exponent that may
// be negative; otherwise the product is computed unsigned.
template <typename W>
constexpr uint64_t kWordBits = 8 * sizeof(W);
// The largest word: adding 1 to it gives 0 and a carry, which makes it the building block for
// carry chains and for the largest multiplier and carry-in.
template <typename W>
constexpr W kWordOnes = static_cast<W>(~W(0));
// The cast keeps the low bits, so a 32-bit word holds 0xA5A5A5A5. The value is neither zero nor
// all ones, so a stray carry word or cleared word shows up against it.
template <typename W>
constexpr W kWordSentinel = static_cast<W>(0xA5A5A5A5A5A5A5A5ull);

// Contexts the parallel forms are run with: serial, then the threaded
// parallelizer with several task counts.
std::vector<ComputeContext> contexts() {
    // The serial context sits at index 0, followed by 1, 2, 7 and 64 tasks. CutToWindow picks
    // contexts()[3], the one with 7 tasks, so adding or reordering entries here changes what that
    // test runs.
    std::vector<ComputeContext> out{default_context()};
    for (uint64_t tasks : {1, 2, 7, 64}) {
        ComputeContext c;
        c.tasks = tasks;
        // Only the address is stored, so the parallelizer has to outlive the contexts that are
        // returned by value.
        c.parallelizer = &test::threaded_parallelizer();
        out.push_back(c);
    }
    return out;
}

// sign * words * W^(exponent - base) as an integer; exponent >= base.
template <typename W>
void mpz_of(mpz_t out, const W* words, uint64_t n, int64_t exponent, uint8_t sign, int64_t base) {
    test::mpz_from_words(out, words, n);
    // The difference is cast to an unsigned count, so an exponent below base would wrap into a
    // huge shift. With 32-bit words, exponent -5 and base -7 shift by 64 bits.
    mpz_mul_2exp(out, out, static_cast<mp_bitcnt_t>(kWordBits<W> * static_cast<uint64_t>(exponent - base)));
    // Sign 0 means negative and non-zero means positive. For a zero value the negation changes
    // nothing, so either sign gives the integer 0.
    if (sign == 0) mpz_neg(out, out);
}
template <class V>
void mpz_of(mpz_t out, const V& v, int64_t base) {
    mpz_of(out, v.words, v.length, v.exponent, v.sign, base);
}

// sign * words * W^exponent modulo 2^61-1, canonical; 2^61 = 1 makes the
// power of two easy to reduce.
template <typename W>
uint64_t view_ops_float_residue(const W* words, uint64_t n, int64_t exponent, uint8_t sign) {
    // An independent reference for the residue that ExactFloat carries: it is computed by GMP from
    // the words, exponent and sign, not by the code under test.
    Mpz x, m(kMersenne61);
    test::mpz_from_words(x, words, n);
    // The remainder of a negative product is negative in C++, hence the added 61 and the second
    // reduction. For 64-bit words and exponent -1: -64 % 61 = -3, which becomes 58, and 2^58 *
    // 2^64 = 2^122 = 1 modulo 2^61-1, as an inverse must.
    const int64_t shift = ((static_cast<int64_t>(kWordBits<W>) * exponent) % 61 + 61) % 61;
    mpz_mul_2exp(x, x, static_cast<mp_bitcnt_t>(shift));
    // The negation has to come before mpz_mod, which returns a non-negative result: a value of -1
    // comes out as 2^61-2.
    if (sign == 0) mpz_neg(x, x);
    mpz_mod(x, x, m);
    return mpz_sgn(x.v) == 0 ? 0 : mpz_getlimbn(x.v, 0);
}

// Runs body in a child; expects exit code 1 and the message. The body runs
// on a second thread of the child, where the program's exit skips the static
// destructors: the shared thread pool of the parent has no threads there.
void expect_fatal(const std::function<void()>& body, const std::string& message) {
    auto result = test::run_in_child([&] {
        pause_on_exit = false;
        pause_level = -2;
        std::thread(body).join();
    });
    // The termination signal goes into the failure text, so that a child that crashed can be told
    // from one that left with a different code.
    EXPECT_EQ(result.exit_code, 1) << "signal " << result.term_signal;
    EXPECT_NE(result.output.find(message), std::string::npos) << result.output;
}

// Fixture run once per word type. Its helpers copy words into a caller's vector and build views
// that borrow that storage, so the vector must stay alive and must not be resized while a view is
// in use.
template <typename W>
class ViewOpsTest : public ::testing::Test {
protected:
    // The seed is fixed and googletest builds a new fixture object for each test, so the draws
    // repeat from run to run. Inside one test the data depends on the order of the draws: adding
    // one shifts all later values.
    std::mt19937_64 rng{20240611};

    // `size` words of storage filled with a sentinel, a guard word above.
    static std::vector<W> storage(uint64_t size) { return std::vector<W>(size + 1, kWordSentinel<W>); }

    // Random words with a non-zero top word.
    std::vector<W> normalised(uint64_t n, int pattern = 0) {
        // The pattern number goes straight to random_words and selects the kind of words it draws.
        auto w = random_words<W>(rng, n, pattern);
        // A zero top word would break the normal form that the operations expect. The n > 0 test
        // guards the index, so n = 0 returns an empty vector, which
        // ComplementIsRadixPowerMinusValue relies on for a shape without body.
        if (n > 0 && w[n - 1] == 0) w[n - 1] = 1;
        return w;
    }

    // A float whose words start at buffer + offset, copied from `w`.
    static BigFloat<W> float_in(std::vector<W>& buf, uint64_t offset, const std::vector<W>& w, int64_t exponent,
                                uint8_t sign, uint64_t capacity) {
        // The copy goes over whatever the buffer held, so calling this again on the same buffer
        // restores the original operand after an operation has overwritten it.
        std::copy(w.begin(), w.end(), buf.begin() + static_cast<int64_t>(offset));
        // Capacity counts words from the start of the buffer, not from the view's first word:
        // offset 1 with three words and capacity 4 leaves no word above. It is a claim of the
        // test, often smaller than the real storage, so that the room check can be triggered
        // without an actual overrun.
        return BigFloat<W>{buf.data() + offset, w.size(), exponent, sign, buf.data(), capacity};
    }
    static BigInt<W> int_in(std::vector<W>& buf, uint64_t offset, const std::vector<W>& w, uint8_t sign,
                            uint64_t capacity) {
        std::copy(w.begin(), w.end(), buf.begin() + static_cast<int64_t>(offset));
        // Same layout as a float without the exponent. The capacity again includes the words
        // skipped by the offset.
        return BigInt<W>{buf.data() + offset, w.size(), sign, buf.data(), capacity};
    }
    static ExactFloat<W> exact_in(std::vector<W>& buf, uint64_t offset, const std::vector<W>& w, int64_t exponent,
                                  uint8_t sign, uint64_t capacity) {
        std::copy(w.begin(), w.end(), buf.begin() + static_cast<int64_t>(offset));
        // The residue starts as a placeholder 0 and is filled in once the view's words are in
        // place, since it is computed from them.
        ExactFloat<W> v{buf.data() + offset, w.size(), exponent, sign, 0, buf.data(), capacity};
        v.residue = view_ops_float_residue(v.words, v.length, exponent, sign);
        return v;
    }
    static std::vector<W> words_of(const W* words, uint64_t n) { return std::vector<W>(words, words + n); }
};

using test::WordTypes;
TYPED_TEST_SUITE(ViewOpsTest, WordTypes);

// ------------------------------------------------------------ multiplication

TYPED_TEST(ViewOpsTest, FloatMulWordMatchesGmpForEveryTaskCount) {
    using W = TypeParam;
    // The range-for keeps the temporary vector alive for the whole loop, so the reference to its
    // element stays valid in the body.
    for (const ComputeContext& ctx : contexts()) {
        // The short lengths cover cases with fewer words than tasks; 50000 words give the threaded
        // contexts a long carry chain to divide.
        for (uint64_t n : {1, 3, 17, 50000}) {
            for (int pattern : {0, 1}) {
                SCOPED_TRACE(testing::Message() << "tasks " << ctx.tasks << " n " << n << " pattern " << pattern);
                const auto w = this->normalised(n, pattern);
                // Two words of offset, n words and one carry word: exactly the room that the
                // multiplication needs, with the guard word directly above at index n + 3.
                auto buf = this->storage(n + 3);
                auto v = this->float_in(buf, 2, w, -5, 0, n + 3);
                // Setting bit 1 keeps the random multiplier at 2 or more, away from 0 and 1, which
                // take the trivial paths tested below. Pattern 1 uses the largest multiplier, for
                // the largest carries.
                const W m = pattern == 1 ? kWordOnes<W> : static_cast<W>(this->rng() | 2);
                Mpz expect, got, mm;
                mpz_import(mm, 1, -1, sizeof(W), 0, 0, &m);
                // The expected product must be taken before mul_uW, because the view's words are
                // overwritten in place. Base -5 equals the exponent, so no shift is applied.
                mpz_of(expect, v, -5);
                mpz_mul(expect, expect, mm);
                v.mul_uW(ctx, m);
                // The product stays where the operand was, two words into the buffer; it is not
                // moved down to the buffer's start as the setters do.
                EXPECT_EQ(v.words, buf.data() + 2);
                EXPECT_EQ(v.exponent, -5);
                EXPECT_EQ(v.sign, 0);
                ASSERT_NE(v.words[v.length - 1], 0u);
                mpz_of(got, v, -5);
                EXPECT_EQ(mpz_cmp(got, expect), 0);
                EXPECT_EQ(buf[n + 3], kWordSentinel<W>);
            }
        }
    }
}

TYPED_TEST(ViewOpsTest, FloatMulWordTrivialCasesAndRoom) {
    using W = TypeParam;
    const auto& ctx = default_context();
    const std::vector<W> w{5, 7, 9};
    {
        // By 1 and by 0 on a buffer with no spare word: no check, no write.
        auto buf = this->storage(3);
        // Offset 0, three words and capacity 3: a general multiplication would need a fourth word,
        // so the calls below pass only because 1 and 0 are handled before the room check.
        auto v = this->float_in(buf, 0, w, 4, 1, 3);
        v.mul_uW(ctx, 1);
        EXPECT_EQ(v.length, 3u);
        EXPECT_EQ(this->words_of(v.words, 3), w);
        EXPECT_EQ(buf[3], kWordSentinel<W>);
        // Multiplying by zero resets length, exponent and sign together. The float zero produced
        // here has sign 0, unlike the one left by strip_top_zeros, which has sign 1, so the sign
        // of a zero depends on the operation that made it.
        v.mul_uW(ctx, 0);
        EXPECT_EQ(v.length, 0u);
        EXPECT_EQ(v.exponent, 0);
        EXPECT_EQ(v.sign, 0);
        // A zero stays zero.
        v.mul_uW(ctx, 3);
        EXPECT_EQ(v.length, 0u);
    }
    {
        // Offset 1 + length 3 + 1: capacity 5 fits, 4 raises untouched.
        auto buf = this->storage(5);
        // The declared capacity of 4 is below the five words really allocated, so the failed check
        // can be followed by a successful call on the same storage.
        auto v = this->float_in(buf, 1, w, 0, 1, 4);
        const auto before = buf;
        test::expect_too_small([&] { v.mul_uW(ctx, 3); }, "BigFloat::mul_uW()", 4, 5);
        // The whole buffer is compared, guard included, which shows that the check comes before
        // the first write.
        EXPECT_EQ(buf, before);
        // The view is a plain struct whose capacity can be raised in place; words and length are
        // still those of the operand, as the failed call changed nothing.
        v.capacity = 5;
        v.mul_uW(ctx, 3);
        EXPECT_EQ(this->words_of(v.words, 3), (std::vector<W>{15, 21, 27}));
        EXPECT_EQ(v.length, 3u);
        // The carry word is written even when it is zero.
        EXPECT_EQ(buf[4], 0u);
    }
}

TYPED_TEST(ViewOpsTest, IntMulWordAndSetterMatchGmp) {
    using W = TypeParam;
    for (const ComputeContext& ctx : contexts()) {
        for (uint64_t n : {1, 9, 45000}) {
            SCOPED_TRACE(testing::Message() << "tasks " << ctx.tasks << " n " << n);
            const auto w = this->normalised(n, 3);
            // The word is drawn without forcing a bit. The sign checks below count on it being
            // non-zero, since an integer multiplied by 0 gets sign 1.
            const W m = static_cast<W>(this->rng());
            Mpz mm, expect, got;
            mpz_import(mm, 1, -1, sizeof(W), 0, 0, &m);
            test::mpz_from_words(expect, w.data(), n);
            mpz_mul(expect, expect, mm);

            // Offset 0 and n + 1 words: the product of n words and one word never needs more.
            auto buf = this->storage(n + 1);
            auto v = this->int_in(buf, 0, w, 0, n + 1);
            v.mul_uW(ctx, m);
            test::mpz_from_words(got, v.words, v.length);
            EXPECT_EQ(mpz_cmp(got, expect), 0);
            EXPECT_EQ(v.sign, 0);

            auto src_buf = this->storage(n);
            // The source has no spare word at all: the room for the carry is demanded of the
            // destination only.
            auto a = this->int_in(src_buf, 0, w, 0, n);
            auto dst_buf = this->storage(n + 1);
            // The destination starts one word into its buffer and with the opposite sign. The
            // setter has to move it back to the buffer's start, or n + 1 words would not fit, and
            // has to take the sign from the source.
            BigInt<W> d{dst_buf.data() + 1, 0, 1, dst_buf.data(), n + 1};
            d.set_mul_uW(ctx, a, m);
            EXPECT_EQ(d.words, dst_buf.data());
            EXPECT_EQ(d.sign, 0);
            test::mpz_from_words(got, d.words, d.length);
            EXPECT_EQ(mpz_cmp(got, expect), 0);
        }
    }
}

TYPED_TEST(ViewOpsTest, IntMulWordZeroCasesAndRoom) {
    using W = TypeParam;
    const auto& ctx = default_context();
    const std::vector<W> w{1, 2};
    auto buf = this->storage(2);
    // A negative integer that fills its buffer, so that any multiplication asking for a carry word
    // must raise: 0 + 2 + 1 = 3 against a capacity of 2.
    auto v = this->int_in(buf, 0, w, 0, 2);
    // An integer multiplies by 1 like by any word, so it needs the room.
    test::expect_too_small([&] { v.mul_uW(ctx, 1); }, "BigInt::mul_uW()", 2, 3);
    // Zero needs no room. The integer zero has sign 1, so the sign flips from 0 here.
    v.mul_uW(ctx, 0);
    EXPECT_EQ(v.length, 0u);
    EXPECT_EQ(v.sign, 1);

    auto dbuf = this->storage(2);
    BigInt<W> d{dbuf.data(), 0, 0, dbuf.data(), 2};
    // The view above has shrunk to length 0, so the operand is written into the buffer again.
    auto a = this->int_in(buf, 0, w, 0, 2);
    test::expect_too_small([&] { d.set_mul_uW(ctx, a, 7); }, "BigInt::set_mul_uW()", 2, 3);
    // A fresh storage vector is all sentinel, so equality means that the failed setter wrote
    // nothing.
    EXPECT_EQ(dbuf, this->storage(2));
    d.set_mul_uW(ctx, a, 0);
    EXPECT_EQ(d.length, 0u);
    EXPECT_EQ(d.sign, 1);
}

TYPED_TEST(ViewOpsTest, FloatSetMulWordKeepsTopWordsOfSource) {
    using W = TypeParam;
    const auto& ctx = default_context();
    const uint64_t p = 6;
    // One length exactly at the limit of p + 1 source words, one above it and one below it.
    for (uint64_t len : {p + 1, p + 5, uint64_t(2)}) {
        SCOPED_TRACE(len);
        const auto w = this->normalised(len);
        auto src = this->storage(len);
        auto a = this->float_in(src, 0, w, -3, 0, len);
        auto buf = this->storage(p + 2);
        // The view starts off the buffer's start and with the wrong sign, so both must be set by
        // the call.
        BigFloat<W> d{buf.data() + 1, 0, 0, 1, buf.data(), p + 2};
        const W m = static_cast<W>(this->rng() | 1);
        d.set_mul_uW(p, ctx, a, m);
        // At most p + 1 of the top words take part. With p = 6 and 11 source words, n is 7 and
        // four low words are dropped, so the exponent rises from -3 to 1.
        const uint64_t n = std::min(len, p + 1);
        EXPECT_EQ(d.words, buf.data());
        EXPECT_EQ(d.exponent, -3 + static_cast<int64_t>(len - n));
        EXPECT_EQ(d.sign, 0);
        Mpz expect, got, mm;
        mpz_import(mm, 1, -1, sizeof(W), 0, 0, &m);
        // The reference multiplies the kept words only. The result is therefore exact with respect
        // to the cut source, and no error tolerance is needed.
        test::mpz_from_words(expect, w.data() + (len - n), n);
        mpz_mul(expect, expect, mm);
        test::mpz_from_words(got, d.words, d.length);
        EXPECT_EQ(mpz_cmp(got, expect), 0);
        EXPECT_NE(d.words[d.length - 1], 0u);
    }
    // Room: p + 2, whatever the source's length.
    const std::vector<W> one{3};
    auto src = this->storage(1);
    auto a = this->float_in(src, 0, one, 0, 1, 1);
    // One source word times one word would fit easily, yet the call must raise: the required room
    // follows from p alone, 6 + 2 = 8 against 7.
    auto buf = this->storage(p + 1);
    BigFloat<W> d{buf.data(), 0, 0, 1, buf.data(), p + 1};
    test::expect_too_small([&] { d.set_mul_uW(p, ctx, a, 5); }, "BigFloat::set_mul_uW()", p + 1, p + 2);
    EXPECT_EQ(buf, this->storage(p + 1));
    // Zero source or zero word: zero without a check.
    BigFloat<W> tiny{buf.data(), 0, 0, 1, buf.data(), 0};
    // The capacity is 0, so this passes only if the zero case returns before the room check.
    tiny.set_mul_uW(p, ctx, a, 0);
    EXPECT_EQ(tiny.length, 0u);
    EXPECT_EQ(tiny.exponent, 0);
    EXPECT_EQ(tiny.sign, 0);
}

TYPED_TEST(ViewOpsTest, FloatSetMulSignedWord) {
    using W = TypeParam;
    const auto& ctx = default_context();
    struct Case {
        uint64_t p;
        uint64_t len;
        int64_t s;
    };
    // The multipliers cover both signs, both ends of the int64_t range and magnitudes on either
    // side of 2^32, where 32-bit words switch from a one-word to a two-word multiplier.
    const Case cases[] = {
        {4, 7, -3},
        {4, 2, 12345},
        {0, 3, -3},  // p = 0 keeps one source word (no wrap of p - 1)
        {3, 6, std::numeric_limits<int64_t>::min()},
        {3, 6, std::numeric_limits<int64_t>::max()},
        {2, 1, -0x123456789ABll},
        {2, 5, 0x100000000ll},
        {0, 4, -0x7FFFFFFFFFFFll},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "p " << c.p << " len " << c.len << " s " << c.s);
        const auto w = this->normalised(c.len);
        auto src = this->storage(c.len);
        auto a = this->float_in(src, 0, w, 2, 1, c.len);
        // Three words above p is the largest room that any case here uses; the guard word behind
        // them catches a longer write.
        auto buf = this->storage(c.p + 3);
        BigFloat<W> d{buf.data(), 0, 0, 1, buf.data(), c.p + 3};
        d.set_mul_sW(c.p, ctx, a, c.s);

        // The negation is done on the unsigned type. For the smallest int64_t this gives 2^63,
        // while negating the signed value would overflow.
        const uint64_t abs_s = c.s < 0 ? uint64_t(0) - static_cast<uint64_t>(c.s) : static_cast<uint64_t>(c.s);
        // With 64-bit words one word is enough for any magnitude. With 32-bit words 12345 is one
        // word, but 0x100000000 has a bit above the low half and needs two.
        const bool one_word = sizeof(W) == 8 || (abs_s >> 32) == 0;
        // One word: the top p words; two words: the top p + 1 words.
        const uint64_t keep = one_word ? std::max<uint64_t>(c.p, 1) : c.p + 1;
        // The number of kept words depends on the word type. For p = 3, six source words and the
        // smallest int64_t, 64-bit words keep 3 and the exponent becomes 5; 32-bit words keep 4
        // and it becomes 4.
        const uint64_t n = std::min(c.len, keep);
        Mpz expect, got, ms;
        mpz_import(ms, 1, -1, 8, 0, 0, &abs_s);
        test::mpz_from_words(expect, w.data() + (c.len - n), n);
        mpz_mul(expect, expect, ms);
        // The source is positive in each case, so the sign of the product is that of s.
        if (c.s < 0) mpz_neg(expect, expect);
        EXPECT_EQ(d.exponent, 2 + static_cast<int64_t>(c.len - n));
        // The result's own exponent serves as the base, so the raw words are compared; the
        // exponent itself was checked just before.
        mpz_of(got, d, d.exponent);
        EXPECT_EQ(mpz_cmp(got, expect), 0);
        EXPECT_NE(d.words[d.length - 1], 0u);
        // The two-word multiplier takes p + 1 source words: up to p + 3.
        EXPECT_LE(d.length, one_word ? c.p + 2 : c.p + 3);
        EXPECT_EQ(buf[c.p + 3], kWordSentinel<W>);
    }
}

// Runs on 32-bit words only, because a multiplier of 2^40 takes two words there and one word with
// 64-bit words. The signed call reports lack of room under the name of the unsigned setter.
TEST(ViewOpsSigned32, TwoWordMultiplierRoomAndZero) {
    const auto& ctx = default_context();
    std::vector<uint32_t> w{1, 2, 3};
    BigFloat<uint32_t> a{w.data(), 3, 0, 1, w.data(), 3};
    std::vector<uint32_t> buf(4, 0xA5A5A5A5u);
    BigFloat<uint32_t> d{buf.data(), 0, 0, 1, buf.data(), 4};
    // p = 5 keeps all three words: 3 + 2 words are needed.
    test::expect_too_small([&] { d.set_mul_sW(5, ctx, a, -(int64_t(1) << 40)); }, "BigFloat::set_mul_uW()", 4, 5);
    // Both the low and the high word of the multiplier would have to be applied; the check must
    // come before the first of these passes writes anything.
    EXPECT_EQ(buf, std::vector<uint32_t>(4, 0xA5A5A5A5u));
    BigFloat<uint32_t> zero{w.data(), 0, 0, 1, w.data(), 3};
    // A zero source gives the float zero with sign 0, whatever the sign of the multiplier.
    d.set_mul_sW(5, ctx, zero, -(int64_t(1) << 40));
    EXPECT_EQ(d.length, 0u);
    EXPECT_EQ(d.exponent, 0);
    EXPECT_EQ(d.sign, 0);
}

TYPED_TEST(ViewOpsTest, ExactMulAddKeepsResidueOfIntegers) {
    using W = TypeParam;
    for (const ComputeContext& ctx : contexts()) {
        for (uint64_t n : {1, 5, 30000}) {
            SCOPED_TRACE(testing::Message() << "tasks " << ctx.tasks << " n " << n);
            const auto w = this->normalised(n, 1);
            // The multiplier is odd and so cannot be 0, which would drop the carry-in. The
            // carry-in is the largest word, to push carries as far as possible.
            const W a = static_cast<W>(this->rng() | 1), b = kWordOnes<W>;
            Mpz ma, mb, expect, got;
            mpz_import(ma, 1, -1, sizeof(W), 0, 0, &a);
            mpz_import(mb, 1, -1, sizeof(W), 0, 0, &b);
            test::mpz_from_words(expect, w.data(), n);
            mpz_mul(expect, expect, ma);
            mpz_add(expect, expect, mb);

            auto buf = this->storage(n + 2);
            // The carry-in is added at the lowest word. That equals adding b to the value only for
            // exponent 0 and a positive sign, which is why this test uses integers. The room is
            // offset 1, n words and one carry word.
            auto v = this->exact_in(buf, 1, w, 0, 1, n + 2);
            v.muladd_uW(ctx, a, b);
            test::mpz_from_words(got, v.words, v.length);
            EXPECT_EQ(mpz_cmp(got, expect), 0);
            // The stored residue is brought to its canonical form before the comparison, since the
            // reference is canonical and the field is not required to be.
            EXPECT_EQ(residue_canonical(v.residue), test::gmp_residue(v.words, v.length));

            auto src = this->storage(n);
            auto x = this->exact_in(src, 0, w, 0, 1, n);
            auto dbuf = this->storage(n + 1);
            // The view starts with a shifted word pointer, sign 0 and residue 0. The setter has to
            // replace all of these, as the checks below show.
            ExactFloat<W> d{dbuf.data() + 1, 0, 0, 0, 0, dbuf.data(), n + 1};
            d.set_muladd_uW(ctx, x, a, b);
            EXPECT_EQ(d.words, dbuf.data());
            EXPECT_EQ(d.exponent, 0);
            EXPECT_EQ(d.sign, 1);
            test::mpz_from_words(got, d.words, d.length);
            EXPECT_EQ(mpz_cmp(got, expect), 0);
            EXPECT_EQ(residue_canonical(d.residue), test::gmp_residue(d.words, d.length));
        }
    }
}

TYPED_TEST(ViewOpsTest, ExactMulAddWithoutCarryInKeepsResidueOfAnyFloat) {
    using W = TypeParam;
    const auto& ctx = default_context();
    const auto w = this->normalised(6);
    auto buf = this->storage(7);
    // A negative value with a fractional exponent: without a carry-in the residue is simply
    // multiplied by the word, so it stays right for any exponent and sign.
    auto v = this->exact_in(buf, 0, w, -4, 0, 7);
    v.muladd_uW(ctx, static_cast<W>(0xDEADBEEFu), 0);
    EXPECT_EQ(v.sign, 0);
    EXPECT_EQ(v.exponent, -4);
    // The reference is computed again from the resulting words, so it tests that the updated
    // residue still belongs to them.
    EXPECT_EQ(residue_canonical(v.residue), view_ops_float_residue(v.words, v.length, v.exponent, v.sign));
}

TYPED_TEST(ViewOpsTest, ExactMulAddZeroCasesAndRoom) {
    using W = TypeParam;
    const auto& ctx = default_context();
    const std::vector<W> w{4, 4};
    auto buf = this->storage(3);
    // Offset 1 plus two words fill the capacity of 3, so the carry word would be the fourth.
    auto v = this->exact_in(buf, 1, w, 3, 0, 3);
    const auto before = buf;
    test::expect_too_small([&] { v.muladd_uW(ctx, 2, 1); }, "ExactFloat::muladd_uW()", 3, 4);
    EXPECT_EQ(buf, before);
    // A multiplier of 0 gives zero even though the carry-in is 1: the addend is dropped, so the
    // call does not compute 0 * x + 1. No room is needed for it.
    v.muladd_uW(ctx, 0, 1);
    EXPECT_EQ(v.length, 0u);
    EXPECT_EQ(v.exponent, 0);
    EXPECT_EQ(v.sign, 0);
    EXPECT_EQ(v.residue, 0u);
    // Length 0 stays zero even with a carry-in.
    v.muladd_uW(ctx, 3, 5);
    EXPECT_EQ(v.length, 0u);

    auto src = this->storage(2);
    auto x = this->exact_in(src, 0, w, 0, 1, 2);
    auto dbuf = this->storage(2);
    ExactFloat<W> d{dbuf.data(), 0, 0, 1, 0, dbuf.data(), 2};
    test::expect_too_small([&] { d.set_muladd_uW(ctx, x, 2, 0); }, "ExactFloat::set_muladd_uW()", 2, 3);
    EXPECT_EQ(dbuf, this->storage(2));
    // The setter follows the same rule: multiplying by 0 with carry-in 9 gives zero and residue 0,
    // in a destination too short for a normal result.
    d.set_muladd_uW(ctx, x, 0, 9);
    EXPECT_EQ(d.length, 0u);
    EXPECT_EQ(d.residue, 0u);
}

// ------------------------------------------------------------ powers of two

TYPED_TEST(ViewOpsTest, ExactPowerOfTwoValueAndResidue) {
    using W = TypeParam;
    // Signed on purpose, so that -B and -5 * B below are ordinary negative shifts.
    const int64_t B = kWordBits<W>;
    for (int64_t k : {int64_t(0), int64_t(1), B - 1, B, B + 1, 3 * B + 7, int64_t(-1), -B, -B - 1, -5 * B + 3}) {
        SCOPED_TRACE(k);
        const auto w = this->normalised(5, 3);
        // Offset 2, five words and one carry word: the room that mp2 asks for.
        auto buf = this->storage(8);
        auto v = this->exact_in(buf, 2, w, -2, 0, 8);
        // Copies the view, not the words: u keeps the old length, exponent and residue but points
        // to the same storage that mp2 is about to change. This is why the words are written back
        // before u is used.
        auto u = v;
        v.mp2(k);
        EXPECT_EQ(v.words, buf.data() + 2);
        // value * 2^k, compared at a common exponent.
        Mpz expect, got;
        // Base -100 puts 98 zero words below the operand, so the right shift for negative k
        // discards only zeros and the reference stays exact. A base close to -2 would lose low
        // bits.
        mpz_of(expect, w.data(), 5, -2, 0, -100);
        if (k >= 0) {
            mpz_mul_2exp(expect, expect, static_cast<mp_bitcnt_t>(k));
        } else {
            mpz_tdiv_q_2exp(expect, expect, static_cast<mp_bitcnt_t>(-k));
        }
        mpz_of(got, v, -100);
        EXPECT_EQ(mpz_cmp(got, expect), 0);
        EXPECT_NE(v.words[v.length - 1], 0u);
        // Besides the value, the residue must have been multiplied by the matching power of two.
        EXPECT_EQ(residue_canonical(v.residue), view_ops_float_residue(v.words, v.length, v.exponent, v.sign));

        // Without the update the words and exponent agree, the residue stays.
        std::copy(w.begin(), w.end(), buf.begin() + 2);
        const uint64_t r = u.residue;
        // The residue now belongs to the old value; a caller of this form has to bring it up to
        // date itself.
        u.mp2_noupdate(k);
        EXPECT_EQ(u.length, v.length);
        EXPECT_EQ(u.exponent, v.exponent);
        EXPECT_EQ(u.residue, r);
    }
}

TYPED_TEST(ViewOpsTest, ExactPowerOfTwoEdgeCases) {
    using W = TypeParam;
    // 2 * 2^-1 = 1, held as (0, 1) at exponent -1.
    std::vector<W> two{2};
    auto buf = this->storage(2);
    auto v = this->exact_in(buf, 0, two, 0, 1, 2);
    // A shift by -1 bit is done as one word down and B - 1 bits up. The 2 shifted up by B - 1
    // leaves a zero word and a carry of 1, so the value is 1 * W^1 * W^-1 = 1.
    v.mp2(-1);
    EXPECT_EQ(v.length, 2u);
    EXPECT_EQ(v.exponent, -1);
    EXPECT_EQ(this->words_of(v.words, 2), (std::vector<W>{0, 1}));
    EXPECT_EQ(residue_canonical(v.hash_error()) % kMersenne61, 0u);
    // The words are not the shortest form of 1, but the residue depends on the value only and is
    // 1.
    EXPECT_EQ(residue_canonical(v.residue), 1u);

    // Room: offset + length + 1, also for a whole-word shift.
    auto b2 = this->storage(3);
    // The offset of 1 and one word fill the capacity of 2, while the storage really has a third
    // word and a guard. The failed calls can thus be checked for stray writes.
    auto x = this->exact_in(b2, 1, two, 0, 1, 2);
    test::expect_too_small([&] { x.mp2(kWordBits<W>); }, "ExactFloat::mp2()", 2, 3);
    test::expect_too_small([&] { x.mp2_noupdate(3); }, "ExactFloat::mp2_noupdate()", 2, 3);
    EXPECT_EQ(x.exponent, 0);
    EXPECT_EQ(b2[1], 2u);
    EXPECT_EQ(b2[2], kWordSentinel<W>);
    // Zero: nothing, whatever the room.
    ExactFloat<W> z{b2.data(), 0, 0, 0, 0, b2.data(), 0};
    z.mp2(5);
    EXPECT_EQ(z.exponent, 0);
    EXPECT_EQ(z.length, 0u);
}

TYPED_TEST(ViewOpsTest, FloatPowerOfTwo) {
    using W = TypeParam;
    const int64_t B = kWordBits<W>;
    const auto& ctx = default_context();
    // Mixes bit shifts, a shift by exactly one word and shifts that combine whole words with bits,
    // in both directions.
    for (int64_t k : {int64_t(5), B, int64_t(-1), -B - 3, 2 * B + 1}) {
        SCOPED_TRACE(k);
        const auto w = this->normalised(4);
        auto buf = this->storage(5);
        auto v = this->float_in(buf, 0, w, 1, 0, 5);
        v.mp2(ctx, k);
        Mpz expect, got;
        // Eleven zero words lie below the operand, so the right shift for negative k drops no set
        // bit.
        mpz_of(expect, w.data(), 4, 1, 0, -10);
        if (k >= 0) {
            mpz_mul_2exp(expect, expect, static_cast<mp_bitcnt_t>(k));
        } else {
            mpz_tdiv_q_2exp(expect, expect, static_cast<mp_bitcnt_t>(-k));
        }
        mpz_of(got, v, -10);
        EXPECT_EQ(mpz_cmp(got, expect), 0);
    }
    // Short room: the exponent does not move either.
    const std::vector<W> one{1};
    auto buf = this->storage(1);
    auto v = this->float_in(buf, 0, one, 7, 1, 1);
    // The shift of B + 1 is one whole word and one bit. The bit part goes through the
    // multiplication by a word, which is where the room is checked and whose name the error
    // carries: 1 + 1 = 2 against 1.
    test::expect_too_small([&] { v.mp2(ctx, B + 1); }, "BigFloat::mul_uW()", 1, 2);
    EXPECT_EQ(v.exponent, 7);
    EXPECT_EQ(buf[0], 1u);
    // Whole words need no room.
    v.mp2(ctx, -2 * B);
    EXPECT_EQ(v.exponent, 5);
    EXPECT_EQ(v.length, 1u);
}

TYPED_TEST(ViewOpsTest, IntShiftsMatchGmp) {
    using W = TypeParam;
    const uint64_t B = kWordBits<W>;
    for (uint64_t k : {uint64_t(1), B - 1, B, B + 1, 3 * B, 3 * B + 17, 9 * B}) {
        for (uint64_t n : {1, 2, 7}) {
            SCOPED_TRACE(testing::Message() << "k " << k << " n " << n);
            const auto w = this->normalised(n, 3);
            // The offset of 1, the n words, the whole words of the shift and one word for bits
            // carried out of the top. For n = 7 and k = 3B + 17 this is 1 + 7 + 3 + 1 = 12.
            const uint64_t need = 1 + n + k / B + 1;
            auto buf = this->storage(need);
            auto v = this->int_in(buf, 1, w, 0, need);
            Mpz x, expect, got;
            test::mpz_from_words(x, w.data(), n);
            mpz_mul_2exp(expect, x, k);
            v <<= k;
            EXPECT_EQ(v.words, buf.data() + 1);
            EXPECT_EQ(v.sign, 0);
            test::mpz_from_words(got, v.words, v.length);
            EXPECT_EQ(mpz_cmp(got, expect), 0);
            EXPECT_NE(v.words[v.length - 1], 0u);
            EXPECT_EQ(buf[need], kWordSentinel<W>);

            // The left shift has overwritten the words, so the operand is copied in again before
            // the other direction is tested.
            auto r = this->int_in(buf, 1, w, 0, need);
            // x holds the magnitude without the sign, and the quotient is truncated. The right
            // shift therefore rounds a negative integer towards zero, not down.
            mpz_tdiv_q_2exp(expect, x, k);
            r >>= k;
            EXPECT_EQ(r.words, buf.data() + 1);
            test::mpz_from_words(got, r.words, r.length);
            EXPECT_EQ(mpz_cmp(got, expect), 0);
            // With k = 9B each length here shifts out completely. The resulting zero must carry
            // sign 1, while a non-zero result keeps its negative sign.
            if (r.length == 0) {
                EXPECT_EQ(r.sign, 1);
            } else {
                EXPECT_EQ(r.sign, 0);
                EXPECT_NE(r.words[r.length - 1], 0u);
            }
        }
    }
}

TYPED_TEST(ViewOpsTest, IntShiftEdgeCases) {
    using W = TypeParam;
    const uint64_t B = kWordBits<W>;
    const std::vector<W> one{1};
    auto buf = this->storage(3);
    auto v = this->int_in(buf, 0, one, 1, 3);
    // The call needs three words, 0 + 1 + 1 + 1, though the result uses two: a top word that stays
    // zero is dropped from the length.
    v <<= B;
    EXPECT_EQ(v.length, 2u);
    EXPECT_EQ(this->words_of(v.words, 2), (std::vector<W>{0, 1}));

    auto r = this->int_in(buf, 0, one, 0, 2);
    // Shifting -1 right by one bit gives zero with sign 1, where rounding down would give -1
    // again.
    r >>= 1;
    EXPECT_EQ(r.length, 0u);
    EXPECT_EQ(r.sign, 1);

    // Shifting by 0 or a zero value needs no room.
    auto z = this->int_in(buf, 0, one, 1, 1);
    z <<= 0;
    EXPECT_EQ(z.length, 1u);

    // Room: offset + length + floor(k / B) + 1, before anything moves.
    auto tight = this->storage(4);
    // Offset 1, one word, one whole word of shift and one carry word make 4, one above the
    // declared capacity.
    auto t = this->int_in(tight, 1, one, 1, 3);
    const auto before = tight;
    test::expect_too_small([&] { t <<= B + 1; }, "BigInt::operator<<=()", 3, 4);
    EXPECT_EQ(tight, before);
}

TYPED_TEST(ViewOpsTest, WordShiftAndNegate) {
    using W = TypeParam;
    const std::vector<W> w{3};
    auto buf = this->storage(1);
    auto f = this->float_in(buf, 0, w, 2, 1, 1);
    // Moves the value by whole words through the exponent alone, 2 - 5 = -3, so it works on a
    // buffer without room.
    f.shift_words(-5);
    EXPECT_EQ(f.exponent, -3);
    f.negate();
    EXPECT_EQ(f.sign, 0);
    f.negate();
    EXPECT_EQ(f.sign, 1);
    // Float and integer treat a zero differently: this one starts with sign 1 and ends with sign 0
    // after the negation, while the integer zero below must keep sign 1.
    BigFloat<W> fz{buf.data(), 0, 0, 1, buf.data(), 1};
    fz.negate();
    EXPECT_EQ(fz.sign, 0);
    fz.shift_words(7);  // a zero keeps exponent 0
    EXPECT_EQ(fz.exponent, 0);

    auto i = this->int_in(buf, 0, w, 1, 1);
    i.negate();
    EXPECT_EQ(i.sign, 0);
    BigInt<W> iz{buf.data(), 0, 1, buf.data(), 1};
    iz.negate();
    EXPECT_EQ(iz.sign, 1);

    // Negating an ExactFloat must also negate its residue; the reference is taken with sign 0 for
    // the same words.
    auto e = this->exact_in(buf, 0, w, -1, 1, 1);
    e.negate();
    EXPECT_EQ(e.sign, 0);
    EXPECT_EQ(residue_canonical(e.residue), view_ops_float_residue(e.words, 1, -1, 0));
}

// ------------------------------------------------------------ small additions

TYPED_TEST(ViewOpsTest, PerturbUp) {
    using W = TypeParam;
    {
        std::vector<W> ones(4, kWordOnes<W>);
        auto buf = this->storage(5);
        // Four words of all ones with a fifth word free: adding 1 at word 0 carries through the
        // whole value and out of the top, giving W^4.
        auto v = this->float_in(buf, 0, ones, -2, 1, 5);
        v.purturb_up(0);
        EXPECT_EQ(v.length, 5u);
        EXPECT_EQ(this->words_of(v.words, 5), (std::vector<W>{0, 0, 0, 0, 1}));
        EXPECT_EQ(v.exponent, -2);
    }
    {
        // The carry stops inside; no room is needed for that.
        std::vector<W> w{kWordOnes<W>, kWordOnes<W>, 7, kWordOnes<W>};
        auto buf = this->storage(4);
        auto v = this->float_in(buf, 0, w, 0, 1, 4);
        // The argument is an index into the words. Word 1 turns from all ones to 0 and passes a
        // carry on to word 2, which becomes 8; the all-ones top word is not reached.
        v.purturb_up(1);
        EXPECT_EQ(this->words_of(v.words, 4), (std::vector<W>{kWordOnes<W>, 0, 8, kWordOnes<W>}));
        EXPECT_EQ(v.length, 4u);
        // An index at or above the length adds nothing and raises nothing, in contrast to add_ip,
        // where a position too high ends the program.
        v.purturb_up(4);
        v.purturb_up(100);
        EXPECT_EQ(this->words_of(v.words, 4), (std::vector<W>{kWordOnes<W>, 0, 8, kWordOnes<W>}));
    }
    {
        // A carry that would leave the top of a full buffer raises before
        // any word changes.
        std::vector<W> ones(3, kWordOnes<W>);
        auto buf = this->storage(4);
        // Offset 1 and three words fill the capacity of 4. Here the carry really runs out of the
        // top, so the call needs a fifth word and must find this out before it clears any.
        auto v = this->float_in(buf, 1, ones, 0, 1, 4);
        const auto before = buf;
        test::expect_too_small([&] { v.purturb_up(0); }, "BigFloat::purturb_up()", 4, 5);
        EXPECT_EQ(buf, before);
        EXPECT_EQ(v.length, 3u);
    }
}

TYPED_TEST(ViewOpsTest, FloatAddAtPosition) {
    using W = TypeParam;
    struct Case {
        std::vector<W> words;
        int64_t pos;  // relative to exponent 10
        W w;
        std::vector<W> expect;
    };
    // In the fourth case 5 plus all ones is W + 4, which leaves 4 and a carry; the middle word
    // turns to 0 and passes it on, and 3 becomes 4.
    const Case cases[] = {
        {{1, 2}, 2, 9, {1, 2, 9}},                       // at the magnitude: a new top word
        {{1, 2}, 2, 0, {1, 2}},                          // zero at the magnitude: nothing
        {{kWordOnes<W>, kWordOnes<W>}, 0, 1, {0, 0, 1}},         // carry out of the top
        {{5, kWordOnes<W>, 3}, 0, kWordOnes<W>, {4, 0, 4}},      // carry runs upward
        {{5, 6}, 1, 1, {5, 7}},
    };
    for (const Case& c : cases) {
        // One word of offset below and one word above for a new top word.
        auto buf = this->storage(c.words.size() + 2);
        auto v = this->float_in(buf, 1, c.words, 10, 1, c.words.size() + 2);
        // The position is absolute, in the same units as the exponent: position 10 is the lowest
        // word here and 12, the magnitude, lies just above the top word.
        v.add_ip(c.w, 10 + c.pos);
        EXPECT_EQ(this->words_of(v.words, v.length), c.expect);
        EXPECT_EQ(v.exponent, 10);
    }
    const std::vector<W> w{1, 2};
    auto buf = this->storage(3);
    auto v = this->float_in(buf, 1, w, 10, 1, 3);
    const auto before = buf;
    // Adding 1 to the low word 1 would not carry at all, yet the call raises: add_ip asks for the
    // spare word in advance, 1 + 2 + 1 = 4. purturb_up asks for it only when the carry gets that
    // far.
    test::expect_too_small([&] { v.add_ip(1, 10); }, "BigFloat::add_ip()", 3, 4);
    EXPECT_EQ(buf, before);
}

TYPED_TEST(ViewOpsTest, FloatAddAtPositionOutOfRangeIsFatal) {
    using W = TypeParam;
    const std::string message = "BigFloat::add_ip(): Magnitude is out of range.";
    // For two words at exponent 10 the allowed positions are 10 to 12, so 9 is one below and 13
    // one above the range.
    for (int64_t pos : {int64_t(9), int64_t(13)}) {
        expect_fatal(
            [pos] {
                std::vector<W> w{1, 2, 0};
                BigFloat<W> v{w.data(), 2, 10, 1, w.data(), 3};
                v.add_ip(1, pos);
            },
            message);
    }
    // A zero float has no allowed position, not even 0, which equals its exponent and its
    // magnitude.
    expect_fatal(
        [] {
            std::vector<W> w{0};
            BigFloat<W> v{w.data(), 0, 0, 1, w.data(), 1};
            v.add_ip(1, 0);
        },
        message);
}

TYPED_TEST(ViewOpsTest, IntAddAtPosition) {
    using W = TypeParam;
    struct Case {
        std::vector<W> words;
        uint64_t i;
        W w;
        std::vector<W> expect;
    };
    // In the third case all ones plus 2 is W + 1: the low word becomes 1 and the carry turns the
    // next word to 0 and creates a new top word 1.
    const Case cases[] = {
        {{1, 2}, 2, 9, {1, 2, 9}},
        {{1, 2}, 2, 0, {1, 2}},
        {{kWordOnes<W>, kWordOnes<W>}, 0, 2, {1, 0, 1}},
        {{3, kWordOnes<W>}, 1, 1, {3, 0, 1}},
        {{3}, 0, 4, {7}},
    };
    for (const Case& c : cases) {
        auto buf = this->storage(c.words.size() + 1);
        // The integer is negative; the word is added to the magnitude and the sign stays, so the
        // value moves away from zero.
        auto v = this->int_in(buf, 0, c.words, 0, c.words.size() + 1);
        v.add_ip(c.w, c.i);
        EXPECT_EQ(this->words_of(v.words, v.length), c.expect);
        EXPECT_EQ(v.sign, 0);
    }
    const std::vector<W> w{1};
    auto buf = this->storage(2);
    // Offset 1 and one word fill the capacity of 2; the check counts the possible carry word and
    // asks for 3, though 1 + 1 does not carry.
    auto v = this->int_in(buf, 1, w, 1, 2);
    const auto before = buf;
    test::expect_too_small([&] { v.add_ip(1, 0); }, "BigInt::add_ip()", 2, 3);
    EXPECT_EQ(buf, before);

    const std::string message = "BigInt::add_ip(): Magnitude is out of range.";
    // An integer of one word accepts index 0 and index 1, which appends a word. Index 2 would
    // leave a gap.
    expect_fatal(
        [] {
            std::vector<W> x{1, 0, 0};
            BigInt<W> y{x.data(), 1, 1, x.data(), 3};
            y.add_ip(1, 2);
        },
        message);
    // As with floats, a zero integer accepts no index, so 0 is out of range as well.
    expect_fatal(
        [] {
            std::vector<W> x{0, 0};
            BigInt<W> y{x.data(), 0, 1, x.data(), 2};
            y.add_ip(1, 0);
        },
        message);
}

// ------------------------------------------------------------ doubles

// x * 2^(B * e) == words * W^exponent, exactly; x is split by frexp, apart
// from the view code.
template <typename W>
::testing::AssertionResult holds_double(const BigFloat<W>& v, int64_t e, double x) {
    // Zero has to be length 0 with exponent 0, whatever e was asked for; the sign is left to the
    // callers to check.
    if (x == 0) {
        if (v.length == 0 && v.exponent == 0) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "not zero";
    }
    if (v.length == 0 || v.words[v.length - 1] == 0) return ::testing::AssertionFailure() << "not normalised";
    int ex = 0;
    // frexp gives a fraction in [0.5, 1), also for subnormal numbers, so multiplying by 2^53
    // yields an integer that holds all significant bits and the cast is exact.
    const double f = std::frexp(std::fabs(x), &ex);
    const uint64_t m = static_cast<uint64_t>(std::ldexp(f, 53));
    const int64_t q = ex - 53;  // |x| = m * 2^q
    // The bit position of the view's lowest word once the factor W^e is taken out. For 1.0 in
    // 64-bit words, {0, 1} at exponent -1 with e = 0, p is -64.
    const int64_t p = static_cast<int64_t>(kWordBits<W>) * (v.exponent - e);
    // Both sides are scaled to the lower of the two positions, so neither shift count is negative.
    // For 1.0, m is 2^52 and q is -52; low is -64, and both sides become 2^64.
    const int64_t low = std::min(p, q);
    Mpz a, b;
    test::mpz_from_words(a, v.words, v.length);
    mpz_mul_2exp(a, a, static_cast<mp_bitcnt_t>(p - low));
    mpz_import(b, 1, -1, 8, 0, 0, &m);
    mpz_mul_2exp(b, b, static_cast<mp_bitcnt_t>(q - low));
    if (mpz_cmp(a, b) != 0) return ::testing::AssertionFailure() << "value differs";
    // The view's sign is 1 for positive numbers and signbit is true for negative ones, hence the
    // negation.
    if ((v.sign != 0) != !std::signbit(x)) return ::testing::AssertionFailure() << "sign differs";
    return ::testing::AssertionSuccess();
}

std::vector<double> interesting_doubles() {
    std::vector<double> out = {1.0,
                               0.5,
                               3.0,
                               M_PI,
                               1e300,
                               1e-300,
                               DBL_MAX,
                               DBL_MIN,
                               std::numeric_limits<double>::denorm_min(),
                               std::bit_cast<double>(uint64_t(0x000FFFFFFFFFFFFFull)),  // largest subnormal
                               std::bit_cast<double>(uint64_t(0x0000000100000000ull)),
                               std::bit_cast<double>(uint64_t(0x00000000FFFFFFFFull)),
                               std::bit_cast<double>(uint64_t(0x0000000080000000ull)),
                               std::bit_cast<double>(uint64_t(0x0010000000000001ull)),
                               0x1p63,
                               0x1p64,
                               0x1p-64,
                               0x1.fffffffffffffp-1,
                               18446744073709549568.0};
    // The count is fixed before the loop because each push_back lengthens the vector; a loop up to
    // out.size() would not end.
    const size_t n = out.size();
    for (size_t i = 0; i < n; i++) out.push_back(-out[i]);
    // Every exponent field, random fractions.
    std::mt19937_64 rng(77);
    // Stops before 2047, the exponent field of infinities and NaNs. Field 0 is included and gives
    // subnormal numbers.
    for (uint64_t biased = 0; biased < 2047; biased++) {
        for (int k = 0; k < 8; k++) {
            // The mask keeps the sign bit and the 52 fraction bits of the random word and clears
            // the exponent field, which is then filled with the chosen value.
            const uint64_t bits = (rng() & 0x800FFFFFFFFFFFFFull) | (biased << 52);
            out.push_back(std::bit_cast<double>(bits));
        }
    }
    return out;
}

TYPED_TEST(ViewOpsTest, SetDoubleIsExactAndToDdReadsItBack) {
    using W = TypeParam;
    for (int64_t e : {int64_t(0), int64_t(5), int64_t(-7)}) {
        for (double x : interesting_doubles()) {
            SCOPED_TRACE(testing::Message() << "e " << e << " x " << std::hexfloat << x);
            auto buf = this->storage(3);
            // The view begins two words into a buffer of three. set_double has to go back to the
            // buffer's start, as 32-bit words may need all three.
            BigFloat<W> v{buf.data() + 2, 0, 0, 1, buf.data(), 3};
            v.set_double(e, x);
            EXPECT_EQ(v.words, buf.data());
            ASSERT_TRUE(holds_double(v, e, x));
            EXPECT_EQ(buf[3], kWordSentinel<W>);

            int64_t mag = 0;
            const DoubleDouble dd = v.to_dd(mag);
            // The magnitude is the position just above the top word, and the returned pair is the
            // value divided by W^mag.
            EXPECT_EQ(mag, v.exponent + static_cast<int64_t>(v.length));
            // The scaled value is a double, so the pair holds it exactly.
            const double back = std::ldexp(dd.hi, static_cast<int>(kWordBits<W> * (mag - e)));
            EXPECT_EQ(back, x);
            // A double has 53 significant bits, which the high part holds alone.
            EXPECT_EQ(dd.lo, 0.0);
        }
    }
}

TYPED_TEST(ViewOpsTest, SetDoubleEdgeCases) {
    using W = TypeParam;
    auto buf = this->storage(3);
    BigFloat<W> v{buf.data(), 0, 0, 1, buf.data(), 3};
    v.set_double(0, 1.0);
    // The words of 1.0 are not the shortest form: the mantissa is placed on a word boundary below
    // the point, which leaves zero low words. 64-bit words give 1 * W^1 * W^-1, 32-bit words 1 *
    // W^2 * W^-2.
    if constexpr (sizeof(W) == 8) {
        EXPECT_EQ(this->words_of(v.words, v.length), (std::vector<W>{0, 1}));
        EXPECT_EQ(v.exponent, -1);
    } else {
        EXPECT_EQ(this->words_of(v.words, v.length), (std::vector<W>{0, 0, 1}));
        EXPECT_EQ(v.exponent, -2);
    }
    int64_t mag = 0;
    // The result is scaled by the magnitude: length plus exponent is 1 for both word types, so 1.0
    // comes back as W^-1.
    EXPECT_EQ(v.to_double(mag), std::ldexp(1.0, -static_cast<int>(kWordBits<W>)));
    EXPECT_EQ(mag, 1);

    // The smallest subnormal is 2^-1074. Both forms hold it: 14 - 17 * 64 and 14 - 34 * 32 are
    // each -1074. One word suffices, as high zero words are dropped.
    v.set_double(0, std::numeric_limits<double>::denorm_min());
    if constexpr (sizeof(W) == 8) {
        EXPECT_EQ(this->words_of(v.words, v.length), (std::vector<W>{uint64_t(1) << 14}));
        EXPECT_EQ(v.exponent, -17);
    } else {
        EXPECT_EQ(this->words_of(v.words, v.length), (std::vector<W>{uint32_t(1) << 14}));
        EXPECT_EQ(v.exponent, -34);
    }
    for (double zero : {0.0, -0.0}) {
        // No capacity at all: zero of either sign is stored without a room check, with exponent 0
        // instead of 4 and with sign 0 even for 0.0.
        BigFloat<W> z{buf.data(), 0, 0, 1, buf.data(), 0};
        z.set_double(4, zero);
        EXPECT_EQ(z.length, 0u);
        EXPECT_EQ(z.exponent, 0);
        EXPECT_EQ(z.sign, 0);
    }
}

TYPED_TEST(ViewOpsTest, SetDoubleShortRoomWritesNothing) {
    using W = TypeParam;
    // The mantissa's words plus the shift's carry word.
    struct Case {
        double x;
        uint64_t need;
    };
    // 2^(52-64) is 2^52 * 2^-64, so its mantissa already lies on a word boundary and needs no
    // carry word. 2^53 needs a shift by one bit; it would fit one 64-bit word, but the carry word
    // is counted all the same.
    const std::vector<Case> cases = sizeof(W) == 8
        ? std::vector<Case>{{1.0, 2}, {std::ldexp(1.0, 52 - 64), 1}, {std::ldexp(1.0, 53), 2}}
        : std::vector<Case>{{1.0, 3}, {std::ldexp(1.0, 52 - 64), 2}, {3.0, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.x);
        auto buf = this->storage(c.need);
        // One word less than needed is declared, while the storage has the full count, so the same
        // view can be used again once the capacity is raised.
        BigFloat<W> v{buf.data(), 0, 0, 1, buf.data(), c.need - 1};
        test::expect_too_small([&] { v.set_double(0, c.x); }, "BigFloat::set_double()", c.need - 1, c.need);
        EXPECT_EQ(buf, this->storage(c.need));
        v.capacity = c.need;
        v.set_double(0, c.x);
        EXPECT_TRUE(holds_double(v, 0, c.x));
    }
}

// The top words of v as an MPFR number times W^-magnitude.
template <typename W>
void mpfr_scaled(mpfr_t out, const BigFloat<W>& v, uint64_t words) {
    // A shorter view uses all its words; a longer one is cut to its top words, like the source the
    // conversion is compared with.
    const uint64_t n = std::min<uint64_t>(words, v.length);
    Mpz x;
    test::mpz_from_words(x, v.words + (v.length - n), n);
    mpfr_set_z(out, x, MPFR_RNDN);
    // Dividing by W^n instead of using the exponent gives a number below 1, on the same scale as
    // the result of to_double and to_dd.
    mpfr_mul_2si(out, out, -static_cast<long>(kWordBits<W> * n), MPFR_RNDN);
    if (v.sign == 0) mpfr_neg(out, out, MPFR_RNDN);
}

TYPED_TEST(ViewOpsTest, ToDoubleAndToDdAreCloseToTheTopWords) {
    using W = TypeParam;
    mpfr_t exact, got, diff;
    // 512 bits hold seven 64-bit words, 448 bits, so the reference is exact. The cast null pointer
    // ends the variable argument list and needs the pointer type.
    mpfr_inits2(512, exact, got, diff, static_cast<mpfr_ptr>(nullptr));
    for (int round = 0; round < 200; round++) {
        const uint64_t n = 1 + this->rng() % 7;
        const auto w = this->normalised(n, round % 4);
        auto buf = this->storage(n);
        // The exponent ranges from -4 to 4 and the sign alternates; neither may influence the
        // relative error, as the result is scaled by the magnitude.
        auto v = this->float_in(buf, 0, w, static_cast<int64_t>(this->rng() % 9) - 4, round & 1, n);
        int64_t mag = 0;
        const double t = v.to_double(mag);
        EXPECT_EQ(mag, v.exponent + static_cast<int64_t>(n));
        mpfr_scaled(exact, v, n);
        mpfr_set_d(got, t, MPFR_RNDN);
        mpfr_sub(diff, got, exact, MPFR_RNDN);
        // The division is defined because normalised words are never zero. It makes the bounds
        // below relative errors.
        mpfr_div(diff, diff, exact, MPFR_RNDN);
        EXPECT_LT(std::fabs(mpfr_get_d(diff, MPFR_RNDN)), 0x1p-50);

        // This call writes the magnitude again, but only the scaled pair is examined here.
        const DoubleDouble dd = v.to_dd(mag);
        // 64-bit words: three words are read, about 106 bits kept; 32-bit
        // words: the high part only.
        mpfr_scaled(exact, v, sizeof(W) == 8 ? 3 : 5);
        mpfr_set_d(got, dd.hi, MPFR_RNDN);
        mpfr_add_d(got, got, dd.lo, MPFR_RNDN);
        mpfr_sub(diff, got, exact, MPFR_RNDN);
        mpfr_div(diff, diff, exact, MPFR_RNDN);
        EXPECT_LT(std::fabs(mpfr_get_d(diff, MPFR_RNDN)), sizeof(W) == 8 ? 0x1p-100 : 0x1p-52);
        if constexpr (sizeof(W) == 4) {
            EXPECT_EQ(dd.lo, 0.0);
        }
    }
    mpfr_clears(exact, got, diff, static_cast<mpfr_ptr>(nullptr));

    // A zero without any storage: the conversions must not read a word, and must overwrite the old
    // value 5 of the magnitude with 0.
    BigFloat<W> z{nullptr, 0, 0, 1, nullptr, 0};
    int64_t mag = 5;
    EXPECT_EQ(z.to_double(mag), 0.0);
    EXPECT_EQ(mag, 0);
    const DoubleDouble zd = z.to_dd(mag);
    EXPECT_EQ(zd.hi, 0.0);
    EXPECT_EQ(zd.lo, 0.0);
}

TYPED_TEST(ViewOpsTest, BitMagnitude) {
    using W = TypeParam;
    const int64_t B = kWordBits<W>;
    std::vector<W> w{7, 1};
    BigFloat<W> v{w.data(), 2, 3, 1, w.data(), 2};
    // The top word 1 sits at position 3 + 1 = 4 and has one significant bit, so the result is 4B +
    // 1. With all bits of that word set it is 4B + B.
    EXPECT_EQ(v.bit_magnitude(), 4 * B + 1);  // 2^(r-1) <= value < 2^r
    w[1] = kWordOnes<W>;
    EXPECT_EQ(v.bit_magnitude(), 5 * B);
    BigFloat<W> z{w.data(), 0, 0, 1, w.data(), 2};
    // A zero value reports one word below its exponent, (0 - 1) * B. Setting exponent 2 by hand
    // gives (2 - 1) * B, which shows that the exponent is read even for length 0.
    EXPECT_EQ(z.bit_magnitude(), -B);
    z.exponent = 2;
    EXPECT_EQ(z.bit_magnitude(), B);
}

// ------------------------------------------------------------ comparisons

TYPED_TEST(ViewOpsTest, FloatComparisons) {
    using W = TypeParam;
    struct Case {
        std::vector<W> a;
        int64_t ea;
        uint8_t sa;
        std::vector<W> b;
        int64_t eb;
        uint8_t sb;
        int magnitude;
        int signed_order;
    };
    // The first value of each pair is compared by magnitude alone and then with the signs. Zeros
    // with different sign flags are equal, and a zero lies above each negative number, whatever
    // its own flag.
    const Case cases[] = {
        {{0, 5}, 0, 1, {5}, 1, 1, 0, 0},          // low zeros do not matter
        {{0, 5}, 0, 1, {5}, 1, 0, 0, 1},
        {{1, 5}, 0, 1, {5}, 1, 1, 1, 1},
        {{5}, 1, 0, {1, 5}, 0, 0, -1, 1},
        {{6}, 0, 1, {5}, 0, 1, 1, 1},
        {{1}, 1, 1, {kWordOnes<W>}, 0, 1, 1, 1},      // magnitude decides
        {{}, 0, 1, {}, 0, 0, 0, 0},
        {{}, 0, 1, {3}, 0, 1, -1, -1},
        {{}, 0, 1, {3}, 0, 0, -1, 1},
        {{3}, 0, 0, {}, 0, 1, 1, -1},
        {{3}, 0, 1, {9}, 0, 0, -1, 1},            // signs differ
    };
    for (const Case& c : cases) {
        auto a = c.a, b = c.b;
        BigFloat<W> x{a.data(), a.size(), c.ea, c.sa, a.data(), a.size()};
        BigFloat<W> y{b.data(), b.size(), c.eb, c.sb, b.data(), b.size()};
        EXPECT_EQ(BigFloat<W>::compare_magnitude(x, y), c.magnitude);
        // Both comparisons must be antisymmetric, so each case is also run with the operands
        // swapped.
        EXPECT_EQ(BigFloat<W>::compare_magnitude(y, x), -c.magnitude);
        EXPECT_EQ(BigFloat<W>::compare(x, y), c.signed_order);
        EXPECT_EQ(BigFloat<W>::compare(y, x), -c.signed_order);
    }
    // Random pairs against GMP.
    for (int round = 0; round < 300; round++) {
        const uint64_t na = 1 + this->rng() % 4;
        uint64_t nb = 1 + this->rng() % 4;
        auto a = this->normalised(na, 3), b = this->normalised(nb, 3);
        // Random words would hardly ever be equal. Copying a in one round out of three makes equal
        // words meet equal and different exponents and signs.
        if (round % 3 == 0) b = a;
        nb = b.size();
        // Exponents from 0 to 2 keep the word ranges overlapping, so the comparison has to look at
        // the words often. They are not negative, so base 0 is allowed for the reference.
        const int64_t ea = static_cast<int64_t>(this->rng() % 3), eb = static_cast<int64_t>(this->rng() % 3);
        const uint8_t sa = this->rng() & 1, sb = this->rng() & 1;
        BigFloat<W> x{a.data(), na, ea, sa, a.data(), na};
        BigFloat<W> y{b.data(), nb, eb, sb, b.data(), nb};
        Mpz mx, my;
        mpz_of(mx, x, 0);
        mpz_of(my, y, 0);
        const int expect = mpz_cmp(mx, my);
        // GMP promises only the sign of its result, while compare returns exactly -1, 0 or 1, so
        // the reference is reduced to these.
        EXPECT_EQ(BigFloat<W>::compare(x, y), (expect > 0) - (expect < 0));
        const int expect_mag = mpz_cmpabs(mx, my);
        EXPECT_EQ(BigFloat<W>::compare_magnitude(x, y), (expect_mag > 0) - (expect_mag < 0));
    }
    std::vector<W> w{1};
    // The zero is given sign 0, the flag of negative numbers, and must still report 0.
    BigFloat<W> p{w.data(), 1, 0, 1, w.data(), 1}, n{w.data(), 1, 0, 0, w.data(), 1}, z{w.data(), 0, 0, 0, w.data(), 1};
    EXPECT_EQ(p.signum(), 1);
    EXPECT_EQ(n.signum(), -1);
    EXPECT_EQ(z.signum(), 0);
}

TYPED_TEST(ViewOpsTest, IntComparisons) {
    using W = TypeParam;
    struct Case {
        std::vector<W> a;
        uint8_t sa;
        std::vector<W> b;
        uint8_t sb;
        int magnitude;
        int signed_order;
    };
    // Without an exponent the longer integer has the larger magnitude, {1, 1} over one word of all
    // ones. At equal length the top words are compared first: {2, 7} and {3, 7} differ only in the
    // low word.
    const Case cases[] = {
        {{1, 1}, 1, {kWordOnes<W>}, 1, 1, 1},
        {{1, 1}, 0, {kWordOnes<W>}, 0, 1, -1},
        {{2, 7}, 1, {3, 7}, 1, -1, -1},
        {{4}, 1, {4}, 1, 0, 0},
        {{4}, 0, {4}, 1, 0, -1},
        {{}, 1, {4}, 0, -1, 1},
        {{}, 1, {}, 1, 0, 0},
    };
    for (const Case& c : cases) {
        auto a = c.a, b = c.b;
        BigInt<W> x{a.data(), a.size(), c.sa, a.data(), a.size()};
        BigInt<W> y{b.data(), b.size(), c.sb, b.data(), b.size()};
        EXPECT_EQ(BigInt<W>::compare_magnitude(x, y), c.magnitude);
        EXPECT_EQ(BigInt<W>::compare(x, y), c.signed_order);
        EXPECT_EQ(BigInt<W>::compare(y, x), -c.signed_order);
    }
    std::vector<W> w{1};
    BigInt<W> neg{w.data(), 1, 0, w.data(), 1}, pos{w.data(), 1, 1, w.data(), 1}, zero{w.data(), 0, 1, w.data(), 1};
    EXPECT_EQ(neg.signum(), -1);
    EXPECT_EQ(pos.signum(), 1);
    EXPECT_EQ(zero.signum(), 0);
}

// ------------------------------------------------------------ normal forms

TYPED_TEST(ViewOpsTest, NormalisationChecks) {
    using W = TypeParam;
    std::vector<W> w{1, 2};
    BigFloat<W> f{w.data(), 2, 0, 1, w.data(), 2};
    BigInt<W> i{w.data(), 2, 1, w.data(), 2};
    // On success the check returns the length; for length 0 there is no top word to read and it
    // returns 0.
    EXPECT_EQ(f.check_normalization(), 2u);
    EXPECT_EQ(i.check_normalization(), 2u);
    f.length = 0;
    EXPECT_EQ(f.check_normalization(), 0u);
    expect_fatal(
        [] {
            std::vector<W> x{1, 0};
            BigFloat<W> y{x.data(), 2, 0, 1, x.data(), 2};
            y.check_normalization();
        },
        "BigFloat::check_normalization(): Top word is zero.");
    expect_fatal(
        [] {
            std::vector<W> x{1, 0};
            BigInt<W> y{x.data(), 2, 1, x.data(), 2};
            y.check_normalization();
        },
        "BigInt::check_normalization(): Top word is zero.");
}

TYPED_TEST(ViewOpsTest, LowZerosFoldIntoTheExponent) {
    using W = TypeParam;
    // The group size of trim_low_zeros: 64 bytes, which is 8 words of 64 bits or 16 words of 32
    // bits.
    const uint64_t g = 64 / sizeof(W);
    for (uint64_t z : {uint64_t(0), g - 1, g, g + 4, 2 * g + 1}) {
        SCOPED_TRACE(z);
        // z zero words below two non-zero ones, so the run of low zeros has exactly the length z.
        std::vector<W> w(z + 2, 0);
        w[z] = 3;
        w[z + 1] = 4;
        BigFloat<W> f{w.data(), w.size(), -1, 1, w.data(), w.size()};
        ExactFloat<W> e{w.data(), w.size(), -1, 0, 0, w.data(), w.size()};
        e.residue = view_ops_float_residue(w.data(), w.size(), -1, 0);
        const uint64_t r = e.residue;
        // The views f, e and d share the same words. This works because the two functions only
        // move the word pointer and adjust length and exponent; the words stay as they are.
        auto d = f;
        d.drop_low_zeros();
        EXPECT_EQ(d.words, w.data() + z);
        EXPECT_EQ(d.exponent, -1 + static_cast<int64_t>(z));
        EXPECT_EQ(d.length, 2u);
        f.trim_low_zeros();
        e.trim_low_zeros();
        // trim_low_zeros removes whole groups only. With 64-bit words z = 12 moves 8 words and
        // leaves 4 zeros, while drop_low_zeros removes all 12.
        const uint64_t moved = z / g * g;
        EXPECT_EQ(f.words, w.data() + moved);
        EXPECT_EQ(f.exponent, -1 + static_cast<int64_t>(moved));
        EXPECT_EQ(f.length, z + 2 - moved);
        EXPECT_EQ(e.words, f.words);
        EXPECT_EQ(e.length, f.length);
        // Moving zeros from the words into the exponent does not change the value, so the residue
        // must not change.
        EXPECT_EQ(e.residue, r);
        // Called on the already trimmed view, it removes the remaining zeros, and both steps
        // together raise the exponent by z.
        e.drop_low_zeros();
        EXPECT_EQ(e.exponent, -1 + static_cast<int64_t>(z));
        EXPECT_EQ(e.residue, r);
    }
    if constexpr (sizeof(W) == 4) {
        // 20 zero words: 16 move; 15: none.
        for (auto [z, moved] : {std::pair<uint64_t, uint64_t>{20, 16}, {15, 0}}) {
            std::vector<W> w(z + 1, 0);
            w[z] = 1;
            ExactFloat<W> e{w.data(), w.size(), 0, 1, 0, w.data(), w.size()};
            e.trim_low_zeros();
            EXPECT_EQ(e.exponent, static_cast<int64_t>(moved));
        }
    }
}

TYPED_TEST(ViewOpsTest, StripLowZerosAndTopZeros) {
    using W = TypeParam;
    for (const ComputeContext& ctx : contexts()) {
        SCOPED_TRACE(ctx.tasks);
        {
            std::vector<W> w{0, 0, 5};
            BigFloat<W> f{w.data(), 3, 4, 0, w.data(), 3};
            // Each low zero word removed raises the exponent by one, 4 + 2 = 6; the value stays
            // the same.
            f.strip_low_zeros(ctx);
            EXPECT_EQ(f.words, w.data() + 2);
            EXPECT_EQ(f.exponent, 6);
            EXPECT_EQ(f.length, 1u);
        }
        {
            // All-ones words are a value, not padding: they stay.
            std::vector<W> w(50000, kWordOnes<W>);
            BigFloat<W> f{w.data(), w.size(), 0, 1, w.data(), w.size()};
            f.strip_low_zeros(ctx);
            EXPECT_EQ(f.length, 50000u);
        }
        {
            // Long zero runs above and below, split across blocks.
            std::vector<W> w(60000, 0);
            w[1000] = 1;
            w[30000] = 9;
            BigFloat<W> f{w.data(), w.size(), 0, 0, w.data(), w.size()};
            // Removes the zeros at both ends despite its name: words 1000 to 30000 remain, which
            // is 29001 words.
            f.strip_low_zeros(ctx);
            EXPECT_EQ(f.words, w.data() + 1000);
            EXPECT_EQ(f.exponent, 1000);
            EXPECT_EQ(f.length, 29001u);
            // Clearing the top word by hand leaves the 1 at the bottom as the only non-zero word,
            // so the strip from the top has to go through 29000 zeros.
            f.words[f.length - 1] = 0;
            f.strip_top_zeros(ctx);
            EXPECT_EQ(f.length, 1u);
        }
        {
            std::vector<W> w(40000, 0);
            BigFloat<W> f{w.data(), w.size(), 7, 0, w.data(), w.size()};
            // A value that turns out to be all zero is reset to exponent 0 and sign 1, from either
            // end. Code that compares signs of zeros must allow for this form as well as for sign
            // 0.
            f.strip_top_zeros(ctx);
            EXPECT_EQ(f.length, 0u);
            EXPECT_EQ(f.exponent, 0);
            EXPECT_EQ(f.sign, 1);
            BigFloat<W> g{w.data(), w.size(), 7, 0, w.data(), w.size()};
            g.strip_low_zeros(ctx);
            EXPECT_EQ(g.length, 0u);
            EXPECT_EQ(g.exponent, 0);
            EXPECT_EQ(g.sign, 1);
        }
    }
    std::vector<W> w{3, 0, 0};
    BigInt<W> i{w.data(), 3, 0, w.data(), 3};
    i.strip_top_zeros();
    EXPECT_EQ(i.length, 1u);
    EXPECT_EQ(i.sign, 0);
    // The length is 1 by now, so clearing this word leaves nothing, and the negative integer
    // becomes the zero with sign 1.
    w[0] = 0;
    i.strip_top_zeros();
    EXPECT_EQ(i.length, 0u);
    EXPECT_EQ(i.sign, 1);
}

TYPED_TEST(ViewOpsTest, Truncate) {
    using W = TypeParam;
    std::vector<W> w{1, 2, 3, 4, 5, 6};
    BigFloat<W> f{w.data(), 6, -2, 1, w.data(), 6};
    // Truncating to p keeps p + 2 words: 4 keeps all six here.
    f.truncate(4);
    EXPECT_EQ(f.length, 6u);
    f.truncate(1);
    // With p = 1 the top three words stay; three low ones are dropped by moving the pointer, so
    // the exponent goes from -2 to 1.
    EXPECT_EQ(f.words, w.data() + 3);
    EXPECT_EQ(f.length, 3u);
    EXPECT_EQ(f.exponent, 1);
    f.truncate(0);
    EXPECT_EQ(f.length, 2u);
    // With p = 0 two words are left, the 5 and the 6, and the exponent rises by one more.
    EXPECT_EQ(f.words[0], 5u);
    EXPECT_EQ(f.exponent, 2);
}

TYPED_TEST(ViewOpsTest, CutToWindow) {
    using W = TypeParam;
    struct Case {
        int64_t t;
        uint64_t length;
        int64_t exponent;
        uint8_t sign;
    };
    // Words 1, 0, 0, 4, 5 at exponent -2: positions -2 .. 2.
    const Case cases[] = {
        {-2, 0, 0, 1},  // exponent >= t: zero
        {-5, 0, 0, 1},
        {3, 5, -2, 0},  // t at the magnitude: nothing
        {9, 5, -2, 0},
        {2, 4, -2, 0},
        {1, 1, -2, 0},  // the zero words below position 1 are stripped from the top
        {0, 1, -2, 0},
        {-1, 1, -2, 0},
    };
    for (const ComputeContext& ctx : {default_context(), contexts()[3]}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.t);
            std::vector<W> w{1, 0, 0, 4, 5};
            BigFloat<W> f{w.data(), 5, -2, 0, w.data(), 5};
            f.cut_to_window(ctx, c.t);
            EXPECT_EQ(f.length, c.length);
            EXPECT_EQ(f.exponent, c.exponent);
            EXPECT_EQ(f.sign, c.sign);
            // The cut takes words from the top only, so the pointer and the exponent of a non-zero
            // result do not move.
            EXPECT_EQ(f.words, w.data());
        }
        // A window whose words are all zero gives zero.
        std::vector<W> w{0, 0, 7};
        BigFloat<W> f{w.data(), 3, 0, 0, w.data(), 3};
        // The words below position 2 are both zero, so the result is the zero with exponent 0 and
        // sign 1.
        f.cut_to_window(ctx, 2);
        EXPECT_EQ(f.length, 0u);
        EXPECT_EQ(f.exponent, 0);
        EXPECT_EQ(f.sign, 1);
        // A value that is zero from the start is returned as it is, with its sign 0, though -4
        // lies below its exponent.
        BigFloat<W> z{w.data(), 0, 0, 0, w.data(), 3};
        z.cut_to_window(ctx, -4);
        EXPECT_EQ(z.sign, 0);
    }
}

TYPED_TEST(ViewOpsTest, ComplementIsRadixPowerMinusValue) {
    using W = TypeParam;
    struct Shape {
        uint64_t low_zeros;
        uint64_t body;
        uint64_t top_ones;
        int pattern;
    };
    // The shapes combine low zeros, a body and a run of all-ones words on top, which the
    // subtraction from a power of W turns into leading zeros. One shape is made of ones only, and
    // two are long enough for the parallel form to divide.
    const Shape shapes[] = {{0, 1, 0, 0}, {3, 5, 0, 0}, {0, 4, 2, 0}, {2, 1, 3, 0}, {0, 0, 4, 0},
                            {5, 70000, 0, 3}, {0, 40000, 20000, 1}};
    for (const ComputeContext& ctx : contexts()) {
        for (const Shape& s : shapes) {
            SCOPED_TRACE(testing::Message() << "tasks " << ctx.tasks << " zeros " << s.low_zeros << " body " << s.body
                                            << " ones " << s.top_ones);
            auto body = this->normalised(s.body, s.pattern);
            // A random lowest word of 0 would lengthen the run of low zeros beyond what the shape
            // says.
            if (s.body > 0 && body[0] == 0) body[0] = 1;
            std::vector<W> w(s.low_zeros, 0);
            w.insert(w.end(), body.begin(), body.end());
            w.insert(w.end(), s.top_ones, kWordOnes<W>);
            auto buf = this->storage(w.size());
            auto f = this->float_in(buf, 0, w, -3, 0, w.size());
            const int64_t mag = f.magnitude();
            Mpz expect, got;
            // Passes sign 1 although the view is negative, because the complement is defined on
            // the magnitude.
            mpz_of(expect, w.data(), w.size(), -3, 1, -3);
            Mpz power;
            // In units of W^-3 the power W^mag is W^(mag + 3), which is W to the number of words.
            // For four words of all ones the expected difference is 1 unit.
            mpz_ui_pow_ui(power, 2, kWordBits<W> * static_cast<uint64_t>(mag + 3));
            mpz_sub(expect, power, expect);  // W^magnitude - |value|
            f.complement(ctx);
            // Only the magnitude is replaced; the negative sign of the operand stays.
            EXPECT_EQ(f.sign, 0);
            mpz_of(got, f.words, f.length, f.exponent, 1, -3);
            EXPECT_EQ(mpz_cmp(got, expect), 0);
            EXPECT_EQ(buf[w.size()], kWordSentinel<W>);
        }
    }
}

// P = [low zeros][body][zeros][top ones] at exponent -3: strip_top_ones
// leaves body and zeros (a zero word under the ones stays, it is part of
// 1 - P), twos_complement turns that into W^t - v, t the position where the
// ones began.
TYPED_TEST(ViewOpsTest, StripTopOnesAndTwosComplement) {
    using W = TypeParam;
    struct Shape {
        uint64_t low_zeros, body, mid_zeros, top_ones;
        int pattern;
    };
    const Shape shapes[] = {{0, 1, 0, 0, 0},  {3, 5, 0, 2, 0},      {0, 4, 1, 2, 0}, {2, 1, 2, 3, 0},
                            {0, 0, 0, 4, 0},  {1, 3, 0, 0, 0},      {5, 70000, 1, 7, 3},
                            {0, 40000, 0, 20000, 1}};
    for (const ComputeContext& ctx : contexts()) {
        for (const Shape& s : shapes) {
            SCOPED_TRACE(testing::Message() << "tasks " << ctx.tasks << " zeros " << s.low_zeros << " body " << s.body
                                            << " mid " << s.mid_zeros << " ones " << s.top_ones);
            auto body = this->normalised(s.body, s.pattern);
            if (s.body > 0 && body[0] == 0) body[0] = 1;
            if (s.body > 1) body.back() = 5;  // the ones run ends where the shape says
            // From here the words are laid out from low to high in the order of the shape, so the
            // index of each part follows from the sizes before it.
            std::vector<W> w(s.low_zeros, 0);
            w.insert(w.end(), body.begin(), body.end());
            w.insert(w.end(), s.mid_zeros, W(0));
            w.insert(w.end(), s.top_ones, kWordOnes<W>);
            auto buf = this->storage(w.size());
            auto f = this->float_in(buf, 0, w, -3, 0, w.size());
            // If the value has nothing but ones on top, one of these words is kept, so the
            // stripped value is never empty.
            const uint64_t kept = s.body + s.mid_zeros == 0 ? 1 : s.body + s.mid_zeros;
            const int64_t low = -3 + static_cast<int64_t>(s.low_zeros);
            // A second view on the same words. The buffer must come through strip_top_ones
            // unchanged, because f still has to start from the full operand.
            auto stripped = f;
            stripped.strip_top_ones(ctx);
            EXPECT_EQ(stripped.length, kept);
            EXPECT_EQ(stripped.exponent, low);
            EXPECT_EQ(stripped.sign, 0);
            for (uint64_t i = 0; i < kept; i++) ASSERT_EQ(stripped.words[i], w[s.low_zeros + i]);

            // The position just above the kept words, where the removed ones began. With only ones
            // at exponent -3 a single word is kept, t is -2, and the expected result is 1 unit at
            // W^-3.
            const int64_t t = low + static_cast<int64_t>(kept);
            Mpz expect, got, power, v;
            // Taken from the words before twos_complement overwrites them.
            mpz_of(v, stripped.words, kept, low, 1, -3);
            mpz_ui_pow_ui(power, 2, kWordBits<W> * static_cast<uint64_t>(t + 3));
            mpz_sub(expect, power, v);
            f.twos_complement(ctx);
            EXPECT_EQ(f.sign, 0);
            mpz_of(got, f.words, f.length, f.exponent, 1, -3);
            EXPECT_EQ(mpz_cmp(got, expect), 0);
            // The result W^t - v is below W^t because v is positive, so it cannot reach position
            // t; it may end lower when its top words are zero.
            EXPECT_LE(f.magnitude(), t);
            EXPECT_EQ(buf[w.size()], kWordSentinel<W>);
        }
        // All zero words: the canonical zero; zero stays zero.
        std::vector<W> w{0, 0};
        BigFloat<W> f{w.data(), 2, 5, 0, w.data(), 2};
        f.strip_top_ones(ctx);
        EXPECT_EQ(f.length, 0u);
        EXPECT_EQ(f.exponent, 0);
        EXPECT_EQ(f.sign, 1);
        BigFloat<W> z{w.data(), 0, 0, 0, w.data(), 2};
        // The zero is passed through unchanged, sign 0 included, whereas strip_top_ones above
        // turned a run of zero words into the form with sign 1.
        z.twos_complement(ctx);
        EXPECT_EQ(z.length, 0u);
        EXPECT_EQ(z.sign, 0);
    }
}

TEST(ViewOpsComplement32, OneBelowTheUnit) {
    std::vector<uint32_t> w{1};
    BigFloat<uint32_t> f{w.data(), 1, -1, 1, w.data(), 1};
    // The value is W^-1, so its complement is 1 - W^-1 = (W - 1) * W^-1: one word of all ones at
    // the same exponent, with no room needed for a carry.
    f.complement(default_context());
    EXPECT_EQ(f.length, 1u);
    EXPECT_EQ(f.exponent, -1);
    EXPECT_EQ(f.words[0], 0xFFFFFFFFu);
    BigFloat<uint32_t> z{w.data(), 0, 0, 0, w.data(), 1};
    z.complement(default_context());
    EXPECT_EQ(z.length, 0u);
    EXPECT_EQ(z.sign, 0);
}

}  // namespace
}  // namespace kvp
