// The formula functions of built-in constants and of the series terms they
// are made of: "Pi", "Zeta3", "Catalan" (a power and a choice of series),
// "ArcSinlemn" (c ArcSinlemn(x/y)) and "ArcCoth" (c ArcCoth(x)). Each reads
// its object, checks every value (InvalidParametersException under the
// function's name, or the configuration reader's errors for missing keys and
// wrong types) and keeps what it read; Power 1 is the value, -1 its
// reciprocal. Their evaluators, in memory and in swap mode, are the
// built-in constants' (constants/).
#pragma once

#include <cstdint>
#include <memory>

#include "formulas/formula_node.h"

namespace kvp::Formulas {

// {Power, Algorithm "chudnovsky" (default) or "ramanujan"}.
class PiNode final : public FormulaNode {
public:
    int32_t power = 1;
    bool chudnovsky = true;
    PiNode(FormulaNode* parent, const ConfigNode& value);
    std::unique_ptr<FormulaEvaluatorB> make_evaluator_b(uint64_t n, uint64_t tds) const override;
    std::unique_ptr<FormulaEvaluatorS> make_evaluator_s(const SwapContext& context, uint64_t n) const override;
};

// {Power, Algorithm "wedeniwski" (default) or "az"}.
class Zeta3Node final : public FormulaNode {
public:
    int32_t power = 1;
    bool wedeniwski = true;
    Zeta3Node(FormulaNode* parent, const ConfigNode& value);
    std::unique_ptr<FormulaEvaluatorB> make_evaluator_b(uint64_t n, uint64_t tds) const override;
    std::unique_ptr<FormulaEvaluatorS> make_evaluator_s(const SwapContext& context, uint64_t n) const override;
};

// {Power, Algorithm "pilehrood-short" (default) or "pilehrood-long"}.
class CatalanNode final : public FormulaNode {
public:
    int32_t power = 1;
    bool short_form = true;
    CatalanNode(FormulaNode* parent, const ConfigNode& value);
    std::unique_ptr<FormulaEvaluatorB> make_evaluator_b(uint64_t n, uint64_t tds) const override;
    std::unique_ptr<FormulaEvaluatorS> make_evaluator_s(const SwapContext& context, uint64_t n) const override;
};

// {x, y, Coefficient, Power}: 1 <= x < y <= 65535 with x/y at most 3/4 (the
// series' limit, refused here rather than when the evaluator is built), and
// x Coefficient a nonzero signed word.
class ArcSinlemn final : public FormulaNode {
public:
    int32_t power = 1;
    int64_t coefficient = 1;
    int64_t x = 0;
    int64_t y = 0;
    ArcSinlemn(FormulaNode* parent, const ConfigNode& value);
    std::unique_ptr<FormulaEvaluatorB> make_evaluator_b(uint64_t n, uint64_t tds) const override;
    std::unique_ptr<FormulaEvaluatorS> make_evaluator_s(const SwapContext& context, uint64_t n) const override;
};

// {x, Coefficient, Power}: 2 <= x <= 2^32 - 1, and x Coefficient a nonzero
// signed word.
class ArcCoth final : public FormulaNode {
public:
    int32_t power = 1;
    int64_t coefficient = 1;
    int64_t x = 0;
    ArcCoth(FormulaNode* parent, const ConfigNode& value);
    std::unique_ptr<FormulaEvaluatorB> make_evaluator_b(uint64_t n, uint64_t tds) const override;
    std::unique_ptr<FormulaEvaluatorS> make_evaluator_s(const SwapContext& context, uint64_t n) const override;
};

}  // namespace kvp::Formulas
