// Hexadecimal text of two byte strings: line breaks every 64 bytes across
// the seam of the two strings, the indent, and every byte value.
#include "digits/text/hex_dump.h"

#include <gtest/gtest.h>

#include <string>

namespace kvp {
namespace hex_dump_test {

// The pairs of bytes [from, to) of 0, 1, 2, ... each followed by a blank.
std::string pairs(int from, int to) {
    static const char hex[] = "0123456789abcdef";
    std::string text;
    for (int i = from; i < to; i++) {
        text += hex[(i >> 4) & 15];
        text += hex[i & 15];
        text += ' ';
    }
    return text;
}

std::string counting(int from, int to) {
    std::string bytes;
    for (int i = from; i < to; i++) bytes += static_cast<char>(i);
    return bytes;
}

TEST(HexDump, EmptyIsOneLineBreak) {
    EXPECT_EQ(hex_dump_text({}, 0), "\r\n");
    EXPECT_EQ(hex_dump_text({}, 8), "\r\n");
}

TEST(HexDump, LinesOf64BytesAcrossBothStrings) {
    struct Case {
        int first;  // bytes in the first string; the rest in the second
        int total;
        uint64_t indent;
        std::string expected;
    };
    const Case cases[] = {
        {1, 1, 0, "\r\n00 \r\n"},
        {0, 3, 2, "\r\n  00 01 02 \r\n"},
        {64, 64, 4, "\r\n    " + pairs(0, 64) + "\r\n"},
        // 65 bytes: the 65th starts a new line, its blank kept.
        {65, 65, 3, "\r\n   " + pairs(0, 64) + "\r\n   " + pairs(64, 65) + "\r\n"},
        {10, 65, 3, "\r\n   " + pairs(0, 64) + "\r\n   " + pairs(64, 65) + "\r\n"},
        {64, 65, 0, "\r\n" + pairs(0, 64) + "\r\n" + pairs(64, 65) + "\r\n"},
        {0, 129, 1, "\r\n " + pairs(0, 64) + "\r\n " + pairs(64, 128) + "\r\n " + pairs(128, 129) + "\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.first) + "+" + std::to_string(c.total - c.first));
        EXPECT_EQ(hex_dump_text({counting(0, c.first), counting(c.first, c.total)}, c.indent), c.expected);
    }
}

TEST(HexDump, EveryByteValueIsTwoLowercaseDigits) {
    const std::string text = hex_dump_text({counting(0, 128), counting(128, 256)}, 0);
    EXPECT_EQ(text, "\r\n" + pairs(0, 64) + "\r\n" + pairs(64, 128) + "\r\n" + pairs(128, 192) + "\r\n" +
                        pairs(192, 256) + "\r\n");
    EXPECT_NE(text.find("a5 "), std::string::npos);
    EXPECT_NE(text.find("ff \r\n"), std::string::npos);
}

}  // namespace hex_dump_test
}  // namespace kvp
