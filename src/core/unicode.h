// Conversions between UTF-8 (the program's text) and 16-bit or 32-bit units.
// Malformed input becomes U+FFFD, one per malformed sequence.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kvp {

// Decodes one code point at the cursor of a NUL-terminated text and moves the
// cursor past it. Overlong forms and surrogates are returned as decoded.
char32_t decode_utf8_char(const char*& cursor);
// The same for a text that ends at `end` (cursor < end): a sequence cut by the
// end is malformed, and no byte at or past `end` is read.
char32_t decode_utf8_char(const char*& cursor, const char* end);

// Code points above 0x10FFFF append U+FFFD.
void append_utf8(std::string& text, uint32_t code_point);

std::u32string utf8_to_utf32(const char* text, size_t length);
std::u32string utf8_to_utf32(std::string_view text);
std::wstring utf8_to_wstring(std::string_view text);
std::u16string utf8_to_utf16(const char* text, size_t length);
std::u16string utf8_to_utf16(std::string_view text);

std::string utf32_to_utf8(std::u32string_view text);
std::string utf32_to_utf8(std::wstring_view text);  // wide characters are 32-bit here

// Surrogate pairs are joined; a lone surrogate becomes U+FFFD.
std::string utf16_to_utf8(std::u16string_view text);
std::u32string utf16_to_utf32(std::u16string_view text);
std::wstring utf16_to_wstring(std::u16string_view text);

}  // namespace kvp
