/*
 * Converts between sets of core ids, inclusive ranges and text. Parsing accepts one id or one
 * range and throws on bad input; formatting first collects wrapped lines, then adds the indent and
 * line end to each.
 */
#include "platform/system/core_lists.h"

#include <optional>
#include <string>

#include "core/exceptions.h"
#include "core/text_parse.h"

namespace kvp {

namespace {

uint64_t core_number(std::string_view text) {
    std::optional<uint64_t> number = parse_whole_digits(std::string(text));
    if (!number) throw ParseException();
    return *number;
}

}  // namespace

CoreRange parse_core_range(std::string_view text) {
    const size_t dash = text.find('-');
    // Without a dash, npos makes substr take the whole text, and the single id serves as both
    // ends.
    const uint64_t first = core_number(text.substr(0, dash));
    const uint64_t last = dash == std::string_view::npos ? first : core_number(text.substr(dash + 1));
    if (last < first) throw ParseException();
    return {first, last};
}

std::vector<CoreRange> to_core_ranges(const std::set<uint64_t>& cores) {
    std::vector<CoreRange> ranges;
    for (uint64_t core : cores) {
        // The set iterates in ascending order, so comparing with the last range is enough: 0, 1,
        // 2, 5 become (0, 2) and (5, 5).
        if (!ranges.empty() && ranges.back().second + 1 == core) {
            ranges.back().second = core;
        } else {
            ranges.emplace_back(core, core);
        }
    }
    return ranges;
}

std::string format_core_list(std::span<const CoreRange> ranges, size_t indent, size_t width) {
    std::string blanks(indent, ' ');
    if (ranges.empty()) return blanks + "(none)\n";

    // An indent that reaches the width would otherwise leave the limit unrelated to it; the limit
    // is then indent + 1.
    size_t limit = indent < width ? width : indent + 1;
    std::vector<std::string> lines;
    std::string line;
    for (const CoreRange& range : ranges) {
        std::string item = std::to_string(range.first);
        if (range.second != range.first) {
            item += '-';
            item += std::to_string(range.second);
        }
        item += ' ';
        // The item's trailing blank counts: at limit 8, "0-3 " and "8-11 " make 9 and wrap. The
        // empty-line test lets an item longer than the limit stand alone instead of pushing an
        // empty line first.
        if (!line.empty() && line.size() + item.size() > limit) {
            lines.push_back(std::move(line));
            line.clear();
        }
        line += item;
    }
    if (!line.empty()) lines.push_back(std::move(line));

    std::string text;
    for (const std::string& l : lines) {
        text += blanks;
        text += l;
        text += '\n';
    }
    return text;
}

}  // namespace kvp
