// Lists of logical core ids as ranges, and their text forms.
#pragma once

#include <cstddef>
#include <cstdint>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kvp {

using CoreRange = std::pair<uint64_t, uint64_t>;  // inclusive (first, last)

// "5" or "4-7", and nothing else: a text that is not one of these, a number
// too large for 64 bits and an end below the start raise ParseException
// without texts.
CoreRange parse_core_range(std::string_view text);

// Maximal runs of consecutive ids, ascending.
std::vector<CoreRange> to_core_ranges(const std::set<uint64_t>& cores);

// Items "first-last " or "core ", wrapped so that no line holds more than
// `width` characters after its indent; every line starts with `indent`
// blanks and ends with "\n". No ranges give the indent, "(none)" and "\n".
std::string format_core_list(std::span<const CoreRange> ranges, size_t indent, size_t width);

}  // namespace kvp
