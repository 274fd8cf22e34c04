// In-place ExactFloat addition and subtraction within the buffer's window,
// and the same-sign sum into a fresh destination, checked against GMP.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "core/exceptions.h"
#include "exact_fixture.h"
#include "numbers/compute_context.h"
#include "numbers/number_views.h"
#include "numbers/residue.h"
#include "numbers_fixture.h"
#include "support/expect_exception.h"
#include "support/word_types.h"

namespace kvp {
namespace {

using test::FloatBox;
using test::gmp_float_residue;
using test::Mpz;
using test::normalised_words;

// The modulus 2^61-1 of the residues. The tests need it to bound a raw residue, which may exceed
// its canonical form.
constexpr uint64_t kMersenne = 0x1FFFFFFFFFFFFFFFull;

// Copies just the `length` words of the value, so free words of the buffer never enter a
// comparison, and the copy stays valid when a later operation rewrites the buffer.
template <typename W>
std::vector<W> words_of(const ExactFloat<W>& x) {
    return std::vector<W>(x.words, x.words + x.length);
}

// The result equals `expected` (scaled by W^-base), sits at exponent `e`
// unless zero, is normalised, carries a correct residue and stays inside
// its buffer.
template <typename W>
void check_result(const FloatBox<W>& box, mpz_srcptr expected, int64_t base, int64_t e) {
    const ExactFloat<W>& r = box.f;
    // Guards and residue are checked before the zero case returns, so a result that cancels to
    // nothing is held to them too.
    EXPECT_TRUE(box.guards_intact());
    EXPECT_EQ(residue_canonical(r.residue), gmp_float_residue<W>(r));
    // A zero has one accepted form: length 0, sign 1, exponent 0, whatever the operands' signs and
    // exponents were. The early return also keeps the top-word check from indexing with length - 1
    // on an empty value.
    if (mpz_sgn(expected) == 0) {
        EXPECT_EQ(r.length, 0u);
        EXPECT_EQ(r.sign, 1);
        EXPECT_EQ(r.exponent, 0);
        return;
    }
    Mpz got;
    test::mpz_of_float<W>(got, r, base);
    EXPECT_EQ(mpz_cmp(got, expected), 0);
    // The fatal form is needed here: with length 0 the next line would read words[-1] after
    // unsigned wrap-around. It leaves this helper, not the calling test.
    ASSERT_GT(r.length, 0u);
    EXPECT_NE(r.words[r.length - 1], W(0));
    EXPECT_EQ(r.exponent, e);
    EXPECT_GE(r.words, r.buffer);
    EXPECT_LE(r.words + r.length, r.buffer + r.capacity);
}

template <typename W>
class ExactFloatAddTest : public ::testing::Test {
protected:
    // The seed is fixed and the fixture is built anew for each test, so a failing round number can
    // be reproduced by running that test alone.
    std::mt19937_64 rng{777};
    ComputeContext bare;
    ComputeContext threaded;

    void SetUp() override {
        threaded.tasks = 8;
        threaded.parallelizer = &test::threaded_parallelizer();
    }
    std::vector<W> operand(uint64_t n, int pattern = 0) { return normalised_words<W>(rng, n, pattern); }
    // Uniform over lo..hi with both ends included, and requires hi >= lo: pick(-6, 6) takes rng()
    // % 13 and adds -6. With hi = lo - 1 the divisor would be zero.
    int64_t pick(int64_t lo, int64_t hi) { return lo + static_cast<int64_t>(rng() % static_cast<uint64_t>(hi - lo + 1)); }
};

using test::WordTypes;
// Runs the tests below once per word type. The fixture is then a dependent base class, which is
// why its members are reached through `this->`.
TYPED_TEST_SUITE(ExactFloatAddTest, WordTypes);

// Every placement of B against A (wholly below, overlapping below, inside,
// overlapping above, wholly above), both signs, both operations, with runs
// of equal top words for deep cancellation and underflow.
TYPED_TEST(ExactFloatAddTest, InPlaceSumsAndDifferencesEqualGmp) {
    using W = TypeParam;
    // The context is chosen by round % 3 and the operation by the parity of the round, so six
    // successive rounds pair each context with both operations.
    const ComputeContext* contexts[] = {&this->bare, &default_context(), &this->threaded};
    // Counts how often the rare outcomes, full cancellation and a sign change, really occur. The
    // test fails at the end if the random operands never produced them.
    int zeros = 0, flips = 0;
    for (int round = 0; round < 4000; round++) {
        const int pattern = round % 4;
        const uint64_t na = 1 + this->rng() % 7, nb = 1 + this->rng() % 7;
        const int64_t ea = this->pick(-6, 6);
        // Reaches from three empty words below A to three empty words above it. With na = 2, nb =
        // 3 and ea = 0, eb runs from -6 (B on -6..-4) to 5 (B on 5..7), while A holds 0..1.
        const int64_t eb = this->pick(ea - static_cast<int64_t>(nb) - 3, ea + static_cast<int64_t>(na) + 3);
        const uint8_t sa = static_cast<uint8_t>(this->rng() & 1), sb = static_cast<uint8_t>(this->rng() & 1);
        const bool subtract = (round & 1) != 0;
        auto a = this->operand(na, pattern), b = this->operand(nb, pattern);
        // A magnitude is the position just past the top word, so equal magnitudes mean that the
        // two top words line up.
        const int64_t amag = ea + static_cast<int64_t>(na), bmag = eb + static_cast<int64_t>(nb);
        // Copying A's words into B from the top down makes the difference cancel deeply, or wholly
        // when the lengths agree. Flipping the lowest bit of b[0] in some of these rounds leaves
        // two values that differ just at the bottom.
        if (round % 5 == 0 && amag == bmag) {
            for (uint64_t i = 0; i < std::min(na, nb); i++) b[nb - 1 - i] = a[na - 1 - i];
            if (round % 3 == 0) b[0] = static_cast<W>(b[0] ^ 1);
        }
        // Just the room the result may need: below down to Bexp, above one
        // word past the larger magnitude (two free words more at random).
        const uint64_t below = static_cast<uint64_t>(std::max<int64_t>(0, ea - eb)) + this->rng() % 2;
        // With amag = 5 and bmag = 7 this gives 3 or 4 words: two to reach B's top and one that an
        // addition demands for its carry.
        const uint64_t above = static_cast<uint64_t>(std::max<int64_t>(0, bmag - amag)) + 1 + this->rng() % 2;
        FloatBox<W> fa(below + na + above, below, a, ea, sa), fb(nb, 0, b, eb, sb);
        // Taken before the operation: when the value grows downwards, pointer and exponent must
        // drop by the same amount, so this position may not change.
        const int64_t tmin = fa.tmin();
        const uint64_t old_sum_residue = fa.f.residue;

        // The lower exponent as common scale keeps both shifts in mpz_of_float non-negative, so no
        // bit of either operand is lost.
        const int64_t base = std::min(ea, eb);
        Mpz ma, mb, expect;
        test::mpz_of_float<W>(ma, fa.f, base);
        test::mpz_of_float<W>(mb, fb.f, base);
        if (subtract) mpz_sub(expect, ma, mb);
        else mpz_add(expect, ma, mb);

        SCOPED_TRACE("round " + std::to_string(round));
        const ComputeContext& context = *contexts[round % 3];
        if (subtract) {
            fa.f.sub_ip(context, fb.f);
            // The raw residue is examined here, not its canonical form. It must be the very number
            // residue_sub gives for the two old residues, also when the difference is zero;
            // check_result then compares it with a hash of the words.
            EXPECT_GE(fa.f.residue, kMersenne - 4);
            EXPECT_LE(fa.f.residue, 2 * kMersenne + 3);
            EXPECT_EQ(fa.f.residue, residue_sub(old_sum_residue, fb.f.residue));
        } else {
            fa.f.add_ip(context, fb.f);
        }
        // The result is expected to start at the lower of the two exponents, so zero words at its
        // bottom are kept and not stripped.
        check_result<W>(fa, expect, base, base);
        // A zero is left out because its exponent is reset to 0, which breaks the link between
        // pointer and position.
        if (fa.f.length != 0) {
            EXPECT_EQ(fa.tmin(), tmin) << "words moved inside the buffer";
            // Counts results whose sign differs from A's: the left side says the result is
            // negative, the right side says A was.
            if ((mpz_sgn(expect.v) < 0) != (sa == 0)) flips++;
        } else {
            zeros++;
        }
    }
    EXPECT_GT(zeros, 0);
    EXPECT_GT(flips, 0);
}

// Long operands: carries and borrows that run through long all-ones and
// all-zero runs, and underflow repair, give GMP's words with 1 and 8 tasks.
TYPED_TEST(ExactFloatAddTest, LongOperandsWithParallelKernels) {
    using W = TypeParam;
    constexpr W ones = static_cast<W>(~W(0));
    const uint64_t n = 70000;
    // A has sign 1 in each case, so `sb` and `subtract` together decide whether magnitudes are
    // added or subtracted.
    struct Case {
        const char* label;
        std::vector<W> a;
        int64_t ea;
        std::vector<W> b;
        int64_t eb;
        uint8_t sb;
        bool subtract;
    };
    std::vector<W> all_ones(n, ones);
    std::vector<W> one_then_zeros(n, 0);
    one_then_zeros[n - 1] = 1;
    auto mixed = this->operand(n, 3);
    auto mixed_b = this->operand(n - 10, 3);
    // The first case gives W^n, which needs a new top word. The second is W^(n-1) - W^-3: the
    // borrow starts three words below A and empties its top word, leaving n + 1 words of all ones.
    const Case cases[] = {
        {"carry through ones", all_ones, 0, {1}, 0, 1, false},
        {"borrow through zeros", one_then_zeros, 0, {1}, -3, 1, true},
        {"B wholly below", mixed, 0, mixed_b, -static_cast<int64_t>(n), 1, true},
        {"B larger, underflow", mixed_b, 5, mixed, 0, 1, true},
        {"B overlapping above", mixed, 0, mixed_b, 100, 0, true},
        {"B reaching below", mixed_b, 20, mixed, 0, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::vector<W> first;
        // One task has to come first, because its words are the reference for the run with 8
        // tasks.
        for (const uint64_t tasks : {1, 8}) {
            ComputeContext context;
            context.tasks = tasks;
            context.parallelizer = &test::threaded_parallelizer();
            const int64_t amag = c.ea + static_cast<int64_t>(c.a.size());
            const int64_t bmag = c.eb + static_cast<int64_t>(c.b.size());
            const uint64_t below = static_cast<uint64_t>(std::max<int64_t>(0, c.ea - c.eb));
            const uint64_t above = static_cast<uint64_t>(std::max<int64_t>(0, bmag - amag)) + 1;
            // The operation overwrites its left operand, so both boxes are rebuilt for each task
            // count.
            FloatBox<W> fa(below + c.a.size() + above, below, c.a, c.ea, 1), fb(c.b.size(), 0, c.b, c.eb, c.sb);
            const int64_t base = std::min(c.ea, c.eb);
            Mpz ma, mb, expect;
            test::mpz_of_float<W>(ma, fa.f, base);
            test::mpz_of_float<W>(mb, fb.f, base);
            if (c.subtract) {
                mpz_sub(expect, ma, mb);
                fa.f.sub_ip(context, fb.f);
            } else {
                mpz_add(expect, ma, mb);
                fa.f.add_ip(context, fb.f);
            }
            check_result<W>(fa, expect, base, base);
            EXPECT_EQ(residue_canonical(fa.f.hash_error(context)), 0u);
            if (tasks == 1) first = words_of(fa.f);
            else { EXPECT_EQ(words_of(fa.f), first); }
        }
    }
}

// A has exactly three free words below its pointer.
TYPED_TEST(ExactFloatAddTest, LowestPositionOfTheWindow) {
    using W = TypeParam;
    const ComputeContext& context = default_context();
    // `kernel` is the function name the exception must carry. With A positive, adding a positive
    // or subtracting a negative B ends in an unsigned addition, the other pairings in an unsigned
    // subtraction.
    struct Case {
        const char* kernel;
        uint64_t nb;
        uint8_t sb;
        bool subtract;
    };
    // B of 2 words stays below A's top; B of 7 words reaches above it.
    const Case cases[] = {
        {"ExactFloat::uaddAB_ip()", 2, 1, false}, {"ExactFloat::usubAB_ip()", 2, 0, false},
        {"ExactFloat::usubAB_ip()", 2, 1, true},  {"ExactFloat::uaddAB_ip()", 2, 0, true},
        {"ExactFloat::uaddBA_ip()", 7, 1, false}, {"ExactFloat::usubBA_ip()", 7, 1, true},
    };
    for (const Case& c : cases) {
        // A starts at 10 with three free words, so the window begins at 7. Reach 3 puts B's lowest
        // word exactly there, and reach 4 puts it at 6, one word outside.
        for (const int64_t reach : {3, 4}) {
            SCOPED_TRACE(std::string(c.kernel) + " reach " + std::to_string(reach));
            FloatBox<W> fa(3 + 2 + 5, 3, {7, 9}, 10, 1);
            auto b = this->operand(c.nb);
            FloatBox<W> fb(c.nb, 0, b, 10 - reach, c.sb);
            if (reach == 3) {
                Mpz ma, mb, expect;
                test::mpz_of_float<W>(ma, fa.f, 7);
                test::mpz_of_float<W>(mb, fb.f, 7);
                c.subtract ? mpz_sub(expect, ma, mb) : mpz_add(expect, ma, mb);
                c.subtract ? fa.f.sub_ip(context, fb.f) : fa.f.add_ip(context, fb.f);
                check_result<W>(fa, expect, 7, 7);
                // All three free words are now in use, so the value begins at the buffer base.
                EXPECT_EQ(fa.f.words, fa.f.buffer);
            } else {
                const auto before = fa.storage.whole();
                // This copies pointers and counters, not the words they refer to; the snapshot of
                // the whole storage above covers those. A refused call must leave both as they
                // were.
                const ExactFloat<W> old = fa.f;
                test::expect_string_exception<InvalidParametersException>(
                    [&] { c.subtract ? fa.f.sub_ip(context, fb.f) : fa.f.add_ip(context, fb.f); }, c.kernel,
                    "Bexp < Tmin");
                EXPECT_EQ(fa.storage.whole(), before);
                EXPECT_EQ(fa.f.words, old.words);
                EXPECT_EQ(fa.f.length, old.length);
                EXPECT_EQ(fa.f.exponent, old.exponent);
                EXPECT_EQ(fa.f.residue, old.residue);
            }
        }
    }
}

// The top of the window: an addition is refused once the larger top word
// stands at the last position, even without a carry; a subtraction is not.
TYPED_TEST(ExactFloatAddTest, HighestPositionOfTheWindow) {
    using W = TypeParam;
    const ComputeContext& context = default_context();
    {
        // One free word below makes the window -1..1, and A's top word already stands at 1.
        FloatBox<W> fa(3, 1, {1, 1}, 0, 1), fb(1, 0, {1}, 0, 1);  // Amag = Tmax
        const auto before = fa.storage.whole();
        test::expect_string_exception<InvalidParametersException>([&] { fa.f.add_ip(context, fb.f); },
                                                            "ExactFloat::uaddAB_ip()", "Amag >= Tmax");
        EXPECT_EQ(fa.storage.whole(), before);
        // The refused addition left the box usable. Subtraction is allowed here because a
        // difference of magnitudes cannot outgrow the larger one.
        fa.f.sub_ip(context, fb.f);
        EXPECT_EQ(words_of(fa.f), (std::vector<W>{0, 1}));
        EXPECT_EQ(residue_canonical(fa.f.residue), gmp_float_residue<W>(fa.f));
    }
    {
        // B's top at the last position of A's window.
        FloatBox<W> fa(4, 0, {5}, 0, 1), fb(2, 0, {1, 1}, 2, 1);
        test::expect_string_exception<InvalidParametersException>([&] { fa.f.add_ip(context, fb.f); },
                                                            "ExactFloat::uaddBA_ip()", "Bmag >= Tmax");
        // 5 - (W^3 + W^2) turns negative and fills the whole window: the magnitude is {W - 5, all
        // ones, 0, 1} with sign 0.
        fa.f.sub_ip(context, fb.f);
        Mpz expect;
        mpz_set_ui(expect, 5);
        Mpz b;
        test::mpz_of_float<W>(b, fb.f, 0);
        mpz_sub(expect, expect, b);
        check_result<W>(fa, expect, 0, 0);
        EXPECT_EQ(fa.f.sign, 0);
    }
}

TYPED_TEST(ExactFloatAddTest, CarryAndCancellationEdgeCases) {
    using W = TypeParam;
    constexpr W ones = static_cast<W>(~W(0));
    const ComputeContext& context = default_context();

    // All ones + 1 opens a top word 1 above zeros.
    FloatBox<W> fa(5, 0, {ones, ones, ones}, -2, 1), one(1, 0, {1}, -2, 1);
    fa.f.add_ip(context, one.f);
    EXPECT_EQ(words_of(fa.f), (std::vector<W>{0, 0, 0, 1}));
    // The sum is W^3 in units of W^-2. The three zero words stay, so the exponent is still -2 and
    // not 1.
    EXPECT_EQ(fa.f.exponent, -2);
    EXPECT_EQ(residue_canonical(fa.f.residue), gmp_float_residue<W>(fa.f));

    // Equal values cancel to a zero with sign 1 and the exponent of zero.
    for (const uint8_t s : {0, 1}) {
        FloatBox<W> x(4, 1, {3, 4, 5}, 7, s), y(3, 0, {3, 4, 5}, 7, s);
        x.f.sub_ip(context, y.f);
        EXPECT_EQ(x.f.length, 0u);
        EXPECT_EQ(x.f.sign, 1);
        EXPECT_EQ(x.f.exponent, 0);
        EXPECT_EQ(residue_canonical(x.f.residue), 0u);
        // The same cancellation through add_ip, with operands of opposite sign.
        FloatBox<W> u(4, 1, {3, 4, 5}, 7, s), v(3, 0, {3, 4, 5}, 7, static_cast<uint8_t>(s ^ 1));
        u.f.add_ip(context, v.f);
        EXPECT_EQ(u.f.length, 0u);
        EXPECT_EQ(u.f.exponent, 0);
    }

    // Amag = Bmag with |B| > |A|: the kernel returns |B| - |A| and flips.
    FloatBox<W> a(3, 0, {9, 2}, 0, 1), b(2, 0, {1, 3}, 0, 1);
    // Calls the kernel directly, without the choice that sub_ip makes, so that it has to cope with
    // a B that turns out larger.
    a.f.usubAB_ip(context, b.f);
    // (3 W + 1) - (2 W + 9) = W - 8, one word after the zero top is dropped.
    EXPECT_EQ(words_of(a.f), (std::vector<W>{static_cast<W>(W(0) - W(8))}));
    EXPECT_EQ(a.f.sign, 0);
    EXPECT_EQ(a.f.exponent, 0);

    // B larger at the top but smaller overall: usubBA flips back.
    FloatBox<W> c(4, 0, {ones, 5}, 0, 1), d(1, 0, {5}, 1, 1);
    // 5 W - (5 W + W - 1) is -(W - 1). The equal top words cancel, and the result keeps A's sign
    // because A was the larger after all.
    c.f.usubBA_ip(context, d.f);
    EXPECT_EQ(words_of(c.f), (std::vector<W>{ones}));
    EXPECT_EQ(c.f.sign, 1);
}

// 0 - B = -B; 0 + B = B; A -+ 0 = A; all with their residues.
TYPED_TEST(ExactFloatAddTest, ZeroOperands) {
    using W = TypeParam;
    const ComputeContext& context = default_context();
    auto bw = this->operand(3);
    FloatBox<W> fb(3, 0, bw, -4, 1);
    // The empty value points two words above the base; the copy of B must still start at the base.
    FloatBox<W> z(5, 2, {}, 0, 1);
    z.f.sub_ip(context, fb.f);
    EXPECT_EQ(z.f.words, z.f.buffer);
    EXPECT_EQ(words_of(z.f), bw);
    EXPECT_EQ(z.f.exponent, -4);
    EXPECT_EQ(z.f.sign, 0);
    // Equality of raw residues: subtracting from zero negates B's residue, and the addition below
    // takes it over unchanged.
    EXPECT_EQ(z.f.residue, residue_negate(fb.f.residue));
    EXPECT_EQ(residue_canonical(z.f.residue), gmp_float_residue<W>(z.f));

    FloatBox<W> z2(5, 2, {}, 0, 1);
    z2.f.add_ip(context, fb.f);
    EXPECT_EQ(words_of(z2.f), bw);
    EXPECT_EQ(z2.f.sign, 1);
    EXPECT_EQ(z2.f.residue, fb.f.residue);

    FloatBox<W> zero(1, 0, {}, 0, 1);
    // The comparison covers guards and words, so adding or subtracting a zero may not write
    // anything.
    const auto before = fb.storage.whole();
    const uint64_t r = fb.f.residue;
    fb.f.add_ip(context, zero.f);
    fb.f.sub_ip(context, zero.f);
    EXPECT_EQ(fb.storage.whole(), before);
    EXPECT_EQ(fb.f.residue, r);
    EXPECT_EQ(fb.f.length, 3u);

    // A zero that must take a copy still needs the room for it.
    FloatBox<W> tight(2, 0, {}, 0, 1);
    EXPECT_THROW(tight.f.add_ip(context, fb.f), BufferTooSmallException);
}

// ---------------------------------------------------------------- set_add

TYPED_TEST(ExactFloatAddTest, SameSignSumsEqualGmp) {
    using W = TypeParam;
    const ComputeContext* contexts[] = {&this->bare, &default_context(), &this->threaded};
    for (int round = 0; round < 2000; round++) {
        const int pattern = round % 4;
        const uint64_t na = 1 + this->rng() % 7, nb = 1 + this->rng() % 7;
        const int64_t ea = this->pick(-6, 6);
        const int64_t eb = this->pick(ea - static_cast<int64_t>(nb) - 3, ea + static_cast<int64_t>(na) + 3);
        const uint8_t s = static_cast<uint8_t>(this->rng() & 1);
        // Both operands share the sign `s`, since set_add refuses mixed signs.
        FloatBox<W> fa(na, 0, this->operand(na, pattern), ea, s), fb(nb, 0, this->operand(nb, pattern), eb, s);
        const WordSpan sp = span(fa.f, fb.f);
        // One word more than the span, for a carry. The empty destination points one word above
        // its base, so the check on `words` below shows that set_add moves it back.
        FloatBox<W> r(sp.length + 1, 1 % (sp.length + 1), {}, 0, 1);
        const int64_t base = sp.exponent;
        Mpz ma, mb, expect;
        test::mpz_of_float<W>(ma, fa.f, base);
        test::mpz_of_float<W>(mb, fb.f, base);
        mpz_add(expect, ma, mb);
        SCOPED_TRACE("round " + std::to_string(round));
        // Swapping the operands on even rounds shows that the result does not depend on which one
        // is longer or higher.
        if (round & 1) r.f.set_add(*contexts[round % 3], fa.f, fb.f);
        else r.f.set_add(*contexts[round % 3], fb.f, fa.f);
        check_result<W>(r, expect, base, base);
        EXPECT_EQ(r.f.words, r.f.buffer);
        EXPECT_EQ(r.f.sign, s);
    }
}

TYPED_TEST(ExactFloatAddTest, SameSignSumEdgeCases) {
    using W = TypeParam;
    constexpr W ones = static_cast<W>(~W(0));
    const ComputeContext& context = default_context();
    FloatBox<W> a(2, 0, {4, 5}, 3, 1), zero(1, 0, {}, 0, 1);

    // A zero operand copies the other, from the buffer base.
    for (const bool zero_first : {false, true}) {
        FloatBox<W> r(4, 2, {}, 0, 1);
        zero_first ? r.f.set_add(context, zero.f, a.f) : r.f.set_add(context, a.f, zero.f);
        EXPECT_EQ(r.f.words, r.f.buffer);
        EXPECT_EQ(words_of(r.f), (std::vector<W>{4, 5}));
        EXPECT_EQ(r.f.exponent, 3);
        EXPECT_EQ(r.f.residue, a.f.residue);
    }

    // Two negatives give a negative sum, carrying into a new top word.
    FloatBox<W> n1(2, 0, {ones, ones}, 0, 0), n2(1, 0, {1}, 0, 0), r(3, 0, {}, 0, 1);
    r.f.set_add(context, n1.f, n2.f);
    EXPECT_EQ(words_of(r.f), (std::vector<W>{0, 0, 1}));
    EXPECT_EQ(r.f.sign, 0);
    EXPECT_EQ(residue_canonical(r.f.residue), gmp_float_residue<W>(r.f));

    FloatBox<W> neg(1, 0, {1}, 0, 0);
    test::expect_string_exception<InvalidParametersException>([&] { r.f.set_add(context, a.f, neg.f); },
                                                        "ExactFloat::set_add()", "Not implemented yet.");

    // One word short: refused before any word is written.
    FloatBox<W> b(1, 0, {1}, 0, 1), small(5, 0, {}, 0, 1);
    // A covers positions 3..4 and B position 0, so the span is five words, and six are required
    // with the carry word, although 2 + 1 words of input would fit.
    const auto before = small.storage.whole();
    try {
        small.f.set_add(context, a.f, b.f);
        ADD_FAILURE() << "no exception";
    } catch (const BufferTooSmallException& e) {
        EXPECT_EQ(e.function, "ExactFloat::set_add()");
        EXPECT_EQ(e.buffer_size, 5u);
        EXPECT_EQ(e.required_size, 6u);
    }
    EXPECT_EQ(small.storage.whole(), before);
}

}  // namespace
}  // namespace kvp
