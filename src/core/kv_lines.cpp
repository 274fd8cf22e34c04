/*
 * Builds key-value text by appending to the caller's string; the two number writers turn their
 * value into decimal text and end in append_line, the one place that joins key, tab and value.
 */
#include "core/kv_lines.h"

#include <bit>

namespace kvp {

void append_crlf(std::string& text) { text += "\r\n"; }

void append_line(std::string& text, std::string_view key, std::string_view value) {
    text += key;
    text += '\t';
    text += value;
    text += "\r\n";
}

void append_tab_int(std::string& text, std::string_view key, int64_t value) {
    append_line(text, key, std::to_string(value));
}

void append_tab_double_bits(std::string& text, std::string_view key, double value) {
    append_tab_int(text, key, std::bit_cast<int64_t>(value));
}

bool ends_with(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

}  // namespace kvp
