// The formula functions "Zeta3" and "Catalan": a heading, then one series of
// the chosen algorithm with the power asked for (-1: the reciprocal).
#pragma once

#include <cstdint>
#include <memory>

#include "constants/series/node_evaluators.h"
#include "series/planning/series_evaluators.h"

namespace kvp {

// Wedeniwski's series when `wedeniwski`, else Amdeberhan-Zeilberger's.
class Zeta3EvaluatorB final : public NodeEvaluatorB {
public:
    bool wedeniwski;
    std::unique_ptr<PsrEvaluatorB> series;

    Zeta3EvaluatorB(bool wedeniwski, int32_t power, uint64_t words, uint64_t tds);
    void run(bool& fresh, const ComputeContext& context, ConsoleStatus* sink, EvaluationState& state, BigFloat64& D,
             const AlignedBufferC& workspace) const override;
};

// Pilehrood's short series when `short_form`, else the long one.
class CatalanEvaluatorB final : public NodeEvaluatorB {
public:
    bool short_form;
    std::unique_ptr<PsrEvaluatorB> series;

    CatalanEvaluatorB(bool short_form, int32_t power, uint64_t words, uint64_t tds);
    void run(bool& fresh, const ComputeContext& context, ConsoleStatus* sink, EvaluationState& state, BigFloat64& D,
             const AlignedBufferC& workspace) const override;
};

}  // namespace kvp
