// The program's arguments, each kept whole and split at its first ':', with
// the index of the next argument to consume; the refusal of a word, with what
// would have been valid in its place.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kvp::CommandLine {

class ArgumentList;

// What a refusal lists under "Invalid Parameter: …", so that the line can be
// put right without the source: a heading and one line per accepted word or
// form ("-dec:<digits>   decimal digits").
struct Usage {
    std::string heading;
    std::vector<std::string> lines;
};

// A plain handler chosen by the key of the current argument; it consumes its
// own arguments.
using Handler = void (*)(ArgumentList&);
using KeywordTable = std::map<std::string, Handler>;

class ArgumentList {
public:
    // All arguments, argument 0 (the program name) included; the current
    // index starts at 1.
    ArgumentList(int argc, const char* const* argv);

    uint64_t size() const { return arguments_.size(); }
    uint64_t current_index() const { return index_; }
    void set_current_index(uint64_t index) { index_ = index; }

    const std::string& argument(uint64_t index) const { return arguments_[index]; }
    // (key, value): the text before the first ':' and the text after it; the
    // whole argument and an empty value when there is no ':'.
    const std::pair<std::string, std::string>& pair(uint64_t index) const { return pairs_[index]; }

    // The pair at the current index; "Expected more parameters." when none is left.
    const std::pair<std::string, std::string>& current() const;
    // current(), then the index moves past it.
    const std::pair<std::string, std::string>& take();

    // Runs the handler of the current key and returns true. An unknown key
    // gives false, or, with `report` set, "Invalid Parameter: " and the key
    // in red and the end of the program with code 1.
    bool dispatch(const KeywordTable& table, bool report);

    // What the place being read takes (a mode's option table, the global
    // options): a value refused there lists its key's lines. Not owned; null
    // for none.
    const Usage* usage() const { return usage_; }
    void set_usage(const Usage* usage) { usage_ = usage; }

private:
    std::vector<std::string> arguments_;
    std::vector<std::pair<std::string, std::string>> pairs_;
    uint64_t index_ = 1;
    const Usage* usage_ = nullptr;
};

// Sets the place's usage for the scope, then puts the one before back.
class UsageScope {
public:
    UsageScope(ArgumentList& args, const Usage& usage) : args_(args), before_(args.usage()) { args.set_usage(&usage); }
    ~UsageScope() { args_.set_usage(before_); }
    UsageScope(const UsageScope&) = delete;
    UsageScope& operator=(const UsageScope&) = delete;

private:
    ArgumentList& args_;
    const Usage* before_;
};

// The heading, then each line indented, in the colour set; nothing for an
// empty usage.
void print_usage(const Usage& usage);
// One line of a usage: the form, padded to a column, then what it does.
std::string usage_line(std::string_view form, std::string_view what);

// Prints "Invalid Parameter: " and the text as a warning and ends the program
// with exit code 1; the second form lists what is valid there first.
[[noreturn]] void reject_parameter(const std::string& text);
[[noreturn]] void reject_parameter(const std::string& text, const Usage& valid);

// The lines of `usage` whose form names `key` ("-dec:<digits>", "-o <folder>",
// "-C:<n>, -compress:<n>").
std::vector<std::string> usage_lines_of(const Usage& usage, std::string_view key);
// The value of the argument at `index` is none its key takes: "Invalid
// Parameter: " and the argument, then what the key takes (the lines of the
// place's usage that name it, else the whole usage), and the end of the
// program with code 1.
[[noreturn]] void reject_value(const ArgumentList& args, uint64_t index);

// The option at `index` takes a word after it and none is left: "Invalid
// Parameter: " and the option, "Expected more parameters: nothing follows
// <key>, which takes:" and its lines of the place's usage (else the whole
// usage), and the end of the program with code 1.
[[noreturn]] void reject_missing_word(const ArgumentList& args, uint64_t index);

// A mode that reads no more words refuses the first one left with
// reject_parameter; nothing when none is left.
void reject_remaining(const ArgumentList& args, const Usage& valid);

// take(), then the number that `read` makes of the value. When `read` gives
// none (nullopt: no number, or one that does not fit), the whole argument is rejected
// with reject_value.
template <class Read>
auto take_number(ArgumentList& args, Read read) {
    const uint64_t index = args.current_index();
    auto number = read(args.take().second);
    if (!number) reject_value(args, index);
    return *number;
}

}  // namespace kvp::CommandLine
