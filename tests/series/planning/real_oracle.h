// MPFR reals at 320 bits for the oracles of the size models: values,
// Stirling's ln(n!) and the roundings the models make.
#pragma once

#include <mpfr.h>

#include <cmath>
#include <cstdint>

#include "numbers/double_double.h"

namespace kvp::test {

class Real {
public:
    Real() {
        mpfr_init2(v, 320);
        mpfr_set_zero(v, 1);
    }
    Real(double x) : Real() { mpfr_set_d(v, x, MPFR_RNDN); }
    explicit Real(const DoubleDouble& x) : Real(x.hi) { mpfr_add_d(v, v, x.lo, MPFR_RNDN); }
    static Real of_u64(uint64_t n) {
        Real r;
        mpfr_set_ui(r.v, n, MPFR_RNDN);  // unsigned long is 64-bit here
        return r;
    }
    Real(const Real& o) : Real() { mpfr_set(v, o.v, MPFR_RNDN); }
    Real& operator=(const Real& o) {
        mpfr_set(v, o.v, MPFR_RNDN);
        return *this;
    }
    ~Real() { mpfr_clear(v); }

    double to_double() const { return mpfr_get_d(v, MPFR_RNDN); }

    mpfr_t v;
};

template <int (*op)(mpfr_ptr, mpfr_srcptr, mpfr_srcptr, mpfr_rnd_t)>
Real apply(const Real& a, const Real& b) {
    Real r;
    op(r.v, a.v, b.v, MPFR_RNDN);
    return r;
}
inline Real operator+(const Real& a, const Real& b) {
    return apply<mpfr_add>(a, b);
}
inline Real operator-(const Real& a, const Real& b) {
    return apply<mpfr_sub>(a, b);
}
inline Real operator*(const Real& a, const Real& b) {
    return apply<mpfr_mul>(a, b);
}
inline Real operator/(const Real& a, const Real& b) {
    return apply<mpfr_div>(a, b);
}
inline bool operator<(const Real& a, const Real& b) {
    return mpfr_less_p(a.v, b.v);
}

inline Real ln(const Real& x) {
    Real r;
    mpfr_log(r.v, x.v, MPFR_RNDN);
    return r;
}
inline Real ln_ratio(uint64_t num, uint64_t den) {
    return ln(Real::of_u64(num)) - ln(Real::of_u64(den));
}
inline Real abs(const Real& x) {
    Real r;
    mpfr_abs(r.v, x.v, MPFR_RNDN);
    return r;
}
inline Real words_per_nat() {
    return Real(1.0) / (ln(Real(2.0)) * Real(64.0));
}
// 1 - ln(2 pi)/2
inline Real stirling_constant() {
    Real pi;
    mpfr_const_pi(pi.v, MPFR_RNDN);
    return Real(1.0) - ln(pi * Real(2.0)) * Real(0.5);
}
// (x + 1/2) ln(x + 1) - x: Stirling's ln(x!) less its constant.
inline Real stirling_t(const Real& x) {
    return (x + Real(0.5)) * ln(x + Real(1.0)) - x;
}

// |got - want| as a double.
inline double error_of(const DoubleDouble& got, const Real& want) {
    return abs(Real(got) - want).to_double();
}

// How an integer result of a model compares with the true value x: `nearest`
// is x rounded the way a double-double result becomes an integer, its high
// part (the double nearest x) rounded half to even plus its low part rounded,
// which can differ by one from x's own nearest integer once halves are finer
// than the double's spacing; `tie_distance` is how far x's fraction lies from
// one half.
struct Rounding {
    int64_t nearest;
    double tie_distance;
};

inline Rounding rounding_of(const Real& x) {
    const double hi = x.to_double();
    const double lo = (x - Real(hi)).to_double();
    Real f;
    mpfr_frac(f.v, x.v, MPFR_RNDN);
    return {int64_t(std::rint(hi)) + int64_t(std::rint(lo)), std::fabs(std::fabs(f.to_double()) - 0.5)};
}

}  // namespace kvp::test
