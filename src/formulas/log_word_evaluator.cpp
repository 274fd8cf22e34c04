/*
 * Evaluates the logarithm of a small integer: the constructor builds the series and copies out its
 * word and workspace sizes, and each run passes straight through to it.
 */
#include "formulas/log_word_evaluator.h"

#include "constants/log/log_machin.h"
#include "series/planning/series_runners.h"

namespace kvp {

FormulaB_LogWord::FormulaB_LogWord(uint64_t x, uint64_t n, uint64_t tds)
    : x(x),
      log(new Log_Machin_BigFloatR(Log_Machin_BigFloatR::from_formula(derived_log_formula(x, true, n), n, tds))) {
    result_words = log->result_words;
    workspace_bytes = log->scratch_bytes;
}

// Defined here because unique_ptr needs the complete Log_Machin_BigFloatR to delete it, and the
// header only forward-declares it.
FormulaB_LogWord::~FormulaB_LogWord() = default;

void FormulaB_LogWord::run(bool& separated, const ComputeContext& parameters, ConsoleStatus* progress,
                           const VariableTableB&, BigFloat64& out, const AlignedBufferC& workspace) const {
    if (progress != nullptr && !separated) print_blank_line(progress);
    log->run(parameters, progress, out, workspace);
    if (progress != nullptr) separated = true;
}

}  // namespace kvp
