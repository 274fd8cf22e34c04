/*
 * Peeks at and consumes option arguments for the table loop and its handlers. Looking up a key
 * leaves the index where it is; the take_ readers go through CommandLine::take_number, which is
 * given a parser that answers nullopt for a bad value.
 */
#include "core/option_table.h"

#include "core/options.h"
#include "core/text_parse.h"

namespace kvp {

void reject_unknown_option(const std::string& key, const CommandLine::Usage& valid) {
    CommandLine::reject_parameter(key, valid);
}

const std::string& current_option_key(const CommandLine::ArgumentList& args) {
    return args.pair(args.current_index()).first;
}

bool options_remain(const CommandLine::ArgumentList& args) { return args.current_index() < args.size(); }

// Only the parser differs from take_count, so a suffix is refused here.
uint64_t take_decimal(CommandLine::ArgumentList& args) {
    return CommandLine::take_number(
        args, [](const std::string& value) { return read_unsigned_option(value, parse_whole_digits); });
}

uint64_t take_count(CommandLine::ArgumentList& args) {
    return CommandLine::take_number(
        args, [](const std::string& value) { return read_unsigned_option(value, parse_whole_size_with_suffix); });
}

bool take_flag(CommandLine::ArgumentList& args) { return CommandLine::take_number(args, read_option_flag); }

}  // namespace kvp
