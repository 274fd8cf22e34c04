/*
 * Announces a step to the log and the console, then reports its elapsed time on destruction.
 */
#include "functions/newton/progress_step.h"

#include <utility>

#include "numbers/compute_context.h"

namespace kvp {

ProgressStep::ProgressStep(const ComputeContext& context, ConsoleStatus* sink, const std::string& log_line,
                           const std::string& title)
    : ProgressStep(context.event_log, sink, log_line, title) {}

ProgressStep::ProgressStep(EventLog* log, ConsoleStatus* sink, const std::string& log_line, const std::string& title) {
    log_println_str(log, log_line);
    // The log line is already written; node_ stays null.
    if (sink == nullptr) return;
    sink->begin_section(title);
    node_ = sink->root();
    timer_ = PhaseTimer(sink);
}

// Destructors are noexcept by default, so without noexcept(false) an exception from the report
// would terminate the program.
ProgressStep::~ProgressStep() noexcept(false) { report_elapsed(timer_); }

QuietStatus::QuietStatus(StatusNode* node, ColorString item) : frame_(node) {
    if (node != nullptr) frame_.push_text(std::move(item));
}

}  // namespace kvp
