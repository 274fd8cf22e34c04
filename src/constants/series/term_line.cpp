/*
 * Writes the line to the event log first, then to the sink if there is one.
 */
#include "constants/series/term_line.h"

#include "platform/system/event_log.h"
#include "platform/system/status_nodes.h"

namespace kvp {

void print_term_line(EventLog* log, ConsoleStatus* sink, const std::string& line) {
    log_println_str(log, line);
    if (sink != nullptr) sink->println(line);
}

}  // namespace kvp
