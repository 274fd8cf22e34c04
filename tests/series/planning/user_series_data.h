// Polynomial data of a user series built by hand for the tests below the
// formula layer: the coefficient lists, the binary form's power and the size
// models from the zero boxes the isolation would give, filled straight into
// the fields the series read.
#pragma once

#include <cmath>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "numbers/double_double.h"
#include "series/planning/polynomial_sizer.h"

namespace kvp::test {

inline ZeroBox zero_box(__int128 rl, __int128 ru, __int128 il, __int128 iu, uint64_t m = 1) {
    return {rl, ru, il, iu, m};
}

// A polynomial (constant term first) with the boxes of its zeros.
struct BoxedPolynomial {
    std::vector<int64_t> coefficients;
    std::vector<ZeroBox> zeros;
};

class TestUserSeriesData : public UserSeriesData {
public:
    // Descending form (power 0) or binary form (power >= 1: its terms carry
    // power ln 2 each in Q's model).
    TestUserSeriesData(const BoxedPolynomial& p, const BoxedPolynomial& q, uint64_t power = 0) {
        set_size_model(p.coefficients.size(), q.coefficients.size(), sizer(q, power));
        P_ = p.coefficients;
        Q_ = q.coefficients;
        power_ = power;
    }
    // Hypergeometric form.
    TestUserSeriesData(const BoxedPolynomial& p, const BoxedPolynomial& q, const BoxedPolynomial& r)
        : TestUserSeriesData(p, q) {
        R_ = r.coefficients;
        r_sizer_ = sizer(r, 0);
    }

private:
    static std::unique_ptr<PolynomialTermSizer> sizer(const BoxedPolynomial& x, uint64_t power) {
        const double lead = std::fabs(static_cast<double>(x.coefficients.back()));
        const DoubleDouble extra = dd_mul(dd_from_u64(power), dd_ln2());
        return std::make_unique<PolynomialTermSizer>(x.zeros, dd_from_double(lead), extra);
    }
};

// The samples the evaluators are checked with.
// J0(2) = 1 + S: P = 1, Q = -x^2 (a double zero at 0).
inline TestUserSeriesData bessel_j0_data() {
    return TestUserSeriesData({{1}, {}}, {{0, 0, -1}, {zero_box(0, 0, 0, 0, 2)}});
}

// Pi = (15 S + 47) / 15, Q = (8x + 1)(2x + 1)(8x + 5)(4x + 3), power 4.
inline TestUserSeriesData pi_bbp_data() {
    const ZeroBox near_zero = zero_box(-1, 0, 0, 0);
    return TestUserSeriesData({{47, 151, 120}, {}},
                              {{15, 194, 712, 1024, 512}, {near_zero, near_zero, near_zero, near_zero}}, 4);
}

// Zeta(3) = (5 S + 5) / 4, Q = 2 (x + 1)^2 (2x + 1), R = -x^3.
inline TestUserSeriesData zeta3_apery_data() {
    return TestUserSeriesData({{1}, {}}, {{2, 8, 10, 4}, {zero_box(-1, -1, 0, 0, 2), zero_box(-1, 0, 0, 0)}},
                              {{0, 0, 0, -1}, {zero_box(0, 0, 0, 0, 3)}});
}

}  // namespace kvp::test
