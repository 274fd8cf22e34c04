/*
 * Checks byte for byte what the console's printing helpers write: labelled columns, numbers in
 * their styles, padding, arrays, durations, rates and fixed blocks. A test first puts a
 * ConsoleCapture in place of the console's output, then calls the helpers and compares what it
 * gathered. take() hands over the text and empties the capture, so an expectation after it covers
 * just the calls since the last take(), and the order of the statements matters. With colours on,
 * the escape sequences are part of the expected bytes; the blank letter or set_colors(false) keeps
 * them out.
 */
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/console_colours.h"
#include "support/console_capture.h"
#include "core/console.h"
#include "core/console_printers.h"
#include "core/text_format.h"

namespace {

using kvp::test::ConsoleCapture;
namespace Console = kvp::Console;

using namespace kvp::test::colours;

// The label column is exactly width bytes and ends in a blank, so a value can't run into its
// label. Of a long label the first width - 1 bytes are kept: with width 8, "Allocation Type:"
// becomes "Allocat" and a blank.
TEST(ConsoleLabeled, ColumnLayoutPadsOrCutsTheLabel) {
    struct Case {
        size_t width;
        const char* label;
        const char* expected;
    };
    // The cases sit on both sides of the cut: 7 bytes in a width of 8 stay whole, 8 bytes lose
    // one. An empty label still fills the column, and width 1 leaves room for the blank alone.
    const Case cases[] = {
        {20, "    Buffer Size: ", "    Buffer Size:    "},
        {8, "Allocation Type:", "Allocat "},
        {8, "Seven..", "Seven.. "},   // width - 1 bytes: one blank
        {8, "Eight...", "Eight.. "},  // width bytes: the last one becomes the blank
        {8, "", "        "},
        {1, "Label", " "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ConsoleCapture capture("", true);
        size_t n = Console::print_labeled(c.width, c.label, "value", ' ');
        EXPECT_EQ(capture.output(), std::string(c.expected) + "value");
        // The count is the column plus the 5 bytes of "value", whether the label was padded or
        // cut.
        EXPECT_EQ(n, c.width + 5);
    }
}

// The label is 17 bytes long, its own trailing blank included, so three more blanks bring the
// value to offset 20. The line form counts its line feed too: 20 + 8 + 1 = 29.
TEST(ConsoleLabeled, LineFormPutsTheValueAtByteTwenty) {
    ConsoleCapture capture("", false);
    size_t n = Console::print_labeled_line(20, "    Buffer Size: ", "1.00 MiB", ' ');
    std::string out = capture.output();
    EXPECT_EQ(out, "    Buffer Size:    1.00 MiB\n");
    EXPECT_EQ(out.find("1.00"), 20u);
    EXPECT_EQ(n, out.size());
}

// The label is white, the value has the given colour, and white returns before the line feed. The
// blank letter drops all three switches, not only the value's.
TEST(ConsoleLabeled, ColorRule) {
    ConsoleCapture capture("", true);
    Console::print_labeled(10, "Name", "v", 'Y');
    EXPECT_EQ(capture.take(), kWhite + "Name      " + kYellow + "v" + kWhite);
    // Without a width the column is 20 bytes: 4 of "Name" and 16 blanks.
    Console::print_labeled_line("Name", "v", 'Y');
    EXPECT_EQ(capture.take(), kWhite + std::string("Name") + std::string(16, ' ') + kYellow + "v" + kWhite + "\n");
    Console::print_labeled(10, "Name", "v", ' ');
    EXPECT_EQ(capture.take(), "Name      v");
}

// This layout has no column: label, colon, one blank, value. The count of 8 is the visible text
// "errno: 5"; the three colour sequences, 24 bytes more, are left out of it.
TEST(ConsoleLabeled, ColonLayout) {
    ConsoleCapture capture("", true);
    EXPECT_EQ(Console::print_label_value("errno", "5", 'Y'), 8u);
    EXPECT_EQ(capture.take(), kWhite + "errno: " + kYellow + "5" + kWhite);
    Console::print_label_value("errno", "5", ' ');
    EXPECT_EQ(capture.take(), "errno: 5");
    Console::print_label_value_line("Threads", "4", 'G');
    EXPECT_EQ(capture.take(), kWhite + "Threads: " + kGreen + "4" + kWhite + "\n");

    capture.set_colors(false);
    // The integer overloads differ although their names match: the form without a line feed groups
    // the digits, the line form writes them plain. Grouping on a line needs the _commas name, so
    // swapping one call for another changes the format.
    Console::print_label_value("Count", int64_t(1234567), 'Y');
    EXPECT_EQ(capture.take(), "Count: 1,234,567");
    Console::print_label_value_line("Count", int64_t(1234567), 'Y');
    EXPECT_EQ(capture.take(), "Count: 1234567\n");
    Console::print_label_value_line_commas("Count", int64_t(-1234567), 'Y');
    EXPECT_EQ(capture.take(), "Count: -1,234,567\n");
}

// Pins which number style each name stands for. Where the expected text comes from to_string_int,
// the test fixes only the style passed on (2 or 3), not how that style looks; the plain and comma
// forms are spelled out. 3 << 20 is 3145728.
TEST(ConsoleLabeled, IntegerStyles) {
    const int64_t v = 3 << 20;
    ConsoleCapture capture("", false);
    // Four letters and 6 blanks make the width of 10 given in the calls; 4 and 16 make the 20 used
    // when no width is given.
    const std::string label = "Size" + std::string(6, ' ');
    const std::string label20 = "Size" + std::string(16, ' ');

    Console::print_labeled_int(10, "Size", v, 'w');
    EXPECT_EQ(capture.take(), label + "3145728\n");
    Console::print_labeled_int("Size", v, 'w');
    EXPECT_EQ(capture.take(), label20 + "3145728\n");
    Console::print_labeled_line_commas(10, "Size", v, 'w');
    EXPECT_EQ(capture.take(), label + "3,145,728\n");
    Console::print_labeled_line_commas("Size", v, 'w');
    EXPECT_EQ(capture.take(), label20 + "3,145,728\n");
    Console::print_labeled_line(10, "Size", v, 'w');
    EXPECT_EQ(capture.take(), label + kvp::to_string_int(v, 2) + "\n");
    Console::print_labeled_line("Size", v, 'w');
    EXPECT_EQ(capture.take(), label20 + kvp::to_string_int(v, 2) + "\n");
    Console::print_labeled_line_units(10, "Size", v, 'w');
    EXPECT_EQ(capture.take(), label + kvp::to_string_int(v, 3) + "\n");
    Console::print_labeled_line_units("Size", v, 'w');
    EXPECT_EQ(capture.take(), label20 + kvp::to_string_int(v, 3) + "\n");

    // The same styles without the line feed: print_labeled again uses style 2, and the capture
    // ends right after the number.
    Console::print_labeled(10, "Size", v, 'w');
    EXPECT_EQ(capture.take(), label + kvp::to_string_int(v, 2));
    Console::print_labeled("Size", v, 'w');
    EXPECT_EQ(capture.take(), label20 + kvp::to_string_int(v, 2));
    Console::print_labeled_commas(10, "Size", v, 'w');
    EXPECT_EQ(capture.take(), label + "3,145,728");
    // For a double the digits argument stands before the colour and the value comes last, unlike
    // the integer forms.
    Console::print_labeled(10, "Ratio", 3, 'w', 2.5);
    EXPECT_EQ(capture.take(), "Ratio     " + kvp::to_string_double(3, 2.5));
}

// Seven digits and two commas give the count of 9. No white follows the number, so a colour set
// here stays on for later output.
TEST(ConsoleValues, NumbersInTheirStyles) {
    ConsoleCapture capture("", true);
    EXPECT_EQ(Console::print_uint_commas(1234567, 'G'), 9u);
    EXPECT_EQ(capture.take(), kGreen + "1,234,567");
    // The second argument picks the style: 0 writes plain digits, 1 groups them. The largest
    // unsigned value would come out as -1 if it passed through a signed type on the way.
    Console::print_uint(UINT64_MAX, 0, ' ');
    EXPECT_EQ(capture.take(), "18446744073709551615");
    Console::print_int(-1234, 1, ' ');
    EXPECT_EQ(capture.take(), "-1,234");
    Console::print_double_fixed(2, ' ', 3.14159);
    EXPECT_EQ(capture.take(), "3.14");
}

// Padding only ever adds blanks: "Operation" is 9 bytes and gets 11 to reach 20, while in a width
// of 3 it is written whole. That differs from the label column, which cuts.
TEST(ConsoleValues, PaddedAndRightAligned) {
    ConsoleCapture capture("", true);
    EXPECT_EQ(Console::print_padded(20, "Operation", ' '), 20u);
    EXPECT_EQ(capture.take(), "Operation" + std::string(11, ' '));
    EXPECT_EQ(Console::print_right(12, "Peak Disk", ' '), 12u);
    EXPECT_EQ(capture.take(), "   Peak Disk");
    Console::print_right(3, "Peak Disk", 'Y');
    EXPECT_EQ(capture.take(), kYellow + "Peak Disk");  // neither cut nor switched back
    Console::print_padded(3, "Operation", 'Y');
    EXPECT_EQ(capture.take(), kYellow + "Operation");
    Console::print_padded_line(6, "ab", ' ');
    EXPECT_EQ(capture.take(), "ab    \n");

    capture.set_colors(false);
    Console::print_padded(8, int64_t(12345), ' ');
    EXPECT_EQ(capture.take(), "12345   ");
    Console::print_padded_commas(8, int64_t(12345), ' ');
    EXPECT_EQ(capture.take(), "12,345  ");
    Console::print_right(8, int64_t(12345), ' ');
    EXPECT_EQ(capture.take(), "   12345");
    Console::print_right_commas(8, int64_t(12345), ' ');
    EXPECT_EQ(capture.take(), "  12,345");
    Console::print_right(8, 2, ' ', 1.5);
    EXPECT_EQ(capture.take(), "    1.50");
    Console::print_padded(8, 3, ' ', 1.5);
    // The blanks are worked out from the number's own text. The subtraction is unsigned, so that
    // text must not be longer than 8 bytes or the count would wrap round.
    EXPECT_EQ(capture.take(), kvp::to_string_double(3, 1.5) + std::string(8 - kvp::to_string_double(3, 1.5).size(), ' '));
}

// A null pointer is fine with a count of 0 and gives bare braces. Elements are joined by a comma
// without a blank and their digits aren't grouped.
TEST(ConsoleArrays, BracesAndCommas) {
    ConsoleCapture capture("", true);
    Console::print_array(nullptr, 0, ' ');
    EXPECT_EQ(capture.take(), "{}");
    const uint64_t pair[] = {3, 5};
    Console::print_array(pair, 2, 'Y');
    EXPECT_EQ(capture.take(), kYellow + "{3,5}");
    const uint64_t big[] = {UINT64_MAX};
    Console::print_array_line(big, 1, ' ');
    EXPECT_EQ(capture.take(), "{18446744073709551615}\n");
}

// The second figure is in hours from 7200 seconds, so 7199.9 still reads as 119.998 minutes, and
// 172800 reads as 2 days. The unit follows the magnitude: -7200 is -2.000 hours, where a
// comparison of the signed value would leave it in the smallest unit.
TEST(ConsoleDurations, UnitByMagnitude) {
    struct Case {
        double seconds;
        const char* expected;
    };
    const Case cases[] = {
        {90, "90.000 seconds  ( 1.500 minutes )"},
        {7199.9, "7199.900 seconds  ( 119.998 minutes )"},
        {7200, "7200.000 seconds  ( 2.000 hours )"},
        {172800, "172800.000 seconds  ( 2.000 days )"},
        {-90, "-90.000 seconds  ( -1.500 minutes )"},
        {-7200, "-7200.000 seconds  ( -2.000 hours )"},
    };
    for (const Case& c : cases) {
        ConsoleCapture capture("", true);
        Console::print_duration(' ', c.seconds);
        EXPECT_EQ(capture.output(), c.expected);
    }
    ConsoleCapture capture("", true);
    Console::println_duration('Y', 90);
    EXPECT_EQ(capture.take(), kYellow + "90.000 seconds  ( 1.500 minutes )" + kWhite + "\n");
    // The label form chooses its own colours, green and yellow, and adds the colon and two blanks
    // itself.
    Console::print_label_duration("Total Time", 90);
    EXPECT_EQ(capture.take(),
              kGreen + "Total Time:  " + kYellow + "90.000 seconds  ( 1.500 minutes )" + kWhite + "\n");
}

// A segment with the blank letter keeps the colour before it, so "-" stays red. The count is 4
// bytes of text and the line feed; an empty list still writes white and a line feed.
TEST(ConsoleSegments, EachInItsColorThenLineFeedInWhite) {
    ConsoleCapture capture("", true);
    std::vector<kvp::ColorString> segments = {{'R', "a"}, {' ', "-"}, {'G', "bc"}};
    EXPECT_EQ(Console::print_segments(segments), 5u);
    EXPECT_EQ(capture.take(), kRed + "a-" + kGreen + "bc" + kWhite + "\n");
    EXPECT_EQ(Console::print_segments({}), 1u);
    EXPECT_EQ(capture.take(), kWhite + "\n");
}

// The lower bounds belong to the upper colour: 0.125 is already yellow, 0.25 green. Both are exact
// in binary, so the edge itself is tested. NaN compares false with everything; reordering the
// comparisons could move it away from green.
TEST(ConsoleRate, ColorByFraction) {
    struct Case {
        double fraction;
        const std::string& color;
    };
    const Case cases[] = {
        {0.1, kRed},   {0.125, kYellow}, {0.2, kYellow}, {0.25, kGreen},
        {0.5, kGreen}, {0.75, kNormalTeal}, {std::nan(""), kGreen},
    };
    const uint64_t rate = 1500000;
    for (const Case& c : cases) {
        ConsoleCapture capture("", true);
        Console::print_rate(rate, c.fraction);
        EXPECT_EQ(capture.output(), c.color + kvp::to_string_bytes(rate, 2) + "/s  " + kWhite) << c.fraction;
    }
}

// The calls are stored as functions and run inside the loop, once a capture is in place.
// print_double_line counts significant digits (4 gives 3.142, 6 turns 1234567 into 1.23457e+06);
// the fixed form counts decimals.
TEST(ConsoleValueLines, EachStyleAsALineInItsColour) {
    struct Case {
        std::function<void()> print;
        const char* text;
    };
    const uint64_t bytes = 1234567;
    const Case cases[] = {
        {[&] { Console::print_bytes_line(bytes, 'Y'); }, "1234567"},
        {[&] { kvp::print_count_line(bytes, 'Y'); }, "1,234,567"},
        {[&] { kvp::print_bytes_units_line(bytes, 'Y'); }, "1.18 MiB"},
        {[&] { kvp::print_bytes_both_line(bytes, 'Y'); }, "1,234,567 (1.18 MiB)"},
        {[] { kvp::print_int_line(-1234567, 'Y'); }, "-1234567"},
        {[] { kvp::print_int_commas_line(-1234567, 'Y'); }, "-1,234,567"},
        {[] { Console::print_double_line(4, 'Y', 3.14159265); }, "3.142"},
        {[] { Console::print_double_line(6, 'Y', 1234567.0); }, "1.23457e+06"},
        {[] { kvp::print_double_fixed_line(3, 'Y', 2.0 / 3); }, "0.667"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        ConsoleCapture capture("", true);
        c.print();
        // The colour stays for whatever follows.
        EXPECT_EQ(capture.output(), kYellow + c.text + "\n");
    }
}

// The label column cuts here too: "Speedup:" in 4 bytes is "Spe" and a blank. Pass and fail lines
// return to white after the line feed, the labelled line before it.
TEST(ConsoleValueLines, LabelWithADoubleAndPassOrFail) {
    ConsoleCapture capture("", true);
    Console::print_label_double_line(12, "Ratio:", 3, 'G', 0.123456);
    EXPECT_EQ(capture.take(), kWhite + "Ratio:      " + kGreen + "0.123" + kWhite + "\n");
    Console::print_label_double_line(4, "Speedup:", 2, ' ', 2.5);
    EXPECT_EQ(capture.take(), "Spe 2.5\n");
    Console::print_pass_fail_line(true);
    EXPECT_EQ(capture.take(), kGreen + "Passed\n" + kWhite);
    Console::print_pass_fail_line(false);
    EXPECT_EQ(capture.take(), kRed + "Failed\n" + kWhite);
}

TEST(ConsoleInfo, FixedBlocks) {
    ConsoleCapture capture("", false);
    kvp::print_library_info();
    EXPECT_EQ(capture.take(), std::string(64, '=') +
                                  "\nExternal Library\n\n"
                                  "Console IO          Color Codes\n"
                                  "Time                POSIX\n"
                                  "File IO             Default\n"
                                  "\n");
    kvp::print_wordmultiply_c32i_info();
    kvp::print_wordmultiply_c64i_info();
    kvp::print_mul1_info();
    EXPECT_EQ(capture.take(),
              "WordMultiply c32i   Default\n"
              "WordMultiply c64i   BMI2/MULX + ADC Intrinsics\n"
              "Mul1 c32i           64-bit Accumulator\n"
              "Mul1 c64i           ADX Inline Assembly (GCC)\n");

    capture.set_colors(true);
    kvp::print_wordmultiply_c64i_info();
    EXPECT_EQ(capture.take(), kWhite + "WordMultiply c64i   " + kPurple + "BMI2/MULX + ADC Intrinsics" + kWhite + "\n");
    kvp::print_library_info();
    std::string block = capture.take();
    // rfind with position 0 can match only at the start, so this asks whether the block begins
    // with the ruled heading.
    EXPECT_EQ(block.rfind(kTeal + std::string(64, '=') + "\n" + kYellow + "External Library\n\n" + kWhite, 0), 0u);
    EXPECT_NE(block.find(kWhite + "File IO             " + kRed + "Default" + kWhite + "\n\n"), std::string::npos);
}

TEST(ConsoleInfo, Errno) {
    ConsoleCapture capture("", true);
    // Set directly before the call, since library calls in between may change errno.
    errno = 2;
    kvp::print_errno();
    EXPECT_EQ(capture.output(), "errno: 2\n");
}


// A raise names both figures; figures that round alike are named by their
// bytes, so that no raise reads as one to the same memory.
TEST(ConsoleMemoryRaised, NamesFiguresThatDifferAsTheyDiffer) {
    struct Case {
        uint64_t asked;
        uint64_t least;
        const char* text;
    };
    // In the second case the smaller figure is 127.996 MiB and would round to 128 like the other,
    // so both are given in bytes.
    const Case cases[] = {
        {32ull << 20, 128ull << 20, "Memory raised from 32.0 MiB to 128 MiB: twice the buffers.\n"},
        {(128ull << 20) - 4096, 128ull << 20,
         "Memory raised from 134,213,632 bytes to 134,217,728 bytes: twice the buffers.\n"},
        {0, 1000, "Memory raised from 0 bytes to 0.98 KiB: twice the buffers.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        ConsoleCapture capture("", false);
        kvp::print_memory_raised("Memory", c.asked, c.least, "twice the buffers");
        // The message begins with a line feed of its own and adds the full stop after the reason.
        EXPECT_EQ(capture.output(), std::string("\n") + c.text);
    }
}

}  // namespace
