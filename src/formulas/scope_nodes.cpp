/*
 * Loads a scope's locals and body from configuration and turns them into evaluators. Names are
 * resolved by walking the parent links: each local is loaded with the scope as its parent and
 * entered in the scope's variable table afterwards, so the locals must load in order and the body
 * last. The evaluators are built in the same order.
 */
#include "formulas/scope_nodes.h"

#include "config/object.h"
#include "core/console.h"
#include "core/raise.h"
#include "formulas/load_variable_evaluators.h"

namespace kvp::Formulas {

namespace {

constexpr uint64_t max_identifier_bytes = 64;

// Plain ranges keep the test independent of the locale and reject the bytes of multi-byte UTF-8
// characters.
bool identifier_byte(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

}  // namespace

void validate_identifier(const FormulaNode& scope, const std::string& name) {
    if (name.size() > max_identifier_bytes) {
        throw_invalid_parameters("", "Variable name is too long.");
    }
    for (const char c : name) {
        if (!identifier_byte(c)) {
            throw_invalid_parameters("", "Variable \"" + name + "\" contains an invalid character: '" +
                                             std::string(1, c) + "'");
        }
    }
    // Parents are not searched, so a local may reuse a name from an enclosing scope;
    // check_variable_defined then stops at the inner one.
    if (scope.variables.count(name) != 0) {
        throw_invalid_parameters("", "Variable \"" + name + "\" already exists in this scope.");
    }
}

void check_variable_defined(const FormulaNode* node, const std::string& name) {
    for (; node != nullptr; node = node->parent) {
        if (node->variables.count(name) != 0) return;
    }
    throw_invalid_parameters("", "Variable \"" + name + "\" is not defined in this scope.");
}

Scope::Scope(FormulaNode* parent, const ConfigNode& value) : FormulaNode(parent) {
    const Object& object = value.expect_object("Scope");
    const ConfigNode& locals_value = object.get("Locals");
    if (locals_value.type() == ConfigNodeType::Array) {
        for (const auto& element : locals_value.expect_array("").elements()) {
            const Object& local = element->expect_object("");
            // One entry per element ties each array position to one name, which fixes the order of
            // definition.
            if (local.size() != 1) {
                throw_invalid_parameters("Scope local must have exactly one element.", "Invalid Parameters");
            }
            add_local(local.entries().front()->key, *local.entries().front()->node);
        }
    } else {
        const Object& old_form = object.get_object("Locals");
        Console::print_warning("There is a new syntax for \"Scope\". Please switch to the new one.");
        Console::println();
        for (const ObjectEntry* entry : old_form.entries()) {
            add_local(entry->key, *entry->node);
        }
    }
    // A variable load checks its name while it is constructed, so the body can load only after the
    // locals are entered.
    body = load_function(this, object.get("Formula"));
}

void Scope::add_local(const std::string& name, const ConfigNode& formula) {
    validate_identifier(*this, name);
    std::unique_ptr<FormulaNode> node = load_function(this, formula);
    // Entered only now, so the local's own formula cannot refer to it.
    const FormulaNode* defined = node.get();
    // The table keeps a plain pointer while locals owns the node. The node sits on the heap, so
    // growth of the vector does not move it.
    locals.emplace_back(name, std::move(node));
    variables.emplace(name, defined);
}

std::unique_ptr<FormulaEvaluatorB> Scope::make_evaluator_b(uint64_t n, uint64_t tds) const {
    std::vector<std::pair<std::string, FormulaBPtr>> evaluators;
    evaluators.reserve(locals.size());
    // Definition order puts each evaluator after those of the same scope that its formula may
    // load.
    for (const auto& [name, node] : locals) evaluators.emplace_back(name, node->make_evaluator_b(n, tds));
    FormulaBPtr b = body->make_evaluator_b(n, tds);
    return std::make_unique<FormulaB_Scope>(std::move(evaluators), std::move(b));
}

std::unique_ptr<FormulaEvaluatorS> Scope::make_evaluator_s(const SwapContext& context, uint64_t n) const {
    std::vector<std::pair<std::string, FormulaSPtr>> evaluators;
    evaluators.reserve(locals.size());
    for (const auto& [name, node] : locals) evaluators.emplace_back(name, node->make_evaluator_s(context, n));
    FormulaSPtr b = body->make_evaluator_s(context, n);
    return std::make_unique<FormulaS_Scope>(std::move(evaluators), std::move(b));
}

LoadVariable::LoadVariable(FormulaNode* parent, const ConfigNode& value)
    : FormulaNode(parent), name(value.expect_string("").value()) {
    // Without this test a null parent would fall through to the lookup's "not defined" message,
    // which does not mention the missing scope.
    if (parent == nullptr) {
        throw_invalid_parameters("LoadVariable", "Cannot load variable outside of a Scope.");
    }
    check_variable_defined(parent, name);
}

// The evaluator receives the name and n, not a pointer to the node that defines the variable.
std::unique_ptr<FormulaEvaluatorB> LoadVariable::make_evaluator_b(uint64_t n, uint64_t) const {
    return std::make_unique<FormulaB_LoadVariable>(n, name);
}

std::unique_ptr<FormulaEvaluatorS> LoadVariable::make_evaluator_s(const SwapContext&, uint64_t n) const {
    return std::make_unique<FormulaS_LoadVariable>(n, name);
}

}  // namespace kvp::Formulas
