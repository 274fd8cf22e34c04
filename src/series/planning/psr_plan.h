// The in-memory PSR plan of a series: its term range cut into consecutive
// blocks, each planned as a node, and the evaluator record that holds the
// plan with the figures of the final division.
//
// A block's products must be at least the minimum cost (so that its tasks
// have enough to share) and at most the maximum (no block may outgrow the
// result); between the two a block ends where its products reach the
// precision still needed at its end. The running sum is merged from the last
// block to the first, so later blocks, needing less precision, grow shorter.
// Costs are sizes in nats, as double-double values.
#pragma once

#include <cstdint>
#include <type_traits>
#include <utility>
#include <vector>

#include "functions/newton/division.h"
#include "numbers/double_double.h"
#include "series/bsr_views.h"
#include "series/series_plans.h"

namespace kvp {

class Series;
class ConsoleStatus;
struct AlignedBufferC;
struct ComputeContext;

// Blocks [start, end) in increasing term order, each starting where the
// previous one ends.
using PsrBlockList = std::vector<std::pair<uint64_t, uint64_t>>;

// Plans that reach this many blocks are reported as a sign of a series that
// converges too slowly or wrongly; the plan is still returned unless its
// caller set a block limit.
inline constexpr uint64_t psr_block_warning_count = 10000;
// No block limit: a plan of any length is cut to its end.
inline constexpr uint64_t psr_no_block_limit = 0;

// The size of P (2^20 + 1) bits, P the smallest power of two not below n
// (1 for n <= 1). Plans call it with n = 2 tds.
DoubleDouble psr_min_block_cost(uint64_t n);
// The size of a number of `words` words.
DoubleDouble psr_max_block_cost(uint64_t words);

// The first index in (cur, end] at which the block [cur, m) has grown as
// large as the precision still needed at m; end when end - cur <= 1, without
// asking the series.
uint64_t psr_find_cut(const Series& series, uint64_t end, uint64_t cur);
// The first index in (cur, end] at which the block [cur, m) reaches `target`;
// end when none before it does.
uint64_t psr_cost_search(const Series& series, uint64_t end, uint64_t cur, const DoubleDouble& target);

// Blocks cut where the precision is reached, moved to the minimum cost for
// 2 tds tasks or back to `max_cost` (the maximum decides when both apply).
// A plan that needs more than `block_limit` blocks (when set) is refused as
// soon as it does, without cutting the rest and without a warning:
// LimitExceededException "psr_plan_cut_blocks()" with the limit.
PsrBlockList psr_plan_cut_blocks(const Series& series, uint64_t start, uint64_t end, uint64_t tds,
                                 const DoubleDouble& max_cost, uint64_t block_limit = psr_no_block_limit);
// How many blocks psr_plan_cut_blocks cuts, counted up to block_limit + 1 at
// most, without a warning.
uint64_t psr_plan_block_count(const Series& series, uint64_t start, uint64_t end, uint64_t tds,
                              const DoubleDouble& max_cost, uint64_t block_limit);
// Blocks of `target` cost each (the last may be smaller).
PsrBlockList psr_plan_cut_equal_cost(const Series& series, uint64_t start, uint64_t end, const DoubleDouble& target);

// Node lists of the blocks, each node chosen by PsrPlan::choose_node against
// the peak of the nodes before it (forms BinaryBBP and CommonP2B3).
template <SeriesForm F>
PsrNodeList<F> psr_plan_build_nodes(const Series& series, uint64_t start, uint64_t end, uint64_t tds,
                                    const DoubleDouble& max_cost, uint64_t block_limit = psr_no_block_limit);
template <SeriesForm F>
PsrNodeList<F> psr_plan_build_equal_nodes(const Series& series, uint64_t start, uint64_t end, uint64_t tds,
                                          const DoubleDouble& target);
// The same with the maximum block cost of `words`.
template <SeriesForm F>
PsrNodeList<F> psr_plan_build(const Series& series, uint64_t start, uint64_t end, uint64_t words, uint64_t tds,
                              uint64_t block_limit = psr_no_block_limit);
template <SeriesForm F>
PsrNodeList<F> psr_plan_build_equal(const Series& series, uint64_t start, uint64_t end, uint64_t words,
                                    uint64_t tds);

namespace psr_detail {
struct Polymorphic {
    virtual ~Polymorphic() = default;
};
struct Plain {};
}  // namespace psr_detail

// A series with its plan, the sign of its power, the coefficients that finish
// it as (coefP P + coefQ Q) / (coefD Q) (or its reciprocal for power -1), the
// final division and the memory figures its run checks (forms CommonP2B3,
// which other objects derive from, and BinaryBBP, always a member).
template <SeriesForm F>
class PSR_SeriesB
    : public std::conditional_t<F == SeriesForm::CommonP2B3, psr_detail::Polymorphic, psr_detail::Plain> {
    static_assert(F == SeriesForm::BinaryBBP || F == SeriesForm::CommonP2B3);

public:
    uint64_t words;  // target length of the value
    PsrPlanB<F> plan;
    bool negative_power;
    int64_t coefP;
    int64_t coefQ;
    uint64_t coefD;
    DivisionLayout<uint64_t> division;  // at words
    uint64_t sum_words;
    uint64_t sum_buffer_words;
    uint64_t block_words;
    uint64_t block_buffer_words;
    uint64_t division_words;
    uint64_t result_words;   // capacity the destination of the run must have
    uint64_t scratch_bytes;  // workspace of the run

    // The plan of [0, terms) for `words` words (floor(words / 2) with `halve`;
    // the figures still use words). power must be 1 or -1, else
    // InvalidParametersException "PSR_SeriesB()" once the plan is built.
    PSR_SeriesB(const Series& series, int32_t power, int64_t coefP, int64_t coefQ, uint64_t coefD, uint64_t words,
                uint64_t tds, bool halve)
        requires(F == SeriesForm::CommonP2B3);
    PSR_SeriesB(const Series& series, int32_t power, int64_t coefP, int64_t coefQ, uint64_t coefD, uint64_t words,
                uint64_t tds)
        requires(F == SeriesForm::BinaryBBP);

    // D = the finished value to `words` words, as a titled step on the sink
    // followed by the "Large Division" step. D must hold result_words, the
    // workspace scratch_bytes (both checked first, "PSR_SeriesB::run()");
    // the context's tasks must be the plan's (series_runners.cpp).
    void run(const ComputeContext& context, ConsoleStatus* sink, BigFloat64& D, const AlignedBufferC& workspace) const;

private:
    PSR_SeriesB(const Series& series, int32_t power, int64_t coefP, int64_t coefQ, uint64_t coefD, uint64_t words,
                uint64_t tds, uint64_t plan_words);
};

}  // namespace kvp
