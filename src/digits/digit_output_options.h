// The command-line switches that replace a computation's digit output kind
// ("-od", "-C", "-compress") and set its folder ("-o"), and their usage lines.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kvp {

class DigitOutput;

namespace CommandLine {
class ArgumentList;
}

// A kind that writes digit files ("txt" or "kqd").
bool writes_digits(const DigitOutput* output);

// "-o": the option itself, then the folder as the next argument, whole ("Expected more parameters." when it is
// missing; ParseException output_folder_refusal when no file can be made there).
void set_output_folder(std::unique_ptr<DigitOutput>& output, CommandLine::ArgumentList& args);

// The usage lines of "-o" and "-od", and with `compress` of "-C" and "-compress".
std::vector<std::string> output_option_usage(bool compress);

namespace OptionValue {
// Each keeps the output's folder (the one "-o" set).
// false: a "none" output. true: a "txt" output with raw I/O when the output
// writes digits; "none" stays.
void parse_flag(std::unique_ptr<DigitOutput>& output, bool flag);
// "none" stays. Otherwise n != 0: "kqd" with n digits per file (-1: 0,
// unbounded; any other n as takes_digits_per_file takes it), raw I/O;
// n == 0: "txt" with raw I/O. False, the output unchanged, for a count no
// output takes; the caller refuses the option's value.
bool parse_number(std::unique_ptr<DigitOutput>& output, int64_t n);
}  // namespace OptionValue

}  // namespace kvp
