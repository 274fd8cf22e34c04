// The formula function "Lemniscate": the lemniscate constant 2 Pi /
// AGM(1, sqrt(2)) by "agm-pi" (the built-in formula text, loaded and
// evaluated as a tree, its reciprocal too), "gauss" or "sebah" (two-term
// Machin-like sums of ArcSinlemn). The same text serves the built-in
// constant's "agm-pi", handed to it at start-up.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "constants/lemniscate/lemniscate_machin.h"
#include "constants/lemniscate/lemniscate_machin_swap.h"
#include "constants/series/node_evaluators.h"
#include "formulas/formula_node.h"

namespace kvp {

// 2 Pi / AGM(1, sqrt(2)), or its reciprocal: object-notation text of 92
// characters on one line.
std::string_view lemniscate_formula_source(bool reciprocal);
// That text parsed and loaded as a root.
std::unique_ptr<FormulaNode> lemniscate_formula_text(bool reciprocal);

// The loaded text's evaluator; the tree is gone once it is built.
std::unique_ptr<FormulaEvaluatorB> build_lemniscate_formula_tree_B(bool reciprocal, uint64_t words, uint64_t tds);
std::unique_ptr<FormulaEvaluatorS> build_lemniscate_formula_tree_S(bool reciprocal, const SwapContext& context,
                                                                   uint64_t words);
// Hands both builders to the built-in constant.
void register_lemniscate_formula();

// algorithm 0 "agm-pi" (power -1: the reciprocal text), 1 "gauss", 2
// "sebah"; any other builds nothing and its run raises.
class FormulaB_Lemniscate final : public FormulaEvaluatorB {
public:
    int32_t algorithm;
    std::unique_ptr<FormulaEvaluatorB> formula_evaluator;           // agm-pi
    std::unique_ptr<Lemniscate_Machin_BigFloatR> machin_evaluator;  // gauss, sebah

    FormulaB_Lemniscate(int32_t power, int32_t algorithm, uint64_t words, uint64_t tds);
    ~FormulaB_Lemniscate() override;
    // Under "Lemniscate - AGM-Pi", "Lemniscate - Gauss" or "Lemniscate - Sebah".
    void run(bool& separated, const ComputeContext& context, ConsoleStatus* sink, const VariableTableB& scope,
             BigFloat64& D, const AlignedBufferC& workspace) const override;
};

// The swap twin: the same choices, headings and failure; the sums' swap
// objects are the built-in constant's.
class FormulaS_Lemniscate final : public FormulaEvaluatorS {
public:
    int32_t algorithm;
    std::unique_ptr<FormulaEvaluatorS> formula_evaluator;                     // agm-pi
    std::unique_ptr<Functions::Lemniscate_Machin_SwapFloatO> machin_evaluator;  // gauss, sebah

    FormulaS_Lemniscate(const SwapContext& context, int32_t power, int32_t algorithm, uint64_t words);
    ~FormulaS_Lemniscate() override;
    SwapFloatO<uint64_t> run(bool& separated, const SwapContext& context, CheckpointManager& checkpoints,
                             ConsoleStatus* progress, const VariableTableS& scope) const override;
};

namespace Formulas {

// {Power : 1 or -1, Algorithm : "agm-pi" | "gauss" | "sebah"}; the sums
// have no reciprocal.
class LemniscateNode final : public FormulaNode {
public:
    int32_t power = 1;
    int32_t algorithm = 0;

    LemniscateNode(FormulaNode* parent, const ConfigNode& value);
    std::unique_ptr<FormulaEvaluatorB> make_evaluator_b(uint64_t n, uint64_t tds) const override;
    std::unique_ptr<FormulaEvaluatorS> make_evaluator_s(const SwapContext& context, uint64_t n) const override;
};

}  // namespace Formulas

}  // namespace kvp
