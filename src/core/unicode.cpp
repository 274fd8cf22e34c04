/*
 * Converts text between UTF-8, UTF-16 and 32-bit code points by way of single code points. From
 * UTF-8, decode_all calls decode until the end of the text and hands each result to an append
 * function; from UTF-16, join_utf16 does the same with an emit function. append_utf8 is the one
 * place where UTF-8 is written. Nothing here fails on bad input: a replacement character is put
 * out and the conversion goes on.
 */
#include "core/unicode.h"

namespace kvp {

namespace {

constexpr char32_t REPLACEMENT = 0xFFFD;

bool is_continuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// `end` null means the text ends at its NUL, which is never a continuation
// byte and so stops every sequence by itself.
char32_t decode(const char*& cursor, const char* end) {
    // Tested before each byte after the first is read. The first byte is read without a test, so
    // with an end given the cursor must lie before it.
    auto in_text = [end](const char* p) { return end == nullptr || p < end; };
    const unsigned char* p = reinterpret_cast<const unsigned char*>(cursor);
    unsigned char b0 = p[0];
    if (b0 < 0x80) {
        cursor++;
        return b0;
    }
    // Length 0 marks a byte that cannot begin a sequence: a continuation byte (0x80 to 0xBF) or
    // 0xF8 and above.
    int length = 0;
    uint32_t code = 0;
    if (b0 >= 0xC0 && b0 <= 0xDF) {
        length = 2;
        code = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        length = 3;
        code = b0 & 0x0F;
    } else if (b0 >= 0xF0 && b0 <= 0xF7) {
        length = 4;
        code = b0 & 0x07;
    }
    bool ok = length != 0;
    for (int i = 1; ok && i < length; i++) {
        if (!in_text(cursor + i) || !is_continuation(p[i])) {
            ok = false;
        } else {
            code = code * 64 + (p[i] & 0x3F);
        }
    }
    // The cursor has not moved yet when this test fails, so the recovery below starts from the
    // lead byte. F4 90 80 80 decodes to 0x110000 and is skipped as a whole; E2 82 41 gives one
    // replacement and leaves the cursor on 41.
    if (ok && code <= 0x10FFFF) {
        cursor += length;
        return code;
    }
    // One malformed sequence: the lead byte and every continuation byte after it.
    cursor++;
    while (in_text(cursor) && is_continuation(static_cast<unsigned char>(*cursor))) cursor++;
    return REPLACEMENT;
}

// Each call of decode moves the cursor by at least one byte, so the loop ends. As the end is given
// by length, a NUL inside the text is converted like any other character.
template <typename Out, typename Append>
Out decode_all(const char* text, size_t length, Append append) {
    Out out;
    const char* end = text + length;
    while (text < end) append(out, decode(text, end));
    return out;
}

void append_utf16(std::u16string& out, char32_t c) {
    if (c <= 0xFFFF) {
        out += static_cast<char16_t>(c);
    } else {
        // For U+1F600, v is 0xF600: its upper ten bits give 0xD83D and its lower ten bits 0xDE00.
        char32_t v = c - 0x10000;
        out += static_cast<char16_t>(0xD800 + (v >> 10));
        out += static_cast<char16_t>(0xDC00 + (v & 0x3FF));
    }
}

// Calls emit for every code point of the 16-bit text, joining surrogate pairs.
template <typename Emit>
void join_utf16(std::u16string_view text, Emit emit) {
    for (size_t i = 0; i < text.size(); i++) {
        char32_t u = text[i];
        if (u < 0xD800 || u > 0xDFFF) {
            emit(u);
        } else if (u <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            // The reverse of append_utf16: 0xD83D 0xDE00 gives 0x10000 + 0x3D * 1024 + 0x200 =
            // 0x1F600. The extra step of i keeps the second half from being read again as a lone
            // surrogate.
            emit(0x10000 + (u - 0xD800) * 1024 + (text[i + 1] - 0xDC00));
            i++;
        } else {
            // Only this one unit is consumed, so whatever follows an unpaired high surrogate is
            // still converted in its own right.
            emit(REPLACEMENT);
        }
    }
}

}  // namespace

// At the terminating NUL this returns 0 and steps past it, so a caller has to stop before decoding
// again.
char32_t decode_utf8_char(const char*& cursor) { return decode(cursor, nullptr); }

char32_t decode_utf8_char(const char*& cursor, const char* end) { return decode(cursor, end); }

void append_utf8(std::string& text, uint32_t c) {
    if (c < 0x80) {
        text += static_cast<char>(c);
    } else if (c > 0x10FFFF) {
        text += "\xEF\xBF\xBD";
    } else if (c <= 0x7FF) {
        text += static_cast<char>(0xC0 | (c >> 6));
        text += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c <= 0xFFFF) {
        // U+20AC becomes E2 82 AC. Surrogate values also take this branch and are written as three
        // bytes, not replaced.
        text += static_cast<char>(0xE0 | (c >> 12));
        text += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        text += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        text += static_cast<char>(0xF0 | (c >> 18));
        text += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        text += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        text += static_cast<char>(0x80 | (c & 0x3F));
    }
}

std::u32string utf8_to_utf32(const char* text, size_t length) {
    return decode_all<std::u32string>(text, length, [](std::u32string& out, char32_t c) { out += c; });
}

std::u32string utf8_to_utf32(std::string_view text) { return utf8_to_utf32(text.data(), text.size()); }

std::wstring utf8_to_wstring(std::string_view text) {
    static_assert(sizeof(wchar_t) == 4, "wide characters hold whole code points");
    return decode_all<std::wstring>(text.data(), text.size(),
                                    [](std::wstring& out, char32_t c) { out += static_cast<wchar_t>(c); });
}

std::u16string utf8_to_utf16(const char* text, size_t length) {
    return decode_all<std::u16string>(text, length, append_utf16);
}

std::u16string utf8_to_utf16(std::string_view text) { return utf8_to_utf16(text.data(), text.size()); }

std::string utf32_to_utf8(std::u32string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char32_t c : text) append_utf8(out, static_cast<uint32_t>(c));
    return out;
}

std::string utf32_to_utf8(std::wstring_view text) {
    std::string out;
    out.reserve(text.size());
    // A negative wide character turns into a large unsigned value here and so comes out as U+FFFD.
    for (wchar_t c : text) append_utf8(out, static_cast<uint32_t>(c));
    return out;
}

std::string utf16_to_utf8(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    join_utf16(text, [&out](char32_t c) { append_utf8(out, static_cast<uint32_t>(c)); });
    return out;
}

std::u32string utf16_to_utf32(std::u16string_view text) {
    std::u32string out;
    // An upper bound: a unit yields at most one code point, and a pair yields one for two units.
    out.reserve(text.size());
    join_utf16(text, [&out](char32_t c) { out += c; });
    return out;
}

std::wstring utf16_to_wstring(std::u16string_view text) {
    std::wstring out;
    out.reserve(text.size());
    join_utf16(text, [&out](char32_t c) { out += static_cast<wchar_t>(c); });
    return out;
}

}  // namespace kvp
