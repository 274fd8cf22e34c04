// Exact real-zero counting: Sturm sequences built by fraction-free
// pseudo-division, their sign changes at points and at the infinities, the
// square-free decomposition, and a polynomial along a line of the complex
// plane prepared for Cauchy-index counts. A probe point that is an exact zero
// is thrown as the SimpleInt itself by the checked counts; only the
// zero-isolation drivers catch it. Plain values used by one thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "formulas/polynomials/integer_polynomial.h"

namespace kvp::Polynomials {

// P0, P1, ...: every member trimmed and non-empty, P0 the polynomial examined.
class SturmSequence : public std::vector<IntegerPolynomial> {
public:
    // Appends P0, P1 and the primitive negated remainders that follow.
    static void generate(SturmSequence& seq, IntegerPolynomial P0, IntegerPolynomial P1);
    static SturmSequence of_polynomial(IntegerPolynomial P);
    // For Cauchy-index counts of Q / P.
    static SturmSequence of_pair(IntegerPolynomial P, IntegerPolynomial Q);

    // Changes at x (a change into zero counts, one out of zero does not);
    // sign0 receives the sign of P0(x).
    static int64_t sign_changes(const SturmSequence& seq, stype x, int& sign0);
    static int64_t sign_changes(const SturmSequence& seq, const SimpleInt& x, int& sign0);
    // As sign_changes, but throws x as a SimpleInt when P0(x) = 0.
    static int64_t sign_changes_checked(const SturmSequence& seq, stype x);
    static int64_t sign_changes_checked(const SturmSequence& seq, const SimpleInt& x);
    // Distinct zeros of P0 in [a, b], a < b.
    static int64_t count_zeros_in(const SturmSequence& seq, const SimpleInt& a, const SimpleInt& b);
    static int64_t changes_at_plus_infinity(const SturmSequence& seq);
    static int64_t changes_at_minus_infinity(const SturmSequence& seq);
};

struct SquareFreeFactor {
    int64_t multiplicity;
    SturmSequence sequence;  // its first member is the factor

    SquareFreeFactor(int64_t multiplicity, IntegerPolynomial factor)
        : multiplicity(multiplicity), sequence(SturmSequence::of_polynomial(std::move(factor))) {}
    SquareFreeFactor(int64_t multiplicity, SturmSequence sequence)
        : multiplicity(multiplicity), sequence(std::move(sequence)) {}

    // Diagnostic text: the factor with its power, then its sequence.
    std::string to_string(uint64_t indent) const;
};

// Entries in increasing multiplicity; the product of factor^multiplicity is P
// over its signed content, which content receives when given.
std::vector<SquareFreeFactor> square_free_decomposition(IntegerPolynomial P, SimpleInt* content = nullptr);

// Real zeros in [a, b] counted with multiplicity.
int64_t count_real_zeros_with_multiplicity(const std::vector<SquareFreeFactor>& factors, const SimpleInt& a,
                                           const SimpleInt& b);
int64_t count_real_zeros_with_multiplicity(const IntegerPolynomial& P, const SimpleInt& a, const SimpleInt& b);

// A polynomial along a line: its real and imaginary parts in the line's
// parameter.
struct LineParts {
    IntegerPolynomial real;
    IntegerPolynomial imag;
};

// The pair sequence of (R, I) with their common factor G divided out, and the
// Sturm sequence of G when G is not constant (else empty): its real zeros are
// the polynomial's zeros on the line.
class ComplexLine {
public:
    ComplexLine(IntegerPolynomial R, IntegerPolynomial I);
    explicit ComplexLine(LineParts&& parts) : ComplexLine(std::move(parts.real), std::move(parts.imag)) {}

    // Diagnostic text, each line starting with indent blanks.
    std::string to_string(uint64_t indent) const;

    SturmSequence pair_sequence;
    SturmSequence gcd_sequence;
};

}  // namespace kvp::Polynomials
