// Integer polynomials: one table of fixed cases over every operation, with
// the failures by class, function and message; then the pseudo-division
// identity and the polynomial gcd on random products.
#include "formulas/polynomials/integer_polynomial.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "core/exceptions.h"
#include "formulas/polynomials/polynomial_fixtures.h"

namespace kvp::Polynomials {
namespace integer_polynomial_test {
namespace {

using fixtures::P;
using fixtures::poly;
using fixtures::text;


// Exercises integer polynomial arithmetic by reducing each result to a string, so that values,
// scales and failures share one table. The small helpers run one operation on their own copy of
// the input and print everything it changed; outcome() runs a case and turns an expected kind of
// exception into text. The remaining tests check against independent sources: Pascal's triangle
// built by addition, the pseudo-division identity, and products whose common factor is known.
// Those products come from a multiply defined here, not from the class under test.
std::string text(const std::vector<SimpleInt>& row) {
    std::string s = "[";
    for (size_t i = 0; i < row.size(); i++) s += (i ? ", " : "") + row[i].to_string();
    return s + "]";
}

// What a case gives, or the class, function and message of its failure.
std::string outcome(const std::function<std::string()>& run) {
    // The case must run inside this try block, which is why it arrives as a function and not as a
    // finished string. An exception of another type passes through and fails the test.
    try {
        return run();
    } catch (const ArithmeticException& e) {
        return "ArithmeticException " + e.function + " " + e.message;
    } catch (const InvalidParametersException& e) {
        return "InvalidParametersException " + e.function + " " + e.message;
    } catch (const AlgorithmFailedException& e) {
        return "AlgorithmFailedException " + e.function + " " + e.message;
    }
}

// "S=<scale> Q=<quotient> R=<remainder>"
std::string division(P A, const P& B) {
    // divmod works in place: A enters as the dividend and leaves as the remainder, which is why it
    // is taken by value and printed last. The returned S is the factor the dividend was multiplied
    // by to keep the quotient integral.
    P Q;
    const SimpleInt S = P::divmod(A, B, &Q);
    return "S=" + S.to_string() + " Q=" + text(Q) + " R=" + text(A);
}

// exact_divide replaces its first argument with the quotient, so the local copy is what gets
// printed.
std::string exact(P A, const P& B) {
    P::exact_divide(A, B);
    return text(A);
}

// Both content functions return the common factor and also divide it out of p, so the text shows
// the two effects: [6, -4, 2] gives 2 and leaves 3 - 2x + x^2. The signed form picks the sign that
// makes the top coefficient positive: [2, -4] gives -2 and leaves -1 + 2x.
std::string content_of(P p, bool is_signed) {
    const SimpleInt c = is_signed ? P::signed_content(p) : P::content(p);
    return c.to_string() + " " + text(p);
}

// One table row; the name appears in the failure message, and run is called later by outcome().
struct Case {
    const char* name;
    std::function<std::string()> run;
    std::string expected;
};

TEST(IntegerPolynomial, FixedCases) {
    // The division rows satisfy S * A = Q * B + R. For x^3 + x + 1 by 2x + 1, three steps scale by
    // 2 each, so S = 8, and 8x^3 + 8x + 8 = (4x^2 - 2x + 5)(2x + 1) + 3. Dividing 2x + 1 by 4x + 2
    // needs S = 2, which is why the exact form refuses it. A binomial row holds its first half, up
    // to the middle, but has at least two entries: row 4 is 1, 4, 6 and row 0 is 1, 0. Zero top
    // coefficients still print, so the rows also show which operations trim.
    const std::vector<Case> cases = {
        {"x^2-1 by x-1", [] { return division(poly({-1, 0, 1}), poly({-1, 1})); }, "S=1 Q=1 + 1 x^1 R=0"},
        {"2x+1 by 4x+2", [] { return division(poly({1, 2}), poly({2, 4})); }, "S=2 Q=1 R=0"},
        {"exact 2x+1 by 4x+2", [] { return exact(poly({1, 2}), poly({2, 4})); },
         "AlgorithmFailedException IntegerPolynomial::exact_divide() Scale is not 1."},
        {"by [0, 0]", [] { return division(poly({1, 1}), poly({0, 0})); },
         "ArithmeticException IntegerPolynomial::divmod() Divide by zero."},
        {"by empty", [] { return division(poly({1, 1}), P()); },
         "ArithmeticException IntegerPolynomial::divmod() Divide by zero."},
        {"x+1 by the constant 2", [] { return division(poly({1, 1}), poly({2})); }, "S=4 Q=2 + 2 x^1 R=0"},
        {"[5] by x+1", [] { return division(poly({5}), poly({1, 1})); }, "S=1 Q=0 R=5"},
        {"zero tops of the divisor skipped", [] { return division(poly({-1, 0, 1}), poly({-1, 1, 0, 0})); },
         "S=1 Q=1 + 1 x^1 R=0"},
        {"x^3+x+1 by 2x+1 scales each step", [] { return division(poly({1, 1, 0, 1}), poly({1, 2})); },
         "S=8 Q=5 + -2 x^1 + 4 x^2 R=3"},
        {"exact x^2+1 by x-1", [] { return exact(poly({1, 0, 1}), poly({-1, 1})); },
         "InvalidParametersException IntegerPolynomial::exact_divide() Exact division yielded non-zero modulus."},
        {"exact by a negative divisor", [] { return exact(poly({-1, 0, 1}), poly({1, -1})); },
         "-1 + -1 x^1"},
        {"content [6,-4,2]", [] { return content_of(poly({6, -4, 2}), false); }, "2 3 + -2 x^1 + 1 x^2"},
        {"content [3,5]", [] { return content_of(poly({3, 5}), false); }, "1 3 + 5 x^1"},
        {"content [-7]", [] { return content_of(poly({-7}), false); }, "7 -1"},
        {"content empty", [] { return content_of(P(), false); }, "1 0"},
        {"content stops at 1", [] { return content_of(poly({4, 6, 3, 9}), false); }, "1 4 + 6 x^1 + 3 x^2 + 9 x^3"},
        {"content of negatives is positive", [] { return content_of(poly({-6, -4, 0}), false); },
         "2 -3 + -2 x^1"},
        {"signed_content [2,-4]", [] { return content_of(poly({2, -4}), true); }, "-2 -1 + 2 x^1"},
        {"signed_content [-7]", [] { return content_of(poly({-7}), true); }, "-7 1"},
        {"signed_content with gcd 1", [] { return content_of(poly({3, -5}), true); }, "-1 -3 + 5 x^1"},
        {"signed_content empty", [] { return content_of(P(), true); }, "1 0"},
        {"gcd(x^2-1, x^2+2x+1)", [] { return text(P::gcd(poly({-1, 0, 1}), poly({1, 2, 1}))); }, "1 + 1 x^1"},
        {"gcd with zero B", [] { return text(P::gcd(poly({2, 4, 0}), P())); }, "2 + 4 x^1"},
        {"gcd of coprime", [] { return text(P::gcd(poly({1, 0, 1}), poly({-1, 1}))); }, "1"},
        {"gcd B divides A", [] { return text(P::gcd(poly({-2, 0, 2}), poly({-3, 3}))); }, "-3 + 3 x^1"},
        {"print [3,0,-2]", [] { return text(poly({3, 0, -2})); }, "3 + 0 x^1 + -2 x^2"},
        {"print empty", [] { return text(P()); }, "0"},
        {"print_polynomials", [] { return print_polynomials({poly({1, 2}), P()}, 2); }, "  1 + 2 x^1\r\n  0\r\n"},
        {"real part on imaginary axis", [] { return text(P::real_part_on_imaginary_axis(poly({1, 1, 1, 1, 1}))); },
         "1 + 0 x^1 + -1 x^2 + 0 x^3 + 1 x^4"},
        {"real part trimmed", [] { return text(P::real_part_on_imaginary_axis(poly({2, 0, 0, 5}))); }, "2"},
        {"binomial_row(4)", [] { return text(binomial_row(4)); }, "[1, 4, 6]"},
        {"binomial_row(5)", [] { return text(binomial_row(5)); }, "[1, 5, 10]"},
        {"binomial_row(1)", [] { return text(binomial_row(1)); }, "[1, 1]"},
        {"binomial_row(0)", [] { return text(binomial_row(0)); }, "[1, 0]"},
        {"binomial_row(70) middle", [] { return binomial_row(70).back().to_string(); }, "112186277816662845432"},
        {"C(62,31)", [] { return std::to_string(binomial_coefficient_u64(62, 31)); }, "465428353255261088"},
        {"C(5,4)", [] { return std::to_string(binomial_coefficient_u64(5, 4)); }, "5"},
        {"C(0,0)", [] { return std::to_string(binomial_coefficient_u64(0, 0)); }, "1"},
        {"C(1,1)", [] { return std::to_string(binomial_coefficient_u64(1, 1)); }, "1"},
        {"C(62,62)", [] { return std::to_string(binomial_coefficient_u64(62, 62)); }, "1"},
        {"C(63,1)", [] { return std::to_string(binomial_coefficient_u64(63, 1)); },
         "InvalidParametersException binomial_coefficient_u64() Cannot go beyond degree 62."},
        {"C(5,6) is checked", [] { return std::to_string(binomial_coefficient_u64(5, 6)); },
         "InvalidParametersException binomial_coefficient_u64() The index is beyond the degree."},
        {"evaluate empty", [] { return P::evaluate(P(), stype{3}).to_string(); }, "0"},
        {"evaluate [1,1] at -1 has length 0",
         [] { return std::to_string(P::evaluate(poly({1, 1}), stype{-1}).length()); }, "0"},
        {"evaluate at a SimpleInt", [] { return P::evaluate(poly({-2, 0, 1}), SimpleInt(5)).to_string(); }, "23"},
        {"evaluate at an int", [] { return P::evaluate(poly({1, -3, 0, 2}), int32_t{-2}).to_string(); }, "-9"},
        {"derivative", [] { return text(P::derivative(poly({7, 1, 3, 5}))); }, "1 + 6 x^1 + 15 x^2"},
        {"derivative of a constant", [] { return text(P::derivative(poly({7}))); }, "0"},
        {"derivative in place", [] { P p = poly({7, 1, 3, 5}); P::derivative_in_place(p); return text(p); },
         "1 + 6 x^1 + 15 x^2"},
        {"add in place trims", [] { P p = poly({1, 2, 3}); P::add(p, poly({0, 1, -3})); return text(p); },
         "1 + 3 x^1"},
        {"sub in place grows", [] { P p = poly({1}); P::sub(p, poly({0, 1, 4})); return text(p); },
         "1 + -1 x^1 + -4 x^2"},
        {"sum not trimmed", [] { return text(P::sum(poly({1, 2, 3}), poly({0, 1, -3}))); },
         "1 + 3 x^1 + 0 x^2"},
        {"difference with longer subtrahend", [] { return text(P::difference(poly({1}), poly({0, 1, 4}))); },
         "1 + -1 x^1 + -4 x^2"},
        {"normalize", [] { P p = poly({1, -2, 0}); p.normalize(); return text(p); }, "-1 + 2 x^1"},
        {"less by size", [] { return std::to_string(P::less(poly({9}), poly({0, 1}))); }, "1"},
        {"less by top difference", [] { return std::to_string(P::less(poly({5, 1, 2}), poly({0, 2, 2}))); }, "1"},
        {"less of equals", [] { return std::to_string(P::less(poly({5, 1}), poly({5, 1}))); }, "0"},
        {"divide_root 3", [] { return text(P::divide_root(poly({-6, 1, 1}), SimpleInt(2))); }, "3 + 1 x^1"},
        {"divide_root not a root", [] { return text(P::divide_root(poly({-6, 1, 1}), SimpleInt(1))); },
         "InvalidParametersException IntegerPolynomial::exact_divide() Exact division yielded non-zero modulus."},
        {"divide_complex_root 1+2i", [] {
             // (x^2 - 2x + 5)(x + 3)
             return text(P::divide_complex_root(poly({15, -1, 1, 1}), ComplexInt{SimpleInt(1), SimpleInt(2)}));
         }, "3 + 1 x^1"},
    };
    for (const Case& c : cases) EXPECT_EQ(outcome(c.run), c.expected) << c.name;
}

// Pascal's triangle by additions: the word recurrence must neither overflow
// nor pick the wrong half of a row up to degree 62.
TEST(IntegerPolynomial, BinomialsMatchPascalsTriangle) {
    // Row 0 of the triangle; the loop keeps row equal to the full row n when its body starts.
    std::vector<uint64_t> row{1};
    // 62 is the last degree binomial_coefficient_u64 accepts; the table above shows 63 failing.
    for (uint64_t n = 0; n <= 62; n++) {
        const std::vector<SimpleInt> half = binomial_row(n);
        for (uint64_t k = 0; k <= n; k++) {
            ASSERT_EQ(binomial_coefficient_u64(n, k), row[k]) << n << " " << k;
            // binomial_row stores k up to n / 2, so larger k would index past its end. Rows 0 and
            // 1 have two entries regardless and are covered by the fixed cases.
            if (n >= 2 && k <= n / 2) {
                ASSERT_EQ(half[k].to_string(), std::to_string(row[k])) << n << " " << k;
            }
        }
        if (n >= 2) {
            // Row 62, for instance, has 62 / 2 + 1 = 32 entries.
            EXPECT_EQ(half.size(), n / 2 + 1) << n;
        }
        // Filling with 1 sets both ends of the next row, so the loop below adds up the inner
        // entries alone. After n = 62 this still computes row 63, whose largest entry, about
        // 9.2e17, fits in 64 bits.
        std::vector<uint64_t> next(row.size() + 1, 1);
        for (size_t k = 1; k < row.size(); k++) next[k] = row[k - 1] + row[k];
        row = std::move(next);
    }
}

P multiply(const P& a, const P& b) {
    // The guard is needed because the size below is unsigned: two empty operands would give 0 + 0
    // - 1, which wraps around. An empty quotient does reach this function when the dividend has a
    // lower degree than the divisor.
    if (a.empty() || b.empty()) return P();
    P r(a.size() + b.size() - 1);
    for (size_t i = 0; i < a.size(); i++) {
        for (size_t j = 0; j < b.size(); j++) r[i + j].add(SimpleInt::product(a[i], b[j]));
    }
    return r;
}

// Draws coefficients from -bound to bound, both included. count must be at least 1, since the last
// coefficient is inspected. The standard leaves the algorithm of uniform_int_distribution open, so
// the same seed may give other polynomials with another standard library.
P random_poly(std::mt19937_64& rng, size_t count, stype bound) {
    std::uniform_int_distribution<stype> d(-bound, bound);
    P p;
    for (size_t i = 0; i < count; i++) p.emplace_back(d(rng));
    // A zero on top would make the size overstate the degree, and the size check on the remainder
    // relies on the two agreeing. The coefficient is set to 1 instead.
    if (p.back().is_zero()) p.back().set_sW(1);
    return p;
}

TEST(IntegerPolynomial, PseudoDivisionIdentity) {
    std::mt19937_64 rng(61);
    for (int trial = 0; trial < 300; trial++) {
        // Even trials use coefficients up to 2^62, so the scaled products go well beyond 64 bits;
        // odd trials stay small. The divisor's bound switches every third trial, so the sizes meet
        // in varying combinations.
        const P A = random_poly(rng, 1 + rng() % 14, trial % 2 ? 1000 : (stype{1} << 62));
        const P B = random_poly(rng, 1 + rng() % 8, trial % 3 ? 50 : (stype{1} << 40));
        // divmod overwrites its dividend, and A is needed again for the left side of the identity.
        P R = A;
        P Q;
        const SimpleInt S = P::divmod(R, B, &Q);
        // With S = 0 the identity would hold for Q = R = 0 and prove nothing.
        ASSERT_FALSE(S.is_zero());
        // The remainder must have a lower degree than the divisor. When B is a constant, its size
        // is 1 and the remainder has to be empty.
        EXPECT_LT(R.size(), B.size());
        // Left side S * A, computed coefficient by coefficient; the right side is Q * B + R.
        P left = A;
        for (SimpleInt& c : left) c.mul(S);
        P right = multiply(Q, B);
        P::add(right, R);
        // P::add has already trimmed the right side. Zero top coefficients would show up in the
        // text, so the left side has to be in the same form before the two are compared.
        left.trim();
        EXPECT_EQ(text(left), text(right)) << text(A) << " by " << text(B);
    }
}

TEST(IntegerPolynomial, GcdOfProductsIsTheCommonFactor) {
    std::mt19937_64 rng(62);
    for (int trial = 0; trial < 100; trial++) {
        // Distinct integer roots keep f, g and h pairwise coprime.
        std::vector<stype> roots;
        // Gives 25 distinct roots. The three polynomials take at most 4 each, 12 in all, so next
        // stays within the list.
        for (stype r = -12; r <= 12; r++) roots.push_back(r);
        std::shuffle(roots.begin(), roots.end(), rng);
        size_t next = 0;
        // next is captured by reference and moves on across calls, so two polynomials never share
        // a root. The result is lead times the product of x - r over the roots taken.
        auto with_roots = [&](size_t n, stype lead) {
            P p = poly({lead});
            for (size_t i = 0; i < n; i++) p = multiply(p, poly({-roots[next++], 1}));
            return p;
        };
        // f has leading coefficient 1, g one from 1 to 5 and h one from -1 to -5. The constant
        // factors and the negative sign must not leak into the gcd.
        const P f = with_roots(1 + rng() % 4, 1);
        const P g = with_roots(1 + rng() % 4, 1 + static_cast<stype>(rng() % 5));
        const P h = with_roots(1 + rng() % 4, -1 - static_cast<stype>(rng() % 5));
        const P common = P::gcd(multiply(f, g), multiply(f, h));
        // A gcd is fixed only up to a constant factor, but f is monic and the result is compared
        // as text, so the test also pins the scale and the sign: a positive top coefficient with
        // no common content left.
        EXPECT_EQ(text(common), text(f)) << text(f) << " | " << text(g) << " | " << text(h);
    }
}

}  // namespace
}  // namespace integer_polynomial_test
}  // namespace kvp::Polynomials
