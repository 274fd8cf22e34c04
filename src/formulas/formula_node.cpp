/*
 * Turns parsed configuration values into a tree of formula nodes and keeps the table of function
 * names this relies on. register_formula_functions has to run once before load_function meets a
 * named function; bare numbers and strings are handled without the table. load_function picks the
 * node type from the value, and the FormulaNode base constructor checks the depth of each node as
 * it is built. The nodes hold settings only: make_evaluator_b and make_evaluator_s later create
 * the objects that compute, for a given precision.
 */
#include "formulas/formula_node.h"

#include <map>
#include <string_view>

#include "config/object.h"
#include "constants/e/e_evaluators.h"
#include "core/console.h"
#include "core/exceptions.h"
#include "core/fatal.h"
#include "core/raise.h"
#include "core/text_format.h"
#include "formulas/constant_nodes.h"
#include "formulas/custom_formula_constant.h"
#include "formulas/euler_gamma_node.h"
#include "formulas/formula_action_nodes.h"
#include "formulas/lemniscate_node.h"
#include "formulas/load_variable_evaluators.h"
#include "formulas/scope_nodes.h"
#include "formulas/series_nodes.h"

namespace kvp {

namespace {

// Filled once at start-up, only read afterwards.
std::map<std::string, const FormulaFunctionFactory*, std::less<>>& formula_function_registry() {
    // A local static is built on first use, so registration does not depend on the order in which
    // globals are initialised.
    static std::map<std::string, const FormulaFunctionFactory*, std::less<>> registry;
    return registry;
}

// Adapts a node's constructor to the factory interface, so the table can hold one pointer type for
// all node classes. It has no state, and one object per node class is enough.
template <class Node>
class FactoryOf final : public FormulaFunctionFactory {
public:
    std::unique_ptr<FormulaNode> create(FormulaNode* parent, const ConfigNode& value) const override {
        return std::make_unique<Node>(parent, value);
    }
};

template <class Node>
void register_node(const char* name) {
    // The table stores a bare pointer and never frees it; static storage keeps the factory valid
    // for the rest of the program.
    static const FactoryOf<Node> factory;
    register_formula_function(name, &factory);
}

}  // namespace

// A root has a null parent and depth 0, a child one more than its parent. This base constructor
// finishes before the derived one's body starts, so a node that is too deep is refused before it
// can load operands of its own.
FormulaNode::FormulaNode(FormulaNode* parent) : depth(parent ? parent->depth + 1 : 0), parent(parent) {
    // A node exactly at the limit is still accepted; the next level down throws.
    if (depth > max_formula_depth) {
        throw_invalid_parameters("FormulaNode()",
                                 "Function depth exceeds the limit of " + to_string_commas(max_formula_depth) + ".");
    }
    // Depth 0 is left out because 0 is a multiple of every interval and each root would warn. The
    // test is made per node, so siblings at such a depth each print the warning.
    if (depth != 0 && depth % formula_depth_warning_interval == 0) {
        Console::print_warning("Function depth has reached " + to_string_commas(depth) +
                               ", possible risk of stack overflow.");
    }
}

// The strings are the keys that formulas use in a configuration, and they need not match the class
// name, as "Log-AGM" and "GoldenRatio" show. A second call would meet its own names in the table
// and end the program.
void register_formula_functions() {
    using namespace Formulas;
    register_node<Integer>("Integer");
    register_node<Scope>("Scope");
    register_node<LoadVariable>("LoadVariable");
    register_node<Shift>("Shift");
    register_node<Multiply>("Multiply");
    register_node<Divide>("Divide");
    register_node<Power>("Power");
    register_node<LinearCombination>("LinearCombination");
    register_node<Invsqrt>("Invsqrt");
    register_node<Sqrt>("Sqrt");
    register_node<InvNthRoot>("InvNthRoot");
    register_node<AGM>("AGM");
    register_node<ArcCoth>("ArcCoth");
    register_node<ArcSinlemn>("ArcSinlemn");
    register_node<Log>("Log");
    register_node<LogAGM>("Log-AGM");
    register_node<GoldenRatioNode>("GoldenRatio");
    register_node<ENode>("E");
    register_node<PiNode>("Pi");
    register_node<Zeta3Node>("Zeta3");
    register_node<CatalanNode>("Catalan");
    register_node<LemniscateNode>("Lemniscate");
    register_node<EulerGammaNode>("EulerGamma");
    register_node<SeriesHyperdescent>("SeriesHyperdescent");
    register_node<SeriesBinaryBBP>("SeriesBinaryBBP");
    register_node<SeriesHypergeometric>("SeriesHypergeometric");
    register_node<SeriesETaylor>("SeriesETaylor");
    register_node<SeriesPiChudnovsky>("SeriesPiChudnovsky");
    register_node<SeriesPiRamanujan>("SeriesPiRamanujan");
    register_node<SeriesZeta3Wedeniwski>("SeriesZeta3Wedeniwski");
    register_node<SeriesZeta3AZ1>("SeriesZeta3AZ1");
    register_node<SeriesCatalanPilehoodShort>("SeriesCatalanPilehoodShort");
    register_node<SeriesCatalanPilehoodLong>("SeriesCatalanPilehoodLong");
    register_node<SeriesCatalanGuillera2008>("SeriesCatalanGuillera2008");
    register_node<SeriesCatalanGuillera2019>("SeriesCatalanGuillera2019");
    // These hooks let the constant code read or make a custom formula without naming its class.
    // The lambdas capture nothing, so they hold no reference to this function's locals.
    set_custom_constant_reader([](const ConfigNode& node) -> std::unique_ptr<ConstantDescriptor> {
        return load_custom_formula_constant(node);
    });
    set_custom_constant_maker([]() -> std::unique_ptr<ConstantDescriptor> {
        return std::make_unique<CustomFormulaConstant>();
    });
}

void register_formula_function(const std::string& name, const FormulaFunctionFactory* factory) {
    // emplace leaves an existing entry alone and reports false, so a name clash stops the program
    // at registration instead of silently choosing one of the factories.
    if (!formula_function_registry().emplace(name, factory).second) {
        Console::print_warning("Duplicate Function Name");
        exit_program(1);
    }
}

std::unique_ptr<FormulaNode> load_function(FormulaNode* parent, const ConfigNode& value) {
    // A failure is placed at the innermost value it is met in: a number or
    // variable at its own line, a function at its name's.
    try {
        // A bare number or string is shorthand for the Integer or LoadVariable function; any other
        // type must be an object with a single entry, whose key is the function and whose value
        // holds its arguments.
        switch (value.type()) {
            case ConfigNodeType::Integer: return std::make_unique<Formulas::Integer>(parent, value);
            case ConfigNodeType::String: return std::make_unique<Formulas::LoadVariable>(parent, value);
            default: break;
        }
        const Object& object = value.expect_object("");
        if (object.size() != 1) {
            throw_invalid_parameters("load_function()", "Number of items must be 1.");
        }
    } catch (StringException& failure) {
        place_failure(failure, value, value.line());
        // The bare throw passes on the same exception, with the position just added and its own
        // type kept. Enclosing load_function calls catch it again on the way out, so the innermost
        // one places it first.
        throw;
    }
    // The cast and front() rest on the checks above: the value is known to be an object and to
    // have exactly one entry.
    const Object& object = static_cast<const Object&>(value);
    const ObjectEntry& entry = *object.entries().front();
    const auto& registry = formula_function_registry();
    const auto found = registry.find(entry.key);
    try {
        if (found == registry.end()) {
            throw_invalid_parameters("load_function()", "Unknown function: " + entry.key);
        }
        return found->second->create(parent, *entry.node);
    } catch (StringException& failure) {
        // An unknown name gets its line but an empty label, while a failure inside a known
        // function is also labelled with the quoted name.
        place_failure(failure, value, entry.line, found == registry.end() ? "" : "\"" + entry.key + "\"");
        throw;
    }
}

// A present key is read by the object's own getter, which names it in a
// failure.
int64_t get_or_default(const Object& object, std::string_view key, int64_t default_value) {
    for (const ObjectEntry* entry : object.entries()) {
        // An entry without a node counts as absent and yields the default.
        if (entry->key == key && entry->node) return static_cast<int64_t>(object.get_uint(key));
    }
    return default_value;
}

bool get_bool_or_default(const Object& object, std::string_view key, bool default_value) {
    for (const ObjectEntry* entry : object.entries()) {
        if (entry->key == key && entry->node) return object.get_bool(key);
    }
    return default_value;
}

namespace Formulas {

Integer::Integer(FormulaNode* parent, const ConfigNode& value)
    : FormulaNode(parent), value(value.expect_integer("").value()) {}

// Precision and task count are ignored, because the evaluator needs nothing but the integer
// itself.
std::unique_ptr<FormulaEvaluatorB> Integer::make_evaluator_b(uint64_t, uint64_t) const {
    return std::make_unique<FormulaB_Integer>(value);
}

std::unique_ptr<FormulaEvaluatorS> Integer::make_evaluator_s(const SwapContext&, uint64_t) const {
    return std::make_unique<FormulaS_Integer>(value);
}

// A missing "Power" means 1, so an empty object gives e itself and -1 its reciprocal.
ENode::ENode(FormulaNode* parent, const ConfigNode& value) : FormulaNode(parent) {
    const Object& object = value.expect_object("E");
    object.check_keys("E", {"Power"});
    const int64_t p = get_or_default(object, "Power", 1);
    if (p != 1 && p != -1) {
        throw_invalid_parameters("E", "Power must be 1 or -1.");
    }
    // Narrowing comes after the range check on purpose: 4294967297 cut to 32 bits would become 1
    // and pass.
    power = static_cast<int32_t>(p);
}

std::unique_ptr<FormulaEvaluatorB> ENode::make_evaluator_b(uint64_t n, uint64_t tds) const {
    return std::make_unique<ENodeEvaluatorB>(power, n, tds);
}

std::unique_ptr<FormulaEvaluatorS> ENode::make_evaluator_s(const SwapContext& context, uint64_t n) const {
    return std::make_unique<ENodeEvaluatorS>(context, power, n);
}

}  // namespace Formulas

}  // namespace kvp
