// The console frame of a computation: header, summary and last digits, byte
// for byte (colours off for the layout, on for the colour of each value).
#include "session/computation_report.h"

#include <gtest/gtest.h>

#include <string>

#include "core/console.h"
#include "core/text_format.h"
#include "digits/output/output_stage.h"
#include "session/normal_float_session.h"
#include "support/console_capture.h"

namespace kvp {
namespace {

using test::ConsoleCapture;

// Turns the view or pointer from the console into an owned string, so expected texts can be built
// with + around it.
std::string color(char c) { return std::string(Console::color_sequence(c)); }

// Builds a repeatable digit string: i * 7 + 3 modulo 10 gives 3074185296 and then starts over.
// Since 7 and 10 share no factor, each full block of ten holds every digit once, so a swapped or
// dropped digit changes the text.
std::string digits_from(uint64_t count) {
    std::string digits;
    for (uint64_t i = 0; i < count; i++) digits += static_cast<char>('0' + (i * 7 + 3) % 10);
    return digits;
}

// The digits in groups of ten, each followed by a blank.
std::string grouped(const std::string& digits) {
    // A blank follows only a completed group: 50 digits end in a blank, while 37 digits give three
    // blanks and a bare tail of seven.
    std::string text;
    for (size_t i = 0; i < digits.size(); i++) {
        text += digits[i];
        if ((i + 1) % 10 == 0) text += ' ';
    }
    return text;
}

TEST(LastDigits, FullLinesCarryTheirPositionAndTheRestStandsAlone) {
    struct Case {
        uint64_t first;
        uint64_t count;
    };
    // The last full line of 1,000,000 digits ends in its position.
    for (const Case& c : {Case{999950, 50}, Case{913, 87}, Case{0, 37}, Case{999900, 100}}) {
        // Names the digit count in a failure message, since all four cases run through the same
        // assertion.
        SCOPED_TRACE(c.count);
        const std::string digits = digits_from(c.count);
        LastDigits last{c.first, 10, digits};
        ConsoleCapture capture({}, false);
        print_last_digits(last, "Pi", 'G');

        std::string want = "Last Decimal Digits:  Pi\n";
        uint64_t done = 0;
        // A full line holds 50 digits and is labelled with the position of its last one: 999900
        // with 100 digits gives 999,950 and 1,000,000. After the loop, done is the start of the
        // rest.
        for (; done + 50 <= c.count; done += 50) {
            want += grouped(digits.substr(done, 50)) + " :  " + to_string_commas(c.first + done + 50) + "\n";
        }
        // The rest has no position label. For 913 with 87 digits, one line is labelled 963 and 37
        // digits follow; a multiple of 50 leaves no rest line at all.
        if (done < c.count) want += grouped(digits.substr(done)) + "\n";
        want += "\n";
        EXPECT_EQ(capture.output(), want);
    }
}

TEST(LastDigits, EightySevenDigitsInColour) {
    const std::string digits = digits_from(87);
    ConsoleCapture capture({}, true);
    print_last_digits(LastDigits{913, 10, digits}, "e", 'P');
    // The order of colour codes and newlines matters here: after the rest line, white returns only
    // behind the newline, and the label's colour lasts until the next line's 'Y'.
    const std::string want = "Last Decimal Digits:  " + color('P') + "e" + color('w') + "\n" + color('Y') +
                             grouped(digits.substr(0, 50)) + color('w') + " :  " + color('G') + "963\n" +
                             color('Y') + grouped(digits.substr(50)) + "\n" + color('w') + "\n";
    EXPECT_EQ(capture.output(), want);
}

TEST(LastDigits, TitleByRadix) {
    struct Case {
        uint8_t radix;
        const char* title;
    };
    // Only 10 and 16 have a named title; 2 and 0 check the plain fallback. Four digits never fill
    // a group of ten, so they print without a blank.
    for (const Case& c : {Case{10, "Last Decimal Digits:  "}, Case{16, "Last Hexadecimal Digits:  "},
                          Case{2, "Last Digits:  "}, Case{0, "Last Digits:  "}}) {
        ConsoleCapture capture({}, false);
        print_last_digits(LastDigits{0, c.radix, "0123"}, "X", 'G');
        EXPECT_EQ(capture.output(), std::string(c.title) + "X\n0123\n\n");
    }
}

TEST(ComputationHeader, ConstantAlgorithmAndDigits) {
    NormalFloatSessionB session(1, {}, {});
    // Only the decimal count is set, and the hexadecimal one follows from it: 123,456 / log10(16)
    // is about 102,527.99, shown as 102,528.
    session.set_decimal_digits(123456);
    ConsoleCapture capture({}, false);
    print_computation_header(session);
    EXPECT_EQ(capture.take(),
              "Constant:   Pi\n"
              "Algorithm:  Chudnovsky (1988)\n"
              "\n"
              "Decimal Digits:       123,456\n"
              "Hexadecimal Digits:   102,528\n");

    // A count of zero prints as "Disabled" in its own colour instead of as a number, while the
    // decimal count stays as set above.
    session.set_hex_digits(0);
    capture.set_colors(true);
    print_computation_header(session);
    const std::string output = capture.take();
    // Searching for label, colour code and value together pins the colour in which each value
    // starts, but not what follows it. The whole output is printed on failure.
    EXPECT_NE(output.find("Constant:   " + color('G') + "Pi"), std::string::npos) << output;
    EXPECT_NE(output.find("Algorithm:  " + color('Y') + "Chudnovsky (1988)"), std::string::npos) << output;
    EXPECT_NE(output.find("Decimal Digits:       " + color('G') + "123,456"), std::string::npos) << output;
    EXPECT_NE(output.find("Hexadecimal Digits:   " + color('g') + "Disabled"), std::string::npos) << output;
}

TEST(ComputationSummary, TimesUtilizationAndTheDecimalLastDigits) {
    NormalFloatSessionB session(1, {}, {});
    session.times.date_start = "Thu Jan  1 00:00:00 1970";
    session.result.end_date = "Thu Jan  1 00:01:30 1970";
    // The wall time is set on its own, not derived from the two date strings: 90 seconds print as
    // 1.500 minutes. The computation time is left unset, so it shows as 0.000 and both ratios read
    // "Too Fast to Measure".
    session.result.wall_seconds = 90;
    const std::string digits = digits_from(50);
    session.result.digits->dec = std::make_unique<DigitOutputResult>(10);
    session.result.digits->dec->last = LastDigits{50, 10, digits};
    session.result.digits->hex = std::make_unique<DigitOutputResult>(16);
    // The hexadecimal result is filled in as well, so that the exact comparison below proves the
    // summary prints only the decimal block.
    session.result.digits->hex->last = LastDigits{0, 16, "abc"};

    ConsoleCapture capture({}, false);
    print_computation_summary(session);
    EXPECT_EQ(capture.output(),
              "\n"
              "Start Time: Thu Jan  1 00:00:00 1970\n"
              "End Time:   Thu Jan  1 00:01:30 1970\n"
              "\n"
              "Total Computation Time:    0.000 seconds  ( 0.000 minutes )\n"
              "Start-to-End Wall Time:    90.000 seconds  ( 1.500 minutes )\n"
              "\n"
              "CPU Utilization:        Too Fast to Measure\n"
              "Multi-core Efficiency:  Too Fast to Measure\n"
              "\n"
              "Last Decimal Digits:  Pi\n" +
                  grouped(digits) + " :  100\n\n");
}

}  // namespace
}  // namespace kvp
