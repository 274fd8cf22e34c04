// One long step as the console and the event log show it: its title goes to
// the context's event log, then to the progress sink as a new section whose
// status node the step writes its items on; the section ends with the
// elapsed wall-clock time, also when the step leaves by an exception.
// Without a sink and a log nothing is shown.
#pragma once

#include <string>

#include "platform/system/event_log.h"
#include "platform/system/status_nodes.h"

namespace kvp {

struct ComputeContext;

class ProgressStep {
public:
    // `log_line` goes to the log, `title` to the sink.
    ProgressStep(const ComputeContext& context, ConsoleStatus* sink, const std::string& log_line,
                 const std::string& title);
    // The same for a run without a ComputeContext (swap mode); `log` may be
    // null.
    ProgressStep(EventLog* log, ConsoleStatus* sink, const std::string& log_line, const std::string& title);
    ~ProgressStep() noexcept(false);

    ProgressStep(const ProgressStep&) = delete;
    ProgressStep& operator=(const ProgressStep&) = delete;

    // The section's status node, null without a sink.
    StatusNode* node() const { return node_; }

private:
    StatusNode* node_ = nullptr;
    PhaseTimer timer_;
};

// A status frame that shows one item until it closes, without asking for a
// redraw; nothing without a node.
class QuietStatus {
public:
    QuietStatus(StatusNode* node, ColorString item);

    QuietStatus(const QuietStatus&) = delete;
    QuietStatus& operator=(const QuietStatus&) = delete;

private:
    StatusFrame frame_;
};

}  // namespace kvp
