#include "formulas/formula_actions.h"

#include "core/exceptions.h"
#include "core/raise.h"
#include "numbers/number_views.h"

namespace kvp {

FormulaB::~FormulaB() = default;
FormulaEvaluatorS::~FormulaEvaluatorS() = default;

void FormulaB::run(bool&, const ComputeContext&, ConsoleStatus*, const VariableTableB&, BigFloat64&,
                   const AlignedBufferC&) const {
    throw_invalid_parameters("FormulaB::run()", "Evaluating this formula function is not available yet.");
}

FormulaStep::FormulaStep(const ComputeContext& parameters, ConsoleStatus* progress, const std::string& name,
                         const char* label, char label_color)
    : step_(parameters, progress, name, name + "...") {
    if (label != nullptr) label_.emplace(step_.node(), ColorString{label_color, label});
}

void check_formula_exponent(const BigFloat64& x, const char* check_name) {
    if (x.exponent > formula_exponent_limit) {
        throw ExponentOverflowException(check_name, x.exponent, formula_exponent_limit);
    }
    if (x.exponent < -formula_exponent_limit) {
        throw ExponentOverflowException(check_name, x.exponent, -formula_exponent_limit);
    }
}

}  // namespace kvp
