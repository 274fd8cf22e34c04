// What a computation prints on the console before and after its run: the
// memory a swap run will take; the summary of the machine; the constant,
// algorithm and digit counts; the times, the processor use and the last
// decimal digits in the layout published digits are compared in.
#pragma once

#include <string>

namespace kvp {

class NormalFloatSession;
class NormalFloatSessionS;
struct LastDigits;
struct SystemInfo;

// "Memory Requirements" of a planned swap session, in the layout of the
// memory settings: the working memory with its slack, the twiddle tables
// and the I/O buffers, each as the run asks for it, their total, then the
// far memory's disk; a total above the requested memory (raised to the least
// the plan takes) is told by a warning naming both. Nothing while the
// session has no plan.
void print_memory_requirements(const NormalFloatSessionS& session);

// The machine a report was made on, in teal: version, processor, the
// thread / core / socket / node counts, memory and base frequency. What was
// not detected shows "Unable to Detect", a count of 0 shows "?".
void print_topology(const SystemInfo& summary);

// "Constant:", "Algorithm:", then the requested decimal and hexadecimal
// digits ("Disabled" without hexadecimal output).
void print_computation_header(const NormalFloatSession& session);
// Start and end time, the two durations, the processor use and the last
// decimal digits, once the run has ended.
void print_computation_summary(const NormalFloatSession& session);
// The title by radix, then lines of 50 digits in groups of ten, each full
// line followed by the position of its last digit.
void print_last_digits(const LastDigits& last, const std::string& title, char title_color);

}  // namespace kvp
