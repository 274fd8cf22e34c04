/*
 * Keeps one builder pointer for the in-memory evaluator and one for swap mode, which a higher
 * layer fills in. The build functions raise while their pointer is null and otherwise pass their
 * arguments on unchanged and hand the caller the evaluator to own.
 */
#include "constants/lemniscate/lemniscate_formula.h"

#include "constants/series/node_evaluators.h"
#include "core/raise.h"

namespace kvp {

namespace {

// Set once at start-up, only read afterwards.
LemniscateFormulaBuilder lemniscate_formula_builder = nullptr;
// Independent of the in-memory builder: either may be set while the other is still null, so each
// mode has its own query.
LemniscateFormulaBuilderS lemniscate_formula_builder_s = nullptr;

}  // namespace

// A later call replaces the builder, and a null one makes the build function raise again.
void set_lemniscate_formula_builder(LemniscateFormulaBuilder builder) { lemniscate_formula_builder = builder; }

bool lemniscate_formula_builder_set() { return lemniscate_formula_builder != nullptr; }

std::unique_ptr<FormulaEvaluatorB> build_lemniscate_formula_B(bool reciprocal, uint64_t words, uint64_t tds) {
    // Tested first because a call through a null function pointer is undefined.
    if (lemniscate_formula_builder == nullptr) {
        throw_not_available("build_lemniscate_formula_B()", "The lemniscate formula");
    }
    return lemniscate_formula_builder(reciprocal, words, tds);
}

void set_lemniscate_formula_builder_s(LemniscateFormulaBuilderS builder) { lemniscate_formula_builder_s = builder; }

bool lemniscate_formula_builder_s_set() { return lemniscate_formula_builder_s != nullptr; }

std::unique_ptr<FormulaEvaluatorS> build_lemniscate_formula_S(bool reciprocal, const SwapContext& context,
                                                              uint64_t words) {
    if (lemniscate_formula_builder_s == nullptr) {
        throw_not_available("build_lemniscate_formula_S()", "The lemniscate formula");
    }
    return lemniscate_formula_builder_s(reciprocal, context, words);
}

}  // namespace kvp
