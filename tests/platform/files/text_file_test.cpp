#include "platform/files/text_file.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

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
        EXPECT_EQ(reader.read_utf8(), text) << c.name;
        EXPECT_EQ(reader.read_utf16(), utf8_to_utf16(text)) << c.name;
        EXPECT_EQ(reader.read_code_points(), utf8_to_utf32(text)) << c.name;
        EXPECT_EQ(reader.read_wide(), utf8_to_wstring(text)) << c.name;
        reader.close();
        reader.close();
    }
}

TEST(TextFile, MarksStayInTheTextUnlessSkipped) {
    write_whole_file("utf8-mark.txt", "\xEF\xBB\xBFhi");
    EXPECT_EQ(TextFileReader("utf8-mark.txt", false, false).read_utf8(), "\xEF\xBB\xBFhi");
    EXPECT_EQ(TextFileReader("utf8-mark.txt", true, false).read_utf8(), "hi");

    write_whole_file("utf16-mark.txt", utf16_bytes("hi", false, true));
    EXPECT_EQ(TextFileReader("utf16-mark.txt", false, false).read_utf16(), u"\xFEFFhi");
    TextFileReader skipped("utf16-mark.txt", true, false);
    EXPECT_EQ(skipped.read_utf16(), u"hi");
    // Index 0 is the first unit after the mark (byte 2).
    EXPECT_TRUE(skipped.seek(0));
    EXPECT_EQ(skipped.read_utf8(), "hi");
}

TEST(TextFile, ShortFilesAreUtf8) {
    for (const char* bytes : {"", "A", "\xFF", "\xEF\xBB"}) {
        write_whole_file("short.txt", bytes);
        TextFileReader reader("short.txt", true, false);
        EXPECT_EQ(reader.encoding_name(), "UTF-8");
        EXPECT_EQ(reader.read_utf8(), bytes);
    }
}

TEST(TextFile, OddTrailingByteOfUtf16IsDropped) {
    // 513 bytes: the mark, 255 units and half a unit, across two read pieces.
    std::string bytes = "\xFE\xFF";
    for (int i = 0; i < 255; i++) bytes += std::string("\0", 1) + static_cast<char>('a' + i % 26);
    bytes += 'Z';
    ASSERT_EQ(bytes.size(), 513u);
    write_whole_file("odd.txt", bytes);
    TextFileReader reader("odd.txt", false, false);
    std::u16string units = reader.read_utf16();
    EXPECT_TRUE(reader.lossy());
    ASSERT_EQ(units.size(), 256u);
    EXPECT_EQ(units[0], u'\xFEFF');
    EXPECT_EQ(units[1], u'a');
    EXPECT_EQ(units[255], static_cast<char16_t>('a' + 254 % 26));
}

TEST(TextFile, MalformedTextBecomesReplacementCharacters) {
    // A lone low surrogate in UTF-16.
    write_whole_file("lone.txt", std::string("\xFF\xFE\x00\xDC" "A\x00", 6));
    TextFileReader lone("lone.txt", true, false);
    EXPECT_EQ(lone.read_utf8(), "\xEF\xBF\xBD" "A");
    EXPECT_TRUE(lone.lossy());
    // A pair read whole, and an even file, lose nothing.
    write_whole_file("pair.txt", std::string("\xFF\xFE\x3D\xD8\x00\xDE", 6));
    TextFileReader pair("pair.txt", true, false);
    EXPECT_EQ(pair.read_utf8(), "\xF0\x9F\x98\x80");
    EXPECT_FALSE(pair.lossy());
}

// `count` ASCII letters: no byte of them looks like a mark.
std::string letters(size_t count) {
    std::string text;
    for (size_t i = 0; i < count; i++) text += static_cast<char>('a' + i % 26);
    return text;
}

TEST(TextFile, EdgeCasesOfMarksAndBlocks) {
    struct Case {
        const char* name;
        std::string bytes;
        bool skip;
        std::string text;  // the UTF-8 text read
        const char* encoding;
    } cases[] = {
        {"utf-8 mark skipped", "\xEF\xBB\xBF" "caf\xC3\xA9", true, "caf\xC3\xA9", "UTF-8"},
        {"utf-8 mark kept", "\xEF\xBB\xBF" "caf\xC3\xA9", false, "\xEF\xBB\xBF" "caf\xC3\xA9", "UTF-8"},
        // Block edges of the UTF-8 reader: a full block must be followed by
        // another read, a short one ends the text.
        {"utf-8 255 bytes", letters(255), true, letters(255), "UTF-8"},
        {"utf-8 256 bytes", letters(256), true, letters(256), "UTF-8"},
        {"utf-8 257 bytes", letters(257), true, letters(257), "UTF-8"},
        {"utf-8 512 bytes", letters(512), true, letters(512), "UTF-8"},
        {"utf-8 mark and 256 bytes", "\xEF\xBB\xBF" + letters(256), true, letters(256), "UTF-8"},
        // The same for the 512-byte blocks of UTF-16 (the mark is one unit).
        {"utf-16 255 units", utf16_bytes(letters(254), false, true), true, letters(254), "UTF-16 (Little Endian)"},
        {"utf-16 256 units", utf16_bytes(letters(255), false, true), true, letters(255), "UTF-16 (Little Endian)"},
        {"utf-16 257 units", utf16_bytes(letters(256), false, true), true, letters(256), "UTF-16 (Little Endian)"},
        {"utf-16 512 units", utf16_bytes(letters(511), true, true), true, letters(511), "UTF-16 (Big Endian)"},
        // Either byte order of the same content reads as the same UTF-8.
        {"utf-16 big endian", utf16_bytes("\xCF\x80=3.14 \xF0\x9F\x98\x80", true, true), true,
         "\xCF\x80=3.14 \xF0\x9F\x98\x80", "UTF-16 (Big Endian)"},
        {"utf-16 little endian", utf16_bytes("\xCF\x80=3.14 \xF0\x9F\x98\x80", false, true), true,
         "\xCF\x80=3.14 \xF0\x9F\x98\x80", "UTF-16 (Little Endian)"},
        {"utf-16 mark kept", utf16_bytes("hi", true, true), false, "\xEF\xBB\xBFhi", "UTF-16 (Big Endian)"},
        {"utf-16 mark only", utf16_bytes("", false, true), true, "", "UTF-16 (Little Endian)"},
    };
    for (const Case& c : cases) {
        write_whole_file("edge.txt", c.bytes);
        TextFileReader reader("edge.txt", c.skip, false);
        EXPECT_EQ(reader.encoding_name(), c.encoding) << c.name;
        EXPECT_EQ(reader.read_utf8(), c.text) << c.name;
        // A second read starts at the beginning again.
        EXPECT_EQ(reader.read_code_points(), utf8_to_utf32(c.text)) << c.name;
    }
}

TEST(TextFile, ClosedHandleOwnsNothing) {
    write_whole_file("closed.txt", "text");
    BaseFile file = open_file("closed.txt", false);
    const int fd = fileno(file.stream());
    TextFileReader reader(std::move(file), true);
    EXPECT_TRUE(reader.is_open());
    reader.close();
    EXPECT_FALSE(reader.is_open());
    EXPECT_EQ(fcntl(fd, F_GETFD), -1);  // the file itself is closed

    // What is left answers without a reader behind it.
    EXPECT_EQ(reader.encoding_name(), "");
    EXPECT_FALSE(reader.seek(0));
    EXPECT_EQ(reader.read_utf8(), "");
    EXPECT_EQ(reader.read_utf16(), u"");
    EXPECT_EQ(reader.read_wide(), L"");
    EXPECT_FALSE(reader.over_limit());
    reader.close();

    // The descriptor number is free again; the handle's destruction must not
    // close the file that now holds it.
    const int other = ::open("closed.txt", O_RDONLY);
    ASSERT_GE(other, 0);
    { TextFileReader gone(std::move(reader)); }
    EXPECT_NE(fcntl(other, F_GETFD), -1);
    ::close(other);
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
