/*
 * Supplies what formula evaluators share: variable lookup through nested scopes, the printing of
 * headings, the swap-mode default and the evaluator for built-in series. Lookups start at the
 * innermost table and follow the parent links outward. A series evaluator plans its series on
 * construction, publishes the plan's sizes, and later runs that plan into the caller's buffers.
 */
#include "constants/series/node_evaluators.h"

#include "core/raise.h"
#include "numbers/compute_context.h"
#include "platform/system/event_log.h"
#include "series/planning/builtin_series.h"
#include "series/planning/series_runners.h"

namespace kvp {

// The first match wins, so an inner local hides an outer one of the same name. The pointer
// returned is the table's own view and lives only as long as the value behind it.
const BigFloat64* VariableTableB::find(std::string_view name) const {
    for (const VariableTableB* table = this; table != nullptr; table = table->parent) {
        const auto found = table->variables.find(name);
        if (found != table->variables.end()) return found->second;
    }
    return nullptr;
}

const SwapFloatO<uint64_t>* VariableTableS::find(std::string_view name) const {
    for (const VariableTableS* table = this; table != nullptr; table = table->parent) {
        const auto found = table->variables.find(name);
        if (found != table->variables.end()) return found->second;
    }
    return nullptr;
}

// The default for evaluators without a swap version: they can be built, but running one raises an
// error instead of returning a value.
SwapFloatO<uint64_t> FormulaEvaluatorS::run(bool&, const SwapContext&, CheckpointManager&, ConsoleStatus*,
                                            const VariableTableS&) const {
    throw_not_available("FormulaEvaluatorS::run()", "This formula function in swap mode");
}

void print_evaluator_heading(bool separated, const ComputeContext& context, ConsoleStatus* sink,
                             const std::string& heading) {
    print_evaluator_heading(separated, context.event_log, sink, heading);
}

// The flag comes by value, so the caller must clear its own copy afterwards. The blank line goes
// to the console only, not to the log.
void print_evaluator_heading(bool separated, EventLog* log, ConsoleStatus* sink, const std::string& heading) {
    if (!separated) print_blank_line(sink);
    log_println_str(log, heading);
    print_heading(sink, ColorString{'G', heading});
}

// series must be declared before psr in the class: members are initialised in that order, and the
// plan is built from the finished series.
template <class S>
SeriesEvaluatorB<S>::SeriesEvaluatorB(int32_t power, int64_t coefP, int64_t coefQ, uint64_t coefD, uint64_t words,
                                      uint64_t tds)
    : series(words), psr(series, power, coefP, coefQ, coefD, words, tds, false) {
    result_words = psr.result_words;
    workspace_bytes = psr.scratch_bytes;
}

template <class S>
void SeriesEvaluatorB<S>::run(bool& separated, const ComputeContext& context, ConsoleStatus* sink,
                              const VariableTableB&, BigFloat64& D, const AlignedBufferC& workspace) const {
    psr.run(context, sink, D, workspace);
    // Cleared although no heading is printed here, so the next heading starts with a blank line.
    separated = false;
}

template class SeriesEvaluatorB<Series_Zeta3AZ1>;
template class SeriesEvaluatorB<Series_Zeta3Wedeniwski>;
template class SeriesEvaluatorB<Series_CatalanPilehroodShort>;
template class SeriesEvaluatorB<Series_CatalanPilehroodLong>;
template class SeriesEvaluatorB<Series_CatalanGuillera2008>;
template class SeriesEvaluatorB<Series_CatalanGuillera2019>;
template class SeriesEvaluatorB<Series_PiChudnovsky>;
template class SeriesEvaluatorB<Series_PiRamanujan>;

}  // namespace kvp
