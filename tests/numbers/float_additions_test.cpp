/*
 * Checks that precision-limited BigFloat sums and differences, the window kernels below them and
 * BigInt sums give exactly the words that GMP integers predict. Operands and destinations are
 * views on sentinel-filled vectors owned by the fixture, so a stray write next to a destination
 * shows up as a changed word. The expected value comes from cutting both operands at the bottom of
 * the window with mpz_at and combining them afterwards, which allows tests for equality instead of
 * an error bound. Random rounds cover placement and cancellation, and small fixed cases pin signs,
 * exponents and refusals.
 */
#include <gmp.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "core/exceptions.h"
#include "numbers/add_windows.h"
#include "numbers/compute_context.h"
#include "numbers/double_double.h"
#include "numbers/number_views.h"
#include "numbers_fixture.h"
#include "support/expect_exception.h"
#include "support/word_types.h"

namespace kvp {
namespace {

using test::Mpz;
using test::random_words;

template <typename W>
constexpr uint64_t kBits = 8 * sizeof(W);
template <typename W>
constexpr W kOnes = static_cast<W>(~W(0));
// Fill value of fresh storage. A word that still holds it counts as not written.
template <typename W>
constexpr W kSentinel = static_cast<W>(0xA5A5A5A5A5A5A5A5ull);

// The task count varies while the parallelizer stays the same, so threaded(1) and threaded(8)
// differ in the split of the work alone.
ComputeContext threaded(uint64_t tasks) {
    ComputeContext c;
    c.tasks = tasks;
    c.parallelizer = &test::threaded_parallelizer();
    return c;
}

// sign * words * W^(exponent - base), the words below `base` dropped
// (truncation toward zero, as the windows cut).
template <typename W>
void mpz_at(mpz_t out, const W* words, uint64_t n, int64_t exponent, uint8_t sign, int64_t base) {
    test::mpz_from_words(out, words, n);
    // A shift in bits, negative when words have to go. With 64-bit words, exponent -2 and base 1
    // it is -192, which drops the three lowest words.
    const int64_t shift = static_cast<int64_t>(kBits<W>) * (exponent - base);
    if (shift >= 0) {
        mpz_mul_2exp(out, out, static_cast<mp_bitcnt_t>(shift));
    } else {
        mpz_tdiv_q_2exp(out, out, static_cast<mp_bitcnt_t>(-shift));
    }
    // Negation comes last, so the cut works on the magnitude.
    if (sign == 0) mpz_neg(out, out);
}
template <class V>
void mpz_at(mpz_t out, const V& v, int64_t base) {
    // Any non-zero sign flag counts as positive and is brought to 1 first.
    mpz_at(out, v.words, v.length, v.exponent, static_cast<uint8_t>(v.sign != 0), base);
}

// Pins exception type, function name and message together, so a refusal raised by a different
// function does not pass.
template <class F>
void expect_negative(F&& f, const char* name) {
    test::expect_string_exception<UnsupportedNegativeException>(f, name, "A negative value was encountered.");
}

template <typename W>
class FloatAdditionsTest : public ::testing::Test {
protected:
    std::mt19937_64 rng{20240917};
    // The views hold raw pointers into these vectors. Nothing is removed during a test, and
    // growing a deque at its end leaves existing elements where they are.
    std::deque<std::vector<W>> store;

    // Storage that lives as long as the test, filled with a sentinel.
    W* room(uint64_t n) {
        // The extra word is a sentinel just above the requested room. It also gives a request for
        // 0 words a real address.
        store.emplace_back(n + 1, kSentinel<W>);
        return store.back().data();
    }

    std::vector<W> normalised(uint64_t n, int pattern = 0) {
        auto w = random_words<W>(rng, n, pattern);
        if (n > 0 && w[n - 1] == 0) w[n - 1] = 1;
        return w;
    }

    // Capacity equals length, so an operand has no free words. An empty one gets exponent 0
    // whatever is passed, but keeps the given sign.
    BigFloat<W> flt(const std::vector<W>& w, int64_t exponent, uint8_t sign) {
        W* p = room(w.size());
        std::copy(w.begin(), w.end(), p);
        return BigFloat<W>{p, w.size(), w.empty() ? 0 : exponent, sign, p, w.size()};
    }
    BigFloat<W> dest_float(uint64_t capacity) {
        W* p = room(capacity);
        return BigFloat<W>{p, 0, 0, 1, p, capacity};
    }
    BigInt<W> integer(const std::vector<W>& w, uint8_t sign) {
        W* p = room(w.size());
        std::copy(w.begin(), w.end(), p);
        return BigInt<W>{p, w.size(), sign, p, w.size()};
    }
    BigInt<W> dest_int(uint64_t capacity) {
        W* p = room(capacity);
        return BigInt<W>{p, 0, 1, p, capacity};
    }

    static std::vector<W> words_of(const W* w, uint64_t n) { return std::vector<W>(w, w + n); }

    // A random float operand: sometimes zero, sometimes sharing the top
    // words of `like` (so that a difference cancels them).
    BigFloat<W> random_operand(const BigFloat<W>* like) {
        // One draw in eight gives zero, one shares top words with `like` and one repeats its
        // magnitude. The rest, and draws 1 and 2 without a usable `like`, are independent.
        const uint64_t pick = rng() % 8;
        if (pick == 0) return flt({}, 0, static_cast<uint8_t>(rng() % 2));
        const int pattern = static_cast<int>(rng() % 4);
        if (like != nullptr && like->length != 0 && pick == 1) {
            // Same magnitude, the top half of the words equal.
            std::vector<W> w = normalised(like->length + rng() % 6, pattern);
            // Between 1 and like->length words are shared. `w` has at least that many, so the copy
            // from the top down stays in range.
            const uint64_t keep = std::min<uint64_t>(like->length, 1 + rng() % like->length);
            for (uint64_t i = 0; i < keep; i++) w[w.size() - 1 - i] = like->words[like->length - 1 - i];
            // Lines the top words up: if `like` has 4 words at exponent 2, its magnitude is 6, and
            // a `w` of 7 words goes to exponent -1.
            const int64_t e = like->magnitude() - static_cast<int64_t>(w.size());
            return flt(w, e, static_cast<uint8_t>(rng() % 2));
        }
        if (like != nullptr && like->length != 0 && pick == 2) {
            // Same magnitude with a random sign. The caller runs both the sum and the difference,
            // so one of the two cancels to zero.
            return flt(words_of(like->words, like->length), like->exponent, static_cast<uint8_t>(rng() % 2));
        }
        const uint64_t n = 1 + rng() % 40;
        const int64_t e = static_cast<int64_t>(rng() % 61) - 30;
        return flt(normalised(n, pattern), e, static_cast<uint8_t>(rng() % 2));
    }

    // Checks a signed float sum (or difference) against exact arithmetic on
    // the operands cut at the bottom of the window.
    void check_signed(uint64_t p, const BigFloat<W>& a, const BigFloat<W>& b, bool subtract, const BigFloat<W>& r) {
        // The int() casts matter: a uint8_t sign would be printed as a character.
        SCOPED_TRACE(::testing::Message() << "p=" << p << " a(len " << a.length << " exp " << a.exponent << " sign "
                                          << int(a.sign) << ") b(len " << b.length << " exp " << b.exponent
                                          << " sign " << int(b.sign) << ") sub=" << subtract);
        if (r.length != 0) { EXPECT_NE(r.words[r.length - 1], W(0)) << "top word"; }
        if (r.length == 0) { EXPECT_EQ(r.exponent, 0); }
        Mpz expected, got, x;
        // A zero operand opens no window. The other operand is then cut to p + 2 words, one more
        // than the window of two non-zero operands has.
        if (a.length == 0 || b.length == 0) {
            // A copy of the other operand's top p + 2 words.
            const BigFloat<W>& o = a.length == 0 ? b : a;
            const uint64_t keep = std::min<uint64_t>(o.length, p + 2);
            // For 9 words at exponent -4 and p = 3, five words are kept and the base is 5 - 5 = 0.
            const int64_t base = o.length == 0 ? 0 : o.magnitude() - static_cast<int64_t>(keep);
            uint8_t sign = static_cast<uint8_t>(o.sign != 0);
            // 0 - b has the opposite sign of b; in the other pairings the operand keeps its own.
            if (subtract && a.length == 0) sign ^= 1;
            mpz_at(expected, o.words, o.length, o.exponent, sign, base);
            ASSERT_LE(r.length, keep);
            if (r.length != 0) {
                // Must hold before the conversion, because mpz_at would silently cut words below
                // `base` and could hide a result that reaches too low.
                ASSERT_GE(r.exponent, base);
                mpz_at(got, r, base);
            }
            EXPECT_EQ(mpz_cmp(expected, got), 0);
            return;
        }
        // The window ends at the larger magnitude and holds at most p + 1 words. With hi = 20 and
        // p = 2, words below 17 do not count. If both operands start higher than that, the lower
        // of their exponents is the bottom.
        const int64_t hi = std::max(a.magnitude(), b.magnitude());
        int64_t lo = std::min(a.exponent, b.exponent);
        if (lo < hi - static_cast<int64_t>(p) - 1) lo = hi - static_cast<int64_t>(p) - 1;
        // Both operands are cut before they are combined. Cutting the exact sum instead could
        // differ in the lowest word, because a carry from below the window would be counted.
        mpz_at(expected, a, lo);
        mpz_at(x, b, lo);
        if (subtract) {
            mpz_sub(expected, expected, x);
        } else {
            mpz_add(expected, expected, x);
        }
        // p + 1 window words and one word for the carry.
        ASSERT_LE(r.length, p + 2);
        if (r.length != 0) {
            ASSERT_GE(r.exponent, lo);
            mpz_at(got, r, lo);
        }
        EXPECT_EQ(mpz_cmp(expected, got), 0);
    }
};

using test::WordTypes;
TYPED_TEST_SUITE(FloatAdditionsTest, WordTypes);

// ---------------------------------------------------------------- windows

// Operands that start below the window, end inside or above it, and runs
// that carry (borrow) through block boundaries.
TYPED_TEST(FloatAdditionsTest, WindowKernelsMatchExactArithmeticForAnyTaskCount) {
    using W = TypeParam;
    struct Case {
        const char* name;
        uint64_t n;
        int kind;  // 0 random, 1 carry run into all-ones, 2 carry run to the top, 3 mostly all-ones
        uint64_t carry_in;
    };
    // The empty window has a carry-in of 1, which has to come out again unchanged.
    const Case cases[] = {
        {"empty", 0, 0, 1},          {"one word", 1, 0, 1},        {"short", 300, 3, 0},
        {"below parallel", 4000, 0, 1}, {"random", 100000, 0, 0},   {"run into ones", 100000, 1, 0},
        {"run to the top", 100000, 2, 1}, {"ones pattern", 100000, 3, 1}, {"odd length", 33333, 1, 1},
    };
    const int64_t lo = -7000;
    for (const Case& c : cases) {
        for (int sub = 0; sub < 2; sub++) {
            SCOPED_TRACE(::testing::Message() << c.name << (sub ? " sub" : " add"));
            const int64_t hi = lo + static_cast<int64_t>(c.n);
            // A from below the window to 100 words below its top; B from
            // inside the window to above it.
            const uint64_t na = c.kind == 2 ? c.n + 37 : c.n + 37 > 100 ? c.n + 37 - 100 : 1;
            std::vector<W> wa = random_words<W>(this->rng, na, c.kind == 3 ? 1 : 0);
            // For long windows B starts 1000 words above the bottom and ends 50 words above the
            // top; for short ones it starts at the bottom and ends 5 words above the top.
            const uint64_t nb = c.n > 1000 ? c.n - 1000 + 50 : c.n + 5;
            const int64_t eb = c.n > 1000 ? lo + 1000 : lo;
            std::vector<W> wb = random_words<W>(this->rng, nb, c.kind == 3 ? 1 : 0);
            if (c.kind == 1 || c.kind == 2) {
                // A's words from lo on are all ones (add) or zeros (sub) for a
                // long stretch; B is 1 at lo, the carry runs through them.
                const uint64_t run = c.kind == 1 ? c.n * 3 / 5 : na;
                // A starts 37 words below the window, so index 37 is the word at `lo`. For kind 2
                // the run reaches the window's top. The sum with carry-in is then W^n + 1, leaving
                // 1, zeros and a carry; the difference is -2, leaving W^n - 2 and a borrow.
                for (uint64_t i = 37; i < std::min<uint64_t>(na, 37 + run); i++) wa[i] = sub ? W(0) : kOnes<W>;
                wb.assign(1, W(1));
            }
            const BigFloat<W> a = this->flt(wa, lo - 37, 1);
            const BigFloat<W> b = this->flt(wb, c.kind == 1 || c.kind == 2 ? lo : eb, 1);

            Mpz ea, eb_, expected, modulus;
            mpz_at(ea, a, lo);
            mpz_at(eb_, b, lo);
            mpz_set_ui(modulus, 1);
            // mpz_at has already dropped the words below `lo`; the remainder modulo W^n drops
            // those above the window.
            mpz_mul_2exp(modulus, modulus, static_cast<mp_bitcnt_t>(kBits<W> * c.n));
            mpz_mod(ea, ea, modulus);
            mpz_mod(eb_, eb_, modulus);
            if (sub) {
                mpz_sub(expected, ea, eb_);
                mpz_sub_ui(expected, expected, c.carry_in);
            } else {
                mpz_add(expected, ea, eb_);
                mpz_add_ui(expected, expected, c.carry_in);
            }
            // A single correction is enough: both parts are below W^n and the carry-in is at most
            // 1, so the sum stays below 2 W^n and the difference is not below -W^n.
            uint64_t expected_carry = 0;
            if (mpz_sgn(expected.v) < 0) {
                mpz_add(expected, expected, modulus);
                expected_carry = 1;
            } else if (mpz_cmp(expected, modulus) >= 0) {
                mpz_sub(expected, expected, modulus);
                expected_carry = 1;
            }
            const std::vector<W> expected_words = test::words_from_mpz<W>(expected, c.n);

            // The words and the carry may not depend on the number of blocks, so one expected
            // result serves for all these contexts, also where 100 tasks share a short window.
            std::vector<ComputeContext> contexts{default_context(), threaded(1), threaded(3), threaded(8),
                                                 threaded(100)};
            for (const ComputeContext& context : contexts) {
                // With shift 3 the window starts inside the buffer, which puts a sentinel directly
                // below it. With shift 0 there is no such word to look at.
                for (uint64_t shift : {0, 3}) {
                    SCOPED_TRACE(::testing::Message() << "tasks " << context.tasks << " shift " << shift);
                    W* p = this->room(c.n + shift);
                    BigFloat<W> d{p + shift, 0, lo, 1, p, c.n + shift};
                    const uint64_t carry = sub ? usub_window<W>(d, context, c.carry_in, a, b, lo, hi)
                                               : uadd_window<W>(d, context, c.carry_in, a, b, lo, hi);
                    EXPECT_EQ(carry, c.n == 0 ? c.carry_in : expected_carry);
                    EXPECT_TRUE(std::equal(expected_words.begin(), expected_words.end(), d.words));
                    // This index is the extra word that room() adds, so the read is in bounds for
                    // the empty window too.
                    EXPECT_EQ(d.words[c.n], kSentinel<W>) << "word above the window";
                    if (shift != 0) { EXPECT_EQ(p[shift - 1], kSentinel<W>) << "word below the window"; }
                }
            }
        }
    }
}

// ---------------------------------------------------------------- floats

TYPED_TEST(FloatAdditionsTest, SignedSumsAndDifferencesMatchExactArithmetic) {
    using W = TypeParam;
    // Precision 0 leaves a window of a single word, and 100 exceeds the longest random operand, so
    // rounds with and without a cut both occur.
    const uint64_t precisions[] = {0, 1, 2, 3, 7, 25, 100};
    for (int round = 0; round < 3000; round++) {
        const BigFloat<W> a = this->random_operand(nullptr);
        const BigFloat<W> b = this->random_operand(&a);
        const uint64_t p = precisions[this->rng() % std::size(precisions)];
        for (bool subtract : {false, true}) {
            // The longest result has p + 2 words: window and carry, or the copied operand when the
            // other one is zero.
            BigFloat<W> r = this->dest_float(p + 3);
            if (subtract) {
                r.set_sub(p, default_context(), a, b);
            } else {
                r.set_add(p, default_context(), a, b);
            }
            this->check_signed(p, a, b, subtract, r);
            EXPECT_EQ(r.words, r.buffer);
        }
    }
}

// Windows long enough for the parallel kernels and the parallel strip of
// the top words (a difference that cancels most of them).
TYPED_TEST(FloatAdditionsTest, LongSumsAndDifferencesAgreeAcrossTaskCounts) {
    using W = TypeParam;
    // p is smaller than n, so the operands are cut as well as long. The window has 50001 words.
    const uint64_t n = 60000, p = 50000;
    std::vector<W> wa = this->normalised(n, 3);
    std::vector<W> wb = this->normalised(n - 20, 3);
    // B shares A's top 30000 words: the difference loses them all.
    for (uint64_t i = 0; i < 30000; i++) wb[wb.size() - 1 - i] = wa[n - 1 - i];
    const BigFloat<W> a = this->flt(wa, -100, 1);
    // Puts B's top word level with A's: A's magnitude is 59900, so the 59980 words of B start at
    // -80. Otherwise the shared words would not meet.
    const BigFloat<W> b = this->flt(wb, a.magnitude() - static_cast<int64_t>(wb.size()), 1);
    const BigFloat<W> nb = this->flt(wb, b.exponent, 0);
    // Operation 2 computes -B + A, the same difference as operation 1 but through set_add and with
    // the operands in the other order.
    for (int op = 0; op < 3; op++) {
        std::vector<W> first;
        // The run with one task supplies `first`, so it has to come before the run with 8.
        for (uint64_t tasks : {1, 8}) {
            const ComputeContext context = threaded(tasks);
            BigFloat<W> r = this->dest_float(p + 3);
            if (op == 0) r.set_add(p, context, a, b);
            if (op == 1) r.set_sub(p, context, a, b);
            if (op == 2) r.set_add(p, context, nb, a);
            this->check_signed(p, op == 2 ? nb : a, op == 2 ? a : b, op == 1, r);
            std::vector<W> got = this->words_of(r.words, r.length);
            if (tasks == 1) {
                first = got;
            } else {
                EXPECT_EQ(got, first);
            }
        }
    }
}

TYPED_TEST(FloatAdditionsTest, PrecisionAndCancellationEdges) {
    using W = TypeParam;
    const BigFloat<W> x = this->flt(this->normalised(9), -4, 1);
    const BigFloat<W> minus_x = this->flt(this->words_of(x.words, x.length), x.exponent, 0);
    const BigFloat<W> zero = this->flt({}, 0, 1);

    // x + (-x) and x - x: zero with exponent 0.
    for (bool subtract : {false, true}) {
        BigFloat<W> r = this->dest_float(20);
        // The same object is passed on both sides, so the two operands share their words.
        if (subtract) {
            r.set_sub(5, default_context(), x, x);
        } else {
            r.set_add(5, default_context(), x, minus_x);
        }
        EXPECT_EQ(r.length, 0u);
        EXPECT_EQ(r.exponent, 0);
    }
    // x + 0 is x cut to its top p + 2 words, in either order.
    for (int order = 0; order < 2; order++) {
        BigFloat<W> r = this->dest_float(20);
        r.set_add(3, default_context(), order ? zero : x, order ? x : zero);
        // p + 2 = 5 of the 9 words remain. The four lowest are dropped, which raises the exponent
        // by 4.
        EXPECT_EQ(r.length, 5u);
        EXPECT_EQ(r.exponent, x.exponent + 4);
        EXPECT_EQ(this->words_of(r.words, 5), this->words_of(x.words + 4, 5));
        EXPECT_EQ(r.sign, 1);
    }
    // 0 - x is -x.
    BigFloat<W> r = this->dest_float(20);
    // The 20-word destination suffices although p + 2 is 22, because x has just 9 words to copy.
    r.set_sub(20, default_context(), zero, x);
    EXPECT_EQ(this->words_of(r.words, r.length), this->words_of(x.words, x.length));
    EXPECT_EQ(r.exponent, x.exponent);
    EXPECT_EQ(r.sign, 0);

    // p = 3, A = 1 at exponent 10, B = 1 at exponent 0: B lies below the
    // window [7, 11).
    const BigFloat<W> a = this->flt({1}, 10, 1);
    const BigFloat<W> b = this->flt({1}, 0, 1);
    BigFloat<W> s = this->dest_float(10);
    s.set_add(3, default_context(), a, b);
    // Zero words fill the window down to its bottom at 7, although A's single word stands at 10.
    EXPECT_EQ(this->words_of(s.words, s.length), (std::vector<W>{0, 0, 0, 1}));
    EXPECT_EQ(s.exponent, 7);
    EXPECT_EQ(s.sign, 1);
}

TYPED_TEST(FloatAdditionsTest, UnsignedSumCarriesIntoANewTopWord) {
    using W = TypeParam;
    const BigFloat<W> a = this->flt({kOnes<W>}, 4, 0);
    BigFloat<W> r = this->dest_float(2);
    // 2 (W - 1) is W + (W - 2), hence the words {W - 2, 1}. Two words of room are enough despite p
    // = 10, since the operands span a single word.
    r.set_uadd(10, default_context(), a, a);
    EXPECT_EQ(this->words_of(r.words, r.length), (std::vector<W>{static_cast<W>(kOnes<W> - 1), 1}));
    EXPECT_EQ(r.exponent, 4);
    EXPECT_EQ(r.sign, 1);  // magnitudes: the operands' signs are ignored
}

// A zero operand takes no part in the window: the other operand is kept
// whole (cut to p + 1 words) and the result has no top zero words, wherever
// the other operand lies.
TYPED_TEST(FloatAdditionsTest, UnsignedOperationsWithAZeroOperandAreNormalised) {
    using W = TypeParam;
    const BigFloat<W> zero = this->flt({}, 0, 1);
    // These exponents put x on both sides of position 0, where an empty operand nominally lies. If
    // the zero's magnitude 0 counted at e = -10, the window would be [-4, 0), and x, which ends at
    // -4, would be lost.
    for (int64_t e : {-10, -2, 0, 3, 12}) {
        SCOPED_TRACE(e);
        const std::vector<W> w = this->normalised(6);
        const BigFloat<W> x = this->flt(w, e, 1);
        for (int op = 0; op < 3; op++) {
            BigFloat<W> r = this->dest_float(8);
            if (op == 0) r.set_uadd(3, default_context(), zero, x);
            if (op == 1) r.set_uadd(3, default_context(), x, zero);
            if (op == 2) r.set_usub(3, default_context(), x, zero);
            // The unsigned operations keep p + 1 = 4 of the six words, one fewer than the signed
            // ones keep beside a zero. Two low words go, so the exponent is e + 2.
            EXPECT_EQ(r.length, 4u);
            EXPECT_EQ(r.exponent, e + 2);
            EXPECT_EQ(this->words_of(r.words, r.length), this->words_of(x.words + 2, 4));
        }
    }
    BigFloat<W> r = this->dest_float(2);
    // Less room than p + 1 words is enough here, as the result is empty.
    r.set_uadd(3, default_context(), zero, zero);
    EXPECT_EQ(r.length, 0u);
    EXPECT_EQ(r.exponent, 0);
    r.set_usub(3, default_context(), zero, zero);
    EXPECT_EQ(r.length, 0u);
    EXPECT_EQ(r.exponent, 0);
    expect_negative([&] { r.set_usub(3, default_context(), zero, this->flt({1}, -5, 1)); }, "BigFloat::set_usub()");
}

TYPED_TEST(FloatAdditionsTest, UnsignedDifferenceStripsTopWordsAndRefusesNegatives) {
    using W = TypeParam;
    const BigFloat<W> a = this->flt({5, 7, 9}, 2, 1);
    const BigFloat<W> b = this->flt({3, 7, 9}, 2, 0);
    BigFloat<W> r = this->dest_float(3);
    r.set_usub(10, default_context(), a, b);
    // The equal upper words cancel and are dropped, leaving 5 - 3 = 2. The operands' signs differ,
    // but just their magnitudes count.
    EXPECT_EQ(this->words_of(r.words, r.length), (std::vector<W>{2}));
    EXPECT_EQ(r.exponent, 2);
    r.set_usub(10, default_context(), a, a);
    EXPECT_EQ(r.length, 0u);
    EXPECT_EQ(r.exponent, 0);
    EXPECT_EQ(r.sign, 1);
    expect_negative([&] { r.set_usub(10, default_context(), b, a); }, "BigFloat::set_usub()");
    // Within the window only: the low word that decides it is cut off.
    const BigFloat<W> c = this->flt({1, 7, 9}, 1, 1);
    const BigFloat<W> d = this->flt({7, 9}, 2, 1);
    // With p = 0 the window is the top word alone, and 9 - 9 is zero. With p = 5 the low word 1 of
    // `c` comes into view, d - c is -1, and the call is refused.
    r.set_usub(0, default_context(), d, c);
    EXPECT_EQ(r.length, 0u);
    expect_negative([&] { r.set_usub(5, default_context(), d, c); }, "BigFloat::set_usub()");
}

TYPED_TEST(FloatAdditionsTest, CutDifferenceBelowAKnownTop) {
    using W = TypeParam;
    for (int round = 0; round < 400; round++) {
        const uint64_t p = this->rng() % 12;
        const int64_t t = static_cast<int64_t>(this->rng() % 21) - 10;
        // Equal words at t and above; X >= Y below t within the window.
        const std::vector<W> top = this->normalised(1 + this->rng() % 4);
        std::vector<W> xl = random_words<W>(this->rng, this->rng() % 16, static_cast<int>(this->rng() % 4));
        std::vector<W> yl = random_words<W>(this->rng, this->rng() % 16, static_cast<int>(this->rng() % 4));
        // Equal low parts force the zero result, which random words would seldom give.
        if (round % 10 == 0) yl = xl;
        // The window is the p + 1 words directly below `t`. Words from `t` up are known to be
        // equal and take no part in the expected value.
        const int64_t window = t - static_cast<int64_t>(p) - 1;
        Mpz vx, vy, expected, got;
        mpz_at(vx, xl.data(), xl.size(), t - static_cast<int64_t>(xl.size()), 1, window);
        mpz_at(vy, yl.data(), yl.size(), t - static_cast<int64_t>(yl.size()), 1, window);
        // X must not be below Y inside the window. The comparison uses the cut values, as words
        // beneath the window do not count, and the words are swapped along with their GMP values.
        if (mpz_cmp(vx, vy) < 0) {
            std::swap(xl, yl);
            mpz_swap(vx, vy);
        }
        mpz_sub(expected, vx, vy);
        auto with_top = [&](std::vector<W> low) {
            // The exponent has to be computed before the insertion, while the size still counts
            // the low words alone. `low` is a copy, so the caller's vector is unchanged.
            const int64_t e = t - static_cast<int64_t>(low.size());
            low.insert(low.end(), top.begin(), top.end());
            return this->flt(low, e, 1);
        };
        const BigFloat<W> x = with_top(xl), y = with_top(yl);
        const uint8_t s = static_cast<uint8_t>(this->rng() % 2);
        // No carry word is needed: the difference is at most X's part of the window, which is p +
        // 1 words.
        BigFloat<W> r = this->dest_float(p + 1);
        r.set_rsub(p, default_context(), x, y, t, s);
        if (mpz_sgn(expected.v) == 0) {
            EXPECT_EQ(r.length, 0u);
            EXPECT_EQ(r.exponent, 0);
            EXPECT_EQ(r.sign, 1);
            continue;
        }
        // `s` is the sign the caller asks for. It applies to a non-zero result; a zero gets sign 1
        // regardless.
        EXPECT_EQ(r.sign, s);
        // The exponent is the bottom of the window even when both low parts are shorter than that;
        // zero words fill the gap.
        EXPECT_EQ(r.exponent, window);
        ASSERT_GT(r.length, 0u);
        EXPECT_NE(r.words[r.length - 1], W(0));
        mpz_at(got, r.words, r.length, r.exponent, 1, window);
        EXPECT_EQ(mpz_cmp(expected, got), 0) << "round " << round;
    }
}

TYPED_TEST(FloatAdditionsTest, DoubleDoubleConversion) {
    using W = TypeParam;
    struct Case {
        double first, second;
        int64_t e;
    };
    // Each pair's sum is exact within the window here, or its low part lies
    // wholly below it (1e-300) and is dropped.
    const Case cases[] = {
        {std::ldexp(1.0, -60), 1.0, 0}, {-std::ldexp(1.0, -60), 1.0, 0}, {std::ldexp(1.0, -60), 1.0, -3},
        {3.0, -5.5, 2},                 {1e-300, 1.0, 0},                 {0.0, -0.75, 1},
        {0.0, 0.0, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.first << " + " << c.second << " at " << c.e);
        // Room for the q + 1 window words and a carry word.
        BigFloat<W> r = this->dest_float(sizeof(W) == 4 ? 5 : 4);
        r.set_dd(c.e, DoubleDouble{c.first, c.second});
        // Both sides in units of W^e / 2^1280, so that every value
        // here is an integer.
        const int64_t base = c.e - static_cast<int64_t>(1280 / kBits<W>);
        Mpz expected, part, got;
        for (double v : {c.first, c.second}) {
            // Leaves out zeros, and the 1e-300 part that the window drops, whose scaled exponent
            // would also be negative.
            if (v == 0.0 || std::fabs(v) < 1e-200) continue;
            int exp2 = 0;
            const double m = std::frexp(v, &exp2);
            // frexp gives a fraction with at most 53 significant bits, so multiplying by 2^53
            // makes it an integer without rounding.
            mpz_set_si(part, static_cast<long>(std::ldexp(m, 53)));
            // The scale 2^1280 keeps the shift non-negative. For 2^-60, frexp returns 0.5 and -59,
            // and the shift is -59 - 53 + 1280 = 1168.
            mpz_mul_2exp(part, part, static_cast<mp_bitcnt_t>(exp2 - 53 + 1280));
            mpz_add(expected, expected, part);
        }
        if (r.length != 0) {
            EXPECT_NE(r.words[r.length - 1], W(0));
            mpz_at(got, r, base);
        } else {
            EXPECT_EQ(r.exponent, 0);
        }
        EXPECT_EQ(mpz_cmp(expected, got), 0);
    }
}

TYPED_TEST(FloatAdditionsTest, FloatCapacityIsCheckedBeforeAnyWordIsWritten) {
    using W = TypeParam;
    const BigFloat<W> a = this->flt({1, 2}, 0, 1);
    const BigFloat<W> b = this->flt({3}, 0, 1);
    for (int op = 0; op < 3; op++) {
        // Each capacity is one word short. The sum needs 2 words and a carry word, the difference
        // needs 2, and set_rsub asks for p + 1 = 5 however short its operands are.
        const uint64_t capacity = op == 0 ? 2 : op == 1 ? 1 : 4;
        BigFloat<W> r = this->dest_float(capacity);
        if (op == 0) test::expect_too_small([&] { r.set_uadd(5, default_context(), a, b); }, "BigFloat::set_uadd()", 2, 3);
        if (op == 1) test::expect_too_small([&] { r.set_usub(5, default_context(), a, b); }, "BigFloat::set_usub()", 1, 2);
        if (op == 2)
            test::expect_too_small([&] { r.set_rsub(4, default_context(), a, b, 2, 1); }, "BigFloat::set_rsub()", 4, 5);
        // The bound includes the sentinel above the buffer, so a refused call is shown to have
        // written neither inside nor just past it.
        for (uint64_t i = 0; i <= capacity; i++) EXPECT_EQ(r.buffer[i], kSentinel<W>);
    }
}

// ---------------------------------------------------------------- integers

TYPED_TEST(FloatAdditionsTest, SignedIntegerSumsAndDifferencesMatchGmp) {
    using W = TypeParam;
    for (int round = 0; round < 3000; round++) {
        auto operand = [&](const BigInt<W>* like) {
            const uint64_t pick = this->rng() % 6;
            const uint8_t sign = static_cast<uint8_t>(this->rng() % 2);
            if (pick == 0) return this->integer({}, 1);
            if (like != nullptr && pick == 1) {
                // Same length, top words equal (or all of them).
                std::vector<W> w = this->words_of(like->words, like->length);
                // Fewer words than the length are replaced, so the top word survives and the copy
                // stays normalised. A draw of 0 leaves the magnitudes equal, which gives the full
                // cancellation.
                const uint64_t change = like->length == 0 ? 0 : this->rng() % like->length;
                if (change > 0) {
                    auto low = random_words<W>(this->rng, change, static_cast<int>(this->rng() % 4));
                    std::copy(low.begin(), low.end(), w.begin());
                }
                return this->integer(w, w.empty() ? uint8_t(1) : sign);
            }
            return this->integer(this->normalised(1 + this->rng() % 12, static_cast<int>(this->rng() % 4)), sign);
        };
        const BigInt<W> a = operand(nullptr);
        const BigInt<W> b = operand(&a);
        Mpz va, vb, expected, got;
        mpz_at(va, a.words, a.length, 0, a.sign, 0);
        mpz_at(vb, b.words, b.length, 0, b.sign, 0);
        for (bool subtract : {false, true}) {
            // One word beyond the longer operand leaves room for the carry; differences need less.
            BigInt<W> r = this->dest_int(std::max(a.length, b.length) + 1);
            if (subtract) {
                r.set_sub_signed(a, b);
                mpz_sub(expected, va, vb);
            } else {
                r.set_add_signed(a, b);
                mpz_add(expected, va, vb);
            }
            mpz_at(got, r.words, r.length, 0, r.sign, 0);
            EXPECT_EQ(mpz_cmp(expected, got), 0) << "round " << round << " sub " << subtract;
            if (r.length != 0) { EXPECT_NE(r.words[r.length - 1], W(0)); }
            // A zero carries sign 1 even when it came from two negative operands.
            if (r.length == 0) { EXPECT_EQ(r.sign, 1); }
            EXPECT_EQ(r.words, r.buffer);
        }
    }
}

TYPED_TEST(FloatAdditionsTest, IntegerEdges) {
    using W = TypeParam;
    // Equal negatives cancel to a zero with sign 1; 5 + (-7) = -2.
    const BigInt<W> m = this->integer({4, 9}, 0);
    BigInt<W> r = this->dest_int(3);
    r.set_sub_signed(m, m);
    EXPECT_EQ(r.length, 0u);
    EXPECT_EQ(r.sign, 1);
    r.set_add_signed(this->integer({5}, 1), this->integer({7}, 0));
    EXPECT_EQ(this->words_of(r.words, r.length), (std::vector<W>{2}));
    EXPECT_EQ(r.sign, 0);
    // 0 - 0 stays a zero with sign 1.
    r.set_sub_signed(this->integer({}, 1), this->integer({}, 1));
    EXPECT_EQ(r.length, 0u);
    EXPECT_EQ(r.sign, 1);

    // Magnitude sum: the carry runs through A's upper words into a new word;
    // the sign flag is left alone.
    r = this->dest_int(4);
    // Set to negative beforehand, so that the check after the sum can tell an untouched flag from
    // one reset to 1.
    r.sign = 0;
    r.set_add(this->integer({kOnes<W>, kOnes<W>, kOnes<W>}, 1), this->integer({1}, 1));
    EXPECT_EQ(this->words_of(r.words, r.length), (std::vector<W>{0, 0, 0, 1}));
    EXPECT_EQ(r.sign, 0);
    // Operands given shorter first still add.
    r.set_add(this->integer({2}, 1), this->integer({kOnes<W>, 6}, 1));
    // All ones + 2 is W + 1, which leaves 1 and carries into 6 + 1 = 7.
    EXPECT_EQ(this->words_of(r.words, r.length), (std::vector<W>{1, 7}));

    // Magnitude difference: the borrow runs through zeros and the top words
    // that empty are dropped.
    r.set_sub(this->integer({0, 0, 1}, 1), this->integer({1}, 1));
    EXPECT_EQ(this->words_of(r.words, r.length), (std::vector<W>{kOnes<W>, kOnes<W>}));
    r.set_sub(this->integer({3, 7}, 1), this->integer({}, 1));
    EXPECT_EQ(this->words_of(r.words, r.length), (std::vector<W>{3, 7}));
    // Unlike the sum above, a difference that cancels to zero does set the flag, so starting from
    // 0 makes the change to 1 visible.
    r.sign = 0;
    r.set_sub(this->integer({3, 7}, 1), this->integer({3, 7}, 1));
    EXPECT_EQ(r.length, 0u);
    EXPECT_EQ(r.sign, 1);

    // Two ways to go negative: equal lengths, where the subtraction 5 - 6 below equal top words
    // decides, and a second operand that is simply longer.
    expect_negative([&] { r.set_sub(this->integer({5, 7}, 1), this->integer({6, 7}, 1)); }, "BigInt::set_sub()");
    expect_negative([&] { r.set_sub(this->integer({5}, 1), this->integer({6, 7}, 1)); }, "BigInt::set_sub()");
}

TYPED_TEST(FloatAdditionsTest, IntegerCapacityIsCheckedBeforeAnyWordIsWritten) {
    using W = TypeParam;
    const BigInt<W> a = this->integer({1, 2, 3}, 1);
    const BigInt<W> b = this->integer({4, 5}, 1);
    BigInt<W> r = this->dest_int(3);
    test::expect_too_small([&] { r.set_add(a, b); }, "BigInt::set_add()", 3, 4);
    // Operands of equal sign are added as magnitudes, and the refusal carries the name of set_add.
    test::expect_too_small([&] { r.set_add_signed(a, b); }, "BigInt::set_add()", 3, 4);
    for (uint64_t i = 0; i <= 3; i++) EXPECT_EQ(r.buffer[i], kSentinel<W>);
    // A difference needs as many words as the longer operand has, here 3, with no carry word, so 2
    // is one short.
    BigInt<W> s = this->dest_int(2);
    test::expect_too_small([&] { s.set_sub(a, b); }, "BigInt::set_sub()", 2, 3);
    test::expect_too_small([&] { s.set_sub_signed(a, b); }, "BigInt::set_sub()", 2, 3);
    for (uint64_t i = 0; i <= 2; i++) EXPECT_EQ(s.buffer[i], kSentinel<W>);
}

}  // namespace
}  // namespace kvp
