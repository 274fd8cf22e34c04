#include "series/planning/brent_series.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "core/raise.h"
#include "core/sizes.h"
#include "multiply/product_memory.h"
#include "numbers/dd_parse.h"
#include "series/bsr/leaf_kernels.h"
#include "series/series_plans.h"

namespace kvp {

namespace {

constexpr double kLn2 = 0.6931471805599453;
constexpr double kNatsPerWordD = 44.3614195558365;
constexpr double kLn4 = 1.3862943611198906;
constexpr double kLn32 = 3.4657359027997265;
// ln(64 ln 2): cancels in every range of series C.
constexpr double kSeriesCOffset = 3.7923701627780075;
constexpr double kDoubleEnd = 4503599627370496.0;  // 2^52
constexpr uint64_t kDoubleExactEnd = uint64_t(1) << 52;
constexpr uint64_t kTermLimit = uint64_t(1) << 62;

// ln(x!) by Stirling, in double.
double lf(double x) { return (x + 0.5) * std::log1p(x) - x - 0.08106146679532726; }

const DoubleDouble& series_c_offset_dd() {
    static const DoubleDouble v = parse_dd_decimal("3.792370162778007529490953570516389938999");
    return v;
}

// n = 2^k as a dd (exact for every k in use).
DoubleDouble n_of(int32_t k) { return dd_from_double(std::ldexp(1.0, k)); }

// words(v) = rint(v / (64 ln 2)) + 2.
uint64_t words_of(double v) { return static_cast<uint64_t>(std::rint(v * kWordsPerNat) + 2); }
uint64_t words_of(const DoubleDouble& v) { return static_cast<uint64_t>(dd_rint(dd_mul(v, dd_words_per_nat())) + 2); }

// Bisection of (lo, hi] for the index where `above` turns false, the terms
// falling over it.
template <class Above>
uint64_t last_fall(uint64_t lo, uint64_t hi, Above above) {
    while (hi - lo >= 2) {
        const uint64_t mid = lo + (hi - lo) / 2;
        if (above(mid)) {
            lo = mid;
        } else {
            hi = mid;
        }
    }
    return hi;
}

// The first count whose term has fallen `drop` nats below the largest, plus
// two; 0 when the search passes kTermLimit.
uint64_t brent_mcmillan_terms(int32_t k, uint64_t length) {
    if (k < 0 || k > 62) return 0;
    const uint64_t n = uint64_t(1) << k;
    const DoubleDouble target =
        dd_sub(brent_mcmillan_log_term(k, dd_from_u64(n)),
               dd_from_double(std::fma(static_cast<double>(length), kNatsPerWordD, 1.0)));
    uint64_t hi = 2 * n;
    while (dd_greater(brent_mcmillan_log_term(k, dd_from_u64(hi)), target)) {
        if (hi >= kTermLimit / 2) return 0;
        hi *= 2;
    }
    return last_fall(n, hi, [&](uint64_t x) { return dd_greater(brent_mcmillan_log_term(k, dd_from_u64(x)), target); }) +
           2;
}

}  // namespace

// ---- the pair A/B ----

DoubleDouble brent_mcmillan_log_term(int32_t k, const DoubleDouble& x) {
    const DoubleDouble xk = dd_mul(x, dd_from_double(static_cast<double>(k)));
    const DoubleDouble d = dd_sub(dd_mul(xk, dd_ln2()), dd_log_gamma(x));
    return dd_add(d, d);
}

BrentMcMillanLogSizes brent_mcmillan_log_sizes(int32_t k, double x) {
    const double L = lf(x);
    const double n = std::ldexp(1.0, k);
    const double m = x > n ? n : x;
    const double Lm = x > n ? lf(n) : L;
    const double D = 2 * (m * k * kLn2 - Lm);
    return {L, 2 * L + D, 3 * L + D};
}

namespace {

// The sizes at x, ln(n!) taken from `log_factorial_n` when set.
BrentMcMillanLogSizesDD log_sizes_dd(int32_t k, const DoubleDouble& x, const DoubleDouble* log_factorial_n) {
    const DoubleDouble L = dd_log_gamma(x);
    const DoubleDouble n = n_of(k);
    const bool past = dd_greater(x, n);
    const DoubleDouble m = past ? n : x;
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

BrentMcMillanRangeWords brent_mcmillan_range_words(int32_t k, uint64_t start, uint64_t end) {
    if (end < kDoubleExactEnd) {
        const BrentMcMillanLogSizes a = brent_mcmillan_log_sizes(k, static_cast<double>(start));
        const BrentMcMillanLogSizes b = brent_mcmillan_log_sizes(k, static_cast<double>(end));
        const double g = std::log(static_cast<double>(end - start));
        return {words_of(g + (b.lf - a.lf)), words_of(b.lf - a.lf), words_of(b.r_size - a.r_size),
                words_of(b.s_size - a.s_size + g)};
    }
    const BrentMcMillanLogSizesDD a = brent_mcmillan_log_sizes(k, dd_from_u64(start));
    const BrentMcMillanLogSizesDD b = brent_mcmillan_log_sizes(k, dd_from_u64(end));
    const DoubleDouble g = dd_log(dd_from_u64(end - start));
    const DoubleDouble q = dd_sub(b.lf, a.lf);
    return {words_of(dd_add(g, q)), words_of(q), words_of(dd_sub(b.r_size, a.r_size)),
            words_of(dd_add(dd_sub(b.s_size, a.s_size), g))};
}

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

DoubleDouble Series_BrentMcMillanAB::precision_nats(uint64_t a) const {
    const uint64_t n = uint64_t(1) << k;
    const DoubleDouble top = a <= n ? largest_term_log_dd : brent_mcmillan_log_term(k, dd_from_u64(a));
    return dd_sub(top, last_term_log_dd);
}

int64_t Series_BrentMcMillanAB::precision_words(uint64_t a) const {
    const uint64_t m = std::max(a, uint64_t(1) << k);
    if (m < kDoubleExactEnd) {
        const double x = static_cast<double>(m);
        const double v = std::fma(std::fma(k * x, kLn2, -lf(x)), 2.0, -last_term_log);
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

// ---- series C ----

DoubleDouble series_c_log_term(uint32_t k, const DoubleDouble& j) {
    const DoubleDouble f2 = dd_log_gamma(dd_add(j, j));
    const DoubleDouble f1 = dd_log_gamma(j);
    const DoubleDouble a = dd_sub(dd_mul(dd_from_double(3.0), f2), dd_mul(dd_from_double(4.0), f1));
    // 2j (k + 4) exact as a dd: j below 2^63, k + 4 below 2^7.
    const DoubleDouble e = dd_mul(dd_add(j, j), dd_from_double(static_cast<double>(k) + 4.0));
    return dd_sub(a, dd_mul(e, dd_ln2()));
}

double series_c_log_term(uint32_t k, double j) {
    const double a = 3 * lf(2 * j) - 4 * lf(j);
    return std::fma(-2 * j * (static_cast<double>(k) + 4.0), kLn2, a);
}

Series_EulerGammaC::Series_EulerGammaC(uint32_t k_in, uint64_t length) : k(k_in), last_term_words(0) {
    small_range = 8;
    series_param = 21;
    const DoubleDouble target =
        dd_sub(dd_from_double(0.0), dd_add(dd_mul(dd_from_u64(length), dd_nats_per_word()), dd_from_double(1.0)));
    const uint64_t two_n = uint64_t(2) << k;
    const uint64_t hi =
        last_fall(0, two_n, [&](uint64_t j) { return dd_greater(series_c_log_term(k, dd_from_u64(j)), target); });
    terms = std::min(hi + 2, two_n);
    const DoubleDouble last =
        dd_sub(dd_mul(series_c_log_term(k, dd_from_u64(terms)), dd_words_per_nat()), dd_from_double(1.5));
    last_term_words = dd_rint(last);
}

DoubleDouble Series_EulerGammaC::precision_nats(uint64_t a) const {
    const DoubleDouble last = series_c_log_term(k, dd_from_u64(terms));
    return dd_sub(series_c_log_term(k, dd_from_u64(a)), last);
}

int64_t Series_EulerGammaC::precision_words(uint64_t a) const {
    if (a < kDoubleExactEnd) {
        const double t = series_c_log_term(k, static_cast<double>(a));
        return static_cast<int64_t>(std::rint(t * kWordsPerNat)) - last_term_words;
    }
    return dd_rint(dd_mul(series_c_log_term(k, dd_from_u64(a)), dd_words_per_nat())) - last_term_words;
}

double Series_EulerGammaC::log_size(double x) const {
    return lf(x) + std::fma(x, std::fma(static_cast<double>(k), kLn4, kLn32), kSeriesCOffset);
}

DoubleDouble Series_EulerGammaC::log_size_dd(const DoubleDouble& x) const {
    static const DoubleDouble five_ln2 = dd_mul(dd_from_double(5.0), dd_ln2());
    static const DoubleDouble two_ln2 = dd_add(dd_ln2(), dd_ln2());
    const DoubleDouble per_term = dd_add(five_ln2, dd_mul(dd_from_double(static_cast<double>(k)), two_ln2));
    return dd_add(dd_add(dd_log_gamma(x), dd_mul(x, per_term)), series_c_offset_dd());
}

void Series_EulerGammaC::BSR_E(BasicInt<uint64_t>& P, BasicInt<uint64_t>& Q, BasicInt<uint64_t>& R,
                               BasicInt<uint64_t>& T1, BasicInt<uint64_t>& T2, uint64_t a, uint64_t b) const {
    hypergeometric_BSR_E(HyperLeaf::EulerGammaC, false, k, 0, P, Q, R, T1, T2, a, b);
}

void Series_EulerGammaC::BSR_Exact(BSR_Context& context, ExactFloat<uint64_t>& P, ExactFloat<uint64_t>& Q,
                                   ExactFloat<uint64_t>& R, ExactFloat<uint64_t>& scratch, uint64_t a,
                                   uint64_t b) const {
    exact_from_small_range(*this, context, P, Q, R, scratch, a, b, false);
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
    work_bytes = round_up_64(std::max(node->bytes, mult));
}

PsrNodePlan<SeriesForm::BrentMcMillanAB>::PsrNodePlan(const Series& series, bool last, uint64_t a, uint64_t b,
                                                      uint64_t tds, uint32_t depth, uint32_t variant)
    : start_precision(static_cast<uint64_t>(series.precision_words(a))),
      end_precision(static_cast<uint64_t>(series.precision_words(b))),
      prec_start2(start_precision + 2),
      block(dynamic_cast<const Series_BrentMcMillanAB&>(series), a, b, start_precision, tds, depth, variant) {
    f0 = round_up_64(std::max(product_memory_bytes<uint64_t>(2 * start_precision + 8, tds, false), block.work_bytes));
    if (last) {
        f1 = block.stack_words;
        f2 = block.half_stack_words + block.stack_words;
        f3 = f4 = block.stack_words;
        return;
    }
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
    const auto& pair = dynamic_cast<const Series_BrentMcMillanAB&>(series);
    const uint64_t e = static_cast<uint64_t>(series.precision_words(b_in));
    const FarProductBytes product =
        swap_product_inplace_bytes<uint64_t>(2 * sa + 8, context.far, context.task_count());
    ram = std::max(product.memory, block.ram);
    const BrentMcMillanRangeWords w = brent_mcmillan_range_words(pair.k, a, b);
    const uint64_t values = 8 * (w.p + w.q + w.r + w.s);
    fr = std::max(block.d2, values);
    far = std::max(values + product.far + 24 * sa2 + 24 * e, block.far + 24 * e);
}

}  // namespace kvp
