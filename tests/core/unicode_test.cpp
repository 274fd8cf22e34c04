#include "core/unicode.h"

#include <gtest/gtest.h>

#include <string>

namespace kvp {
namespace {

// Each row: UTF-8 bytes and the code points they decode to. A malformed
// sequence is its lead byte plus the continuation bytes after it, and
// becomes exactly one U+FFFD.
struct DecodeCase {
    std::string bytes;
    std::u32string code_points;
};

const DecodeCase kDecodeCases[] = {
    {"", U""},
    {"A", U"A"},
    {"\xC3\xA9", U"\u00E9"},
    {"\xE2\x82\xAC", U"\u20AC"},
    {"\xF0\x9F\x98\x80", U"\U0001F600"},
    {"\xF4\x8F\xBF\xBF", U"\U0010FFFF"},
    {"\xC3\x41", U"\uFFFDA"},                        // second byte not a continuation
    {"\xF4\x90\x80\x80", U"\uFFFD"},                 // above U+10FFFF: one replacement
    {"\xF4\x90\x80\x80Z", U"\uFFFDZ"},
    {"\xC0\xAF", U"/"},                              // overlong forms decode as they are
    {"\xE0\x80\x80", std::u32string(1, U'\0')},
    {"\xED\xA0\x80", std::u32string(1, char32_t(0xD800))},  // surrogates decode as they are
    {"\xF8", U"\uFFFD"},
    {"\xF8\x88\x80\x80\x80", U"\uFFFD"},
    {"\xFF\xFE", U"\uFFFD\uFFFD"},                   // each lead byte starts its own sequence
    {"\x80", U"\uFFFD"},
    {"\x80\x80\x80", U"\uFFFD"},                     // stray continuations are one sequence
    {"a\xBF\xBF" "b", U"a\uFFFDb"},
    {"\xE2\x82", U"\uFFFD"},                         // cut by the end
    {"\xE2\x82\xE2\x82\xAC", U"\uFFFD\u20AC"},
    {"\xF0\x9F\x98", U"\uFFFD"},
    {"\xC3\xA9\xA9\xA9", U"\u00E9\uFFFD"},
};

TEST(Unicode, DecodeTable) {
    for (const DecodeCase& c : kDecodeCases) {
        EXPECT_EQ(utf8_to_utf32(c.bytes.data(), c.bytes.size()), c.code_points) << testing::PrintToString(c.bytes);
        // The NUL-terminated decoder agrees with the bounded one.
        std::u32string unbounded;
        const char* end = c.bytes.c_str() + c.bytes.size();
        for (const char* p = c.bytes.c_str(); p < end;) unbounded += decode_utf8_char(p);
        EXPECT_EQ(unbounded, c.code_points) << testing::PrintToString(c.bytes);
    }
}

TEST(Unicode, DecodeCursor) {
    const char* text = "\xC3\x41";
    const char* p = text;
    EXPECT_EQ(decode_utf8_char(p), U'\uFFFD');
    EXPECT_EQ(p, text + 1);
    EXPECT_EQ(decode_utf8_char(p), U'A');

    text = "\xF4\x90\x80\x80";
    p = text;
    EXPECT_EQ(decode_utf8_char(p), U'\uFFFD');
    EXPECT_EQ(p, text + 4);

    // The NUL ends a cut sequence; it is never skipped.
    text = "\xE2\x82";
    p = text;
    EXPECT_EQ(decode_utf8_char(p), U'\uFFFD');
    EXPECT_EQ(p, text + 2);
}

// A buffer without a terminator: nothing past `end` is read.
TEST(Unicode, BoundedDecodeStaysInside) {
    const char buffer[] = {'\xE2', '\x82', '\xAC'};
    const char* p = buffer;
    EXPECT_EQ(decode_utf8_char(p, buffer + 2), U'\uFFFD');
    EXPECT_EQ(p, buffer + 2);
    EXPECT_EQ(utf8_to_utf16(buffer, 2), u"\uFFFD");
    EXPECT_EQ(utf8_to_utf32(buffer, 3), U"\u20AC");
}

TEST(Unicode, AppendUtf8) {
    struct Case {
        uint32_t code_point;
        std::string bytes;
    };
    const Case cases[] = {
        {0x41, "A"},
        {0x7F, "\x7F"},
        {0x80, "\xC2\x80"},
        {0x7FF, "\xDF\xBF"},
        {0x800, "\xE0\xA0\x80"},
        {0x20AC, "\xE2\x82\xAC"},
        {0xD800, "\xED\xA0\x80"},
        {0xFFFF, "\xEF\xBF\xBF"},
        {0x10000, "\xF0\x90\x80\x80"},
        {0x1F600, "\xF0\x9F\x98\x80"},
        {0x10FFFF, "\xF4\x8F\xBF\xBF"},
        {0x110000, "\xEF\xBF\xBD"},
        {0xFFFFFFFF, "\xEF\xBF\xBD"},
    };
    for (const Case& c : cases) {
        std::string text = "x";
        append_utf8(text, c.code_point);
        EXPECT_EQ(text, "x" + c.bytes) << c.code_point;
    }
}

TEST(Unicode, Utf8ToUtf16) {
    EXPECT_EQ(utf8_to_utf16("\xEF\xBF\xBF"), std::u16string(1, char16_t(0xFFFF)));
    EXPECT_EQ(utf8_to_utf16("\xF0\x90\x80\x80"), (std::u16string{char16_t(0xD800), char16_t(0xDC00)}));
    EXPECT_EQ(utf8_to_utf16("\xF0\x9F\x98\x80"), (std::u16string{char16_t(0xD83D), char16_t(0xDE00)}));
    EXPECT_EQ(utf8_to_utf16("a\xC3"), (std::u16string{u'a', char16_t(0xFFFD)}));
}

TEST(Unicode, Utf16Joining) {
    struct Case {
        std::u16string units;
        std::u32string code_points;
        std::string utf8;
    };
    const Case cases[] = {
        {{char16_t(0xD83D), char16_t(0xDE00)}, U"\U0001F600", "\xF0\x9F\x98\x80"},
        {{char16_t(0xDE00)}, U"\uFFFD", "\xEF\xBF\xBD"},
        {{char16_t(0xD83D), u'A'}, U"\uFFFDA", "\xEF\xBF\xBD" "A"},
        {{char16_t(0xD83D)}, U"\uFFFD", "\xEF\xBF\xBD"},
        {{char16_t(0xD83D), char16_t(0xD83D), char16_t(0xDE00)}, U"\uFFFD\U0001F600", "\xEF\xBF\xBD\xF0\x9F\x98\x80"},
        {{u'h', char16_t(0xE9), char16_t(0xFFFF)}, U"h\u00E9\uFFFF", "h\xC3\xA9\xEF\xBF\xBF"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(utf16_to_utf32(c.units), c.code_points);
        EXPECT_EQ(utf16_to_utf8(c.units), c.utf8);
        std::wstring wide(c.code_points.begin(), c.code_points.end());
        EXPECT_EQ(utf16_to_wstring(c.units), wide);
    }
}

TEST(Unicode, RoundTrips) {
    const std::string text = "Pi \xCF\x80 = 3.14 \xE2\x82\xAC \xF0\x9F\x98\x80";
    EXPECT_EQ(utf32_to_utf8(utf8_to_utf32(text)), text);
    EXPECT_EQ(utf16_to_utf8(utf8_to_utf16(text)), text);
    std::wstring wide = utf8_to_wstring(text);
    EXPECT_EQ(wide, L"Pi \u03C0 = 3.14 \u20AC \U0001F600");
    EXPECT_EQ(utf32_to_utf8(std::wstring_view(wide)), text);
}

}  // namespace
}  // namespace kvp
