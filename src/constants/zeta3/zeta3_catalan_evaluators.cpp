/*
 * Builds one of two series according to a boolean and runs it under the matching heading. Each
 * constant's constructor gives the same boolean to planned or planned_swap and to its base, so the
 * order of the two series types must agree with the order of the two headings. The base takes
 * ownership of the series and its figures, and run prints the heading before the series starts.
 * The swap classes take the same path with a context added, and return the value instead of
 * filling one.
 */
#include "constants/zeta3/zeta3_catalan_evaluators.h"

#include <utility>

#include "constants/series/constant_node_evaluators.h"

namespace kvp {

namespace {

// Only the picked type is constructed, so the other series is never planned. Two returns are used
// because the two make_unique results have different types, and each converts to the base pointer
// on its own.
template <class Chosen, class Other>
std::unique_ptr<PsrEvaluatorB> planned(bool choice, int32_t power, uint64_t words, uint64_t tds) {
    if (choice) return std::make_unique<Chosen>(power, words, tds);
    return std::make_unique<Other>(power, words, tds);
}

template <class Chosen, class Other>
std::unique_ptr<PsrEvaluatorS> planned_swap(const SwapContext& context, bool choice, int32_t power, uint64_t words) {
    if (choice) return std::make_unique<Chosen>(context, power, words);
    return std::make_unique<Other>(context, power, words);
}

// The evaluators keep these as bare pointers, which is sound because string literals last as long
// as the program.
constexpr const char* zeta3_wedeniwski_heading = "Zeta(3) - Wedeniwski (1998):";
constexpr const char* zeta3_az_heading = "Zeta(3) - Amdeberhan-Zeilberger (1997):";
constexpr const char* catalan_short_heading = "Catalan - Pilehrood (2010-short):";
constexpr const char* catalan_long_heading = "Catalan - Pilehrood (2010-long):";

}  // namespace

ChosenSeriesEvaluatorB::ChosenSeriesEvaluatorB(bool choice_in, std::unique_ptr<PsrEvaluatorB> series_in,
                                               const char* chosen, const char* other)
    : choice(choice_in), series(std::move(series_in)), heading_(choice_in ? chosen : other) {
    // Read through the member, since the move has left series_in empty. The pointer must not be
    // null.
    result_words = series->result_words;
    workspace_bytes = series->scratch_bytes;
}

void ChosenSeriesEvaluatorB::run(bool& separated, const ComputeContext& context, ConsoleStatus* sink,
                                 const VariableTableB&, BigFloat64& D, const AlignedBufferC& workspace) const {
    print_evaluator_heading(separated, context, sink, heading_);
    series->run(context, sink, D, workspace);
    separated = false;
}

// With wedeniwski false, planned builds FusedZeta3AZ1B and the base picks zeta3_az_heading, the
// second entry of each pair.
Zeta3EvaluatorB::Zeta3EvaluatorB(bool wedeniwski, int32_t power, uint64_t words, uint64_t tds)
    : ChosenSeriesEvaluatorB(wedeniwski,
                             planned<FusedZeta3WedeniwskiB, FusedZeta3AZ1B>(wedeniwski, power, words, tds),
                             zeta3_wedeniwski_heading, zeta3_az_heading) {}

CatalanEvaluatorB::CatalanEvaluatorB(bool short_form, int32_t power, uint64_t words, uint64_t tds)
    : ChosenSeriesEvaluatorB(
          short_form,
          planned<FusedCatalanPilehroodShortB, FusedCatalanPilehroodLongB>(short_form, power, words, tds),
          catalan_short_heading, catalan_long_heading) {}

ChosenSeriesEvaluatorS::ChosenSeriesEvaluatorS(bool choice_in, std::unique_ptr<PsrEvaluatorS> series_in,
                                               const char* chosen, const char* other)
    : choice(choice_in), series(std::move(series_in)), heading_(choice_in ? chosen : other) {
    // Has to wait for the body, where the member already owns the series it dereferences.
    take_swap_figures(*this, *series);
}

SwapFloatO<uint64_t> ChosenSeriesEvaluatorS::run(bool& separated, const SwapContext& context,
                                                 CheckpointManager& checkpoints, ConsoleStatus* progress,
                                                 const VariableTableS&) const {
    print_evaluator_heading(separated, context.event_log, progress, heading_);
    // Cleared before the series runs because the value is returned straight from the call; the
    // flag is therefore false even if the series throws.
    separated = false;
    return series->run(context, checkpoints, progress);
}

Zeta3EvaluatorS::Zeta3EvaluatorS(const SwapContext& context, bool wedeniwski, int32_t power, uint64_t words)
    : ChosenSeriesEvaluatorS(
          wedeniwski, planned_swap<FusedZeta3WedeniwskiS, FusedZeta3AZ1S>(context, wedeniwski, power, words),
          zeta3_wedeniwski_heading, zeta3_az_heading) {}

// A true short_form selects the first type and the first heading, as in the in-memory class.
CatalanEvaluatorS::CatalanEvaluatorS(const SwapContext& context, bool short_form, int32_t power, uint64_t words)
    : ChosenSeriesEvaluatorS(
          short_form,
          planned_swap<FusedCatalanPilehroodShortS, FusedCatalanPilehroodLongS>(context, short_form, power, words),
          catalan_short_heading, catalan_long_heading) {}

}  // namespace kvp
