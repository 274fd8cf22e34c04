// ln |Q(1) ... Q(n)| of an integer polynomial, exact to 256 bits by GMP and
// MPFR, and a table of polynomials with the boxes their zero isolation gives:
// the oracle of the term-size models and of what builds them.
#pragma once

#include <gmp.h>
#include <mpfr.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "series/planning/polynomial_sizer.h"

namespace kvp::test {

inline ZeroBox box(__int128 rl, __int128 ru, __int128 il, __int128 iu, uint64_t m = 1) {
    return {rl, ru, il, iu, m};
}

// ln |Q(1) ... Q(n)| with 256-bit products of the exact values, their
// logarithm taken every 1024 terms.
class ExactLogProduct {
public:
    explicit ExactLogProduct(std::vector<int64_t> coefs) : coefs_(std::move(coefs)) {
        mpz_inits(value_, power_, nullptr);
        mpfr_inits2(256, product_, log_, sum_, (mpfr_ptr)nullptr);
        mpfr_set_ui(product_, 1, MPFR_RNDN);
        mpfr_set_zero(sum_, 1);
    }
    ~ExactLogProduct() {
        mpz_clears(value_, power_, nullptr);
        mpfr_clears(product_, log_, sum_, (mpfr_ptr)nullptr);
    }
    // Takes the terms up to n in.
    double advance_to(uint64_t n) {
        for (; k_ < n;) {
            ++k_;
            mpz_set_ui(value_, 0);
            for (size_t i = coefs_.size(); i-- > 0;) {
                mpz_mul_ui(value_, value_, k_);
                mpz_set_si(power_, coefs_[i]);
                mpz_add(value_, value_, power_);
            }
            mpz_abs(value_, value_);
            mpfr_mul_z(product_, product_, value_, MPFR_RNDN);
            if (k_ % 1024 == 0) flush();
        }
        flush();
        return mpfr_get_d(sum_, MPFR_RNDN);
    }

private:
    void flush() {
        mpfr_log(log_, product_, MPFR_RNDN);
        mpfr_add(sum_, sum_, log_, MPFR_RNDN);
        mpfr_set_ui(product_, 1, MPFR_RNDN);
    }
    std::vector<int64_t> coefs_;
    uint64_t k_ = 0;
    mpz_t value_, power_;
    mpfr_t product_, log_, sum_;
};

struct PolynomialCase {
    const char* name;
    std::vector<int64_t> coefs;  // lowest degree first
    std::vector<ZeroBox> zeros;  // as the isolation boxes them
};

inline const std::vector<PolynomialCase>& polynomial_cases() {
    static const std::vector<PolynomialCase> cases = {
        {"x", {0, 1}, {box(0, 0, 0, 0)}},
        {"2x-1", {-1, 2}, {box(0, 1, 0, 0)}},
        {"x^2+100", {100, 0, 1}, {box(0, 0, 10, 10)}},
        {"x^5-x-1", {-1, -1, 0, 0, 0, 1}, {box(-1, 0, 0, 1), box(0, 1, 1, 2), box(1, 2, 0, 0)}},
        {"x^2-4x+5", {5, -4, 1}, {box(2, 2, 1, 1)}},
        {"2x-7", {-7, 2}, {box(3, 4, 0, 0)}},
        {"(x+5)^2 (3x+7)", {175, 145, 37, 3}, {box(-5, -5, 0, 0, 2), box(-3, -2, 0, 0)}},
    };
    return cases;
}

}  // namespace kvp::test
