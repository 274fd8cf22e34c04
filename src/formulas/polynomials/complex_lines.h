// A polynomial with integer coefficients followed along a vertical or
// horizontal line through integer points: its real and imaginary parts there
// as exact polynomials in the line's parameter t, so that zero counting on
// box edges stays in integers.
#pragma once

#include <cstdint>

#include "formulas/polynomials/integer_polynomial.h"
#include "formulas/polynomials/simple_int.h"
#include "formulas/polynomials/sturm.h"

namespace kvp::Polynomials {

// P(point(t)) = real(t) + i imag(t), both trimmed.
LineParts vertical_line_up(const IntegerPolynomial& P, const SimpleInt& a);       // a + i t
LineParts vertical_line_down(const IntegerPolynomial& P, const SimpleInt& a);     // a - i t
LineParts horizontal_line_right(const IntegerPolynomial& P, const SimpleInt& c);  // t + i c
LineParts horizontal_line_left(const IntegerPolynomial& P, const SimpleInt& c);   // -t + i c

// Only the real part of P(v + i t), respectively P(t + i c).
IntegerPolynomial vertical_line_real_part(const IntegerPolynomial& P, uint64_t v);
IntegerPolynomial vertical_line_real_part(const IntegerPolynomial& P, const SimpleInt& v);
IntegerPolynomial horizontal_line_real_part(const IntegerPolynomial& P, uint64_t c);
IntegerPolynomial horizontal_line_real_part(const IntegerPolynomial& P, const SimpleInt& c);

// C(n, k) for k <= n, held in a process-wide cache of half rows that is never
// emptied, so the reference stays valid. The cache has no lock: only the
// single thread that analyses a formula may call it.
const SimpleInt& cached_binomial_coefficient(uint64_t n, uint64_t k);

}  // namespace kvp::Polynomials
