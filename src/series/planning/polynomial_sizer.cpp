/*
 * Estimates the logarithm of a product of polynomial values over a range of indices, from the
 * leading coefficient and boxes around the roots. PolynomialTermSizer sorts the roots into those
 * counted as zero, real ones and conjugate pairs; the sizer functions then add a linear part, a
 * factorial part and one part per remaining root. A root's sizer stores its value at x = 0 as an
 * offset, so that its part vanishes there, and decides once whether doubles are enough.
 * PolynomialSeriesSizer needs set_size_model before a size is asked for.
 */
#include "series/planning/polynomial_sizer.h"

#include <cmath>

#include "core/assertion.h"
#include "core/exceptions.h"

namespace kvp {

// Named so that the batched build cannot mix these with another file's.
namespace sizer_parts {

constexpr DoubleDouble kOne{0.0, 1.0};
// From 2^50 on neighbouring doubles are 0.25 apart, so subtracting two such values can lose
// fractions of a nat.
constexpr double kMagnitudeSwitch = 0x1p50;

DoubleDouble dd_negate(const DoubleDouble& x) {
    return {-x.lo, -x.hi};
}

// Exact while |v| < 2^96, far past any bound of a 64-bit polynomial.
DoubleDouble dd_from_i128(__int128 v) {
    const bool negative = v < 0;
    // Negated as unsigned, because the most negative __int128 has no positive counterpart.
    const unsigned __int128 m = negative ? -static_cast<unsigned __int128>(v) : static_cast<unsigned __int128>(v);
    const double high = static_cast<double>(static_cast<uint64_t>(m >> 64)) * 0x1p64;
    const DoubleDouble low = dd_from_u64(static_cast<uint64_t>(m));
    const DoubleDouble r = dd_add(DoubleDouble{0.0, high}, low);
    return negative ? dd_negate(r) : r;
}

// (lo + hi) / 2 truncated toward zero.
DoubleDouble box_midpoint(__int128 lo, __int128 hi) {
    // Bounds from zero_bound_from_words are below 2^126 in size, so the sum cannot overflow. The
    // box [2, 3] gives 2 and [-3, -2] gives -2.
    return dd_from_i128((lo + hi) / 2);
}

// Stirling's ln(z!) less its constant, and the reflection below -1/2.
double lf(double z) {
    return stirling_ln_factorial(z);
}
double reflected_lf(double z) {
    // The reflection turns factors left of a root into a quotient of factorials. For root 10 and x
    // = 4 the product 9 * 8 * 7 * 6 is 9!/5!, and the difference of the values at -6 and -10 is
    // -lf(5) + lf(9).
    return z >= -0.5 ? lf(z) : -lf(-1.0 - z);
}

// (L/2 - 1)(2u + 1) + 2 y0 atan2(-y0, u) at u = x - x0, L = 0 while
// u^2 + y0^2 is at most 1.
double pair_stirling(const PochhammerComplexPairSizer& pair, double x) {
    const double u = x - pair.x0;
    const double e = std::fma(u, u, pair.y0_squared);
    // Close to the root the logarithm would run towards minus infinity; holding L at 0 keeps the
    // value finite.
    const double f = e <= 1.0 ? -1.0 : std::log(e) / 2 - 1.0;
    // Twice the real part of Stirling's (z + 1/2) ln z - z at z = u - i y0, less 1. That constant
    // cancels because callers use differences.
    return f * (2 * u + 1) + pair.two_y0 * std::atan2(-pair.y0, u);
}

bool past_switch(double offset, double coef) {
    // The offset is subtracted from values of similar size, so its weighted magnitude tells how
    // many digits the cancellation can cost.
    return std::fabs(offset * coef) > kMagnitudeSwitch;
}

}  // namespace sizer_parts

namespace sp = sizer_parts;

__int128 zero_bound_from_words(bool negative, const uint64_t* words, uint64_t length) {
    // The top word must stay below 2^62, which leaves room for the sign and for adding two bounds.
    // Length 0 is accepted and means zero.
    if (length > 2 || (length == 2 && (words[1] >> 62) != 0)) {
        throw InvalidParametersException("zero_bound_from_words()", "Bound of a zero is too large.");
    }
    unsigned __int128 m = 0;
    if (length >= 1) m = words[0];
    if (length == 2) m |= static_cast<unsigned __int128>(words[1]) << 64;
    const __int128 v = static_cast<__int128>(m);
    return negative ? -v : v;
}

PochhammerRealSizer::PochhammerRealSizer(const DoubleDouble& r, const DoubleDouble& m)
    : shift(r.hi), coef(m.hi), shift_dd(r), coef_dd(m) {
    offset_dd = reflected_log_gamma(sp::dd_negate(r));
    offset = offset_dd.hi;
    use_dd = sp::past_switch(offset, coef);
}

PochhammerComplexPairSizer::PochhammerComplexPairSizer(const DoubleDouble& x0_in, const DoubleDouble& y0_in,
                                                       const DoubleDouble& m)
    : x0_dd(x0_in), y0_dd(y0_in), coef_dd(m) {
    y0_squared_dd = dd_mul(y0_dd, y0_dd);
    two_y0_dd = dd_add(y0_dd, y0_dd);
    const DoubleDouble t = dd_add(dd_mul(x0_dd, x0_dd), y0_squared_dd);
    // A root of modulus at least 1 also means that pair_stirling's hold on L changes nothing at x
    // = 0, so the offset below agrees with it.
    if (dd_less(t, sp::kOne)) {
        throw InvalidParametersException("PochhammerComplexPairSizer()", "Root too close to zero.");
    }
    // The angle below is only a double: at y0 = 2^50 an error of 2^-52 in it already costs 2 *
    // 2^50 * 2^-52 = 0.5 nats.
    if (std::fabs(y0_dd.hi) > sp::kMagnitudeSwitch) {
        throw InvalidParametersException("PochhammerComplexPairSizer()", "Imaginary part is too large.");
    }
    const DoubleDouble half_log = dd_sub(dd_mul(dd_log(t), dd_from_double(0.5)), sp::kOne);
    // pair_stirling's formula at x = 0, where u = -x0 and 2u + 1 becomes 1 - 2 x0.
    const DoubleDouble at_zero = dd_mul(half_log, dd_sub(sp::kOne, dd_add(x0_dd, x0_dd)));
    offset_dd = dd_add(at_zero, dd_mul(two_y0_dd, dd_from_double(std::atan2(-y0_dd.hi, -x0_dd.hi))));
    x0 = x0_dd.hi;
    y0 = y0_dd.hi;
    y0_squared = y0_squared_dd.hi;
    two_y0 = two_y0_dd.hi;
    offset = offset_dd.hi;
    coef = coef_dd.hi;
    use_dd = sp::past_switch(offset, coef);
}

PolynomialTermSizer::PolynomialTermSizer(const std::vector<ZeroBox>& roots, const DoubleDouble& lead,
                                         const DoubleDouble& extra) {
    linear_coef_dd = dd_add(dd_log(lead), extra);
    linear_coef = linear_coef_dd.hi;
    uint64_t count = 0;
    for (const ZeroBox& box : roots) {
        // A pair is given by its upper root alone and the conjugate is implied, which is why a
        // pair near zero counts twice below.
        if (box.il < 0) throw InvalidParametersException("PolynomialTermSizer()", "Root with negative imaginary part.");
        const bool real_near_zero = box.rl >= -1 && box.ru <= 1;
        const DoubleDouble m = dd_from_u64(box.multiplicity);
        if (box.iu == 0) {
            if (real_near_zero) {
                // Roots within 1 of zero are taken as 0, so their factors become k. For (2k + 1)^3
                // the box [-1, 0] with multiplicity 3 gives count 3, and the size is x ln 8 + 3
                // ln(x!).
                count += box.multiplicity;
            } else {
                real_factors.emplace_back(sp::box_midpoint(box.rl, box.ru), m);
            }
        } else if (real_near_zero && box.iu <= 1) {
            count += 2 * box.multiplicity;
        } else {
            pair_factors.emplace_back(sp::box_midpoint(box.rl, box.ru), sp::box_midpoint(box.il, box.iu), m);
        }
    }
    if (count > 0) {
        const DoubleDouble c = dd_from_u64(count);
        zero_roots = std::make_unique<ZeroRoots>(ZeroRoots{c.hi, c});
    }
}

double sizer_log_size(const PolynomialTermSizer& sizer, double x) {
    double s = x * sizer.linear_coef;
    if (sizer.zero_roots) s += sp::lf(x) * sizer.zero_roots->count;
    for (const PochhammerRealSizer& f : sizer.real_factors) {
        if (f.use_dd) {
            // The subtraction of the offset happens in double-double and only the small result is
            // narrowed; narrowing first would bring back the loss that use_dd avoids.
            const DoubleDouble v = reflected_log_gamma(dd_sub(dd_from_double(x), f.shift_dd));
            s += dd_mul(dd_sub(v, f.offset_dd), f.coef_dd).hi;
        } else {
            s += (sp::reflected_lf(x - f.shift) - f.offset) * f.coef;
        }
    }
    for (const PochhammerComplexPairSizer& p : sizer.pair_factors) {
        if (p.use_dd) {
            s += complex_pair_log_size(p.kernel(), dd_from_double(x)).hi;
        } else {
            s += (sp::pair_stirling(p, x) - p.offset) * p.coef;
        }
    }
    return s;
}

// Ignores use_dd: every root goes through the double-double kernels.
DoubleDouble sizer_log_size_dd(const PolynomialTermSizer& sizer, const DoubleDouble& x) {
    DoubleDouble s = dd_mul(sizer.linear_coef_dd, x);
    if (sizer.zero_roots) s = dd_add(s, dd_mul(sizer.zero_roots->count_dd, dd_log_gamma(x)));
    for (const PochhammerRealSizer& f : sizer.real_factors) {
        const DoubleDouble v = reflected_log_gamma(dd_sub(x, f.shift_dd));
        s = dd_add(s, dd_mul(dd_sub(v, f.offset_dd), f.coef_dd));
    }
    for (const PochhammerComplexPairSizer& p : sizer.pair_factors) s = dd_add(s, complex_pair_log_size(p.kernel(), x));
    return s;
}

double sizer_log_range(const PolynomialTermSizer& sizer, double a, double b) {
    // The offsets are equal at both ends and drop out, so the range is built from the two end
    // values and not from two sizes.
    double s = (b - a) * sizer.linear_coef;
    if (sizer.zero_roots) s += (stirling_log_factorial(b) - stirling_log_factorial(a)) * sizer.zero_roots->count;
    for (const PochhammerRealSizer& f : sizer.real_factors) {
        if (f.use_dd) {
            s += pochhammer_log_range(f.kernel(), dd_from_double(a), dd_from_double(b)).hi;
        } else {
            s += (sp::reflected_lf(b - f.shift) - sp::reflected_lf(a - f.shift)) * f.coef;
        }
    }
    for (const PochhammerComplexPairSizer& p : sizer.pair_factors) {
        if (p.use_dd) {
            s += complex_pair_log_range(p.kernel(), dd_from_double(a), dd_from_double(b)).hi;
        } else {
            s += (sp::pair_stirling(p, b) - sp::pair_stirling(p, a)) * p.coef;
        }
    }
    return s;
}

DoubleDouble sizer_log_range_dd(const PolynomialTermSizer& sizer, const DoubleDouble& a, const DoubleDouble& b) {
    DoubleDouble s = dd_mul(dd_sub(b, a), sizer.linear_coef_dd);
    if (sizer.zero_roots) s = dd_add(s, factorial_log_range(sizer.zero_roots->count_dd, a, b));
    for (const PochhammerRealSizer& f : sizer.real_factors) s = dd_add(s, pochhammer_log_range(f.kernel(), a, b));
    for (const PochhammerComplexPairSizer& p : sizer.pair_factors) {
        s = dd_add(s, complex_pair_log_range(p.kernel(), a, b));
    }
    return s;
}

void PolynomialSeriesSizer::set_size_model(uint64_t p_count, uint64_t q_count,
                                           std::unique_ptr<PolynomialTermSizer> q_sizer) {
    // Has to come before the subtraction, where a count of 0 would wrap to 2^64 - 1.
    if (p_count == 0 || q_count == 0 || !q_sizer) invalid_function_parameters();
    // Coefficient counts are one more than degrees: counts 4 and 7 give 3 + 6 = 9.
    degree_sum_ = (p_count - 1) + (q_count - 1);
    q_sizer_ = std::move(q_sizer);
}

const PolynomialTermSizer& PolynomialSeriesSizer::q_sizer() const {
    if (!q_sizer_) assertion_failure("PolynomialSeriesSizer::q_sizer()", "No size model has been set.", "");
    return *q_sizer_;
}

const PolynomialTermSizer& UserSeriesData::r_sizer() const {
    if (!r_sizer_) assertion_failure("UserSeriesData::r_sizer()", "The series has no R(x).", "");
    return *r_sizer_;
}

double PolynomialSeriesSizer::log_size(double x) const {
    return sizer_log_size(q_sizer(), x);
}

DoubleDouble PolynomialSeriesSizer::log_size_dd(const DoubleDouble& x) const {
    return sizer_log_size_dd(q_sizer(), x);
}

double PolynomialSeriesSizer::log_range(double a, double b) const {
    // Adds (b + 1)^degree_sum_ as an allowance that log_size leaves out, so a range is not the
    // difference of two sizes. With degree sum 9 and b = 999 it is 9 ln 1000, about 62 nats or 1.4
    // words.
    return sizer_log_range(q_sizer(), a, b) + static_cast<double>(degree_sum_) * std::log1p(b);
}

DoubleDouble PolynomialSeriesSizer::log_range_dd(const DoubleDouble& a, const DoubleDouble& b) const {
    return dd_add(sizer_log_range_dd(q_sizer(), a, b), dd_mul(dd_from_u64(degree_sum_), dd_log(dd_add(b, sp::kOne))));
}

}  // namespace kvp
