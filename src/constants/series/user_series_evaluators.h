// The evaluators of the user's polynomial series: each holds its series
// over the node's polynomial data (which must outlive it) and the series'
// evaluator record, and runs without a heading of its own. The value is
// (coefP S + coefQ) / coefD, or its reciprocal for power -1. Never copied or
// moved: the records point at the series beside them.
//
// In swap mode the same series, e's Taylor series with the user's wrapper
// and the built-in hypergeometric series share one holder
// (SeriesNodeEvaluatorS): the series, its swap runner (PSR_SeriesS, or the
// far Hyperdescent record) and the runner's four figures; the runner keeps
// its own checkpoint frame, so a resumed run goes on inside the series.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>

#include "constants/series/node_evaluators.h"
#include "numbers/swap_context.h"
#include "series/planning/e_series.h"
#include "series/planning/psr_swap_plan.h"
#include "series/planning/series_runners.h"
#include "series/planning/user_series.h"
#include "series/series_plans.h"

namespace kvp {

class SeriesHyperdescentNodeEvaluatorB final : public FormulaEvaluatorB {
public:
    Series_UserHyperdescent series;
    SeriesMemoryPlan record;

    // InvalidParametersException "SeriesHyperdescentNodeEvaluatorB()" for a
    // power other than 1 and -1.
    SeriesHyperdescentNodeEvaluatorB(const UserSeriesData& data, int32_t power, int64_t coefP, int64_t coefQ,
                                     uint64_t coefD, uint64_t words, uint64_t tds);
    void run(bool& separated, const ComputeContext& context, ConsoleStatus* sink, const VariableTableB& scope,
             BigFloat64& D, const AlignedBufferC& workspace) const override;
};

class SeriesBinaryBBPNodeEvaluatorB final : public FormulaEvaluatorB {
public:
    Series_UserBinaryBBP series;
    PSR_SeriesB<SeriesForm::BinaryBBP> psr;

    SeriesBinaryBBPNodeEvaluatorB(const UserSeriesData& data, bool alternating, int64_t power_shift, int32_t power,
                                  int64_t coefP, int64_t coefQ, uint64_t coefD, uint64_t words, uint64_t tds);
    void run(bool& separated, const ComputeContext& context, ConsoleStatus* sink, const VariableTableB& scope,
             BigFloat64& D, const AlignedBufferC& workspace) const override;
};

class SeriesHypergeometricNodeEvaluatorB final : public FormulaEvaluatorB {
public:
    Series_UserHypergeometric series;
    PSR_SeriesB<SeriesForm::CommonP2B3> psr;

    SeriesHypergeometricNodeEvaluatorB(const UserSeriesData& data, int32_t power, int64_t coefP, int64_t coefQ,
                                       uint64_t coefD, uint64_t words, uint64_t tds);
    void run(bool& separated, const ComputeContext& context, ConsoleStatus* sink, const VariableTableB& scope,
             BigFloat64& D, const AlignedBufferC& workspace) const override;
};

// The builders the formula nodes call. Power is 1 or -1 (else
// InvalidParametersException, "Power must be 1 or -1."); coefD >= 1; the
// data must outlive the evaluator. A failure frees what was built.
std::unique_ptr<FormulaEvaluatorB> build_user_hyperdescent_evaluator_B(const UserSeriesData& data, int32_t power,
                                                                       int64_t coefP, int64_t coefQ, int64_t coefD,
                                                                       uint64_t words, uint64_t tds);
std::unique_ptr<FormulaEvaluatorB> build_user_binary_bbp_evaluator_B(const UserSeriesData& data, bool alternating,
                                                                     int64_t power_shift, int32_t power, int64_t coefP,
                                                                     int64_t coefQ, int64_t coefD, uint64_t words,
                                                                     uint64_t tds);
std::unique_ptr<FormulaEvaluatorB> build_user_hypergeometric_evaluator_B(const UserSeriesData& data, int32_t power,
                                                                         int64_t coefP, int64_t coefQ, int64_t coefD,
                                                                         uint64_t words, uint64_t tds);

// ---- swap mode ----

// A swap runner's figures as an evaluator's: the value's words (its far
// division's), working memory, far bytes at the worst moment, far bytes of
// the numbers held meanwhile.
struct SwapRunnerFigures {
    uint64_t words = 0;
    uint64_t memory = 0;
    uint64_t peak = 0;
    uint64_t held = 0;
};
template <SeriesForm F>
SwapRunnerFigures figures_of(const PSR_SeriesS<F>& runner) {
    return {runner.division.result_words, runner.scratch_bytes, runner.peak_bytes, runner.operand_bytes};
}
inline SwapRunnerFigures figures_of(const SwapSeriesMemoryPlan& runner) {
    return {runner.division.result_words, runner.ram, runner.far, runner.fr};
}

// A series S and its swap runner R over it. The series is built from the
// constructor's trailing arguments, then the runner by build(series).
template <class S, class R>
class SeriesNodeEvaluatorS : public FormulaEvaluatorS {
public:
    S series;
    R runner;

    SwapFloatO<uint64_t> run(bool& separated, const SwapContext& context, CheckpointManager& checkpoints,
                             ConsoleStatus* progress, const VariableTableS&) const override {
        SwapFloatO<uint64_t> value = runner.run(context, checkpoints, progress);
        separated = false;
        return value;
    }

protected:
    template <class Build, class... A>
    explicit SeriesNodeEvaluatorS(Build&& build, A&&... series_args)
        : series(std::forward<A>(series_args)...), runner(build(static_cast<const Series&>(series))) {
        const SwapRunnerFigures f = figures_of(runner);
        result_words = f.words;
        memory_bytes = f.memory;
        far_peak_bytes = f.peak;
        far_held_bytes = f.held;
    }
};

// "SeriesETaylor": coefQ is the node's, with the 2 the series leaves out.
class SeriesETaylorNodeEvaluatorS final : public SeriesNodeEvaluatorS<Series_eTaylor, SwapSeriesMemoryPlan> {
public:
    SeriesETaylorNodeEvaluatorS(const SwapContext& context, bool alternating, int32_t power, int64_t coefP,
                                int64_t coefQ, uint64_t coefD, uint64_t words);
};

class SeriesHyperdescentNodeEvaluatorS final
    : public SeriesNodeEvaluatorS<Series_UserHyperdescent, SwapSeriesMemoryPlan> {
public:
    // InvalidParametersException "SeriesHyperdescentNodeEvaluatorS()" for a
    // power other than 1 and -1.
    SeriesHyperdescentNodeEvaluatorS(const SwapContext& context, const UserSeriesData& data, int32_t power,
                                     int64_t coefP, int64_t coefQ, uint64_t coefD, uint64_t words);
};

class SeriesBinaryBBPNodeEvaluatorS final
    : public SeriesNodeEvaluatorS<Series_UserBinaryBBP, PSR_SeriesS<SeriesForm::BinaryBBP>> {
public:
    SeriesBinaryBBPNodeEvaluatorS(const SwapContext& context, const UserSeriesData& data, bool alternating,
                                  int64_t power_shift, int32_t power, int64_t coefP, int64_t coefQ, uint64_t coefD,
                                  uint64_t words);
};

class SeriesHypergeometricNodeEvaluatorS final
    : public SeriesNodeEvaluatorS<Series_UserHypergeometric, PSR_SeriesS<SeriesForm::CommonP2B3>> {
public:
    SeriesHypergeometricNodeEvaluatorS(const SwapContext& context, const UserSeriesData& data, int32_t power,
                                       int64_t coefP, int64_t coefQ, uint64_t coefD, uint64_t words);
};

// One built-in series of the CommonP2B3 form with the user's coefficients
// (the swap twin of SeriesEvaluatorB).
template <class S>
class SeriesEvaluatorS final : public SeriesNodeEvaluatorS<S, PSR_SeriesS<SeriesForm::CommonP2B3>> {
public:
    SeriesEvaluatorS(const SwapContext& context, int32_t power, int64_t coefP, int64_t coefQ, uint64_t coefD,
                     uint64_t words);
};

// The swap builders the formula nodes call, as the in-memory ones.
std::unique_ptr<FormulaEvaluatorS> build_user_hyperdescent_evaluator_S(const SwapContext& context,
                                                                       const UserSeriesData& data, int32_t power,
                                                                       int64_t coefP, int64_t coefQ, int64_t coefD,
                                                                       uint64_t words);
std::unique_ptr<FormulaEvaluatorS> build_user_binary_bbp_evaluator_S(const SwapContext& context,
                                                                     const UserSeriesData& data, bool alternating,
                                                                     int64_t power_shift, int32_t power, int64_t coefP,
                                                                     int64_t coefQ, int64_t coefD, uint64_t words);
std::unique_ptr<FormulaEvaluatorS> build_user_hypergeometric_evaluator_S(const SwapContext& context,
                                                                         const UserSeriesData& data, int32_t power,
                                                                         int64_t coefP, int64_t coefQ, int64_t coefD,
                                                                         uint64_t words);

}  // namespace kvp
