// The actions of a variable load: the value of a variable of an enclosing
// scope, cut to the target precision. Until formulas have variable scopes
// that hold numbers, evaluating either form raises
// InvalidParametersException "Loading a variable is not available yet."
// and leaves its arguments as they were.
#pragma once

#include <cstdint>
#include <string>

#include "formulas/formula_actions.h"
#include "numbers/number_forward.h"

namespace kvp {

class CheckpointManager;
class ConsoleStatus;
struct AlignedBufferC;
struct ComputeContext;
template <typename W>
class SwapFloatO;

// The copy needs no scratch: words = precision + 2, bytes = 0.
class LoadVariableB final : public FormulaB {
public:
    uint64_t precision;
    std::string name;

    LoadVariableB(uint64_t precision, std::string name);
    void evaluate(bool& separated, const ComputeContext& context, ConsoleStatus* sink, const VariableTableB& scope,
                  BigFloat64& out, const AlignedBufferC& workspace) const;
};

// words = precision + 2; the copy's buffer (mem) and the far copy itself
// (far) are all it holds, and it keeps no finished number beside it (res).
class LoadVariableS final : public FormulaEvaluatorS {
public:
    static constexpr uint64_t buffer_bytes = 4096;

    uint64_t precision;
    std::string name;

    LoadVariableS(uint64_t precision, std::string name);
    SwapFloatO<uint64_t> evaluate(bool& fresh, const SwapContext& context, CheckpointManager& checkpoints,
                                  ConsoleStatus* sink, const VariableTableS& scope) const;
};

}  // namespace kvp
