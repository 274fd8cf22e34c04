// Exact polynomials over SimpleInt coefficients, lowest degree first, with
// fraction-free pseudo-division: the dividend is scaled instead of working
// with fractions, and callers divide out contents to keep coefficients small.
// Also the binomial rows that restricting a polynomial to a line uses.
// Plain values used by one thread.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <ostream>
#include <string>
#include <vector>

#include "formulas/polynomials/simple_int.h"

namespace kvp::Polynomials {

struct ComplexInt {
    SimpleInt re;
    SimpleInt im;
};

// Coefficient of x^i at index i; the zero polynomial is empty.
class IntegerPolynomial : public std::vector<SimpleInt> {
public:
    using std::vector<SimpleInt>::vector;
    IntegerPolynomial() = default;

    static IntegerPolynomial of_words(std::initializer_list<stype> coefficients);

    // Drops zero top coefficients.
    void trim();
    // Trims, then makes the top coefficient positive.
    void normalize();
    void negate();

    // Fewer coefficients first, then by the highest differing coefficient.
    static bool less(const IntegerPolynomial& a, const IntegerPolynomial& b);

    // In place, trimmed.
    static void add(IntegerPolynomial& p, const IntegerPolynomial& q);
    static void sub(IntegerPolynomial& p, const IntegerPolynomial& q);
    // New polynomials, not trimmed.
    static IntegerPolynomial sum(const IntegerPolynomial& p, const IntegerPolynomial& q);
    static IntegerPolynomial difference(const IntegerPolynomial& p, const IntegerPolynomial& q);

    static IntegerPolynomial derivative(const IntegerPolynomial& p);
    static void derivative_in_place(IntegerPolynomial& p);

    static SimpleInt evaluate(const IntegerPolynomial& p, stype x);
    static SimpleInt evaluate(const IntegerPolynomial& p, int32_t x) { return evaluate(p, static_cast<stype>(x)); }
    static SimpleInt evaluate(const IntegerPolynomial& p, const SimpleInt& x);

    // The real part of p(i t) as a polynomial in t.
    static IntegerPolynomial real_part_on_imaginary_axis(const IntegerPolynomial& p);

    // Pseudo-division: S * A_in = Q * B + A_out with fewer coefficients in
    // A_out than B has up to its top non-zero one. Returns S (never zero, its
    // sign not normalised). Q, when given, should come in empty.
    static SimpleInt divmod(IntegerPolynomial& A, const IntegerPolynomial& B, IntegerPolynomial* Q = nullptr);
    // A = A / B; B must divide A over the integers.
    static void exact_divide(IntegerPolynomial& A, const IntegerPolynomial& B);

    // Divides p by the positive gcd of its coefficients and returns it.
    static SimpleInt content(IntegerPolynomial& p);
    // As content, signed so that p's top coefficient becomes positive.
    static SimpleInt signed_content(IntegerPolynomial& p);
    // A = primitive remainder of A by B with a positive top coefficient.
    static void reduce(IntegerPolynomial& A, const IntegerPolynomial& B);
    static IntegerPolynomial gcd(IntegerPolynomial A, IntegerPolynomial B);

    // p / (x - r) and p / ((x - z)(x - conj z)); the value must be a root.
    static IntegerPolynomial divide_root(const IntegerPolynomial& p, SimpleInt r);
    static IntegerPolynomial divide_complex_root(const IntegerPolynomial& p, ComplexInt z);

    static void print(std::ostream& out, const IntegerPolynomial& p);
};

// |x|.
SimpleInt magnitude(const SimpleInt& x);
// An integer B with |z| < B for every zero z of P, real or complex:
// 2 + max |a_i| / |a_n| (the Cauchy bound, with room for the rounding of the
// quotient); 2 for a constant.
SimpleInt cauchy_bound(const IntegerPolynomial& P);

// One line per polynomial, each after indent blanks and ended by "\r\n".
std::string print_polynomials(const std::vector<IntegerPolynomial>& list, uint64_t indent);

// C(n, 0) ... C(n, floor(n / 2)) for n >= 2; [1, 1] for n = 1, [1, 0] for 0.
std::vector<SimpleInt> binomial_row(uint64_t n);

// C(n, k) for k <= n <= 62. Its rows are cached in a process-wide map without
// a lock: only the single thread that analyses a formula may call it.
uint64_t binomial_coefficient_u64(uint64_t n, uint64_t k);

}  // namespace kvp::Polynomials
