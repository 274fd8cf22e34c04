// Keyword tables of the modes that read options after their keyword: a key
// picks a plain handler that takes the mode's target and the argument list and
// consumes its own arguments, and an unknown key is refused with the table's
// usage; and the readers of the option values.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "core/command_line.h"
#include "core/exceptions.h"

namespace kvp {

template <class Target>
using OptionHandler = void (*)(Target& target, CommandLine::ArgumentList& args);
// The handlers by key, and what a refusal of an unknown key lists: the
// table's own usage, or its keys when it has none.
template <class Target>
struct OptionTable : std::map<std::string, OptionHandler<Target>, std::less<>> {
    using std::map<std::string, OptionHandler<Target>, std::less<>>::map;
    CommandLine::Usage usage;
};

// Prints "Invalid Parameter: <key>" as a warning, then `valid`, and ends the
// program with 1.
[[noreturn]] void reject_unknown_option(const std::string& key, const CommandLine::Usage& valid);

// The key of the argument at the current index.
const std::string& current_option_key(const CommandLine::ArgumentList& args);
bool options_remain(const CommandLine::ArgumentList& args);

// Applies `table` to the arguments from the current index until they run out.
// An option whose word after it is missing is refused naming the option and
// what it takes (reject_missing_word), never left to the top-level guard.
template <class Target>
void apply_option_table(const OptionTable<Target>& table, Target& target, CommandLine::ArgumentList& args) {
    while (options_remain(args)) {
        const std::string& key = current_option_key(args);
        auto it = table.find(key);
        if (it == table.end()) {
            CommandLine::Usage valid = table.usage;
            if (valid.lines.empty()) {
                valid.heading = "Valid here:";
                for (const auto& entry : table) valid.lines.push_back(entry.first);
            }
            reject_unknown_option(key, valid);
        }
        const CommandLine::UsageScope place(args, table.usage);
        const uint64_t at = args.current_index();
        try {
            it->second(target, args);
        } catch (const CommandLine::CommandLineException&) {
            CommandLine::reject_missing_word(args, at);
        }
    }
}

// Option values. Each takes the current argument; a value that is not wholly
// a number, or one that does not fit in 64 bits, ends the program as an
// invalid parameter. An empty value reads 0.
// Decimal digits only.
uint64_t take_decimal(CommandLine::ArgumentList& args);
// Digits with an optional K, M, B or T.
uint64_t take_count(CommandLine::ArgumentList& args);
// The number without a leading '-'; empty is false.
bool take_flag(CommandLine::ArgumentList& args);

}  // namespace kvp
