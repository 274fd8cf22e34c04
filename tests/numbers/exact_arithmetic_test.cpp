// Exact BasicInt arithmetic and the exact ExactFloat subtraction, checked
// against GMP with residues.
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
#include "support/child_process.h"
#include "support/expect_exception.h"
#include "support/word_types.h"

namespace kvp {
namespace exact_arithmetic_test {
namespace {

using test::expect_equals_mpz;
using test::FloatBox;
using test::IntBox;
using test::gmp_float_residue;
using test::gmp_residue;
using test::Mpz;
using test::mpz_from_words;
using test::normalised_words;

using test::expect_string_exception;
using test::expect_too_small;

// 2^61 - 1, the modulus M of the residues. Adding a multiple of it changes a stored residue but
// not its class.
constexpr uint64_t kM = 0x1FFFFFFFFFFFFFFFull;

template <typename W>
class ExactArithmeticTest : public ::testing::Test {
protected:
    // The seed is fixed and GoogleTest builds a new fixture for each test, so a failing operand
    // comes back on the next run.
    std::mt19937_64 rng{20240611};
    // The tests call this through this->, because the base class depends on the word type and its
    // members are not found by plain name lookup.
    std::vector<W> operand(uint64_t n, int pattern = 0) { return normalised_words<W>(rng, n, pattern); }
};

using test::WordTypes;
TYPED_TEST_SUITE(ExactArithmeticTest, WordTypes);

// ---------------------------------------------------------------- BasicInt

TYPED_TEST(ExactArithmeticTest, SumsAndProductsEqualGmp) {
    using W = TypeParam;
    const uint64_t sizes[] = {1, 2, 3, 5, 8, 17, 40};
    for (int pattern = 0; pattern < 4; pattern++) {
        for (uint64_t na : sizes) {
            for (uint64_t nb : sizes) {
                SCOPED_TRACE("pattern " + std::to_string(pattern) + " na " + std::to_string(na) + " nb " +
                             std::to_string(nb));
                auto a = this->operand(na, pattern), b = this->operand(nb, pattern);
                IntBox<W> ia(na, a), ib(nb, b);
                Mpz ma, mb, expect;
                mpz_from_words<W>(ma, a.data(), na);
                mpz_from_words<W>(mb, b.data(), nb);

                // Exact capacities: any word past them would hit the guard.
                IntBox<W> sum(std::max(na, nb) + 1);
                // The sum may carry into one word beyond the longer operand, which is why the
                // capacity is max(na, nb) + 1.
                sum.v.set_add(ia.v, ib.v);
                mpz_add(expect, ma, mb);
                expect_equals_mpz(sum.v, expect);
                EXPECT_TRUE(sum.guard_intact());

                // A product of na and nb words is below W^(na + nb), so na + nb words hold it even
                // when the top one turns out zero.
                IntBox<W> prod(na + nb);
                prod.v.set_mulB(ia.v, ib.v);
                mpz_mul(expect, ma, mb);
                expect_equals_mpz(prod.v, expect);
                EXPECT_TRUE(prod.guard_intact());

                // operator+= accepts an addend no longer than the accumulator; a longer one ends
                // the program, so those pairs are left out.
                if (nb <= na) {
                    IntBox<W> acc(na + 1, a);
                    acc.v += ib.v;
                    mpz_add(expect, ma, mb);
                    expect_equals_mpz(acc.v, expect);
                    EXPECT_TRUE(acc.guard_intact());
                }
            }
            IntBox<W> ia(na, this->operand(na, pattern));
            Mpz ma, expect;
            mpz_from_words<W>(ma, ia.v.words, na);
            IntBox<W> sq(2 * na);
            sq.v.set_sqrB(ia.v);
            mpz_mul(expect, ma, ma);
            expect_equals_mpz(sq.v, expect);
            EXPECT_TRUE(sq.guard_intact());
        }
    }
}

// Both subtractions against GMP: positive differences (some with long runs of
// cancelled top words), zero and negative ones.
TYPED_TEST(ExactArithmeticTest, DifferencesEqualGmpOrRaise) {
    using W = TypeParam;
    const uint64_t sizes[] = {1, 2, 3, 6, 17, 40};
    int positives = 0, negatives = 0, zeros = 0;
    for (int pattern = 0; pattern < 4; pattern++) {
        for (uint64_t na : sizes) {
            for (uint64_t nb : sizes) {
                for (int shape = 0; shape < 3; shape++) {
                    // Shapes 1 and 2 copy A into B, so they apply to equal lengths.
                    if (shape > 0 && nb != na) continue;
                    auto a = this->operand(na, pattern);
                    auto b = this->operand(nb, pattern);
                    if (shape == 1) {
                        // B agrees with A except in its low words.
                        b = a;
                        // Flipping bits 0 and 2 changes the low word by 3 or 5 in either
                        // direction, so the words above cancel completely. A low word of 4 becomes
                        // 1 and the difference is 3; a low word of 1 becomes 4 and the difference
                        // is negative.
                        b[0] = static_cast<W>(b[0] ^ 0x5);
                    } else if (shape == 2) {
                        b = a;
                    }
                    SCOPED_TRACE("pattern " + std::to_string(pattern) + " na " + std::to_string(na) + " nb " +
                                 std::to_string(nb) + " shape " + std::to_string(shape));
                    IntBox<W> ia(na, a), ib(nb, b);
                    Mpz ma, mb, expect;
                    mpz_from_words<W>(ma, a.data(), na);
                    mpz_from_words<W>(mb, b.data(), nb);
                    mpz_sub(expect, ma, mb);
                    // GMP's sign selects the expected outcome, since the random operands may fall
                    // either way.
                    const int sgn = mpz_sgn(expect.v);

                    // The difference itself needs no more than na words, but both subtractions
                    // demand room for one more than the minuend's length.
                    IntBox<W> diff(na + 1);
                    IntBox<W> acc(na + 1, a);
                    if (sgn > 0) {
                        positives++;
                        diff.v.set_sub(ia.v, ib.v);
                        expect_equals_mpz(diff.v, expect);
                        acc.v -= ib.v;
                        expect_equals_mpz(acc.v, expect);
                        EXPECT_TRUE(diff.guard_intact());
                        EXPECT_TRUE(acc.guard_intact());
                    } else if (sgn < 0) {
                        negatives++;
                        EXPECT_THROW(diff.v.set_sub(ia.v, ib.v), UnsupportedNegativeException);
                        EXPECT_THROW(acc.v -= ib.v, UnsupportedNegativeException);
                    } else {
                        zeros++;
                        EXPECT_THROW(diff.v.set_sub(ia.v, ib.v), UnsupportedZeroException);
                        EXPECT_THROW(acc.v -= ib.v, UnsupportedZeroException);
                    }
                }
            }
        }
    }
    // Without these counts the test could pass with one of the three branches unvisited.
    EXPECT_GT(positives, 0);
    EXPECT_GT(negatives, 0);
    EXPECT_GT(zeros, 0);
}

TYPED_TEST(ExactArithmeticTest, WordBoundaryCases) {
    using W = TypeParam;
    constexpr W ones = static_cast<W>(~W(0));
    const uint64_t word_bits = 8 * sizeof(W);
    // 2^32 is below M and is its own residue. 2^64 is 8 * 2^61, and 2^61 leaves 1, so the
    // remainder is 8.
    const uint64_t w_mod_m = word_bits == 32 ? (uint64_t(1) << 32) : 8;  // 2^64 = 8 (mod M)

    // 1 into the one-word W - 1: the carry opens a second word.
    IntBox<W> x(2, {ones}), one(1, {1});
    x.v += one.v;
    // Words are stored lowest first, so {0, 1} is the value W.
    EXPECT_EQ(x.value(), (std::vector<W>{0, 1}));
    EXPECT_EQ(residue_canonical(x.v.residue), w_mod_m);

    // (0, 1) - 1 = W - 1 in one word.
    IntBox<W> two_words(2, {0, 1}), d(3);
    d.v.set_sub(two_words.v, one.v);
    // The upper word becomes zero through the borrow and must be dropped from the length, not kept
    // as a leading zero.
    EXPECT_EQ(d.value(), (std::vector<W>{ones}));
    EXPECT_EQ(residue_canonical(d.v.residue), gmp_residue<W>(d.v.words, 1));

    // (W - 1)^2 = (1, W - 2), by product and by square.
    IntBox<W> m(1, {ones}), p(2), s(2);
    // (W - 1)^2 = W^2 - 2W + 1 = (W - 2) * W + 1. This is the largest product of two single words,
    // so it puts the most load on the carry into the upper word.
    p.v.set_mulB(m.v, m.v);
    s.v.set_sqrB(m.v);
    EXPECT_EQ(p.value(), (std::vector<W>{1, static_cast<W>(ones - 1)}));
    EXPECT_EQ(s.value(), p.value());
    EXPECT_EQ(residue_canonical(p.v.residue), gmp_residue<W>(p.v.words, 2));

    // A one-word product that fits one word drops the zero top word.
    IntBox<W> three(1, {3}), nine(2);
    nine.v.set_mulB(three.v, three.v);
    EXPECT_EQ(nine.value(), (std::vector<W>{9}));
}

TYPED_TEST(ExactArithmeticTest, SubtractionErrorsNameTheOperation) {
    using W = TypeParam;
    // a is 5 + 7W. bigger has the same top word and differs by 1 in the low one, so the sign shows
    // up at the lowest word; longer is already larger by its length.
    IntBox<W> a(3, {5, 7}), bigger(2, {6, 7}), longer(3, {1, 1, 1});
    // Each in-place case gets its own accumulator, so none depends on what an earlier failed
    // subtraction left in the words.
    IntBox<W> acc(3, {5, 7});
    expect_string_exception<UnsupportedZeroException>([&] { acc.v -= a.v; }, "BasicInt::operator-=()",
                                                       "Zero was encountered.");
    IntBox<W> acc2(3, {5, 7});
    expect_string_exception<UnsupportedNegativeException>([&] { acc2.v -= bigger.v; }, "BasicInt::operator-=()",
                                                          "A negative value was encountered.");
    IntBox<W> acc3(3, {5, 7});
    expect_string_exception<UnsupportedNegativeException>([&] { acc3.v -= longer.v; }, "BasicInt::operator-=()",
                                                          "A negative value was encountered.");

    IntBox<W> d(3);
    expect_string_exception<UnsupportedZeroException>([&] { d.v.set_sub(a.v, a.v); }, "BasicInt::set_sub()",
                                                      "Zero was encountered.");
    expect_string_exception<UnsupportedNegativeException>([&] { d.v.set_sub(a.v, bigger.v); },
                                                          "BasicInt::set_sub()", "A negative value was encountered.");
    // A longer subtrahend is negative before the room is even looked at.
    IntBox<W> none(0);
    expect_string_exception<UnsupportedNegativeException>([&] { none.v.set_sub(a.v, longer.v); },
                                                          "BasicInt::set_sub()", "A negative value was encountered.");
}

// One word short of each operation's need: raised before any word is
// written.
TYPED_TEST(ExactArithmeticTest, CapacityOneShortRaisesBeforeWriting) {
    using W = TypeParam;
    IntBox<W> a(3, {5, 7, 9}), b(2, {1, 2});
    struct Case {
        const char* name;
        uint64_t need;
        std::function<void(BasicInt<W>&)> run;
    };
    // The needs follow from lengths 3 and 2: one word above the longer operand for sums and
    // differences (4), 3 + 2 for the product and 2 * 3 for the square. set_add takes the shorter
    // operand first here, so its need must come from the maximum of the two lengths.
    const Case cases[] = {
        {"BasicInt::operator+=()", 4, [&](BasicInt<W>& d) { d += b.v; }},
        {"BasicInt::operator-=()", 4, [&](BasicInt<W>& d) { d -= b.v; }},
        {"BasicInt::set_sub()", 4, [&](BasicInt<W>& d) { d.set_sub(a.v, b.v); }},
        {"BasicIntR::set_add()", 4, [&](BasicInt<W>& d) { d.set_add(b.v, a.v); }},
        {"BasicIntR::set_mulB()", 5, [&](BasicInt<W>& d) { d.set_mulB(a.v, b.v); }},
        {"BasicInt::set_sqrB()", 6, [&](BasicInt<W>& d) { d.set_sqrB(a.v); }},
        // The room is checked before the argument check of the addition.
        {"BasicInt::operator+=()", 2, [&](BasicInt<W>& d) {
             // With length 1 the accumulator is shorter than a, which would end the program if the
             // argument check ran first. The need of 2 is the accumulator's own length plus one.
             d.length = 1;
             d += a.v;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<W> value = {5, 7, 9};
        // The in-place operations derive their need from the current length, so d starts with all
        // three words where they fit. The last case has a capacity of 1 and starts with one word.
        IntBox<W> d(c.need - 1, std::vector<W>(value.begin(), value.begin() + std::min<uint64_t>(3, c.need - 1)));
        // The snapshot covers the whole storage, so a stray write beyond the current length is
        // detected as well.
        const auto before = d.storage.whole();
        expect_too_small([&] { c.run(d.v); }, c.name, c.need - 1, c.need);
        EXPECT_EQ(d.storage.whole(), before);
    }
}

TEST(ExactArithmeticAssertion, LongerAddendEndsTheProgram) {
    // This check exits the process instead of throwing, so it runs in a child whose exit code and
    // output can be examined.
    const auto result = test::run_in_child([] {
        std::vector<uint64_t> w(4, 1), v(3, 1);
        // The capacity of 4 gives the addition enough room, so the room check passes and the
        // length check is the one that fires.
        BasicInt<uint64_t> acc{w.data(), 1, 4, 1};
        BasicInt<uint64_t> longer{v.data(), 3, 3, 3};
        acc += longer;
    });
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_NE(result.output.find("Invalid Function Parameters:   "), std::string::npos) << result.output;
}

// Inputs with non-canonical residues still give consistent results.
TYPED_TEST(ExactArithmeticTest, LazyResiduesStayConsistent) {
    using W = TypeParam;
    // a has three normalised words against two in b, so the difference is positive; the capacity
    // of 4 serves the in-place subtraction below.
    IntBox<W> a(4, this->operand(3)), b(2, this->operand(2));
    a.v.residue += kM;  // congruent, not reduced
    b.v.residue += 2 * kM;
    IntBox<W> sum(5), prod(5), diff(4);
    sum.v.set_add(a.v, b.v);
    prod.v.set_mulB(a.v, b.v);
    diff.v.set_sub(a.v, b.v);
    // This overwrites a and therefore comes last, after the three operations that read it.
    a.v -= b.v;
    for (const BasicInt<W>* x : {&sum.v, &prod.v, &diff.v, &a.v}) {
        // The first check compares the stored residue with the words through the class's own code,
        // the second through GMP. Both reduce first, because a stored residue may differ from the
        // canonical one by a multiple of M.
        EXPECT_EQ(residue_canonical(x->hash_error()), 0u);
        EXPECT_EQ(residue_canonical(x->residue), gmp_residue<W>(x->words, x->length));
    }
}

// ---------------------------------------------------------------- ExactFloat::set_sub

template <typename W>
void check_float_result(const ExactFloat<W>& r, mpz_srcptr expected, int64_t base, int64_t exponent) {
    // Both numbers are compared as integers in units of W^base, so base must not exceed the
    // exponent of r. With base -1, the value 1 - W^-1 becomes the integer W - 1.
    Mpz got;
    test::mpz_of_float<W>(got, r, base);
    EXPECT_EQ(mpz_cmp(got, expected), 0);
    // An assertion that stops the helper, because the next line indexes length - 1 and would wrap
    // around for an empty result.
    ASSERT_GT(r.length, 0u);
    EXPECT_NE(r.words[r.length - 1], W(0));
    EXPECT_EQ(r.exponent, exponent);
    // The result has to start at the beginning of its buffer, even if the destination's words
    // pointed elsewhere before.
    EXPECT_EQ(r.words, r.buffer);
    EXPECT_EQ(residue_canonical(r.residue), gmp_float_residue<W>(r));
    EXPECT_EQ(residue_canonical(r.hash_error()), 0u);
}

// Random operands of equal signs with mag(A) >= mag(B) at every relative
// placement, through serial and parallel kernels.
TYPED_TEST(ExactArithmeticTest, FloatSubtractionEqualsGmp) {
    using W = TypeParam;
    ComputeContext bare;
    ComputeContext threaded;
    threaded.tasks = 8;
    threaded.parallelizer = &test::threaded_parallelizer();
    const ComputeContext* contexts[] = {&bare, &default_context(), &threaded};
    int negatives = 0, zeros = 0, results = 0;
    for (int round = 0; round < 600; round++) {
        const int pattern = round % 4;
        const uint64_t na = 1 + this->rng() % 8;
        const uint64_t nb = 1 + this->rng() % 8;
        const int64_t ea = static_cast<int64_t>(this->rng() % 13) - 6;
        // B's top position, eb + nb, is then lowered to A's if it lies above. With na = 2, ea = 1,
        // nb = 4 and eb = 2 the tops are 3 and 6, so eb becomes -1.
        int64_t eb = static_cast<int64_t>(this->rng() % 13) - 6;
        // mag(B) <= mag(A).
        if (eb + static_cast<int64_t>(nb) > ea + static_cast<int64_t>(na)) eb = ea + static_cast<int64_t>(na) - static_cast<int64_t>(nb);
        const uint8_t sign = static_cast<uint8_t>(this->rng() & 1);
        auto a = this->operand(na, pattern);
        auto b = this->operand(nb, pattern);
        // Copied top words cancel only when both operands end at the same position, hence the
        // second condition.
        if (round % 7 == 0 && eb + static_cast<int64_t>(nb) == ea + static_cast<int64_t>(na)) {
            // The same top words: deep cancellation, zero or negative.
            for (uint64_t i = 0; i < std::min(na, nb); i++) b[nb - 1 - i] = a[na - 1 - i];
            // Equal lengths and equal tops mean B is a full copy of A here, so one more in the
            // lowest word makes B larger, unless that word wraps to 0. The sign computed below
            // covers either outcome.
            if (round % 3 == 0 && na == nb) b[0] = static_cast<W>(b[0] + 1);
        }
        FloatBox<W> fa(na, 0, a, ea, sign), fb(nb, 0, b, eb, sign);
        // The lower exponent is the largest unit in which both operands are integers, which lets
        // GMP subtract them exactly.
        const int64_t base = std::min(ea, eb);
        Mpz ma, mb, expect;
        test::mpz_of_float<W>(ma, fa.f, base);
        test::mpz_of_float<W>(mb, fb.f, base);
        mpz_sub(expect, ma, mb);
        // This is the sign of |A| - |B|, not of A - B. For -5 - (-3) = -2 the factor -1 turns it
        // positive, so the subtraction must succeed and keep the operands' negative sign.
        const int sgn = mpz_sgn(expect.v) * (sign == 1 ? 1 : -1);
        const ComputeContext& context = *contexts[round % 3];
        // Room for the words from base up to A's top, plus one. With na = 2, ea = 3 and eb = 1
        // that is 5 - 1 + 1 = 5.
        const uint64_t need = static_cast<uint64_t>(ea + static_cast<int64_t>(na) - base) + 1;
        FloatBox<W> r(need, 0, {}, 0, 1);
        SCOPED_TRACE("round " + std::to_string(round));
        if (sgn > 0) {
            results++;
            r.f.set_sub(context, fa.f, fb.f);
            // The expected exponent is base itself: zero words at the low end stay, while zero
            // words at the top are dropped.
            check_float_result<W>(r.f, expect, base, base);
            EXPECT_EQ(r.f.sign, sign);
        } else if (sgn < 0) {
            negatives++;
            EXPECT_THROW(r.f.set_sub(context, fa.f, fb.f), UnsupportedNegativeException);
        } else {
            zeros++;
            EXPECT_THROW(r.f.set_sub(context, fa.f, fb.f), UnsupportedZeroException);
        }
        // Checked after failures too, since an operation that raises must not have written outside
        // its buffer either.
        EXPECT_TRUE(r.guards_intact());
    }
    EXPECT_GT(results, 0);
    EXPECT_GT(negatives, 0);
    EXPECT_GT(zeros, 0);
}

// Long operands: the parallel kernels give the words GMP gives, with a
// borrow that runs through a long zero run.
TYPED_TEST(ExactArithmeticTest, LongFloatSubtractionWithParallelKernels) {
    using W = TypeParam;
    const uint64_t n = 60000;
    auto a = this->operand(n, 2);
    // The top word stays nonzero, so A remains larger than B. A borrow leaving word 999 turns
    // 58999 zero words into W - 1 before the top word absorbs it.
    for (uint64_t i = 1000; i < n - 1; i++) a[i] = 0;  // the borrow must cross these
    auto b = this->operand(1000, 1);
    // A nonzero lowest word ensures that, in the placement with B reaching below A, the part under
    // A's first word is nonzero and borrows from it.
    b[0] |= 1;
    std::vector<W> first;
    for (const uint64_t tasks : {1, 8}) {
        ComputeContext context;
        context.tasks = tasks;
        context.parallelizer = &test::threaded_parallelizer();
        for (int placement = 0; placement < 2; placement++) {
            // B below A (complement part) and B inside A.
            const int64_t eb = placement == 0 ? -500 : 0;
            FloatBox<W> fa(n, 0, a, 0, 1), fb(b.size(), 0, b, eb, 1);
            // With eb = -500 the result spans n + 500 words, and one more is required.
            FloatBox<W> r(n + 501, 0, {}, 0, 1);
            r.f.set_sub(context, fa.f, fb.f);
            Mpz ma, mb, expect;
            test::mpz_of_float<W>(ma, fa.f, eb);
            test::mpz_of_float<W>(mb, fb.f, eb);
            mpz_sub(expect, ma, mb);
            check_float_result<W>(r.f, expect, eb, eb);
            EXPECT_TRUE(r.guards_intact());
            if (placement == 0) {
                std::vector<W> words(r.f.words, r.f.words + r.f.length);
                // The loop takes one task before eight, so first is filled by the time the
                // threaded words are compared with it.
                if (tasks == 1) first = words;
                else { EXPECT_EQ(words, first); }
            }
        }
    }
}

TYPED_TEST(ExactArithmeticTest, FloatSubtractionEdgeCases) {
    using W = TypeParam;
    constexpr W ones = static_cast<W>(~W(0));
    const ComputeContext& context = default_context();

    // 1 - W^-1 = (W - 1) W^-1, one word after the zero top word is dropped.
    FloatBox<W> one(1, 0, {1}, 0, 1), tiny(1, 0, {1}, -1, 1), r(3, 0, {}, 0, 1);
    r.f.set_sub(context, one.f, tiny.f);
    EXPECT_EQ(r.f.length, 1u);
    EXPECT_EQ(r.f.words[0], ones);
    EXPECT_EQ(r.f.exponent, -1);
    EXPECT_EQ(r.f.sign, 1);
    EXPECT_EQ(residue_canonical(r.f.hash_error()), 0u);

    // The same with negative operands stays negative.
    FloatBox<W> mone(1, 0, {1}, 0, 0), mtiny(1, 0, {1}, -1, 0), r2(3, 0, {}, 0, 1);
    r2.f.set_sub(context, mone.f, mtiny.f);
    // r2 started with sign 1, so reading 0 shows that the operation stored the sign.
    EXPECT_EQ(r2.f.sign, 0);
    EXPECT_EQ(residue_canonical(r2.f.residue), gmp_float_residue<W>(r2.f));

    FloatBox<W> x(2, 0, {3, 9}, 4, 1), y(2, 0, {3, 9}, 4, 1), r3(4, 0, {}, 0, 1);
    expect_string_exception<UnsupportedZeroException>([&] { r3.f.set_sub(context, x.f, y.f); },
                                                      "ExactFloat::set_sub()", "Zero was encountered.");
    FloatBox<W> ny(2, 0, {3, 9}, 4, 0);
    // Operands of opposite signs are rejected, even though A - (-A) would be a plain addition of
    // magnitudes.
    expect_string_exception<InvalidParametersException>([&] { r3.f.set_sub(context, x.f, ny.f); },
                                                        "ExactFloat::set_sub()", "Not implemented yet.");
    // mag(A) < mag(B), and equal magnitudes with |B| > |A|.
    FloatBox<W> higher(1, 0, {1}, 6, 1), same_top(2, 0, {4, 9}, 4, 1);
    // higher ends at position 7 and x at 6, so the placement alone makes the result negative.
    expect_string_exception<UnsupportedNegativeException>([&] { r3.f.set_sub(context, x.f, higher.f); },
                                                          "ExactFloat::set_sub()", "A negative value was encountered.");
    // Here the positions agree and the words decide: (3, 9) - (4, 9) is one unit below zero.
    expect_string_exception<UnsupportedNegativeException>([&] { r3.f.set_sub(context, x.f, same_top.f); },
                                                          "ExactFloat::set_sub()", "A negative value was encountered.");
    // B reaching below A with the same top word: the borrow leaves the top.
    FloatBox<W> below_same(3, 0, {1, 3, 9}, 3, 1);
    // below_same equals x plus W^3. The borrow from position 3 meets two equal word pairs, passes
    // through both and leaves at the top.
    expect_string_exception<UnsupportedNegativeException>([&] { r3.f.set_sub(context, x.f, below_same.f); },
                                                          "ExactFloat::set_sub()", "A negative value was encountered.");

    // Zero operands: 0 - B = -B with the residue negated; A - 0 = A.
    FloatBox<W> zero(1, 0, {}, 0, 1), r4(3, 1, {}, 0, 1);
    r4.f.set_sub(context, zero.f, x.f);
    // r4 was set up with its words one past the start of the buffer, so the copy must also move
    // the pointer back.
    EXPECT_EQ(r4.f.words, r4.f.buffer);
    EXPECT_EQ(std::vector<W>(r4.f.words, r4.f.words + r4.f.length), (std::vector<W>{3, 9}));
    EXPECT_EQ(r4.f.exponent, 4);
    EXPECT_EQ(r4.f.sign, 0);
    EXPECT_EQ(residue_canonical(r4.f.residue), gmp_float_residue<W>(r4.f));
    r4.f.set_sub(context, x.f, zero.f);
    EXPECT_EQ(r4.f.sign, 1);
    EXPECT_EQ(residue_canonical(r4.f.residue), residue_canonical(x.f.residue));
    // Zero minus zero yields an empty result without an exception, unlike the subtraction of two
    // equal nonzero numbers above.
    r4.f.set_sub(context, zero.f, zero.f);
    EXPECT_EQ(r4.f.length, 0u);
    EXPECT_EQ(residue_canonical(r4.f.residue), 0u);

    // Room for length + 1 words, checked before writing.
    FloatBox<W> a5(2, 0, {3, 9}, 4, 1), b5(1, 0, {1}, 2, 1), small(4, 0, {}, 0, 1);
    const auto before = small.storage.whole();
    // a5 covers positions 4 and 5 and b5 starts at 2, so the difference spans four words and needs
    // five.
    expect_too_small([&] { small.f.set_sub(context, a5.f, b5.f); }, "ExactFloat::set_sub()", 4, 5);
    EXPECT_EQ(small.storage.whole(), before);
    FloatBox<W> b6(1, 0, {1}, 4, 1), small2(2, 0, {}, 0, 1);
    // b6 lies within a5, so the span is a5's own two words and the need is three, although (3, 9)
    // - (1) fits in two.
    expect_too_small([&] { small2.f.set_sub(context, a5.f, b6.f); }, "ExactFloat::set_sub()", 2, 3);
}

}  // namespace
}  // namespace exact_arithmetic_test
}  // namespace kvp
