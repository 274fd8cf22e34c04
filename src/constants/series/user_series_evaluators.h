// The in-memory evaluators of the user's polynomial series: each holds its
// series over the node's polynomial data (which must outlive it) and the
// series' evaluator record, and runs without a heading of its own. The value
// is (coefP S + coefQ) / coefD, or its reciprocal for power -1. Never copied
// or moved: the records point at the series beside them.
#pragma once

#include <cstdint>
#include <memory>

#include "constants/series/node_evaluators.h"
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

}  // namespace kvp
