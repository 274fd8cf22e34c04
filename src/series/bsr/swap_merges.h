// The merges of swap-mode series evaluation: two neighbouring far results
// joined by far products and additions (the recursion's merge_swap), and a
// far part added onto the running result of the parts after it
// (merge_swap_part). The formulas are those of the in-memory merges.
//
// Each merge is a fixed sequence of labelled steps shown on the progress
// node. Where products share an operand, either its forward transform is
// kept and reused (the kept-spectrum path) or the products run directly; the
// path is chosen once per merge from the transform length alone. Inputs are
// only read (they are the checkpoint's registered numbers), so a merge that
// throws can be redone from the same checkpoint; outputs are assigned as
// soon as they are complete.
#pragma once

#include <array>
#include <cstdint>

#include "series/swap_series.h"

namespace kvp {
namespace BinarySplitting {

template <SeriesForm F>
using SwapInputs = std::array<const SwapFloat<uint64_t>*, BsrShape<F>::results>;

// The running result a part merge carries: BinaryBBP and CommonP2B3 P, Q;
// BrentMcMillanAB Q, R, S.
template <SeriesForm F>
inline constexpr int swap_running_count = F == SeriesForm::BrentMcMillanAB ? 3 : 2;
template <SeriesForm F>
using SwapRunning = std::array<SwapFloat64O*, swap_running_count<F>>;
template <SeriesForm F>
using SwapRunningInputs = std::array<const SwapFloat<uint64_t>*, swap_running_count<F>>;

// [a, m) and [m, b) into `out`, products kept to p words (Hyperdescent:
// exact, p ignored); p1 is the right precision where the form has one.
template <SeriesForm F>
void merge_swap(const BSR_ContextS& context, StatusNode* progress, const SwapResults<F>& out,
                const SwapInputs<F>& left, const SwapInputs<F>& right, uint64_t p, uint64_t p1);

// The part's results merged with the running result of the parts after it
// into `out`: p the precision at the part's start, p1 at its end
// (BrentMcMillanAB: p only).
template <SeriesForm F>
void merge_swap_part(const BSR_ContextS& context, StatusNode* progress, const SwapRunning<F>& out,
                     const SwapInputs<F>& part, const SwapRunningInputs<F>& running, uint64_t p, uint64_t p1);

}  // namespace BinarySplitting
}  // namespace kvp
