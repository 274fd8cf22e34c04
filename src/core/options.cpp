/*
 * Parses the program-wide options that stand before the mode, and holds the option handlers that
 * modes share. process_global_options looks each key up in a table and calls its handler, which
 * consumes the argument and may set a global switch. The shared handlers fill a record passed by
 * the caller instead, or pass the list on to the mode's own parser. The signed readers go through
 * signed_option_parts, so an empty value and a size suffix mean the same to them.
 */
#include "core/options.h"

#include <limits>
#include <map>
#include <utility>

#include "core/command_line.h"
#include "core/console.h"
#include "core/fatal.h"
#include "core/text_parse.h"

namespace kvp {

int32_t thread_priority_level = -1;
bool pii_opt_in = false;
bool skip_warnings = false;

std::optional<uint64_t> read_unsigned_option(const std::string& value,
                                             std::optional<uint64_t> (*whole)(const std::string&)) {
    if (value.empty()) return 0;
    return whole(value);
}

namespace {

// The sign and the magnitude of a signed value; nullopt for a value that is
// no number (an empty value is 0).
std::optional<std::pair<bool, uint64_t>> signed_option_parts(std::string_view value) {
    if (value.empty()) return std::pair<bool, uint64_t>(false, 0);
    const bool negative = value[0] == '-';
    // The magnitude stays unsigned beside its sign, because that of INT64_MIN, 2^63, does not fit
    // a signed 64-bit value.
    std::optional<uint64_t> magnitude = parse_whole_size_with_suffix(std::string(value.substr(negative ? 1 : 0)));
    if (!magnitude) return std::nullopt;
    return std::pair<bool, uint64_t>(negative, *magnitude);
}

}  // namespace

std::optional<int64_t> read_option_value(std::string_view value) {
    auto parts = signed_option_parts(value);
    if (!parts) return std::nullopt;
    return apply_sign(parts->first, parts->second);
}

std::optional<bool> read_option_flag(std::string_view value) {
    auto parts = signed_option_parts(value);
    if (!parts) return std::nullopt;
    return parts->second != 0;
}

namespace {

// A signed 32-bit setting: a value outside its range is no value for it.
std::optional<int32_t> read_option_level(const std::string& value) {
    std::optional<int64_t> level = read_option_value(value);
    // The range is tested before the cast: 2147483648 is refused here, where the cast alone would
    // turn it into -2147483648.
    if (!level || *level < std::numeric_limits<int32_t>::min() || *level > std::numeric_limits<int32_t>::max()) {
        return std::nullopt;
    }
    return static_cast<int32_t>(*level);
}

int64_t take_option_value(CommandLine::ArgumentList& args) {
    return CommandLine::take_number(args, read_option_value);
}

}  // namespace

void option_pause(CommandLine::ArgumentList& args) {
    pause_level = CommandLine::take_number(args, read_option_level);
    // Only -2 and below clear the flag; a level of -1 or more leaves it as it was and does not
    // switch it back on.
    if (pause_level < -1) pause_on_exit = false;
}

void option_priority(CommandLine::ArgumentList& args) {
    thread_priority_level = CommandLine::take_number(args, read_option_level);
}

void option_colors(CommandLine::ArgumentList& args) { Console::color_enabled = take_option_value(args) > 0; }

void option_pii(CommandLine::ArgumentList& args) {
    int64_t v = take_option_value(args);
    // Zero passes both tests by, so an empty value keeps the present setting.
    if (v > 0) pii_opt_in = true;
    if (v < 0) pii_opt_in = false;
}

// The argument must still be consumed, or the loop in process_global_options would find the same
// key for ever.
void option_height(CommandLine::ArgumentList& args) { args.take(); }

void option_skip_warnings(CommandLine::ArgumentList& args) {
    args.take();
    skip_warnings = true;
}

namespace {

using GlobalOptionHandler = void (*)(CommandLine::ArgumentList&);

// Built on the first call and kept; keys match exactly, case included, so "pii" is not found.
const std::map<std::string, GlobalOptionHandler, std::less<>>& global_option_table() {
    static const std::map<std::string, GlobalOptionHandler, std::less<>> table = {
        {"pause", option_pause},
        {"priority", option_priority},
        {"colors", option_colors},
        {"PII", option_pii},
        {"height", option_height},
        {"skip-warnings", option_skip_warnings},
    };
    return table;
}

}  // namespace

const CommandLine::Usage& global_options_usage() {
    using CommandLine::usage_line;
    static const CommandLine::Usage usage{
        "The global options, before the mode (a number may end in K, M, B or T: 10^3 ... 10^12):",
        {
            usage_line("pause:<n>", "-2,147,483,648 to 2,147,483,647; -2 and below: never wait for ENTER,"),
            usage_line("", "-1 and 0: wait after a failure, 1 and above: also after success"),
            usage_line("priority:<n>", "-2,147,483,648 to 2,147,483,647; 0: unchanged, below 0: the lowest,"),
            usage_line("", "above 0: the highest real-time priority"),
            usage_line("colors:<n>", "above 0: colours, 0 and below: none"),
            usage_line("PII:<n>", "above 0: the board serial is shown, below 0: hidden, 0: unchanged"),
            usage_line("height:<any>", "taken, without effect"),
            usage_line("skip-warnings", "no warning about missing processor features"),
        }};
    return usage;
}

void process_global_options(CommandLine::ArgumentList& args) {
    const CommandLine::UsageScope place(args, global_options_usage());
    const auto& table = global_option_table();
    while (args.current_index() < args.size()) {
        auto it = table.find(args.pair(args.current_index()).first);
        // The unknown key is left unconsumed, so whoever reads the list next starts at it.
        if (it == table.end()) return;
        it->second(args);
    }
}

uint64_t take_binary_size(CommandLine::ArgumentList& args) {
    return CommandLine::take_number(
        args, [](const std::string& value) { return read_unsigned_option(value, parse_whole_binary_size); });
}

void option_memory(CommandLine::ArgumentList& args, MemoryRequest& record) {
    uint64_t size = take_binary_size(args);
    // Sizes of 2^63 and more count as too large too: the cap, never a
    // negative or wrapped disk size.
    uint64_t memory = size < MAX_REQUESTED_MEMORY ? size : MAX_REQUESTED_MEMORY;
    constexpr uint64_t max_disk = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
    record.requested_memory = memory;
    // Compares before multiplying, so the product cannot wrap: max_disk / 8 is 2^60 - 1, and eight
    // times that is 2^63 - 8, which still fits. From 2^60 on the disk size is max_disk.
    record.disk_memory = static_cast<int64_t>(memory <= max_disk / 8 ? memory * 8 : max_disk);
}

void option_min_io(CommandLine::ArgumentList& args, MinIoSetting& record) {
    uint64_t size = take_binary_size(args);
    constexpr uint64_t max_size = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
    // An empty value reads 0 and so ends at 4096 as well, with given set.
    if (size < 4096) size = 4096;
    if (size > max_size) size = max_size;
    record.min_io_size = size;
    record.given = true;
}

void option_verify(CommandLine::ArgumentList& args, bool& verify, const OptionParser& next) {
    verify = CommandLine::take_number(args, read_option_flag);
    // next may be an empty function, and calling one would throw std::bad_function_call.
    if (next) next(args);
}

void option_algorithm(CommandLine::ArgumentList& args, const AlgorithmSelector& select,
                      const OptionParser& next) {
    // take moves past this argument first, so next starts at the following one.
    const std::string& value = args.take().second;
    if (select) select(value);
    if (next) next(args);
}

}  // namespace kvp
