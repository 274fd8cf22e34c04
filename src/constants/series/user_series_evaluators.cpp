/*
 * Plans a series once, in the constructor, and copies the plan's word and byte figures into the
 * evaluator's inherited fields, where they can be read before anything runs. In memory, run passes
 * its context, sink, result and workspace on to that stored plan. In swap mode the constructors
 * only hand a callable to SeriesNodeEvaluatorS, which builds the series first and then calls it to
 * make the runner. The build_user functions wrap these constructors, convert coefD to unsigned and
 * return the evaluator by its base type.
 */
#include "constants/series/user_series_evaluators.h"

#include "core/raise.h"
#include "series/planning/builtin_series.h"

namespace kvp {

namespace {

// The record of the descending form takes any power; the others refuse it
// once planned, so this one refuses it before.
int32_t checked_power(int32_t power, const char* name = "SeriesHyperdescentNodeEvaluatorB()") {
    // Powers such as 0 and 2 throw under the given name; 1 and -1 come back unchanged, so the call
    // can stand inside an argument list.
    if (power != 1 && power != -1) throw_invalid_parameters(name, "Power must be 1 or -1.");
    return power;
}

// The far Hyperdescent record of a series, by value.
auto swap_record(const SwapContext& context, int32_t power, int64_t coefP, int64_t coefQ, uint64_t coefD,
                 uint64_t words) {
    // The numbers are captured by value because swap_record has returned before the closure is
    // called. The context is captured by reference, which holds because SeriesNodeEvaluatorS calls
    // the closure during construction and does not keep it.
    return [=, &context](const Series& series) {
        SwapSeriesMemoryPlan record;
        // The signed coefficients travel as their 64-bit patterns: a coefP of -1 is passed as 2^64
        // - 1.
        plan_swap_series_memory(record, context, series, power, static_cast<uint64_t>(coefP),
                                static_cast<uint64_t>(coefQ), coefD, words);
        // Returning a named variable requires SwapSeriesMemoryPlan to be copyable or movable, even
        // where the copy is elided.
        return record;
    };
}

}  // namespace

SeriesHyperdescentNodeEvaluatorB::SeriesHyperdescentNodeEvaluatorB(const UserSeriesData& data, int32_t power,
                                                                   int64_t coefP, int64_t coefQ, uint64_t coefD,
                                                                   uint64_t words, uint64_t tds)
    : series(&data, words) {
    // The series is complete here, as members are initialised before the body. checked_power is
    // evaluated as an argument, so a bad power throws before planning starts.
    plan_series_memory(record, series, checked_power(power), static_cast<uint64_t>(coefP), static_cast<uint64_t>(coefQ),
                       coefD, words, tds);
    // Taken once, after planning has filled the record; a later change to the record would not
    // reach these copies.
    result_words = record.words;
    workspace_bytes = record.bytes;
}

void SeriesHyperdescentNodeEvaluatorB::run(bool& separated, const ComputeContext& context, ConsoleStatus* sink,
                                           const VariableTableB&, BigFloat64& D,
                                           const AlignedBufferC& workspace) const {
    record.run(context, sink, D, workspace);
    // Set only after the run has returned, so a run that throws leaves the caller's flag as it
    // was.
    separated = false;
}

// The class declares series before psr, and members are built in that order, so psr plans over a
// finished series; swapping the declarations would break this. Power is passed on unchecked
// because planning itself refuses a bad one.
SeriesBinaryBBPNodeEvaluatorB::SeriesBinaryBBPNodeEvaluatorB(const UserSeriesData& data, bool alternating,
                                                             int64_t power_shift, int32_t power, int64_t coefP,
                                                             int64_t coefQ, uint64_t coefD, uint64_t words,
                                                             uint64_t tds)
    : series(&data, alternating, power_shift, words), psr(series, power, coefP, coefQ, coefD, words, tds) {
    // The plan's scratch_bytes and the evaluator's workspace_bytes are the same figure under two
    // names.
    result_words = psr.result_words;
    workspace_bytes = psr.scratch_bytes;
}

// The variable table is left unnamed because the value depends only on what the constructor was
// given.
void SeriesBinaryBBPNodeEvaluatorB::run(bool& separated, const ComputeContext& context, ConsoleStatus* sink,
                                        const VariableTableB&, BigFloat64& D, const AlignedBufferC& workspace) const {
    psr.run(context, sink, D, workspace);
    separated = false;
}

// Needs the same member order as the binary BBP evaluator. The series takes only the data and the
// word count, with no alternating flag or power shift.
SeriesHypergeometricNodeEvaluatorB::SeriesHypergeometricNodeEvaluatorB(const UserSeriesData& data, int32_t power,
                                                                       int64_t coefP, int64_t coefQ, uint64_t coefD,
                                                                       uint64_t words, uint64_t tds)
    : series(&data, words), psr(series, power, coefP, coefQ, coefD, words, tds, false) {
    result_words = psr.result_words;
    workspace_bytes = psr.scratch_bytes;
}

void SeriesHypergeometricNodeEvaluatorB::run(bool& separated, const ComputeContext& context, ConsoleStatus* sink,
                                             const VariableTableB&, BigFloat64& D,
                                             const AlignedBufferC& workspace) const {
    psr.run(context, sink, D, workspace);
    separated = false;
}

// A constructor that throws, as for a power of 2, passes its exception through make_unique, which
// frees the storage first. The cast relies on the caller's coefD being at least 1; such a value is
// unchanged by it.
std::unique_ptr<FormulaEvaluatorB> build_user_hyperdescent_evaluator_B(const UserSeriesData& data, int32_t power,
                                                                       int64_t coefP, int64_t coefQ, int64_t coefD,
                                                                       uint64_t words, uint64_t tds) {
    return std::make_unique<SeriesHyperdescentNodeEvaluatorB>(data, power, coefP, coefQ, static_cast<uint64_t>(coefD),
                                                              words, tds);
}

// The evaluator is built in place on the heap and only the pointer moves on return, so what psr
// holds of the series beside it stays valid.
std::unique_ptr<FormulaEvaluatorB> build_user_binary_bbp_evaluator_B(const UserSeriesData& data, bool alternating,
                                                                     int64_t power_shift, int32_t power, int64_t coefP,
                                                                     int64_t coefQ, int64_t coefD, uint64_t words,
                                                                     uint64_t tds) {
    return std::make_unique<SeriesBinaryBBPNodeEvaluatorB>(data, alternating, power_shift, power, coefP, coefQ,
                                                           static_cast<uint64_t>(coefD), words, tds);
}

// The data is passed on by reference and then by address, so the caller's object has to live until
// the last run, not just until this returns.
std::unique_ptr<FormulaEvaluatorB> build_user_hypergeometric_evaluator_B(const UserSeriesData& data, int32_t power,
                                                                         int64_t coefP, int64_t coefQ, int64_t coefD,
                                                                         uint64_t words, uint64_t tds) {
    return std::make_unique<SeriesHypergeometricNodeEvaluatorB>(data, power, coefP, coefQ,
                                                                static_cast<uint64_t>(coefD), words, tds);
}

// The base's first argument makes the runner and the rest build the series. Here those are
// alternating and words alone, so there is no user data to keep alive.
SeriesETaylorNodeEvaluatorS::SeriesETaylorNodeEvaluatorS(const SwapContext& context, bool alternating, int32_t power,
                                                         int64_t coefP, int64_t coefQ, uint64_t coefD, uint64_t words)
    : SeriesNodeEvaluatorS(swap_record(context, power, coefP, coefQ, coefD, words), alternating, words) {}

// checked_power runs while swap_record's arguments are evaluated, before the base constructor
// begins, so a bad power is refused before the series is built. The name is given because the
// default one belongs to the in-memory evaluator.
SeriesHyperdescentNodeEvaluatorS::SeriesHyperdescentNodeEvaluatorS(const SwapContext& context,
                                                                   const UserSeriesData& data, int32_t power,
                                                                   int64_t coefP, int64_t coefQ, uint64_t coefD,
                                                                   uint64_t words)
    : SeriesNodeEvaluatorS(
          swap_record(context, checked_power(power, "SeriesHyperdescentNodeEvaluatorS()"), coefP, coefQ, coefD, words),
          &data, words) {}

// The alternating flag and power_shift go to the series alone, power and the coefficients to the
// runner alone, and words to both.
SeriesBinaryBBPNodeEvaluatorS::SeriesBinaryBBPNodeEvaluatorS(const SwapContext& context, const UserSeriesData& data,
                                                             bool alternating, int64_t power_shift, int32_t power,
                                                             int64_t coefP, int64_t coefQ, uint64_t coefD,
                                                             uint64_t words)
    : SeriesNodeEvaluatorS(
          [&](const Series& series) {
              // The returned temporary is constructed directly as the base's runner member, so
              // PSR_SeriesS needs no copy or move. Capturing the parameters by reference is enough
              // because the call happens inside this constructor.
              return PSR_SeriesS<SeriesForm::BinaryBBP>(context, series, power, coefP, coefQ, coefD, words);
          },
          &data, alternating, power_shift, words) {}

SeriesHypergeometricNodeEvaluatorS::SeriesHypergeometricNodeEvaluatorS(const SwapContext& context,
                                                                       const UserSeriesData& data, int32_t power,
                                                                       int64_t coefP, int64_t coefQ, uint64_t coefD,
                                                                       uint64_t words)
    : SeriesNodeEvaluatorS(
          [&](const Series& series) {
              // The series received here is the base's own member, not a temporary, so the runner
              // may keep referring to it for the evaluator's lifetime.
              return PSR_SeriesS<SeriesForm::CommonP2B3>(context, series, power, coefP, coefQ, coefD, words, false);
          },
          &data, words) {}

// Works like the hypergeometric evaluator, but S is built from words alone; the coefficients and
// power affect only the runner.
template <class S>
SeriesEvaluatorS<S>::SeriesEvaluatorS(const SwapContext& context, int32_t power, int64_t coefP, int64_t coefQ,
                                      uint64_t coefD, uint64_t words)
    : SeriesNodeEvaluatorS<S, PSR_SeriesS<SeriesForm::CommonP2B3>>(
          [&](const Series& series) {
              return PSR_SeriesS<SeriesForm::CommonP2B3>(context, series, power, coefP, coefQ, coefD, words, false);
          },
          words) {}

// The constructor template is defined in this source file, so other sources can link only against
// the types instantiated here. A further series needs its own line, or its use fails at link time.
template class SeriesEvaluatorS<Series_Zeta3AZ1>;
template class SeriesEvaluatorS<Series_Zeta3Wedeniwski>;
template class SeriesEvaluatorS<Series_CatalanPilehroodShort>;
template class SeriesEvaluatorS<Series_CatalanPilehroodLong>;
template class SeriesEvaluatorS<Series_CatalanGuillera2008>;
template class SeriesEvaluatorS<Series_CatalanGuillera2019>;
template class SeriesEvaluatorS<Series_PiChudnovsky>;
template class SeriesEvaluatorS<Series_PiRamanujan>;

// Takes a context and no tds, unlike the in-memory builder. The evaluator it returns runs through
// SeriesNodeEvaluatorS::run, which returns the value instead of filling the caller's.
std::unique_ptr<FormulaEvaluatorS> build_user_hyperdescent_evaluator_S(const SwapContext& context,
                                                                       const UserSeriesData& data, int32_t power,
                                                                       int64_t coefP, int64_t coefQ, int64_t coefD,
                                                                       uint64_t words) {
    return std::make_unique<SeriesHyperdescentNodeEvaluatorS>(context, data, power, coefP, coefQ,
                                                              static_cast<uint64_t>(coefD), words);
}

// When the pointer is returned, the base constructor has already read the words, memory, peak and
// held figures from the runner through figures_of.
std::unique_ptr<FormulaEvaluatorS> build_user_binary_bbp_evaluator_S(const SwapContext& context,
                                                                     const UserSeriesData& data, bool alternating,
                                                                     int64_t power_shift, int32_t power, int64_t coefP,
                                                                     int64_t coefQ, int64_t coefD, uint64_t words) {
    return std::make_unique<SeriesBinaryBBPNodeEvaluatorS>(context, data, alternating, power_shift, power, coefP, coefQ,
                                                           static_cast<uint64_t>(coefD), words);
}

// A bad power is refused while the runner is planned; the series built before it is then destroyed
// and the storage freed.
std::unique_ptr<FormulaEvaluatorS> build_user_hypergeometric_evaluator_S(const SwapContext& context,
                                                                         const UserSeriesData& data, int32_t power,
                                                                         int64_t coefP, int64_t coefQ, int64_t coefD,
                                                                         uint64_t words) {
    return std::make_unique<SeriesHypergeometricNodeEvaluatorS>(context, data, power, coefP, coefQ,
                                                                static_cast<uint64_t>(coefD), words);
}

}  // namespace kvp
