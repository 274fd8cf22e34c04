// Formula trees of custom constants: the node base, the registry of formula
// functions by name, and the loader that turns one configuration value into
// a node.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "config/object_parser.h"

namespace kvp {

class ConfigNode;
class FormulaEvaluatorB;
class FormulaEvaluatorS;
class Object;
struct SwapContext;

// Every this many levels of nesting a warning is printed while loading.
inline constexpr uint64_t formula_depth_warning_interval = 256;
// Files cannot nest deeper than the parser allows; trees built in code are
// bounded here so that loading, evaluating and destroying them (all
// recursive) stay well inside an 8 MiB stack. A node of this depth loads,
// a deeper one raises InvalidParametersException "FormulaNode()"
// "Function depth exceeds the limit of 1,024.".
inline constexpr uint64_t max_formula_depth = 4 * max_config_nesting;

class FormulaNode {
public:
    const uint64_t depth;              // 0 for a root
    FormulaNode* const parent;         // null for a root
    // The variables this node defines (only scopes have any), for the
    // load-time name checks; the nodes are not owned.
    std::map<std::string, const FormulaNode*, std::less<>> variables;

    virtual ~FormulaNode() = default;
    FormulaNode(const FormulaNode&) = delete;
    FormulaNode& operator=(const FormulaNode&) = delete;

    // The node's evaluator at n words, built after its children's: in memory
    // with tds tasks, or in swap mode. Nodes without an in-memory evaluator
    // of their own raise InvalidParametersException ("... is not available
    // yet."), those without a swap-mode one Formulas::ModeNotSupportedException.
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

// A name already registered prints "Duplicate Function Name" and ends the
// program with exit code 1. The factory must live for the whole run.
void register_formula_function(const std::string& name, const FormulaFunctionFactory* factory);
// The built-in formula functions; called once by the start-up order.
void register_formula_functions();

// An Integer gives an integer node, a String a variable load; an Object must
// hold exactly one entry whose key names a registered function
// (InvalidParametersException "load_function()": "Number of items must be
// 1." / "Unknown function: <key>"). A failure met in a value read from a
// named text gets its place (place_failure) at the innermost value: a number,
// a variable or an unknown name at its line, one met inside a function
// "In the file "<file>", in "<function>" at line <n>.", the line of its name.
std::unique_ptr<FormulaNode> load_function(FormulaNode* parent, const ConfigNode& value);

// Optional keys of node objects. An absent key gives the default; a present
// one must be an Integer, or for the flag a String "true" or "false"
// (ParseException "Expected true or false.").
int64_t get_or_default(const Object& object, std::string_view key, int64_t default_value);
bool get_bool_or_default(const Object& object, std::string_view key, bool default_value);

namespace Formulas {

class Integer final : public FormulaNode {
public:
    const int64_t value;
    Integer(FormulaNode* parent, const ConfigNode& value);
    std::unique_ptr<FormulaEvaluatorB> make_evaluator_b(uint64_t n, uint64_t tds) const override;
    std::unique_ptr<FormulaEvaluatorS> make_evaluator_s(const SwapContext& context, uint64_t n) const override;
};

// The constant e; "Power" (default 1) selects e or 1/e.
class ENode final : public FormulaNode {
public:
    int32_t power = 1;
    ENode(FormulaNode* parent, const ConfigNode& value);
    // e's Taylor series (1/e by the alternating one).
    std::unique_ptr<FormulaEvaluatorB> make_evaluator_b(uint64_t n, uint64_t tds) const override;
    std::unique_ptr<FormulaEvaluatorS> make_evaluator_s(const SwapContext& context, uint64_t n) const override;
};

}  // namespace Formulas

}  // namespace kvp
