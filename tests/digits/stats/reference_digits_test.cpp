/*
 * Tests the spot check that compares computed digits with a reference file, from the parsing of
 * one line to the search for the file. The search tests write digits to a text file, get a reader
 * from the closed writer, place reference files around a made-up executable folder and compare
 * both the result and the console text. The result is the last good position, the negated position
 * of the first mismatch, or 0 when nothing could be checked. All files land in the working folder,
 * so each search test uses a folder name of its own.
 */
#include "digits/stats/reference_digits.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "console_capture.h"
#include "core/console.h"
#include "digits/files/text_digit_file.h"
#include "digits/text/pi_text.h"
#include "platform/parallel/parallel_framework.h"

namespace {

using kvp::ReferenceDigits;
using kvp::test::ConsoleCapture;

// Replaces a file that already exists, which lets a test swap its reference file between checks.
// Binary mode keeps carriage returns and the byte order mark as written, and the temporary stream
// is closed at the end of its statement, so the text can be read right after the call.
void write_file(const std::string& path, const std::string& text) {
    const std::filesystem::path folder = std::filesystem::path(path).parent_path();
    // A bare file name has an empty parent path, and then there is no folder to create.
    if (!folder.empty()) std::filesystem::create_directories(folder);
    std::ofstream(path, std::ios::binary) << text;
}

// A reader over "3." + the digits, written and read back as a text digit file.
std::unique_ptr<kvp::BasicDigitReader> digits_reader(const std::string& text) {
    // Each reader gets its own file: writers never reuse a name.
    static int files = 0;
    kvp::BasicTextWriter writer("computed" + std::to_string(files++) + ".txt", "3.", 10, false);
    std::vector<char> values;
    // The writer got "3." as its own argument, so only the digits after it are stored, as values 0
    // to 9 and not as characters.
    for (char c : text.substr(2)) values.push_back(static_cast<char>(c - '0'));
    const uint64_t bytes = kvp::text_file_buffer_size(values.size(), 1 << 20);
    // Aligned to 4096, as the digit files want their scratch.
    std::unique_ptr<char, decltype(&std::free)> scratch(static_cast<char*>(std::aligned_alloc(4096, bytes)),
                                                        &std::free);
    kvp::SequentialParallelizer sequential;
    writer.store_digits(values.data(), 0, values.size(), {scratch.get(), bytes}, sequential, 1);
    // Closing the writer yields the reader, so the digits must all be stored before this.
    return writer.close_and_get_basic_reader();
}

// Pi to a million digits, from MPFR, made once.
const std::string& pi_million() {
    // Tests share this text, and one that needs wrong digits changes a copy.
    static const std::string text = kvp::test::pi_text(10, 1000000);
    return text;
}

// The ten digits of the text ending at 1-based position p, as the file line.
std::string entry_line(const std::string& text, uint64_t p) {
    // Position p lies at index p + 1, after the two characters "3.", so its ten digits start at
    // index p - 8. For p = 10 on Pi the line is "10|1415926535". A p below 10 has no ten digits to
    // give.
    return std::to_string(p) + "|" + text.substr(2 + p - 10, 10) + "\n";
}

// An executable folder of its own for each test, three levels deep so that
// every search folder lies inside the test's working folder.
std::string exe_folder(const std::string& name) {
    // The closing slash is needed, because callers append names such as "Digits/Pi.txt" directly.
    const std::string folder = name + "/bin/x/y/";
    std::filesystem::create_directories(folder);
    return folder;
}

// Only the switch to the colour is added and none back, so expected texts spell out each later
// switch, such as a final colored('w', "").
std::string colored(char color, const std::string& text) {
    return std::string(kvp::Console::color_sequence(color)) + text;
}

struct LineCase {
    const char* line;
    uint64_t position;  // 0: no entry
    uint64_t digits;
};

TEST(ReferenceDigitsTest, ParseLineReadsTheEntryShape) {
    // Commas are dropped wherever they stand, blanks and tabs may surround the bar, and text after
    // the digits is ignored. Missing digits count as 0 but still make an entry. Position 9 is
    // refused and 10 accepted, as an entry covers the ten digits that end at its position. Leading
    // zeros vanish, so 0001234567 is stored as 1234567.
    const LineCase cases[] = {
        {"1000000|5845971935", 1000000, 5845971935},
        {"1,000,000 | 5,845,971,935", 1000000, 5845971935},
        {" \t1,0,00,000\t \t|  \t5845,971935 trailing text", 1000000, 5845971935},
        {"20|0001234567\r", 20, 1234567},
        {"10|", 10, 0},
        {"10 | x123", 10, 0},
        {"9|1234567890", 0, 0},
        {"|1234567890", 0, 0},
        {",,|1234567890", 0, 0},
        {"100 1234567890", 0, 0},
        {"100 x|1234567890", 0, 0},
        {"100", 0, 0},
        {"", 0, 0},
        {"a100|1234567890", 0, 0},
    };
    for (const LineCase& c : cases) {
        ReferenceDigits map;
        ReferenceDigits::parse_line(map, c.line);
        if (c.position == 0) {
            EXPECT_TRUE(map.entries.empty()) << c.line;
        } else {
            // The assertion has to stop the test here, since begin() of an empty map must not be
            // dereferenced.
            ASSERT_EQ(map.entries.size(), 1u) << c.line;
            EXPECT_EQ(map.entries.begin()->first, c.position) << c.line;
            EXPECT_EQ(map.entries.begin()->second, c.digits) << c.line;
        }
    }
}

TEST(ReferenceDigitsTest, DuplicatePositionWarnsAndKeepsTheFirst) {
    // The second argument decides on colour: with false the expected text is plain, with true it
    // holds colour sequences.
    ConsoleCapture capture({}, false);
    ReferenceDigits map;
    ReferenceDigits::parse_line(map, "50|1111111111");
    EXPECT_EQ(capture.take(), "");
    // Both spellings give position 50, so duplicates are found by value and not by text.
    ReferenceDigits::parse_line(map, "5,0 | 2222222222");
    EXPECT_EQ(capture.take(), "\nError parsing digit file: Duplicate entries.\n");
    // The capture was emptied by the last take(), so this shows that a second repeat warns again.
    ReferenceDigits::parse_line(map, "50|3333333333");
    EXPECT_EQ(capture.take(), "\nError parsing digit file: Duplicate entries.\n");
    ASSERT_EQ(map.entries.size(), 1u);
    EXPECT_EQ(map.entries.at(50), 1111111111u);
}

TEST(ReferenceDigitsTest, LoadSplitsAtLineFeedsAndSkipsTheByteOrderMark) {
    // An absent file gives no map, whereas the empty file below gives a map without entries.
    EXPECT_FALSE(ReferenceDigits::load("absent.txt").has_value());

    // The literal is split after the mark because the hexadecimal escape would otherwise take in
    // the digits 30. The text also covers a carriage return, lines without an entry and a last
    // line with no line feed.
    write_file("ref.txt", "\xEF\xBB\xBF" "30|0000000042\r\nheading line\r\n10 | 1415926535\n\n200|7");
    const auto map = ReferenceDigits::load("ref.txt");
    ASSERT_TRUE(map.has_value());
    const std::map<uint64_t, uint64_t> expected{{10, 1415926535}, {30, 42}, {200, 7}};
    EXPECT_EQ(map->entries, expected);

    write_file("empty.txt", "");
    const auto empty = ReferenceDigits::load("empty.txt");
    ASSERT_TRUE(empty.has_value());
    EXPECT_TRUE(empty->entries.empty());
}

TEST(ReferenceDigitsTest, MillionDigitsOfPiAreGoodThroughTheLastEntryInRange) {
    const std::string exe = exe_folder("good");
    const std::string& pi = pi_million();
    auto reader = digits_reader(pi);
    // The entry at 2,000,000 lies beyond the digits and is never read.
    write_file(exe + "Digits/Pi.txt", entry_line(pi, 10) + entry_line(pi, 1000) + entry_line(pi, 1000000) +
                                        "2,000,000 | 1234567890\n");
    ConsoleCapture capture({}, true);
    EXPECT_EQ(kvp::find_reference_digits(*reader, 1000000, "Pi", exe), 1000000);
    EXPECT_EQ(capture.take(), "Spot Check: " + colored('G', "Good through ") + "1,000,000\n" + colored('w', ""));
}

TEST(ReferenceDigitsTest, FirstMismatchEndsTheCheck) {
    const std::string exe = exe_folder("mismatch");
    const std::string& pi = pi_million();
    auto reader = digits_reader(pi);
    std::string wrong = pi;
    // Position 1,000,000 is at index 1000001. Writing '1' over '0' and '0' over anything else
    // makes the digit differ whatever it was.
    wrong[2 + 1000000 - 1] = wrong[2 + 1000000 - 1] == '0' ? '1' : '0';
    // The entry at 100 is right, so the check has to go on past a match to reach the wrong one.
    write_file(exe + "Digits/Pi.txt", entry_line(pi, 100) + entry_line(wrong, 1000000));
    {
        ConsoleCapture capture({}, true);
        EXPECT_EQ(kvp::find_reference_digits(*reader, 1000000, "Pi", exe), -1000000);
        EXPECT_EQ(capture.take(),
                  "Spot Check: " + colored('R', "Mismatch at ") + "1,000,000\n" + colored('w', ""));
    }
    // A leading digit off by one: the later wrong entry is not reached.
    write_file(exe + "Digits/Pi.txt", "20|" + std::to_string(std::stoull(pi.substr(12, 10)) + 1) + "\n" +
                                        entry_line(wrong, 1000000));
    ConsoleCapture capture({}, false);
    // The entry at 20 covers digits 11 to 20, which are 8979323846 in Pi, and was written as
    // 8979323847.
    EXPECT_EQ(kvp::find_reference_digits(*reader, 1000000, "Pi", exe), -20);
    EXPECT_EQ(capture.take(), "Spot Check: Mismatch at 20\n");
}

TEST(ReferenceDigitsTest, LeadingZerosAndAnEntryAtTheLastDigit) {
    const std::string exe = exe_folder("zeros");
    // Digits 11 to 20 are 0001234567; 30 digits in all.
    const std::string text = "3.14159265350001234567" "0000000000";
    auto reader = digits_reader(text);
    // Values are compared as integers, so 1,234,567 matches the digits 0001234567 and a plain 0
    // matches ten zeros. The name passed to the check picks the file, here Const.txt.
    write_file(exe + "Digits/Const.txt", "20|1,234,567\n30|0\n");
    ConsoleCapture capture({}, false);
    EXPECT_EQ(kvp::find_reference_digits(*reader, 30, "Const", exe), 30);
    EXPECT_EQ(capture.take(), "Spot Check: Good through 30\n");
}

TEST(ReferenceDigitsTest, NoFileOrNoEntryInRangeIsUnavailable) {
    const std::string exe = exe_folder("unavailable");
    const std::string& pi = pi_million();
    // One digit less than a million puts the entry at 1,000,000, written further down, just out of
    // range.
    auto reader = digits_reader(pi.substr(0, 2 + 999999));
    {
        ConsoleCapture capture({}, true);
        EXPECT_EQ(kvp::find_reference_digits(*reader, 999999, "Pi", exe), 0);
        EXPECT_EQ(capture.take(), colored('w', "Spot Check") + ": " +
                                      colored('Y', "Unavailable - Digit file not found.\n"));
    }
    write_file(exe + "Digits/Pi.txt", entry_line(pi, 1000000));
    {
        ConsoleCapture capture({}, false);
        EXPECT_EQ(kvp::find_reference_digits(*reader, 999999, "Pi", exe), 0);
        EXPECT_EQ(capture.take(), "Spot Check: Unavailable - No suitable spot check entry.\n");
    }
    // A file that is found but holds no entry gives the same message as one whose entry lies too
    // far out, not the one for a missing file.
    write_file(exe + "Digits/Pi.txt", "no entries here\n");
    ConsoleCapture capture({}, false);
    EXPECT_EQ(kvp::find_reference_digits(*reader, 999999, "Pi", exe), 0);
    EXPECT_EQ(capture.take(), "Spot Check: Unavailable - No suitable spot check entry.\n");
}

TEST(ReferenceDigitsTest, SearchFoldersAreTriedInOrder) {
    const std::string text = "3.1415926535897932384626433832795028841971";
    auto reader = digits_reader(text);
    const std::string exe = exe_folder("order");
    // Each folder's file matches through a different position, so the result
    // names the file that was used.
    auto check = [&](int64_t expected) {
        ConsoleCapture capture({}, false);
        EXPECT_EQ(kvp::find_reference_digits(*reader, 40, "Pi", exe), expected);
    };
    // Files are added from the last folder searched to the first and none is removed, so each new
    // one must take precedence over those before it. From order/bin/x/y/, three steps up lead to
    // order/ and two to order/bin/.
    write_file("order/Digits/Pi.txt", entry_line(text, 13));  // ../../../Digits/
    check(13);
    write_file("order/bin/Digits/Pi.txt", entry_line(text, 12));  // ../../Digits/
    check(12);
    write_file(exe + "Digits/Pi.txt", entry_line(text, 11));
    check(11);
    write_file(exe + "Binaries/Digits/Pi.txt", entry_line(text, 10));
    check(10);
}

}  // namespace
