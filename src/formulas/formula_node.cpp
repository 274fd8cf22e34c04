#include "formulas/formula_node.h"

#include <map>
#include <string_view>

#include "config/object.h"
#include "core/console.h"
#include "core/fatal.h"
#include "core/raise.h"
#include "formulas/custom_formula_constant.h"

namespace kvp {

namespace {

// Filled during static initialisation, only read afterwards.
std::map<std::string, const FormulaFunctionFactory*, std::less<>>& formula_function_registry() {
    static std::map<std::string, const FormulaFunctionFactory*, std::less<>> registry;
    return registry;
}

template <class Node>
class FactoryOf final : public FormulaFunctionFactory {
public:
    std::unique_ptr<FormulaNode> create(FormulaNode* parent, const ConfigNode& value) const override {
        return std::make_unique<Node>(parent, value);
    }
};

const FactoryOf<Formulas::Integer> integer_factory;
const FactoryOf<Formulas::LoadVariable> load_variable_factory;
const FactoryOf<Formulas::ENode> e_factory;

// An absent key gives the default; a present one must be an Integer.
int64_t get_or_default(const Object& object, std::string_view key, int64_t default_value) {
    for (const ObjectEntry* entry : object.entries()) {
        if (entry->key == key && entry->node) {
            return entry->node->expect_integer("").value();
        }
    }
    return default_value;
}

}  // namespace

FormulaNode::FormulaNode(FormulaNode* parent) : depth(parent ? parent->depth + 1 : 0), parent(parent) {}

void register_formula_functions() {
    register_formula_function("Integer", &integer_factory);
    register_formula_function("LoadVariable", &load_variable_factory);
    register_formula_function("E", &e_factory);
    set_custom_constant_reader([](const ConfigNode& node) -> std::unique_ptr<ConstantDescriptor> {
        return load_custom_formula_constant(node);
    });
    set_custom_constant_maker([]() -> std::unique_ptr<ConstantDescriptor> {
        return std::make_unique<CustomFormulaConstant>();
    });
}

void register_formula_function(const std::string& name, const FormulaFunctionFactory* factory) {
    if (!formula_function_registry().emplace(name, factory).second) {
        Console::print_warning("Duplicate Function Name");
        exit_program(1);
    }
}

std::unique_ptr<FormulaNode> load_function(FormulaNode* parent, const ConfigNode& value) {
    switch (value.type()) {
        case ConfigNodeType::Integer: return std::make_unique<Formulas::Integer>(parent, value);
        case ConfigNodeType::String: return std::make_unique<Formulas::LoadVariable>(parent, value);
        default: break;
    }
    const Object& object = value.expect_object("");
    if (object.size() != 1) {
        throw_invalid_parameters("load_function()", "Number of items must be 1.");
    }
    const ObjectEntry& entry = *object.entries().front();
    const auto& registry = formula_function_registry();
    const auto found = registry.find(entry.key);
    if (found == registry.end()) {
        throw_invalid_parameters("load_function()", "Unknown function: " + entry.key);
    }
    return found->second->create(parent, *entry.node);
}

namespace Formulas {

Integer::Integer(FormulaNode* parent, const ConfigNode& value)
    : FormulaNode(parent), value(value.expect_integer("").value()) {}

LoadVariable::LoadVariable(FormulaNode* parent, const ConfigNode& value)
    : FormulaNode(parent), name(value.expect_string("").value()) {}

ENode::ENode(FormulaNode* parent, const ConfigNode& value) : FormulaNode(parent) {
    const Object& object = value.expect_object("E");
    object.check_keys("E", {"Power"});
    const int64_t p = get_or_default(object, "Power", 1);
    if (p != 1 && p != -1) {
        throw_invalid_parameters("E", "Power must be 1 or -1.");
    }
    power = static_cast<int32_t>(p);
}

}  // namespace Formulas

}  // namespace kvp
