// The evaluators of formula functions: every node of a formula builds one
// for a precision, in memory (FormulaEvaluatorB, also for a task count),
// stating what its caller must give it (the destination's capacity,
// result_words, and the workspace, workspace_bytes), or in swap mode
// (FormulaEvaluatorS), stating its memory and far-memory figures; then it
// runs any number of times. The built-in constants' evaluators live beside
// their series; the formula layer's arithmetic and function evaluators
// derive from the same classes.
//
// separated is the caller's flag: true when nothing has been printed since
// the last separator line; an evaluator that prints leaves it false. scope
// is the variable table of the enclosing formula scopes.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "core/text_format.h"
#include "series/bsr_views.h"
#include "series/planning/psr_plan.h"
#include "swap/swap_float_o.h"

namespace kvp {

class CheckpointManager;
class ConsoleStatus;
class EventLog;
struct AlignedBufferC;
struct ComputeContext;

// The values of the locals of one scope, by name, and the scope around it.
// Records on the stack of the evaluating scope; the root runs with an empty
// table. The views are not owned.
struct VariableTableB {
    const VariableTableB* parent = nullptr;
    std::map<std::string, const BigFloat64*, std::less<>> variables;

    // The innermost variable of that name, or null.
    const BigFloat64* find(std::string_view name) const;
};

class FormulaEvaluatorB {
public:
    uint64_t result_words = 0;
    uint64_t workspace_bytes = 0;

    virtual ~FormulaEvaluatorB() = default;
    virtual void run(bool& separated, const ComputeContext& parameters, ConsoleStatus* progress,
                     const VariableTableB& scope, BigFloat64& out, const AlignedBufferC& workspace) const = 0;

protected:
    FormulaEvaluatorB() = default;
    FormulaEvaluatorB(const FormulaEvaluatorB&) = delete;
    FormulaEvaluatorB& operator=(const FormulaEvaluatorB&) = delete;
};

// The swap-mode table: the locals' far values, not owned.
struct VariableTableS {
    const VariableTableS* parent = nullptr;
    std::map<std::string, const SwapFloatO<uint64_t>*, std::less<>> variables;

    // The innermost variable of that name, or null.
    const SwapFloatO<uint64_t>* find(std::string_view name) const;
};

// Swap-mode evaluator: the most words of its result; the largest memory
// buffer any step of the subtree needs; far-memory bytes at the busiest
// moment (values held plus the step's working space); far bytes of the
// values held at that moment, working space not counted.
//
// run returns the value as a new far float from the context's far allocator.
// A resumable evaluator opens a frame of the checkpoint manager named after
// its run and keeps its finished operands there, so that a resumed run skips
// what the last checkpoint holds. On failure every temporary far float is
// freed and the frames are closed.
class FormulaEvaluatorS {
public:
    uint64_t result_words = 0;
    uint64_t memory_bytes = 0;
    uint64_t far_peak_bytes = 0;
    uint64_t far_held_bytes = 0;

    virtual ~FormulaEvaluatorS() = default;
    virtual SwapFloatO<uint64_t> run(bool& separated, const SwapContext& context, CheckpointManager& checkpoints,
                                     ConsoleStatus* progress, const VariableTableS& scope) const;

protected:
    FormulaEvaluatorS() = default;
    FormulaEvaluatorS(const FormulaEvaluatorS&) = delete;
    FormulaEvaluatorS& operator=(const FormulaEvaluatorS&) = delete;
};

// A blank line first unless the output is separated, the heading to the log and
// as one line in colour 'G'.
void print_evaluator_heading(bool separated, const ComputeContext& context, ConsoleStatus* sink,
                             const std::string& heading);
void print_evaluator_heading(bool separated, EventLog* log, ConsoleStatus* sink, const std::string& heading);

// One built-in series of the CommonP2B3 form with the coefficients the user
// gave ("SeriesZeta3AZ1", "SeriesPiChudnovsky", ...): no heading. Never
// copied or moved: the plan points at the series.
template <class S>
class SeriesEvaluatorB final : public FormulaEvaluatorB {
public:
    S series;
    PSR_SeriesB<SeriesForm::CommonP2B3> psr;

    SeriesEvaluatorB(int32_t power, int64_t coefP, int64_t coefQ, uint64_t coefD, uint64_t words, uint64_t tds);
    void run(bool& separated, const ComputeContext& context, ConsoleStatus* sink, const VariableTableB& scope,
             BigFloat64& D, const AlignedBufferC& workspace) const override;
};

}  // namespace kvp
