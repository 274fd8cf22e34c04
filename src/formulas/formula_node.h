// Formula trees of custom constants: the node base, the registry of formula
// functions by name, and the loader that turns one configuration value into
// a node.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace kvp {

class ConfigNode;
class FormulaEvaluatorB;
class FormulaEvaluatorS;
struct SwapContext;

class FormulaNode {
public:
    const uint64_t depth;              // 0 for a root
    FormulaNode* const parent;         // null for a root

    virtual ~FormulaNode() = default;
    FormulaNode(const FormulaNode&) = delete;
    FormulaNode& operator=(const FormulaNode&) = delete;

    // The node's action at n words, built after its children's: in memory
    // with tds tasks, or in swap mode. Nodes without an action of their own
    // raise InvalidParametersException ("... is not available yet.").
    virtual std::unique_ptr<FormulaEvaluatorB> make_evaluator_b(uint64_t n, uint64_t tds) const;
    virtual std::unique_ptr<FormulaEvaluatorS> make_evaluator_s(const SwapContext& context, uint64_t n) const;

protected:
    explicit FormulaNode(FormulaNode* parent);
};

class FormulaFunctionFactory {
public:
    virtual std::unique_ptr<FormulaNode> create(FormulaNode* parent, const ConfigNode& value) const = 0;

protected:
    ~FormulaFunctionFactory() = default;
};

// Called during static initialisation; the factory must live for the whole
// run. A name already registered prints "Duplicate Function Name" and ends
// the program with exit code 1.
void register_formula_function(const std::string& name, const FormulaFunctionFactory* factory);
// The built-in formula functions; called once by the start-up order.
void register_formula_functions();

// An Integer gives an integer node, a String a variable load; an Object must
// hold exactly one entry whose key names a registered function
// (InvalidParametersException "load_function()": "Number of items must be
// 1." / "Unknown function: <key>").
std::unique_ptr<FormulaNode> load_function(FormulaNode* parent, const ConfigNode& value);

namespace Formulas {

class Integer final : public FormulaNode {
public:
    const int64_t value;
    Integer(FormulaNode* parent, const ConfigNode& value);
};

class LoadVariable final : public FormulaNode {
public:
    const std::string name;
    LoadVariable(FormulaNode* parent, const ConfigNode& value);
    // LoadVariableB and LoadVariableS (load_variable_evaluators.h) at n words.
    std::unique_ptr<FormulaEvaluatorB> make_evaluator_b(uint64_t n, uint64_t tds) const override;
    std::unique_ptr<FormulaEvaluatorS> make_evaluator_s(const SwapContext& context, uint64_t n) const override;
};

// The constant e; "Power" (default 1) selects e or 1/e.
class ENode final : public FormulaNode {
public:
    int32_t power = 1;
    ENode(FormulaNode* parent, const ConfigNode& value);
};

}  // namespace Formulas

}  // namespace kvp
