/*
 * Checks the helpers that append "key, tab, value, CR LF" lines to a string, and the suffix test
 * for names. Doubles are written as the signed decimal number that has the same 64 bits, so
 * reading a line back restores the value exactly.
 */
#include "core/kv_lines.h"

#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

namespace kvp {
namespace {

TEST(KvLines, LineForms) {
    std::string text;
    append_tab_int(text, "Count:", 0);
    EXPECT_EQ(text, "Count:\t0\r\n");

    text.clear();
    append_tab_int(text, "Low", std::numeric_limits<int64_t>::min());
    EXPECT_EQ(text, "Low\t-9223372036854775808\r\n");

    // Text already in the string must survive, and an empty value still gets its tab.
    text = "head";
    append_line(text, "Empty: ", "");
    append_crlf(text);
    EXPECT_EQ(text, "headEmpty: \t\r\n\r\n");

    text.clear();
    append_tab_double_bits(text, "Zero", 0.0);
    append_tab_double_bits(text, "One", 1.0);
    append_tab_double_bits(text, "NegZero", -0.0);
    // 1.0 has the bits 0x3FF0000000000000, which is 4607182418800017408. Negative zero has only
    // the sign bit set, which reads as the smallest int64_t.
    EXPECT_EQ(text, "Zero\t0\r\nOne\t4607182418800017408\r\nNegZero\t-9223372036854775808\r\n");
}

// Reads the value of a "key\tvalue\r\n" line back as the stored double.
double read_back(const std::string& line) {
    size_t tab = line.find('\t');
    size_t end = line.find("\r\n");
    EXPECT_NE(tab, std::string::npos);
    EXPECT_EQ(end, line.size() - 2);
    // Signed, because a double with its sign bit set is written with a minus.
    int64_t bits = 0;
    auto result = std::from_chars(line.data() + tab + 1, line.data() + end, bits);
    EXPECT_EQ(result.ec, std::errc());
    // Parsing must stop exactly at the line end, so no stray characters follow the digits.
    EXPECT_EQ(result.ptr, line.data() + end);
    return std::bit_cast<double>(bits);
}

TEST(KvLines, DoublesReadBackBitExact) {
    const uint64_t patterns[] = {
        0x0000000000000000, 0x8000000000000000,  // +0, -0
        0x3FF0000000000000, 0xBFF0000000000000,  // 1, -1
        0x7FF0000000000000, 0xFFF0000000000000,  // +inf, -inf
        0x7FF8000000000000, 0x7FF0000000000001,  // quiet NaN, signalling NaN payload
        0xFFFFFFFFFFFFFFFF, 0x0000000000000001,  // NaN with every bit, smallest subnormal
        0x7FEFFFFFFFFFFFFF, 0x3FB999999999999A,  // largest finite, 0.1
    };
    for (uint64_t pattern : patterns) {
        std::string line;
        append_tab_double_bits(line, "Wall Time:  ", std::bit_cast<double>(pattern));
        ASSERT_EQ(line.rfind("Wall Time:  \t", 0), 0u);
        // Compares bits and not doubles: a NaN is unequal to itself, and -0.0 equals 0.0.
        EXPECT_EQ(std::bit_cast<uint64_t>(read_back(line)), pattern) << line;
    }
}

TEST(KvLines, EndsWith) {
    EXPECT_TRUE(ends_with("pi.cfg", "pi.cfg"));
    EXPECT_TRUE(ends_with("pi.cfg", ".cfg"));
    EXPECT_TRUE(ends_with("pi.cfg", ""));
    EXPECT_TRUE(ends_with("", ""));
    // A suffix longer than the text is no match.
    EXPECT_FALSE(ends_with("cfg", ".cfg"));
    EXPECT_FALSE(ends_with("pi.cfg", ".CFG"));
    EXPECT_FALSE(ends_with("pi.cfgx", ".cfg"));
}

}  // namespace
}  // namespace kvp
