/*
 * Feeds short texts to three families of number parsers and compares the results with fixed
 * tables. The lenient size parsers read a leading number and an optional suffix, and ignore what
 * follows. The cursor parsers also move the caller's pointer, so their tests check both the value
 * and where the pointer stops. The whole-text readers give nullopt unless every character belongs
 * to the number.
 */
#include "core/text_parse.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

namespace kvp {
namespace {

// Suffixes here are powers of 1000 in either case. "5G" stays 5 because G is no suffix, "1.5m"
// stops at the point, and "12kb" applies the k and ignores the b. "20000000T" is 2 * 10^19, above
// 2^64 - 1, so it gives nullopt.
TEST(TextParse, SizeWithSuffix) {
    struct Case {
        const char* text;
        std::optional<uint64_t> value;
    };
    const Case cases[] = {
        {"", 0},
        {"25", 25},
        {"1k", 1000},
        {"1K", 1000},
        {"3m", 3000000},
        {"1b", 1000000000},
        {"1t", 1000000000000},
        {"5G", 5},
        {"1.5m", 1},
        {"12kb", 12000},
        {"abc", 0},
        {"k", 0},
        {"-5", 0},
        // Never wraps: a number beyond 2^64 - 1 is no number.
        {"18446744073709551615", UINT64_MAX},
        {"18446744073709551616", std::nullopt},
        {"20000000T", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(parse_size_with_suffix(c.text), c.value) << c.text;
}

// Suffixes here are powers of 1024, and fractions count. "0.1K" is 102.4 and rounds up to 103, but
// without a suffix the fraction is dropped, so "1.5" gives 1.
TEST(TextParse, BinarySize) {
    struct Case {
        const char* text;
        std::optional<uint64_t> value;
    };
    const Case cases[] = {
        {"", 0},
        {"1K", 1024},
        {"1k", 1024},
        {"1 K", 1024},
        {"1  m", uint64_t(1) << 20},
        {"1\tK", 1},  // only blanks are skipped
        {"1.5G", (uint64_t(3) << 30) / 2},
        {"0.1K", 103},
        {"0.5K", 512},
        {"1.5", 1},
        {"16E", std::nullopt},  // the product does not fit
        {"15E", uint64_t(15) << 60},
        {"3B", 3},
        {"2T", uint64_t(2) << 40},
        {"1p", uint64_t(1) << 50},
        {".5k", 512},
        {"2M", uint64_t(2) << 20},
    };
    for (const Case& c : cases) EXPECT_EQ(parse_binary_size(c.text), c.value) << c.text;
}

TEST(TextParse, CursorParsers) {
    const char* text = "1,000,000 x";
    const char* p = text;
    EXPECT_EQ(parse_unsigned(p), 1000000u);
    EXPECT_EQ(p, text + 10);  // one past the blank

    text = "-42x";
    p = text;
    EXPECT_EQ(parse_signed(p), -42);
    // The character that ends the number is consumed too: "-42" takes three characters and the x a
    // fourth.
    EXPECT_EQ(p, text + 4);

    text = "x12";
    p = text;
    EXPECT_EQ(parse_signed(p), 0);
    EXPECT_EQ(p, text + 1);

    text = "12,3";
    p = text;
    // Unlike parse_unsigned, parse_digits treats a comma as the end of the number, so the next
    // call reads the 3.
    EXPECT_EQ(parse_digits(p), 12u);
    EXPECT_EQ(p, text + 3);
    EXPECT_EQ(parse_digits(p), 3u);

    text = "-9223372036854775808";
    p = text;
    // The magnitude 2^63 is one more than INT64_MAX, so it fits only with the minus sign.
    EXPECT_EQ(parse_signed(p), INT64_MIN);
}

// Outside input is a number through and through: what the lenient grammar
// would stop at makes the whole text no number.
TEST(TextParse, WholeTextReaders) {
    struct Case {
        std::string text;
        std::optional<uint64_t> digits, decimal_units, binary_units;
    };
    const std::optional<uint64_t> none;
    // The three readers differ in grammar: only the binary one takes a blank before the suffix or
    // a fraction, and only the decimal one takes b. The row built with an explicit length of 3
    // holds a NUL inside, so a reader that stopped there would wrongly return 3.
    const Case cases[] = {
        {"25", 25, 25, 25},
        {"0", 0, 0, 0},
        {"1k", none, 1000, 1024},
        {"1K", none, 1000, 1024},
        {"2b", none, 2000000000, none},
        {"1 K", none, none, 1024},
        {"1.5K", none, none, 1536},
        {"1.5", none, none, 1},
        {"250.5k", none, none, 256512},
        {"1000x", none, none, none},
        {"1000K5", none, none, none},
        {"12kb", none, none, none},
        {"2.5", none, none, 2},
        {"1.5m", none, none, 1572864},
        {"", none, none, none},
        {"-5", none, none, none},
        {" 5", none, none, none},
        {"+5", none, none, none},
        {"k", none, none, none},
        {".5K", none, none, none},
        {"1,000", none, none, none},
        {std::string("3\0x", 3), none, none, none},
        {"18446744073709551615", UINT64_MAX, UINT64_MAX, UINT64_MAX},
        {"18446744073709551616", none, none, none},
        {"20000000T", none, none, none},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parse_whole_digits(c.text), c.digits);
        EXPECT_EQ(parse_whole_size_with_suffix(c.text), c.decimal_units);
        EXPECT_EQ(parse_whole_binary_size(c.text), c.binary_units);
    }
    EXPECT_EQ(parse_whole_signed("-12"), -12);
    EXPECT_EQ(parse_whole_signed("12"), 12);
    EXPECT_EQ(parse_whole_signed("-9223372036854775808"), INT64_MIN);
    EXPECT_EQ(parse_whole_signed("9223372036854775808"), std::nullopt);
    for (const char* text : {"", "-", "--1", "3abc", "-3x", "3 ", "+3"}) {
        EXPECT_EQ(parse_whole_signed(text), std::nullopt) << text;
    }
}

// Reading to the end never steps over the terminating NUL, so a caller that
// keeps parsing stays inside the text.
TEST(TextParse, CursorStopsAtTheEnd) {
    const char* text = "25";
    const char* p = text;
    EXPECT_EQ(parse_digits(p), 25u);
    EXPECT_EQ(p, text + 2);
    // At the NUL there is nothing to read: the result is 0 and the pointer stays put, however
    // often the call is repeated.
    EXPECT_EQ(parse_digits(p), 0u);
    EXPECT_EQ(p, text + 2);

    text = "7,";
    p = text;
    EXPECT_EQ(parse_unsigned(p), 7u);
    EXPECT_EQ(p, text + 2);

    text = "-";
    p = text;
    EXPECT_EQ(parse_signed(p), 0);
    EXPECT_EQ(p, text + 1);
}

}  // namespace
}  // namespace kvp
