// Mode C of the BBP summation: divisors up to 2^61 - 1, residues as signed
// 64-bit integers, quotients estimated in double-double from the divisor's
// reciprocal and remainders taken exactly in wrapping 64-bit arithmetic.
#pragma once

#include <cstdint>

#include "stress/bbp/bbp_summer.h"
#include "stress/bbp/fraction_float.h"

namespace kvp::BBPv2 {

class SummerSD61 final : public Summer {
public:
    void add_term(FractionFloat& acc, uint64_t m, int64_t e) const override;
    void add_range(FractionFloat& acc, uint64_t start, uint64_t end, Term t) const override;
};

// "Maximum coefficient size of 2^61 has been exceeded." as a warning when
// the divisor is above 2^61 - 1.
void warn_coefficient_size_61(uint64_t divisor);

}  // namespace kvp::BBPv2
