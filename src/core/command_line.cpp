/*
 * Splits each argument at its first colon into a key and a value, hands the pairs out in order,
 * and ends the program with a message when one is refused. ArgumentList keeps the whole texts and
 * the pairs in two parallel lists under one index. current only looks, take steps on, and dispatch
 * leaves the index for the handler to move. The reject functions print the refused text, most of
 * them with fitting usage lines, and exit with code 1.
 */
#include "core/command_line.h"

#include "core/console.h"
#include "core/fatal.h"
#include "core/raise.h"

namespace kvp::CommandLine {

ArgumentList::ArgumentList(int argc, const char* const* argv) {
    for (int i = 0; i < argc; i++) {
        std::string whole = argv[i];
        // Later colons stay in the value: "a:b:c" gives "a" and "b:c". Both "a" and "a:" give an
        // empty value.
        size_t colon = whole.find(':');
        if (colon == std::string::npos) {
            pairs_.emplace_back(whole, std::string());
        } else {
            pairs_.emplace_back(whole.substr(0, colon), whole.substr(colon + 1));
        }
        // Moved last, because the pair is cut from it.
        arguments_.push_back(std::move(whole));
    }
}

const std::pair<std::string, std::string>& ArgumentList::current() const {
    // Guards take and dispatch too, as both go through here.
    if (index_ >= arguments_.size()) throw_expected_more_parameters();
    return pairs_[index_];
}

const std::pair<std::string, std::string>& ArgumentList::take() {
    const auto& pair = current();
    index_++;
    return pair;
}

bool ArgumentList::dispatch(const KeywordTable& table, bool report) {
    const std::string& key = current().first;
    auto found = table.find(key);
    if (found != table.end()) {
        found->second(*this);
        return true;
    }
    // Without report, an unknown key is left in place for the caller to try elsewhere.
    if (!report) return false;
    reject_parameter(key);
}

void print_usage(const Usage& usage) {
    if (usage.heading.empty() && usage.lines.empty()) return;
    Console::println();
    if (!usage.heading.empty()) Console::println_color(usage.heading, ' ');
    for (const std::string& line : usage.lines) Console::println_color("    " + line, ' ');
}

std::string usage_line(std::string_view form, std::string_view what) {
    constexpr size_t column = 36;
    std::string line(form);
    // A form of 10 characters gets 26 spaces; one of 36 or more gets two.
    line += line.size() < column ? std::string(column - line.size(), ' ') : std::string("  ");
    line += what;
    return line;
}

void reject_parameter(const std::string& text) {
    Console::print_warning("Invalid Parameter: " + text);
    exit_program(1);
}

void reject_parameter(const std::string& text, const Usage& valid) {
    Console::print_warning("Invalid Parameter: " + text);
    print_usage(valid);
    exit_program(1);
}

std::vector<std::string> usage_lines_of(const Usage& usage, std::string_view key) {
    std::vector<std::string> found;
    if (key.empty()) return found;
    bool named = false;
    for (const std::string& line : usage.lines) {
        // The form ends where the padding to the description starts; a line
        // without one goes on with the line before.
        const std::string_view form = std::string_view(line).substr(0, line.find("  "));
        // A line that starts with two spaces is a continuation, kept only if the line before it
        // was.
        if (form.empty()) {
            if (named) found.push_back(line);
            continue;
        }
        named = false;
        for (size_t at = 0; at < form.size(); at++) {
            // A key counts only at the start of a word and up to a colon, space, comma or the end:
            // "size" matches "size:N" but not "resize" or "sizes".
            if (at != 0 && form.substr(at - 1, 1) != " ") continue;
            if (form.substr(at, key.size()) != key) continue;
            const size_t end = at + key.size();
            if (end == form.size() || form[end] == ':' || form[end] == ' ' || form[end] == ',') {
                found.push_back(line);
                named = true;
                break;
            }
        }
    }
    return found;
}

namespace {

// The lines of the place's usage that name `key` under `heading`; the whole
// usage when none does.
Usage usage_of_key(const ArgumentList& args, const std::string& key, std::string heading) {
    Usage valid;
    if (args.usage() != nullptr) {
        valid.lines = usage_lines_of(*args.usage(), key);
        // Chosen before the fallback below fills the lines, since both test whether they are
        // empty.
        valid.heading = valid.lines.empty() ? args.usage()->heading : std::move(heading);
        if (valid.lines.empty()) valid.lines = args.usage()->lines;
    }
    return valid;
}

}  // namespace

void reject_value(const ArgumentList& args, uint64_t index) {
    const auto& [key, value] = args.pair(index);
    reject_parameter(args.argument(index),
                     usage_of_key(args, key, "\"" + value + "\" is no value of " + key + "; it takes:"));
}

void reject_missing_word(const ArgumentList& args, uint64_t index) {
    const std::string& key = args.pair(index).first;
    Usage valid = usage_of_key(args, key, "Expected more parameters: nothing follows " + key + ", which takes:");
    // Reached with no usage at all, or one without lines, where "which takes:" would introduce
    // nothing.
    if (valid.lines.empty()) valid.heading = "Expected more parameters: nothing follows " + key + ".";
    reject_parameter(args.argument(index), valid);
}

void reject_remaining(const ArgumentList& args, const Usage& valid) {
    // Only the first leftover argument is reported; with none left this returns normally.
    if (args.current_index() < args.size()) reject_parameter(args.argument(args.current_index()), valid);
}

}  // namespace kvp::CommandLine
