/*
 * Blocks the construction of four evaluators: each constructor throws at once, so no object of
 * these types ever exists for other code to call.
 */
#include "formulas/pending_shift_evaluators.h"

#include "core/raise.h"

namespace kvp {

// Members are built before the body runs, hence the zero for shift. The throw then destroys them,
// and the arguments stay unnamed because none is read.
FormulaB_Shift::FormulaB_Shift(FormulaBPtr, int64_t, uint64_t, uint64_t) : shift(0) {
    throw_invalid_parameters("FormulaB_Shift()", "Shift is not available yet.");
}
FormulaB_LinearCombination::FormulaB_LinearCombination(std::vector<int64_t>, std::vector<FormulaBPtr>, uint64_t,
                                                       uint64_t)
    : n(0) {
    throw_invalid_parameters("FormulaB_LinearCombination()", "LinearCombination is not available yet.");
}
FormulaS_Shift::FormulaS_Shift(FormulaSPtr, int64_t) : shift(0) {
    throw_invalid_parameters("FormulaS_Shift()", "Shift is not available yet.");
}
FormulaS_LinearCombination::FormulaS_LinearCombination(const SwapContext&, std::vector<int64_t>,
                                                       std::vector<FormulaSPtr>, uint64_t)
    : n(0) {
    throw_invalid_parameters("FormulaS_LinearCombination()", "LinearCombination is not available yet.");
}

}  // namespace kvp
