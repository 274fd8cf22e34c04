// The series runners: a planned series summed by binary splitting into P and
// Q, finished with its four coefficients and divided, in memory
// (PSR_SeriesB::run, SeriesMemoryPlan::run) and in far memory
// (PSR_SeriesS::run, SwapSeriesMemoryPlan::run, which keep one checkpoint
// once P and Q are finished), with their title line, and the two small
// printers of headings that the runs of the constants share. Both modes take
// the same finishing steps in the same order.
#pragma once

#include <cstdint>
#include <string>

#include "core/text_format.h"

namespace kvp {

class ConsoleStatus;
struct AlignedBufferC;
struct BSR_ContextB;
struct ComputeContext;
template <typename W>
class BigFloat;

// An empty number of `words` words cut from the bottom of `space`, which
// then begins after it.
BigFloat<uint64_t> cut_number(AlignedBufferC& space, uint64_t words);
// The context of a parts loop: the caller's, with `space` as scratch.
BSR_ContextB summing_context(const ComputeContext& context, const AlignedBufferC& space);

// An empty console line on the sink; nothing without one.
void print_blank_line(ConsoleStatus* sink);
// The item as one line on the sink; nothing without one.
void print_heading(ConsoleStatus* sink, ColorString item);

// "<title>N terms  (Expansion Factor = x.xxx)": N with "," separators, the
// factor the summed numbers' size (`cost` nats) over the target of `words`
// words.
std::string series_title_line(const char* title, uint64_t terms, double cost, uint64_t words);

}  // namespace kvp
