#include "formulas/formula_action_nodes.h"

#include <cmath>
#include <cstdint>
#include <limits>

#include "config/object.h"
#include "core/console.h"
#include "core/exceptions.h"
#include "core/raise.h"
#include "core/text_format.h"
#include "formulas/formula_actions.h"
#include "formulas/formula_arithmetic.h"
#include "formulas/formula_functions.h"
#include "formulas/scope_nodes.h"

namespace kvp {

std::unique_ptr<FormulaEvaluatorB> FormulaNode::make_evaluator_b(uint64_t, uint64_t) const {
    throw_not_available("FormulaNode::make_evaluator_b()", "The evaluator of this formula node");
}

// A node without a swap form leaves its formula to memory alone.
std::unique_ptr<FormulaEvaluatorS> FormulaNode::make_evaluator_s(const SwapContext&, uint64_t) const {
    throw Formulas::ModeNotSupportedException{};
}

namespace Formulas {

namespace {

// A negative exponent is used by its magnitude, which INT64_MIN lacks.
uint64_t exponent_magnitude(int64_t e) {
    if (e == std::numeric_limits<int64_t>::min()) {
        throw_invalid_parameters("Power(x, p)", "Exponent is out of range.");
    }
    return static_cast<uint64_t>(e < 0 ? -e : e);
}

uint64_t divisor_magnitude(int64_t v) {
    const uint64_t bits = static_cast<uint64_t>(v);
    return v < 0 ? uint64_t(0) - bits : bits;
}

bool is_integer(const ConfigNode& value) { return value.type() == ConfigNodeType::Integer; }

const ConfigArrayNode& array_of(const ConfigNode& value, const char* context, size_t size, const char* function,
                                const char* message) {
    const ConfigArrayNode& array = value.expect_array(context);
    if (array.size() != size) throw_invalid_parameters(function, message);
    return array;
}

// The integer form of Invsqrt and Sqrt: at least 2 and not a perfect square.
int64_t root_argument(const ConfigNode& value, const char* context, const char* function) {
    const int64_t x = value.expect_integer(context).value();
    if (x < 2) {
        throw_invalid_parameters(function, "Argument is invalid: " + std::to_string(x));
    }
    const auto d = static_cast<uint64_t>(std::sqrt(static_cast<double>(x)) + 0.5);
    if (d * d == static_cast<uint64_t>(x)) {
        throw_invalid_parameters(function, "Argument is a perfect square: " + std::to_string(x));
    }
    return x;
}

}  // namespace

Shift::Shift(FormulaNode* parent, const ConfigNode& value) : FormulaNode(parent) {
    const ConfigArrayNode& array = array_of(value, "Shift", 2, "Shift()", "Set must have 2 terms.");
    shift = array[1].expect_integer("").value();
    operand = load_function(this, array[0]);
}

std::unique_ptr<FormulaEvaluatorB> Shift::make_evaluator_b(uint64_t n, uint64_t tds) const {
    return std::make_unique<FormulaB_Shift>(operand->make_evaluator_b(n, tds), shift, n, tds);
}

std::unique_ptr<FormulaEvaluatorS> Shift::make_evaluator_s(const SwapContext& context, uint64_t n) const {
    return std::make_unique<FormulaS_Shift>(operand->make_evaluator_s(context, n), shift);
}

Multiply::Multiply(FormulaNode* parent, const ConfigNode& value) : FormulaNode(parent) {
    const ConfigArrayNode& array = value.expect_array("Multiply");
    if (array.size() < 2) throw_invalid_parameters("Multiply()", "Set must have at least 2 terms.");
    factors.reserve(array.size());
    for (const auto& element : array.elements()) factors.push_back(load_function(this, *element));
}

std::unique_ptr<FormulaEvaluatorB> Multiply::make_evaluator_b(uint64_t n, uint64_t tds) const {
    std::vector<FormulaBPtr> evaluators;
    evaluators.reserve(factors.size());
    for (const NodePtr& factor : factors) evaluators.push_back(factor->make_evaluator_b(n, tds));
    return std::make_unique<FormulaB_Multiply>(std::move(evaluators), n, tds);
}

std::unique_ptr<FormulaEvaluatorS> Multiply::make_evaluator_s(const SwapContext& context, uint64_t n) const {
    std::vector<FormulaSPtr> evaluators;
    evaluators.reserve(factors.size());
    for (const NodePtr& factor : factors) evaluators.push_back(factor->make_evaluator_s(context, n));
    return std::make_unique<FormulaS_Multiply>(context, std::move(evaluators), n);
}

Divide::Divide(FormulaNode* parent, const ConfigNode& value) : FormulaNode(parent) {
    const ConfigArrayNode& array = array_of(value, "Divide", 2, "Divide()", "Set must have exactly 2 terms.");
    numerator = load_function(this, array[0]);
    if (!is_integer(array[1])) {
        denominator = load_function(this, array[1]);
        return;
    }
    const int64_t d = array[1].expect_integer("").value();
    if (d == 0) throw_invalid_parameters("Divide()", "Divide by zero.");
    const uint64_t m = divisor_magnitude(d);
    if ((m & (m - 1)) == 0) throw_invalid_parameters("Divide()", "Use Shift() to divide by a power-of-two.");
    divisor = d;
}

std::unique_ptr<FormulaEvaluatorB> Divide::make_evaluator_b(uint64_t n, uint64_t tds) const {
    FormulaBPtr a = numerator->make_evaluator_b(n, tds);
    if (!denominator) return std::make_unique<FormulaB_DivideWord>(std::move(a), divisor, n);
    FormulaBPtr b = denominator->make_evaluator_b(n, tds);
    return std::make_unique<FormulaB_DivideFloat>(std::move(a), std::move(b), n, tds);
}

std::unique_ptr<FormulaEvaluatorS> Divide::make_evaluator_s(const SwapContext& context, uint64_t n) const {
    FormulaSPtr a = numerator->make_evaluator_s(context, n);
    if (!denominator) return std::make_unique<FormulaS_DivideWord>(std::move(a), divisor, n);
    FormulaSPtr b = denominator->make_evaluator_s(context, n);
    return std::make_unique<FormulaS_DivideFloat>(context, std::move(a), std::move(b), n);
}

Power::Power(FormulaNode* parent, const ConfigNode& value) : FormulaNode(parent) {
    const ConfigArrayNode& array = array_of(value, "Power", 2, "Power()", "Set must have exactly 2 terms.");
    exponent = array[1].expect_integer("").value();
    if (exponent == 0) throw_invalid_parameters("Power(x, p)", "Exponent cannot be zero.");
    exponent_magnitude(exponent);
    if (is_integer(array[0])) {
        base_integer = array[0].expect_integer("").value();
    } else {
        base = load_function(this, array[0]);
    }
}

std::unique_ptr<FormulaEvaluatorB> Power::make_evaluator_b(uint64_t n, uint64_t tds) const {
    const uint64_t e = exponent_magnitude(exponent);
    if (!base) {
        if (exponent >= 0) return std::make_unique<FormulaB_PowerWord_uL>(base_integer, e, n, tds);
        return std::make_unique<FormulaB_PowerWord_nL>(base_integer, e, n, tds);
    }
    FormulaBPtr c = base->make_evaluator_b(n, tds);
    if (exponent >= 0) return std::make_unique<FormulaB_Power_uL>(std::move(c), e, n, tds);
    return std::make_unique<FormulaB_Power_nL>(std::move(c), e, n, tds);
}

std::unique_ptr<FormulaEvaluatorS> Power::make_evaluator_s(const SwapContext& context, uint64_t n) const {
    const uint64_t e = exponent_magnitude(exponent);
    if (!base) {
        if (exponent >= 0) return std::make_unique<FormulaS_PowerWord_uL>(context, base_integer, e, n);
        return std::make_unique<FormulaS_PowerWord_nL>(context, base_integer, e, n);
    }
    FormulaSPtr c = base->make_evaluator_s(context, n);
    if (exponent >= 0) return std::make_unique<FormulaS_Power_uL>(context, std::move(c), e, n);
    return std::make_unique<FormulaS_Power_nL>(context, std::move(c), e, n);
}

LinearCombination::LinearCombination(FormulaNode* parent, const ConfigNode& value) : FormulaNode(parent) {
    const ConfigArrayNode& array = value.expect_array("LinearCombination");
    if (array.empty()) throw_invalid_parameters("LinearCombination()", "Set is empty.");
    if (array.size() > 1024) {
        Console::print_warning("Really?!?! You're gonna make me sum up " + to_string_commas(array.size()) +
                               " elements?");
    }
    coefficients.reserve(array.size());
    terms.reserve(array.size());
    for (const auto& element : array.elements()) {
        const ConfigArrayNode& term = element->expect_array("");
        if (term.size() != 2) throw_invalid_parameters("LinearCombination()", "Each term must have two parts.");
        coefficients.push_back(term[0].expect_integer("").value());
        terms.push_back(load_function(this, term[1]));
    }
}

std::unique_ptr<FormulaEvaluatorB> LinearCombination::make_evaluator_b(uint64_t n, uint64_t tds) const {
    std::vector<FormulaBPtr> evaluators;
    evaluators.reserve(terms.size());
    for (const NodePtr& term : terms) evaluators.push_back(term->make_evaluator_b(n, tds));
    return std::make_unique<FormulaB_LinearCombination>(coefficients, std::move(evaluators), n, tds);
}

std::unique_ptr<FormulaEvaluatorS> LinearCombination::make_evaluator_s(const SwapContext& context, uint64_t n) const {
    std::vector<FormulaSPtr> evaluators;
    evaluators.reserve(terms.size());
    for (const NodePtr& term : terms) evaluators.push_back(term->make_evaluator_s(context, n));
    return std::make_unique<FormulaS_LinearCombination>(context, coefficients, std::move(evaluators), n);
}

Invsqrt::Invsqrt(FormulaNode* parent, const ConfigNode& value) : FormulaNode(parent) {
    if (is_integer(value)) {
        operand_integer = root_argument(value, "Invsqrt", "Invsqrt(x)");
    } else {
        operand = load_function(this, value);
    }
}

std::unique_ptr<FormulaEvaluatorB> Invsqrt::make_evaluator_b(uint64_t n, uint64_t tds) const {
    if (!operand) return std::make_unique<FormulaB_InvsqrtWord>(operand_integer, n, tds);
    return std::make_unique<FormulaB_InvsqrtFloat>(operand->make_evaluator_b(n, tds), n, tds);
}

std::unique_ptr<FormulaEvaluatorS> Invsqrt::make_evaluator_s(const SwapContext& context, uint64_t n) const {
    if (!operand) return std::make_unique<FormulaS_InvsqrtWord>(context, operand_integer, n);
    return std::make_unique<FormulaS_InvsqrtFloat>(context, operand->make_evaluator_s(context, n), n);
}

Sqrt::Sqrt(FormulaNode* parent, const ConfigNode& value) : FormulaNode(parent) {
    if (is_integer(value)) {
        operand_integer = root_argument(value, "Sqrt", "Sqrt(x)");
    } else {
        operand = load_function(this, value);
    }
}

std::unique_ptr<FormulaEvaluatorB> Sqrt::make_evaluator_b(uint64_t n, uint64_t tds) const {
    if (!operand) return std::make_unique<FormulaB_SqrtWord>(operand_integer, n, tds);
    return std::make_unique<FormulaB_SqrtFloat>(operand->make_evaluator_b(n, tds), n, tds);
}

std::unique_ptr<FormulaEvaluatorS> Sqrt::make_evaluator_s(const SwapContext& context, uint64_t n) const {
    if (!operand) return std::make_unique<FormulaS_SqrtWord>(context, operand_integer, n);
    return std::make_unique<FormulaS_SqrtFloat>(context, operand->make_evaluator_s(context, n), n);
}

InvNthRoot::InvNthRoot(FormulaNode* parent, const ConfigNode& value) : FormulaNode(parent) {
    const ConfigArrayNode& array =
        array_of(value, "InvNthRoot", 2, "InvNthRoot()", "Set must have exactly 2 terms.");
    const int64_t k = array[0].expect_integer("").value();
    if (k < 3) throw_invalid_parameters("InvNthRoot()", "Degree must be greater than 2.");
    degree = static_cast<uint64_t>(k);
    operand = load_function(this, array[1]);
}

std::unique_ptr<FormulaEvaluatorB> InvNthRoot::make_evaluator_b(uint64_t n, uint64_t tds) const {
    return std::make_unique<FormulaB_InvNthRootFloat>(degree, operand->make_evaluator_b(n, tds), n, tds);
}

std::unique_ptr<FormulaEvaluatorS> InvNthRoot::make_evaluator_s(const SwapContext& context, uint64_t n) const {
    return std::make_unique<FormulaS_InvNthRootFloat>(context, degree, operand->make_evaluator_s(context, n), n);
}

AGM::AGM(FormulaNode* parent, const ConfigNode& value) : FormulaNode(parent) {
    if (value.type() == ConfigNodeType::Array) {
        const ConfigArrayNode& array = array_of(value, "AGM", 2, "AGM()", "Set must have exactly 2 terms.");
        first = load_function(this, array[0]);
        second = load_function(this, array[1]);
    } else {
        second = load_function(this, value);
    }
}

std::unique_ptr<FormulaEvaluatorB> AGM::make_evaluator_b(uint64_t n, uint64_t tds) const {
    if (!first) return std::make_unique<FormulaB_AGM1>(second->make_evaluator_b(n, tds), n, tds);
    FormulaBPtr x = first->make_evaluator_b(n, tds);
    FormulaBPtr y = second->make_evaluator_b(n, tds);
    return std::make_unique<FormulaB_AGM2>(std::move(x), std::move(y), n, tds);
}

std::unique_ptr<FormulaEvaluatorS> AGM::make_evaluator_s(const SwapContext& context, uint64_t n) const {
    if (!first) return std::make_unique<FormulaS_AGM1>(context, second->make_evaluator_s(context, n), n);
    FormulaSPtr x = first->make_evaluator_s(context, n);
    FormulaSPtr y = second->make_evaluator_s(context, n);
    return std::make_unique<FormulaS_AGM2>(context, std::move(x), std::move(y), n);
}

Log::Log(FormulaNode* parent, const ConfigNode& value) : FormulaNode(parent) {
    if (!is_integer(value)) {
        operand = load_function(this, value);
        return;
    }
    const int64_t x = value.expect_integer("Log").value();
    if (x < 2) throw_invalid_parameters("Log(x)", "Argument is invalid: " + std::to_string(x));
    if (x > 2147483647) throw_invalid_parameters("Log(x)", "Argument is too large: " + std::to_string(x));
    operand_integer = x;
}

std::unique_ptr<FormulaEvaluatorB> Log::make_evaluator_b(uint64_t n, uint64_t tds) const {
    if (!operand) return std::make_unique<FormulaB_LogInt>(static_cast<uint64_t>(operand_integer), n, tds);
    return std::make_unique<FormulaB_LogFloat>(operand->make_evaluator_b(n, tds), n, tds);
}

std::unique_ptr<FormulaEvaluatorS> Log::make_evaluator_s(const SwapContext& context, uint64_t n) const {
    if (!operand) return std::make_unique<FormulaS_LogInt>(context, static_cast<uint64_t>(operand_integer), n);
    return std::make_unique<FormulaS_LogFloat>(context, operand->make_evaluator_s(context, n), n);
}

LogAGM::LogAGM(FormulaNode* parent, const ConfigNode& value) : FormulaNode(parent) {
    const Object& object = value.expect_object("Log-AGM");
    pi_name = object.get_string("Pi");
    log2_name = object.get_string("Log2");
    check_variable_defined(this, pi_name);
    check_variable_defined(this, log2_name);
    operand = load_function(this, object.get("Argument"));
}

std::unique_ptr<FormulaEvaluatorB> LogAGM::make_evaluator_b(uint64_t n, uint64_t tds) const {
    return std::make_unique<FormulaB_Log_AGM>(operand->make_evaluator_b(n, tds), pi_name, log2_name, n, tds);
}

std::unique_ptr<FormulaEvaluatorS> LogAGM::make_evaluator_s(const SwapContext& context, uint64_t n) const {
    return std::make_unique<FormulaS_Log_AGM>(context, operand->make_evaluator_s(context, n), pi_name, log2_name, n);
}

GoldenRatioNode::GoldenRatioNode(FormulaNode* parent, const ConfigNode& value) : FormulaNode(parent) {
    const Object& object = value.expect_object("GoldenRatio");
    object.check_keys("GoldenRatio", {"Power"});
    power = get_or_default(object, "Power", 1);
    if (power != 1 && power != -1) throw_invalid_parameters("GoldenRatio", "Power must be 1 or -1.");
}

std::unique_ptr<FormulaEvaluatorB> GoldenRatioNode::make_evaluator_b(uint64_t n, uint64_t tds) const {
    return std::make_unique<FormulaB_GoldenRatio>(power, n, tds);
}

std::unique_ptr<FormulaEvaluatorS> GoldenRatioNode::make_evaluator_s(const SwapContext& context, uint64_t n) const {
    return std::make_unique<FormulaS_GoldenRatio>(context, power, n);
}

}  // namespace Formulas

}  // namespace kvp
