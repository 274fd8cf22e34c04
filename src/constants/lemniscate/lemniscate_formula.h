// The lemniscate constant's "agm-pi" is a formula, 2 Pi / AGM(1, sqrt(2)),
// loaded from its text and evaluated as a formula tree. Formulas are a layer
// above: that layer hands its builder over at start-up, and the built-in
// constant asks for the evaluator through it.
#pragma once

#include <cstdint>
#include <memory>

namespace kvp {

class FormulaEvaluatorB;
class FormulaEvaluatorS;
struct SwapContext;

// The in-memory evaluator of the formula at `words` words with `tds` tasks;
// reciprocal selects AGM(1, sqrt(2)) / (2 Pi).
using LemniscateFormulaBuilder = std::unique_ptr<FormulaEvaluatorB> (*)(bool reciprocal, uint64_t words,
                                                                         uint64_t tds);
void set_lemniscate_formula_builder(LemniscateFormulaBuilder builder);
bool lemniscate_formula_builder_set();

// Raises InvalidParametersException ("build_lemniscate_formula_B()", "The
// lemniscate formula is not available yet.") before the builder is set.
std::unique_ptr<FormulaEvaluatorB> build_lemniscate_formula_B(bool reciprocal, uint64_t words, uint64_t tds);

// The swap-mode evaluator of the same formula, planned on `context`.
using LemniscateFormulaBuilderS = std::unique_ptr<FormulaEvaluatorS> (*)(bool reciprocal, const SwapContext& context,
                                                                          uint64_t words);
void set_lemniscate_formula_builder_s(LemniscateFormulaBuilderS builder);
bool lemniscate_formula_builder_s_set();

// Raises InvalidParametersException ("build_lemniscate_formula_S()", "The
// lemniscate formula is not available yet.") before the builder is set.
std::unique_ptr<FormulaEvaluatorS> build_lemniscate_formula_S(bool reciprocal, const SwapContext& context,
                                                              uint64_t words);

}  // namespace kvp
