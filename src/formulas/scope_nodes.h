// Named intermediate values of formulas: a scope defines locals and a body,
// a variable load names a local of an enclosing scope. Names are checked as
// the tree loads, so evaluation never meets an undefined one.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "formulas/formula_node.h"

namespace kvp::Formulas {

// {Scope : {Locals : [{a : F1}, {b : F2}], Formula : F}}. A local sees the
// locals before it and those of enclosing scopes, never itself; the body
// sees them all. "Locals" as one Object (the older form) still loads, with
// a warning.
class Scope final : public FormulaNode {
public:
    std::vector<std::pair<std::string, std::unique_ptr<FormulaNode>>> locals;
    std::unique_ptr<FormulaNode> body;

    Scope(FormulaNode* parent, const ConfigNode& value);
    std::unique_ptr<FormulaEvaluatorB> make_evaluator_b(uint64_t n, uint64_t tds) const override;
    std::unique_ptr<FormulaEvaluatorS> make_evaluator_s(const SwapContext& context, uint64_t n) const override;

private:
    void add_local(const std::string& name, const ConfigNode& formula);
};

class LoadVariable final : public FormulaNode {
public:
    const std::string name;
    LoadVariable(FormulaNode* parent, const ConfigNode& value);
    std::unique_ptr<FormulaEvaluatorB> make_evaluator_b(uint64_t n, uint64_t tds) const override;
    std::unique_ptr<FormulaEvaluatorS> make_evaluator_s(const SwapContext& context, uint64_t n) const override;
};

// At most 64 bytes of A-Z, a-z, 0-9 and '_', not yet defined in `scope`
// itself (InvalidParametersException with an empty function name).
void validate_identifier(const FormulaNode& scope, const std::string& name);
// Some node from `node` up through its parents defines `name`; otherwise
// InvalidParametersException "Variable \"<name>\" is not defined in this
// scope.".
void check_variable_defined(const FormulaNode* node, const std::string& name);

}  // namespace kvp::Formulas
