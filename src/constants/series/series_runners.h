// The series runners: a planned series summed by binary splitting into P and
// Q, finished with its four coefficients and divided (PSR_SeriesB::run,
// SeriesMemoryPlan::run), and the two small printers of headings that the
// runs of the constants share.
#pragma once

#include <cstdint>
#include <string>

#include "core/text_format.h"

namespace kvp {

class ConsoleStatus;

// An empty console line on the sink; nothing without one.
void print_blank_line(ConsoleStatus* sink);
// The item as one line on the sink; nothing without one.
void print_heading(ConsoleStatus* sink, ColorString item);

// "<title>N terms  (Expansion Factor = x.xxx)": N with "," separators, the
// factor the summed numbers' size (`cost` nats) over the target of `words`
// words.
std::string series_title_line(const char* title, uint64_t terms, double cost, uint64_t words);

}  // namespace kvp
