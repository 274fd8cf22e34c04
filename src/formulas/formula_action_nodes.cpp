#include "formulas/formula_action_nodes.h"

#include <cstdint>
#include <limits>

#include "core/raise.h"
#include "formulas/formula_actions.h"
#include "formulas/formula_arithmetic.h"
#include "formulas/formula_functions.h"

namespace kvp {

std::unique_ptr<FormulaEvaluatorB> FormulaNode::make_evaluator_b(uint64_t, uint64_t) const {
    throw_invalid_parameters("FormulaNode::make_evaluator_b()", "The action of this formula node is not available yet.");
}

std::unique_ptr<FormulaEvaluatorS> FormulaNode::make_evaluator_s(const SwapContext&, uint64_t) const {
    throw_invalid_parameters("FormulaNode::make_evaluator_s()", "The action of this formula node is not available yet.");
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

}  // namespace

std::unique_ptr<FormulaEvaluatorB> Multiply::make_evaluator_b(uint64_t n, uint64_t tds) const {
    std::vector<FormulaBPtr> actions;
    actions.reserve(children.size());
    for (const NodePtr& child : children) actions.push_back(child->make_evaluator_b(n, tds));
    return std::make_unique<FormulaB_Multiply>(std::move(actions), n, tds);
}

std::unique_ptr<FormulaEvaluatorS> Multiply::make_evaluator_s(const SwapContext& context, uint64_t n) const {
    std::vector<FormulaSPtr> actions;
    actions.reserve(children.size());
    for (const NodePtr& child : children) actions.push_back(child->make_evaluator_s(context, n));
    return std::make_unique<FormulaS_Multiply>(context, std::move(actions), n);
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

std::unique_ptr<FormulaEvaluatorB> Invsqrt::make_evaluator_b(uint64_t n, uint64_t tds) const {
    if (!argument) return std::make_unique<FormulaB_InvsqrtWord>(argument_integer, n, tds);
    return std::make_unique<FormulaB_InvsqrtFloat>(argument->make_evaluator_b(n, tds), n, tds);
}

std::unique_ptr<FormulaEvaluatorS> Invsqrt::make_evaluator_s(const SwapContext& context, uint64_t n) const {
    if (!argument) return std::make_unique<FormulaS_InvsqrtWord>(context, argument_integer, n);
    return std::make_unique<FormulaS_InvsqrtFloat>(context, argument->make_evaluator_s(context, n), n);
}

std::unique_ptr<FormulaEvaluatorB> Sqrt::make_evaluator_b(uint64_t n, uint64_t tds) const {
    if (!argument) return std::make_unique<FormulaB_SqrtWord>(argument_integer, n, tds);
    return std::make_unique<FormulaB_SqrtFloat>(argument->make_evaluator_b(n, tds), n, tds);
}

std::unique_ptr<FormulaEvaluatorS> Sqrt::make_evaluator_s(const SwapContext& context, uint64_t n) const {
    if (!argument) return std::make_unique<FormulaS_SqrtWord>(context, argument_integer, n);
    return std::make_unique<FormulaS_SqrtFloat>(context, argument->make_evaluator_s(context, n), n);
}

std::unique_ptr<FormulaEvaluatorB> InvNthRoot::make_evaluator_b(uint64_t n, uint64_t tds) const {
    return std::make_unique<FormulaB_InvNthRootFloat>(k, argument->make_evaluator_b(n, tds), n, tds);
}

std::unique_ptr<FormulaEvaluatorS> InvNthRoot::make_evaluator_s(const SwapContext& context, uint64_t n) const {
    return std::make_unique<FormulaS_InvNthRootFloat>(context, k, argument->make_evaluator_s(context, n), n);
}

std::unique_ptr<FormulaEvaluatorB> AGM::make_evaluator_b(uint64_t n, uint64_t tds) const {
    FormulaBPtr x = a->make_evaluator_b(n, tds);
    if (!b) return std::make_unique<FormulaB_AGM1>(std::move(x), n, tds);
    FormulaBPtr y = b->make_evaluator_b(n, tds);
    return std::make_unique<FormulaB_AGM2>(std::move(x), std::move(y), n, tds);
}

std::unique_ptr<FormulaEvaluatorS> AGM::make_evaluator_s(const SwapContext& context, uint64_t n) const {
    FormulaSPtr x = a->make_evaluator_s(context, n);
    if (!b) return std::make_unique<FormulaS_AGM1>(context, std::move(x), n);
    FormulaSPtr y = b->make_evaluator_s(context, n);
    return std::make_unique<FormulaS_AGM2>(context, std::move(x), std::move(y), n);
}

std::unique_ptr<FormulaEvaluatorB> LogAGM::make_evaluator_b(uint64_t n, uint64_t tds) const {
    return std::make_unique<FormulaB_Log_AGM>(argument->make_evaluator_b(n, tds), pi_name, log2_name, n, tds);
}

std::unique_ptr<FormulaEvaluatorS> LogAGM::make_evaluator_s(const SwapContext& context, uint64_t n) const {
    return std::make_unique<FormulaS_Log_AGM>(context, argument->make_evaluator_s(context, n), pi_name, log2_name, n);
}

std::unique_ptr<FormulaEvaluatorB> GoldenRatioNode::make_evaluator_b(uint64_t n, uint64_t tds) const {
    return std::make_unique<FormulaB_GoldenRatio>(power, n, tds);
}

std::unique_ptr<FormulaEvaluatorS> GoldenRatioNode::make_evaluator_s(const SwapContext& context, uint64_t n) const {
    return std::make_unique<FormulaS_GoldenRatio>(context, power, n);
}

}  // namespace Formulas

}  // namespace kvp
