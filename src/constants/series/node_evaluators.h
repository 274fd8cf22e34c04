// The in-memory evaluators through which the functions of a custom formula
// reach the series runners (NodeEvaluatorB, with the formula's variable scope
// EvaluationState; SeriesEvaluatorB, a built-in series with the user's
// coefficients): each is built once for a precision, states what its caller
// must give it (the destination's capacity and the workspace) and
// runs any number of times. The fresh flag is the caller's: true when the
// console output already ends with an empty line; every run leaves it
// false.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "core/text_format.h"
#include "series/bsr_views.h"
#include "series/planning/psr_plan.h"

namespace kvp {

class ConsoleStatus;
class EventLog;
struct AlignedBufferC;
struct ComputeContext;

// The variable scope of one formula evaluation, passed on unchanged by the
// evaluators here.
struct EvaluationState {
    uint64_t counter = 0;
    std::map<std::string, int64_t> variables;
};

class NodeEvaluatorB {
public:
    uint64_t result_words = 0;
    uint64_t scratch_bytes = 0;

    virtual ~NodeEvaluatorB() = default;
    virtual void run(bool& fresh, const ComputeContext& context, ConsoleStatus* sink, EvaluationState& state,
                     BigFloat64& D, const AlignedBufferC& workspace) const = 0;

protected:
    NodeEvaluatorB() = default;
    NodeEvaluatorB(const NodeEvaluatorB&) = delete;
    NodeEvaluatorB& operator=(const NodeEvaluatorB&) = delete;
};

// A blank line first unless the output is fresh, the heading to the log and
// as one line in colour 'G'.
void print_evaluator_heading(bool fresh, const ComputeContext& context, ConsoleStatus* sink,
                             const std::string& heading);
void print_evaluator_heading(bool fresh, EventLog* log, ConsoleStatus* sink, const std::string& heading);

// One built-in series of the CommonP2B3 form with the coefficients the user
// gave ("SeriesZeta3AZ1", "SeriesPiChudnovsky", ...): no heading. Never
// copied or moved: the plan points at the series.
template <class S>
class SeriesEvaluatorB final : public NodeEvaluatorB {
public:
    S series;
    PSR_SeriesB<SeriesForm::CommonP2B3> psr;

    SeriesEvaluatorB(int32_t power, int64_t coefP, int64_t coefQ, uint64_t coefD, uint64_t words, uint64_t tds);
    void run(bool& fresh, const ComputeContext& context, ConsoleStatus* sink, EvaluationState& state, BigFloat64& D,
             const AlignedBufferC& workspace) const override;
};

}  // namespace kvp
