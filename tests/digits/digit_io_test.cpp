/*
 * Checks the digit range type, the rounding to 4096-byte blocks and the size estimates of the
 * three output kinds, mostly at their boundary values.
 */
#include "digits/files/digit_io.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "core/exceptions.h"
#include "digits/digit_output.h"

namespace {

TEST(Region, RefusesEmptyAndReversedRanges) {
    // {UINT64_MAX, 0} matters because e - s wraps to 1 there, so only a direct comparison of s and
    // e refuses it.
    for (auto [s, e] : {std::pair<uint64_t, uint64_t>{5, 5}, {6, 5}, {0, 0}, {UINT64_MAX, 0}}) {
        try {
            kvp::Region region(s, e);
            ADD_FAILURE() << s << " " << e << " accepted";
        } catch (const kvp::InvalidParametersException& failure) {
            EXPECT_EQ(failure.function, "Region::Region()");
            EXPECT_EQ(failure.message, "Invalid Range - Failed: s < e");
        }
    }
    const kvp::Region one(5, 6);
    EXPECT_EQ(one.e - one.s, 1u);
}

TEST(Region, BlockRounding) {
    EXPECT_EQ(kvp::roundup4096(0), 0u);
    EXPECT_EQ(kvp::roundup4096(1), 4096u);
    EXPECT_EQ(kvp::roundup4096(4096), 4096u);
    EXPECT_EQ(kvp::roundup4096(4097), 8192u);
}

TEST(DigitOutputKinds, EstimatedBytesAndWriters) {
    const kvp::NoDigitOutput none;
    const kvp::TextDigitOutput text;
    const kvp::KqdDigitOutput kqd;
    struct Case {
        uint64_t d, h, none, text, kqd;
    };
    // Text takes one byte a digit: 38 + 3 = 41. The compressed kind takes 8 bytes for each full 19
    // decimal digits and half a byte for each hexadecimal digit, rounded down: 16 + 1 = 17.
    const Case cases[] = {{38, 3, 0, 41, 17}, {0, 0, 0, 0, 0}, {18, 1, 0, 19, 0}, {1000000, 830483, 0, 1830483, 836289}};
    for (const Case& c : cases) {
        EXPECT_EQ(none.estimate_bytes(c.d, c.h), c.none);
        EXPECT_EQ(text.estimate_bytes(c.d, c.h), c.text);
        EXPECT_EQ(kqd.estimate_bytes(c.d, c.h), c.kqd) << c.d << " " << c.h;
    }
    EXPECT_EQ(none.make_writer(10, "3.14", 100, "Pi"), nullptr);
}

}  // namespace
