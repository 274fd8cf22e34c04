// The component stress test's run: one pinned worker per selected logical
// core, each with its own block of memory (allocated on its own thread, or a
// slice of one interleaved region), running the enabled components one at a
// time on all workers for the set seconds per test, pass after pass, until
// the total limit, a failure or a stop signal ends the run.
#pragma once

#include <cstdint>
#include <string>

#include "stress/stress_settings.h"

namespace kvp {

class ResultRecord;

// Where the run's lines and records go. The default form prints to the
// console and ignores records.
class StressOutput {
public:
    virtual ~StressOutput() = default;
    virtual void print_line(const std::string& text);          // text, new line
    virtual void print_label(const std::string& text);         // text, no new line
    virtual void print_colored(char color, const std::string& text);
    virtual void end_line();
    // One StressTestIteration per pass, alive only during the call.
    virtual void record_result(const ResultRecord&) {}
};

}  // namespace kvp

namespace kvp::StressTest {

// Runs the settings' enabled components (none: the warning "No Tests
// Enabled." and a return without a thread). A test passes only when no
// worker failed and every worker verified at least one step; one that
// verified nothing prints "No work done." and counts as a failure. Once the
// workers are gone, a summary lists the components that passed, failed and
// did not run (and why), and those whose tests took well over the time per
// test because their steps are not cut short. Failures at the end of the run
// or at the first failed test with StopOnError then raise
// StressTestFailedException through check_errors. `output` null: the console.
// SIGINT, SIGTERM or SIGHUP stops the run: its line at once, the test under
// way ends once every worker has checked a step, and after the summary the
// process ends by that signal.
void run(const StressSettings& settings, StressOutput* output = nullptr);

}  // namespace kvp::StressTest
