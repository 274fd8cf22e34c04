// The formula nodes that combine other formulas: each reads its value from
// the formula, checks it, loads its sub-formulas as its children and picks
// the evaluator form from what it read (an integer or a formula argument,
// the sign of an exponent, one or two AGM arguments). Errors are
// InvalidParametersException with the function's texts, or the type
// mismatch of the configuration reader.
//
// Each node can also be built in code (parent only) and filled in directly.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "formulas/formula_node.h"

namespace kvp::Formulas {

using NodePtr = std::unique_ptr<FormulaNode>;

// Builders of every node below: the children's evaluators first, in the
// node's order and with the same arguments, then the node's own. If
// anything raises, the evaluators built so far are destroyed.

// [F, k]: F * 2^k.
class Shift final : public FormulaNode {
public:
    NodePtr operand;
    int64_t shift = 0;
    explicit Shift(FormulaNode* parent = nullptr) : FormulaNode(parent) {}
    Shift(FormulaNode* parent, const ConfigNode& value);
    std::unique_ptr<FormulaEvaluatorB> make_evaluator_b(uint64_t n, uint64_t tds) const override;
    std::unique_ptr<FormulaEvaluatorS> make_evaluator_s(const SwapContext& context, uint64_t n) const override;
};

// [F1, F2, ...], at least two.
class Multiply final : public FormulaNode {
public:
    std::vector<NodePtr> factors;
    explicit Multiply(FormulaNode* parent = nullptr) : FormulaNode(parent) {}
    Multiply(FormulaNode* parent, const ConfigNode& value);
    std::unique_ptr<FormulaEvaluatorB> make_evaluator_b(uint64_t n, uint64_t tds) const override;
    std::unique_ptr<FormulaEvaluatorS> make_evaluator_s(const SwapContext& context, uint64_t n) const override;
};

// [F, G] or [F, d]: numerator / denominator, or numerator / divisor when
// there is no denominator node (d non-zero and not +-2^k).
class Divide final : public FormulaNode {
public:
    NodePtr numerator;
    NodePtr denominator;
    int64_t divisor = 0;
    explicit Divide(FormulaNode* parent = nullptr) : FormulaNode(parent) {}
    Divide(FormulaNode* parent, const ConfigNode& value);
    std::unique_ptr<FormulaEvaluatorB> make_evaluator_b(uint64_t n, uint64_t tds) const override;
    std::unique_ptr<FormulaEvaluatorS> make_evaluator_s(const SwapContext& context, uint64_t n) const override;
};

// [F, k] or [b, k], k non-zero: base^exponent, or base_integer^exponent
// when there is no base node. A negative exponent is built as the
// reciprocal power of its magnitude, so the one exponent without a
// magnitude, INT64_MIN, is refused: "Power(x, p)" "Exponent is out of
// range." (at load, and again by the builders for trees built in code).
class Power final : public FormulaNode {
public:
    int64_t exponent = 1;
    NodePtr base;
    int64_t base_integer = 0;
    explicit Power(FormulaNode* parent = nullptr) : FormulaNode(parent) {}
    Power(FormulaNode* parent, const ConfigNode& value);
    std::unique_ptr<FormulaEvaluatorB> make_evaluator_b(uint64_t n, uint64_t tds) const override;
    std::unique_ptr<FormulaEvaluatorS> make_evaluator_s(const SwapContext& context, uint64_t n) const override;
};

// [[c1, F1], [c2, F2], ...], at least one term; any coefficient, 0 and
// INT64_MIN included (the evaluators take its magnitude unsigned).
class LinearCombination final : public FormulaNode {
public:
    std::vector<int64_t> coefficients;
    std::vector<NodePtr> terms;
    explicit LinearCombination(FormulaNode* parent = nullptr) : FormulaNode(parent) {}
    LinearCombination(FormulaNode* parent, const ConfigNode& value);
    std::unique_ptr<FormulaEvaluatorB> make_evaluator_b(uint64_t n, uint64_t tds) const override;
    std::unique_ptr<FormulaEvaluatorS> make_evaluator_s(const SwapContext& context, uint64_t n) const override;
};

// F or x: 1 / sqrt(operand), or of operand_integer (x >= 2, not a perfect
// square) when there is no node.
class Invsqrt final : public FormulaNode {
public:
    NodePtr operand;
    int64_t operand_integer = 0;
    explicit Invsqrt(FormulaNode* parent = nullptr) : FormulaNode(parent) {}
    Invsqrt(FormulaNode* parent, const ConfigNode& value);
    std::unique_ptr<FormulaEvaluatorB> make_evaluator_b(uint64_t n, uint64_t tds) const override;
    std::unique_ptr<FormulaEvaluatorS> make_evaluator_s(const SwapContext& context, uint64_t n) const override;
};

class Sqrt final : public FormulaNode {
public:
    NodePtr operand;
    int64_t operand_integer = 0;
    explicit Sqrt(FormulaNode* parent = nullptr) : FormulaNode(parent) {}
    Sqrt(FormulaNode* parent, const ConfigNode& value);
    std::unique_ptr<FormulaEvaluatorB> make_evaluator_b(uint64_t n, uint64_t tds) const override;
    std::unique_ptr<FormulaEvaluatorS> make_evaluator_s(const SwapContext& context, uint64_t n) const override;
};

// [k, F], k > 2: operand^(-1/k).
class InvNthRoot final : public FormulaNode {
public:
    uint64_t degree = 3;
    NodePtr operand;
    explicit InvNthRoot(FormulaNode* parent = nullptr) : FormulaNode(parent) {}
    InvNthRoot(FormulaNode* parent, const ConfigNode& value);
    std::unique_ptr<FormulaEvaluatorB> make_evaluator_b(uint64_t n, uint64_t tds) const override;
    std::unique_ptr<FormulaEvaluatorS> make_evaluator_s(const SwapContext& context, uint64_t n) const override;
};

// [F, G]: AGM(first, second); F alone: AGM(1, second), no first.
class AGM final : public FormulaNode {
public:
    NodePtr first;
    NodePtr second;
    explicit AGM(FormulaNode* parent = nullptr) : FormulaNode(parent) {}
    AGM(FormulaNode* parent, const ConfigNode& value);
    std::unique_ptr<FormulaEvaluatorB> make_evaluator_b(uint64_t n, uint64_t tds) const override;
    std::unique_ptr<FormulaEvaluatorS> make_evaluator_s(const SwapContext& context, uint64_t n) const override;
};

// F or x: ln(operand), or ln(operand_integer), 2 <= x <= 2^31 - 1, by its
// Machin-like formula when there is no node; a node's value by the AGM with
// its own pi and log 2. Both in memory and in swap mode.
class Log final : public FormulaNode {
public:
    NodePtr operand;
    int64_t operand_integer = 0;
    explicit Log(FormulaNode* parent = nullptr) : FormulaNode(parent) {}
    Log(FormulaNode* parent, const ConfigNode& value);
    std::unique_ptr<FormulaEvaluatorB> make_evaluator_b(uint64_t n, uint64_t tds) const override;
    std::unique_ptr<FormulaEvaluatorS> make_evaluator_s(const SwapContext& context, uint64_t n) const override;
};

// {Pi : P, Log2 : L, Argument : F}: ln(operand) by the AGM, with pi and
// log 2 read from the variables P and L name, which must be defined where
// the node stands.
class LogAGM final : public FormulaNode {
public:
    NodePtr operand;
    std::string pi_name;
    std::string log2_name;
    explicit LogAGM(FormulaNode* parent = nullptr) : FormulaNode(parent) {}
    LogAGM(FormulaNode* parent, const ConfigNode& value);
    std::unique_ptr<FormulaEvaluatorB> make_evaluator_b(uint64_t n, uint64_t tds) const override;
    std::unique_ptr<FormulaEvaluatorS> make_evaluator_s(const SwapContext& context, uint64_t n) const override;
};

// {Power : 1 or -1}, default 1: the golden ratio or its reciprocal.
class GoldenRatioNode final : public FormulaNode {
public:
    int64_t power = 1;
    explicit GoldenRatioNode(FormulaNode* parent = nullptr) : FormulaNode(parent) {}
    GoldenRatioNode(FormulaNode* parent, const ConfigNode& value);
    std::unique_ptr<FormulaEvaluatorB> make_evaluator_b(uint64_t n, uint64_t tds) const override;
    std::unique_ptr<FormulaEvaluatorS> make_evaluator_s(const SwapContext& context, uint64_t n) const override;
};

}  // namespace kvp::Formulas
