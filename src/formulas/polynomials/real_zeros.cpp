/*
 * Brackets real zeros between neighbouring integers by comparing Sturm sign-change counts at
 * integer points and halving the interval until it is one wide. isolate_all_real_zeros first walks
 * outwards from -1 and 1 to find two bounds, then bisects between them. The factor-list form
 * repeats this for each factor; when a probe throws the integer zero it hit, that point is
 * recorded, its root is divided out and the quotient goes back on the list for a fresh pass.
 */
#include "formulas/polynomials/real_zeros.h"

#include <utility>

#include "core/exceptions.h"

namespace kvp::Polynomials {

namespace {

// Multiplies the bound by 4 until its sign changes equal the count at the
// matching infinity; a sound sequence meets it by the Cauchy bound.
SimpleInt search_bound(const SturmSequence& seq, stype start, int64_t wanted, const SimpleInt& limit) {
    SimpleInt bound(start);
    while (SturmSequence::sign_changes_checked(seq, bound) != wanted) {
        // The test comes before the growth, so the last point tried is the first one at or past
        // the limit: with a limit of 10 the probes are 1, 4 and 16, and a mismatch at 16 throws.
        if (SimpleInt::compare(magnitude(bound), limit) >= 0) {
            throw AlgorithmFailedException("isolate_all_real_zeros()",
                                           "Sturm sequence does not settle at the Cauchy bound.");
        }
        bound.shl(2);
    }
    return bound;
}

}  // namespace

void isolate_real_zeros(const SturmSequence& seq, RealZeroMap& map, const SimpleInt& lo, int64_t v_lo,
                        const SimpleInt& hi, int64_t v_hi) {
    // This return comes before the interval test, so an empty interval with equal counts passes
    // quietly.
    if (v_lo == v_hi) return;
    // An empty interval would bisect forever, and counts that rise from left
    // to right would add a negative count.
    if (SimpleInt::compare(hi, lo) <= 0) {
        throw InvalidParametersException("isolate_real_zeros()", "The interval is empty.");
    }
    if (v_lo < v_hi) {
        throw AlgorithmFailedException("isolate_real_zeros()", "Sturm sequence returned inconsistent # of sign-flips.");
    }
    SimpleInt d = SimpleInt::difference(hi, lo);
    if (SimpleInt::compare(d, SimpleInt(1)) == 0) {
        map[RealZeroKey(lo, hi)] += static_cast<uint64_t>(v_lo - v_hi);
        return;
    }
    SimpleInt mid = SimpleInt::sum(lo, hi);
    // shr cuts the magnitude, so a negative sum rounds towards zero: -4 and -1 give -5, then -2.
    // At a width of 2 or more the midpoint lies strictly inside, so both halves shrink.
    mid.shr(1);
    const int64_t v_mid = SturmSequence::sign_changes_checked(seq, mid);
    if (v_mid > v_lo || v_mid < v_hi) {
        throw AlgorithmFailedException("isolate_real_zeros()", "Sturm sequence returned inconsistent # of sign-flips.");
    }
    isolate_real_zeros(seq, map, lo, v_lo, mid, v_mid);
    isolate_real_zeros(seq, map, mid, v_mid, hi, v_hi);
}

RealZeroMap isolate_all_real_zeros(const SturmSequence& seq) {
    RealZeroMap map;
    if (seq.empty()) return map;
    const int64_t v_minus = SturmSequence::changes_at_minus_infinity(seq);
    const int64_t v_plus = SturmSequence::changes_at_plus_infinity(seq);
    const SimpleInt limit = cauchy_bound(seq[0]);
    const SimpleInt lo = search_bound(seq, -1, v_minus, limit);
    const SimpleInt hi = search_bound(seq, 1, v_plus, limit);
    isolate_real_zeros(seq, map, lo, v_minus, hi, v_plus);
    return map;
}

RealZeroMap isolate_real_zeros_in(const SturmSequence& seq, const SimpleInt& lo, const SimpleInt& hi) {
    RealZeroMap map;
    const int64_t v_hi = SturmSequence::sign_changes_checked(seq, hi);
    const int64_t v_lo = SturmSequence::sign_changes_checked(seq, lo);
    isolate_real_zeros(seq, map, lo, v_lo, hi, v_hi);
    return map;
}

RealZeroMap isolate_factor_real_zeros(std::vector<SquareFreeFactor>& factors) {
    RealZeroMap result;
    while (!factors.empty()) {
        SquareFreeFactor factor = std::move(factors.back());
        factors.pop_back();
        const uint64_t m = static_cast<uint64_t>(factor.multiplicity);
        try {
            // zeros is complete before result is touched, so a throw half way leaves no partial
            // counts behind.
            const RealZeroMap zeros = isolate_all_real_zeros(factor.sequence);
            for (const auto& [key, count] : zeros) result[key] += m * count;
        } catch (const SimpleInt& x) {
            result[RealZeroKey(x, x)] += m;
            const IntegerPolynomial& P = factor.sequence[0];
            // A linear factor has no further zero; its quotient would be a constant.
            if (P.size() >= 3) {
                factors.emplace_back(factor.multiplicity,
                                     SturmSequence::of_polynomial(IntegerPolynomial::divide_root(P, x)));
            }
        }
    }
    return result;
}

}  // namespace kvp::Polynomials
