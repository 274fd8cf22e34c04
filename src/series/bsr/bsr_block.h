// The runners of the in-memory plans of series_plans.h: one recursion body
// per layer (exact and truncated), shared by the four forms.
#pragma once

#include <cstdint>

#include "series/bsr_views.h"
#include "series/series_plans.h"

namespace kvp {

class StatusNode;
struct BSR_Context;

// The runner of a block: checks every view against `words`
// (BufferTooSmallException "BSR_BlockT::run()"; BrentMcMillanAB: P and Q
// against `half_words`), then sums [a, b) with `tasks` tasks, the halves of a
// split in the halves of every buffer (`capacity` words each;
// BrentMcMillanAB: R, S and the scratch views `capacity2`), and merges with
// at most `used_tasks` tasks.
template <SeriesForm F>
void run_plan(const BsrParallelPlan<F>& plan, const BSR_Context& context, const BsrViews<F, ExactFloat64>& views,
              uint64_t a, uint64_t b, uint64_t capacity, uint64_t capacity2 = 0);
// The truncated layer (not Hyperdescent): products are kept to `precision`
// words where the exact ones would be longer.
template <SeriesForm F>
void run_plan(const BsrParallelPlan<F>& plan, const BSR_Context& context, const BsrViews<F, BigFloat64>& views,
              uint64_t a, uint64_t b, uint64_t capacity, uint64_t precision, uint64_t capacity2 = 0);

// Sums the block [a, b) into views of `words` capacity each (the results;
// BinaryBBP and CommonP2B3 also the scratch view T) with at most m tasks,
// through l progress levels of halves run one after the other, each leaf by
// the parallel plan. Checks the views (BufferTooSmallException
// "BSR_BlockB::run()"), then the tasks (InvalidParametersException
// "Attempted to run with a larger tds than the plan supports."), before
// anything is written. `progress` may be null.
template <SeriesForm F>
void run_plan(const BsrBlockPlan<F>& plan, const BSR_Context& context, StatusNode* progress,
              const BsrViews<F, ExactFloat64>& views);
// The truncated layer (not Hyperdescent), to the precision size_at_a.
template <SeriesForm F>
void run_plan(const BsrBlockPlan<F>& plan, const BSR_Context& context, StatusNode* progress,
              const BsrViews<F, BigFloat64>& views);

// As the block plan's: the views against their figures, the tasks against
// tds, then split_levels progress levels over `node`.
void run_plan(const BrentMcMillanBlockSizing& plan, const BSR_Context& context, StatusNode* progress,
              const BsrViews<SeriesForm::BrentMcMillanAB, ExactFloat64>& views);
void run_plan(const BrentMcMillanBlockSizing& plan, const BSR_Context& context, StatusNode* progress,
              const BsrViews<SeriesForm::BrentMcMillanAB, BigFloat64>& views);

// Q, R, S of a Brent-McMillan part; W holds the scratch view T1 (the block's
// S words) and P behind it. Truncated (" A ") when prec_start2 is below the
// block's exact words, else exact (" E ", results copied back without
// residues). BufferTooSmallException "PSR_BlockB::run()" before anything is
// written.
void run_plan(const PsrNodePlan<SeriesForm::BrentMcMillanAB>& plan, const BSR_Context& context, StatusNode* progress,
              BigFloat64& Q, BigFloat64& R, BigFloat64& S, BigFloat64& W, BigFloat64& T2, BigFloat64& T3);

}  // namespace kvp
