// The logarithm of a positive far float by the AGM, in swap mode:
//   log x = Pi x' / AGM(1, 2 x') - s log 2,  x' = x 2^(64 k),  s = 64 k + 3,
// with the shift k of the in-memory form (log_agm.h). Log_AGM_SwapFloatO
// takes Pi and log 2 from its caller; Log_AGM_alone_SwapFloatO computes
// them itself, Pi by Chudnovsky's series and log 2 by its primary
// Machin-like formula.
//
// Both runs are checkpoint step machines: every step from 1 on stores the
// scale s under "Scale" and the numbers the later steps read, then commits,
// so a resumed run redoes only the step it was in (the AGM's iterations
// resume through the AGM's own frames). X is the input and the output: a
// resumed run takes no input and finds it in the checkpoint.
#pragma once

#include <cstdint>

#include "constants/log/log_machin_swap.h"
#include "constants/pi/pi_series_swap.h"
#include "numbers/swap_context.h"
#include "swap/swap_agm.h"
#include "swap/swap_division.h"

namespace kvp {

class CheckpointManager;
class ConsoleStatus;

namespace Functions {

class Log_AGM_SwapFloatO {
public:
    uint64_t p;
    AGM1_SwapFloatO<uint64_t> agm;
    Division_SwapFloatO<uint64_t> division;

    Log_AGM_SwapFloatO(const SwapContext& context, uint64_t p);

    // X = log X to q words (q at most p: else InvalidParametersException
    // "p is larger than plan."), with Pi and log 2 given to q words. X = 0 or
    // negative: InvalidParametersException ("Log_AGM_SwapFloatO::run()",
    // "Log(0) is negative infinity." / "Log of a negative number is
    // complex."); a shift out of range: ExponentOverflowException; all
    // before any output, X unchanged.
    void run(const SwapContext& context, CheckpointManager& checkpoints, ConsoleStatus* sink, SwapFloat64O& X,
             const SwapFloat<uint64_t>& pi, const SwapFloat<uint64_t>& log2, uint64_t q) const;
};

class Log_AGM_alone_SwapFloatO {
public:
    uint64_t p;
    AGM1_SwapFloatO<uint64_t> agm;
    Division_SwapFloatO<uint64_t> division;
    FusedPiChudnovskyS pi;
    Log_Machin_SwapFloatO log2;
    // What its owner sizes memory and far memory from: the words of the
    // logarithm (or of the argument, when longer), the largest working
    // memory of a step, the largest far need of a step with the numbers
    // held beside it, and the largest numbers one step reads and writes.
    uint64_t words;
    uint64_t scratch_bytes;
    uint64_t peak_bytes;
    uint64_t operand_bytes;

    // For arguments of at most `argument_words` words.
    Log_AGM_alone_SwapFloatO(const SwapContext& context, uint64_t argument_words, uint64_t p);
    Log_AGM_alone_SwapFloatO(const Log_AGM_alone_SwapFloatO&) = delete;
    Log_AGM_alone_SwapFloatO& operator=(const Log_AGM_alone_SwapFloatO&) = delete;

    // X = log X to q words, as Log_AGM_SwapFloatO::run with its own Pi and
    // log 2 (each with its own lines), a blank line after the quotient and
    // after the product; refusals under "Log_AGM_alone_SwapFloatO::run()".
    void run(const SwapContext& context, CheckpointManager& checkpoints, ConsoleStatus* sink, SwapFloat64O& X,
             uint64_t q) const;
};

}  // namespace Functions
}  // namespace kvp
