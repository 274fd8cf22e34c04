#include "platform/files/text_file.h"

#include <gtest/gtest.h>

#include "core/exceptions.h"
#include "core/unicode.h"
#include "file_test_util.h"

namespace kvp {
namespace {

using test::write_whole_file;

// UTF-16 bytes of a text, with or without the mark of the byte order.
std::string utf16_bytes(const std::string& utf8, bool big_endian, bool mark) {
    std::u16string units = utf8_to_utf16(utf8);
    if (mark) units.insert(units.begin(), u'\xFEFF');
    std::string bytes;
    for (char16_t unit : units) {
        char high = static_cast<char>(unit >> 8), low = static_cast<char>(unit & 0xFF);
        bytes += big_endian ? high : low;
        bytes += big_endian ? low : high;
    }
    return bytes;
}

TEST(TextFile, EveryEncodingReadsToTheSameText) {
    // Long enough to span several read pieces; a character outside the BMP
    // takes a surrogate pair in UTF-16.
    std::string text;
    for (int i = 0; i < 60; i++) {
        text += "Pi \xCF\x80 \xE2\x89\x88 3.14159 \xF0\x9F\x98\x80 " + std::to_string(i) + "\r\n";
    }
    struct Case {
        const char* name;
        std::string bytes;
        const char* encoding;
    } cases[] = {
        {"plain.txt", text, "UTF-8"},
        {"marked.txt", "\xEF\xBB\xBF" + text, "UTF-8"},
        {"little.txt", utf16_bytes(text, false, true), "UTF-16 (Little Endian)"},
        {"big.txt", utf16_bytes(text, true, true), "UTF-16 (Big Endian)"},
    };
    for (const Case& c : cases) {
        write_whole_file(c.name, c.bytes);
        TextFileReader reader(c.name, true, false);
        EXPECT_EQ(reader.encoding_name(), c.encoding) << c.name;
        EXPECT_EQ(reader.read_all_utf8(), text) << c.name;
        EXPECT_EQ(reader.read_all_utf16(), utf8_to_utf16(text)) << c.name;
        EXPECT_EQ(reader.read_all_utf32(), utf8_to_utf32(text)) << c.name;
        EXPECT_EQ(reader.read_all_wide(), utf8_to_wstring(text)) << c.name;
        reader.close();
        reader.close();
    }
}

TEST(TextFile, MarksStayInTheTextUnlessSkipped) {
    write_whole_file("utf8-mark.txt", "\xEF\xBB\xBFhi");
    EXPECT_EQ(TextFileReader("utf8-mark.txt", false, false).read_all_utf8(), "\xEF\xBB\xBFhi");
    EXPECT_EQ(TextFileReader("utf8-mark.txt", true, false).read_all_utf8(), "hi");

    write_whole_file("utf16-mark.txt", utf16_bytes("hi", false, true));
    EXPECT_EQ(TextFileReader("utf16-mark.txt", false, false).read_all_utf16(), u"\xFEFFhi");
    TextFileReader skipped("utf16-mark.txt", true, false);
    EXPECT_EQ(skipped.read_all_utf16(), u"hi");
    // Index 0 is the first unit after the mark (byte 2).
    EXPECT_TRUE(skipped.seek(0));
    EXPECT_EQ(skipped.read_all_utf8(), "hi");
}

TEST(TextFile, ShortFilesAreUtf8) {
    for (const char* bytes : {"", "A", "\xFF", "\xEF\xBB"}) {
        write_whole_file("short.txt", bytes);
        TextFileReader reader("short.txt", true, false);
        EXPECT_EQ(reader.encoding_name(), "UTF-8");
        EXPECT_EQ(reader.read_all_utf8(), bytes);
    }
}

TEST(TextFile, OddTrailingByteOfUtf16IsDropped) {
    // 513 bytes: the mark, 255 units and half a unit, across two read pieces.
    std::string bytes = "\xFE\xFF";
    for (int i = 0; i < 255; i++) bytes += std::string("\0", 1) + static_cast<char>('a' + i % 26);
    bytes += 'Z';
    ASSERT_EQ(bytes.size(), 513u);
    write_whole_file("odd.txt", bytes);
    std::u16string units = TextFileReader("odd.txt", false, false).read_all_utf16();
    ASSERT_EQ(units.size(), 256u);
    EXPECT_EQ(units[0], u'\xFEFF');
    EXPECT_EQ(units[1], u'a');
    EXPECT_EQ(units[255], static_cast<char16_t>('a' + 254 % 26));
}

TEST(TextFile, MalformedTextBecomesReplacementCharacters) {
    // A lone low surrogate in UTF-16.
    write_whole_file("lone.txt", std::string("\xFF\xFE\x00\xDC" "A\x00", 6));
    EXPECT_EQ(TextFileReader("lone.txt", true, false).read_all_utf8(), "\xEF\xBF\xBD" "A");
}

TEST(TextFile, MissingFileRaisesTheOpenFailure) {
    try {
        TextFileReader reader("absent.txt", true, false);
        FAIL();
    } catch (const FileIO::FileException& e) {
        EXPECT_EQ(e.message, "Unable to open file.");
        EXPECT_EQ(e.path, "absent.txt");
    }
}

}  // namespace
}  // namespace kvp
