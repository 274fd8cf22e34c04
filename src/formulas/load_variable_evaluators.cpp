#include "formulas/load_variable_evaluators.h"

#include <memory>
#include <utility>

#include "core/raise.h"
#include "formulas/formula_node.h"
#include "swap/swap_float_o.h"

namespace kvp {

namespace {

// The top precision + 2 words of the variable, the two guard words every
// action's output carries.
uint64_t loaded_words(uint64_t precision) { return precision + 2; }

// The scopes of formulas hold integers only so far, so there is no number to
// load; both forms refuse the same way before touching anything.
[[noreturn]] void refuse_load(const char* function) {
    throw_invalid_parameters(function, "Loading a variable is not available yet.");
}

}  // namespace

LoadVariableB::LoadVariableB(uint64_t precision, std::string name) : precision(precision), name(std::move(name)) {
    result_words = loaded_words(precision);
    workspace_bytes = 0;
}

void LoadVariableB::evaluate(bool&, const ComputeContext&, ConsoleStatus*, const VariableTableB&, BigFloat64&,
                             const AlignedBufferC&) const {
    refuse_load("LoadVariableB::evaluate()");
}

LoadVariableS::LoadVariableS(uint64_t precision, std::string name) : precision(precision), name(std::move(name)) {
    result_words = loaded_words(precision);
    memory_bytes = buffer_bytes;
    far_peak_bytes = 8 * result_words;
    far_held_bytes = 0;
}

SwapFloatO<uint64_t> LoadVariableS::evaluate(bool&, const SwapContext&, CheckpointManager&, ConsoleStatus*,
                                             const VariableTableS&) const {
    refuse_load("LoadVariableS::evaluate()");
}

namespace Formulas {

std::unique_ptr<FormulaEvaluatorB> LoadVariable::make_evaluator_b(uint64_t n, uint64_t) const {
    return std::make_unique<LoadVariableB>(n, name);
}

std::unique_ptr<FormulaEvaluatorS> LoadVariable::make_evaluator_s(const SwapContext&, uint64_t n) const {
    return std::make_unique<LoadVariableS>(n, name);
}

}  // namespace Formulas

}  // namespace kvp
