#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "core/console_colours.h"
#include "support/child_process.h"
#include "support/console_capture.h"
#include "core/console.h"
#include "core/console_input.h"
#include "core/fatal.h"
#include "core/value_set.h"

namespace {

using kvp::test::ConsoleCapture;
namespace Console = kvp::Console;

using namespace kvp::test::colours;

constexpr uint64_t KiB = uint64_t(1) << 10;
constexpr uint64_t GiB = uint64_t(1) << 30;

TEST(ConsoleRead, LinesThenEmptyLinesAtEndOfInput) {
    ConsoleCapture capture("hello\n\nlast", false);
    EXPECT_EQ(Console::read_line('T'), "hello");
    EXPECT_EQ(Console::read_line('T'), "");
    EXPECT_FALSE(kvp::ConsoleIO::backend().input_ended());
    EXPECT_EQ(Console::read_line('T'), "last");
    EXPECT_TRUE(kvp::ConsoleIO::backend().input_ended());
    EXPECT_EQ(Console::read_line('T'), "");
    EXPECT_EQ(Console::read_line('T'), "");
    EXPECT_EQ(capture.output(), "");
}

TEST(ConsoleRead, EchoColorAroundTheRead) {
    ConsoleCapture capture("x\ny\n", true);
    Console::read_line('T');
    EXPECT_EQ(capture.take(), kTeal + kWhite);
    Console::read_line(' ');
    EXPECT_EQ(capture.take(), "");
}

TEST(ConsoleRead, PromptLineChangesTheCallersLabel) {
    ConsoleCapture capture("answer\nother\n", true);
    std::string label = "Path";
    EXPECT_EQ(Console::prompt_line(label, 'T'), "answer");
    EXPECT_EQ(label, "Path: ");
    EXPECT_EQ(capture.take(), kWhite + "Path: " + kTeal + kWhite);

    EXPECT_EQ(Console::prompt_line(std::string_view("Name"), ' '), "other");
    EXPECT_EQ(capture.take(), "Name: ");
}

// A path as a user types it: blanks around it and one pair of quotes around
// the whole go; what stands inside stays as typed.
TEST(ConsoleRead, TypedPathsLoseTheirQuotesAndSurroundingBlanks) {
    const std::pair<const char*, const char*> cases[] = {
        {"Pi - 20261219.txt", "Pi - 20261219.txt"},
        {"Pi.txt   ", "Pi.txt"},
        {"  Pi.txt\t\r", "Pi.txt"},
        {"\"Pi - 2026.txt\"", "Pi - 2026.txt"},
        {"'Pi - 2026.txt'", "Pi - 2026.txt"},
        {"  \"  spaced  \"  ", "  spaced  "},
        {"\"\"", ""},
        {"   ", ""},
        // Unmatched or inner quotes are part of the name.
        {"\"Pi.txt", "\"Pi.txt"},
        {"\"Pi.txt'", "\"Pi.txt'"},
        {"a \"b\" c", "a \"b\" c"},
        {"\"", "\""},
    };
    for (const auto& [typed, path] : cases) EXPECT_EQ(Console::typed_path(typed), path) << typed;

    ConsoleCapture capture("\"out folder/x.txt\" \nname \n", false);
    EXPECT_EQ(Console::read_path('T'), "out folder/x.txt");
    EXPECT_EQ(Console::prompt_path("Path", ' '), "name");
    EXPECT_EQ(capture.output(), "Path: ");
}

struct IntCase {
    const char* line;
    std::optional<int64_t> value;
};

TEST(ConsoleRead, ReadInt) {
    const IntCase cases[] = {
        {"42", 42},  {"-7", -7},       {"", 0},  {"-0", 0},
        // A line that is not wholly a number is no answer.
        {"abc", std::nullopt}, {"12abc", std::nullopt}, {" 5", std::nullopt}, {"5 ", std::nullopt},
        {"-", std::nullopt}, {"3 apples", std::nullopt}, {"+4", std::nullopt}, {"1,000", std::nullopt},
        {"--3", std::nullopt},
        {"18446744073709551615", std::nullopt},  // beyond the signed range
    };
    for (const IntCase& c : cases) {
        ConsoleCapture capture(std::string(c.line) + "\n", false);
        EXPECT_EQ(Console::read_int(' '), c.value) << '"' << c.line << '"';
    }
}

TEST(ConsoleRead, ReadSize) {
    const IntCase cases[] = {
        {"1G", int64_t(GiB)},
        {"1 G", int64_t(GiB)},
        {"1,G", int64_t(GiB)},
        {"1   G", int64_t(GiB)},
        {"5m", 5000000},
        {"3k", std::nullopt},  // k is no unit of this grammar
        {"-2K", -2 * int64_t(KiB)},
        {" 5G", std::nullopt},
        {"5GB", std::nullopt},
        {"1.5G", std::nullopt},
        {",5", std::nullopt},
        {"1,024", 1024},
        {"2b", 2000000000},
        {"7t", 7000000000000},
        {"1E", int64_t(1) << 60},
        {"16E", std::nullopt},  // does not fit in 64 bits
        {"1P", int64_t(1) << 50},
        {"3T", int64_t(3) << 40},
        {"4M", 4 << 20},
        {"12x", std::nullopt},
        {"", 0},
    };
    for (const IntCase& c : cases) {
        ConsoleCapture capture(std::string(c.line) + "\n", false);
        EXPECT_EQ(Console::read_size(' '), c.value) << '"' << c.line << '"';
    }
}

struct SizeCase {
    const char* line;
    std::optional<uint64_t> value;
};

TEST(ConsoleRead, ReadSizeDecimal) {
    const SizeCase cases[] = {
        {"1.5G", GiB + GiB / 2},
        {"1.5 k", KiB + KiB / 2},
        {"1.9", 1},
        {"-5", std::nullopt},
        {"1.5GB", GiB + GiB / 2},
        {"768mb", 768 * (uint64_t(1) << 20)},
        {"1.5GBx", std::nullopt},
        {"7B", std::nullopt},  // a byte letter only after a unit
        {".5G", std::nullopt},
        {"2 x", std::nullopt},
        {"2g", 2 * GiB},
        {"0.5K", 512},
        {"0.0005k", 1},  // 0.512 rounds to 1
        {"0.0004k", 0},  // 0.4096 rounds to 0
        {"3.25 M", 3 * (uint64_t(1) << 20) + (uint64_t(1) << 18)},
        {"1,5G", std::nullopt},  // no "," accepted
        {"7", 7},
        {"1e", uint64_t(1) << 60},
        {"", 0},
    };
    for (const SizeCase& c : cases) {
        ConsoleCapture capture(std::string(c.line) + "\n", false);
        EXPECT_EQ(Console::read_size_decimal(' '), c.value) << '"' << c.line << '"';
    }
}

struct RangeCase {
    const char* input;
    uint64_t lo;
    uint64_t hi;
    uint64_t value;
    const char* output;  // the prompts and the reasons between them
};

TEST(ConsoleRange, AsksAgainWithTheReasonUntilInRange) {
    const RangeCase cases[] = {
        {"0\n9\nabc\n3\n", 1, 5, 3, "n: Out of range: 1 to 5\nn: Out of range: 1 to 5\nn: Not a number\nn: "},
        {"3 apples\n3\n", 1, 5, 3, "n: Not a number\nn: "},  // not wholly a number: asked again
        {"-\n3\n", 1, 5, 3, "n: Not a number\nn: "},
        {"\n", 0, 5, 0, "n: "},
        // A typed empty line is 0; only the end of the input's is nobody's.
        {"\n2\n", 1, 5, 2, "n: Out of range: 1 to 5\nn: "},
        {"-1\n2\n", 0, (uint64_t(1) << 63) - 1, 2, "n: Out of range: 0 to 9,223,372,036,854,775,807\nn: "},
        {"-1\n", 0, UINT64_MAX, UINT64_MAX, "n: "},
        // Past 64 bits is a number all the same, only too large.
        {"99999999999999999999\n4\n", 1, 5, 4, "n: Out of range: 1 to 5\nn: "},
        {"5\n", 5, 5, 5, "n: "},
        {"3000000000\n1000\n", 1000, 1000000, 1000, "n: Out of range: 1,000 to 1,000,000\nn: "},
    };
    for (const RangeCase& c : cases) {
        SCOPED_TRACE(c.input);
        ConsoleCapture capture(c.input, false);
        EXPECT_EQ(Console::scan_int_range("n: ", c.lo, c.hi, 'T'), c.value);
        EXPECT_EQ(capture.output(), c.output);
    }
}

// The same reasons for a menu that reads its own lines; the end of the
// input's empty line has none.
TEST(ConsoleRange, AnswersOfAMenusOwnLines) {
    struct Case {
        const char* line;
        std::optional<uint64_t> value;
        const char* output;
    };
    const Case cases[] = {
        {"2", 2, ""},        {"", 0, ""},
        {"7", std::nullopt, "Out of range: 0 to 4\n"},
        {"x", std::nullopt, "Not a number\n"},
        {"-1", std::nullopt, "Out of range: 0 to 4\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        ConsoleCapture capture("more\n", false);
        EXPECT_EQ(Console::answer_in_range(c.line, 0, 4, 'T'), c.value);
        EXPECT_EQ(capture.output(), c.output);
    }
    ConsoleCapture capture("9\n", false);
    EXPECT_EQ(Console::answer_in_range_signed("-9", -5, 5, 'T'), std::nullopt);
    EXPECT_EQ(Console::answer_in_range_signed("-3", -5, 5, 'T'), -3);
    EXPECT_EQ(capture.take(), "Out of range: -5 to 5\n");
    EXPECT_EQ(Console::read_line('T'), "9");
    EXPECT_EQ(Console::read_line('T'), "");  // the input has ended
    EXPECT_EQ(Console::answer_in_range("", 1, 4, 'T'), std::nullopt);
    EXPECT_EQ(Console::answer_in_range("7", 1, 4, 'T'), std::nullopt);
    EXPECT_EQ(capture.take(), "Out of range: 1 to 4\n");
}

TEST(ConsoleRange, ColorsOfOneAttempt) {
    ConsoleCapture capture("2\n", true);
    EXPECT_EQ(Console::scan_int_range("option: ", 0, 4, 'T'), 2u);
    EXPECT_EQ(capture.take(), kWhite + "option: " + kTeal + kWhite + kWhite + kWhite);
    capture.set_input("2\n");
    EXPECT_EQ(Console::scan_int_range("option: ", 0, 4, ' '), 2u);
    EXPECT_EQ(capture.take(), "option: ");
    // A reason is red; the prompt after it white again. The blank letter
    // leaves the colours alone there too.
    capture.set_input("9\n2\n");
    EXPECT_EQ(Console::scan_int_range("option: ", 0, 4, 'T'), 2u);
    EXPECT_EQ(capture.take(), kWhite + "option: " + kTeal + kWhite + kWhite + kRed + "Out of range: 0 to 4\n" + kWhite +
                                  "option: " + kTeal + kWhite + kWhite + kWhite);
    capture.set_input("9\n2\n");
    EXPECT_EQ(Console::scan_int_range("option: ", 0, 4, ' '), 2u);
    EXPECT_EQ(capture.take(), "option: Out of range: 0 to 4\noption: ");
}

TEST(ConsoleRange, SignedAndSizeReaders) {
    {
        ConsoleCapture capture("-9\n-3\n", false);
        EXPECT_EQ(Console::scan_int_range_signed("p: ", -5, 5, ' '), -3);
        EXPECT_EQ(capture.output(), "p: Out of range: -5 to 5\np: ");
    }
    {
        ConsoleCapture capture("5\n1e3\n20E\n1K\n", false);
        EXPECT_EQ(Console::scan_size_range("s: ", 1000, 2000, ' '), 1024u);
        EXPECT_EQ(capture.output(), "s: Out of range: 1,000 to 2,000\ns: Not a number\ns: Out of range: 1,000 to "
                                    "2,000\ns: ");
    }
    {
        ConsoleCapture capture("1.5q\n1.5k\n", false);
        EXPECT_EQ(Console::prompt_size("size: ", 'T'), 1536u);
        EXPECT_EQ(capture.output(), "size: Not a number\nsize: ");
    }
    {
        ConsoleCapture capture("1.5k\n", false);
        EXPECT_EQ(Console::prompt_size("size: ", 'T'), 1536u);
        EXPECT_EQ(capture.output(), "size: ");
    }
    {
        ConsoleCapture capture("-12\n", true);
        EXPECT_EQ(Console::prompt_int("i: ", 'T'), -12);
        EXPECT_EQ(capture.output(), kWhite + "i: " + kTeal + kWhite + kWhite);
    }
}

// A refusal states what is taken: a set of spans is listed as a sentence
// names it, one span as a range.
TEST(ConsoleRange, TheValuesTakenAreStatedAsTheyAreTaken) {
    struct Case {
        kvp::ValueSet values;
        const char* text;
        std::vector<uint64_t> taken;
        std::vector<uint64_t> refused;
    };
    const Case cases[] = {
        {{{0, 4}}, "0 to 4", {0, 4}, {5}},
        {{{0, 9}, {20, 21}}, "0 to 9, 20 or 21", {0, 9, 20, 21}, {10, 19, 22}},
        {{{1, 1}, {3, 5}, {20, 21}}, "1, 3 to 5, 20 or 21", {1, 3, 5, 20, 21}, {0, 2, 6, 19, 22}},
        {{{0, 0, "one file"}, {1000000, 1000000000000050}},
         "0 (one file) or 1,000,000 to 1,000,000,000,000,050",
         {0, 1000000, 1000000000000050},
         {1, 999999, 1000000000000051}},
        {{{UINT64_MAX - 1, UINT64_MAX}}, "18,446,744,073,709,551,614 to 18,446,744,073,709,551,615", {UINT64_MAX}, {0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(c.values.text(), c.text);
        for (uint64_t value : c.taken) EXPECT_TRUE(c.values.contains(value)) << value;
        for (uint64_t value : c.refused) EXPECT_FALSE(c.values.contains(value)) << value;
    }
}

// A menu whose numbers have gaps refuses a number past its ends naming
// every option, and gives one in a gap back for the menu to ignore; a size
// prompt whose caller checks further states the values the caller takes.
TEST(ConsoleRange, AMenuWithGapsAndAPromptCheckedFurtherStateWhatIsTaken) {
    {
        ConsoleCapture capture("22\n-1\n15\n", false);
        EXPECT_EQ(Console::scan_option(kvp::ValueSet{{0, 9}, {20, 21}}), 15u);
        const std::string reason = "option: Out of range: 0 to 9, 20 or 21\n";
        EXPECT_EQ(capture.output(), reason + reason + "option: ");
    }
    {
        ConsoleCapture capture("9\n", false);
        EXPECT_EQ(Console::scan_option(kvp::ValueSet{{1, 9}, {20, 21}}), 9u);
    }
    {
        // 5 is the caller's to refuse; only a count past 64 bits is the prompt's.
        const kvp::ValueSet taken{{100, 1000}};
        ConsoleCapture capture("99999999999999999999999\n5\n", false);
        EXPECT_EQ(Console::scan_size_range("d: ", 0, UINT64_MAX, ' ', taken), 5u);
        EXPECT_EQ(capture.output(), "d: Out of range: 100 to 1,000\nd: ");
    }
}

// A reader told the values it takes reads counts: a negative answer is below
// them, even over the whole unsigned range where its two's complement would
// pass; "-0" is 0. The plain readers keep the two's complement.
TEST(ConsoleRange, AReaderOfTakenValuesRefusesANegativeAnswer) {
    using Reader = uint64_t (*)(std::string_view, uint64_t, uint64_t, char, const kvp::ValueSet&);
    const Reader readers[] = {Console::scan_int_range, Console::scan_size_range};
    const kvp::ValueSet taken{{0, 0, "off"}, {84, UINT64_MAX}};
    for (Reader reader : readers) {
        for (const char* negative : {"-5", "-1", "-9223372036854775808"}) {
            SCOPED_TRACE(negative);
            ConsoleCapture capture(std::string(negative) + "\n-0\n", false);
            EXPECT_EQ(reader("d: ", 0, UINT64_MAX, ' ', taken), 0u);
            EXPECT_EQ(capture.output(), "d: Out of range: 0 (off) or 84 to 18,446,744,073,709,551,615\nd: ");
        }
    }
    ConsoleCapture capture("-5\n", false);
    EXPECT_EQ(Console::scan_int_range("d: ", 0, UINT64_MAX, ' '), UINT64_MAX - 4);
}

TEST(ConsoleRange, InRangeAnswerAtEndOfInputIsAccepted) {
    ConsoleCapture capture("", false);
    EXPECT_EQ(Console::scan_int_range("n: ", 0, 3, ' '), 0u);
    EXPECT_EQ(Console::scan_size_range("n: ", 0, 3, ' '), 0u);
    EXPECT_EQ(Console::scan_int_range_signed("n: ", -1, 1, ' '), 0);
}

// A closed input can never bring an answer in range: the reader ends the
// program instead of asking forever.
TEST(ConsoleRange, EndOfInputOutOfRangeEndsTheProgram) {
    using Reader = void (*)();
    const Reader readers[] = {
        [] { Console::scan_int_range("n: ", 1, 5, ' '); },
        [] { Console::scan_int_range_signed("n: ", 1, 5, ' '); },
        [] { Console::scan_size_range("n: ", 1, 5, ' '); },
    };
    for (Reader reader : readers) {
        auto result = kvp::test::run_in_child(
            [reader] {
                Console::color_enabled = true;
                kvp::pause_on_exit = false;
                reader();
            },
            "9\n");
        EXPECT_EQ(result.exit_code, 1);
        EXPECT_EQ(result.output, "n: Out of range: 1 to 5\nn: \n\n" + kRed + "Unexpected end of input.\n" + kWhite +
                                     "\n\n" + kReset);
    }
}

TEST(ConsolePause, ReadsOneLineAndReturnsAtEndOfInput) {
    {
        ConsoleCapture capture("", true);
        Console::pause('w');
        EXPECT_EQ(capture.take(), kWhite + "Press ENTER to continue . . ." + kTeal + kWhite);
    }
    {
        // A level at which a pause reads (the tests run at -2, where none does).
        ConsoleCapture capture("whatever is typed\nnext\n", false);
        kvp::pause_level = -1;
        Console::pause(' ');
        kvp::pause_level = -2;
        EXPECT_EQ(capture.output(), "Press ENTER to continue . . .");
        EXPECT_EQ(Console::read_line(' '), "next");
    }
}

}  // namespace
