// The formula functions "Zeta3" and "Catalan": a heading, then one series of
// the chosen algorithm with the power asked for (-1: the reciprocal); in
// memory, and in swap mode over the built-in constants' swap series.
#pragma once

#include <cstdint>
#include <memory>

#include "constants/series/node_evaluators.h"
#include "series/planning/series_evaluators.h"
#include "series/planning/swap_series_evaluators.h"

namespace kvp {

// One of a constant's two series, chosen when built, under its heading.
class ChosenSeriesEvaluatorB : public FormulaEvaluatorB {
public:
    bool choice;
    std::unique_ptr<PsrEvaluatorB> series;

    void run(bool& separated, const ComputeContext& context, ConsoleStatus* sink, const VariableTableB& scope,
             BigFloat64& D, const AlignedBufferC& workspace) const override;

protected:
    // `chosen` and `other` are the headings of the two choices.
    ChosenSeriesEvaluatorB(bool choice, std::unique_ptr<PsrEvaluatorB> series, const char* chosen, const char* other);

private:
    const char* heading_;
};

// Wedeniwski's series when chosen, else Amdeberhan-Zeilberger's.
class Zeta3EvaluatorB final : public ChosenSeriesEvaluatorB {
public:
    Zeta3EvaluatorB(bool wedeniwski, int32_t power, uint64_t words, uint64_t tds);
};

// Pilehrood's short series when chosen, else the long one.
class CatalanEvaluatorB final : public ChosenSeriesEvaluatorB {
public:
    CatalanEvaluatorB(bool short_form, int32_t power, uint64_t words, uint64_t tds);
};

// The swap twins: the same headings, the series' run with its own frames.
class ChosenSeriesEvaluatorS : public FormulaEvaluatorS {
public:
    bool choice;
    std::unique_ptr<PsrEvaluatorS> series;

    SwapFloatO<uint64_t> run(bool& separated, const SwapContext& context, CheckpointManager& checkpoints,
                             ConsoleStatus* progress, const VariableTableS& scope) const override;

protected:
    ChosenSeriesEvaluatorS(bool choice, std::unique_ptr<PsrEvaluatorS> series, const char* chosen, const char* other);

private:
    const char* heading_;
};

class Zeta3EvaluatorS final : public ChosenSeriesEvaluatorS {
public:
    Zeta3EvaluatorS(const SwapContext& context, bool wedeniwski, int32_t power, uint64_t words);
};

class CatalanEvaluatorS final : public ChosenSeriesEvaluatorS {
public:
    CatalanEvaluatorS(const SwapContext& context, bool short_form, int32_t power, uint64_t words);
};

}  // namespace kvp
