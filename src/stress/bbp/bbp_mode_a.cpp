/*
 * Binds the double-precision kernel, without its extra reduction, to the shared summation walk,
 * together with the limit and warning text of mode index 0. add_range() also passes the summer
 * itself to the walk, while the tail function needs neither limit nor warning.
 */
#include "stress/bbp/bbp_mode_a.h"

#include "stress/bbp/bbp_mode_a_kernel.h"
#include "stress/bbp/bbp_summer_walk.h"

namespace kvp::BBPv2 {

namespace {

constexpr const char* kWarning49 = "Maximum coefficient size of 2^49 has been exceeded.";

}  // namespace

void SummerFP49::add_term(FractionFloat& acc, uint64_t m, int64_t e) const {
    add_term_with<FpKernel<false>>(acc, m, e, kModeLimit[0], kWarning49);
}

void SummerFP49::add_range(FractionFloat& acc, uint64_t start, uint64_t end, Term t) const {
    add_range_with<FpKernel<false>>(*this, acc, start, end, t, kModeLimit[0], kWarning49);
}

void add_range_tail(FractionFloat& acc, uint64_t start, uint64_t end, Term t) {
    add_range_tail_with<FpKernel<false>>(acc, start, end, t);
}

void warn_coefficient_size_49(uint64_t divisor) { warn_coefficient(divisor, kModeLimit[0], kWarning49); }

}  // namespace kvp::BBPv2
