// The forms of binary splitting and the views a run of each works in.
//
// The recursion (the run operations of the block and parallel plans in the
// exact and truncated layers, with their progress tree, bsr_block.cpp): a
// range [a, b) is cut in two, each half reduced to a few big integers and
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
#include <type_traits>

#include "numbers/number_forward.h"

namespace kvp {

class Series;
class ExactSeries;
class Series_BrentMcMillanAB;

// P, Q (BinaryBBP); P, Q, R (CommonP2B3); the exponential-type series
// (Hyperdescent); the Euler-Mascheroni series A and B (BrentMcMillanAB).
enum class SeriesForm { Hyperdescent, BinaryBBP, CommonP2B3, BrentMcMillanAB };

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

}  // namespace kvp
