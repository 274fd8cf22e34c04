// The interface of every series that binary splitting sums (Series,
// ExactSeries, with the exact short-range body they share), and the model of
// the cumulative size of its products that answers its size questions
// (TermSizer: words, digits and cost midpoint of a range). SizedSeries is a
// series that is its own model, as the Brent-McMillan pair's model is.
//
// Sizes are in nats (natural-log units). Double arithmetic serves while
// indices stay below 2^48 and sizes below 2^52 nats (2^50 for digits); past
// that every step is done in double-double so that counts stay exact to the
// word.
#pragma once

#include <cstdint>

#include "numbers/double_double.h"

namespace kvp {

template <typename W> class BasicInt;
template <typename W> class ExactFloat;
struct BSR_Context;

// ln of the magnitude of the products over the first n terms; must be finite
// and non-decreasing where the bisections and size functions use it.
class TermSizer {
public:
    virtual ~TermSizer() = default;

    virtual double log_size(double n) const = 0;
    virtual DoubleDouble log_size_dd(const DoubleDouble& n) const = 0;
    virtual double log_range(double a, double b) const = 0;
    virtual DoubleDouble log_range_dd(const DoubleDouble& a, const DoubleDouble& b) const = 0;
};

// Stirling's ln(x!) less its constant: (x + 1/2) ln(x + 1) - x.
double stirling_log_factorial(double x);
DoubleDouble stirling_log_factorial(const DoubleDouble& x);
// ln(x!) by Stirling, in double: the above less kStirlingC.
double stirling_ln_factorial(double x);

// The first index of (lo, hi] at which `holds` fails, when it holds from lo
// up to some index and fails from there on; hi when it holds before hi.
template <class Holds>
uint64_t first_failing(uint64_t lo, uint64_t hi, Holds holds) {
    while (hi - lo > 1) {
        const uint64_t mid = lo + (hi - lo) / 2;
        if (holds(mid)) {
            lo = mid;
        } else {
            hi = mid;
        }
    }
    return hi;
}

// 64-bit words of the products over [a, b), plus 2 words of margin.
int64_t words_for_range(const TermSizer& sizer, uint64_t a, uint64_t b);
// Decimal digits of the products over [a, b).
int64_t digits_for_range(const TermSizer& sizer, uint64_t a, uint64_t b);
// The smallest m in (lo, hi] whose size reaches the mean of the sizes at lo
// and hi, but never hi itself when [lo, hi) holds two terms or more: both
// halves of a split keep at least one term. hi - lo <= 1 gives hi.
uint64_t cost_bisect(const TermSizer& sizer, uint64_t lo, uint64_t hi);
uint64_t cost_bisect_dd(const TermSizer& sizer, uint64_t lo, uint64_t hi);
// cost_bisect_dd when hi passes 2^48 - 1, else cost_bisect.
uint64_t cost_midpoint(const TermSizer& sizer, uint64_t a, uint64_t b);
// log_size_dd(b) - log_size_dd(a).
DoubleDouble log_range_size(const TermSizer& sizer, uint64_t a, uint64_t b);

// Index arguments are term indices with a <= b <= terms, below 2^63; [a, b)
// holds the terms a to b - 1. Series objects are read-only once built.
class Series {
public:
    // Terms needed for the target length.
    uint64_t terms = 0;
    // Ranges of fewer terms go whole to the small-range evaluator.
    int64_t small_range = 0;
    // Words that the memory sizing of a recursion adds, per halving, to half
    // the size of a range's products.
    int64_t series_param = 0;

    virtual ~Series() = default;

    // Nats of precision still needed from term k on; a class that cannot
    // answer keeps the default, which raises "Not Implemented".
    virtual DoubleDouble precision_nats(uint64_t k) const;
    // The same in 64-bit words, rounded, plus one.
    virtual int64_t precision_words(uint64_t k) const;
    virtual DoubleDouble log_range_size(uint64_t a, uint64_t b) const = 0;
    virtual int64_t words_for_range(uint64_t a, uint64_t b) const = 0;
    virtual int64_t digits_for_range(uint64_t a, uint64_t b) const = 0;
    virtual uint64_t cost_midpoint(uint64_t a, uint64_t b) const = 0;

    // Binary splitting of a range shorter than small_range, in the form of
    // the series: P, Q, R with two scratch views, or P, Q (with one scratch
    // view T) over exact floats. A class overrides the form it has; the
    // others raise "Not implemented." when reached.
    virtual void BSR_E(BasicInt<uint64_t>& P, BasicInt<uint64_t>& Q, BasicInt<uint64_t>& R, BasicInt<uint64_t>& T1,
                       BasicInt<uint64_t>& T2, uint64_t a, uint64_t b) const;
    virtual void BSR_E(BSR_Context& context, ExactFloat<uint64_t>& P, ExactFloat<uint64_t>& Q, uint64_t a,
                       uint64_t b) const;
    virtual void BSR_E(BSR_Context& context, ExactFloat<uint64_t>& P, ExactFloat<uint64_t>& Q,
                       ExactFloat<uint64_t>& T, uint64_t a, uint64_t b) const;
};

// A series whose short ranges also run in the exact layer of the recursion.
class ExactSeries : public Series {
public:
    virtual void BSR_Exact(BSR_Context& context, ExactFloat<uint64_t>& P, ExactFloat<uint64_t>& Q,
                           ExactFloat<uint64_t>& R, ExactFloat<uint64_t>& scratch, uint64_t a, uint64_t b) const = 0;
};

// The body of BSR_Exact shared by the series that evaluate short ranges with
// the three-result BSR_E: the results are the integers BSR_E leaves at the
// start of each buffer, the fifth view lies over the context's scratch with
// the capacity of that scratch. An alternating series' P is negative when a
// is even.
void exact_from_small_range(const Series& series, const BSR_Context& context, ExactFloat<uint64_t>& P,
                            ExactFloat<uint64_t>& Q, ExactFloat<uint64_t>& R, ExactFloat<uint64_t>& scratch,
                            uint64_t a, uint64_t b, bool alternating);

// A series that is its own size model: the size slots forward to its
// TermSizer base.
template <typename Base>
class SizedSeries : public Base, public TermSizer {
public:
    DoubleDouble log_range_size(uint64_t a, uint64_t b) const override { return kvp::log_range_size(sizer(), a, b); }
    int64_t words_for_range(uint64_t a, uint64_t b) const override { return kvp::words_for_range(sizer(), a, b); }
    int64_t digits_for_range(uint64_t a, uint64_t b) const override { return kvp::digits_for_range(sizer(), a, b); }
    uint64_t cost_midpoint(uint64_t a, uint64_t b) const override { return kvp::cost_midpoint(sizer(), a, b); }

private:
    const TermSizer& sizer() const { return *this; }
};

// The model of the Brent-McMillan pair A/B with n = 2^k: its size functions
// (brent_mcmillan_pair.h) and the precision still needed from a term on. The
// recursion evaluates its ranges itself, so it has no short-range slot.
class Series_BrentMcMillanAB : public SizedSeries<Series> {
public:
    int32_t k = 0;
    // ln of the last term summed, (n^terms / terms!)^2.
    double last_term_log = 0;
    DoubleDouble last_term_log_dd{};
    // ln of the largest term, (n^n / n!)^2, and ln(n!): the plans ask for
    // them at every index up to and past n.
    DoubleDouble largest_term_log_dd{};
    DoubleDouble log_factorial_n_dd{};

    // Every term until they have fallen 64 ln 2 length + 1 nats below the
    // largest, (n^n / n!)^2, plus two. InvalidParametersException
    // "Series_BrentMcMillanAB()" when that count would pass 2^62.
    Series_BrentMcMillanAB(int32_t k, uint64_t length);

    // Measured from the largest term: the same for every a <= n.
    DoubleDouble precision_nats(uint64_t a) const override;
    int64_t precision_words(uint64_t a) const override;
    // The size of the S value over the first x terms.
    double log_size(double x) const override;
    DoubleDouble log_size_dd(const DoubleDouble& x) const override;
    double log_range(double a, double b) const override;
    DoubleDouble log_range_dd(const DoubleDouble& a, const DoubleDouble& b) const override;

protected:
    Series_BrentMcMillanAB() = default;
};

}  // namespace kvp
