#include "functions/newton/progress_step.h"

#include <utility>

#include "numbers/compute_context.h"
#include "platform/system/event_log.h"

namespace kvp {

ProgressStep::ProgressStep(const ComputeContext& context, ConsoleStatus* sink, const std::string& log_line,
                           const std::string& title)
    : sink_(sink) {
    if (context.event_log != nullptr) context.event_log->println_str(log_line);
    if (sink_ == nullptr) return;
    sink_->begin_section(title);
    node_ = sink_->root();
    start_ = wall_clock_now();
}

ProgressStep::~ProgressStep() noexcept(false) {
    if (sink_ != nullptr) sink_->end_section(wall_interval(start_, wall_clock_now()));
}

QuietStatus::QuietStatus(StatusNode* node, ColorString item) : frame_(node) {
    if (node != nullptr) frame_.push_text(std::move(item));
}

}  // namespace kvp
