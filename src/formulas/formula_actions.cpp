#include "formulas/formula_actions.h"

#include "core/exceptions.h"
#include "core/raise.h"
#include "numbers/number_views.h"

namespace kvp {

FormulaB_Integer::FormulaB_Integer(int64_t value) : value(value) {
    result_words = 1;
    workspace_bytes = 0;
}

void FormulaB_Integer::run(bool&, const ComputeContext&, ConsoleStatus*, const VariableTableB&, BigFloat64& out,
                           const AlignedBufferC&) const {
    out.words = out.buffer;
    if (value == 0) {
        out.set_zero();
        return;
    }
    if (out.capacity < 1) throw_buffer_too_small("FormulaB_Integer::run()", out.capacity, 1);
    // The magnitude as unsigned, so that -2^63 has one.
    out.words[0] = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
    out.length = 1;
    out.exponent = 0;
    out.sign = value < 0 ? 0 : 1;
}

FormulaStep::FormulaStep(const ComputeContext& parameters, ConsoleStatus* progress, const std::string& name,
                         const char* label, char label_color)
    : step_(parameters, progress, name, name + "...") {
    if (label != nullptr) label_.emplace(step_.node(), ColorString{label_color, label});
}

FormulaStep::FormulaStep(EventLog* log, ConsoleStatus* progress, const std::string& name, const char* label,
                         char label_color)
    : step_(log, progress, name, name + "...") {
    if (label != nullptr) label_.emplace(step_.node(), ColorString{label_color, label});
}

namespace {
void check_exponent(int64_t exponent, const char* check_name) {
    if (exponent > formula_exponent_limit) throw ExponentOverflowException(check_name, exponent, formula_exponent_limit);
    if (exponent < -formula_exponent_limit) {
        throw ExponentOverflowException(check_name, exponent, -formula_exponent_limit);
    }
}
}  // namespace

void check_formula_exponent(const BigFloat64& x, const char* check_name) { check_exponent(x.exponent, check_name); }

void check_formula_exponent(const SwapFloat<uint64_t>& x, const char* check_name) { check_exponent(x.exp, check_name); }

}  // namespace kvp
