// Program-wide switches set by the global command-line options, and the
// handlers of the global and of the shared mode options.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace kvp {

namespace CommandLine {
class ArgumentList;
struct Usage;
}

extern int32_t thread_priority_level;  // -1 until "priority" sets it
extern bool pii_opt_in;                // board serial shown only when set
extern bool skip_warnings;             // skips the start-up feature warning

// Option values. An option given without a value reads 0; a value given is a
// number through and through (parse_whole_size_with_suffix and the like), and
// nullopt otherwise, as when the number does not fit.
// Signed option value: a leading "-" negates the number after it; nullopt
// outside the signed 64-bit range.
std::optional<int64_t> read_option_value(std::string_view value);
// Flag option value: the number without a leading "-" is not 0; empty is
// false.
std::optional<bool> read_option_flag(std::string_view value);
// An unsigned value read by `whole` (one of the parse_whole_ readers).
std::optional<uint64_t> read_unsigned_option(const std::string& value,
                                             std::optional<uint64_t> (*whole)(const std::string&));

// Global options. Each consumes the argument at the current index and throws
// CommandLineException "Expected more parameters." when none is left. A value
// that does not fit its setting ("pause" and "priority" are signed 32-bit)
// is an invalid parameter (CommandLine::reject_parameter).
void option_pause(CommandLine::ArgumentList& args);
void option_priority(CommandLine::ArgumentList& args);
void option_colors(CommandLine::ArgumentList& args);
void option_pii(CommandLine::ArgumentList& args);
void option_height(CommandLine::ArgumentList& args);
void option_skip_warnings(CommandLine::ArgumentList& args);

// Consumes the leading global options; stops at the first other key. A
// value refused lists what its option takes (global_options_usage).
void process_global_options(CommandLine::ArgumentList& args);
const CommandLine::Usage& global_options_usage();

// What "-M" fills: the working memory and eight times it for the disk.
struct MemoryRequest {
    uint64_t requested_memory = 0;
    int64_t disk_memory = 0;
};
constexpr uint64_t MAX_REQUESTED_MEMORY = 0x6FFFFFFFFFFFFFF9;

// What "-minIO" fills.
struct MinIoSetting {
    uint64_t min_io_size = 0;
    bool given = false;
};

// The mode's own option parser, which reads the next option.
using OptionParser = std::function<void(CommandLine::ArgumentList&)>;
using AlgorithmSelector = std::function<void(const std::string&)>;

// The current argument's value as a size (parse_binary_size), consumed; a
// size that does not fit in 64 bits is an invalid parameter, as above.
uint64_t take_binary_size(CommandLine::ArgumentList& args);

// requested_memory is at most MAX_REQUESTED_MEMORY; disk_memory is eight
// times it, saturated at INT64_MAX rather than wrapping.
void option_memory(CommandLine::ArgumentList& args, MemoryRequest& record);
// At least 4096, at most 2^63 - 1; marks the setting as given.
void option_min_io(CommandLine::ArgumentList& args, MinIoSetting& record);
// Stores the flag, then hands the list to `next` (when set).
void option_verify(CommandLine::ArgumentList& args, bool& verify, const OptionParser& next);
// Hands the value text to `select`, then the list to `next` (when set).
void option_algorithm(CommandLine::ArgumentList& args, const AlgorithmSelector& select,
                      const OptionParser& next);

}  // namespace kvp
