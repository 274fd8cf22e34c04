// The in-memory binary-splitting recursion over one block of a plan.
//
// A range [a, b) is cut in two, each half reduced to a few big integers and
// the halves merged by the formulas of the series form. Exact results are
// ExactFloat views carrying their residues; truncated results are BigFloat
// views kept to the precision the rest of the series needs. Halves of 1,000
// terms or more run as two tasks while tasks are left. Nothing allocates:
// every result lies in the caller's buffers (a right half behind the left
// one, rounded up to 8 words, or in the second half of every buffer when the
// halves run side by side) and every product works in the caller's scratch.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <type_traits>

#include "numbers/number_views.h"
#include "series/bsr/bsr_context.h"
#include "series/series_plans.h"

namespace kvp {

class Series;
class ExactSeries;
class Series_BrentMcMillanAB;
class StatusNode;

// What a form sums and how many views it works in.
//   Hyperdescent      P, Q                         small ranges: BSR_E(P, Q)
//   BinaryBBP         P, Q; scratch T              small ranges: BSR_E(P, Q, T)
//   CommonP2B3        P, Q, R; scratch T           small ranges: BSR_Exact(P, Q, R, T)
//   BrentMcMillanAB   P, Q, R, S; scratch T1..T3   one- and two-term leaves
template <SeriesForm F>
struct BsrShape {
    static constexpr int results = F == SeriesForm::Hyperdescent || F == SeriesForm::BinaryBBP ? 2
                                   : F == SeriesForm::CommonP2B3                              ? 3
                                                                                              : 4;
    static constexpr int scratch = F == SeriesForm::Hyperdescent ? 0 : F == SeriesForm::BrentMcMillanAB ? 3 : 1;
    static constexpr int views = results + scratch;
    using SeriesType = std::conditional_t<
        F == SeriesForm::CommonP2B3, ExactSeries,
        std::conditional_t<F == SeriesForm::BrentMcMillanAB, Series_BrentMcMillanAB, Series>>;
};

// The views of one run: the results first (P, Q, R, S), then the scratch
// views (T or T1, T2, T3).
template <SeriesForm F, typename V>
using BsrViews = std::array<V*, BsrShape<F>::views>;

using ExactFloat64 = ExactFloat<uint64_t>;
using BigFloat64 = BigFloat<uint64_t>;

// The task-parallel runner of a block.
template <SeriesForm F>
class BSR_BlockT {
public:
    using SeriesType = typename BsrShape<F>::SeriesType;

    const SeriesType* series = nullptr;
    uint64_t tasks = 1;          // tasks of its runs (the plan's, oversubscribed)
    uint64_t merge_tasks = 1;    // the most tasks a merge may use
    uint64_t result_words = 0;   // capacity of every view; BrentMcMillanAB: of P and Q
    uint64_t result_words2 = 0;  // BrentMcMillanAB: of R, S and the scratch views

    // Checks every view (BufferTooSmallException "BSR_BlockT::run()"), then
    // runs [a, b) with the runner's tasks; every view may use `capacity`
    // words (BrentMcMillanAB: P and Q `capacity`, the others `capacity2`).
    void run(const BSR_Context& context, const BsrViews<F, ExactFloat64>& views, uint64_t a, uint64_t b,
             uint64_t capacity, uint64_t capacity2 = 0) const;
    // The truncated layer (not Hyperdescent): products kept to `precision`
    // words while the exact ones would be longer.
    void run(const BSR_Context& context, const BsrViews<F, BigFloat64>& views, uint64_t a, uint64_t b,
             uint64_t capacity, uint64_t precision, uint64_t capacity2 = 0) const;
};

// One block of an in-memory plan: a term range, its limits and its runner.
template <SeriesForm F>
class BSR_BlockB {
public:
    using SeriesType = typename BsrShape<F>::SeriesType;

    const SeriesType* series = nullptr;
    uint64_t start = 0;
    uint64_t end = 0;
    uint64_t precision = 0;    // words still needed (truncated layer)
    uint64_t exact_words = 0;  // words of the exact result of the block
    uint64_t max_tds = 0;
    uint32_t oversubscribe = 0;
    uint32_t levels = 0;
    uint64_t scratch_bytes = 0;
    // Capacity each view must have; BrentMcMillanAB: P and Q, R, S (its
    // scratch views take the second figure).
    std::array<uint64_t, F == SeriesForm::BrentMcMillanAB ? 3 : 1> result_words{};
    std::unique_ptr<BSR_BlockT<F>> runner;

    BSR_BlockB() = default;
    // Hyperdescent, BinaryBBP, CommonP2B3: plans the products of the block
    // for `tasks` tasks (2^oversubscribe times as many split points when
    // tasks > 1) through `levels` progress levels; the scratch bytes and
    // result words are the plan's.
    BSR_BlockB(const SeriesType& series, uint64_t start, uint64_t end, uint64_t precision, uint64_t tasks,
               uint32_t oversubscribe, uint32_t levels)
        requires(F != SeriesForm::BrentMcMillanAB);

    // The exact layer. Checks the capacities (BufferTooSmallException
    // "BSR_BlockB::run()"), then the context's tasks against max_tds
    // (InvalidParametersException "Attempted to run with a larger tds than
    // the plan supports."), before anything is written. `progress` may be
    // null.
    void run(const BSR_Context& context, StatusNode* progress, const BsrViews<F, ExactFloat64>& views) const;
    // The truncated layer (not Hyperdescent).
    void run(const BSR_Context& context, StatusNode* progress, const BsrViews<F, BigFloat64>& views) const;
};

extern template class BSR_BlockT<SeriesForm::Hyperdescent>;
extern template class BSR_BlockT<SeriesForm::BinaryBBP>;
extern template class BSR_BlockT<SeriesForm::CommonP2B3>;
extern template class BSR_BlockT<SeriesForm::BrentMcMillanAB>;
extern template class BSR_BlockB<SeriesForm::Hyperdescent>;
extern template class BSR_BlockB<SeriesForm::BinaryBBP>;
extern template class BSR_BlockB<SeriesForm::CommonP2B3>;
extern template class BSR_BlockB<SeriesForm::BrentMcMillanAB>;

}  // namespace kvp
