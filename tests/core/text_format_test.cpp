/*
 * Pins the exact text of the number formatters: byte counts with units, digit grouping, doubles,
 * durations, coloured labels, hashes, ranges and core masks. The tests compare whole strings, so
 * padding and trailing spaces count as part of the result. Besides tables of chosen inputs, one
 * test sweeps a range of byte counts to check width and order. The formatters need no set-up, and
 * the tests share only two integer limits.
 */
#include "core/text_format.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace kvp {
namespace {

// Its magnitude, 2^63, does not fit in int64_t, so a formatter cannot simply negate it to print
// the digits.
constexpr int64_t kMinInt64 = std::numeric_limits<int64_t>::min();
constexpr uint64_t kUint64Max = std::numeric_limits<uint64_t>::max();

TEST(TextFormat, UnitsTable) {
    struct Case {
        uint64_t bytes;
        const char* text;
    };
    // The amount fills four characters, padded on the left. The unit changes at 1000 although it
    // is worth 1024, so 1000 bytes show as 0.98 KiB. Rounding counts too: 1023999 bytes are
    // 999.999 KiB, which would round to a four-digit 1000, so the text moves on to 0.98 MiB.
    const Case cases[] = {
        {0, " 0 bytes"},
        {7, " 7 bytes"},
        {42, "42 bytes"},
        {999, "999 bytes"},
        {1000, "0.98 KiB"},
        {1010, "0.99 KiB"},
        {1023, "1.00 KiB"},
        {1024, "1.00 KiB"},
        {1536, "1.50 KiB"},
        {10240, "10.0 KiB"},
        {102400, " 100 KiB"},
        {1023999, "0.98 MiB"},
        {1024000, "0.98 MiB"},
        {uint64_t(1) << 20, "1.00 MiB"},
        {uint64_t(1) << 30, "1.00 GiB"},
        {uint64_t(1) << 40, "1.00 TiB"},
        {uint64_t(1) << 50, "1.00 PiB"},
        {uint64_t(1) << 63, "8.00 EiB"},
        {kUint64Max, "16.0 EiB"},
    };
    for (const Case& c : cases) EXPECT_EQ(to_string_units(c.bytes), c.text) << c.bytes;
}

// Walks every byte count through two units: each text has four characters
// before the unit, the shown amount never goes down, and at the rounding
// boundaries the text moves straight to the next form.
TEST(TextFormat, UnitsBoundariesAndMonotony) {
    // The leading space belongs to the unit, which therefore starts at position 4, right behind
    // the amount.
    const char* const units[] = {" KiB", " MiB", " GiB"};
    double previous_amount = 0;
    std::string previous;
    // 1000 is the first count shown in KiB; smaller ones end in " bytes" and would match no unit
    // here.
    for (uint64_t a = 1000; a <= (uint64_t(1) << 22); a++) {
        std::string text = to_string_units(a);
        ASSERT_EQ(text.size(), 8u) << a;
        int unit = -1;
        for (int u = 0; u < 3; u++) {
            if (text.compare(4, 4, units[u]) == 0) unit = u;
        }
        ASSERT_GE(unit, 0) << text;
        // Converts the shown amount back to KiB so that texts with different units compare. "0.98
        // MiB" becomes 1003.52, above the 999 before it, so the change of unit does not look like
        // a step down. stod skips the padding space.
        double amount = std::stod(text.substr(0, 4)) * std::pow(1024.0, unit);
        ASSERT_GE(amount, previous_amount) << a << " " << text;
        ASSERT_LT(std::stod(text.substr(0, 4)), 1000.0);
        // Looks only at changes of text, so each check below sees the direct successor; a skipped
        // form such as "10.0 KiB" would fail.
        if (text != previous) {
            if (previous == "9.99 KiB") {
                EXPECT_EQ(text, "10.0 KiB");
            }
            if (previous == "99.9 KiB") {
                EXPECT_EQ(text, " 100 KiB");
            }
            if (previous == " 999 KiB") {
                EXPECT_EQ(text, "0.98 MiB");
            }
            if (previous == "9.99 MiB") {
                EXPECT_EQ(text, "10.0 MiB");
            }
            if (previous == "0.99 MiB") {
                EXPECT_EQ(text, "1.00 MiB");
            }
        }
        previous = text;
        previous_amount = amount;
    }
}

// Style 0 is plain digits, 1 adds commas, 2 uses units, and 3 gives commas with units in
// parentheses. Other values, such as 7 and -1, fall back to plain digits.
TEST(TextFormat, IntAndBytesStyles) {
    EXPECT_EQ(to_string_int(-1024, 2), "-1.00 KiB");
    EXPECT_EQ(to_string_int(kMinInt64, 1), "-9,223,372,036,854,775,808");
    EXPECT_EQ(to_string_int(kMinInt64, 0), "-9223372036854775808");
    EXPECT_EQ(to_string_int(kMinInt64, 2), "-8.00 EiB");
    EXPECT_EQ(to_string_int(1024, 3), "1,024 (1.00 KiB)");
    EXPECT_EQ(to_string_int(-1234567, 7), "-1234567");
    // The sign goes before the padded amount, so " 5 bytes" becomes "- 5 bytes" with the space
    // kept.
    EXPECT_EQ(to_string_int(-5, 3), "-5 (- 5 bytes)");
    EXPECT_EQ(to_string_bytes(kUint64Max, 0), "18446744073709551615");
    EXPECT_EQ(to_string_bytes(kUint64Max, 1), "18,446,744,073,709,551,615");
    EXPECT_EQ(to_string_bytes(kUint64Max, 2), "16.0 EiB");
    EXPECT_EQ(to_string_bytes(1000, 3), "1,000 (0.98 KiB)");
    EXPECT_EQ(to_string_bytes(12, -1), "12");

    std::string text = "x=";
    // Appends to the string and keeps what it already holds.
    to_string_sep_into(text, -1234);
    EXPECT_EQ(text, "x=-1,234");
}

TEST(TextFormat, Commas) {
    struct Case {
        uint64_t x;
        const char* text;
    };
    const Case cases[] = {
        {0, "0"},         {64, "64"},           {999, "999"},           {1000, "1,000"},
        {65536, "65,536"}, {999999, "999,999"}, {1234567, "1,234,567"}, {kUint64Max, "18,446,744,073,709,551,615"},
    };
    for (const Case& c : cases) EXPECT_EQ(to_string_commas(c.x), c.text);
    EXPECT_EQ(to_string_commas_signed(-1000), "-1,000");
    // The sign does not count as a digit, so three digits get no comma behind the minus.
    EXPECT_EQ(to_string_commas_signed(-999), "-999");
    EXPECT_EQ(to_string_commas_signed(123456), "123,456");
}

TEST(TextFormat, DoubleAndFixed) {
    // The first argument is the number of significant digits, so 1234.5 with 3 becomes 1.23e+03.
    // With 17 digits the inexact binary value of 0.1 shows.
    EXPECT_EQ(to_string_double(6, 0.1), "0.1");
    EXPECT_EQ(to_string_double(3, 1234.5), "1.23e+03");
    EXPECT_EQ(to_string_double(17, 0.1), "0.10000000000000001");
    EXPECT_EQ(to_string_double(6, std::numeric_limits<double>::infinity()), "inf");
    EXPECT_EQ(to_string_double(6, -std::numeric_limits<double>::infinity()), "-inf");
    EXPECT_EQ(to_string_double(6, std::numeric_limits<double>::quiet_NaN()), "nan");
    // Here the first argument counts the digits after the point, and large values are written out
    // without an exponent.
    EXPECT_EQ(to_string_fixed(3, 90), "90.000");
    EXPECT_EQ(to_string_fixed(2, 1e20), "100000000000000000000.00");
    // 2.5 is exact in binary, so this is a true tie and goes to the even digit.
    EXPECT_EQ(to_string_fixed(0, 2.5), "2");
    // The minus sign stays even though every digit rounds to zero.
    EXPECT_EQ(to_string_fixed(3, -0.0004), "-0.000");
}

TEST(TextFormat, Duration) {
    struct Case {
        double seconds;
        const char* text;
    };
    // The second unit depends on the unrounded magnitude: minutes below 7200 seconds, hours below
    // 172800, days from there on. So 7199.999 still reads as 120.000 minutes, and -7200 is given
    // in hours. NaN ends up in the last case, days.
    const Case cases[] = {
        {90, "90.000 seconds  ( 1.500 minutes )"},
        {-90, "-90.000 seconds  ( -1.500 minutes )"},
        {0, "0.000 seconds  ( 0.000 minutes )"},
        {7199.999, "7199.999 seconds  ( 120.000 minutes )"},
        {7200, "7200.000 seconds  ( 2.000 hours )"},
        {-7200, "-7200.000 seconds  ( -2.000 hours )"},
        {172799, "172799.000 seconds  ( 48.000 hours )"},
        {172800, "172800.000 seconds  ( 2.000 days )"},
        {std::numeric_limits<double>::quiet_NaN(), "nan seconds  ( nan days )"},
    };
    for (const Case& c : cases) EXPECT_EQ(to_string_duration(c.seconds), c.text) << c.seconds;
}

TEST(TextFormat, ColorLabels) {
    // The colour is passed through beside the text and adds nothing to it. The numbers are the
    // part and the whole, so 1 of 3 gives 33%.
    ColorString percent = format_progress_percent('G', 1, 3);
    EXPECT_EQ(percent.color, 'G');
    EXPECT_EQ(percent.text, "33%");
    EXPECT_EQ(format_progress_percent('G', 3, 3).text, "100%");

    ColorString ratio = to_string_ratio('G', 3, 16);
    EXPECT_EQ(ratio.color, 'G');
    EXPECT_EQ(ratio.text, "(3 / 16)");

    ColorString paren = to_string_paren('Y', 1000);
    EXPECT_EQ(paren.color, 'Y');
    EXPECT_EQ(paren.text, "( 1,000 )");
}

TEST(TextFormat, CountNoun) {
    // A count of zero prints as a question mark with the plural. Only 1 keeps the noun as given;
    // other counts add an s and use commas.
    EXPECT_EQ(to_string_count_noun("core", 0), "? cores");
    EXPECT_EQ(to_string_count_noun("core", 1), "1 core");
    EXPECT_EQ(to_string_count_noun("core", 2), "2 cores");
    EXPECT_EQ(to_string_count_noun("NUMA node", 1000), "1,000 NUMA nodes");
}

TEST(TextFormat, Hash61) {
    // The hash is reduced by this modulus: p itself prints as 0, and p + 1, which is 2^61, folds
    // its top bit down to 1.
    const uint64_t p = (uint64_t(1) << 61) - 1;
    EXPECT_EQ(hash61_to_string(p), "0");
    EXPECT_EQ(hash61_to_string(p + 1), "1");
    EXPECT_EQ(hash61_to_string(12345), "12345");
    // Folded once only: 2^64 - 1 folds to 7 + (2^61 - 1), which is not reduced again.
    EXPECT_EQ(hash61_to_string(kUint64Max), std::to_string(p + 7));
}

TEST(TextFormat, ListsAndRanges) {
    EXPECT_EQ(join_u64(std::vector<uint64_t>{1, 2, 3}), "1, 2, 3");
    EXPECT_EQ(join_u64(std::vector<uint64_t>{kUint64Max}), "18446744073709551615");
    EXPECT_EQ(join_u64({}), "");

    std::vector<std::pair<uint64_t, uint64_t>> ranges = {{0, 3}, {8, 8}, {10, 11}};
    // Both ends of a range are included, and a range with equal ends prints as one number. An
    // empty list gives "(none)" here, whereas join_u64 gives an empty string.
    EXPECT_EQ(to_string_ranges(ranges), "0-3, 8, 10-11");
    EXPECT_EQ(to_string_ranges({}), "(none)");
}

TEST(TextFormat, CoreSet) {
    const uint64_t one_word[] = {(1u << 0) | (1u << 2) | (1u << 5)};
    EXPECT_EQ(to_string_core_mask(8, one_word), "Total: 3 - Cores: 0 2 5 ");
    // Bit b of word w is core 64 * w + b, so bits 0 and 63 of the second word are cores 64 and
    // 127. The first argument is the mask size in bytes, 16 for two words. A space follows each
    // core, also the last.
    const uint64_t two_words[] = {0, uint64_t(1) << 63 | 1};
    EXPECT_EQ(to_string_core_mask(16, two_words), "Total: 2 - Cores: 64 127 ");
    const uint64_t empty[] = {0};
    EXPECT_EQ(to_string_core_mask(8, empty), "Total: 0 - Cores: ");
}

}  // namespace
}  // namespace kvp
