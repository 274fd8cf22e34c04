// 2 Pi / AGM(1, sqrt(2)), the lemniscate constant's "agm-pi" formula, in swap
// mode, over far numbers. Pi by Chudnovsky's
// series (with its heading), doubled; sqrt(2) as 2 times 1/sqrt(2); AGM(1, x);
// the quotient. It stands where the formula tree loaded from the built-in
// text will be.
//
// Its run is a checkpoint step machine: step 1 keeps 2 Pi ("Pi2") while the
// mean is formed (the AGM's iterations resume through the AGM's own
// frames), step 2 keeps 2 Pi and the mean ("AGM") for the quotient.
#pragma once

#include <cstdint>

#include "constants/pi/pi_series_swap.h"
#include "functions/newton/division.h"
#include "functions/newton/invsqrt.h"
#include "numbers/swap_context.h"
#include "swap/swap_agm.h"
#include "swap/swap_division.h"
#include "swap/swap_invsqrt.h"

namespace kvp {

class CheckpointManager;
class ConsoleStatus;

class AgmPiFormulaS {
public:
    uint64_t target;
    FusedPiChudnovskyS pi;
    InvsqrtWord_SwapFloatO<uint64_t> invsqrt;
    AGM1_SwapFloatO<uint64_t> agm;
    Division_SwapFloatO<uint64_t> division;
    uint64_t words;  // the quotient's, target + 2
    uint64_t scratch_bytes;
    uint64_t peak_bytes;
    uint64_t operand_bytes;

    AgmPiFormulaS(const SwapContext& context, uint64_t target);
    AgmPiFormulaS(const AgmPiFormulaS&) = delete;
    AgmPiFormulaS& operator=(const AgmPiFormulaS&) = delete;

    // 2 Pi / AGM(1, sqrt(2)) to the target as a new far number; fresh is
    // false afterwards.
    SwapFloatO<uint64_t> run(bool& fresh, const SwapContext& context, CheckpointManager& checkpoints,
                             ConsoleStatus* sink) const;
};

}  // namespace kvp
