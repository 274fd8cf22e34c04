// The evaluators of scopes and variable loads, and the swap form of integers. In memory a scope
// evaluates its locals in order into slices of its workspace, names them in
// a variable table of its own whose parent is the table it was given, and
// then evaluates its body; a variable load copies the innermost value of
// its name, cut to the precision.
//
// In swap mode a scope keeps each finished local in its checkpoint frame
// under the local's own name, so that a resumed scope does not evaluate its
// finished locals again.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "formulas/formula_actions.h"
#include "numbers/number_forward.h"

namespace kvp {

class CheckpointManager;
class ConsoleStatus;
struct AlignedBufferC;
struct ComputeContext;
template <typename W>
class SwapFloatO;

// The innermost variable of that name from `table` outwards;
// InvalidParametersException "Variable not found: \"<name>\"." otherwise.
const BigFloat64& find_variable(const VariableTableB& table, std::string_view name);
const SwapFloatO<uint64_t>& find_variable_s(const VariableTableS& table, std::string_view name);

// The swap form of the integer leaf (FormulaB_Integer): one word, nothing
// else. Prints nothing.
class FormulaS_Integer final : public FormulaEvaluatorS {
public:
    int64_t value;
    explicit FormulaS_Integer(int64_t value);
    // The value as an exact float over `words` with its residue (of the
    // signed value, in [0, 2^61 - 1)); zero is length 0.
    ExactFloat<uint64_t> exact(uint64_t (&words)[2]) const;
    SwapFloatO<uint64_t> run(bool& separated, const SwapContext& context, CheckpointManager& checkpoints,
                             ConsoleStatus* progress, const VariableTableS& scope) const override;
};

// Every local's value lives in the front of the workspace, each in whole
// 64-byte lines, until the body is done.
class FormulaB_Scope final : public FormulaEvaluatorB {
public:
    std::vector<std::pair<std::string, FormulaBPtr>> locals;
    FormulaBPtr body;
    FormulaB_Scope(std::vector<std::pair<std::string, FormulaBPtr>> locals, FormulaBPtr body);
    void run(bool& separated, const ComputeContext& parameters, ConsoleStatus* progress, const VariableTableB& scope,
             BigFloat64& out, const AlignedBufferC& workspace) const override;
};

// The locals' far values are held, unrounded, until the body is done.
class FormulaS_Scope final : public FormulaEvaluatorS {
public:
    std::vector<std::pair<std::string, FormulaSPtr>> locals;
    FormulaSPtr body;
    FormulaS_Scope(std::vector<std::pair<std::string, FormulaSPtr>> locals, FormulaSPtr body);
    SwapFloatO<uint64_t> run(bool& separated, const SwapContext& context, CheckpointManager& checkpoints,
                             ConsoleStatus* progress, const VariableTableS& scope) const override;
};

// The copy needs no scratch: words = precision + 2, bytes = 0.
class FormulaB_LoadVariable final : public FormulaEvaluatorB {
public:
    uint64_t precision;
    std::string name;

    FormulaB_LoadVariable(uint64_t precision, std::string name);
    void run(bool& separated, const ComputeContext& parameters, ConsoleStatus* progress, const VariableTableB& scope,
             BigFloat64& out, const AlignedBufferC& workspace) const override;
};

// words = precision + 2; the copy's buffer (mem) and the far copy itself
// (far) are all it holds, and it keeps no finished number beside it (res).
class FormulaS_LoadVariable final : public FormulaEvaluatorS {
public:
    static constexpr uint64_t buffer_bytes = 4096;

    uint64_t precision;
    std::string name;

    FormulaS_LoadVariable(uint64_t precision, std::string name);
    SwapFloatO<uint64_t> run(bool& separated, const SwapContext& context, CheckpointManager& checkpoints,
                             ConsoleStatus* progress, const VariableTableS& scope) const override;
};

}  // namespace kvp
