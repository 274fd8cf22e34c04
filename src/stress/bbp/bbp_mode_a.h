// Mode A of the BBP summation: divisors up to 2^49 - 1 in double precision.
#pragma once

#include <cstdint>

#include "stress/bbp/bbp_summer.h"
#include "stress/bbp/fraction_float.h"

namespace kvp::BBPv2 {

class SummerFP49 final : public Summer {
public:
    void add_term(FractionFloat& acc, uint64_t m, int64_t e) const override;
    void add_range(FractionFloat& acc, uint64_t start, uint64_t end, Term t) const override;
};

// The terms of [start, end), every exponent negative: the digits of 1/m
// placed -e bits below the point. Modes A and B share it.
void add_range_tail(FractionFloat& acc, uint64_t start, uint64_t end, Term t);

// "Maximum coefficient size of 2^49 has been exceeded." as a warning when
// the divisor is above 2^49 - 1.
void warn_coefficient_size_49(uint64_t divisor);

}  // namespace kvp::BBPv2
