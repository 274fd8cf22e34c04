// The Taylor series of e: its term count against ln(m!) in MPFR and its size
// model.
#include "series/planning/e_series.h"

#include <gtest/gtest.h>
#include <mpfr.h>

#include <cmath>
#include <cstdint>

#include "series/planning/real_oracle.h"

namespace kvp {
namespace {

// ln(m!) exactly enough, by MPFR's lngamma.
double ln_factorial_d(uint64_t m) {
    // ln(m!) is ln Gamma(m + 1), hence the argument one past m: m = 3 gives ln Gamma(4) = ln 6 =
    // 1.79.
    test::Real r = test::Real::of_u64(m + 1);
    mpfr_lngamma(r.v, r.v, MPFR_RNDN);
    return r.to_double();
}

TEST(ETaylorSeries, TermCountIsTheFirstFactorialPastTheTarget) {
    // length 0: ln 3! = 1.79 is the first past 1 nat.
    EXPECT_EQ(Series_eTaylor(false, 0).terms, 4u);
    for (uint64_t length : {1, 10, 100, 1000, 123456}) {
        SCOPED_TRACE(length);
        const Series_eTaylor s(true, length);
        // The terms run from 0 to m, so the last index is one less than their count.
        const uint64_t m = s.terms - 1;
        // Words become nats at 64 ln 2 each, plus 1 nat. Length 1 gives 45.36; ln 20! = 42.34
        // falls short and ln 21! = 45.38 passes, so m = 21 and terms = 22.
        const double target = static_cast<double>(length) * 64 * std::log(2.0) + 1;
        EXPECT_GE(ln_factorial_d(m), target * (1 - 1e-12));
        // Together with the check above this pins m exactly; the relative slack only absorbs
        // rounding of the target.
        EXPECT_LT(ln_factorial_d(m - 1), target * (1 + 1e-12));
        EXPECT_TRUE(s.alternating);
        EXPECT_EQ(s.small_range, 16);
        EXPECT_EQ(s.series_param, 10);
    }
}

TEST(ETaylorSeries, SizeModel) {
    const Series_eTaylor s(false, 100);
    EXPECT_NEAR(s.log_size(1), 1.5 * std::log(2.0) - 1 - 0.08106146679532726, 1e-15);
    EXPECT_EQ(s.log_range(7, 7), 0.0);
    EXPECT_EQ(s.log_range_size(7, 7).hi, 0.0);
    for (uint64_t n : {10, 1000, 100000}) {
        SCOPED_TRACE(n);
        // The model leaves out Stirling's 1/(12(n + 1)) term, so the tolerance shrinks with n yet
        // stays above it: 0.1 against 0.0076 at n = 10.
        EXPECT_NEAR(s.log_size(static_cast<double>(n)), ln_factorial_d(n), 1.0 / static_cast<double>(n));
        EXPECT_NEAR(s.log_size_dd(dd_from_u64(n)).hi, ln_factorial_d(n), 1.0 / static_cast<double>(n));
        EXPECT_NEAR(s.log_range_size(n, 2 * n).hi, ln_factorial_d(2 * n) - ln_factorial_d(n), 1.0 / static_cast<double>(n));
        EXPECT_NEAR(s.log_range(static_cast<double>(n), static_cast<double>(2 * n)), s.log_range_size(n, 2 * n).hi,
                    1e-9 * static_cast<double>(n));
    }
}

}  // namespace
}  // namespace kvp
