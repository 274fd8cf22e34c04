#include "formulas/formula_action_nodes.h"

#include <cstdint>
#include <limits>

#include "core/raise.h"
#include "formulas/formula_actions.h"

namespace kvp {

std::unique_ptr<FormulaB> FormulaNode::build_B(uint64_t, uint64_t) const {
    throw_invalid_parameters("FormulaNode::build_B()", "The action of this formula node is not available yet.");
}

std::unique_ptr<FormulaS> FormulaNode::build_S(const SwapContext&, uint64_t) const {
    throw_invalid_parameters("FormulaNode::build_S()", "The action of this formula node is not available yet.");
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

std::unique_ptr<FormulaB> Multiply::build_B(uint64_t n, uint64_t tds) const {
    std::vector<FormulaBPtr> actions;
    actions.reserve(children.size());
    for (const NodePtr& child : children) actions.push_back(child->build_B(n, tds));
    return std::make_unique<FormulaB_Multiply>(std::move(actions), n, tds);
}

std::unique_ptr<FormulaS> Multiply::build_S(const SwapContext& context, uint64_t n) const {
    std::vector<FormulaSPtr> actions;
    actions.reserve(children.size());
    for (const NodePtr& child : children) actions.push_back(child->build_S(context, n));
    return std::make_unique<FormulaS_Multiply>(context, std::move(actions), n);
}

std::unique_ptr<FormulaB> Divide::build_B(uint64_t n, uint64_t tds) const {
    FormulaBPtr a = numerator->build_B(n, tds);
    if (!denominator) return std::make_unique<FormulaB_DivideWord>(std::move(a), divisor, n);
    FormulaBPtr b = denominator->build_B(n, tds);
    return std::make_unique<FormulaB_DivideFloat>(std::move(a), std::move(b), n, tds);
}

std::unique_ptr<FormulaS> Divide::build_S(const SwapContext& context, uint64_t n) const {
    FormulaSPtr a = numerator->build_S(context, n);
    if (!denominator) return std::make_unique<FormulaS_DivideWord>(std::move(a), divisor, n);
    FormulaSPtr b = denominator->build_S(context, n);
    return std::make_unique<FormulaS_DivideFloat>(context, std::move(a), std::move(b), n);
}

std::unique_ptr<FormulaB> Power::build_B(uint64_t n, uint64_t tds) const {
    const uint64_t e = exponent_magnitude(exponent);
    if (!base) {
        if (exponent >= 0) return std::make_unique<FormulaB_PowerWord_uL>(base_integer, e, n, tds);
        return std::make_unique<FormulaB_PowerWord_nL>(base_integer, e, n, tds);
    }
    FormulaBPtr c = base->build_B(n, tds);
    if (exponent >= 0) return std::make_unique<FormulaB_Power_uL>(std::move(c), e, n, tds);
    return std::make_unique<FormulaB_Power_nL>(std::move(c), e, n, tds);
}

std::unique_ptr<FormulaS> Power::build_S(const SwapContext& context, uint64_t n) const {
    const uint64_t e = exponent_magnitude(exponent);
    if (!base) {
        if (exponent >= 0) return std::make_unique<FormulaS_PowerWord_uL>(context, base_integer, e, n);
        return std::make_unique<FormulaS_PowerWord_nL>(context, base_integer, e, n);
    }
    FormulaSPtr c = base->build_S(context, n);
    if (exponent >= 0) return std::make_unique<FormulaS_Power_uL>(context, std::move(c), e, n);
    return std::make_unique<FormulaS_Power_nL>(context, std::move(c), e, n);
}

std::unique_ptr<FormulaB> Invsqrt::build_B(uint64_t n, uint64_t tds) const {
    if (!argument) return std::make_unique<FormulaB_InvsqrtWord>(argument_integer, n, tds);
    return std::make_unique<FormulaB_InvsqrtFloat>(argument->build_B(n, tds), n, tds);
}

std::unique_ptr<FormulaS> Invsqrt::build_S(const SwapContext& context, uint64_t n) const {
    if (!argument) return std::make_unique<FormulaS_InvsqrtWord>(context, argument_integer, n);
    return std::make_unique<FormulaS_InvsqrtFloat>(context, argument->build_S(context, n), n);
}

std::unique_ptr<FormulaB> Sqrt::build_B(uint64_t n, uint64_t tds) const {
    if (!argument) return std::make_unique<FormulaB_SqrtWord>(argument_integer, n, tds);
    return std::make_unique<FormulaB_SqrtFloat>(argument->build_B(n, tds), n, tds);
}

std::unique_ptr<FormulaS> Sqrt::build_S(const SwapContext& context, uint64_t n) const {
    if (!argument) return std::make_unique<FormulaS_SqrtWord>(context, argument_integer, n);
    return std::make_unique<FormulaS_SqrtFloat>(context, argument->build_S(context, n), n);
}

std::unique_ptr<FormulaB> InvNthRoot::build_B(uint64_t n, uint64_t tds) const {
    return std::make_unique<FormulaB_InvNthRootFloat>(k, argument->build_B(n, tds), n, tds);
}

std::unique_ptr<FormulaS> InvNthRoot::build_S(const SwapContext& context, uint64_t n) const {
    return std::make_unique<FormulaS_InvNthRootFloat>(context, k, argument->build_S(context, n), n);
}

std::unique_ptr<FormulaB> AGM::build_B(uint64_t n, uint64_t tds) const {
    FormulaBPtr x = a->build_B(n, tds);
    if (!b) return std::make_unique<FormulaB_AGM1>(std::move(x), n, tds);
    FormulaBPtr y = b->build_B(n, tds);
    return std::make_unique<FormulaB_AGM2>(std::move(x), std::move(y), n, tds);
}

std::unique_ptr<FormulaS> AGM::build_S(const SwapContext& context, uint64_t n) const {
    FormulaSPtr x = a->build_S(context, n);
    if (!b) return std::make_unique<FormulaS_AGM1>(context, std::move(x), n);
    FormulaSPtr y = b->build_S(context, n);
    return std::make_unique<FormulaS_AGM2>(context, std::move(x), std::move(y), n);
}

std::unique_ptr<FormulaB> LogAGM::build_B(uint64_t n, uint64_t tds) const {
    return std::make_unique<FormulaB_Log_AGM>(argument->build_B(n, tds), pi_name, log2_name, n, tds);
}

std::unique_ptr<FormulaS> LogAGM::build_S(const SwapContext& context, uint64_t n) const {
    return std::make_unique<FormulaS_Log_AGM>(context, argument->build_S(context, n), pi_name, log2_name, n);
}

std::unique_ptr<FormulaB> GoldenRatioNode::build_B(uint64_t n, uint64_t tds) const {
    return std::make_unique<FormulaB_GoldenRatio>(power, n, tds);
}

std::unique_ptr<FormulaS> GoldenRatioNode::build_S(const SwapContext& context, uint64_t n) const {
    return std::make_unique<FormulaS_GoldenRatio>(context, power, n);
}

}  // namespace Formulas

}  // namespace kvp
