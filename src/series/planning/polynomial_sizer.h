// Size models of the products of an integer polynomial's values,
// ln |Q(1) Q(2) ... Q(n)|, built from its leading coefficient and the
// isolating boxes of its zeros: real zeros by Stirling's log-gamma, complex
// pairs by the complex Stirling formula, zeros near 0 as a factorial. Beside
// them the size questions of a user series' polynomial data, answered from
// the model of its denominator.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "numbers/double_double.h"
#include "series/planning/series_estimator.h"
#include "series/series.h"

namespace kvp {

// An isolating box of a zero in the closed upper half-plane, real part in
// [rl, ru] and imaginary part in [il, iu], with the zero's multiplicity. The
// exact integers of the zero isolation live above this layer; their bounds
// come here as 128-bit integers (zero_bound_from_words), each of magnitude
// below 2^126 so that two of them add without overflow.
struct ZeroBox {
    __int128 rl = 0;
    __int128 ru = 0;
    __int128 il = 0;
    __int128 iu = 0;
    uint64_t multiplicity = 0;
};

// A sign-magnitude integer (magnitude words least significant first) as a
// bound; InvalidParametersException "zero_bound_from_words()" when its
// magnitude reaches 2^126.
__int128 zero_bound_from_words(bool negative, const uint64_t* words, uint64_t length);

// A factor (k - r)^m of the terms for a real zero r of multiplicity m.
struct PochhammerRealSizer {
    PochhammerRealSizer(const DoubleDouble& r, const DoubleDouble& m);

    RealPochhammerFactor kernel() const { return {shift_dd, coef_dd}; }

    // Set when the term's magnitude passes 2^50, where double rounding would
    // show in the word counts.
    uint8_t use_dd = 0;
    double shift = 0;
    double offset = 0;
    double coef = 0;
    DoubleDouble shift_dd{};
    // The model's value at n = 0, so that the term vanishes there.
    DoubleDouble offset_dd{};
    DoubleDouble coef_dd{};
};

// A factor ((k - x0)^2 + y0^2)^m for the zeros x0 +- i y0 of multiplicity m.
// InvalidParametersException "PochhammerComplexPairSizer()" when x0 + i y0
// lies inside the unit circle or y0 passes 2^50.
struct PochhammerComplexPairSizer {
    PochhammerComplexPairSizer(const DoubleDouble& x0, const DoubleDouble& y0, const DoubleDouble& m);

    ComplexPairFactor kernel() const { return {x0_dd, y0, y0_squared_dd, two_y0, offset_dd, coef_dd}; }

    uint8_t use_dd = 0;
    double x0 = 0;
    double y0 = 0;
    double y0_squared = 0;
    double two_y0 = 0;
    double offset = 0;
    double coef = 0;
    DoubleDouble x0_dd{};
    DoubleDouble y0_dd{};
    DoubleDouble y0_squared_dd{};
    DoubleDouble two_y0_dd{};
    DoubleDouble offset_dd{};
    DoubleDouble coef_dd{};
};

// S(x) = x ln|lead| + x extra + the terms of the zeros; read-only once built.
struct PolynomialTermSizer {
    struct ZeroRoots {
        double count;
        DoubleDouble count_dd;
    };

    // Zeros in the order the isolation gives them; a box inside the unit
    // square counts as zeros at 0 (the factor k - r taken as k), each complex
    // zero stands for its conjugate pair. InvalidParametersException
    // "PolynomialTermSizer()" for a box below the real axis.
    PolynomialTermSizer(const std::vector<ZeroBox>& roots, const DoubleDouble& lead, const DoubleDouble& extra);

    double linear_coef = 0;
    DoubleDouble linear_coef_dd{};
    std::unique_ptr<ZeroRoots> zero_roots;
    std::vector<PochhammerRealSizer> real_factors;
    std::vector<PochhammerComplexPairSizer> pair_factors;
};

// S(x) and S(b) - S(a), in double and in double-double. The double forms
// hand each factor whose magnitude passes 2^50 to the double-double
// kernels; the double-double range uses them for every factor.
double sizer_log_size(const PolynomialTermSizer& sizer, double x);
DoubleDouble sizer_log_size_dd(const PolynomialTermSizer& sizer, const DoubleDouble& x);
double sizer_log_range(const PolynomialTermSizer& sizer, double a, double b);
DoubleDouble sizer_log_range_dd(const PolynomialTermSizer& sizer, const DoubleDouble& a, const DoubleDouble& b);

// The size model of a user series' polynomial data (numerator P of degree
// dP, denominator Q of degree dQ): the size of the first n terms is Q's
// model; a range adds (dP + dQ) ln(b + 1). The data sets the model once its
// checks have passed and Q's sizer is built; it owns that sizer.
class PolynomialSeriesSizer : public TermSizer {
public:
    double log_size(double x) const override;
    DoubleDouble log_size_dd(const DoubleDouble& x) const override;
    double log_range(double a, double b) const override;
    DoubleDouble log_range_dd(const DoubleDouble& a, const DoubleDouble& b) const override;

    const PolynomialTermSizer& q_sizer() const;

protected:
    // p_count and q_count are the numbers of coefficients of P and Q.
    void set_size_model(uint64_t p_count, uint64_t q_count, std::unique_ptr<PolynomialTermSizer> q_sizer);

private:
    uint64_t degree_sum_ = 0;
    std::unique_ptr<PolynomialTermSizer> q_sizer_;
};

// What a user series reads of its polynomial data: the coefficient lists
// (constant term first, at most 63 each), the binary form's power and the
// size models. The data classes of the formula layer fill them once their
// checks have passed; a series keeps a pointer, never a copy. It lives here
// because the series cannot name the formula layer's classes.
class UserSeriesData : public PolynomialSeriesSizer {
public:
    const std::vector<int64_t>& P() const { return P_; }
    const std::vector<int64_t>& Q() const { return Q_; }
    // Empty but for the hypergeometric form.
    const std::vector<int64_t>& R() const { return R_; }
    // Bits the binary form's terms fall by per index; 0 in the other forms.
    uint64_t power() const { return power_; }
    // The model of R's products (hypergeometric form only).
    const PolynomialTermSizer& r_sizer() const;

protected:
    std::vector<int64_t> P_, Q_, R_;
    uint64_t power_ = 0;
    std::unique_ptr<PolynomialTermSizer> r_sizer_;
};

}  // namespace kvp
