/*
 * Binds the same kernel as Mode A, with its extra reduction switched on, to the shared summation
 * walk, using the limit and the warning text of mode index 1; the arithmetic itself is in the
 * kernel header.
 */
#include "stress/bbp/bbp_mode_b.h"

#include "stress/bbp/bbp_mode_a_kernel.h"
#include "stress/bbp/bbp_summer_walk.h"

namespace kvp::BBPv2 {

namespace {

constexpr const char* kWarning51 = "Maximum coefficient size of 2^51 has been exceeded.";

}  // namespace

void SummerFP51::add_term(FractionFloat& acc, uint64_t m, int64_t e) const {
    add_term_with<FpKernel<true>>(acc, m, e, kModeLimit[1], kWarning51);
}

void SummerFP51::add_range(FractionFloat& acc, uint64_t start, uint64_t end, Term t) const {
    add_range_with<FpKernel<true>>(*this, acc, start, end, t, kModeLimit[1], kWarning51);
}

void warn_coefficient_size_51(uint64_t divisor) { warn_coefficient(divisor, kModeLimit[1], kWarning51); }

}  // namespace kvp::BBPv2
