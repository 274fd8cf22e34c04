// The line that announces one term of a sum of series (an ArcCoth or
// ArcSinlemn term): printed as a plain line on the sink and appended to the
// event log; either may be null.
#pragma once

#include <string>

namespace kvp {

class ConsoleStatus;
class EventLog;

void print_term_line(EventLog* log, ConsoleStatus* sink, const std::string& line);

}  // namespace kvp
