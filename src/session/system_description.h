// The machine and the person behind a run as a benchmark validation file
// states them: the system section, the user name of "Username.txt", and the
// small line helpers the validation and report texts share. Nothing here
// raises for missing data: what is not known reads "Unable to Detect".
#pragma once

#include <cstdint>
#include <string>

namespace kvp {

struct SystemInfo;

// The "Operating System:" ... "Memory:" section, every line ending in CR LF.
std::string describe_system(const SystemInfo& info);

// The value after "Username:" in "Username.txt", looked for in
// `program_folder` (with its trailing separator), then in its parent. A
// missing file, a file that cannot be opened and a missing tag give their
// own text instead of a name.
std::string read_username(const std::string& program_folder);

// to_string_bytes in `style`, then CR LF.
std::string size_line(uint64_t bytes, int style);
// size_line in style 3; "Unable to Detect" for 0.
std::string size_line_or_unknown(uint64_t bytes);

// The value with `decimals` decimals in a column of 16 in `color` (then 'w'
// again unless the colour is blank), then `text` and a new line.
void print_value_line(const std::string& text, int decimals, char color, double value);

}  // namespace kvp
