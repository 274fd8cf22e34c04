// Key-value text lines: key, tab, value, "\r\n".
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kvp {

void append_crlf(std::string& text);
void append_line(std::string& text, std::string_view key, std::string_view value);
void append_tab_int(std::string& text, std::string_view key, int64_t value);
// Writes the double's 64-bit pattern as a signed decimal so it reads back exactly.
void append_tab_double_bits(std::string& text, std::string_view key, double value);

bool ends_with(std::string_view text, std::string_view suffix);

}  // namespace kvp
