// Powers of words and floats against GMP (exact powers) and MPFR (truncated
// ones), each run in exactly the memory its planner gives, between guards.
#include "functions/roots/power.h"

#include <gmp.h>
#include <gtest/gtest.h>
#include <mpfr.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "core/exceptions.h"
#include "functions/capturing_status.h"
#include "functions/roots/roots_fixture.h"
#include "platform/memory/aligned_buffer.h"
#include "platform/system/status_nodes.h"
#include "support/word_types.h"

namespace kvp {
namespace {

using test::GuardedBlock;
using test::GuardedView;
using test::wbits;
using Mpfr = test::MpfrValue;

// Checks powers against references computed at higher precision, and one way of calling a plan
// against another. A test builds a power object from a precision in words and a task count, sizes
// the destination and the scratch from that object's layout, runs it, and then asks the guards
// whether anything around the blocks was written. The plan has to come first, because the buffer
// sizes and the limits a run is held to both follow from it. word_power wraps this sequence for
// word bases, while the tests of float and signed powers spell it out. Limits, overflow and short
// buffers are checked through the fields of the exceptions they raise.
KVP_WORD_TYPED_SUITE(Powers);

// D = x^e through a word-power object planned for p words, in its planned
// memory; returns the value through `out` (exact when it fits).
template <typename W>
int64_t word_power(mpfr_t out, W x, uint64_t e, uint64_t p, uint64_t tasks = 2, StatusNode* node = nullptr) {
    // The plan gets the same p and tasks as the run below, so the layout is the exact size for
    // this call and a write past it lands in a guard.
    const Power_uW_uL_BigFloatR<W> power(p, tasks);
    GuardedView<W> D(power.layout.result_words);
    GuardedBlock scratch(power.layout.scratch_bytes);
    const ComputeContext c = test::roots_context(scratch, tasks);
    power.run(c, node, D.view, x, e, p);
    EXPECT_TRUE(D.intact());
    EXPECT_TRUE(scratch.guards_intact());
    EXPECT_EQ(D.view.check_normalization(), D.view.length);
    // A result may carry up to three words beyond p. With 4-byte words and e of 2^32 or more it
    // may carry a fourth: p = 5 and e = 2^40 allow 9 words there, but 8 with 8-byte words.
    EXPECT_LE(D.view.length, p + 3 + (sizeof(W) == 4 && (e >> 32) != 0 ? 1 : 0));
    // Callers that want just the magnitude pass nullptr, which skips the conversion to MPFR.
    if (out != nullptr) {
        // Setting the precision discards what `out` held, so the 64 bits callers construct it with
        // are a placeholder. One word more than the result's length leaves room to convert it
        // without rounding.
        mpfr_set_prec(out, static_cast<mpfr_prec_t>(D.view.length + 1) * wbits<W>);
        test::mpfr_of(out, D.view);
    }
    return D.view.magnitude();
}

// The precision is taken from the size of the true power, so nothing has to be truncated and the
// comparison can demand equality instead of an error bound. The cases include a lone squaring
// (7^2), a squaring with a multiplication (7^3), bases 0 and 1, and the largest word.
TYPED_TEST(Powers, WordPowersThatFitAreExact) {
    using W = TypeParam;
    struct Case {
        W x;
        uint64_t e;
    };
    // 3^1000 has 1,585 bits, 10^20000 66,439 (a product on the FFT).
    const Case cases[] = {{3, 1000}, {10, 1}, {10, 19}, {10, 64}, {10, 1000}, {10, 20000}, {W(~W(0)), 77},
                          {7, 2}, {7, 3}, {0, 5}, {1, 123456789}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.e);
        mpz_t want;
        mpz_init(want);
        mpz_ui_pow_ui(want, static_cast<unsigned long>(c.x), c.e);
        // The division rounds down, so adding 2 gives at least one word more than the value fills.
        // 3^1000 with 64-bit words: 1585 / 64 = 24, so p is 26 for a value of 25 words. GMP
        // reports one bit for zero, which gives 0^5 a precision of 2.
        const uint64_t words = mpz_sizeinbase(want, 2) / wbits<W> + 2;
        Mpfr got(64);
        word_power<W>(got.v, c.x, c.e, words);
        // Compares the float with the integer itself, without rounding either one, so a single
        // wrong bit fails.
        EXPECT_EQ(mpfr_cmp_z(got, want), 0);
        mpz_clear(want);
    }
}

// 1000003^12345 has about 246,000 bits, while 900 words of 64 bits hold 57,600, so even the
// smallest exponent with the largest precision has to be truncated.
TYPED_TEST(Powers, TruncatedWordPowersKeepTheirPrecision) {
    using W = TypeParam;
    for (const uint64_t p : {1u, 5u, 40u, 900u}) {
        for (const uint64_t e : {uint64_t(12345), uint64_t(1) << 40, (uint64_t(1) << 36) + 77}) {
            // The low 16 bits tell the three exponents apart as 12345, 0 and 77, so p = 5 with the
            // last one shows as 5077.
            SCOPED_TRACE(p * 1000 + (e & 0xFFFF));
            // The reference carries eight words and 64 bits more than p, which keeps its own
            // rounding far below the error being measured.
            Mpfr got(64), want(static_cast<mpfr_prec_t>(p + 8) * wbits<W> + 64);
            word_power<W>(got.v, W(1000003), e, p);
            mpfr_set_ui(want, 1000003, MPFR_RNDN);
            mpfr_pow_ui(want, want, e, MPFR_RNDN);
            // Every step truncates to p (+1) words; the error grows with e.
            Mpfr d(mpfr_get_prec(want));
            mpfr_sub(d, got, want, MPFR_RNDN);
            mpfr_div(d, d, want, MPFR_RNDN);
            // MPFR's exponent E means |d| < 2^E. For p = 5 and 64-bit words E must be below -310,
            // so the relative error stays under 2^-311.
            EXPECT_LT(mpfr_get_exp(d), -static_cast<long>(p) * wbits<W> + 10);
        }
    }
}

// The forms that take the scratch area apart give the same words.
TYPED_TEST(Powers, ScratchGivenApartGivesTheSameResult) {
    using W = TypeParam;
    std::mt19937_64 rng(sizeof(W) * 5 + 1);
    std::vector<W> xw = test::random_float_words<W>(rng, 300);
    // 300 words with exponent -300 lie wholly below the point, so this base is a positive
    // fraction.
    const BigFloat<W> X = test::view_of(xw, -300, 1);
    const Power_uW_uL_BigFloatR<W> word(400, 2);
    const Power_BF_uL_BigFloatR<W> flt(400, 2);
    for (int form = 0; form < 2; form++) {
        const uint64_t result_words = form == 0 ? word.layout.result_words : flt.layout.result_words;
        const uint64_t scratch_bytes = form == 0 ? word.layout.scratch_bytes : flt.layout.scratch_bytes;
        GuardedView<W> joined(result_words), apart(result_words);
        GuardedBlock scratch(scratch_bytes);
        const ComputeContext c = test::roots_context(scratch, 2);
        // The copy keeps the other settings but has no scratch of its own, so the second form can
        // get its working memory from `area` alone.
        ComputeContext head = c;
        head.scratch = nullptr;
        head.scratch_bytes = 0;
        // The area covers the same bytes the joined run has just used. The second run therefore
        // starts on leftover contents, and equal results also show that these do not matter.
        const AlignedBufferC area{scratch.data(), scratch_bytes};
        if (form == 0) {
            word.run(c, nullptr, joined.view, W(1000003), 5000, 400);
            word.run(head, area, nullptr, apart.view, W(1000003), 5000, 400);
        } else {
            flt.run(c, nullptr, joined.view, X, 77, 400);
            flt.run(head, area, nullptr, apart.view, X, 77, 400);
        }
        // The lengths must agree before the words are compared, since std::equal reads as many
        // words from `joined` as `apart` has.
        ASSERT_EQ(apart.view.length, joined.view.length) << form;
        EXPECT_EQ(apart.view.exponent, joined.view.exponent) << form;
        EXPECT_TRUE(std::equal(apart.view.words, apart.view.words + apart.view.length, joined.view.words)) << form;
        EXPECT_TRUE(apart.intact() && scratch.guards_intact()) << form;
    }
}

// Covers 0^0 as well, which is defined as 1 here for words and floats alike.
TYPED_TEST(Powers, ExponentZeroGivesOneForEveryBase) {
    using W = TypeParam;
    for (const W x : {W(0), W(1), W(10), W(~W(0))}) {
        Mpfr got(64);
        word_power<W>(got.v, x, 0, 3);
        EXPECT_EQ(mpfr_cmp_ui(got, 1), 0);
    }
    const Power_BF_uL_BigFloatR<W> power(4, 1);
    GuardedView<W> D(power.layout.result_words);
    GuardedBlock scratch(power.layout.scratch_bytes);
    std::vector<W> zero;
    std::vector<W> w{5, 6, 7};
    // The first base is a zero with no words at all, the second a negative number. Both must give
    // the single word 1 with exponent 0 and a positive sign, so neither the base's sign nor its
    // exponent may carry over.
    for (BigFloat<W> X : {test::view_of(zero, 0, 1), test::view_of(w, -9, 0)}) {
        power.run(test::roots_context(scratch, 1), nullptr, D.view, X, 0, 4);
        ASSERT_EQ(D.view.length, 1u);
        EXPECT_EQ(D.view.words[0], 1u);
        EXPECT_EQ(D.view.exponent, 0);
        EXPECT_EQ(D.view.sign, 1);
    }
    EXPECT_TRUE(D.intact());
}

TYPED_TEST(Powers, FloatPowersMatchMpfr) {
    using W = TypeParam;
    std::mt19937_64 rng(sizeof(W) * 31 + 7);
    struct Case {
        uint64_t length;
        int64_t exponent;
        uint8_t sign;
        uint64_t p;
        uint64_t e;
    };
    // The bases are both shorter and longer than p. The case with e = 1 has no power to form but
    // must still cut 2000 words down to at most 1003, and {300, 0, 1, 500, 2} has a square of up
    // to 600 words at a precision of 500.
    const Case cases[] = {{1, 0, 1, 3, 2},        {3, -2, 0, 3, 3},       {12, -12, 1, 10, 5},
                          {40, 5, 0, 30, 1000},   {5, -1, 1, 60, 12345},  {700, -700, 1, 600, 37},
                          {1200, -3, 0, 1000, 6}, {2000, -2000, 1, 1000, 1}, {300, 0, 1, 500, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.p * 100000 + c.e);
        std::vector<W> xw = test::random_float_words<W>(rng, c.length);
        const BigFloat<W> X = test::view_of(xw, c.exponent, c.sign);
        const Power_BF_uL_BigFloatR<W> power(c.p, 2);
        GuardedView<W> D(power.layout.result_words);
        GuardedBlock scratch(power.layout.scratch_bytes);
        power.run(test::roots_context(scratch, 2), nullptr, D.view, X, c.e, c.p);
        EXPECT_TRUE(D.intact());
        EXPECT_TRUE(scratch.guards_intact());
        EXPECT_LE(D.view.length, c.p + 3);
        // Sign 1 is positive and 0 negative. A negative base keeps its sign for an odd exponent,
        // as in the case with e = 3, and loses it for an even one, as with e = 1000.
        EXPECT_EQ(D.view.sign, (c.sign == 1 || c.e % 2 == 0) ? 1 : 0);

        // The precision equals all the bits of the base, so MPFR starts from exactly the same
        // number.
        Mpfr x(static_cast<mpfr_prec_t>(c.length) * wbits<W>);
        test::mpfr_of(x.v, X);
        Mpfr want(static_cast<mpfr_prec_t>(c.p + 8) * wbits<W> + 64);
        mpfr_pow_ui(want, x, c.e, MPFR_RNDN);
        // The bound is a base-2 logarithm: p = 3 with 64-bit words asks for less than -192 + 16 =
        // -176.
        EXPECT_LT(test::relative_error_bits(D.view, want), -static_cast<double>(c.p * wbits<W>) + 16);
    }
}

TYPED_TEST(Powers, ExponentsPastTheLimitOverflow) {
    using W = TypeParam;
    constexpr int64_t limit = (int64_t(1) << 61) - 1;
    // (W - 1)^(2^61) = W^(2^61) (1 - 1/W)^(2^61) still fits: e^(-1/8) for
    // 64-bit words, about W^(-24.2 million) for 32-bit ones. 2^62 does not.
    const int64_t top = word_power<W>(nullptr, W(~W(0)), uint64_t(1) << 61, 2);
    if (sizeof(W) == 8) {
        EXPECT_EQ(top, int64_t(1) << 61);
    } else {
        // The loss is 2^61 / 2^32 = 2^29 in natural logarithm. Divided by ln(2^32), about 22.18,
        // this is roughly 24.2 million words, which the two bounds enclose.
        EXPECT_LT(top, (int64_t(1) << 61) - 24000000);
        EXPECT_GT(top, (int64_t(1) << 61) - 24500000);
    }
    // The exception is caught by hand because its fields are checked too. If nothing is thrown,
    // ADD_FAILURE reports it.
    try {
        word_power<W>(nullptr, W(~W(0)), uint64_t(1) << 62, 2);
        ADD_FAILURE() << "no overflow";
    } catch (const ExponentOverflowException& e) {
        EXPECT_EQ(e.function, "Power_uW_uL_BigFloatR()");
        EXPECT_EQ(e.limit, limit);
        EXPECT_GT(e.value, limit);
    }

    const Power_BF_uL_BigFloatR<W> power(4, 1);
    GuardedView<W> D(power.layout.result_words);
    GuardedBlock scratch(power.layout.scratch_bytes);
    std::vector<W> w{5, 6};
    // Squaring doubles the exponent. 2^60 becomes 2^61, one past the limit, and -(2^60) becomes
    // -2^61, one past the negative limit. The last two values start at the limit and just beyond
    // its negative, so doubling takes them much further out.
    for (const int64_t e : {int64_t(1) << 60, -(int64_t(1) << 60), limit, -limit - 1}) {
        SCOPED_TRACE(e);
        try {
            power.run(test::roots_context(scratch, 1), nullptr, D.view, test::view_of(w, e, 1), 2, 4);
            ADD_FAILURE() << "no overflow";
        } catch (const ExponentOverflowException& x) {
            EXPECT_EQ(x.function, "Power_BF_uL_BigFloatR()");
            // The limit reported has the sign of the side that was crossed.
            EXPECT_EQ(x.limit, e > 0 ? limit : -limit);
        }
    }
    // Checked after all four failures: a run that throws must not have written outside its blocks
    // either.
    EXPECT_TRUE(D.intact());
    EXPECT_TRUE(scratch.guards_intact());
}

TYPED_TEST(Powers, PlanLimitsAndShortDestinations) {
    using W = TypeParam;
    const Power_uW_uL_BigFloatR<W> word(10, 2);
    const Power_BF_uL_BigFloatR<W> flt(10, 2);
    // Both objects share the float plan's memory. The word runs below must all be refused, so the
    // word plan's own sizes are not needed.
    GuardedView<W> D(flt.layout.result_words);
    GuardedBlock scratch(flt.layout.scratch_bytes);
    std::vector<W> w{5, 6};
    const BigFloat<W> X = test::view_of(w, 0, 1);
    struct Case {
        uint64_t p, tasks;
        const char* label;
        uint64_t limit, value;
    };
    // Each case exceeds one limit by one and keeps the other within the plan, so the label shows
    // which check refused it.
    for (const Case& c : {Case{11, 2, "Precision", 10, 11}, Case{10, 3, "Task Decomposition", 2, 3}}) {
        const ComputeContext ctx = test::roots_context(scratch, c.tasks);
        try {
            word.run(ctx, nullptr, D.view, 3, 5, c.p);
            ADD_FAILURE();
        } catch (const LimitExceededException& e) {
            EXPECT_EQ(e.function, "Power_uW_uL_BigFloatR::run()");
            EXPECT_EQ(e.message, c.label);
            EXPECT_EQ(e.limit, c.limit);
            EXPECT_EQ(e.attempted, c.value);
        }
        try {
            flt.run(ctx, nullptr, D.view, X, 5, c.p);
            ADD_FAILURE();
        } catch (const LimitExceededException& e) {
            EXPECT_EQ(e.function, "Power_BF_uL_BigFloatR::run()");
            EXPECT_EQ(e.message, c.label);
        }
    }
    BigFloat<W> short_d = D.view;
    // A precision of 10 needs 14 words, so 13 is the largest capacity that must be refused. The
    // change is made on a copy of the view, so D.view keeps its full capacity.
    short_d.capacity = 13;
    try {
        flt.run(test::roots_context(scratch, 2), nullptr, short_d, X, 5, 10);
        ADD_FAILURE();
    } catch (const BufferTooSmallException& e) {
        EXPECT_EQ(e.function, "Power_BF_uL_BigFloatR::run()");
        EXPECT_EQ(e.buffer_size, 13u);
        EXPECT_EQ(e.required_size, 14u);
    }
    EXPECT_TRUE(D.intact());
}

TYPED_TEST(Powers, LowZeroWordsLeaveOnlyInWholeLines) {
    using W = TypeParam;
    // Words in 64 bytes: 16 of the 4-byte kind, 8 of the 8-byte kind.
    constexpr uint64_t line = 64 / sizeof(W);
    // 2^(bits * k) = W^k: one word, every zero word below it folded away.
    // (2^bits)^k * 3: exact, nothing but whole lines of zero words dropped.
    Mpfr got(64);
    for (const uint64_t e : {uint64_t(3), uint64_t(line + 3), uint64_t(5 * line + 1)}) {
        const Power_uW_uL_BigFloatR<W> power(3 * line, 1);
        GuardedView<W> D(power.layout.result_words);
        GuardedBlock scratch(power.layout.scratch_bytes);
        // 2^(w/2) squared k times keeps few words; zero words below it fold in lines.
        const W x = W(1) << (wbits<W> / 2);
        power.run(test::roots_context(scratch, 1), nullptr, D.view, x, e, 3 * line);
        // Dropping low words moves `words` forward from the start of the buffer. A distance in
        // whole lines keeps the words at the same alignment within a line as the buffer.
        const uint64_t zeros = static_cast<uint64_t>(D.view.words - D.view.buffer);
        EXPECT_EQ(zeros % line, 0u);
        uint64_t low = 0;
        while (low < D.view.length && D.view.words[low] == 0) low++;
        EXPECT_LT(low, line);
        mpfr_set_prec(got, static_cast<mpfr_prec_t>(D.view.length + 1) * wbits<W>);
        test::mpfr_of(got.v, D.view);
        // The power is a lone bit, so truncation costs nothing and equality can be demanded: e = 3
        // with 64-bit words gives 3 * 64 / 2 = 96.
        EXPECT_EQ(mpfr_cmp_ui_2exp(got, 1, static_cast<long>(e) * wbits<W> / 2), 0);
    }
}

// b^e for a signed e in the planned memory: T of result_words, the
// workspace of temp_words, the scratch of scratch_bytes.
TYPED_TEST(Powers, SignedPowersMatchMpfr) {
    using W = TypeParam;
    struct Case {
        W b;
        int64_t e;
        uint64_t p;
    };
    const Case cases[] = {{10, -1, 3},     {10, -1, 40},    {3, -7, 12},      {10, -50, 9},
                          {7, -1000, 900}, {W(~W(0)), -3, 20}, {10, 25, 30}, {1, -12345, 5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << uint64_t(c.b) << "^" << c.e << " p " << c.p);
        const Power_uW_sL_BigFloatR<W> power(c.p, 2);
        // The reciprocal is written to T, so the destination must be large enough for that step as
        // well as for the plain power.
        EXPECT_GE(power.layout.result_words, power.reciprocal.result_words);
        GuardedView<W> T(power.layout.result_words);
        test::GuardedBlock workspace(power.layout.temp_words * sizeof(W));
        GuardedBlock scratch(power.layout.scratch_bytes);
        W* begin = workspace.words<W>();
        power.run(test::roots_context(scratch, 2), nullptr, T.view, c.b, c.e, c.p, begin,
                  begin + power.layout.temp_words);
        EXPECT_TRUE(T.intact());
        EXPECT_TRUE(workspace.guards_intact());
        EXPECT_TRUE(scratch.guards_intact());
        // A non-negative exponent leaves the workspace alone.
        EXPECT_EQ(workspace.untouched(), c.e >= 0);

        Mpfr want(static_cast<mpfr_prec_t>(c.p + 8) * wbits<W> + 64);
        mpfr_set_ui(want, static_cast<unsigned long>(c.b), MPFR_RNDN);
        mpfr_pow_si(want, want, c.e, MPFR_RNDN);
        EXPECT_LT(test::relative_error_bits(T.view, want), -static_cast<double>(c.p * wbits<W>) + 8);
    }
}

TYPED_TEST(Powers, SignedPowerFailures) {
    using W = TypeParam;
    const Power_uW_sL_BigFloatR<W> power(20, 1);
    GuardedView<W> T(power.layout.result_words);
    test::GuardedBlock workspace(power.layout.temp_words * sizeof(W));
    GuardedBlock scratch(power.layout.scratch_bytes);
    const ComputeContext c = test::roots_context(scratch, 1);
    // The same memory serves three calls that fail in turn, at the workspace, at the exponent and
    // at the reciprocal.
    W* begin = workspace.words<W>();
    // The temporary: 24 words in whole lines.
    const uint64_t k = sizeof(W) == 4 ? 32 : 24;
    try {
        // The end pointer leaves the workspace one word short of what the temporary takes.
        power.run(c, nullptr, T.view, 10, -3, 20, begin, begin + k - 1);
        ADD_FAILURE();
    } catch (const BufferTooSmallException& e) {
        EXPECT_EQ(e.function, "BigFloatR()");
        EXPECT_EQ(e.buffer_size, k - 1);
        EXPECT_EQ(e.required_size, k);
    }
    // The most negative exponent has no negation.
    try {
        // Base 1 keeps the power itself from overflowing, so the exponent alone causes the
        // refusal. Its negation would be 2^63, one more than INT64_MAX.
        power.run(c, nullptr, T.view, 1, INT64_MIN, 20, begin, begin + power.layout.temp_words);
        ADD_FAILURE();
    } catch (const ExponentOverflowException& e) {
        EXPECT_EQ(e.function, "Power_uW_sL_BigFloatR::run()");
        EXPECT_EQ(e.value, INT64_MIN);
        EXPECT_EQ(e.limit, -INT64_MAX);
    }
    // 0^-1 reaches the reciprocal's seed.
    try {
        // 0^1 is an ordinary power, so the failure comes later, when its result is inverted.
        power.run(c, nullptr, T.view, 0, -1, 20, begin, begin + power.layout.temp_words);
        ADD_FAILURE();
    } catch (const ArithmeticException& e) {
        EXPECT_EQ(e.message, "Divide by zero.");
    }
    EXPECT_TRUE(T.intact());
    EXPECT_TRUE(workspace.guards_intact());
    EXPECT_TRUE(scratch.guards_intact());
}

TYPED_TEST(Powers, LibraryEntryAndQueries) {
    using W = TypeParam;
    const Power_uW_sL_BigFloatR<W> power(30, 1);
    GuardedView<W> T(power.layout.result_words);
    test::GuardedBlock workspace(power.layout.temp_words * sizeof(W));
    GuardedBlock scratch(power.layout.scratch_bytes);
    // This entry takes the workspace as a pointer and a word count instead of two pointers, and
    // returns 0 on success.
    EXPECT_EQ(power_uW_sL_BigFloat<W>(test::roots_context(scratch, 1), T.view, 10, -19, 30, workspace.words<W>(),
                                      power.layout.temp_words),
              0);
    Mpfr want(40 * wbits<W>);
    mpfr_set_ui(want, 10, MPFR_RNDN);
    mpfr_pow_si(want, want, -19, MPFR_RNDN);
    EXPECT_LT(test::relative_error_bits(T.view, want), -30.0 * wbits<W> + 8);

    uint64_t x = 0, y = 0, z = 0;
    // The queries must give the same sizes as the objects, since a caller allocates by them
    // without building a plan.
    EXPECT_EQ(plan_newton_memory_pair_query<W>(&x, &y, &z, 30, 1), 0);
    EXPECT_EQ(x, power.layout.result_words);
    EXPECT_EQ(y, power.layout.temp_words);
    EXPECT_EQ(z, power.layout.scratch_bytes);
    EXPECT_EQ(plan_word_power_memory_query<W>(&x, &z, 30, 1), 0);
    // The inner `power` is the plan for the unsigned power, which needs no workspace, so its query
    // has no third size.
    EXPECT_EQ(x, power.power.layout.result_words);
    EXPECT_EQ(z, power.power.layout.scratch_bytes);
}

// The exponent reached is shown before every step that changes it:
// 13 = 1101b squares from 1 to 2, multiplies to 3, squares to 6 and 12
// and multiplies to 13.
TEST(PowerStatus, TheExponentReachedBeforeEachStep) {
    // Five steps give five displays. The final 13 is not among them, because an exponent is shown
    // before the step that leaves it.
    const std::vector<std::string> steps = {"Y:( 1 )", "Y:( 2 )", "Y:( 3 )", "Y:( 6 )", "Y:( 12 )"};
    test::CapturingStatusNode word_node;
    Mpfr got(64);
    word_power<uint64_t>(got.v, 3, 13, 30, 1, &word_node);
    EXPECT_EQ(word_node.redraws, steps);
    EXPECT_TRUE(word_node.line.empty());

    // The float form must show the same sequence, here with 32-bit words where the word form used
    // 64-bit ones.
    const Power_BF_uL_BigFloatR<uint32_t> power(20, 1);
    GuardedView<uint32_t> D(power.layout.result_words);
    GuardedBlock scratch(power.layout.scratch_bytes);
    std::vector<uint32_t> w{5, 6, 7};
    test::CapturingStatusNode float_node;
    power.run(test::roots_context(scratch, 1), &float_node, D.view, test::view_of(w, -1, 1), 13, 20);
    EXPECT_EQ(float_node.redraws, steps);
    EXPECT_TRUE(float_node.line.empty());
}

// 32-bit words carry one more word once the exponent passes 2^32.
TEST(PowerWideExponents, ThirtyTwoBitWordsKeepTheirPrecision) {
    // About 33 squarings can magnify an early rounding error by some 2^33, more than one 32-bit
    // word can absorb. The value itself stays small, near e^2 = 7.39, so the test is about lost
    // precision and not about size.
    const uint64_t e = (uint64_t(1) << 33) + 5;
    const Power_BF_uL_BigFloatR<uint32_t> power(4, 1);
    GuardedView<uint32_t> D(power.layout.result_words);
    GuardedBlock scratch(power.layout.scratch_bytes);
    std::vector<uint32_t> w{1, 1};  // 1 + 2^-32
    const BigFloat<uint32_t> X = test::view_of(w, -1, 1);
    power.run(test::roots_context(scratch, 1), nullptr, D.view, X, e, 4);
    EXPECT_TRUE(D.intact());
    EXPECT_TRUE(scratch.guards_intact());
    EXPECT_LE(D.view.length, 7u);
    Mpfr x(64), want(512);
    test::mpfr_of(x.v, X);
    mpfr_pow_ui(want, x, e, MPFR_RNDN);
    // All four requested words must be right: the relative error has to be below 2^-128, with no
    // slack added.
    EXPECT_LT(test::relative_error_bits(D.view, want), -4.0 * 32);
}

}  // namespace
}  // namespace kvp
