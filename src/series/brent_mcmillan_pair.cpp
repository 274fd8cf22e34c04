/*
 * Works out how long the A/B series for n = 2^k must be, how large its partial values grow, and
 * how much memory a run over a range needs. The term count comes first, from the logarithm of the
 * terms; the series object then keeps the logs of its largest and last terms, and its precision
 * and size methods answer from those. The block sizing turns size differences into word counts,
 * and the two node plans turn these into stack, work and far-memory amounts. Small arguments take
 * a double path, large ones double-double.
 */
#include "series/brent_mcmillan_pair.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "core/raise.h"
#include "core/sizes.h"
#include "multiply/product_memory.h"
#include "series/series.h"
#include "series/series_plans.h"

namespace kvp {

namespace {

constexpr double kNatsPerWordD = 44.3614195558365;
// Doubling stops well before a 64-bit count could wrap, and brent_mcmillan_fits holds the words of
// S to the same bound.
constexpr uint64_t kTermLimit = uint64_t(1) << 62;

// n = 2^k as a dd (exact for every k in use).
DoubleDouble n_of(int32_t k) { return dd_from_double(std::ldexp(1.0, k)); }

// words(v) = rint(v / (64 ln 2)) + 2.
uint64_t words_of(double v) { return static_cast<uint64_t>(std::rint(v * kWordsPerNat) + 2); }
// Rounding can lose at most half a word, which the added 2 covers: 100 nats are 2.25 words and
// give 4.
uint64_t words_of(const DoubleDouble& v) { return static_cast<uint64_t>(dd_rint(dd_mul(v, dd_words_per_nat())) + 2); }

// The first count whose term has fallen `drop` nats below the largest, plus
// two; 0 when the search passes kTermLimit.
uint64_t brent_mcmillan_terms(int32_t k, uint64_t length) {
    // With k = 62 the first upper bound, 2n = 2^63, still fits in 64 bits; k = 63 would wrap it to
    // zero.
    if (k < 0 || k > 62) return 0;
    const uint64_t n = uint64_t(1) << k;
    // The term at x = n is the largest, so the target is that peak less `length` words and one
    // more nat.
    const DoubleDouble target =
        dd_sub(brent_mcmillan_log_term(k, dd_from_u64(n)),
               dd_from_double(std::fma(static_cast<double>(length), kNatsPerWordD, 1.0)));
    uint64_t hi = 2 * n;
    const auto above = [&](uint64_t x) { return dd_greater(brent_mcmillan_log_term(k, dd_from_u64(x)), target); };
    // Past n the terms only fall, so doubling brackets the crossing. For k = 10 the term at 2n =
    // 2048 lies about 791 nats below the peak: length 17 (755 nats) stops there, length 18 (799.5)
    // goes on to 4096.
    while (above(hi)) {
        if (hi >= kTermLimit / 2) return 0;
        hi *= 2;
    }
    // `above` holds at n, the drop being at least one nat, and fails at hi, so the boundary lies
    // between them.
    return first_failing(n, hi, above) + 2;
}

}  // namespace

// ---- the pair A/B ----

DoubleDouble brent_mcmillan_log_term(int32_t k, const DoubleDouble& x) {
    // The log of a squared term, 2 (x k ln 2 - L(x)); the doubling is left to the end as an
    // addition, which loses nothing.
    const DoubleDouble xk = dd_mul(x, dd_from_double(static_cast<double>(k)));
    const DoubleDouble d = dd_sub(dd_mul(xk, dd_ln2()), dd_log_gamma(x));
    return dd_add(d, d);
}

// D is the log of the largest squared term up to x: the term at x itself while x <= n, the peak at
// n afterwards. For k = 3, x = 10: m = 8, L is about 15.10, Lm 10.60 and D 12.06, giving sizes of
// about 15.10, 42.27 and 57.37.
BrentMcMillanLogSizes brent_mcmillan_log_sizes(int32_t k, double x) {
    const double L = stirling_ln_factorial(x);
    const double n = std::ldexp(1.0, k);
    const double m = x > n ? n : x;
    const double Lm = x > n ? stirling_ln_factorial(n) : L;
    const double D = 2 * (m * k * kBrentMcMillanLn2 - Lm);
    return {L, 2 * L + D, 3 * L + D};
}

namespace {

// The sizes at x, ln(n!) taken from `log_factorial_n` when set.
BrentMcMillanLogSizesDD log_sizes_dd(int32_t k, const DoubleDouble& x, const DoubleDouble* log_factorial_n) {
    const DoubleDouble L = dd_log_gamma(x);
    const DoubleDouble n = n_of(k);
    const bool past = dd_greater(x, n);
    const DoubleDouble m = past ? n : x;
    // A caller's stored value must belong to the same k; it saves a log-gamma evaluation for every
    // x past n.
    const DoubleDouble Lm = !past ? L : log_factorial_n != nullptr ? *log_factorial_n : dd_log_gamma(n);
    const DoubleDouble half = dd_sub(dd_mul(dd_mul(m, dd_from_double(static_cast<double>(k))), dd_ln2()), Lm);
    const DoubleDouble D = dd_add(half, half);
    const DoubleDouble L2 = dd_add(L, L);
    return {L, dd_add(L2, D), dd_add(dd_add(L2, L), D)};
}

}  // namespace

BrentMcMillanLogSizesDD brent_mcmillan_log_sizes(int32_t k, const DoubleDouble& x) {
    return log_sizes_dd(k, x, nullptr);
}

// A range's size is the difference of the logs at its ends, with ln(end - start) added for the
// values that sum over its terms. start must be below end, or that logarithm has no finite value.
BrentMcMillanRangeWords brent_mcmillan_range_words(int32_t k, uint64_t start, uint64_t end) {
    if (end < kBrentMcMillanExactEnd) {
        const BrentMcMillanLogSizes a = brent_mcmillan_log_sizes(k, static_cast<double>(start));
        const BrentMcMillanLogSizes b = brent_mcmillan_log_sizes(k, static_cast<double>(end));
        const double g = std::log(static_cast<double>(end - start));
        return {words_of(g + (b.lf - a.lf)), words_of(b.lf - a.lf), words_of(b.r_size - a.r_size),
                words_of(b.s_size - a.s_size + g)};
    }
    // These logs are large and close together, so subtracting them cancels leading digits;
    // double-double keeps enough of them for a word count.
    const BrentMcMillanLogSizesDD a = brent_mcmillan_log_sizes(k, dd_from_u64(start));
    const BrentMcMillanLogSizesDD b = brent_mcmillan_log_sizes(k, dd_from_u64(end));
    const DoubleDouble g = dd_log(dd_from_u64(end - start));
    const DoubleDouble q = dd_sub(b.lf, a.lf);
    return {words_of(dd_add(g, q)), words_of(q), words_of(dd_sub(b.r_size, a.r_size)),
            words_of(dd_add(dd_sub(b.s_size, a.s_size), g))};
}

// Uses the same term count as the constructor, so a k and length accepted here do not make it
// throw.
bool brent_mcmillan_fits(int32_t k, uint64_t length) {
    const uint64_t terms = brent_mcmillan_terms(k, length);
    if (terms == 0) return false;
    // The S value of the whole series, whose words the plans count.
    const DoubleDouble s = brent_mcmillan_log_sizes(k, dd_from_u64(terms)).s_size;
    return dd_less(dd_mul(s, dd_words_per_nat()), dd_from_double(static_cast<double>(kTermLimit)));
}

Series_BrentMcMillanAB::Series_BrentMcMillanAB(int32_t k_in, uint64_t length) {
    k = k_in;
    terms = brent_mcmillan_terms(k, length);
    if (terms == 0) throw_invalid_parameters("Series_BrentMcMillanAB()", "The series is too long.");
    last_term_log_dd = brent_mcmillan_log_term(k, dd_from_u64(terms));
    last_term_log = last_term_log_dd.hi;
    largest_term_log_dd = brent_mcmillan_log_term(k, dd_from_u64(uint64_t(1) << k));
    log_factorial_n_dd = dd_log_gamma(n_of(k));
}

// Nats between the largest term still to come from a onwards and the last term. Up to n the peak
// is still ahead, so the answer stays constant; beyond it the term at a is the largest left.
DoubleDouble Series_BrentMcMillanAB::precision_nats(uint64_t a) const {
    const uint64_t n = uint64_t(1) << k;
    const DoubleDouble top = a <= n ? largest_term_log_dd : brent_mcmillan_log_term(k, dd_from_u64(a));
    return dd_sub(top, last_term_log_dd);
}

// The same drop in words plus 2, with max(a, n) in place of the branch. At a = terms the drop is
// zero and the result is 2.
int64_t Series_BrentMcMillanAB::precision_words(uint64_t a) const {
    const uint64_t m = std::max(a, uint64_t(1) << k);
    if (m < kBrentMcMillanExactEnd) {
        const double x = static_cast<double>(m);
        const double v = std::fma(std::fma(k * x, kBrentMcMillanLn2, -stirling_ln_factorial(x)), 2.0, -last_term_log);
        return static_cast<int64_t>(std::rint(v * kWordsPerNat)) + 2;
    }
    const DoubleDouble v = dd_sub(brent_mcmillan_log_term(k, dd_from_u64(m)), last_term_log_dd);
    return dd_rint(dd_mul(v, dd_words_per_nat())) + 2;
}

double Series_BrentMcMillanAB::log_size(double x) const { return brent_mcmillan_log_sizes(k, x).s_size; }

DoubleDouble Series_BrentMcMillanAB::log_size_dd(const DoubleDouble& x) const {
    return log_sizes_dd(k, x, &log_factorial_n_dd).s_size;
}

double Series_BrentMcMillanAB::log_range(double a, double b) const {
    const double at_b = log_size(b);
    return at_b - log_size(a);
}

DoubleDouble Series_BrentMcMillanAB::log_range_dd(const DoubleDouble& a, const DoubleDouble& b) const {
    const DoubleDouble at_a = log_size_dd(a);
    return dd_sub(log_size_dd(b), at_a);
}

// ---- the memory sizing of an A/B block and its plan node ----

BrentMcMillanBlockSizing::BrentMcMillanBlockSizing(const Series_BrentMcMillanAB& series_in, uint64_t start_in,
                                                   uint64_t end_in, uint64_t precision_in, uint64_t tds_in,
                                                   uint32_t depth, uint32_t split_levels_in)
    : series(&series_in),
      start(start_in),
      end(end_in),
      precision(precision_in),
      range_words(static_cast<uint64_t>(series_in.words_for_range(start_in, end_in))),
      tds(tds_in),
      level_shift(tds_in >= 2 ? depth : 0),
      split_levels(split_levels_in) {
    const BrentMcMillanRangeWords w = brent_mcmillan_range_words(series_in.k, start, end);
    p_words = w.p;
    q_words = w.q;
    r_words = w.r;
    s_words = w.s;
    // Each split halves the S size and adds 22 words of slack, while lm keeps the largest l << i.
    // With s_words = 1000 and two levels, l goes 522, 283 and lm ends at max(522, 566) = 566. The
    // node below is planned for the final l.
    uint64_t l = s_words, mult = 0, lm = 0;
    if (split_levels > 0) {
        mult = product_memory_bytes<uint64_t>(l + 6, tds, false);
        for (uint32_t i = 0; i < split_levels; i++) {
            l = l / 2 + 22;
            lm = std::max(lm, l << i);
        }
    }
    node = std::make_unique<BsrParallelPlan<SeriesForm::BrentMcMillanAB>>(series_in, l, tds << level_shift, tds);
    stack_words = stack_words2 = round_up_8(std::max(node->words << split_levels, lm));
    // The runner checks P and Q against its own half words at every leaf.
    half_stack_words = std::max(round_up_8(stack_words / 2), node->half_words << split_levels);
    // A maximum, not a sum: one work area has to hold either the node's work or the product's, and
    // mult is zero without splits.
    work_bytes = round_up_64(std::max(node->bytes, mult));
}

PsrNodePlan<SeriesForm::BrentMcMillanAB>::PsrNodePlan(const Series& series, bool last, uint64_t a, uint64_t b,
                                                      uint64_t tds, uint32_t depth, uint32_t variant)
    : start_precision(static_cast<uint64_t>(series.precision_words(a))),
      end_precision(static_cast<uint64_t>(series.precision_words(b))),
      prec_start2(start_precision + 2),
      block(dynamic_cast<const Series_BrentMcMillanAB&>(series), a, b, start_precision, tds, depth, variant) {
    // The work area covers a product at twice the starting precision as well as the block's own
    // needs.
    f0 = round_up_64(std::max(product_memory_bytes<uint64_t>(2 * start_precision + 8, tds, false), block.work_bytes));
    if (last) {
        f1 = block.stack_words;
        f2 = block.half_stack_words + block.stack_words;
        f3 = f4 = block.stack_words;
        return;
    }
    // Other nodes also hold numbers of the starting precision plus 2 words, rounded up to eight:
    // 1001 gives u = 1003 and v = 1008. The block's stacks are then counted on top of w, which is
    // large enough for either use.
    const uint64_t u = prec_start2, v = round_up_8(u);
    f1 = v;
    const uint64_t w = std::max(v, block.stack_words);
    scratch_words[0] = scratch_words[1] = scratch_words[2] = w;
    f2 = w + 2 * block.half_stack_words;
    f3 = w + block.stack_words2;
    f4 = round_up_8(w + std::max(block.stack_words, u));
}

// ---- the far-memory part of the pair ----

PsrSwapNodePlan<SeriesForm::BrentMcMillanAB>::PsrSwapNodePlan(const SwapContext& context, const Series& series,
                                                              uint64_t a_in, uint64_t b_in, uint32_t depth,
                                                              uint32_t variant)
    : a(a_in),
      b(b_in),
      sa(static_cast<uint64_t>(series.precision_words(a_in))),
      sa2(sa + 2),
      block(context, series, static_cast<uint64_t>(series.words_for_range(a_in, b_in)), sa, depth, variant) {
    // The reference cast throws std::bad_cast if the series is of another type.
    const auto& pair = dynamic_cast<const Series_BrentMcMillanAB&>(series);
    const uint64_t e = static_cast<uint64_t>(series.precision_words(b_in));
    const FarProductBytes product =
        swap_product_inplace_bytes<uint64_t>(2 * sa + 8, context.far, context.task_count());
    ram = std::max(product.memory, block.ram);
    const BrentMcMillanRangeWords w = brent_mcmillan_range_words(pair.k, a, b);
    const uint64_t values = 8 * (w.p + w.q + w.r + w.s);
    fr = std::max(block.d2, values);
    // The larger of two stages: the block's values beside the far product and the numbers at both
    // precisions, or the block's own far use. The 24 * e bytes for the end precision count in
    // both.
    far = std::max(values + product.far + 24 * sa2 + 24 * e, block.far + 24 * e);
}

}  // namespace kvp
