// The digit viewer's menus over text and compressed files: the extension
// rules, the range view's layout and bounds, search folders, statistics rows,
// compressed files cut, edited or damaged (refused by name by a view or
// statistics over part of them) and the end of input at every prompt.
#include "digits/viewer/digit_viewer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/exceptions.h"
#include "core/text_format.h"
#include "core/version.h"
#include "digits/files/text_digit_file.h"
#include "support/child_process.h"
#include "support/console_capture.h"
#include "viewer_fixture.h"

namespace kvp::viewer_test {
namespace {

using DigitViewerMenu = ViewerFolder;

struct ExtensionCase {
    const char* path;
    const char* message;
};

TEST_F(DigitViewerMenu, RefusesPathsWithoutAKnownExtensionBeforeOpeningAnything) {
    const ExtensionCase cases[] = {
        {"digits.TXT", "Unrecognized Extension: .TXT"},
        {"digits", "No Extension found."},
        {"./digits", "Unrecognized Extension: ./digits"},
        {"pi.kqd.bak", "Unrecognized Extension: .bak"},
    };
    for (const ExtensionCase& c : cases) {
        SCOPED_TRACE(c.path);
        try {
            run_viewer(std::string(c.path) + "\n");
            ADD_FAILURE() << "no exception";
        } catch (const FileIO::FileException& e) {
            EXPECT_EQ(e.function, "Menu_DigitViewer()");
            EXPECT_EQ(e.message, c.message);
            EXPECT_EQ(e.path, c.path);
        }
    }
}

TEST_F(DigitViewerMenu, TextFileMenuShowsTheFileAndItsOptions) {
    write_text_file("pi.txt", decimal_text(1234));
    const std::string out = run_viewer("pi.txt\n0\n1\n1\n");
    const std::string expected_start = "\n\n\nKalvenor Digit Viewer v" + std::string(version_dotted) +
                                       "\nEnter the path of the file (include .txt or .kqd extensions):\n";
    EXPECT_EQ(out.substr(0, expected_start.size()), expected_start);
    EXPECT_NE(out.find("\n\nText File\n\nFirst Digits:\n3." + decimal_text(1234).substr(0, 62) + "\n\n"),
              std::string::npos);
    EXPECT_NE(out.find("Digits after Decimal Place: 1,234\n"), std::string::npos);
    EXPECT_NE(out.find("What would you like to do?\n\n"
                       "  0     View a small range of digits.\n"
                       "  1     Compute Stats (Digit Counts + Hash).\n"
                       "  2     Extract digits into a .txt file.\n"
                       "  3     Compress digits 1 - N into one or more .kqd files.\n"
                       "  4     Compress a subset of digits into .kqd files.\n"
                       "\nEnter your choice:\noption: \n"
                       "\n\nView a Range of Digits\n\n"),
              std::string::npos);
}

struct LayoutCase {
    uint64_t start;  // 0-based
    const char* text;
    std::string expected;
};

std::string blanks(size_t n) { return std::string(n, ' '); }

TEST(DigitViewerLayout, PrintsFiftyPositionsALineInGroupsOfTen) {
    const std::string placeholders =
        (blanks(10) + " ") + (blanks(10) + " ") + (blanks(10) + " ") + (blanks(10) + " ") + blanks(8);
    const LayoutCase cases[] = {
        {48, "123", placeholders + "12 " + " :  50\n" + "3\n"},
        {0, "14159", "14159\n\n"},
        {0, "1415926535", "1415926535 \n\n"},
        {49, "9", blanks(10 * 4 + 4) + blanks(9) + "9 " + " :  50\n" + "\n"},
        // The line label has separators.
        {999, "7", blanks(49 + 4) + "7 " + " :  1,000\n" + "\n"},
    };
    for (const LayoutCase& c : cases) {
        SCOPED_TRACE(c.start);
        test::ConsoleCapture console({}, false);
        print_digit_range(c.start, c.text, std::string(c.text).size());
        EXPECT_EQ(console.output(), c.expected);
    }
}

TEST(DigitViewerLayout, StopsAtAZeroByteAndColoursEachDigit) {
    {
        test::ConsoleCapture console({}, false);
        print_digit_range(0,
                          "12\0"
                          "34",
                          5);
        EXPECT_EQ(console.output(), "12\n\n");
    }
    test::ConsoleCapture console({}, true);
    print_digit_range(0, "5", 1);
    const std::string out = console.output();
    EXPECT_NE(out.find(std::string(Console::color_sequence('Y')) + "5" + std::string(Console::color_sequence('w'))),
              std::string::npos);
}

TEST_F(DigitViewerMenu, ViewsARangeOfATextFile) {
    const std::string digits = decimal_text(200);
    write_text_file("pi.txt", digits);
    const std::string out = run_viewer("pi.txt\n0\n49\n3\n");
    const std::string placeholders =
        (blanks(10) + " ") + (blanks(10) + " ") + (blanks(10) + " ") + (blanks(10) + " ") + blanks(8);
    const std::string expected = "Starting Digit: Digits to View: \n" + placeholders + digits.substr(48, 2) + " " +
                                 " :  50\n" + digits.substr(50, 1) + "\n";
    ASSERT_GE(out.size(), expected.size());
    EXPECT_EQ(out.substr(out.size() - expected.size()), expected);
}

TEST_F(DigitViewerMenu, ViewsHexadecimalDigitsAsLetters) {
    test::write_whole_file("pi.txt", "3.243f6a8885a308d313198a2e");
    const std::string out = run_viewer("pi.txt\n0\n1\n16\n");
    EXPECT_NE(out.find("Digits after Decimal Place: 24\n"), std::string::npos);
    EXPECT_NE(out.find("Digits to View: \n243f6a8885 a308d3\n\n"), std::string::npos);
}

// A text file of digits only opens with its first byte as digit 1; its
// radix is asked only when its first block does not tell it.
TEST_F(DigitViewerMenu, AFileOfDigitsOnlyOpensWithItsFirstByteAsDigitOne) {
    struct Case {
        const char* what;
        std::string digits;
        std::string answers;  // before the action
        size_t radix_prompts;
        std::string shown;  // digits 1 to 10 as the view shows them
    };
    const std::string decimal = decimal_text(5000);
    const std::string hex = std::string(100, '9') + "abcdef";
    const Case cases[] = {
        {"a whole block of decimal digits", decimal, "", 0, decimal.substr(0, 10)},
        {"a letter tells hexadecimal", hex, "", 0, hex.substr(0, 10)},
        {"too few to tell, decimal", "0123456789", "10\n", 1, "0123456789"},
        // Not a radix: asked again.
        {"too few to tell, hexadecimal", "0123456789", "12\n16\n", 2, "0123456789"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::write_whole_file("bare.txt", c.digits);
        const std::string out = run_viewer("bare.txt\n" + c.answers + "0\n1\n10\n");
        EXPECT_NE(out.find("The file holds digits only, without a decimal place: digit 1 is its first character.\n"),
                  std::string::npos)
            << out;
        EXPECT_EQ(occurrences(out, "Radix of its digits (10 or 16): "), c.radix_prompts);
        EXPECT_NE(out.find("Digits after Decimal Place: " + to_string_commas(c.digits.size()) + "\n"),
                  std::string::npos)
            << out;
        EXPECT_NE(out.find("Digits to View: \n" + c.shown + " \n\n"), std::string::npos) << out;
    }
    // Told hexadecimal, its statistics count sixteen digit values.
    const std::string stats = run_viewer("bare.txt\n16\n1\n1\n10\n");
    EXPECT_NE(stats.find("{1,1,1,1,1,1,1,1,1,1,0,0,0,0,0,0}"), std::string::npos) << stats;
    // A file with its header is read as before, whatever its length.
    write_text_file("pi.txt", "1415");
    EXPECT_EQ(run_viewer("pi.txt\n0\n1\n4\n").find("digits only"), std::string::npos);
}

// Answers to the viewer and what their run then shows.
struct AskedAgain {
    std::string answers;
    std::string shown;
};

// A view and statistics past the end of the set at `path`: each says `end`
// once, lists no missing file and, asked again, runs. The view's output.
std::string expect_asked_again_past_the_end(const std::string& path, const std::string& end, const AskedAgain& view,
                                            const AskedAgain& stats) {
    auto run_viewer = [](const std::string& answers) {
        test::ConsoleCapture console(answers, false);
        Menu_DigitViewer();
        return console.output();
    };
    const std::string viewed = run_viewer(path + view.answers);
    EXPECT_EQ(occurrences(viewed, end), 1u) << viewed;
    EXPECT_EQ(occurrences(viewed, "Starting Digit: "), 2u) << viewed;
    EXPECT_NE(viewed.find(view.shown), std::string::npos) << viewed;
    EXPECT_EQ(viewed.find("missing"), std::string::npos) << viewed;
    const std::string counted = run_viewer(path + stats.answers);
    EXPECT_EQ(occurrences(counted, end), 1u) << counted;
    EXPECT_EQ(counted.find("missing"), std::string::npos) << counted;
    EXPECT_NE(counted.find(stats.shown), std::string::npos) << counted;
    return viewed;
}

// A set opened from its first file does not know its length until it reads
// its last: a view or statistics past that end say where the digits end and
// ask again, and then run.
TEST_F(DigitViewerMenu, ARangePastTheEndOfASetIsAskedAgain) {
    const std::string digits = decimal_text(2500);
    write_kqd_set("", "pi", digits, 1000, 2500);
    const std::string path = kqd_path("", "pi", 0) + "\n";
    const std::string end = "There are only 2,500 digits after the decimal place.\n";

    // Wholly past the files for the statistics: the first files tell where the digits end.
    expect_asked_again_past_the_end(path, end, {"0\n2990\n20\n2481\n20\n", digits.substr(2490, 10) + "  :  2,500\n"},
                                    {"1\n4001\n5000\n1\n2500\n", "\n2,500 "});
}

// A set whose files all hold whole blocks never learns its length: a range
// past its last file is asked again, where its files end, like one past a
// known end; a file missing between others is still a missing file.
TEST_F(DigitViewerMenu, ARangePastTheFilesOfASetOfUnknownLengthIsAskedAgain) {
    const std::string digits = decimal_text(3000);
    write_kqd_set("", "full", digits, 1000, 0);
    const std::string path = kqd_path("", "full", 0) + "\n";
    const std::string end =
        "The files found hold only 3,000 digits after the decimal place: no file holds digit 3,001.\n";

    // A view over the end, and statistics wholly past the files, then the whole set.
    const std::string view = expect_asked_again_past_the_end(
        path, end, {"0\n2991\n100\n2991\n10\n", digits.substr(2990, 10) + "  :  3,000\n"},
        {"1\n4001\n5000\n1\n3000\n", "\n3,000 "});
    EXPECT_NE(view.find("Digits after Decimal Place: Unknown - Extended File Format\n"), std::string::npos) << view;

    // File 1 gone while 2 is there: the range in it is refused over the missing file.
    std::filesystem::remove(kqd_path("", "full", 1));
    test::ConsoleCapture console(path + "0\n1500\n10\n", false);
    EXPECT_THROW(Menu_DigitViewer(), InvalidParametersException);
    const std::string holed = console.output();
    EXPECT_NE(holed.find("The following needed files are missing or inaccessible:"), std::string::npos) << holed;
    EXPECT_NE(holed.find("full - 1.kqd"), std::string::npos) << holed;
    EXPECT_EQ(holed.find("The files found hold only"), std::string::npos) << holed;
}

// A set of whole files written over a longer one of its name, as two runs
// with other digits per file leave it: it reads whole, so a range past its
// last file is asked again where its own files end, not refused over the
// earlier set's file that would follow.
TEST_F(DigitViewerMenu, ASetWrittenOverALongerOneIsAskedAgainAtItsOwnEnd) {
    write_kqd_set("", "over", decimal_text(8000, 3), 1000, 8000);
    const std::string digits = decimal_text(3000);
    {
        const test::ConsoleCapture quiet({}, false);
        write_kqd_set("", "over", digits, 1500, 3000);
    }
    const std::string path = kqd_path("", "over", 0) + "\n";
    const std::string end =
        "The files found hold only 3,000 digits after the decimal place: no file holds digit 3,001.\n";
    const std::string view = expect_asked_again_past_the_end(
        path, end, {"0\n2991\n100\n2991\n10\n", digits.substr(2990, 10) + "  :  3,000\n"},
        {"1\n1\n9000\n1\n3000\n", "\n3,000 "});
    EXPECT_EQ(view.find("Inconsistent Metadata"), std::string::npos) << view;
}

TEST_F(DigitViewerMenu, CountIsBoundByTheDigitsLeftAndByOneHundredThousand) {
    write_text_file("pi.txt", decimal_text(100));
    // Start N - 9: 11 is asked again, 10 accepted.
    const std::string out = run_viewer("pi.txt\n0\n91\n11\n10\n");
    EXPECT_EQ(occurrences(out, "Digits to View: "), 2u);
    EXPECT_NE(out.find(decimal_text(100).substr(90, 10) + "  :  100\n\n"), std::string::npos);

    // Position 0 and positions past the end are asked again.
    const std::string again = run_viewer("pi.txt\n0\n0\n101\n100\n2\n1\n");
    EXPECT_EQ(occurrences(again, "Starting Digit: "), 3u);
    EXPECT_EQ(occurrences(again, "Digits to View: "), 2u);
}

TEST_F(DigitViewerMenu, SetWithoutADigitCountAcceptsAnyStartAndUpToOneHundredThousand) {
    const std::string digits = decimal_text(200000);
    write_kqd_set("", "open", digits, 100000, 0);
    const std::string path = kqd_path("", "open", 0);

    const std::string out = run_viewer(path + "\n0\n1\n100001\n100000\n");
    EXPECT_NE(out.find("Digits after Decimal Place: Unknown - Extended File Format\n"), std::string::npos);
    EXPECT_EQ(occurrences(out, "Digits to View: "), 2u);
    EXPECT_NE(out.find(" :  100,000\n\n"), std::string::npos);
    EXPECT_NE(out.find(digits.substr(99990, 10) + "  :  100,000"), std::string::npos);

    // Far beyond the files: accepted, then found not to be readable.
    test::ConsoleCapture console(path + "\n0\n18446744073709551615\n100000\n", false);
    try {
        Menu_DigitViewer();
        ADD_FAILURE() << "no error";
    } catch (const InvalidParametersException& e) {
        EXPECT_EQ(e.message, "This range of digits is not accessible.");
    }
    EXPECT_EQ(occurrences(console.output(), "Starting Digit: "), 1u);
}

TEST_F(DigitViewerMenu, CompressedMenuShowsTheSetAndAddsSearchFolders) {
    // Only the last file, which the digits do not fill, knows the count.
    write_kqd_set("", "pi", decimal_text(2500), 1000, 2500);
    const std::string out = run_viewer(kqd_path("", "pi", 2) + "\n5\n\n5\nC:\\digits\\\n5\nmore\n5\nend/\n0\n1\n1\n");
    EXPECT_NE(out.find("\n\nCompressed Digit File\n\nFirst Digits:\n3.\n\nDigits after Decimal Place: 2,500\n"
                       "Digits per File:\n1,000\nSearch paths:\n    pi/\n\nWhat would you like to do?\n\n"),
              std::string::npos);
    EXPECT_NE(out.find("  4     Compress a subset of digits into .kqd files.\n\n"
                       "  5     Add search directory. (if .kqd files are in multiple paths)\n"
                       "\nEnter your choice:\noption: \n\nEnter directory:\n"),
              std::string::npos);
    // The last showing lists every folder added, an empty one included.
    EXPECT_NE(out.find("Search paths:\n    pi/\n    \n    C:\\digits\\\n    more/\n    end/\n\n"), std::string::npos);
    EXPECT_EQ(occurrences(out, "Compressed Digit File"), 5u);
}

TEST_F(DigitViewerMenu, ViewOfASetRefusesADamagedFileBeforePrintingAnyDigit) {
    const std::string digits = decimal_text(30000);
    write_kqd_set("", "pi", digits, 10000, 30000);
    // File 1 cut short far past the digits to be shown: reading them alone
    // would succeed, but the read checks the file's part, which it cannot.
    const std::string cut = kqd_path("", "pi", 1);
    std::filesystem::resize_file(cut, std::filesystem::file_size(cut) - 4200);

    test::ConsoleCapture console(kqd_path("", "pi", 0) + "\n0\n9991\n20\n", false);
    try {
        Menu_DigitViewer();
        ADD_FAILURE() << "no exception";
    } catch (const FileIO::FileException& e) {
        EXPECT_EQ(e.path, cut);
    }
    const std::string out = console.output();
    EXPECT_EQ(out.find(digits.substr(9990, 10)), std::string::npos);
    EXPECT_EQ(out.find(digits.substr(10000, 10)), std::string::npos);
}

// A set of three files whose file 1 (a member) or file 0 (the one opened)
// has an edited header, or whose file 1 has a changed word: a view of a
// few of file 1's digits and statistics over part of it are refused,
// naming the file and what is wrong with it, and show none of its digits
// or rows.
TEST_F(DigitViewerMenu, EditedHeadersAndChangedWordsAreRefusedNamingTheFile) {
    const std::string digits = decimal_text(3000);
    struct Edit {
        const char* what;
        std::string from;
        std::string to;  // empty with `from` empty: a word's byte flipped
        std::string message;
    };
    const std::string damaged = "Checksum mismatch: the header is damaged.";
    const Edit edits[] = {
        {"Blocksize raised", "Blocksize:\t1000", "Blocksize:\t1010", damaged},
        {"FirstDigits of another number", "FirstDigits:\t3.", "FirstDigits:\t2.", damaged},
        {"radix", "Base:\t10", "Base:\t16", damaged},
        {"total", "TotalDigits:\t0", "TotalDigits:\t5000", damaged},
        {"checksum deleted", "Checksum:\t", "\t", "No checksum found."},
        {"checksum misspelt", "Checksum:\t", "Checksun:\t", "No checksum found."},
        {"checksum changed", "Checksum:\t", "Checksum:\t0", damaged},
        {"a word changed", "", "", "Checksum mismatch: digits 1000 to 1999 are damaged."},
    };
    for (const Edit& e : edits) {
        for (uint64_t k : {uint64_t(1), uint64_t(0)}) {
            if (e.from.empty() && k == 0) continue;
            SCOPED_TRACE(std::string(e.what) + " in file " + std::to_string(k));
            std::filesystem::remove_all("pi");
            write_kqd_set("", "pi", digits, 1000, 3000);
            const std::string path = kqd_path("", "pi", k);
            std::string bytes = test::read_whole_file(path);
            if (e.from.empty()) {
                bytes[bytes.find('\0', bytes.find("EndHeader")) + 1 + 8 * 30] ^= 1;
            } else {
                const size_t at = bytes.find(e.from);
                ASSERT_NE(at, std::string::npos);
                bytes.replace(at, e.from.size(), e.to);
                if (e.to == "Checksum:\t0") bytes.erase(bytes.find("\r\n", at) - 1, 1);  // same length
            }
            test::write_whole_file(path, bytes);
            for (const std::string& action : {std::string("0\n1501\n10\n"), std::string("1\n1501\n1600\n")}) {
                test::ConsoleCapture console(kqd_path("", "pi", 0) + "\n" + action, false);
                bool refused = false;
                try {
                    Menu_DigitViewer();
                } catch (const Exception& x) {
                    x.print();
                    refused = true;
                }
                const std::string out = console.output();
                EXPECT_TRUE(refused) << out;
                EXPECT_NE(out.find("pi - " + std::to_string(k) + ".kqd"), std::string::npos) << out;
                EXPECT_NE(out.find(e.message), std::string::npos) << out;
                EXPECT_EQ(out.find(digits.substr(1500, 10)), std::string::npos) << out;
                EXPECT_EQ(out.find("\n1,600 "), std::string::npos) << out;
            }
        }
    }
}

TEST_F(DigitViewerMenu, StatisticsOfARangePrintTheHeaderAndRows) {
    write_text_file("pi.txt", decimal_text(500));
    const std::string out = run_viewer("pi.txt\n1\n11\n5\n110\n");
    EXPECT_EQ(occurrences(out, "Ending Digit:   "), 2u);
    EXPECT_NE(out.find("\n\nCompute Digit Statistics\n\nStarting Digit: Ending Digit:   Out of range: 11 to 500\n"
                       "Ending Digit:   \n"
                       "Processing 100 digits...\n    From: 11\n    To  : 110\n\n\n"
                       "Hash(A - B) are the digits from A - B as an integer modulo (2^61 - 1).\n\n\n"
                       "Current Offset"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("\n10  "), std::string::npos);
    EXPECT_NE(out.find("\n110  "), std::string::npos);
}

// The counts of one row, as the table prints them.
std::string counts_of(const std::string& digits) {
    uint64_t counts[10] = {};
    for (char c : digits) counts[c - '0']++;
    std::string text = "{";
    for (int d = 0; d < 10; d++) text += (d ? "," : "") + std::to_string(counts[d]);
    return text + "}";
}

TEST_F(DigitViewerMenu, StatisticsPrintOneRowPerSuperBlockAndOneForTheRest) {
    const std::string digits = decimal_text(2500);
    write_text_file("pi.txt", digits);
    BasicTextReader reader("pi.txt", 0, false);
    test::ConsoleCapture console({}, false);
    DigitViewer::print_stats(reader, 0, 2500, 1000);
    const std::string out = console.output();
    const std::vector<std::string> rows = {"\n0 ", "\n1,000 ", "\n2,000 ", "\n2,500 "};
    size_t at = 0;
    for (const std::string& row : rows) {
        SCOPED_TRACE(row);
        at = out.find(row, at);
        ASSERT_NE(at, std::string::npos);
    }
    EXPECT_EQ(occurrences(out, "}\n"), 4u);
    // Each row counts everything from the start.
    EXPECT_NE(out.find(counts_of(digits.substr(0, 2000)) + "\n"), std::string::npos);
    EXPECT_NE(out.find(counts_of(digits) + "\n"), std::string::npos);
}

TEST_F(DigitViewerMenu, RangeHeaderSaysWhenTheRangeCannotBeRead) {
    write_text_file("pi.txt", decimal_text(100));
    BasicTextReader reader("pi.txt", 0, false);
    test::ConsoleCapture console({}, false);
    DigitViewer::print_range_header(reader, 90, 20);
    EXPECT_EQ(console.output(),
              "Processing 20 digits...\n    From: 91\n    To  : 110\n\n\nThis range of digits is not accessible.");
}

struct EndCase {
    const char* name;
    std::string answers;
};

TEST_F(DigitViewerMenu, EndOfInputAtAnyPromptEndsTheProgramWithOne) {
    write_text_file("pi.txt", decimal_text(2000000));
    write_kqd_set("", "pi", decimal_text(3000), 1000, 3000);
    const std::string set = kqd_path("", "pi", 0) + "\n";
    const EndCase cases[] = {
        {"file path", ""},
        {"text menu option", "pi.txt\n"},
        {"view start", "pi.txt\n0\n"},
        {"view count", "pi.txt\n0\n5\n"},
        {"stats end", "pi.txt\n1\n5\n"},
        {"extract end", "pi.txt\n2\n1\n"},
        {"extract start again after one too close to the end", "pi.txt\n2\n1500000\n"},
        {"extract path", "pi.txt\n2\n1\n1000001\n"},
        {"compress end", "pi.txt\n3\n"},
        {"compress end after a short one", "pi.txt\n3\n5\n"},
        {"digits per file", "pi.txt\n3\n1000000\n"},
        {"digits per file after a short one", "pi.txt\n3\n1000000\n5\n"},
        {"name", "pi.txt\n3\n1000000\n0\n"},
        {"destination", "pi.txt\n3\n1000000\n0\nout\n"},
        {"subset digits per file", "pi.txt\n4\n"},
        {"subset start id", "pi.txt\n4\n1000000\n"},
        {"set option", set},
        {"set folder", set + "5\n"},
        {"set option after a folder", set + "5\nmore\n"},
    };
    for (const EndCase& c : cases) {
        SCOPED_TRACE(c.name);
        const test::ChildResult result = test::run_in_child([] { run_digit_viewer(); }, c.answers);
        EXPECT_EQ(result.exit_code, 1);
        EXPECT_NE(result.output.find("Unexpected end of input."), std::string::npos);
    }
    EXPECT_FALSE(std::filesystem::exists("out"));
}

}  // namespace
}  // namespace kvp::viewer_test
