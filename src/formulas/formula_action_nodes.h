// The formula nodes that combine other formulas, as far as their actions need
// them: children, integer arguments and texts.
//
// Stand-in: the loaders that read these nodes from formula files come later;
// until then they are filled in directly.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "formulas/formula_node.h"

namespace kvp::Formulas {

using NodePtr = std::unique_ptr<FormulaNode>;

// Builders of every node below: the children's actions first, in the node's
// order and with the same arguments, then the node's own action. If anything
// raises, the actions built so far are destroyed and the exception passes on.

class Multiply final : public FormulaNode {
public:
    std::vector<NodePtr> children;  // at least two
    explicit Multiply(FormulaNode* parent = nullptr) : FormulaNode(parent) {}
    std::unique_ptr<FormulaEvaluatorB> make_evaluator_b(uint64_t n, uint64_t tds) const override;
    std::unique_ptr<FormulaEvaluatorS> make_evaluator_s(const SwapContext& context, uint64_t n) const override;
};

// numerator / denominator, or numerator / divisor when there is no
// denominator node (a non-zero integer that is not a power of two).
class Divide final : public FormulaNode {
public:
    NodePtr numerator;
    NodePtr denominator;
    int64_t divisor = 0;
    explicit Divide(FormulaNode* parent = nullptr) : FormulaNode(parent) {}
    std::unique_ptr<FormulaEvaluatorB> make_evaluator_b(uint64_t n, uint64_t tds) const override;
    std::unique_ptr<FormulaEvaluatorS> make_evaluator_s(const SwapContext& context, uint64_t n) const override;
};

// base^exponent, or base_integer^exponent when there is no base node. A
// negative exponent is built as the reciprocal power of its magnitude, so
// the one exponent without a magnitude, INT64_MIN, is refused:
// InvalidParametersException "Power(x, p)" "Exponent is out of range.".
class Power final : public FormulaNode {
public:
    int64_t exponent = 1;  // non-zero
    NodePtr base;
    int64_t base_integer = 0;
    explicit Power(FormulaNode* parent = nullptr) : FormulaNode(parent) {}
    std::unique_ptr<FormulaEvaluatorB> make_evaluator_b(uint64_t n, uint64_t tds) const override;
    std::unique_ptr<FormulaEvaluatorS> make_evaluator_s(const SwapContext& context, uint64_t n) const override;
};

// 1 / sqrt(argument), or of argument_integer when there is no node.
class Invsqrt final : public FormulaNode {
public:
    NodePtr argument;
    int64_t argument_integer = 0;
    explicit Invsqrt(FormulaNode* parent = nullptr) : FormulaNode(parent) {}
    std::unique_ptr<FormulaEvaluatorB> make_evaluator_b(uint64_t n, uint64_t tds) const override;
    std::unique_ptr<FormulaEvaluatorS> make_evaluator_s(const SwapContext& context, uint64_t n) const override;
};

class Sqrt final : public FormulaNode {
public:
    NodePtr argument;
    int64_t argument_integer = 0;
    explicit Sqrt(FormulaNode* parent = nullptr) : FormulaNode(parent) {}
    std::unique_ptr<FormulaEvaluatorB> make_evaluator_b(uint64_t n, uint64_t tds) const override;
    std::unique_ptr<FormulaEvaluatorS> make_evaluator_s(const SwapContext& context, uint64_t n) const override;
};

// argument^(-1/k), k > 2.
class InvNthRoot final : public FormulaNode {
public:
    uint64_t k = 3;
    NodePtr argument;
    explicit InvNthRoot(FormulaNode* parent = nullptr) : FormulaNode(parent) {}
    std::unique_ptr<FormulaEvaluatorB> make_evaluator_b(uint64_t n, uint64_t tds) const override;
    std::unique_ptr<FormulaEvaluatorS> make_evaluator_s(const SwapContext& context, uint64_t n) const override;
};

// AGM(a, b), or AGM(1, a) when there is no b.
class AGM final : public FormulaNode {
public:
    NodePtr a;
    NodePtr b;
    explicit AGM(FormulaNode* parent = nullptr) : FormulaNode(parent) {}
    std::unique_ptr<FormulaEvaluatorB> make_evaluator_b(uint64_t n, uint64_t tds) const override;
    std::unique_ptr<FormulaEvaluatorS> make_evaluator_s(const SwapContext& context, uint64_t n) const override;
};

// log(argument) by the AGM, with pi and log 2 read from the variables the
// two texts name.
class LogAGM final : public FormulaNode {
public:
    NodePtr argument;
    std::string pi_name;
    std::string log2_name;
    explicit LogAGM(FormulaNode* parent = nullptr) : FormulaNode(parent) {}
    std::unique_ptr<FormulaEvaluatorB> make_evaluator_b(uint64_t n, uint64_t tds) const override;
    std::unique_ptr<FormulaEvaluatorS> make_evaluator_s(const SwapContext& context, uint64_t n) const override;
};

class GoldenRatioNode final : public FormulaNode {
public:
    int64_t power = 1;
    explicit GoldenRatioNode(FormulaNode* parent = nullptr) : FormulaNode(parent) {}
    std::unique_ptr<FormulaEvaluatorB> make_evaluator_b(uint64_t n, uint64_t tds) const override;
    std::unique_ptr<FormulaEvaluatorS> make_evaluator_s(const SwapContext& context, uint64_t n) const override;
};

}  // namespace kvp::Formulas
