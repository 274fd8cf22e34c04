// Mode B of the BBP summation: Mode A with one more reduction after every
// powering step, which keeps divisors up to 2^51 - 1 exact.
#pragma once

#include <cstdint>

#include "stress/bbp/bbp_summer.h"
#include "stress/bbp/fraction_float.h"

namespace kvp::BBPv2 {

class SummerFP51 final : public Summer {
public:
    void add_term(FractionFloat& acc, uint64_t m, int64_t e) const override;
    void add_range(FractionFloat& acc, uint64_t start, uint64_t end, Term t) const override;
};

// "Maximum coefficient size of 2^51 has been exceeded." as a warning when
// the divisor is above 2^51 - 1.
void warn_coefficient_size_51(uint64_t divisor);

}  // namespace kvp::BBPv2
