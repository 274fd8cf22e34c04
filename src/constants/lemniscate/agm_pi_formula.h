// 2 Pi / AGM(1, sqrt(2)), the lemniscate constant's "agm-pi" formula, as one
// in-memory evaluator over the functions its nodes would run: Pi by
// Chudnovsky's series, doubled; sqrt(2) as 2 times 1/sqrt(2); AGM(1, x); the
// quotient. It stands where the formula tree loaded from the built-in text
// will be.
#pragma once

#include <cstdint>

#include "constants/pi/pi_evaluator.h"
#include "constants/series/node_evaluators.h"
#include "functions/newton/division.h"
#include "functions/newton/invsqrt.h"
#include "functions/roots/agm.h"

namespace kvp {

class AgmPiFormulaB final : public FormulaEvaluatorB {
public:
    uint64_t words;
    PiEvaluatorB pi;
    InvsqrtWord_BigFloatR<uint64_t> invsqrt;
    AGM1_BigFloatR<uint64_t> agm;
    Division_BigFloatR<uint64_t> division;
    uint64_t mean_words;      // sqrt(2), then its AGM with 1, beside the result
    uint64_t quotient_words;  // the quotient, after the mean

    AgmPiFormulaB(uint64_t words, uint64_t tds);
    // D = 2 Pi / AGM(1, sqrt(2)) to the target; separated is false afterwards.
    void run(bool& separated, const ComputeContext& context, ConsoleStatus* sink, const VariableTableB& scope,
             BigFloat64& D, const AlignedBufferC& workspace) const override;
};

}  // namespace kvp
