// Far words divided by a word: the streamed division against GMP on either
// side of its thresholds, the extension below the numerator, the quotient
// of a far float against the in-memory division by a word and, for
// divisors whose magnitude is a power of two (1 and -1 among them), against
// GMP; failed background transfers; refused parameters and buffers.
#include <gmp.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <type_traits>
#include <vector>

#include "core/exceptions.h"
#include "farmemory/in_memory_far.h"
#include "numbers/compute_context.h"
#include "numbers/number_views.h"
#include "numbers/numbers_fixture.h"
#include "numbers/swap_fixture.h"
#include "platform/parallel/shared_parallelizer.h"
#include "support/word_types.h"
#include "swap/swap_float_o.h"
#include "swap/swap_word_div.h"
#include "swap/swap_word_fixture.h"

namespace kvp {
namespace {

using test::Mpz;
using test::SpiedFarArray;
using test::view_words;

// The base fixtures supply the owned far floats, the random words with a nonzero top and the
// transfer helpers. This class adds the signed divisor type and divisors that fit both W and S.
template <typename W>
class SwapWordDivTest : public test::SwapWordTest<W> {
protected:
    using S = std::make_signed_t<W>;
    using test::SwapWordTest<W>::B;

    // A buffer is given in words and the context holds it in bytes, so the same buffer argument
    // means the same word count for each word type.
    SwapContext context(uint64_t buffer_words, uint64_t tasks = 3) { return this->word_context(buffer_words, tasks); }
    // A divisor the word divider takes: odd, 3 .. B/2 - 1.
    W odd_divisor(std::mt19937_64& rng) {
        // The shift keeps the top B - 1 bits of the 64-bit draw, 63 or 31 of them, so the top bit
        // of W stays clear and the value can also be negated as an S. Setting the two low bits
        // makes it odd and at least 3: a draw of 0 gives 3.
        return static_cast<W>((rng() >> (65 - B)) | 3);
    }
};
TYPED_TEST_SUITE(SwapWordDivTest, test::WordTypes);

TYPED_TEST(SwapWordDivTest, StreamedQuotientMatchesGmp) {
    using W = TypeParam;
    std::mt19937_64 rng(5201);
    // A range is split from 10000 words on, so 9999, 10000 and 10001 stand just below, at and just
    // above the split. With 0 words the quotient is empty and the remainder must be r0 itself.
    for (uint64_t n : {0u, 1u, 9999u, 10000u, 10001u, 60000u}) {
        for (uint64_t buffer : {99u, 100u, 30000u}) {
            for (bool in_place : {false, true}) {
                SCOPED_TRACE(testing::Message() << n << " words, buffer " << buffer << (in_place ? ", in place" : ""));
                const std::vector<W> words = test::random_words<W>(rng, n, int(rng() % 4));
                const W d = this->odd_divisor(rng);
                // The incoming remainder has to stay below d, or the quotient would need more than
                // n words. With d = 7 and one word, the largest case is 6 B + (B - 1) = 7 B - 1,
                // whose quotient B - 1 still fits.
                const W r0 = static_cast<W>(rng() % d);
                const ShoupDivider<W> divider(d);
                const SwapContext c = this->context(buffer);
                // Source and target keep different offsets, 2 and 4 words, and each array ends
                // exactly at its range, so a mixed-up offset or a word too many shows.
                SpiedFarArray src((n + 2) * sizeof(W)), dst((n + 4) * sizeof(W));
                src.put(words, 2 * sizeof(W));
                FarMemory& out = in_place ? src.far() : dst.far();
                const uint64_t out_offset = in_place ? 2 * sizeof(W) : 4 * sizeof(W);
                const W r = fp_div_np_overlapped<W>(nullptr, scan_context(c), divider, out, out_offset, n, src.far(),
                                                    2 * sizeof(W), r0);
                // (r0 B^n + words) = q d + r
                Mpz x, top, q, rem, dd(uint64_t{d}), r0z(uint64_t{r0});
                test::mpz_from_words(x.v, words.data(), words.size());
                // r0 counts as a word above the top of the range, which is how a remainder from
                // higher words enters the division of lower ones.
                mpz_mul_2exp(top.v, r0z.v, n * this->B);
                mpz_add(x.v, x.v, top.v);
                mpz_fdiv_qr(q.v, rem.v, x.v, dd.v);
                const std::vector<W> got = in_place ? src.get<W>(2 * sizeof(W), n) : dst.get<W>(4 * sizeof(W), n);
                // All n words are compared, so the zero words at the top of a short quotient have
                // to be written too. This matters in place, where the numerator would otherwise
                // still be there.
                EXPECT_EQ(got, test::words_from_mpz<W>(q.v, n));
                EXPECT_EQ(uint64_t{r}, mpz_get_ui(rem.v));
            }
        }
    }
}

TYPED_TEST(SwapWordDivTest, LongRangesRunInTwoHalvesFromTheTop) {
    using W = TypeParam;
    std::mt19937_64 rng(5202);
    // Returns the sizes of the loads, in words, that an in-place division by 7 makes, so the
    // expectations below fix how the range is cut and not just its result.
    auto loads = [&](uint64_t n, uint64_t buffer) {
        const std::vector<W> words = test::random_words<W>(rng, n);
        return TestFixture::in_place_loads(this->context(buffer), words, [n](const SwapScanContext& scan, SpiedFarArray& a) {
            fp_div_np_overlapped<W>(nullptr, scan, ShoupDivider<W>(W(7)), a.far(), 0, n, a.far(), 0, W(0));
        });
    };
    EXPECT_EQ(loads(9999, 20000), std::vector<uint64_t>{9999});
    // Each half of 5000 words is streamed in loads of half the 100-word buffer: 5000 / 50 = 100
    // loads per half, 200 in all.
    EXPECT_EQ(loads(10000, 100), std::vector<uint64_t>(200, 50));
    EXPECT_EQ(loads(10000, 20000), (std::vector<uint64_t>{5000, 5000}));
    // An odd length leaves one word after two equal halves: 10001 = 5000 + 5000 + 1. It comes last
    // because the division runs downwards and each part needs the remainder of the part above it.
    EXPECT_EQ(loads(10001, 20000), (std::vector<uint64_t>{5000, 5000, 1}));
}

TYPED_TEST(SwapWordDivTest, QuotientExtendsBelowTheNumerator) {
    using W = TypeParam;
    std::mt19937_64 rng(5203);
    // One word is the smallest buffer accepted. 7 divides neither 300 nor 1250, so the last piece
    // is a partial one, and 1000 holds the whole numerator but not the whole quotient.
    for (uint64_t buffer : {1u, 7u, 1000u}) {
        const uint64_t al = 300, tl = 1250;
        const std::vector<W> words = test::random_words<W>(rng, al);
        const W d = this->odd_divisor(rng);
        const SwapContext c = this->context(buffer);
        SpiedFarArray a(al * sizeof(W)), t((tl + 1) * sizeof(W));
        a.put(words, 0);
        const W r = fp_div_np<W>(nullptr, scan_context(c), ShoupDivider<W>(d), t.far(), sizeof(W), tl, a.far(), 0,
                                 al, W(0));
        Mpz x, q, rem, dd(uint64_t{d});
        test::mpz_from_words(x.v, words.data(), words.size());
        // The numerator is aligned with the top of the target: 1250 - 300 = 950 zero words follow
        // it. The remainder returned is therefore that of the extended number, not that of the 300
        // words alone.
        mpz_mul_2exp(x.v, x.v, (tl - al) * this->B);
        mpz_fdiv_qr(q.v, rem.v, x.v, dd.v);
        EXPECT_EQ(t.get<W>(sizeof(W), tl), test::words_from_mpz<W>(q.v, tl));
        EXPECT_EQ(uint64_t{r}, mpz_get_ui(rem.v));
    }
}

TYPED_TEST(SwapWordDivTest, FarQuotientEqualsTheInMemoryQuotient) {
    using W = TypeParam;
    using S = typename TestFixture::S;
    std::mt19937_64 rng(5204);
    const SwapContext c = this->context(100);
    ComputeContext memory;
    for (uint64_t n : {1u, 3u, 40u, 12000u}) {
        std::vector<W> words = this->leading(rng, n);
        SwapFloatO<W> x = this->owned(words, -4, 0);
        // The quotient is worked out to p + 2 words. p = 0 cuts a long x down to its top 2 words,
        // while p = n + 3 gives n + 5 words and so runs 5 words below x.
        for (uint64_t p : {uint64_t(0), uint64_t(5), n + 3}) {
            // The extremes are 2^(B-1) - 1 and its negative, both odd. The minimum of S is left
            // out because its magnitude is a power of two, which the next test covers.
            for (S a : {S(3), S(-3), static_cast<S>(this->odd_divisor(rng)), static_cast<S>(-S(this->odd_divisor(rng))),
                        std::numeric_limits<S>::max(), static_cast<S>(std::numeric_limits<S>::min() + 1)}) {
                SCOPED_TRACE(testing::Message() << n << " words, p " << p << ", a " << int64_t(a));
                SwapFloatO<W> q = SwapFloatO<W>::set_div_sW(c, nullptr, x, a, p);
                std::vector<W> out(p + 2);
                BigFloat<W> in{words.data(), words.size(), -4, 0, words.data(), words.size()};
                BigFloat<W> want{out.data(), 0, 0, 1, out.data(), out.size()};
                want.set_div_sW(p, memory, in, a);
                EXPECT_EQ(view_words(static_cast<const SwapFloat<W>&>(q)),
                          std::vector<W>(want.words, want.words + want.length));
                EXPECT_EQ(q.exp, want.exponent);
                EXPECT_EQ(q.sign, want.sign);
                // AL follows from p alone, for instance 6 at p = 0, whatever the length of x or of
                // the quotient.
                EXPECT_EQ(q.AL, p + 6);
            }
        }
        // x is shared by all the divisions above, so its words must come through them unchanged.
        EXPECT_EQ(view_words(static_cast<const SwapFloat<W>&>(x)), words);
    }
}

TYPED_TEST(SwapWordDivTest, PowersOfTwoOneAndMinusOneDivideExactly) {
    using W = TypeParam;
    using S = typename TestFixture::S;
    std::mt19937_64 rng(5205);
    const SwapContext c = this->context(100);
    for (uint64_t n : {1u, 4u, 30u, 11000u}) {
        const std::vector<W> words = this->leading(rng, n);
        SwapFloatO<W> x = this->owned(words, 6, 1);
        for (uint64_t p : {uint64_t(0), uint64_t(3), n + 2}) {
            // 2^(B-2) is the largest positive power of two in S. The minimum has magnitude
            // 2^(B-1), which has no positive counterpart in S.
            std::vector<S> divisors{S(1), S(-1), S(2), S(-2), S(8), static_cast<S>(S(1) << (this->B - 2)),
                                    std::numeric_limits<S>::min()};
            for (S a : divisors) {
                SCOPED_TRACE(testing::Message() << n << " words, p " << p << ", a " << int64_t(a));
                SwapFloatO<W> q = SwapFloatO<W>::set_div_sW(c, nullptr, x, a, p);
                // The top p + 2 words of x over |a|, truncated at the window
                // whose top is x's top.
                const uint64_t kept = std::min<uint64_t>(n, p + 2);
                // The negation is done unsigned because the minimum of a 64-bit S has no signed
                // negative: 0 - 2^63 wraps to 2^63.
                const uint64_t mag = a < 0 ? uint64_t(0) - uint64_t(int64_t(a)) : uint64_t(int64_t(a));
                const int64_t top = 6 + int64_t(n);
                Mpz want, got;
                test::mpz_from_words(want.v, words.data() + (n - kept), kept);
                // A short x is moved to the top of the window. With n = 1 and p = 3 one word is
                // kept and shifted up by 4, and the window spans exponents 2 to 7.
                mpz_mul_2exp(want.v, want.v, (p + 2 - kept) * this->B);
                mpz_fdiv_q_ui(want.v, want.v, static_cast<unsigned long>(mag));
                const std::vector<W> qw = view_words(static_cast<const SwapFloat<W>&>(q));
                test::mpz_from_words(got.v, qw.data(), qw.size());
                const int64_t base = top - int64_t(p + 2);
                // Has to hold before the shift below, since a negative difference cast to unsigned
                // would ask for an enormous shift. The quotient may start above the window's base,
                // and the shift brings both numbers to the same scale.
                ASSERT_GE(q.exp, base);
                mpz_mul_2exp(got.v, got.v, uint64_t(q.exp - base) * this->B);
                EXPECT_EQ(mpz_cmp(got.v, want.v), 0);
                EXPECT_EQ(q.sign, a < 0 ? 0 : 1);
                EXPECT_LE(q.L, p + 2);
                EXPECT_LE(q.mag(), top);
                EXPECT_NE(qw.back(), W(0));
            }
        }
    }
}

TYPED_TEST(SwapWordDivTest, RefusedDivisorsAndZeros) {
    using W = TypeParam;
    using S = typename TestFixture::S;
    const SwapContext c = this->context(100);
    SwapFloatO<W> x = this->owned({W(5)}, 0, 1), zero = this->owned({}, 0, 1);
    // Zero over zero is refused as well, so the divisor is checked before the shortcut for a zero
    // numerator.
    for (SwapFloatO<W>* v : {&x, &zero}) {
        try {
            SwapFloatO<W>::set_div_sW(c, nullptr, *v, S(0), 4);
            FAIL() << "divided by zero";
        } catch (const ArithmeticException& e) {
            EXPECT_EQ(e.function, "SwapFloatO::set_div_sW()");
            EXPECT_EQ(e.message, "Divide by zero.");
        }
    }
    EXPECT_EQ(SwapFloatO<W>::set_div_sW(c, nullptr, zero, S(7), 4).L, 0u);
    // The top word below the divisor: one word fewer.
    SwapFloatO<W> q = SwapFloatO<W>::set_div_sW(c, nullptr, x, S(7), 4);
    // The window is p + 2 = 6 words with its top at exponent 1, so its base is 1 - 6 = -5. As 5 <
    // 7, the quotient of 5 B^5 by 7 is below B^5 and fills 5 words.
    EXPECT_EQ(q.L, 5u);
    EXPECT_EQ(q.exp, -5);
}

TYPED_TEST(SwapWordDivTest, RefusedLengthsAndBuffers) {
    using W = TypeParam;
    SpiedFarArray a(20 * sizeof(W)), t(20 * sizeof(W));
    const ShoupDivider<W> divider(W(5));
    SwapContext c = this->context(100);
    try {
        fp_div_np<W>(nullptr, scan_context(c), divider, t.far(), 0, 3, a.far(), 0, 4, W(0));
        FAIL() << "TL < AL";
    } catch (const InvalidParametersException& e) {
        EXPECT_EQ(e.function, "fp_div_np(TL, AL)");
        EXPECT_EQ(e.message, "TL < AL");
    }
    // One byte short of a word, the largest buffer that still cannot hold one.
    c.memory_bytes = sizeof(W) - 1;
    // With al = 0 there is nothing to load, yet the buffer is refused all the same.
    for (uint64_t al : {0u, 4u}) {
        try {
            fp_div_np<W>(nullptr, scan_context(c), divider, t.far(), 0, 8, a.far(), 0, al, W(0));
            FAIL() << "no buffer";
        } catch (const BufferTooSmallException& e) {
            EXPECT_EQ(e.function, "fp_div_np()");
            EXPECT_EQ(e.buffer_size, sizeof(W) - 1);
            EXPECT_EQ(e.required_size, sizeof(W));
        }
    }
    EXPECT_THROW(fp_div_np_overlapped<W>(nullptr, scan_context(c), divider, t.far(), 0, 8, a.far(), 0, W(0)),
                 BufferTooSmallException);
    // The refusals come before the first transfer, so neither array has been read or written.
    EXPECT_EQ(a.count() + t.count(), 0u);
    // Through a far float: refused before anything is written.
    SwapFloatO<W> x = this->owned({W(5), W(9)}, 0, 1);
    EXPECT_THROW(SwapFloatO<W>::set_div_sW(c, nullptr, x, 3, 4), BufferTooSmallException);
}

TYPED_TEST(SwapWordDivTest, FailedBackgroundTransfersRaiseWithNoJobLeft) {
    using W = TypeParam;
    TestFixture::expect_failed_transfers_raise_over(
        this->context(1000), 5206, {2u, 3u, 4u, 12u, 39u}, [](const SwapScanContext& scan, FarMemory& array, uint64_t n) {
            // Source and target are one array, so the loads and the stores both go through the
            // array that is made to fail.
            fp_div_np_overlapped<W>(nullptr, scan, ShoupDivider<W>(W(11)), array, 0, n, array, 0, W(0));
        });
}

}  // namespace
}  // namespace kvp
