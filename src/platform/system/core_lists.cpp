#include "platform/system/core_lists.h"

#include "core/exceptions.h"

namespace kvp {

namespace {

// A run too long for 64 bits is no core number: refused rather than wrapped.
uint64_t leading_digits(std::string_view text) {
    uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') break;
        const auto digit = static_cast<uint64_t>(c - '0');
        if (value > (UINT64_MAX - digit) / 10) throw ParseException();
        value = value * 10 + digit;
    }
    return value;
}

}  // namespace

CoreRange parse_core_range(std::string_view text) {
    uint64_t first = leading_digits(text);
    uint64_t last = first;
    size_t dash = text.find('-');
    if (dash != std::string_view::npos) last = leading_digits(text.substr(dash + 1));
    if (last < first) throw ParseException();
    return {first, last};
}

std::vector<CoreRange> to_core_ranges(const std::set<uint64_t>& cores) {
    std::vector<CoreRange> ranges;
    for (uint64_t core : cores) {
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
