// Exact real-zero isolation on Sturm sequences: every real zero ends in a
// unit interval (lo, lo + 1] or at an exact integer point, with a count, and
// no value is ever rounded. A probe that hits a zero of the first member
// leaves the single-sequence forms as the thrown SimpleInt point; only the
// factor-list form catches it. Plain values used by one thread.
#pragma once

#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "formulas/polynomials/simple_int.h"
#include "formulas/polynomials/sturm.h"

namespace kvp::Polynomials {

// (lo, hi): hi = lo + 1 is the interval (lo, hi]; hi = lo is the exact zero lo.
using RealZeroKey = std::pair<SimpleInt, SimpleInt>;

struct RealZeroKeyLess {
    bool operator()(const RealZeroKey& a, const RealZeroKey& b) const {
        const int c = SimpleInt::compare(a.first, b.first);
        if (c != 0) return c < 0;
        return SimpleInt::compare(a.second, b.second) < 0;
    }
};

// Key to the number of zeros there (an exact point: its multiplicity). No
// entry holds 0.
using RealZeroMap = std::map<RealZeroKey, uint64_t, RealZeroKeyLess>;

// Adds the zeros of seq[0] in (lo, hi] to map; v_lo and v_hi are the sign
// changes at lo and hi.
void isolate_real_zeros(const SturmSequence& seq, RealZeroMap& map, const SimpleInt& lo, int64_t v_lo,
                        const SimpleInt& hi, int64_t v_hi);
// All real zeros of seq[0]. The search for bounds gives up with
// AlgorithmFailedException once it passes the Cauchy bound of seq[0].
RealZeroMap isolate_all_real_zeros(const SturmSequence& seq);
// The zeros of seq[0] in (lo, hi].
RealZeroMap isolate_real_zeros_in(const SturmSequence& seq, const SimpleInt& lo, const SimpleInt& hi);
// The real zeros of the product of factor^multiplicity, each counted with its
// multiplicity. Takes entries from the back and leaves the list empty.
RealZeroMap isolate_factor_real_zeros(std::vector<SquareFreeFactor>& factors);

}  // namespace kvp::Polynomials
