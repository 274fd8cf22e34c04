/*
 * Computes the Euler-Mascheroni constant by the Brent-McMillan method with n = 2^k. A pair of
 * series summed together gives the quotient A/B, the refined form subtracts a correction from a
 * third series, and three arccoth series then subtract log n. The constructors plan all of this
 * and work out the result and workspace sizes, which the caller must provide before run. Within a
 * run the steps reuse the same workspace, so their order decides which numbers are still readable.
 * The remaining functions judge whether a parameter k suits a target size and word the refusals.
 */
#include "constants/gamma/brent_mcmillan.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>

#include "constants/log/log_machin.h"
#include "core/console.h"
#include "core/console_printers.h"
#include "core/exceptions.h"
#include "core/raise.h"
#include "core/sizes.h"
#include "core/text_format.h"
#include "functions/newton/division.h"
#include "functions/newton/progress_step.h"
#include "multiply/product_memory.h"
#include "numbers/compute_context.h"
#include "platform/memory/aligned_buffer.h"
#include "series/bsr/bsr_merges.h"
#include "series/bsr/parts_loop.h"
#include "series/planning/series_evaluators.h"
#include "series/planning/series_runners.h"
#include "series/series.h"
#include "transforms/transform_helper.h"

namespace kvp {

namespace {

// Capacity of a number kept to p words, cut in whole lines.
uint64_t kept_capacity(uint64_t p) { return (p + 9) & ~uint64_t(7); }

// Numbers cut one after the other from the bottom of a region.
class Cutter {
public:
    // Works on its own copy of the region's description, so several cutters can start from the
    // same region. Their numbers then overlap, which the steps below use to recycle memory once
    // earlier numbers are no longer needed.
    explicit Cutter(const AlignedBufferC& space) : space_(space) {}

    BigFloat64 cut(uint64_t words) { return cut_number(space_, words); }
    const AlignedBufferC& rest() const { return space_; }

private:
    AlignedBufferC space_;
};


// A titled step (its title also to the event log) with one status item
// shown while it lasts.
struct TitledStep {
    // Declared before the item, so it is destroyed after it: the item hangs on this step's node.
    ProgressStep step;
    std::optional<QuietStatus> item;

    TitledStep(const ComputeContext& context, ConsoleStatus* sink, const std::string& title, const char* label)
        : step(context, sink, title, title) {
        item.emplace(step.node(), ColorString{'w', label});
    }
    void next(const char* label) {
        item.reset();
        item.emplace(step.node(), ColorString{'w', label});
    }
};

// The terms add up to -k log 2 = -log n, by log 2 = 18 arccoth(26) - 2 arccoth(4801) + 8
// arccoth(8749). For k = 10 the coefficients are -180, 20 and -80. The signed 64-bit c keeps the
// negative products from wrapping.
BrentLogTerms make_log_terms(uint32_t k, uint64_t target, uint64_t tds) {
    const int64_t c = static_cast<int64_t>(k);
    BrentLogTerms terms;
    terms[0] = std::make_unique<ArcCothAdd_Taylor_BigFloatR>(26, -18 * c, target, tds);
    terms[1] = std::make_unique<ArcCothAdd_Taylor_BigFloatR>(4801, 2 * c, target, tds);
    terms[2] = std::make_unique<ArcCothAdd_Taylor_BigFloatR>(8749, -8 * c, target, tds);
    return terms;
}

// Adds the terms into result one after the other, all with the same workspace. This is why the
// owners reserve for the largest term and not for the sum of them.
void add_log_terms(const BrentLogTerms& terms, const ComputeContext& context, ConsoleStatus* sink, BigFloat64& result,
                   const AlignedBufferC& workspace, uint64_t p) {
    print_blank_line(sink);
    for (const auto& term : terms) {
        term->add(context, sink, result, workspace, p);
        print_blank_line(sink);
    }
}

// The target of p words in nats and the limit 4 2^k of a parameter k.
DoubleDouble brent_target_nats(uint64_t p) { return dd_mul(dd_from_u64(p), dd_nats_per_word()); }
DoubleDouble brent_limit_nats(uint32_t k) { return dd_from_double(std::ldexp(4.0, static_cast<int>(k))); }

std::string smallest_parameter_line(uint64_t p) {
    return "The smallest parameter that meets the target is " + std::to_string(brent_smallest_parameter(p)) + ".";
}

std::string large_parameter_lines() {
    return "The current parameter is too large for the target precision.\n"
           "Its series plan would need more than " +
           to_string_int(psr_block_warning_count, 1) + " blocks.";
}

}  // namespace

// Whether the plan surely passes its block count, from sizes alone. Sizes add
// up over ranges, the precision still needed falls and a term is never
// larger than the last. Until the first index m at which the precision
// needed is at most the maximum block cost, a block either ends where the
// maximum is reached, so outgrows it by less than one term, or ends at or
// past m having started less than the maximum before it. The plan thus has
// more than (size of [0, m) - maximum) / (maximum + last term) blocks. Twice
// the count leaves the edge to the plan itself.
bool brent_plan_surely_too_long(const Series_BrentMcMillanAB& series, uint64_t target) {
    const DoubleDouble max_cost = psr_max_block_cost(target);
    // While searching, hi is either the number of terms or an index where the precision needed is
    // at most the maximum cost, and lo is 0 or an index where it is greater. The loop ends with hi
    // as the m described above, or as the number of terms if no such index was met.
    uint64_t lo = 0, hi = series.terms;
    while (hi - lo > 1) {
        const uint64_t mid = lo + (hi - lo) / 2;
        if (dd_greater(series.precision_nats(mid), max_cost)) {
            lo = mid;
        } else {
            hi = mid;
        }
    }
    // Negative when the whole range is smaller than one maximum block, and the comparison below
    // then answers false.
    const DoubleDouble covered = dd_sub(series.log_range_size(0, hi), max_cost);
    const DoubleDouble block = dd_add(max_cost, series.log_range_size(series.terms - 1, series.terms));
    return dd_greater(covered, dd_mul(block, dd_from_u64(2 * psr_block_warning_count)));
}

// The second number is the smallest count that breaks the limit. The real count is not known,
// since planning is given up before it is complete.
void brent_refuse_long_plan() {
    throw_limit_exceeded(brent_plan_limit_function, large_parameter_lines(), psr_block_warning_count,
                         psr_block_warning_count + 1);
}

namespace {

// A k far above the target makes a series of ever more, ever smaller blocks:
// past the plan's warning count it is refused, at once when the sizes show
// it, else as soon as the cut gets there, before any block is planned.
PsrNodeList<SeriesForm::BrentMcMillanAB> ab_nodes(const Series_BrentMcMillanAB& series, uint64_t target,
                                                  uint64_t tds) {
    if (brent_plan_surely_too_long(series, target)) brent_refuse_long_plan();
    // The limit exception of the plan builder is replaced by the message about the parameter.
    // There is no value to return after the catch, so brent_refuse_long_plan has to throw.
    try {
        return psr_plan_build<SeriesForm::BrentMcMillanAB>(series, 0, series.terms, target, tds,
                                                           psr_block_warning_count);
    } catch (const LimitExceededException&) {
        brent_refuse_long_plan();
    }
}

// The run builds its division from the p and tds stored in this layout, so the workspace planned
// here and the division carried out belong to the same size.
DivisionLayout<uint64_t> division_for(uint64_t p, uint64_t tds) {
    DivisionLayout<uint64_t> layout;
    plan_newton_memory_full(layout, p, tds);
    return layout;
}

uint64_t max_term_words(const BrentLogTerms& terms) {
    uint64_t m = 0;
    for (const auto& t : terms) m = std::max(m, t->result_words);
    return m;
}
uint64_t max_term_bytes(const BrentLogTerms& terms) {
    uint64_t m = 0;
    for (const auto& t : terms) m = std::max(m, t->scratch_bytes);
    return m;
}

// The A/B pair summed into Q (the result), R and S, and A/B = S / (Q (R +
// Q^2)) left in the result. S1 keeps Q^2 and S2 R + Q^2 for the refined
// form; the division's workspace is everything after Y and Z (original) or
// after S2 (refined).
struct PairNumbers {
    // Both lie inside the workspace given to sum_pair. After the original form they must not be
    // read, because its division is given their memory.
    BigFloat64 S1, S2;
    AlignedBufferC after_s2;
};
PairNumbers sum_pair(const Series_BrentMcMillanAB& series, const PsrPlanB<SeriesForm::BrentMcMillanAB>& plan,
                     const DivisionLayout<uint64_t>& division, bool refined, const ComputeContext& context,
                     ConsoleStatus* sink, BigFloat64& result, const AlignedBufferC& workspace, uint64_t p) {
    const uint64_t W = plan.peak.w1;
    Cutter space(workspace);
    BigFloat64 Y = space.cut(W);
    BigFloat64 Z = space.cut(W);
    const AlignedBufferC free_region = space.rest();
    const std::string line = brent_series_line("Series A and B...  ", series, p);
    PairNumbers out;
    {
        TitledStep step(context, sink, line, "Summing: ");
        // X, T2 and T3 are needed for the summing alone. The finishing step cuts S1 and S2 from
        // the bottom of the same region, so nothing may read those three afterwards.
        Cutter scratch(free_region);
        BigFloat64 X = scratch.cut(plan.peak.w2);
        BigFloat64 T2 = scratch.cut(plan.peak.w3);
        BigFloat64 T3 = scratch.cut(plan.peak.w4);
        result.words = result.buffer;
        BinarySplitting::BrentMcMillanAB::run_parts(plan, summing_context(context, scratch.rest()), step.step.node(),
                                                    result, Y, Z, X, T2, T3);
        step.next("Finishing: ");
        Cutter finish(free_region);
        // This is p + 2 rounded up to a multiple of 8, so 100 words get 104. The constructors
        // count the same amount as round_up_8(target + 2).
        const uint64_t K = kept_capacity(p);
        out.S1 = finish.cut(K);
        out.S2 = finish.cut(K);
        out.after_s2 = finish.rest();
        const ComputeContext product_context = scratch_context(context, out.after_s2);
        // Q^2 has to be taken while result still holds Q. The last product then replaces Q by the
        // whole denominator Q (R + Q^2).
        TransformHelper<uint64_t>::sqr_BigFloat(product_context, out.S1, p, result);
        out.S2.set_add(p, context, Y, out.S1);
        TransformHelper<uint64_t>::mul_BigFloat(product_context, result, p, out.S2, result);
    }
    const Division_BigFloatR<uint64_t> divide(division.p, division.tds);
    // Result is both divisor and destination, so the divisor is described by an object of its own
    // that changes to the fields of result do not reach.
    const BigFloat64 denominator = result;
    // The refined form still needs S1 and S2, so its division starts after them. The original form
    // gives their space to the division, which is why its constructor counts 16 w1 bytes for Y and
    // Z there and nothing for S1 and S2.
    divide.spawn(context, sink, result, Z, denominator, refined ? out.after_s2 : free_region);
    return out;
}

}  // namespace

// The tests run from cheap to costly: the range of k, the estimate from sizes, and last a count of
// the blocks. The range test must come first, as the series is built from k.
bool brent_plan_within_count(uint32_t k, uint64_t p, uint64_t tds) {
    if (!brent_parameter_fits(k, 0, p)) return false;
    const Series_BrentMcMillanAB series(static_cast<int32_t>(k), p);
    if (brent_plan_surely_too_long(series, p)) return false;
    return psr_plan_block_count(series, 0, series.terms, tds, psr_max_block_cost(p), psr_block_warning_count) <=
           psr_block_warning_count;
}

// Finds the largest accepted k below refused, or 0 if there is none. The offset is the distance
// between the k shown to the user and the k of the series. The caller must pass a refused value
// that really is refused, and acceptance must not return once it has ended, or the search could
// stop at the wrong place.
uint32_t brent_largest_parameter(uint32_t refused, uint32_t offset, uint64_t p, uint64_t tds) {
    const auto accepted = [&](uint32_t k) { return k >= offset && brent_plan_within_count(k - offset, p, tds); };
    const uint32_t lo = brent_smallest_parameter(p);
    if (lo >= refused || !accepted(lo)) return 0;
    // lo is accepted and `refused` refused, so the bound found is refused
    // and the one before it accepted.
    const uint64_t first_refused =
        first_failing(lo, refused, [&](uint64_t k) { return accepted(static_cast<uint32_t>(k)); });
    return static_cast<uint32_t>(first_refused - 1);
}

namespace {

constexpr const char* no_parameter_line = "No parameter meets the target.";

}  // namespace

void brent_refuse_large_parameter(uint32_t k, uint32_t offset, uint64_t p, uint64_t tds) {
    const uint32_t largest = brent_largest_parameter(k, offset, p, tds);
    throw_invalid_parameters("", large_parameter_lines() + "\n" +
                                     (largest == 0 ? std::string(no_parameter_line)
                                                   : "The largest parameter that meets the target is " +
                                                         std::to_string(largest) + "."));
}

bool brent_parameter_fits(uint32_t k, uint32_t offset, uint64_t p) {
    // The first test keeps k - offset from wrapping below zero. With offset 1, k = 63 still passes
    // this line and k = 64 does not.
    if (k < offset || k - offset > 62) return false;
    return brent_mcmillan_fits(static_cast<int32_t>(k - offset), p);
}

// The starting bound of 64 is certain to be refused for offsets 0 and 1, since 64 - 1 = 63 is
// above 62. A larger offset would need a higher bound.
void brent_refuse_out_of_range(uint32_t k, uint32_t offset, uint64_t p, uint64_t tds) {
    // Every k whose form plans with more than 62 is refused, so the search
    // below 64 ends at a refused one.
    const uint32_t largest = brent_largest_parameter(64, offset, p, tds);
    throw_invalid_parameters("", std::to_string(k) + " is out of range.\n" +
                                     (largest == 0 ? std::string(no_parameter_line)
                                                   : "Valid arguments at this size with this algorithm: " +
                                                         std::to_string(brent_smallest_parameter(p)) + " to " +
                                                         std::to_string(largest)));
}

// Gives the smallest k, from 1 up, with 4 * 2^k nats covering the target. A 64-bit word holds
// about 44.36 nats, so 1000 words need about 44361: k = 13 reaches 32768 and k = 14 reaches 65536,
// so the answer is 14.
uint32_t brent_smallest_parameter(uint64_t p) {
    const DoubleDouble P = brent_target_nats(p);
    uint32_t k = 1;
    while (k < 1023 && dd_greater(P, brent_limit_nats(k))) k++;
    return k;
}

// Returns quietly when the limit of k reaches the target, equality included, and throws otherwise.
// The refined form passes its k plus 1.
void euler_gamma_parameter_check(uint32_t k, uint64_t p) {
    const DoubleDouble P = brent_target_nats(p);
    const DoubleDouble L = brent_limit_nats(k);
    if (!dd_greater(P, L)) return;
    const DoubleDouble log10e = dd_from_double(0.4342944819032518);
    const auto digits = [&](const DoubleDouble& x) {
        // Turns nats into decimal digits, and subtracting a half before rounding cuts the fraction
        // off. A limit of 65536 nats is 28461.9 digits and is reported as 28461.
        return to_string_int(static_cast<int64_t>(dd_rint(dd_sub(dd_mul(x, log10e), dd_from_double(0.5)))), 1);
    };
    // Digits past the limit would be wrong, and written as if right.
    throw_invalid_parameters("", "The current parameter is too small to meet the target precision.\n"
                                 "Target: " + digits(P) + "\nLimit:  " + digits(L) + "\n" +
                                     smallest_parameter_line(p));
}

// The limit of 2^(k+2) nats expressed in words, not rounded. For k = 14 it is 65536 / 44.36, about
// 1477.3.
DoubleDouble brent_exact_words(uint32_t k) {
    return dd_mul(dd_from_double(std::ldexp(1.0, static_cast<int>(k) + 2)), dd_words_per_nat());
}

// The correction is needed for the words of the target beyond the x that the pair covers, and is
// capped at x. With k = 14, a target of 2000 leaves 522.7 words.
uint64_t brent_series_c_words(uint32_t k, uint64_t target) {
    const DoubleDouble x = brent_exact_words(k);
    const DoubleDouble rest = dd_sub(dd_from_u64(target), x);
    const DoubleDouble y = dd_greater(rest, x) ? x : rest;
    // A target within the pair's own reach needs no correction. Returning here also keeps a
    // negative value out of the conversion to an unsigned number, which would be undefined.
    if (y.hi < 0 || (y.hi == 0 && y.lo < 0)) return 0;
    // Adding a half before rounding rounds a fraction up, so 522.7 becomes 523.
    return static_cast<uint64_t>(dd_rint(dd_add(y, dd_from_double(0.5))));
}

BrentRefinedSizes::BrentRefinedSizes(uint32_t k, uint64_t target)
    : x(brent_exact_words(k)),
      y(dd_greater(dd_sub(dd_from_u64(target), x), x) ? x : dd_sub(dd_from_u64(target), x)),
      series_c_words(brent_series_c_words(k, target)) {}

// ---- the original form ----

BrentMcMillan_BigFloatR::BrentMcMillan_BigFloatR(uint32_t k_in, uint64_t target_in, uint64_t tds)
    : target(target_in),
      k(k_in),
      series_ab(static_cast<int32_t>(k_in), target_in),
      plan_ab(series_ab, ab_nodes(series_ab, target_in, tds), 0),
      division(division_for(target_in, tds)),
      log_terms(make_log_terms(k_in, target_in, tds)) {
    const PsrFigures& m = plan_ab.peak;
    product_bytes = round_up_64(product_memory_bytes<uint64_t>(2 * target + 6, tds, false));
    // Result holds in turn the sum Q, the quotient and the value the log terms are added to, so
    // its capacity is the largest of their needs.
    result_words = std::max({m.w1, division.result_words, max_term_words(log_terms)});
    // One entry for each stage, of which the largest counts because the stages follow one another:
    // summing with Y, Z, X, T2 and T3, the log terms, the division after Y and Z, and the products
    // after Y, Z, S1 and S2. Changing what is cut in sum_pair means changing this too.
    scratch_bytes = std::max({m.bytes + 8 * (2 * m.w1 + m.w2 + m.w3 + m.w4), max_term_bytes(log_terms),
                              16 * m.w1 + 8 * division.temp_words + division.scratch_bytes,
                              product_bytes + 16 * (round_up_8(target + 2) + m.w1)});
}

BrentMcMillan_BigFloatR::~BrentMcMillan_BigFloatR() = default;

void BrentMcMillan_BigFloatR::run(const ComputeContext& context, ConsoleStatus* sink, BigFloat64& result,
                                  const AlignedBufferC& workspace) const {
    euler_gamma_parameter_check(k, target);
    if (workspace.bytes < scratch_bytes) {
        throw_buffer_too_small("BrentMcMillan_BigFloatR::run()", workspace.bytes, scratch_bytes);
    }
    sum_pair(series_ab, plan_ab, division, false, context, sink, result, workspace, target);
    add_log_terms(log_terms, context, sink, result, workspace, target);
}

// ---- the refined form ----

BrentMcMillan_Refined_BigFloatR::BrentMcMillan_Refined_BigFloatR(uint32_t k_in, uint64_t target_in, uint64_t tds)
    : BrentRefinedSizes(k_in, target_in),
      target(target_in),
      k(k_in),
      series_ab(static_cast<int32_t>(k_in), target_in),
      plan_ab(series_ab, ab_nodes(series_ab, target_in, tds), 0),
      division(division_for(target_in, tds)),
      series_c(k_in, series_c_words),
      plan_c(series_c,
             psr_plan_build_equal<SeriesForm::CommonP2B3>(series_c, 0, series_c.terms, series_c_words, tds), 0),
      division_c(division_for(series_c_words, tds)),
      log_terms(make_log_terms(k_in, target_in, tds)) {
    const PsrFigures& m = plan_ab.peak;
    const PsrFigures& c = plan_c.peak;
    const uint64_t T8 = round_up_8(target + 2), C8 = round_up_8(series_c_words + 2);
    product_bytes = round_up_64(product_memory_bytes<uint64_t>(2 * target + 6, tds, false));
    product_bytes_c = round_up_64(product_memory_bytes<uint64_t>(2 * series_c_words + 6, tds, false));
    result_words = std::max({m.w1, division.result_words, max_term_words(log_terms)});
    // The words held while series C is summed: C1 and C2 with C8 each, C3 and C4 with w1 each, and
    // two scratch numbers of w2. The 8 extra words allow for C4 being cut larger than w1.
    const uint64_t r = (2 * C8 + 2 * (c.w1 + c.w2) + 8) & ~uint64_t(7);
    // The last term: the products of the correction run after C5, which
    // follows C1 to C4.
    scratch_bytes = std::max({m.bytes + 8 * (2 * m.w1 + m.w2 + m.w3 + m.w4),
                              division.scratch_bytes + 8 * division.temp_words + 16 * (m.w1 + T8),
                              product_bytes + 16 * (m.w1 + T8), c.bytes + 8 * r,
                              division_c.scratch_bytes + 8 * division_c.temp_words + 16 * C8,
                              product_bytes_c + 8 * (2 * C8 + 2 * m.w1), max_term_bytes(log_terms),
                              product_bytes_c + 8 * (3 * C8 + 2 * c.w1 + 8)});
}

BrentMcMillan_Refined_BigFloatR::~BrentMcMillan_Refined_BigFloatR() = default;

void BrentMcMillan_Refined_BigFloatR::run(const ComputeContext& context, ConsoleStatus* sink, BigFloat64& result,
                                          const AlignedBufferC& workspace) const {
    // The limit 4 * 2^(k+1) is twice that of the original form with the same k, thanks to the
    // correction.
    euler_gamma_parameter_check(k + 1, target);
    if (workspace.bytes < scratch_bytes) {
        throw_buffer_too_small("BrentMcMillan_Refined_BigFloatR::run()", workspace.bytes, scratch_bytes);
    }
    const uint64_t p = target;
    const PairNumbers pair = sum_pair(series_ab, plan_ab, division, true, context, sink, result, workspace, p);
    // With zero words the pair alone reaches the target, and the log terms follow directly.
    if (series_c_words != 0) {
        const uint64_t pc = series_c_words;
        const uint64_t KC = kept_capacity(pc);
        const uint64_t M = plan_c.peak.w1;
        // Starts again at the bottom of the workspace, over Y and Z, which are finished with once
        // the pair is divided. C3 and C4 can reach into S1 and S2, so the squares must be taken
        // before series C is summed.
        Cutter space(workspace);
        BigFloat64 C1 = space.cut(KC);
        BigFloat64 C2 = space.cut(KC);
        const AlignedBufferC after_c2 = space.rest();
        BigFloat64 C3 = space.cut(M);
        // At least one word more than M, which leaves room for the carry when C4 is multiplied by
        // a power of two below.
        BigFloat64 C4 = space.cut((M + 8) & ~uint64_t(7));
        const AlignedBufferC after_c4 = space.rest();

        {
            TitledStep step(context, sink, "Squaring...", "Squaring: ");
            const ComputeContext square_context = scratch_context(context, pair.after_s2);
            C1.set_sqr(pc, square_context, pair.S1);
            C2.set_sqr(pc, square_context, pair.S2);
        }
        print_blank_line(sink);

        const std::string line = brent_series_line("Series C...  ", series_c, pc);
        {
            TitledStep step(context, sink, line, "Summing: ");
            Cutter scratch(after_c4);
            BigFloat64 X = scratch.cut(plan_c.peak.w2);
            BigFloat64 Yc = scratch.cut(plan_c.peak.w2);
            C3.words = C3.buffer;
            BinarySplitting::CommonP2B3::run_parts(plan_c, summing_context(context, scratch.rest()),
                                                   step.step.node(), C3, C4, X, Yc);
            step.next("Finishing: ");
            Cutter finish(after_c4);
            BigFloat64 C5 = finish.cut(KC);
            // C5 must be formed while C4 is still the plain Q_C, before the scaling below.
            C5.set_add(pc, context, C3, C4);
            // C4 = 2^(k+2) Q_C = 4n Q_C: a word shift and one word product.
            const uint32_t s = k + 2;
            if (C4.length != 0 && s != 0) {
                // The exponent counts words, so whole multiples of 64 bits need no product. For k
                // = 14, s is 16 and C4 is multiplied by 65536; for k = 62, s is 64 and the
                // exponent alone goes up by 1.
                C4.exponent += s / 64;
                if (s % 64 != 0) C4.mul_uW(context, uint64_t(1) << (s % 64));
            }
            const ComputeContext product_context = scratch_context(context, finish.rest());
            // C1 becomes Q^4 (C3 + Q_C) and C2 becomes (R + Q^2)^2 4n Q_C, so that C1 / C2 is the
            // correction to subtract from A/B.
            TransformHelper<uint64_t>::mul_BigFloat(product_context, C1, pc, C1, C5);
            TransformHelper<uint64_t>::mul_BigFloat(product_context, C2, pc, C2, C4);
        }
        const Division_BigFloatR<uint64_t> divide(division_c.p, division_c.tds);
        const BigFloat64 numerator = C1;
        // C3, C4 and C5 are no longer needed, so the division may use everything after C2.
        divide.spawn(context, sink, C1, numerator, C2, after_c2);
        // The quotient stays in C1, so D takes the space from C2 on. The region is shorter by the
        // 8 KC bytes of C1.
        Cutter at_c2(AlignedBufferC{C2.buffer, workspace.bytes - 8 * KC});
        BigFloat64 D = at_c2.cut(kept_capacity(p));
        // The difference is formed in D, apart from both operands, and then brought back into
        // result to p words.
        D.set_sub(p, context, result, C1);
        result.set_BigFloat(p, context, D);
    }
    add_log_terms(log_terms, context, sink, result, workspace, p);
}

std::string brent_series_line(const char* title, const Series& series, uint64_t words) {
    // The leading double of the size is enough for a title line.
    return series_title_line(title, series.terms, series.log_range_size(0, series.terms).hi, words);
}

std::string brent_parameter_text(int64_t x) { return " ( n = 2^" + std::to_string(x) + " )"; }

}  // namespace kvp
