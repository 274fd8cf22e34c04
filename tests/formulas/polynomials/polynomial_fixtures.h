// Small polynomials written as word lists, their products and their text,
// for the tests of the polynomial analysis.
#pragma once

#include <initializer_list>
#include <sstream>
#include <string>

#include "formulas/polynomials/integer_polynomial.h"

namespace kvp::Polynomials::fixtures {

using P = IntegerPolynomial;

// Coefficients lowest degree first.
inline P poly(std::initializer_list<stype> c) { return P::of_words(c); }

inline P multiply(const P& a, const P& b) {
    P r(a.size() + b.size() - 1);
    for (size_t i = 0; i < a.size(); i++) {
        for (size_t j = 0; j < b.size(); j++) r[i + j].add(SimpleInt::product(a[i], b[j]));
    }
    return r;
}

inline std::string text(const P& p) {
    std::ostringstream out;
    P::print(out, p);
    return out.str();
}

}  // namespace kvp::Polynomials::fixtures
