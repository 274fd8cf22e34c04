/*
 * Answers how large a range of terms is and where to split it, from a model of cumulative product
 * sizes in nats. Each question is tried in plain double first and moves to double-double once the
 * index or the size is too large for that. The split search bisects for the index where half of
 * the range's size is reached. The rest serves the series classes: default slots that raise when a
 * form is not provided, and an adapter that runs an integer leaf evaluator inside exact-float
 * buffers.
 */
#include "series/series.h"

#include <cmath>

#include "core/raise.h"
#include "numbers/number_views.h"
#include "series/bsr_context.h"

namespace kvp {

// log1p avoids rounding x + 1 first; the result is exactly 0 at x = 0.
double stirling_log_factorial(double x) { return (x + 0.5) * std::log1p(x) - x; }

double stirling_ln_factorial(double x) { return stirling_log_factorial(x) - kStirlingC; }

DoubleDouble stirling_log_factorial(const DoubleDouble& x) {
    return dd_sub(dd_mul(dd_add(x, DoubleDouble{0.0, 0.5}), dd_log(dd_add(x, DoubleDouble{0.0, 1.0}))), x);
}

namespace {

constexpr uint64_t kDoubleIndexEnd = (uint64_t(1) << 48) - 1;
// Digit counts have their own index limit: they stay in double up to 2^50 - 1, while words and
// midpoints switch past 2^48 - 1.
constexpr uint64_t kDoubleDigitIndexEnd = (uint64_t(1) << 50) - 1;
constexpr double kDoubleSizeEnd = 0x1p52;
constexpr double kDoubleDigitSizeEnd = 0x1p50;

// The bisection may end on hi only when no index inside the range reaches
// the mean; splitting there would leave the whole range on one side and the
// recursion would never shrink it.
uint64_t inside(uint64_t m, uint64_t lo, uint64_t hi) {
    // For lo = 4 and hi = 6, m = 6 becomes 5, giving [4, 5) and [5, 6). With a single term, lo = 4
    // and hi = 5, m stays 5.
    return m == hi && hi - lo >= 2 ? hi - 1 : m;
}

// The first index of (lo, hi] whose size is not below the target, kept
// inside the range; `below(i)` says whether term i's size is below it.
template <class Below>
uint64_t bisect(uint64_t lo, uint64_t hi, Below below) {
    return inside(first_failing(lo, hi, below), lo, hi);
}

}  // namespace

int64_t words_for_range(const TermSizer& sizer, uint64_t a, uint64_t b) {
    if (b <= kDoubleIndexEnd) {
        const double r = sizer.log_range(static_cast<double>(a), static_cast<double>(b));
        // About 443.6 nats are 10 words, so 12 is returned. A size of 2^52 or more, or a NaN,
        // falls through to double-double even when the index is small.
        if (r < kDoubleSizeEnd) return static_cast<int64_t>(std::rint(r * kWordsPerNat)) + 2;
    }
    const DoubleDouble r = sizer.log_range_dd(dd_from_u64(a), dd_from_u64(b));
    return dd_rint(dd_mul(r, dd_words_per_nat())) + 2;
}

int64_t digits_for_range(const TermSizer& sizer, uint64_t a, uint64_t b) {
    const double sb = sizer.log_size(static_cast<double>(b));
    if (b <= kDoubleDigitIndexEnd && sb < kDoubleDigitSizeEnd) {
        const double sa = sizer.log_size(static_cast<double>(a));
        // Adding 0.5 before rounding to nearest takes a fraction up to the next digit: 3.2 becomes
        // 3.7 and gives 4, and 3.7 becomes 4.2 and gives 4.
        return static_cast<int64_t>(std::rint(std::fma(sb - sa, kDigitsPerNat, 0.5)));
    }
    const DoubleDouble r = sizer.log_range_dd(dd_from_u64(a), dd_from_u64(b));
    return dd_rint(dd_add(dd_mul(r, dd_log10_e()), DoubleDouble{0.0, 0.5}));
}

uint64_t cost_bisect(const TermSizer& sizer, uint64_t lo, uint64_t hi) {
    const double s_hi = sizer.log_size(static_cast<double>(hi));
    // Written as a negated comparison so that a NaN size also goes to double-double.
    if (!(s_hi < kDoubleSizeEnd)) return cost_bisect_dd(sizer, lo, hi);
    const double s_lo = sizer.log_size(static_cast<double>(lo));
    const double target = (s_hi + s_lo) * 0.5;
    // With sizes 0, 1, 3, 6, 10 at indices 0 to 4 the target is 5: index 2 is below it, index 3 is
    // not, so the split is at 3. The comparison is strict, so an index whose size equals the mean
    // counts as reaching it.
    return bisect(lo, hi, [&](uint64_t i) { return target > sizer.log_size(static_cast<double>(i)); });
}

uint64_t cost_bisect_dd(const TermSizer& sizer, uint64_t lo, uint64_t hi) {
    const DoubleDouble s_lo = sizer.log_size_dd(dd_from_u64(lo));
    const DoubleDouble s_hi = sizer.log_size_dd(dd_from_u64(hi));
    const DoubleDouble target = dd_mul(dd_add(s_lo, s_hi), DoubleDouble{0.0, 0.5});
    return bisect(lo, hi, [&](uint64_t i) { return dd_greater(target, sizer.log_size_dd(dd_from_u64(i))); });
}

uint64_t cost_midpoint(const TermSizer& sizer, uint64_t a, uint64_t b) {
    // Only the index is tested here; cost_bisect may still switch to double-double on the size.
    return b > kDoubleIndexEnd ? cost_bisect_dd(sizer, a, b) : cost_bisect(sizer, a, b);
}

DoubleDouble log_range_size(const TermSizer& sizer, uint64_t a, uint64_t b) {
    return dd_sub(sizer.log_size_dd(dd_from_u64(b)), sizer.log_size_dd(dd_from_u64(a)));
}

DoubleDouble Series::precision_nats(uint64_t) const { throw_invalid_parameters("", "Not Implemented"); }

int64_t Series::precision_words(uint64_t) const { throw_invalid_parameters("", "Not Implemented"); }

// A class that declares one BSR_E hides the other overloads by name, but calls through a Series
// reference still reach these defaults.
void Series::BSR_E(BasicInt<uint64_t>&, BasicInt<uint64_t>&, BasicInt<uint64_t>&, BasicInt<uint64_t>&,
                   BasicInt<uint64_t>&, uint64_t, uint64_t) const {
    throw_invalid_parameters("BSR_E()", "Not implemented.");
}

void Series::BSR_E(BSR_Context&, ExactFloat<uint64_t>&, ExactFloat<uint64_t>&, uint64_t, uint64_t) const {
    throw_invalid_parameters("BSR_E()", "Not implemented.");
}

void Series::BSR_E(BSR_Context&, ExactFloat<uint64_t>&, ExactFloat<uint64_t>&, ExactFloat<uint64_t>&, uint64_t,
                   uint64_t) const {
    throw_invalid_parameters("BSR_E()", "Not implemented.");
}

namespace {

// The number zero over memory it does not own; digits written through it land in the caller's
// buffer.
BasicInt<uint64_t> view_over(uint64_t* words, uint64_t capacity) {
    BasicInt<uint64_t> v;
    v.words = words;
    v.length = 0;
    v.capacity = capacity;
    v.residue = 0;
    return v;
}

// BasicInt brings no sign, so the value is taken as non-negative and any negation must come
// afterwards. The residue is carried over, not recomputed.
void take_integer(ExactFloat<uint64_t>& x, const BasicInt<uint64_t>& v) {
    x.words = x.buffer;
    x.length = v.length;
    x.exponent = 0;
    x.sign = 1;
    x.residue = v.residue;
}

}  // namespace

void exact_from_small_range(const Series& series, const BSR_Context& context, ExactFloat<uint64_t>& P,
                            ExactFloat<uint64_t>& Q, ExactFloat<uint64_t>& R, ExactFloat<uint64_t>& scratch,
                            uint64_t a, uint64_t b, bool alternating) {
    BasicInt<uint64_t> p = view_over(P.buffer, P.capacity);
    BasicInt<uint64_t> q = view_over(Q.buffer, Q.capacity);
    BasicInt<uint64_t> r = view_over(R.buffer, R.capacity);
    BasicInt<uint64_t> t1 = view_over(scratch.buffer, scratch.capacity);
    // Capacities count 64-bit words, so 4096 bytes of scratch give 512. Whatever the context's
    // scratch held is open to being overwritten by the call.
    BasicInt<uint64_t> t2 = view_over(static_cast<uint64_t*>(context.scratch), context.scratch_bytes / 8);
    series.BSR_E(p, q, r, t1, t2, a, b);
    take_integer(P, p);
    take_integer(Q, q);
    take_integer(R, r);
    if (alternating && a % 2 == 0) {
        // A residue may come unreduced (below 2^62); reduce it before
        // negating so that the result stays in [0, 2^61 - 1].
        constexpr uint64_t kModulus = (uint64_t(1) << 61) - 1;
        // Sign and residue must change together, since the residue is that of the signed value. A
        // residue of 2^61 + 4 reduces to 5 and becomes 2^61 - 6; a residue of 0 becomes the
        // modulus itself, which also stands for zero.
        P.sign = 0;
        P.residue = kModulus - P.residue % kModulus;
    }
}

}  // namespace kvp
