// The Euler-Mascheroni constant by Brent-McMillan in swap mode: the original
// and the refined form of brent_mcmillan.h with every large number in far
// memory, planned once for a precision in 64-bit words with the figures the
// owner reserves memory and far memory from. A parameter whose A/B plan, cut
// for the context's tasks, would pass the plan's warning count is refused as
// in memory, before any block is planned.
//
// Each run is a checkpoint step machine. Original: 0 the A/B series, 1 its
// finishing (records "SeriesQ", "SeriesR", "SeriesT"), 2 the division T / (Q
// (R + Q^2)) ("SeriesT", "SeriesQ"), 3 to 5 the log terms ("T0" to "T2").
// Refined: 0 and 1 alike, 2 the division ("SeriesT", "SeriesQ", "SeriesR",
// "SeriesS"), 3 the squarings ("T0", "SeriesR", "SeriesS"), 4 series C and
// its products ("T0", "R2", "S2"), 5 the correction's division and its
// subtraction ("T0", "P", "Q"), 6 to 8 the log terms ("T1" to "T3"); without
// a correction (series C's precision 0) step 2 goes on at step 6. A stored
// step the form does not have is refused.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "constants/gamma/brent_mcmillan.h"
#include "constants/log/log_machin_swap.h"
#include "functions/newton/division.h"
#include "numbers/double_double.h"
#include "numbers/swap_context.h"
#include "series/planning/brent_series.h"
#include "series/swap_series.h"
#include "swap/swap_division.h"

namespace kvp {

class CheckpointManager;
class ConsoleStatus;

// The three log terms -18k ArcCoth(26), 2k ArcCoth(4801), -8k ArcCoth(8749).
using BrentLogTermsS = std::array<std::unique_ptr<Functions::ArcCothAdd_Taylor_SwapFloatO>, 3>;

// What both forms report: the value's words, working memory, the far bytes
// at the worst moment and of the numbers a checkpoint holds (the log terms'
// series' among them).
struct BrentSwapFigures {
    uint64_t words = 0;
    uint64_t scratch_bytes = 0;
    uint64_t peak_bytes = 0;
    uint64_t operand_bytes = 0;
};

namespace Functions {

class BrentMcMillan_SwapFloatO : public BrentSwapFigures {
public:
    uint64_t target;
    uint32_t k;
    Series_BrentMcMillanAB series_ab;
    PSR_SeriesPartsS<SeriesForm::BrentMcMillanAB> plan_ab;
    SwapDivisionLayout<uint64_t> division_layout;  // at the target
    Division_SwapFloatO<uint64_t> division;
    BrentLogTermsS log_terms;

    BrentMcMillan_SwapFloatO(const SwapContext& context, uint32_t k, uint64_t target);
    BrentMcMillan_SwapFloatO(const BrentMcMillan_SwapFloatO&) = delete;
    BrentMcMillan_SwapFloatO& operator=(const BrentMcMillan_SwapFloatO&) = delete;

    // gamma to the target as a new far number. A k too small for the target
    // is refused before any work (euler_gamma_parameter_check).
    SwapFloatO<uint64_t> run(const SwapContext& context, CheckpointManager& checkpoints, ConsoleStatus* sink) const;
};

class BrentMcMillan_Refined_SwapFloatO : public BrentSwapFigures, public BrentRefinedSizes {
public:
    uint64_t target;
    uint32_t k;
    Series_BrentMcMillanAB series_ab;
    PSR_SeriesPartsS<SeriesForm::BrentMcMillanAB> plan_ab;
    SwapDivisionLayout<uint64_t> division_layout;
    Division_SwapFloatO<uint64_t> division;
    Series_EulerGammaC series_c;
    PSR_SeriesPartsS<SeriesForm::CommonP2B3> plan_c;
    SwapDivisionLayout<uint64_t> division_c_layout;  // at series_c_words
    Division_SwapFloatO<uint64_t> division_c;
    BrentLogTermsS log_terms;

    BrentMcMillan_Refined_SwapFloatO(const SwapContext& context, uint32_t k, uint64_t target);
    BrentMcMillan_Refined_SwapFloatO(const BrentMcMillan_Refined_SwapFloatO&) = delete;
    BrentMcMillan_Refined_SwapFloatO& operator=(const BrentMcMillan_Refined_SwapFloatO&) = delete;

    // As BrentMcMillan_SwapFloatO::run, the parameter checked as k + 1.
    SwapFloatO<uint64_t> run(const SwapContext& context, CheckpointManager& checkpoints, ConsoleStatus* sink) const;
};

}  // namespace Functions
}  // namespace kvp
