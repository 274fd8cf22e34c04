// The series runners: a planned series summed by binary splitting into P and
// Q, finished with its four coefficients and divided, in memory
// (PSR_SeriesB::run, SeriesMemoryPlan::run) and in far memory
// (PSR_SeriesS::run, SwapSeriesMemoryPlan::run, which keep one checkpoint
// once P and Q are finished), with their title line; the plans of the
// Hyperdescent runners; the two small printers of headings that the runs of
// the constants share. Both modes take the same finishing steps in the same
// order.
#pragma once

#include <cstdint>
#include <string>

#include "core/text_format.h"
#include "functions/newton/division.h"
#include "series/series_plans.h"

namespace kvp {

class CheckpointManager;
class ConsoleStatus;
class Series;
struct AlignedBufferC;
struct BSR_ContextB;
struct ComputeContext;
template <typename W>
class BigFloat;
template <typename W>
class SwapFloatO;

// An empty number of `words` words cut from the bottom of `space`, which
// then begins after it.
BigFloat<uint64_t> cut_number(AlignedBufferC& space, uint64_t words);
// The caller's context with `space` as the scratch of its products.
ComputeContext scratch_context(const ComputeContext& context, const AlignedBufferC& space);
// The context of a parts loop: the caller's, with `space` as scratch.
BSR_ContextB summing_context(const ComputeContext& context, const AlignedBufferC& space);

// An empty console line on the sink; nothing without one.
void print_blank_line(ConsoleStatus* sink);
// The item as one line on the sink; nothing without one.
void print_heading(ConsoleStatus* sink, ColorString item);

// "<title>N terms  (Expansion Factor = x.xxx)": N with "," separators, the
// factor the summed numbers' size (`cost` nats) over the target of `words`
// words.
std::string series_title_line(const char* title, uint64_t terms, double cost, uint64_t words);

// What both evaluators of a Hyperdescent series hold: its one block over
// [0, T), the sign of the power, the three constants and the final division.
template <class Block, class Division>
struct SeriesPlanBase {
    uint64_t n = 0;
    Block block;
    bool power_negative = false;
    uint64_t c1 = 0;
    uint64_t c2 = 0;
    uint64_t c3 = 0;
    Division division;  // the final division at n
};

// The in-memory evaluator.
struct SeriesMemoryPlan : SeriesPlanBase<BsrBlockPlan<SeriesForm::Hyperdescent>, DivisionLayout<uint64_t>> {
    uint64_t words = 0;
    uint64_t bytes = 0;

    // D = (c1 P + c2 Q) / (c3 Q) (c1, c2 read as signed), or its reciprocal
    // for a negative power, to n words, as PSR_SeriesB::run does it (checks
    // named "Hyperdescent::SeriesB::run()"; planning/series_runners.cpp).
    void run(const ComputeContext& context, ConsoleStatus* sink, BigFloat64& D, const AlignedBufferC& workspace) const;
};
void plan_series_memory(SeriesMemoryPlan& plan, const Series& series, int64_t power, uint64_t c1, uint64_t c2,
                        uint64_t c3, uint64_t n, uint64_t tds);

// The evaluator in far memory.
struct SwapSeriesMemoryPlan
    : SeriesPlanBase<BsrSwapBlockPlan<SeriesForm::Hyperdescent>, SwapDivisionLayout<uint64_t>> {
    uint64_t ram = 0;
    uint64_t far = 0;
    uint64_t fr = 0;

    // The value as SeriesMemoryPlan::run finishes it, to n words as a new far
    // number: summed over the block in far memory, finished, checkpointed,
    // then divided; resumed after the checkpoint it only divides
    // (planning/series_runners.cpp).
    SwapFloatO<uint64_t> run(const SwapContext& context, CheckpointManager& checkpoints, ConsoleStatus* sink) const;
};
void plan_swap_series_memory(SwapSeriesMemoryPlan& plan, const SwapContext& context, const Series& series,
                             int64_t power, uint64_t c1, uint64_t c2, uint64_t c3, uint64_t n);

}  // namespace kvp
