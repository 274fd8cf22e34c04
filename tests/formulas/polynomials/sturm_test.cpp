// Sturm sequences, sign changes, square-free decomposition and complex lines:
// the fixed cases, distinct real zeros of random square-free polynomials in
// random closed intervals against counts made offline with sympy
// (real_zero_counts.py), and random f1 * f2^2 * f3^3 decomposed into their
// factors.
#include "formulas/polynomials/sturm.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "core/exceptions.h"

namespace kvp::Polynomials {
namespace sturm_test {
namespace {

using P = IntegerPolynomial;

// Coefficients run from the constant term upwards, so poly({-1, 0, 1}) is x^2 - 1. All literals
// below read in that order.
P poly(std::initializer_list<stype> c) { return P::of_words(c); }

// The printed form keeps zero coefficients, as in "-1 + 0 x^1 + 1 x^2", so comparing texts checks
// the length of a polynomial as well as its values.
std::string text(const P& p) {
    std::ostringstream out;
    P::print(out, p);
    return out.str();
}

// Brackets mark where one member ends, so a missing or additional member changes the text even
// when the polynomials themselves print alike.
std::string text(const SturmSequence& seq) {
    std::string s;
    for (const P& p : seq) s += "[" + text(p) + "]";
    return s;
}

// Prints just the first member of a factor's sequence, which is the factor itself. The later
// members of that chain are not compared by tests that use this text.
std::string text(const std::vector<SquareFreeFactor>& factors) {
    std::string s;
    for (const SquareFreeFactor& f : factors) s += "(" + std::to_string(f.multiplicity) + ", " + text(f.sequence[0]) + ")";
    return s;
}

// Schoolbook product: a[i] * b[j] is added into the coefficient of x^(i+j). For (x - 1)(x + 1) the
// slots become -1, then 1 - 1 = 0, then 1. Both operands need at least one coefficient, because
// the size is computed unsigned and 0 + 0 - 1 would wrap to a huge value.
P multiply(const P& a, const P& b) {
    P r(a.size() + b.size() - 1);
    for (size_t i = 0; i < a.size(); i++) {
        for (size_t j = 0; j < b.size(); j++) r[i + j].add(SimpleInt::product(a[i], b[j]));
    }
    return r;
}

// The chain is x^2 - 1, its derivative 2x reduced to x, and the negated remainder of x^2 - 1 by x,
// which is 1. Its zeros -1 and 1 are integers, so they can be placed exactly on interval ends.
TEST(SturmSequence, OfXSquaredMinusOne) {
    const SturmSequence seq = SturmSequence::of_polynomial(poly({-1, 0, 1}));
    EXPECT_EQ(text(seq), "[-1 + 0 x^1 + 1 x^2][0 + 1 x^1][1]");
    // 7 is not a sign, so the later check for 1 proves that the call wrote the sign of the first
    // member.
    int sign0 = 7;
    // At -2 the members are 3, -2, 1, giving two changes, and at 2 they are 3, 2, 1, giving none.
    // At 0 they are -1, 0, 1: the step into zero counts and the step out does not, so the result
    // is 1.
    EXPECT_EQ(SturmSequence::sign_changes(seq, stype{-2}, sign0), 2);
    EXPECT_EQ(sign0, 1);
    EXPECT_EQ(SturmSequence::sign_changes(seq, SimpleInt(2), sign0), 0);
    EXPECT_EQ(SturmSequence::sign_changes(seq, stype{0}, sign0), 1);
    EXPECT_EQ(sign0, -1);
    EXPECT_EQ(SturmSequence::count_zeros_in(seq, SimpleInt(-2), SimpleInt(2)), 2);
    // At 1 the signs are 0, +, + and at 2 they are +, +, +, so both ends have no changes and their
    // difference is 0. A zero on the left end therefore has to be counted in addition to the
    // difference.
    EXPECT_EQ(SturmSequence::count_zeros_in(seq, SimpleInt(1), SimpleInt(2)), 1);  // the left end counts
    // At -2 there are two changes and at -1 the signs 0, -, + give one, so here the difference
    // alone already includes the zero on the right end.
    EXPECT_EQ(SturmSequence::count_zeros_in(seq, SimpleInt(-2), SimpleInt(-1)), 1);  // and the right end
    EXPECT_EQ(SturmSequence::count_zeros_in(seq, SimpleInt(2), SimpleInt(5)), 0);
    // At the infinities the top coefficient and the parity of the degree decide the sign: +, -, +
    // at minus infinity and +, +, + at plus infinity. The difference, 2, is the number of distinct
    // real zeros.
    EXPECT_EQ(SturmSequence::changes_at_minus_infinity(seq), 2);
    EXPECT_EQ(SturmSequence::changes_at_plus_infinity(seq), 0);
    // The first member is 8 at 3, not zero, so the checked variant returns a plain count here.
    EXPECT_EQ(SturmSequence::sign_changes_checked(seq, stype{3}), 0);
}

TEST(SturmSequence, ChangeIntoZeroCountsOutOfZeroDoesNot) {
    // Members 1, x, 1 at x = 0: signs +, 0, +.
    SturmSequence seq;
    // Built by hand to isolate the counting rule. In a true Sturm chain the neighbours of an inner
    // zero have opposite signs, and +, 0, - gives one change under the same rule.
    seq.push_back(poly({1}));
    seq.push_back(poly({0, 1}));
    seq.push_back(poly({1}));
    int sign0 = 0;
    EXPECT_EQ(SturmSequence::sign_changes(seq, stype{0}, sign0), 1);
    // Members x, 1 at 0: signs 0, + (out of zero).
    SturmSequence out;
    out.push_back(poly({0, 1}));
    out.push_back(poly({1}));
    EXPECT_EQ(SturmSequence::sign_changes(out, stype{0}, sign0), 0);
    // The call before left sign0 at 1, from the constant first member, so a 0 here shows that it
    // was overwritten with the sign of x at 0.
    EXPECT_EQ(sign0, 0);
}

// The checked count reports a zero of the first member by throwing the point itself as a
// SimpleInt, not an exception class, so the handlers must catch that type.
TEST(SturmSequence, CheckedCountThrowsTheExactZero) {
    const SturmSequence seq = SturmSequence::of_polynomial(poly({-1, 0, 1}));
    for (const stype at : {stype{1}, stype{-1}}) {
        try {
            SturmSequence::sign_changes_checked(seq, at);
            // Reached only when the call returns normally. Without it, a missing throw would let
            // the test pass with nothing checked.
            ADD_FAILURE() << "no throw at " << at;
        } catch (const SimpleInt& point) {
            EXPECT_EQ(point.to_string(), std::to_string(at));
        }
    }
    // A point beyond one word is thrown as it is.
    SimpleInt big(1);
    // 2^100, which needs more than one machine word.
    big.shl(100);
    const SturmSequence at_big = SturmSequence::of_polynomial(poly({-3, 1}));
    // x - 2^100 is assembled coefficient by coefficient because poly() takes only single-word
    // values. Its one zero is exactly big.
    P shifted;
    shifted.push_back(-big);
    shifted.emplace_back(1);
    const SturmSequence linear = SturmSequence::of_polynomial(shifted);
    try {
        SturmSequence::sign_changes_checked(linear, big);
        ADD_FAILURE() << "no throw at 2^100";
    } catch (const SimpleInt& point) {
        EXPECT_EQ(SimpleInt::compare(point, big), 0);
    }
    // The counterpart: x - 3 is not zero at 2^100 and both members are positive there, so the
    // count comes back as 0 without a throw.
    EXPECT_EQ(SturmSequence::sign_changes_checked(at_big, big), 0);
}

// A constant gives a chain of one member, which has no neighbouring pair and so no sign change at
// either infinity. The member prints as -4, so the first member keeps its content and sign.
TEST(SturmSequence, ConstantsAndZero) {
    EXPECT_EQ(text(SturmSequence::of_polynomial(poly({-4}))), "[-4]");
    EXPECT_EQ(SturmSequence::changes_at_plus_infinity(SturmSequence::of_polynomial(poly({-4}))), 0);
    EXPECT_EQ(SturmSequence::changes_at_minus_infinity(SturmSequence::of_polynomial(poly({-4}))), 0);
    // Zero comes in two forms, no coefficients at all and only zero coefficients, and both must be
    // refused with the same error.
    for (P zero : {P(), poly({0, 0})}) {
        try {
            SturmSequence::of_polynomial(zero);
            ADD_FAILURE() << "the zero polynomial was accepted";
        } catch (const InvalidParametersException& e) {
            EXPECT_EQ(e.function, "SturmSequence::generate()");
            EXPECT_EQ(e.message, "Polynomial is zero.");
        }
    }
    try {
        // The second polynomial has more coefficients than the empty first one, so it is reduced
        // by it first. The failure thus comes from the division, with another exception type than
        // for a zero polynomial above.
        SturmSequence::of_pair(P(), poly({1, 1}));
        ADD_FAILURE() << "an empty pair divisor was accepted";
    } catch (const ArithmeticException& e) {
        EXPECT_EQ(e.function, "IntegerPolynomial::divmod()");
        EXPECT_EQ(e.message, "Divide by zero.");
    }
}

// Each remainder is negated and then divided by its positive content, which leaves signs intact.
// x^3 - 3x + 1 by x^2 - 1 leaves -2x + 1, hence 2x - 1. Then x^2 - 1 by 2x - 1 leaves -3/4, hence
// 1.
TEST(SturmSequence, MembersArePrimitiveNegatedRemainders) {
    // x^3 - 3x + 1: P1 = x^2 - 1 after content 3, then 2x - 1, then 1 up to
    // a positive factor.
    const SturmSequence seq = SturmSequence::of_polynomial(poly({1, -3, 0, 1}));
    EXPECT_EQ(text(seq), "[1 + -3 x^1 + 0 x^2 + 1 x^3][-1 + 0 x^1 + 1 x^2][-1 + 2 x^1][1]");
    // The signs at minus infinity are -, +, -, + and at plus infinity all are +, so 3 - 0 = 3 real
    // zeros.
    EXPECT_EQ(SturmSequence::changes_at_minus_infinity(seq), 3);
    EXPECT_EQ(SturmSequence::changes_at_plus_infinity(seq), 0);
}

// The opening reduction of Q by P is not negated, while the steps after it are. In the last case
// x^2 + 1 by 3x leaves 1, which appears as -1, and 3x keeps its content because it was never
// reduced.
TEST(SturmSequence, PairReducesTheLongerNumerator) {
    // Q = x^2 + 1 over P = x - 2: Q mod P = 5, positive and made primitive.
    EXPECT_EQ(text(SturmSequence::of_pair(poly({-2, 1}), poly({1, 0, 1}))), "[-2 + 1 x^1][1]");
    // A negative remainder stays negative: -x^2 mod (x - 2) = -4.
    EXPECT_EQ(text(SturmSequence::of_pair(poly({-2, 1}), poly({0, 0, -1}))), "[-2 + 1 x^1][-1]");
    // Shorter Q is taken as it is.
    EXPECT_EQ(text(SturmSequence::of_pair(poly({1, 0, 1}), poly({0, 3}))), "[1 + 0 x^1 + 1 x^2][0 + 3 x^1][-1]");
}

// One expected count of distinct zeros in the closed interval [a, b]. Zeros on an end are
// included: -x^2 + 21x - 20 has the zeros 1 and 20, and its row for [1, 6] expects 1.
struct CountRow {
    // Constant term first, the order in which the test appends them to the polynomial.
    std::vector<stype> coefficients;
    stype a;
    stype b;
    int64_t zeros;
};

// Made by real_zero_counts.py (sympy's count_roots over [a, b]).
const std::vector<CountRow> kSympyCounts = {
    {{24, -134, 120, -278, 300, -3, 262, -401, 135, -5, -2}, 3, 7, 2},
    {{24, -134, 120, -278, 300, -3, 262, -401, 135, -5, -2}, -3, 5, 5},
    {{24, -134, 120, -278, 300, -3, 262, -401, 135, -5, -2}, 7, 8, 0},
    {{13, 3, -15, -23, 5, 18, -1}, 3, 8, 0},
    {{13, 3, -15, -23, 5, 18, -1}, -5, -1, 1},
    {{13, 3, -15, -23, 5, 18, -1}, 7, 8, 0},
    {{240, -2352, -975, -1069, 1756, 1900, 582, 126, 789, -15, -84, 0, 2}, -6, 2, 4},
    {{240, -2352, -975, -1069, 1756, 1900, 582, 126, 789, -15, -84, 0, 2}, -6, -1, 2},
    {{240, -2352, -975, -1069, 1756, 1900, 582, 126, 789, -15, -84, 0, 2}, 2, 7, 2},
    {{200, -100, 242, 189, -243, -234, -151, -133, 373, -91, -19, 3}, -8, -5, 1},
    {{200, -100, 242, 189, -243, -234, -151, -133, 373, -91, -19, 3}, -7, 0, 1},
    {{200, -100, 242, 189, -243, -234, -151, -133, 373, -91, -19, 3}, -2, -1, 0},
    {{30, -64, 136, -160, 107, -171, 100, 23, -1}, -8, 8, 3},
    {{30, -64, 136, -160, 107, -171, 100, 23, -1}, -1, 6, 2},
    {{30, -64, 136, -160, 107, -171, 100, 23, -1}, -5, 7, 3},
    {{-20, 21, -1}, 1, 6, 1},
    {{-20, 21, -1}, 4, 6, 0},
    {{-20, 21, -1}, 3, 8, 0},
    {{-75, -20, 2, 1}, 2, 7, 1},
    {{-75, -20, 2, 1}, 1, 3, 0},
    {{-75, -20, 2, 1}, 5, 6, 1},
    {{-16, -32, 1, 2}, 5, 6, 0},
    {{-16, -32, 1, 2}, 6, 8, 0},
    {{-16, -32, 1, 2}, 3, 5, 1},
    {{-108, -85, 64, 67, -83, 28, -3}, 1, 3, 0},
    {{-108, -85, 64, 67, -83, 28, -3}, 2, 6, 2},
    {{-108, -85, 64, 67, -83, 28, -3}, -8, -5, 0},
    {{276, -28, -133, -1, 16, 2}, -2, 7, 3},
    {{276, -28, -133, -1, 16, 2}, 7, 8, 0},
    {{276, -28, -133, -1, 16, 2}, 7, 8, 0},
    {{36, -4, 37, 32, 62, 67, 61, 37, 10, 1}, -6, 7, 1},
    {{36, -4, 37, 32, 62, 67, 61, 37, 10, 1}, 5, 6, 0},
    {{36, -4, 37, 32, 62, 67, 61, 37, 10, 1}, -8, -1, 1},
    {{-92, -1, 74, -93, -9, -1, -6, -50, 17, 3, -1}, -4, 4, 3},
    {{-92, -1, 74, -93, -9, -1, -6, -50, 17, 3, -1}, -5, 3, 2},
    {{-92, -1, 74, -93, -9, -1, -6, -50, 17, 3, -1}, 7, 8, 0},
    {{46, 63, 6, -45, -11, -20, 42, -5, -20, 14, 6, -1}, -4, 1, 2},
    {{46, 63, 6, -45, -11, -20, 42, -5, -20, 14, 6, -1}, -7, 3, 2},
    {{46, 63, 6, -45, -11, -20, 42, -5, -20, 14, 6, -1}, -1, 7, 0},
    {{12, -7, -9, -6, 15, -4, 11, -29, -28, 20, -28, -2}, -4, 7, 2},
    {{12, -7, -9, -6, 15, -4, 11, -29, -28, 20, -28, -2}, 0, 5, 1},
    {{12, -7, -9, -6, 15, -4, 11, -29, -28, 20, -28, -2}, -4, 2, 2},
    {{30, -41, 7, 155, 34, -38, -425, -234, 304, 97, -14, -3}, 0, 3, 2},
    {{30, -41, 7, 155, 34, -38, -425, -234, 304, 97, -14, -3}, -5, 0, 3},
    {{30, -41, 7, 155, 34, -38, -425, -234, 304, 97, -14, -3}, -3, -2, 1},
    {{21, 6, -13, -20, 24, 21, -8, 29, 30, 3}, 3, 6, 0},
    {{21, 6, -13, -20, 24, 21, -8, 29, 30, 3}, 3, 4, 0},
    {{21, 6, -13, -20, 24, 21, -8, 29, 30, 3}, 0, 6, 0},
    {{18, -14, -6, 6, -22, 2}, 4, 6, 0},
    {{18, -14, -6, 6, -22, 2}, 7, 8, 0},
    {{18, -14, -6, 6, -22, 2}, 4, 7, 0},
    {{0, 54, 47, 30, 16, 3}, 0, 1, 1},
    {{0, 54, 47, 30, 16, 3}, -6, 7, 3},
    {{0, 54, 47, 30, 16, 3}, -7, -1, 2},
    {{30, 1}, -6, -3, 0},
    {{30, 1}, 2, 5, 0},
    {{30, 1}, -7, 2, 0},
    {{22, -37, 18, 6, -11, -15, 32, -5, -9, -1}, -1, 7, 1},
    {{22, -37, 18, 6, -11, -15, 32, -5, -9, -1}, 0, 4, 1},
    {{22, -37, 18, 6, -11, -15, 32, -5, -9, -1}, 6, 7, 0},
    {{-84, 53, -6, -11, 0, -12, 50, 21, 1}, -8, 8, 3},
    {{-84, 53, -6, -11, 0, -12, 50, 21, 1}, -2, 6, 2},
    {{-84, 53, -6, -11, 0, -12, 50, 21, 1}, -8, 2, 3},
    {{5, 1}, -3, -1, 0},
    {{5, 1}, 6, 7, 0},
    {{5, 1}, 3, 7, 0},
    {{-10, -3, -17, 1, -31, -28, -49, -26, -2}, 2, 4, 0},
    {{-10, -3, -17, 1, -31, -28, -49, -26, -2}, 7, 8, 0},
    {{-10, -3, -17, 1, -31, -28, -49, -26, -2}, -5, -3, 0},
    {{552, -74, -41, 435, 236, -700, -727, -764, -633, -231, -32, -1}, 2, 3, 0},
    {{552, -74, -41, 435, 236, -700, -727, -764, -633, -231, -32, -1}, 3, 4, 0},
    {{552, -74, -41, 435, 236, -700, -727, -764, -633, -231, -32, -1}, -5, 8, 4},
    {{-360, 192, -84, 257, 56, 129, -100, 44, -16, 2}, 7, 8, 0},
    {{-360, 192, -84, 257, 56, 129, -100, 44, -16, 2}, -4, 8, 3},
    {{-360, 192, -84, 257, 56, 129, -100, 44, -16, 2}, -7, 2, 1},
    {{-15, 95, 42, -96, -54, -40, -47, 29, -2}, -5, -1, 0},
    {{-15, 95, 42, -96, -54, -40, -47, 29, -2}, -6, 1, 2},
    {{-15, 95, 42, -96, -54, -40, -47, 29, -2}, 5, 8, 0},
    {{-10, 10, -3}, 0, 3, 0},
    {{-10, 10, -3}, 1, 2, 0},
    {{-10, 10, -3}, 2, 6, 0},
    {{-2, 12, -26, 6, 28, -28, -16, -21, 15, -19, 1}, -5, 2, 1},
    {{-2, 12, -26, 6, 28, -28, -16, -21, 15, -19, 1}, 3, 5, 0},
    {{-2, 12, -26, 6, 28, -28, -16, -21, 15, -19, 1}, 0, 7, 0},
    {{0, 540, 553, 204, 458, -418, 34, 17, -2}, 0, 1, 1},
    {{0, 540, 553, 204, 458, -418, 34, 17, -2}, 1, 4, 2},
    {{0, 540, 553, 204, 458, -418, 34, 17, -2}, 3, 5, 1},
    {{-60, 14, 12, -2}, 4, 6, 0},
    {{-60, 14, 12, -2}, -8, -5, 0},
    {{-60, 14, 12, -2}, -7, 5, 2},
    {{-16, 29, -24, -5, 8, 24, -45, 26, 3}, -2, 2, 1},
    {{-16, 29, -24, -5, 8, 24, -45, 26, 3}, 4, 6, 0},
    {{-16, 29, -24, -5, 8, 24, -45, 26, 3}, 7, 8, 0},
    {{-190, -197, 187, 177, -61, -121, -250, -410, -292, -38, 18, 1}, -6, -5, 0},
    {{-190, -197, 187, 177, -61, -121, -250, -410, -292, -38, 18, 1}, 0, 4, 0},
    {{-190, -197, 187, 177, -61, -121, -250, -410, -292, -38, 18, 1}, -3, 2, 3},
    {{-2, 27, -39, 65, -30, -30, 22, -51, 30, -3}, -5, 0, 1},
    {{-2, 27, -39, 65, -30, -30, 22, -51, 30, -3}, 3, 7, 0},
    {{-2, 27, -39, 65, -30, -30, 22, -51, 30, -3}, 3, 6, 0},
    {{-12, 17, 1}, 2, 7, 0},
    {{-12, 17, 1}, 2, 8, 0},
    {{-12, 17, 1}, -3, 1, 1},
    {{-30, 2}, 3, 7, 0},
    {{-30, 2}, -7, 8, 0},
    {{-30, 2}, -8, -6, 0},
    {{15, -3, -26, 22, -1, 9, 3}, 0, 2, 0},
    {{15, -3, -26, 22, -1, 9, 3}, -3, 1, 1},
    {{15, -3, -26, 22, -1, 9, 3}, 2, 8, 0},
    {{27, 25, 29, -12, 11, 23, -5, -10, 9, -1}, 5, 6, 0},
    {{27, 25, 29, -12, 11, 23, -5, -10, 9, -1}, 3, 6, 0},
    {{27, 25, 29, -12, 11, 23, -5, -10, 9, -1}, -6, 2, 0},
    {{0, -48, 58, 22, -135, -43, -29, 67, 119, -3, -23, -3, 2}, -5, -3, 0},
    {{0, -48, 58, 22, -135, -43, -29, 67, 119, -3, -23, -3, 2}, 7, 8, 0},
    {{0, -48, 58, 22, -135, -43, -29, 67, 119, -3, -23, -3, 2}, 6, 8, 0},
    {{39, -37, 29, -34, -9, -54, 59, -52, -65, 35, -3}, -1, 7, 2},
    {{39, -37, 29, -34, -9, -54, 59, -52, -65, 35, -3}, 4, 5, 0},
    {{39, -37, 29, -34, -9, -54, 59, -52, -65, 35, -3}, -5, 2, 2},
    {{60, 80, 50, -38, -10, 2}, -4, 8, 3},
    {{60, 80, 50, -38, -10, 2}, -4, -3, 1},
    {{60, 80, 50, -38, -10, 2}, 7, 8, 1},
};

TEST(SturmSequence, DistinctRealZerosMatchSympy) {
    for (const CountRow& row : kSympyCounts) {
        P p;
        for (const stype c : row.coefficients) p.emplace_back(c);
        // Names the polynomial and interval in a failure message, since all rows share the same
        // assertions.
        const std::string name = text(p) + " on [" + std::to_string(row.a) + ", " + std::to_string(row.b) + "]";
        const SturmSequence seq = SturmSequence::of_polynomial(p);
        EXPECT_EQ(SturmSequence::count_zeros_in(seq, SimpleInt(row.a), SimpleInt(row.b)), row.zeros) << name;
        // Square-free: multiplicities add nothing.
        EXPECT_EQ(count_real_zeros_with_multiplicity(p, SimpleInt(row.a), SimpleInt(row.b)), row.zeros) << name;
        // Every zero lies within +-2^100: the counts at the infinities agree
        // with a count over points of two words.
        SimpleInt far(1);
        // The table's coefficients stay within a few thousand and every top coefficient is a
        // nonzero integer. A zero is at most 1 plus the largest ratio of a coefficient to the top
        // one, so 2^100 is far outside.
        far.shl(100);
        EXPECT_EQ(SturmSequence::changes_at_minus_infinity(seq) - SturmSequence::changes_at_plus_infinity(seq),
                  SturmSequence::count_zeros_in(seq, -far, far))
            << name;
    }
}

// Entries are ordered by rising multiplicity, and a multiplicity that does not occur has no entry.
// The content times the product of each factor raised to its multiplicity gives back the input.
TEST(SquareFree, FixedCases) {
    // (x - 1)^2 (x + 1)
    EXPECT_EQ(text(square_free_decomposition(poly({1, -1, -1, 1}))), "(1, 1 + 1 x^1)(2, -1 + 1 x^1)");
    // (x - 1)^4
    EXPECT_EQ(text(square_free_decomposition(poly({1, -4, 6, -4, 1}))), "(4, -1 + 1 x^1)");
    // x + 5: no division at all
    EXPECT_EQ(text(square_free_decomposition(poly({5, 1}))), "(1, 5 + 1 x^1)");
    // -6 (x - 1)^2: the content, signed like the top coefficient
    SimpleInt content;
    // -6x^2 + 12x - 6 is -6 (x - 1)^2. The factor keeps a positive top coefficient, so the minus
    // sign has to go into the content.
    EXPECT_EQ(text(square_free_decomposition(poly({-6, 12, -6}), &content)), "(2, -1 + 1 x^1)");
    EXPECT_EQ(content.to_string(), "-6");
    // A constant keeps one entry without zeros; zero has no decomposition.
    EXPECT_EQ(text(square_free_decomposition(poly({-9}), &content)), "(1, 1)");
    // For a constant the whole value moves into the content, leaving the factor 1.
    EXPECT_EQ(content.to_string(), "-9");
    try {
        square_free_decomposition(P());
        ADD_FAILURE() << "the zero polynomial was decomposed";
    } catch (const InvalidParametersException& e) {
        EXPECT_EQ(e.message, "Polynomial is zero.");
    }
    // (x^2 + 1)^2 (x - 3)^3: no factor of multiplicity 1
    const P q = multiply(multiply(poly({1, 0, 1}), poly({1, 0, 1})),
                         multiply(poly({-3, 1}), multiply(poly({-3, 1}), poly({-3, 1}))));
    EXPECT_EQ(text(square_free_decomposition(q)), "(2, 1 + 0 x^1 + 1 x^2)(3, -3 + 1 x^1)");
    // The triple zero at 3 lies on the right end and counts three times, while x^2 + 1 has no real
    // zero and adds nothing.
    EXPECT_EQ(count_real_zeros_with_multiplicity(q, SimpleInt(0), SimpleInt(3)), 3);
    EXPECT_EQ(count_real_zeros_with_multiplicity(q, SimpleInt(4), SimpleInt(9)), 0);
    // (x - 1)^2 (x + 1) over [-1, 1]: 1 + 2
    EXPECT_EQ(count_real_zeros_with_multiplicity(poly({1, -1, -1, 1}), SimpleInt(-1), SimpleInt(1)), 3);
    // Moving the left end to 0 drops the simple zero at -1 and leaves the double zero at 1.
    EXPECT_EQ(count_real_zeros_with_multiplicity(poly({1, -1, -1, 1}), SimpleInt(0), SimpleInt(1)), 2);
}

// Pairwise coprime by construction: distinct rational zeros b / a and
// distinct x^2 + c factors, each primitive with a positive top coefficient.
TEST(SquareFree, RandomCubeSquareProductsSplitIntoTheirFactors) {
    // A fixed seed repeats the same trials on every run, though std::shuffle may order elements
    // differently in another standard library.
    std::mt19937_64 rng(113);
    for (int trial = 0; trial < 60; trial++) {
        std::vector<std::pair<stype, stype>> linear;  // (b, a): a x - b
        for (stype a = 1; a <= 3; a++) {
            for (stype b = -7; b <= 7; b++) {
                // Lowest terms make each rational zero appear once and keep a x - b primitive. For
                // b = 0 the gcd is a, so only x itself is kept. This yields 15 + 8 + 10 = 33
                // entries, while a trial uses at most 3 + 2 + 2 = 7.
                if (std::gcd(a, b < 0 ? -b : b) == 1) linear.emplace_back(b, a);
            }
        }
        std::shuffle(linear.begin(), linear.end(), rng);
        std::vector<stype> quadratic{1, 2, 3, 5, 7};
        std::shuffle(quadratic.begin(), quadratic.end(), rng);
        // Both counters live outside the lambda and are never reset within a trial, so the three
        // factors draw from disjoint entries. That is what makes them coprime.
        size_t next_linear = 0;
        size_t next_quadratic = 0;
        // Returns the product of the next unused linear factors, sometimes with one quadratic.
        // With no roots and no quadratic the result is the constant 1.
        auto factor = [&](size_t roots) {
            P f = poly({1});
            for (size_t i = 0; i < roots; i++, next_linear++) {
                f = multiply(f, poly({-linear[next_linear].first, linear[next_linear].second}));
            }
            // At most one quadratic is taken per call and there are three calls, so the five
            // constants cannot run out.
            if (rng() % 3 == 0) f = multiply(f, poly({quadratic[next_quadratic++], 0, 1}));
            return f;
        };
        const P f1 = factor(rng() % 4);
        const P f2 = factor(rng() % 3);
        // At least one root, so the product is never constant and the expected text can list
        // multiplicity 3 unconditionally.
        const P f3 = factor(1 + rng() % 2);
        P product = multiply(f1, multiply(f2, f2));
        product = multiply(product, multiply(f3, multiply(f3, f3)));
        // The cast comes before the subtraction because rng() is unsigned and 0 - 4 would wrap.
        // The range is -4 to 4, and 0 is replaced by 5 below, since it would turn the product into
        // the zero polynomial.
        const stype scale = static_cast<stype>(rng() % 9) - 4;
        for (SimpleInt& c : product) c.mul_sW(scale == 0 ? 5 : scale);
        std::string expected;
        // Size 1 means the factor stayed the constant 1, which gets no entry in the decomposition.
        if (f1.size() > 1) expected += "(1, " + text(f1) + ")";
        if (f2.size() > 1) expected += "(2, " + text(f2) + ")";
        expected += "(3, " + text(f3) + ")";
        SimpleInt content;
        EXPECT_EQ(text(square_free_decomposition(product, &content)), expected)
            << text(f1) << " | " << text(f2) << " | " << text(f3);
        // A product of primitive polynomials is primitive, and all top coefficients are positive,
        // so the content must be exactly the scale, sign included.
        EXPECT_EQ(content.to_string(), std::to_string(scale == 0 ? 5 : scale));
    }
}

TEST(ComplexLine, CommonZeroIsSplitOff) {
    // The parts x^2 - 1 and x - 1 share x - 1. Dividing it out leaves x + 1 and 1, and the pair
    // sequence must be the one built from these quotients.
    const ComplexLine line(poly({-1, 0, 1}), poly({-1, 1}));
    EXPECT_EQ(text(line.gcd_sequence[0]), "-1 + 1 x^1");
    EXPECT_EQ(text(line.pair_sequence), text(SturmSequence::of_pair(poly({1, 1}), poly({1}))));
}

// x^2 - 2x + 5 along y = 1: (t - 1)^2 and 4 - 4t, a common factor with content 4.
TEST(ComplexLine, CommonFactorWithContentIsMadePrimitive) {
    const ComplexLine line(poly({1, -2, 1}), poly({4, -4}));
    // An ASSERT rather than an EXPECT, because indexing an empty sequence on the next line would
    // be undefined.
    ASSERT_FALSE(line.gcd_sequence.empty());
    EXPECT_EQ(text(line.gcd_sequence[0]), "-1 + 1 x^1");
    // t^4 + 2t^2 - 3 is (t^2 - 1)(t^2 + 3), so the common factor has degree 2 with two simple
    // zeros, and is accepted.
    const ComplexLine three(poly({-3, 0, 2, 0, 1}), poly({-6, 0, 6}));  // gcd 6(t^2 - 1)
    ASSERT_FALSE(three.gcd_sequence.empty());
    EXPECT_EQ(text(three.gcd_sequence[0]), "-1 + 0 x^1 + 1 x^2");
}

// The argument is the number of spaces before the headings, and members are indented four further.
// Lines end in \r\n. Without a common factor the "Real:" block is left out completely.
TEST(ComplexLine, TextShowsTheRealPartOnlyWithACommonFactor) {
    const ComplexLine split(poly({-1, 0, 1}), poly({-1, 1}));
    EXPECT_EQ(split.to_string(2),
              "  Complex Edge:\r\n  Complex:\r\n      1 + 1 x^1\r\n      1\r\n"
              "  Real:\r\n      -1 + 1 x^1\r\n      1\r\n");
    const ComplexLine coprime(poly({-1, 0, 1}), poly({0, 2}));
    EXPECT_EQ(coprime.to_string(0),
              "Complex Edge:\r\nComplex:\r\n    -1 + 0 x^1 + 1 x^2\r\n    0 + 2 x^1\r\n    1\r\n");
}

TEST(ComplexLine, CoprimePartsKeepTheirPairAndNoGcd) {
    // Uses the constructor that takes both parts in one LineParts value.
    const ComplexLine line(LineParts{poly({-1, 0, 1}), poly({0, 2})});
    EXPECT_EQ(text(line.pair_sequence), text(SturmSequence::of_pair(poly({-1, 0, 1}), poly({0, 2}))));
    EXPECT_TRUE(line.gcd_sequence.empty());
}

TEST(ComplexLine, ImaginaryPartReducedToZeroLeavesTheUnitPair) {
    // I = (x - 2) R: the pair sequence is R alone, so G = R.
    const ComplexLine line(poly({-1, 1}), poly({2, -3, 1}));
    EXPECT_EQ(text(line.pair_sequence), "[1]");
    EXPECT_EQ(text(line.gcd_sequence[0]), "-1 + 1 x^1");
}

TEST(ComplexLine, ThreeMemberPairDividesBothParts) {
    // R = (x - 1)(x^2 + 1), I = (x - 1)(x + 2): G = x - 1.
    const P R = multiply(poly({-1, 1}), poly({1, 0, 1}));
    const P I = multiply(poly({-1, 1}), poly({2, 1}));
    ASSERT_GE(SturmSequence::of_pair(R, I).size(), 3u);
    const ComplexLine line(R, I);
    EXPECT_EQ(text(line.gcd_sequence[0]), "-1 + 1 x^1");
    EXPECT_EQ(text(line.pair_sequence), text(SturmSequence::of_pair(poly({1, 0, 1}), poly({2, 1}))));
}

// Both pairs share (x - 1)^2, once as the whole of each part and once beside the differing factors
// x + 3 and x + 5. A double zero in only one part is accepted, as with (t - 1)^2 and 4 - 4t above.
TEST(ComplexLine, MultipleZeroOnTheLineIsRefused) {
    for (const auto& [R, I] : {std::pair{poly({1, -2, 1}), poly({1, -2, 1})},
                               std::pair{multiply(poly({1, -2, 1}), poly({3, 1})), multiply(poly({1, -2, 1}), poly({5, 1}))}}) {
        try {
            // The constructor itself does the check, so no further call is needed to trigger the
            // error.
            ComplexLine line(R, I);
            ADD_FAILURE() << "accepted " << text(R) << " / " << text(I);
        } catch (const AlgorithmFailedException& e) {
            EXPECT_EQ(e.function, "ComplexLine()");
            EXPECT_EQ(e.message, "GCD(real, imag) is not 1. Input polynomial is not square-free.");
        }
    }
}

}  // namespace
}  // namespace sturm_test
}  // namespace kvp::Polynomials
