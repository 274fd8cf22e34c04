// The logarithm of a small integer in memory, by the Machin-like formula the
// built-in logarithm constants use.
#pragma once

#include <cstdint>
#include <memory>

#include "constants/series/node_evaluators.h"

namespace kvp {

class Log_Machin_BigFloatR;

// ln(x), 2 <= x <= 2^31 - 1: its terms' lines, each followed by an empty
// line, so the output is separated afterwards (when there is progress).
class FormulaB_LogWord final : public FormulaEvaluatorB {
public:
    uint64_t x;
    std::unique_ptr<Log_Machin_BigFloatR> log;

    FormulaB_LogWord(uint64_t x, uint64_t n, uint64_t tds);
    ~FormulaB_LogWord() override;
    void run(bool& separated, const ComputeContext& parameters, ConsoleStatus* progress, const VariableTableB& scope,
             BigFloat64& out, const AlignedBufferC& workspace) const override;
};

}  // namespace kvp
