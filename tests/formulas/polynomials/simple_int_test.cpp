// SimpleInt: the arithmetic against GMP over random values of 0 to 8 words
// (both signs, equal operands, lengths one apart), the magnitude gcd over
// values of up to 64 words, exact division, then the exact cases of division, conversion,
// storage growth and text.
#include "formulas/polynomials/simple_int.h"

#include <gmp.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <new>
#include <random>
#include <string>
#include <vector>

#include "core/exceptions.h"
#include "platform/aligned_malloc.h"

namespace kvp::Polynomials {
namespace {

// Owns one GMP integer for its scope. Copying is deleted because two objects would clear the same
// limbs, so containers such as GcdCase hold it through a shared pointer.
class Mpz {
public:
    Mpz() { mpz_init(v); }
    explicit Mpz(const char* text) { mpz_init_set_str(v, text, 10); }
    ~Mpz() { mpz_clear(v); }
    Mpz(const Mpz&) = delete;
    Mpz& operator=(const Mpz&) = delete;
    mpz_t v;
};

// Reads the words directly, so it is independent of the arithmetic; fails
// the test on a value that is not normalised.
void to_mpz(mpz_t out, const SimpleInt& a) {
    // Zero has length 0 and so no top word to read.
    if (a.length() != 0) {
        EXPECT_NE(a.word(a.length() - 1), 0u) << "top word zero, length " << a.length();
    }
    // The words go in least significant first (order -1) in native byte order. The import gives a
    // non-negative value, so the sign has to be applied afterwards; a flag of 0 means negative,
    // and negating zero leaves zero.
    mpz_import(out, a.length(), -1, sizeof(uint64_t), 0, 0, a.words());
    if (a.sign_flag() == 0) mpz_neg(out, out);
}

std::string text_of(const mpz_t v) {
    // mpz_sizeinbase counts digits only, so two more chars are needed for a minus sign and the
    // terminator.
    std::vector<char> buf(mpz_sizeinbase(v, 10) + 2);
    mpz_get_str(buf.data(), 10, v);
    return buf.data();
}

::testing::AssertionResult same(const SimpleInt& a, const mpz_t expected) {
    Mpz got;
    to_mpz(got.v, a);
    if (mpz_cmp(got.v, expected) == 0) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "got " << text_of(got.v) << ", expected " << text_of(expected);
}

// Built a half word at a time through shl and add_sW; every use of it checks
// it against the words it was given.
SimpleInt from_words(const std::vector<uint64_t>& w, bool negative) {
    // add_sW takes a signed word, so a word with its top bit set would be added as a negative
    // number; a half word is at most 2^32 - 1 and stays positive. For {5, 1} the value goes from 1
    // to 2^64 and then to 2^64 + 5.
    SimpleInt a;
    for (size_t i = w.size(); i-- > 0;) {
        a.shl(32);
        a.add_sW(static_cast<stype>(w[i] >> 32));
        a.shl(32);
        a.add_sW(static_cast<stype>(w[i] & 0xffffffffu));
    }
    // The sign comes last so that the half words are added to a non-negative value. With no words
    // this gives a zero whose flag says negative, which DoubleDoubleAndDouble depends on.
    if (negative) a.negate();
    return a;
}

// Builds the reference value from the same words without touching SimpleInt, so an error in
// from_words shows as a difference.
void mpz_from_words(mpz_t out, const std::vector<uint64_t>& w, bool negative) {
    mpz_import(out, w.size(), -1, sizeof(uint64_t), 0, 0, w.data());
    if (negative) mpz_neg(out, out);
}

// Words are least significant first. An empty list is zero and may still carry negative = true.
struct Operand {
    std::vector<uint64_t> words;
    bool negative;
};

// Seeded source of operands. Results come from the raw engine by modulo, so a seed repeats its
// sequence; an extra draw shifts the values that follow it.
class Values {
public:
    explicit Values(uint64_t seed) : rng_(seed) {}

    uint64_t word() {
        // Four of the six outcomes are zero, all ones, small or a single bit, because carries and
        // borrows that run across words are rare between uniformly random words.
        switch (rng_() % 6) {
            case 0: return 0;
            case 1: return ~uint64_t{0};
            case 2: return rng_() % 1000;
            case 3: return uint64_t{1} << (rng_() % 64);
            default: return rng_();
        }
    }

    // n words with a non-zero top word.
    Operand operand(uint64_t n) {
        // The sign is drawn even for n = 0, so a zero operand can have its negative flag set.
        Operand o{{}, rng_() % 2 == 1};
        for (uint64_t i = 0; i < n; i++) o.words.push_back(word());
        // Without this a zero top word would make the value shorter than the n words the caller
        // asked for.
        if (n > 0 && o.words.back() == 0) o.words.back() = 1 + rng_() % 3;
        return o;
    }

    stype signed_word() {
        switch (rng_() % 5) {
            // The magnitude 2^63 of INT64_MIN does not fit in an stype, so code that negates the
            // word as a signed number goes wrong here.
            case 0: return INT64_MIN;
            case 1: return static_cast<stype>(rng_() % 5) - 2;
            case 2: return INT64_MAX;
            default: return static_cast<stype>(rng_());
        }
    }

    // n must not be zero. The result lies in 0 to n - 1.
    uint64_t below(uint64_t n) { return rng_() % n; }

private:
    std::mt19937_64 rng_;
};

// Pairs of lengths 0 to 8: random, equal and one apart.
struct Pair {
    Operand a, b;
};

// Makes 40 pairs for each first length. rep % 4 picks the second length, and rep % 10 then
// replaces some second operands by one derived from the first. With la = 8 the second operand can
// have nine words.
std::vector<Pair> pairs(uint64_t seed) {
    Values g(seed);
    std::vector<Pair> out;
    for (uint64_t la = 0; la <= 8; la++) {
        for (int rep = 0; rep < 40; rep++) {
            uint64_t lb;
            switch (rep % 4) {
                case 0: lb = g.below(9); break;
                case 1: lb = la; break;
                case 2: lb = la + 1; break;
                default: lb = la == 0 ? 0 : la - 1; break;
            }
            // A braced list is evaluated left to right, so a is drawn before b and the sequence
            // does not depend on the compiler.
            Pair p{g.operand(la), g.operand(lb)};
            if (rep % 10 == 5) p.b = p.a;  // equal operands
            if (rep % 10 == 6) {           // opposite operands
                p.b = p.a;
                p.b.negative = !p.b.negative;
            }
            // The signs differ, so a + b subtracts magnitudes whose top words cancel. The result
            // is at least one word shorter, and the lower words decide its sign.
            if (rep % 10 == 7 && la > 0) {  // same top word, smaller lower words
                p.b = p.a;
                for (size_t i = 0; i + 1 < p.b.words.size(); i++) p.b.words[i] = g.word();
                p.b.negative = !p.a.negative;
            }
            out.push_back(std::move(p));
        }
    }
    return out;
}

TEST(SimpleInt, RandomOperandsAgreeWithGmp) {
    for (const Pair& p : pairs(11)) {
        const SimpleInt a = from_words(p.a.words, p.a.negative);
        const SimpleInt b = from_words(p.b.words, p.b.negative);
        Mpz ma, mb, e;
        mpz_from_words(ma.v, p.a.words, p.a.negative);
        mpz_from_words(mb.v, p.b.words, p.b.negative);
        SCOPED_TRACE("a = " + text_of(ma.v) + ", b = " + text_of(mb.v));
        // Checks the operands first, so a later failure points at the operation and not at
        // from_words.
        ASSERT_TRUE(same(a, ma.v));
        ASSERT_TRUE(same(b, mb.v));

        // One r takes the three results in turn, so each operation must also replace whatever
        // value, length and sign were left there.
        SimpleInt r;
        r.add(a, b);
        mpz_add(e.v, ma.v, mb.v);
        EXPECT_TRUE(same(r, e.v)) << "add";
        r.sub(a, b);
        mpz_sub(e.v, ma.v, mb.v);
        EXPECT_TRUE(same(r, e.v)) << "sub";
        r.mul(a, b);
        mpz_mul(e.v, ma.v, mb.v);
        EXPECT_TRUE(same(r, e.v)) << "mul";

        SimpleInt in_place = a;
        in_place += b;
        mpz_add(e.v, ma.v, mb.v);
        EXPECT_TRUE(same(in_place, e.v)) << "+=";
        in_place = a;
        in_place -= b;
        mpz_sub(e.v, ma.v, mb.v);
        EXPECT_TRUE(same(in_place, e.v)) << "-=";
        in_place = a;
        in_place *= b;
        mpz_mul(e.v, ma.v, mb.v);
        EXPECT_TRUE(same(in_place, e.v)) << "*=";

        const int c = SimpleInt::compare(a, b);
        const int ec = mpz_cmp(ma.v, mb.v);
        // mpz_cmp promises only a sign, while compare must return exactly -1, 0 or 1, so GMP's
        // result is reduced to that form.
        EXPECT_EQ(c, (ec > 0) - (ec < 0)) << "compare";

        if (!b.is_zero()) {
            // divmod takes the dividend in rem and leaves the remainder there. The test checks the
            // identity and the size of the remainder instead of GMP's quotient, since the
            // remainder may have either sign and the quotient may then differ by one from the
            // truncated one.
            SimpleInt q, rem = a;
            SimpleInt::divmod(q, rem, b);
            Mpz mq, mr, back;
            to_mpz(mq.v, q);
            to_mpz(mr.v, rem);
            mpz_mul(back.v, mq.v, mb.v);
            mpz_add(back.v, back.v, mr.v);
            EXPECT_EQ(mpz_cmp(back.v, ma.v), 0) << "R_in = Q * D + R_out; q = " << text_of(mq.v)
                                                << ", r = " << text_of(mr.v);
            EXPECT_LT(mpz_cmpabs(mr.v, mb.v), 0) << "|R_out| < |D|; r = " << text_of(mr.v);
            // The operators must settle on the same quotient and remainder as divmod, not merely
            // on a valid pair.
            const SimpleInt quotient = a / b;
            const SimpleInt remainder = a % b;
            EXPECT_TRUE(same(quotient, mq.v)) << "a / b";
            EXPECT_TRUE(same(remainder, mr.v)) << "a % b";
        }

        const SimpleInt g = gcd(a, b);
        Mpz mg;
        to_mpz(mg.v, g);
        // gcd may return a negative value, whereas mpz_gcd gives a non-negative one.
        mpz_abs(mg.v, mg.v);
        mpz_gcd(e.v, ma.v, mb.v);
        EXPECT_EQ(mpz_cmp(mg.v, e.v), 0) << "gcd " << text_of(mg.v) << " against " << text_of(e.v);
    }
}

TEST(SimpleInt, WordOperationsAgreeWithGmp) {
    Values g(23);
    for (uint64_t n = 0; n <= 8; n++) {
        for (int rep = 0; rep < 60; rep++) {
            const Operand o = g.operand(n);
            const SimpleInt a = from_words(o.words, o.negative);
            Mpz ma, e, mw;
            mpz_from_words(ma.v, o.words, o.negative);
            const stype w = g.signed_word();
            mpz_set_si(mw.v, w);
            SCOPED_TRACE("a = " + text_of(ma.v) + ", w = " + std::to_string(w));

            SimpleInt r;
            // mul_uW and product_uW are handed the signed word here and must give the signed
            // product, the same one as mul_sW.
            r.mul_uW(a, w);
            mpz_mul(e.v, ma.v, mw.v);
            EXPECT_TRUE(same(r, e.v)) << "mul_uW";
            EXPECT_TRUE(same(SimpleInt::product_uW(a, w), e.v)) << "product_uW";
            r = a;
            r.mul_sW(w);
            EXPECT_TRUE(same(r, e.v)) << "mul_sW";

            r = a;
            r.add_sW(w);
            mpz_add(e.v, ma.v, mw.v);
            EXPECT_TRUE(same(r, e.v)) << "add_sW";
            r = a;
            r.sub_sW(w);
            mpz_sub(e.v, ma.v, mw.v);
            EXPECT_TRUE(same(r, e.v)) << "sub_sW";

            // About a quarter of the shifts are whole words (0, 64, 128 or 192), where no bits
            // cross between words. The others go up to 599, past the 512 bits of the longest
            // operand, so shr also has to reach zero.
            const uint64_t k = g.below(4) == 0 ? 64 * g.below(4) : g.below(600);
            SCOPED_TRACE("k = " + std::to_string(k));
            r = a;
            r.add_shifted_sW(w, k);
            mpz_mul_2exp(e.v, mw.v, k);
            mpz_add(e.v, e.v, ma.v);
            EXPECT_TRUE(same(r, e.v)) << "add_shifted_sW";

            r = a;
            r.shl(k);
            mpz_mul_2exp(e.v, ma.v, k);
            EXPECT_TRUE(same(r, e.v)) << "shl";
            r = a;
            r.shr(k);
            // shr shifts the magnitude and keeps the sign, which rounds towards zero: -5 shifted
            // by 1 is -2, where a floor division of the signed value would give -3.
            mpz_abs(e.v, ma.v);
            mpz_fdiv_q_2exp(e.v, e.v, k);
            if (o.negative) mpz_neg(e.v, e.v);
            EXPECT_TRUE(same(r, e.v)) << "shr";
        }
    }
}

// The subtraction at a word position that borrows through every word above
// and out of the top: the guard word and the two's complement.
TEST(SimpleInt, AddShiftedBorrowsOutOfTheTop) {
    struct Case {
        const char* value;
        stype w;
        uint64_t k;
        const char* expected;
    };
    // In the third case the word lands two words above a one-word value, so the storage has to be
    // extended before the subtraction and the sign turns. The last case carries 1 through two
    // words of all ones into a third.
    const Case cases[] = {
        {"18446744073709551616", -1, 64, "0"},                    // 2^64 - 2^64
        {"18446744073709551616", -2, 64, "-18446744073709551616"},  // 2^64 - 2^65
        {"1", -1, 130, "-1361129467683753853853498429727072845823"},  // 1 - 2^130
        {"-5", 3, 0, "-2"},
        {"-5", 7, 0, "2"},
        {"340282366920938463463374607431768211455", 1, 0, "340282366920938463463374607431768211456"},
    };
    for (const Case& c : cases) {
        SimpleInt v;
        v.from_string(c.value);
        v.add_shifted_sW(c.w, c.k);
        EXPECT_EQ(v.to_string(), c.expected) << c.value << " + " << c.w << " * 2^" << c.k;
    }
}

TEST(SimpleInt, TextBothWaysAgreesWithGmp) {
    Values g(37);
    for (uint64_t n = 0; n <= 8; n++) {
        for (int rep = 0; rep < 30; rep++) {
            const Operand o = g.operand(n);
            Mpz ma;
            mpz_from_words(ma.v, o.words, o.negative);
            const std::string text = text_of(ma.v);
            // A zero with its negative flag set must still print as "0", without a minus sign.
            EXPECT_EQ(from_words(o.words, o.negative).to_string(), text);
            SimpleInt parsed;
            parsed.from_string(text);
            EXPECT_TRUE(same(parsed, ma.v)) << text;
        }
    }
}

TEST(SimpleInt, InPlaceFormsTakeTheValueItself) {
    SimpleInt a;
    a.from_string("-123456789012345678901234567890123456789012345678901234567890");
    Mpz ma("-123456789012345678901234567890123456789012345678901234567890"), e;
    // Here the right operand is also the destination, so an operation that writes a word before it
    // has finished reading the operand gives a wrong result.
    SimpleInt t = a;
    t += t;
    mpz_add(e.v, ma.v, ma.v);
    EXPECT_TRUE(same(t, e.v));
    t = a;
    t -= t;
    EXPECT_TRUE(t.is_zero());
    t = a;
    t *= t;
    mpz_mul(e.v, ma.v, ma.v);
    EXPECT_TRUE(same(t, e.v));
    t = a;
    // The divisor is overwritten by the quotient, so it must have been read completely before
    // that.
    t /= t;
    EXPECT_EQ(t.to_string(), "1");
    t = a;
    t %= t;
    EXPECT_TRUE(t.is_zero());
}

TEST(SimpleInt, DivisionCases) {
    struct Case {
        const char* r;
        const char* d;
        const char* q;
        const char* rem;
    };
    // The second case has a remainder of the opposite sign to the dividend: 95 *
    // 207740518186265257 is 19735349227695199415, which is 28 more than the dividend. The last two
    // have a divisor larger than the dividend, so the quotient is 0 and the dividend is left as it
    // was.
    const Case cases[] = {
        {"18446744073709551616", "3", "6148914691236517205", "1"},  // 2^64 / 3
        {"19735349227695199387", "95", "207740518186265257", "-28"},
        {"7", "2", "3", "1"},
        {"-7", "2", "-3", "-1"},
        {"340282366920938463463374607431768211457", "1", "340282366920938463463374607431768211457", "0"},
        {"340282366920938463463374607431768211457", "-1", "-340282366920938463463374607431768211457", "0"},
        {"5", "340282366920938463463374607431768211457", "0", "5"},
        {"3", "7", "0", "3"},
    };
    for (const Case& c : cases) {
        SimpleInt q, r, d;
        r.from_string(c.r);
        d.from_string(c.d);
        SimpleInt::divmod(q, r, d);
        EXPECT_EQ(q.to_string(), c.q) << c.r << " / " << c.d;
        EXPECT_EQ(r.to_string(), c.rem) << c.r << " / " << c.d;
    }
}

// Values of up to three words never move to the heap while they are divided.
TEST(SimpleInt, ShortRemaindersStayInline) {
    Values g(61);
    for (int rep = 0; rep < 200; rep++) {
        // Below 2^191, so that no step's product of divisor and estimate
        // needs a fourth word either.
        Operand ro = g.operand(3);
        // The shift clears the top bit, and the | 1 keeps the word non-zero: a top word of 1 would
        // otherwise become 0 and leave only two words.
        ro.words[2] = (ro.words[2] >> 1) | 1;
        // One to three words with a non-zero top word, so the divisor is not zero.
        const Operand dov = g.operand(1 + g.below(3));
        SimpleInt r = from_words(ro.words, ro.negative);
        const SimpleInt d = from_words(dov.words, dov.negative);
        ASSERT_TRUE(r.is_inline());
        SimpleInt q;
        SimpleInt::divmod(q, r, d);
        EXPECT_TRUE(r.is_inline()) << r.to_string() << " from " << from_words(ro.words, ro.negative).to_string()
                                   << " / " << d.to_string();
    }
}

TEST(SimpleInt, DivideByZeroChangesNothing) {
    SimpleInt q(42), r, d;
    r.from_string("-98765432109876543210987654321");
    try {
        SimpleInt::divmod(q, r, d);
        FAIL() << "no exception";
    } catch (const ArithmeticException& e) {
        EXPECT_EQ(e.function, "SimpleInt::divmod()");
        EXPECT_EQ(e.message, "Divide by zero.");
    }
    // The divisor has to be checked before either output is written: q keeps its old value and r
    // its dividend.
    EXPECT_EQ(q.to_string(), "42");
    EXPECT_EQ(r.to_string(), "-98765432109876543210987654321");
    EXPECT_THROW(r /= d, ArithmeticException);
    EXPECT_THROW(r %= d, ArithmeticException);
    EXPECT_EQ(r.to_string(), "-98765432109876543210987654321");
}

TEST(SimpleInt, AdditionsNormalise) {
    SimpleInt five(5), minus_five(-5), r;
    r.add(five, minus_five);
    EXPECT_EQ(r.length(), 0u);
    SimpleInt two64, minus_one(-1);
    two64.from_string("18446744073709551616");
    // 2^64 - 1 needs one word while 2^64 needs two, so the borrow empties the top word and the
    // length must drop.
    r.add(two64, minus_one);
    EXPECT_EQ(r.length(), 1u);
    EXPECT_EQ(r.word(0), ~uint64_t{0});
    SimpleInt w(9);
    w.sub_sW(9);
    EXPECT_EQ(w.length(), 0u);
    w.set_sW(3);
    w.add_sW(-10);  // a one-word value below the word takes the word's sign
    EXPECT_EQ(w.to_string(), "-7");
    w.sub_sW(-10);
    EXPECT_EQ(w.to_string(), "3");
}

TEST(SimpleInt, ConversionToSignedWord) {
    SimpleInt v;
    v.from_string("-9223372036854775808");
    EXPECT_EQ(static_cast<stype>(v), INT64_MIN);
    v.from_string("9223372036854775807");
    EXPECT_EQ(static_cast<stype>(v), INT64_MAX);
    EXPECT_EQ(static_cast<stype>(SimpleInt()), 0);
    // The first two lie just outside the range at either end. The low word of 2^64 is 0, so a
    // conversion that ignored the length would return 0 instead of throwing.
    for (const char* text : {"9223372036854775808", "-9223372036854775809", "18446744073709551616"}) {
        v.from_string(text);
        try {
            (void)static_cast<stype>(v);
            ADD_FAILURE() << text << " converted";
        } catch (const ArithmeticException& e) {
            EXPECT_EQ(e.function, "SimpleInt::operator stype()");
            EXPECT_EQ(e.message, "Number doesn't fit into an stype.");
        }
    }
    // The magnitude 2^63 is held as an unsigned word, with the sign apart in the flag, where 0
    // means negative.
    v.set_sW(INT64_MIN);
    EXPECT_EQ(v.length(), 1u);
    EXPECT_EQ(v.word(0), uint64_t{1} << 63);
    EXPECT_EQ(v.sign_flag(), 0);
}

// A capacity of 0 stands for the inline storage, which holds three words. Growth in place doubles
// the heap block, while a copy gets only as many words as its value has.
TEST(SimpleInt, StorageGrowsOnTheHeapByDoubling) {
    SimpleInt v(1);
    v.shl(191);  // three words: still inline
    EXPECT_TRUE(v.is_inline());
    EXPECT_EQ(v.capacity(), 0u);
    // 2^192 is the first power of two that needs a fourth word.
    v.shl(1);
    EXPECT_EQ(v.length(), 4u);
    EXPECT_FALSE(v.is_inline());
    EXPECT_EQ(v.capacity(), 4u);
    // 2^256 needs five words, so the block of four doubles to eight.
    v.shl(64);
    EXPECT_EQ(v.length(), 5u);
    EXPECT_EQ(v.capacity(), 8u);

    const SimpleInt copy = v;
    EXPECT_EQ(copy.capacity(), 5u);

    // Results of three words stay inline whatever their operands' lengths.
    SimpleInt two_words;
    two_words.from_string("18446744073709551617");  // 2^64 + 1
    SimpleInt square;
    // The operand lengths add up to four words, but the product 2^128 + 2^65 + 1 has three.
    // Storage chosen from the sum of the lengths alone would move it to the heap.
    square.mul(two_words, two_words);
    EXPECT_EQ(square.to_string(), "340282366920938463500268095579187314689");
    EXPECT_TRUE(square.is_inline());
    SimpleInt sum;
    sum.add(square, square);
    EXPECT_TRUE(sum.is_inline());
    square.mul_sW(3);
    EXPECT_TRUE(square.is_inline());
    EXPECT_EQ(copy.to_string(), v.to_string());

    SimpleInt small(7);
    small = v;  // a new block of exactly the length
    EXPECT_EQ(small.capacity(), 5u);
    SimpleInt three(1);
    three.shl(130);
    small = three;  // a short value goes into the current storage
    EXPECT_EQ(small.capacity(), 5u);
    EXPECT_EQ(small.to_string(), three.to_string());

    const std::string text = v.to_string();
    // The move takes over the block with its capacity of 8 instead of making one of five words,
    // and the source is left as a positive, inline zero that can be used again.
    SimpleInt moved = std::move(v);
    EXPECT_EQ(moved.to_string(), text);
    EXPECT_EQ(moved.capacity(), 8u);
    EXPECT_TRUE(v.is_zero());
    EXPECT_EQ(v.sign_flag(), 1);
    EXPECT_EQ(v.capacity(), 0u);
    EXPECT_TRUE(v.is_inline());

    SimpleInt inline_source(-12);
    // The target held a heap block and ends up inline, unlike the copy assignment of a short value
    // above, which keeps the block it has.
    moved = std::move(inline_source);
    EXPECT_EQ(moved.to_string(), "-12");
    EXPECT_TRUE(moved.is_inline());
    EXPECT_TRUE(inline_source.is_zero());

    SimpleInt& self = moved;
    moved = self;
    // A move that resets its source without checking for itself would lose the value here.
    moved = std::move(self);
    EXPECT_EQ(moved.to_string(), "-12");
}

// Stands in for an allocator that has run out of memory, once it is installed with
// set_malloc_call.
void* refuse(uint64_t) { return nullptr; }

// Puts the earlier allocation call back when the test ends, also when a failed assertion or an
// exception leaves it early; otherwise later tests would run with allocation refused.
struct MallocRestore {
    MallocCall old;
    ~MallocRestore() { set_malloc_call(old); }
};

TEST(SimpleInt, RefusedGrowthKeepsTheValue) {
    SimpleInt v(-1);
    v.shl(191);  // three words, inline
    const std::string text = v.to_string();
    ASSERT_TRUE(v.is_inline());
    const MallocRestore restore{set_malloc_call(refuse)};
    const MallocCall old = restore.old;
    // -2^191 shifted by 64 needs four words, so the value has to leave its inline storage and the
    // refused allocation must surface before anything is changed.
    EXPECT_THROW(v.shl(64), std::bad_alloc);
    set_malloc_call(old);
    EXPECT_EQ(v.to_string(), text);
    EXPECT_TRUE(v.is_inline());
    SimpleInt heap = v;
    heap.shl(64);
    EXPECT_EQ(heap.capacity(), 4u);
    set_malloc_call(refuse);
    // The block of four words is full and the shift needs a fifth, so this covers growth from heap
    // to heap.
    EXPECT_THROW(heap.shl(64), std::bad_alloc);
    set_malloc_call(old);
    EXPECT_EQ(heap.capacity(), 4u);
    v.shl(64);
    // v has now been shifted once, as heap was before its refused second shift, so equality shows
    // that heap kept its value.
    EXPECT_EQ(SimpleInt::compare(heap, v), 0);
}

TEST(SimpleInt, TextCases) {
    EXPECT_EQ(SimpleInt().to_string(), "0");
    SimpleInt v;
    // 10^19 is the largest power of ten that fits in a 64-bit word. This value and the next lie on
    // either side of the step from nineteen to twenty digits.
    v.from_string("-10000000000000000000");
    EXPECT_EQ(v.to_string(), "-10000000000000000000");
    v.from_string("9999999999999999999");
    EXPECT_EQ(v.to_string(), "9999999999999999999");

    // A lone minus sign parses as zero with the negative flag set. Later tests use this to make a
    // negative zero.
    v.from_string("-");
    EXPECT_TRUE(v.is_zero());
    EXPECT_EQ(v.sign_flag(), 0);
    EXPECT_EQ(v.to_string(), "0");
    // Parsing stops at the first character that is not a digit and keeps what came before it.
    v.from_string("12a34");
    EXPECT_EQ(v.to_string(), "12");
    v.from_string("007");
    EXPECT_EQ(v.to_string(), "7");
    v.from_string(std::string("-0042"));
    EXPECT_EQ(v.to_string(), "-42");
    EXPECT_THROW(v.from_string(static_cast<const char*>(nullptr)), InvalidParametersException);
    // The null pointer is refused before the old value is cleared.
    EXPECT_EQ(v.to_string(), "-42");
}

TEST(SimpleInt, GcdSignIsNotNormalised) {
    struct Case {
        stype a, b;
        const char* g;
    };
    // The sign of gcd depends on its operands, so a caller that needs a non-negative result uses
    // gcd_magnitude.
    const Case cases[] = {{12, 18, "6"}, {12, -18, "-6"}, {0, 5, "5"}, {5, 0, "5"}, {0, 0, "0"}};
    for (const Case& c : cases) EXPECT_EQ(gcd(SimpleInt(c.a), SimpleInt(c.b)).to_string(), c.g) << c.a << ", " << c.b;
}

SimpleInt from_mpz(const mpz_t v) {
    // mpz_sizeinbase returns 1 for zero, so one word is reserved even then. mpz_export reports a
    // count of 0 for it, and the resize leaves the empty list that stands for zero.
    std::vector<uint64_t> w((mpz_sizeinbase(v, 2) + 63) / 64);
    size_t n = 0;
    mpz_export(w.data(), &n, -1, sizeof(uint64_t), 0, 0, v);
    w.resize(n);
    // mpz_export writes the magnitude only, so the sign is passed separately.
    return from_words(w, mpz_sgn(v) < 0);
}

// Each case is a pair of mpz values and what it is there for.
struct GcdCase {
    std::string what;
    std::shared_ptr<Mpz> a, b;
};

// Collects operands that stress different parts of a gcd: unequal lengths, zero and equal values,
// long common factors, a corrected quotient digit and long chains of small quotients.
std::vector<GcdCase> gcd_cases() {
    Values g(29);
    std::vector<GcdCase> out;
    const auto add = [&](std::string what, const Operand& x, const Operand& y) {
        GcdCase c{std::move(what), std::make_shared<Mpz>(), std::make_shared<Mpz>()};
        mpz_from_words(c.a->v, x.words, x.negative);
        mpz_from_words(c.b->v, y.words, y.negative);
        out.push_back(std::move(c));
    };
    const uint64_t lengths[] = {0, 1, 2, 3, 4, 5, 8, 13, 21, 32, 47, 64};
    for (const uint64_t la : lengths) {
        for (const uint64_t lb : lengths) add("random", g.operand(la), g.operand(lb));
        const Operand x = g.operand(la);
        add("equal", x, x);
        Operand y = x;
        y.negative = !y.negative;
        add("opposite", x, y);
        add("zero", x, Operand{{}, g.below(2) == 1});
    }
    // g * u and g * v: a long gcd from a long common factor.
    for (const uint64_t lg : {1, 3, 16, 40}) {
        for (const uint64_t lu : {0, 1, 2, 7, 24}) {
            GcdCase c{"common factor", std::make_shared<Mpz>(), std::make_shared<Mpz>()};
            Mpz f, u, v;
            const Operand of = g.operand(lg), ou = g.operand(lu), ov = g.operand(lu + g.below(3));
            mpz_from_words(f.v, of.words, of.negative);
            mpz_from_words(u.v, ou.words, ou.negative);
            mpz_from_words(v.v, ov.words, ov.negative);
            // An operand of no words is zero; taking u = 1 instead makes a equal to f, so that a
            // divides b.
            if (lu == 0) mpz_set_ui(u.v, 1);
            mpz_mul(c.a->v, f.v, u.v);
            mpz_mul(c.b->v, f.v, v.v);
            out.push_back(std::move(c));
        }
    }
    // (Q v - f) 2^192 and v = f h, of lengths far apart: the two-word test
    // leaves the top digit of the long division Q, one too large, and the
    // gcd keeps the long factor f only when the remainder is right.
    for (const uint64_t q : {2, 3, 1000}) {
        // With f = 3, h = 5 and q = 2, b is 15 and a is (30 - 3) * 2^192. The leading digit 27 /
        // 15 is 1, one below q. As q h - 1 shares no factor with h, the gcd is f times whatever
        // power of two h shares with 2^192.
        GcdCase c{"digit one too large", std::make_shared<Mpz>(), std::make_shared<Mpz>()};
        Mpz f, h;
        const Operand of = g.operand(2), oh = g.operand(6);
        mpz_from_words(f.v, of.words, false);
        mpz_from_words(h.v, oh.words, false);
        mpz_mul(c.b->v, f.v, h.v);
        mpz_mul_ui(c.a->v, c.b->v, q);
        mpz_sub(c.a->v, c.a->v, f.v);
        mpz_mul_2exp(c.a->v, c.a->v, 192);
        out.push_back(std::move(c));
    }
    // Consecutive Fibonacci numbers: every quotient 1, the longest chains.
    for (const unsigned long k : {90ul, 93ul, 200ul, 1000ul, 4000ul}) {
        GcdCase c{"Fibonacci " + std::to_string(k), std::make_shared<Mpz>(), std::make_shared<Mpz>()};
        mpz_fib2_ui(c.a->v, c.b->v, k);
        // Neighbouring Fibonacci numbers have gcd 1 whatever their signs; of the listed k only 93
        // is odd and gets a negative operand.
        if (k % 2 == 1) mpz_neg(c.b->v, c.b->v);
        out.push_back(std::move(c));
    }
    return out;
}

TEST(SimpleInt, GcdMagnitudeAgreesWithGmp) {
    for (const GcdCase& c : gcd_cases()) {
        Mpz e;
        mpz_gcd(e.v, c.a->v, c.b->v);
        // Both orders are tried below, so the shorter value also comes first. No absolute value is
        // taken, because gcd_magnitude itself must return a non-negative result.
        const SimpleInt a = from_mpz(c.a->v), b = from_mpz(c.b->v);
        EXPECT_TRUE(same(gcd_magnitude(a, b), e.v)) << c.what << ": " << text_of(c.a->v) << ", " << text_of(c.b->v);
        EXPECT_TRUE(same(gcd_magnitude(b, a), e.v)) << c.what << " swapped";
    }
}

TEST(SimpleInt, GcdMagnitudeIsNonNegative) {
    struct Case {
        stype a, b;
        const char* g;
    };
    // The gcd of INT64_MIN and 0 is 2^63, which does not fit in an stype, so the result cannot
    // pass through a signed word.
    const Case cases[] = {{12, -18, "6"}, {-12, -18, "6"}, {-7, 0, "7"},
                          {0, -7, "7"},   {0, 0, "0"},      {INT64_MIN, 0, "9223372036854775808"}};
    for (const Case& c : cases)
        EXPECT_EQ(gcd_magnitude(SimpleInt(c.a), SimpleInt(c.b)).to_string(), c.g) << c.a << ", " << c.b;
}

// A = D * q for random q and D (even ones too: low zero bits and whole zero
// words), so the exact quotient is known.
TEST(SimpleInt, DivideExactAgreesWithGmp) {
    Values g(31);
    const uint64_t lengths[] = {0, 1, 2, 3, 5, 17, 33, 64};
    // 1 and 63 shift within a word, 64 adds one whole zero word at the bottom of D, and 130 adds
    // two zero words and two more bits.
    const uint64_t shifts[] = {0, 1, 63, 64, 130};
    for (const uint64_t lq : lengths) {
        for (const uint64_t ld : lengths) {
            // Only the divisor must be non-zero; a quotient of no words stays in the test.
            if (ld == 0) continue;
            for (const uint64_t k : shifts) {
                const Operand oq = g.operand(lq), od = g.operand(ld);
                Mpz q, d, a;
                mpz_from_words(q.v, oq.words, oq.negative);
                mpz_from_words(d.v, od.words, od.negative);
                mpz_mul_2exp(d.v, d.v, k);
                mpz_mul(a.v, q.v, d.v);
                // Starting from 7 shows a quotient that is not written, above all when the right
                // answer is 0.
                SimpleInt got(7);
                SimpleInt::divide_exact(got, from_mpz(a.v), from_mpz(d.v));
                EXPECT_TRUE(same(got, q.v)) << "q words " << lq << ", D words " << ld << ", shift " << k;
                // A zero quotient must carry the positive flag even when D is negative, so the
                // flag is checked apart from the value.
                EXPECT_EQ(got.sign_flag(), mpz_sgn(q.v) < 0 ? 0 : 1);
            }
        }
    }
    for (const stype w : {stype{1}, stype{-1}}) {
        SimpleInt got;
        SimpleInt::divide_exact(got, SimpleInt(-12), SimpleInt(w));
        EXPECT_EQ(got.to_string(), w > 0 ? "-12" : "12");
    }
    SimpleInt q(5);
    EXPECT_THROW(SimpleInt::divide_exact(q, SimpleInt(6), SimpleInt()), ArithmeticException);
}

TEST(SimpleInt, CompareTreatsNegativeZeroAsZero) {
    SimpleInt negative_zero;
    negative_zero.from_string("-");
    ASSERT_EQ(negative_zero.sign_flag(), 0);
    EXPECT_EQ(SimpleInt::compare(negative_zero, SimpleInt()), 0);
    EXPECT_EQ(SimpleInt::compare(SimpleInt(), negative_zero), 0);
    // Flag and magnitude have to be read together: judged by the flag alone, this zero would count
    // as negative.
    EXPECT_EQ(SimpleInt::compare(negative_zero, SimpleInt(-1)), 1);
    EXPECT_EQ(negative_zero.sign(), 0);
    EXPECT_FALSE(negative_zero.is_negative());
}

TEST(SimpleInt, TopDouble) {
    EXPECT_EQ(SimpleInt().top_double().x, 0.0);
    EXPECT_EQ(SimpleInt().top_double().exponent, 0);
    EXPECT_EQ(SimpleInt(-5).top_double().x, -5.0);
    EXPECT_EQ(SimpleInt(-5).top_double().exponent, 0);
    SimpleInt v;
    // The value has four words. The top two, 1 and 0, give x = 2^64, and the two words below
    // account for the exponent 128, so x * 2^128 is 2^192 and the low 1 is dropped.
    v.from_string("6277101735386680763835789423207666416102355444464034512897");  // 2^192 + 1
    const SimpleInt::TopDouble t = v.top_double();
    EXPECT_EQ(t.x, 18446744073709551616.0);  // top word 1, next word 0
    EXPECT_EQ(t.exponent, 128);
}

// The pair's sum is exact below 106 bits and within 2^-104 relative above.
TEST(SimpleInt, DoubleDoubleAndDouble) {
    Values g(51);
    for (uint64_t n = 0; n <= 8; n++) {
        for (int rep = 0; rep < 30; rep++) {
            const Operand o = g.operand(n);
            const SimpleInt a = from_words(o.words, o.negative);
            Mpz ma, hi, lo, err, bound;
            mpz_from_words(ma.v, o.words, o.negative);
            const DoubleDouble dd = a.to_double_double();
            mpz_set_d(hi.v, dd.hi);
            mpz_set_d(lo.v, dd.lo);
            mpz_add(err.v, hi.v, lo.v);
            // mpz_set_d cuts off any fraction, so equality here shows that lo was an integer and
            // that the exact sum above lost nothing.
            EXPECT_EQ(dd.lo, mpz_get_d(lo.v)) << "integral low part";
            mpz_sub(err.v, err.v, ma.v);
            mpz_abs(err.v, err.v);
            mpz_abs(bound.v, ma.v);
            // Two doubles of 53 bits hold 106 bits between them, so up to that size no error is
            // allowed.
            if (mpz_sizeinbase(bound.v, 2) <= 106) {
                EXPECT_EQ(mpz_sgn(err.v), 0) << text_of(ma.v);
            } else {
                mpz_fdiv_q_2exp(bound.v, bound.v, 104);
                EXPECT_LE(mpz_cmp(err.v, bound.v), 0) << text_of(ma.v);
            }
            EXPECT_EQ(std::signbit(dd.hi), o.negative);  // zero keeps its sign flag

            const double d = a.to_double();
            const double reference = mpz_get_d(ma.v);  // truncated
            if (n == 0) {
                EXPECT_EQ(d, 0.0);
            } else {
                // mpz_get_d truncates while to_double may round the other way. Neighbouring
                // doubles differ by at most 2^-52 relative, so 2^-51 leaves room for that.
                EXPECT_LE(std::fabs(d - reference), std::fabs(reference) * 0x1p-51) << text_of(ma.v);
            }
        }
    }
    SimpleInt negative_zero;
    negative_zero.from_string("-");
    EXPECT_TRUE(std::signbit(negative_zero.to_double_double().hi));
}

TEST(SimpleInt, NegatedCopyAndSign) {
    SimpleInt a;
    a.from_string("123456789012345678901234567890");
    const SimpleInt b = -a;
    EXPECT_EQ(b.to_string(), "-123456789012345678901234567890");
    EXPECT_EQ(a.sign(), 1);
    EXPECT_EQ(b.sign(), -1);
    EXPECT_TRUE(b.is_negative());
    // The sum also shows that the unary minus left a unchanged.
    EXPECT_EQ(SimpleInt::compare(a + b, SimpleInt()), 0);
}

}  // namespace
}  // namespace kvp::Polynomials
