/*
 * Validates the coefficient lists of the series forms and turns them into term-size models. Each
 * constructor runs check_lists, converts the lists to exact polynomials, has make_sizer isolate
 * their zeros, and takes the lists over as its last step. A constructor that throws therefore
 * leaves the caller's lists as they were. The hypergeometric form also proves its convergence
 * bound before it builds a sizer, by showing that two integer polynomials have no real zero beyond
 * 1.
 */
#include "formulas/polynomials/series_poly_data.h"

#include <cmath>
#include <string>
#include <utility>

#include "core/exceptions.h"
#include "formulas/polynomials/complex_zeros.h"
#include "formulas/polynomials/real_zeros.h"
#include "formulas/polynomials/sturm.h"
#include "numbers/dd_parse.h"

namespace kvp::Polynomials {

namespace {

constexpr const char* convergence_function = "SeriesHypergeometric_PolyData::enforce_convergence()";
constexpr const char* requirement =
    "Series does not meet convergence requirements.\nRequirement: |R(x)/Q(x)| < 0.75  for all x >= 1\n\n";

void refuse(const char* function, const char* message) {
    throw InvalidParametersException(function, message);
}

void check_polynomial(const char* function, const CoefficientList& list, const char* zero_message) {
    if (list.empty()) refuse(function, zero_message);
}

void check_top(const char* function, const CoefficientList& list, const char* message) {
    if (list.back() == 0) refuse(function, message);
}

// Checked after the table of each form, before anything is analysed.
void check_length(const char* function, const CoefficientList& list) {
    if (list.size() > max_series_coefficients) refuse(function, "Polynomial degree limit is 62.");
}

// The checks of every form in their order; R only in the hypergeometric one.
void check_lists(const char* function, const CoefficientList& P, const CoefficientList& Q,
                 const CoefficientList* R) {
    // The emptiness and size tests must stay ahead of check_top, which reads list.back() and so
    // needs at least one entry.
    check_polynomial(function, P, "Polynomial P(x) is zero.");
    if (R != nullptr) check_polynomial(function, *R, "Polynomial R(x) is zero.");
    if (Q.size() < 2) refuse(function, "Polynomial Q(x) must be degree 1 or higher.");
    check_top(function, P, "Polynomial P(x) has a zero top coefficient.");
    check_top(function, Q, "Polynomial Q(x) has a zero top coefficient.");
    if (R != nullptr) check_top(function, *R, "Polynomial R(x) has a zero top coefficient.");
    check_length(function, P);
    check_length(function, Q);
    if (R != nullptr) check_length(function, *R);
}

__int128 bound_of(const SimpleInt& x) {
    return zero_bound_from_words(x.is_negative(), x.words(), x.length());
}

// The first zero of D with an upper end above 1 fails with message + end.
void refuse_zero_beyond_one(IntegerPolynomial D, const std::string& message) {
    std::vector<SquareFreeFactor> factors = square_free_decomposition(std::move(D));
    const RealZeroMap zeros = isolate_factor_real_zeros(factors);
    const SimpleInt one(1);
    // The keys are sorted, so the first hit is the lowest offending one, and the message names its
    // upper end. A zero at 1.5 has the key (1, 2) and is refused with 2; one at 2/3 has the key
    // (0, 1) and passes.
    for (const auto& [key, count] : zeros) {
        if (key.second > one) {
            throw InvalidParametersException(convergence_function, message + key.second.to_string() + ".");
        }
    }
}

}  // namespace

IntegerPolynomial polynomial_of_coefficients(const CoefficientList& coefficients) {
    IntegerPolynomial p(coefficients.size());
    for (uint64_t i = 0; i < coefficients.size(); i++) p[i].set_sW(coefficients[i]);
    return p;
}

const DoubleDouble& ln2_dd() {
    static const DoubleDouble value = parse_dd_decimal("0.6931471805599453094172321214581765680755");
    return value;
}

std::unique_ptr<PolynomialTermSizer> make_sizer(const char* name, IntegerPolynomial Q, const DoubleDouble& extra) {
    // The leading coefficient is read here because Q is moved away below. DoubleDouble lists its
    // low part first, so the negation on the next line keeps that order while it makes c an
    // absolute value.
    DoubleDouble c = Q.back().to_double_double();
    if (c.hi < 0 || (c.hi == 0 && c.lo < 0)) c = {-c.lo, -c.hi};

    std::vector<SquareFreeFactor> factors = square_free_decomposition(std::move(Q));
    const ZeroBoxMap zeros = isolate_factor_zeros(factors);

    std::vector<ZeroBox> boxes;
    boxes.reserve(zeros.size());
    for (const auto& [key, count] : zeros) {
        // Only an exact real point above 0 is refused, because there the polynomial vanishes at an
        // integer x. An exact zero at 0 or at a negative integer is kept as an ordinary box.
        if (key.y1.is_zero() && key.x0 == key.x1 && key.x0.sign() > 0) {
            throw InvalidParametersException(
                "make_sizer()", std::string("Polynomial ") + name + " is zero at x = " + key.x0.to_string() + ".");
        }
        boxes.push_back({bound_of(key.x0), bound_of(key.x1), bound_of(key.y0), bound_of(key.y1), count});
    }
    return std::make_unique<PolynomialTermSizer>(boxes, c, extra);
}

SeriesHyperdescent_PolyData::SeriesHyperdescent_PolyData(CoefficientList&& P, CoefficientList&& Q) {
    check_lists("SeriesHyperdescent_PolyData()", P, Q, nullptr);

    // Sizes and polynomial are taken while the lists still hold their entries; the moves must stay
    // below this call.
    set_size_model(P.size(), Q.size(), make_sizer("Q(x)", polynomial_of_coefficients(Q), DoubleDouble{0.0, 0.0}));
    P_ = std::move(P);
    Q_ = std::move(Q);
}

SeriesBinaryBBP_PolyData::SeriesBinaryBBP_PolyData(uint64_t power, CoefficientList&& P, CoefficientList&& Q) {
    constexpr const char* f = "SeriesBinaryBBP_PolyData()";
    if (power == 0) refuse(f, "Power cannot be zero.");
    if (power > 1024) refuse(f, "Power cannot be larger than 1024.");
    check_lists(f, P, Q, nullptr);

    // power ln 2, the rounding of the high product kept.
    const DoubleDouble& ln2 = ln2_dd();
    const double p = static_cast<double>(power);
    // power is at most 1024, so p is exact. The fused step recovers what rounding took from hi,
    // the next one adds the low part of ln 2, and s with its remainder restores a pair whose high
    // part is the rounded sum.
    const double hi = p * ln2.hi;
    const double err = std::fma(p, ln2.hi, -hi);
    const double lo = std::fma(p, ln2.lo, err);
    const double s = hi + lo;
    const DoubleDouble extra{lo - (s - hi), s};

    set_size_model(P.size(), Q.size(), make_sizer("Q(x)", polynomial_of_coefficients(Q), extra));
    power_ = power;
    P_ = std::move(P);
    Q_ = std::move(Q);
}

SeriesHypergeometric_PolyData::SeriesHypergeometric_PolyData(CoefficientList&& P, CoefficientList&& Q,
                                                             CoefficientList&& R) {
    check_lists("SeriesHypergeometric_PolyData()", P, Q, &R);

    IntegerPolynomial r = polynomial_of_coefficients(R);
    IntegerPolynomial q = polynomial_of_coefficients(Q);
    // r and q are passed by value, so the scaling by 4 and 3 inside does not reach the copies that
    // the sizers use. R's sizer is built first, so a refused zero of R is reported before one of
    // Q.
    enforce_convergence(r, q);
    std::unique_ptr<PolynomialTermSizer> r_sizer = make_sizer("R(x)", std::move(r), DoubleDouble{0.0, 0.0});
    set_size_model(P.size(), Q.size(), make_sizer("Q(x)", std::move(q), DoubleDouble{0.0, 0.0}));
    r_sizer_ = std::move(r_sizer);
    P_ = std::move(P);
    Q_ = std::move(Q);
    R_ = std::move(R);
}

void SeriesHypergeometric_PolyData::enforce_convergence(IntegerPolynomial R, IntegerPolynomial Q) {
    // Scaling turns the 0.75 test into integers without rounding; the products may pass 64 bits,
    // which SimpleInt holds. For R = 1 and Q = 2x it compares 4 with 6x.
    for (SimpleInt& c : R) c.mul_sW(4);
    for (SimpleInt& c : Q) c.mul_sW(3);

    // Passing this test also shows that neither 3Q - 4R nor 3Q + 4R is the zero polynomial or
    // vanishes at 1, since either case would give a = b. With R = 3 and Q = 4x both sides are 12
    // at x = 1, and the series is refused.
    const SimpleInt a = magnitude(IntegerPolynomial::evaluate(R, stype{1}));
    const SimpleInt b = magnitude(IntegerPolynomial::evaluate(Q, stype{1}));
    if (a >= b) {
        throw InvalidParametersException(convergence_function,
                                         std::string(requirement) + "|R(x)/Q(x)| >= 0.75 at x = 1.");
    }

    // Past x = 1 the ratio reaches 0.75 only at a zero of 3Q - 4R, and -0.75
    // only at one of 3Q + 4R; a zero of Q lies beyond one of them.
    IntegerPolynomial D = Q;
    // With R = 1 and Q = 2x, D is 6x - 4 with its zero at 2/3, and the sum below is 6x + 4 with
    // its zero at -2/3, so both pass.
    IntegerPolynomial::sub(D, R);
    refuse_zero_beyond_one(std::move(D), std::string(requirement) + "R(x)/Q(x) >= 0.75 at or around x = ");
    IntegerPolynomial S = std::move(Q);
    IntegerPolynomial::add(S, R);
    refuse_zero_beyond_one(std::move(S), std::string(requirement) + "R(x)/Q(x) <= -0.75 at or around x = ");
}

}  // namespace kvp::Polynomials
