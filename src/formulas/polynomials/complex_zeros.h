// Exact isolation of the zeros of an integer polynomial in the closed upper
// half-plane: real zeros in unit intervals, non-real ones in unit squares or
// on unit segments of grid lines, Gaussian integers at exact points. Counts
// come from Cauchy indices along box edges, so nothing is ever rounded. An
// exact zero met on a line leaves the square-free form as a thrown SimpleInt
// (real axis) or ComplexInt; only the factor-list form catches it.
// Plain values used by one thread.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "formulas/polynomials/integer_polynomial.h"
#include "formulas/polynomials/simple_int.h"
#include "formulas/polynomials/sturm.h"

namespace kvp::Polynomials {

// The closed box [x0, x1] x [y0, y1]; x0 = x1 or y0 = y1 for segments and
// points (see isolate_zeros_square_free).
struct ZeroBoxKey {
    SimpleInt x0, x1, y0, y1;
};

struct ZeroBoxKeyLess {
    bool operator()(const ZeroBoxKey& a, const ZeroBoxKey& b) const;
};

using ZeroBoxMap = std::map<ZeroBoxKey, uint64_t, ZeroBoxKeyLess>;

// Distinct zeros on the whole line, and in (a, b] of its parameter.
uint64_t count_complex_zeros_inside(const ComplexLine& line);
uint64_t count_complex_zeros_inside(const ComplexLine& line, const SimpleInt& a, const SimpleInt& b);

// From the Cauchy index of a box boundary and the zeros on it.
uint64_t compute_inside_zeros(int64_t index, int64_t edge_zeros);

// Zeros strictly inside [x0, x1] x [y0, y1], whose edges are given as lines
// traversed clockwise: up at x0, down at x1, leftward at y0, rightward at y1.
uint64_t count_zeros_inside_rectangle(const SimpleInt& x0, const ComplexLine& left, const SimpleInt& x1,
                                      const ComplexLine& right, const SimpleInt& y0, const ComplexLine& bottom,
                                      const SimpleInt& y1, const ComplexLine& top);
uint64_t count_zeros_in_rectangle(const IntegerPolynomial& P, const SimpleInt& x0, const SimpleInt& x1,
                                  const SimpleInt& y0, const SimpleInt& y1);

// Entries of map, emptied first, for the square-free P:
//   (x0, x0 + 1, 0, 0)        real zeros in [x0, x0 + 1)
//   (x0, x0 + 1, y0, y0 + 1)  zeros strictly inside the unit square
//   (x0, x0 + 1, J, J)        zeros on y = J with real part in (x0, x0 + 1]
//   (U, U, y0, y0 + 1)        zeros on x = U with imaginary part in (y0, y0 + 1]
// Exact integer zeros are thrown (SimpleInt, or ComplexInt with positive
// imaginary part). Degree 16 and up with non-real zeros prints a warning.
void isolate_zeros_square_free(ZeroBoxMap& map, const IntegerPolynomial& P);

// x1 of the first box [-x1, x1] x [0, x1], x1 = 2, 4, 8, ..., that holds
// pairs zeros of P strictly inside; AlgorithmFailedException once x1 passes
// the Cauchy bound of P without it.
SimpleInt first_box_half_width(const IntegerPolynomial& P, uint64_t pairs);

// Zeros of the product of factor^multiplicity, weighted by multiplicity,
// exact zeros as (x, x, 0, 0) and (a, a, b, b). Takes entries from the back
// and leaves the list empty.
ZeroBoxMap isolate_factor_zeros(std::vector<SquareFreeFactor>& factors);

}  // namespace kvp::Polynomials
