// An in-memory formula evaluator's run in guarded buffers of its figures,
// with what it printed, the sections it opened on its sink and its log lines
// caught for the test to read.
#pragma once

#include <string>
#include <vector>

#include "console_capture.h"
#include "constants/constants_fixture.h"
#include "constants/series/node_evaluators.h"
#include "functions/capturing_sink.h"
#include "functions/newton/newton_fixture.h"
#include "platform/system/event_log.h"

namespace kvp::test {

template <class Sink = CapturingSink>
struct EvaluatorRun {
    ConstantRun run;
    Sink sink;
    std::string console;
    std::vector<std::string> log;
    bool separated;  // the flag as the run left it

    EvaluatorRun(const FormulaEvaluatorB& e, const ComputeContext& ctx, bool separated_before)
        : run(e.result_words, e.workspace_bytes), separated(separated_before) {
        ConsoleCapture capture("", false);
        EventLog events;
        const VariableTableB scope;
        e.run(separated, with_log(ctx, &events), &sink, scope, run.D.view, run.buffer());
        console = capture.output();
        log = log_lines(events);
    }
};

}  // namespace kvp::test
