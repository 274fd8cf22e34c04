// The polynomial data of the three user series forms: their coefficient
// lists, checked once when a formula loads, the exact proof that a
// hypergeometric series converges fast enough (|R(x)/Q(x)| < 0.75 for every
// x >= 1, decided on integers), and the term-size models of the polynomials
// that divide or multiply the terms, built from their isolated zeros. The
// series and its planner read them through the base UserSeriesData.
// Immutable once built; the one shared value, ln 2, is set up under the
// function-local static guard.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "formulas/polynomials/integer_polynomial.h"
#include "numbers/double_double.h"
#include "series/planning/polynomial_sizer.h"

namespace kvp::Polynomials {

// Signed coefficients, constant term first, the top coefficient last.
using CoefficientList = std::vector<int64_t>;

// More coefficients than this are refused before any analysis: the zero
// isolation of a longer polynomial has no useful bound on its time.
constexpr uint64_t max_series_coefficients = 63;

// Each coefficient exactly, -2^63 included; 0 becomes an empty value.
IntegerPolynomial polynomial_of_coefficients(const CoefficientList& coefficients);

// ln 2 in double-double.
const DoubleDouble& ln2_dd();

// The size model of Q's products from its zeros in the closed upper
// half-plane, with extra added to the logarithm of every term. name ("Q(x)",
// "R(x)") appears in the message that refuses a zero at a positive integer.
std::unique_ptr<PolynomialTermSizer> make_sizer(const char* name, IntegerPolynomial Q, const DoubleDouble& extra);

// Terms P(k) / Q(k) of the descending form.
class SeriesHyperdescent_PolyData : public UserSeriesData {
public:
    SeriesHyperdescent_PolyData() = default;
    // Takes the lists over; InvalidParametersException when they fail a check.
    SeriesHyperdescent_PolyData(CoefficientList&& P, CoefficientList&& Q);
};

// Terms P(k) / (Q(k) 2^(power k)) of the binary form; power in 1 ... 1024.
class SeriesBinaryBBP_PolyData : public UserSeriesData {
public:
    SeriesBinaryBBP_PolyData() = default;
    SeriesBinaryBBP_PolyData(uint64_t power, CoefficientList&& P, CoefficientList&& Q);
};

// Terms P(k) R(1) ... R(k) / (Q(1) ... Q(k)) of the hypergeometric form.
class SeriesHypergeometric_PolyData : public UserSeriesData {
public:
    SeriesHypergeometric_PolyData() = default;
    SeriesHypergeometric_PolyData(CoefficientList&& P, CoefficientList&& Q, CoefficientList&& R);

    // Proves |R(x)/Q(x)| < 0.75 for all real x >= 1 as |4R(x)| < |3Q(x)|;
    // InvalidParametersException naming where it fails.
    static void enforce_convergence(IntegerPolynomial R, IntegerPolynomial Q);
};

}  // namespace kvp::Polynomials
