// Two MPFR values that agree to a number of 64-bit words, for the tests
// that compare a series value with another run or an oracle.
#pragma once

#include <gtest/gtest.h>
#include <mpfr.h>

#include <cstdint>

#include "support/mpfr_number.h"

namespace kvp::test {

// |x - y| <= |y| 2^(-64 words).
inline ::testing::AssertionResult agrees_in_words(mpfr_srcptr x, mpfr_srcptr y, uint64_t words) {
    Mpfr d(mpfr_get_prec(x));
    mpfr_sub(d.v, x, y, MPFR_RNDN);
    mpfr_abs(d.v, d.v, MPFR_RNDN);
    mpfr_mul_2ui(d.v, d.v, 64 * words, MPFR_RNDN);
    if (mpfr_cmpabs(d.v, y) <= 0) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "off by more than 2^-" << 64 * words;
}

}  // namespace kvp::test
