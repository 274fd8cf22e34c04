// Numbers too large for their reader: every reader gives the value when it
// fits and "no number" when it does not, never the value modulo 2^64.
#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "core/command_line.h"
#include "core/console.h"
#include "core/console_input.h"
#include "core/fatal.h"
#include "core/options.h"
#include "core/text_parse.h"
#include "support/child_process.h"
#include "support/console_capture.h"

namespace kvp {
namespace {

using test::ConsoleCapture;

constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();
constexpr int64_t kMin64 = std::numeric_limits<int64_t>::min();
constexpr int64_t kMax64 = std::numeric_limits<int64_t>::max();
constexpr uint64_t k2To63 = uint64_t(1) << 63;
constexpr auto kNone = std::nullopt;

// The texts every table below reads.
constexpr const char* k2To64Minus1 = "18446744073709551615";
constexpr const char* k2To64 = "18446744073709551616";
constexpr const char* kOverlong = "99999999999999999999999999999999";
constexpr const char* kInt64Min = "-9223372036854775808";
constexpr const char* kInt64MaxPlus1 = "9223372036854775808";

TEST(NumberOverflow, CursorReaders) {
    struct Case {
        const char* text;
        std::optional<uint64_t> digits;    // parse_digits
        std::optional<uint64_t> unsigned_; // parse_unsigned
        std::optional<int64_t> signed_;    // parse_signed
    };
    const Case cases[] = {
        {k2To64Minus1, kMax, kMax, kNone},
        {k2To64, kNone, kNone, kNone},
        {kOverlong, kNone, kNone, kNone},
        {"-18446744073709551615", 0, 0, kNone},
        {"-18446744073709551616", 0, 0, kNone},
        {kInt64Min, 0, 0, kMin64},
        {"-9223372036854775809", 0, 0, kNone},
        {"9223372036854775807", uint64_t(kMax64), uint64_t(kMax64), kMax64},
        {kInt64MaxPlus1, k2To63, k2To63, kNone},
        {"+18446744073709551616", 0, 0, 0},  // no digits after a "+"
        // Thousands separators count only for parse_unsigned.
        {"18,446,744,073,709,551,615", 18, kMax, 18},
        {"18,446,744,073,709,551,616", 18, kNone, 18},
        {"9,223,372,036,854,775,808", 9, k2To63, 9},
        {"99,999,999,999,999,999,999", 99, kNone, 99},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const char* cursor = c.text;
        EXPECT_EQ(parse_digits(cursor), c.digits);
        cursor = c.text;
        EXPECT_EQ(parse_unsigned(cursor), c.unsigned_);
        cursor = c.text;
        EXPECT_EQ(parse_signed(cursor), c.signed_);
    }
}

// A number that does not fit still moves the cursor past all its digits, so
// a caller reading on sees the same text after it.
TEST(NumberOverflow, CursorEndsAfterTheWholeNumber) {
    const std::string text = std::string(k2To64) + "x7";
    const char* cursor = text.c_str();
    EXPECT_EQ(parse_digits(cursor), kNone);
    EXPECT_EQ(cursor, text.c_str() + 21);
    EXPECT_EQ(parse_digits(cursor), 7u);

    const std::string grouped = "-18,446,744,073,709,551,616 5";
    cursor = grouped.c_str() + 1;
    EXPECT_EQ(parse_unsigned(cursor), kNone);
    EXPECT_EQ(cursor, grouped.c_str() + 28);
    EXPECT_EQ(parse_unsigned(cursor), 5u);
}

TEST(NumberOverflow, ApplySign) {
    EXPECT_EQ(apply_sign(false, uint64_t(kMax64)), kMax64);
    EXPECT_EQ(apply_sign(false, k2To63), kNone);
    EXPECT_EQ(apply_sign(true, k2To63), kMin64);
    EXPECT_EQ(apply_sign(true, k2To63 + 1), kNone);
    EXPECT_EQ(apply_sign(true, kMax), kNone);
    EXPECT_EQ(apply_sign(true, 0), 0);
}

TEST(NumberOverflow, SizeParsers) {
    struct Case {
        const char* text;
        std::optional<uint64_t> decimal_units;  // parse_size_with_suffix
        std::optional<uint64_t> binary_units;   // parse_binary_size
    };
    const Case cases[] = {
        {k2To64Minus1, kMax, kMax},
        {k2To64, kNone, kNone},
        {kOverlong, kNone, kNone},
        {kInt64MaxPlus1, k2To63, k2To63},
        // No sign in this grammar: a "-" is no digit.
        {kInt64Min, 0, 0},
        {"-18446744073709551616", 0, 0},
        // The unit's product must fit too.
        {"18446744073709551k", 18446744073709551000u, kNone},
        {"18446744073709552k", kNone, kNone},
        {"18446744073709551615K", kNone, kNone},
        {"18446744073709t", kNone, kNone},
        {"18446744t", 18446744000000000000u, kNone},
        {"16777215t", 16777215000000000000u, uint64_t(16777215) << 40},
        {"15E", 15, uint64_t(15) << 60},
        {"16E", 16, kNone},
        {"16383P", 16383, uint64_t(16383) << 50},
        {"16383.5P", 16383, (uint64_t(16383) << 50) + (uint64_t(1) << 49)},
        {"16384P", 16384, kNone},
        {"16383.99999999999999999P", 16383, kNone},  // the rounded-up fraction reaches 2^64
        {"9,223,372,036,854,775,808", 9, 9},          // no separators in this grammar
        {"18,446,744,073,709,551,616K", 18, 18},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parse_size_with_suffix(c.text), c.decimal_units);
        EXPECT_EQ(parse_binary_size(c.text), c.binary_units);
    }
}

// The console readers: read_int and read_size are signed, the unsigned range
// questions take 0 ... 2^64 - 1 and a negative answer of the signed range in
// its two's complement, read_size_decimal is an unsigned size.
TEST(NumberOverflow, ConsoleReaders) {
    struct Case {
        const char* line;
        std::optional<int64_t> read_int;
        std::optional<uint64_t> int_question;  // scan_int_range over the whole range
        std::optional<int64_t> read_size;
        std::optional<uint64_t> size_question;  // scan_size_range over the whole range
        std::optional<uint64_t> decimal_size;   // read_size_decimal
    };
    const Case cases[] = {
        {k2To64Minus1, kNone, kMax, kNone, kMax, kMax},
        {k2To64, kNone, kNone, kNone, kNone, kNone},
        {kOverlong, kNone, kNone, kNone, kNone, kNone},
        // No sign in the grammar of read_size_decimal: a negative size is no size.
        {"-18446744073709551615", kNone, kNone, kNone, kNone, kNone},
        {kInt64Min, kMin64, k2To63, kMin64, k2To63, kNone},
        {"-9223372036854775809", kNone, kNone, kNone, kNone, kNone},
        {"9223372036854775807", kMax64, uint64_t(kMax64), kMax64, uint64_t(kMax64), uint64_t(kMax64)},
        {kInt64MaxPlus1, kNone, k2To63, kNone, k2To63, k2To63},
        {"-1", -1, kMax, -1, kMax, kNone},
        // Units: the product must fit the same ranges; the plain integer
        // grammar has none, so a unit makes the line no number there.
        {"8E", kNone, kNone, kNone, k2To63, k2To63},
        {"-8E", kNone, kNone, kMin64, k2To63, kNone},
        {"-8,E", kNone, kNone, kMin64, k2To63, kNone},
        {"16E", kNone, kNone, kNone, kNone, kNone},
        {"18446744073709551t", kNone, kNone, kNone, kNone, kNone},
        // Thousands separators count only for the size grammar with units.
        {"18,446,744,073,709,551,615", kNone, kNone, kNone, kMax, kNone},
        {"18,446,744,073,709,551,616", kNone, kNone, kNone, kNone, kNone},
        {"9,223,372,036,854,775,807", kNone, kNone, kMax64, uint64_t(kMax64), kNone},
        {"-9,223,372,036,854,775,808", kNone, kNone, kMin64, k2To63, kNone},
        {"-9,223,372,036,854,775,809", kNone, kNone, kNone, kNone, kNone},
    };
    // A refused answer is asked again after its reason; the second answer
    // "7" then ends the question (no case above reads as 7).
    auto question = [](const char* line, uint64_t (*scan)(std::string_view, uint64_t, uint64_t, char))
        -> std::optional<uint64_t> {
        ConsoleCapture capture(std::string(line) + "\n7\n", false);
        const uint64_t value = scan("n: ", 0, kMax, ' ');
        if (capture.output() == "n: ") return value;
        EXPECT_TRUE(capture.output() == "n: Out of range: 0 to 18,446,744,073,709,551,615\nn: " ||
                    capture.output() == "n: Not a number\nn: ")
            << capture.output();
        return kNone;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const std::string input = std::string(c.line) + "\n";
        {
            ConsoleCapture capture(input, false);
            EXPECT_EQ(Console::read_int(' '), c.read_int);
        }
        {
            ConsoleCapture capture(input, false);
            EXPECT_EQ(Console::read_size(' '), c.read_size);
        }
        {
            ConsoleCapture capture(input, false);
            EXPECT_EQ(Console::read_size_decimal(' '), c.decimal_size);
        }
        EXPECT_EQ(question(c.line, Console::scan_int_range), c.int_question);
        EXPECT_EQ(question(c.line, Console::scan_size_range), c.size_question);
    }
}

// The prompts without a range ask again too, and the signed range question
// refuses what its type cannot hold.
TEST(NumberOverflow, PromptsAskAgain) {
    {
        ConsoleCapture capture(std::string(kInt64MaxPlus1) + "\n-3\n", false);
        EXPECT_EQ(Console::prompt_int("i: ", ' '), -3);
        EXPECT_EQ(capture.output(), "i: Out of range: -9,223,372,036,854,775,808 to 9,223,372,036,854,775,807\ni: ");
    }
    {
        ConsoleCapture capture("8E\n-8E\n", false);
        EXPECT_EQ(Console::prompt_size_int("s: ", ' '), kMin64);
        EXPECT_EQ(capture.output(), "s: Out of range: -9,223,372,036,854,775,808 to 9,223,372,036,854,775,807\ns: ");
    }
    {
        ConsoleCapture capture("16E\n15.5E\n", false);
        EXPECT_EQ(Console::prompt_size("Bytes: ", ' '), (uint64_t(31) << 59));
        EXPECT_EQ(capture.output(), "Bytes: Out of range: 0 to 18,446,744,073,709,551,615\nBytes: ");
    }
    {
        ConsoleCapture capture(std::string(k2To64Minus1) + "\n" + kInt64Min + "\n", false);
        EXPECT_EQ(Console::scan_int_range_signed("p: ", kMin64, kMax64, ' '), kMin64);
        EXPECT_EQ(capture.output(), "p: Out of range: -9,223,372,036,854,775,808 to 9,223,372,036,854,775,807\np: ");
    }
}

// The option values: signed values in the signed range, flags whenever the
// number fits in 64 bits.
TEST(NumberOverflow, OptionValues) {
    struct Case {
        const char* value;
        std::optional<int64_t> signed_value;
        std::optional<bool> flag;
    };
    const Case cases[] = {
        {k2To64Minus1, kNone, true},
        {k2To64, kNone, kNone},
        {kOverlong, kNone, kNone},
        {"-18446744073709551615", kNone, true},
        {"-18446744073709551616", kNone, kNone},
        {kInt64Min, kMin64, true},
        {"-9223372036854775809", kNone, true},
        {"9223372036854775807", kMax64, true},
        {kInt64MaxPlus1, kNone, true},
        {"9223372036854775807k", kNone, kNone},
        {"-9223372036854775k", -9223372036854775000, true},
        {"18446744073709551t", kNone, kNone},
        {"18446744t", kNone, true},
        {"18,446,744,073,709,551,616", kNone, kNone},  // no separators in option values
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(read_option_value(c.value), c.signed_value);
        EXPECT_EQ(read_option_flag(c.value), c.flag);
    }
}

// An option whose number does not fit ends the program as an invalid
// parameter naming the whole argument; nothing is set from it.
TEST(NumberOverflow, OptionsRefuseWhatDoesNotFit) {
    using Handler = void (*)(CommandLine::ArgumentList&);
    struct Case {
        const char* argument;
        Handler handler;
    };
    const Case cases[] = {
        {"pause:4294967296", option_pause},
        {"pause:-2147483649", option_pause},
        {"pause:18446744073709551615", option_pause},
        {"priority:4294967296", option_priority},
        {"priority:2147483648", option_priority},
        {"priority:18446744073709551615", option_priority},
        {"priority:-18446744073709551616", option_priority},
        {"colors:18446744073709551616", option_colors},
        {"colors:9223372036854775808", option_colors},
        {"PII:-9223372036854775809", option_pii},
        {"PII:18446744073709551615", option_pii},
        {"-M:16E", [](CommandLine::ArgumentList& args) {
             MemoryRequest record;
             option_memory(args, record);
         }},
        {"-M:18446744073709551616", [](CommandLine::ArgumentList& args) {
             MemoryRequest record;
             option_memory(args, record);
         }},
        {"-minIO:16384P", [](CommandLine::ArgumentList& args) {
             MinIoSetting record;
             option_min_io(args, record);
         }},
        {"-verify:18446744073709551616", [](CommandLine::ArgumentList& args) {
             bool verify = false;
             option_verify(args, verify, nullptr);
         }},
        {"-verify:-20000000T", [](CommandLine::ArgumentList& args) {
             bool verify = false;
             option_verify(args, verify, nullptr);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.argument);
        auto result = test::run_in_child([&c] {
            Console::color_enabled = false;
            pause_level = -2;
            pause_on_exit = false;
            thread_priority_level = 5;
            const char* argv[] = {"kalvenor", c.argument};
            CommandLine::ArgumentList args(2, argv);
            c.handler(args);
            Console::print("SET " + std::to_string(thread_priority_level) + " " + std::to_string(pause_level) + "\n");
        });
        EXPECT_EQ(result.exit_code, 1);
        EXPECT_EQ(result.output, "\nInvalid Parameter: " + std::string(c.argument) + "\n\x1b[39;49m");
    }
}

// The edges that fit keep their values.
TEST(NumberOverflow, OptionsKeepTheEdgesThatFit) {
    const int32_t saved_priority = thread_priority_level;
    const int32_t saved_pause = pause_level;
    const bool saved_pause_on_exit = pause_on_exit;
    const char* argv[] = {"kalvenor", "priority:2147483647", "priority:-2147483648", "pause:-2147483648",
                          "pause:2147483647"};
    CommandLine::ArgumentList args(5, argv);
    option_priority(args);
    EXPECT_EQ(thread_priority_level, std::numeric_limits<int32_t>::max());
    option_priority(args);
    EXPECT_EQ(thread_priority_level, std::numeric_limits<int32_t>::min());
    option_pause(args);
    EXPECT_EQ(pause_level, std::numeric_limits<int32_t>::min());
    option_pause(args);
    EXPECT_EQ(pause_level, std::numeric_limits<int32_t>::max());
    thread_priority_level = saved_priority;
    pause_level = saved_pause;
    pause_on_exit = saved_pause_on_exit;

    const char* sizes[] = {"kalvenor", "-M:18446744073709551615", "-minIO:16383.5P"};
    CommandLine::ArgumentList size_args(3, sizes);
    MemoryRequest memory;
    option_memory(size_args, memory);
    EXPECT_EQ(memory.requested_memory, MAX_REQUESTED_MEMORY);
    MinIoSetting min_io;
    option_min_io(size_args, min_io);
    EXPECT_EQ(min_io.min_io_size, uint64_t(kMax64));
}

}  // namespace
}  // namespace kvp
