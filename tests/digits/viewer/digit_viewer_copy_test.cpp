// The digit viewer's copies: extraction into text files, compression into
// sets of compressed files and of a subset of their files, the minimums,
// the block plan, and copies refused because they would overwrite their
// source.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "core/exceptions.h"
#include "digits/files/kqd_set.h"
#include "digits/files/text_digit_file.h"
#include "digits/viewer/digit_viewer.h"
#include "support/console_capture.h"
#include "support/system_tree.h"
#include "viewer_fixture.h"

namespace kvp::viewer_copy_test {
namespace {

namespace fs = std::filesystem;
using viewer_test::decimal_text;
using viewer_test::kqd_path;
using viewer_test::occurrences;
using viewer_test::read_kqd;
using viewer_test::write_kqd_set;
using viewer_test::write_text_file;
using DigitViewerCopy = viewer_test::ViewerFolder;

// The smallest copies sit right at this number: a compression takes at least 1,000,000 digits, an
// extraction 1,000,001, because its end must lie 1,000,000 past its start. Hence the sources of
// kMillion - 1, kMillion and kMillion + 1 digits below.
constexpr uint64_t kMillion = 1000000;

// `typed` answers the destination prompt; `written` is the path that must then hold the copy.
struct NamingCase {
    const char* typed;
    const char* written;
};

// `.txt` is appended unless the typed name already ends in it. Another extension is kept and
// extended, not replaced.
TEST_F(DigitViewerCopy, ExtractionNamesItsFileDotTxt) {
    const std::string digits = decimal_text(kMillion + 1);
    write_text_file("src.txt", digits);
    // In the last case the dot belongs to the folder, so it must not be taken for the file's
    // extension.
    const NamingCase cases[] = {
        {"out.txt", "out.txt"}, {"out", "out.txt"}, {"out.dat", "out.dat.txt"}, {"dir.d/out", "dir.d/out.txt"}};
    fs::create_directory("dir.d");
    for (const NamingCase& c : cases) {
        SCOPED_TRACE(c.typed);
        // The first two cases write the same `out.txt`; without the removal the second could pass
        // on the file the first one left.
        fs::remove(c.written);
        // The answers in order: source, option 2 (extract), starting digit, ending digit,
        // destination. Starting at digit 1 of a source with an integer part puts "3." in front of
        // the copy.
        viewer_test::ViewerFolder::run_viewer("src.txt\n2\n1\n1000001\n" + std::string(c.typed) + "\n");
        EXPECT_EQ(test::read_whole_file(c.written), "3." + digits);
    }
    EXPECT_FALSE(fs::exists("out.dat"));
}

TEST_F(DigitViewerCopy, ExtractionFromALaterDigitWritesDigitsOnly) {
    // Twenty digits more than a million leave room for an end of 1,000,005.
    const std::string digits = decimal_text(kMillion + 20);
    write_text_file("src.txt", digits);
    // From digit 5, an end of 1,000,004 spans 1,000,000 digits, one too few, so the end is asked
    // again; 1,000,005 spans 1,000,001 and is taken.
    const std::string out = run_viewer("src.txt\n2\n5\n1000004\n1000005\nlater\n");
    // The end is at least 1,000,000 past the start.
    EXPECT_EQ(occurrences(out, "Ending Digit:   "), 2u);
    // Prompts count digits from 1 and the string from 0, so digit 5 is index 4. There is no "3."
    // because the copy does not begin at digit 1.
    EXPECT_EQ(test::read_whole_file("later.txt"), digits.substr(4, kMillion + 1));
    EXPECT_NE(out.find("Processing 1,000,001 digits...\n    From: 5\n    To  : 1,000,005\n"), std::string::npos);
}

// A file of digits only copies as digits only, also from its digit 1, and
// its statistics are those of the same digits in the file it came from.
TEST_F(DigitViewerCopy, AFileOfDigitsOnlyCopiesAsDigitsOnly) {
    const std::string digits = decimal_text(kMillion + 20);
    write_text_file("src.txt", digits);
    run_viewer("src.txt\n2\n5\n1000005\nlater\n");
    const std::string later = digits.substr(4, kMillion + 1);
    ASSERT_EQ(test::read_whole_file("later.txt"), later);
    // No radix is answered here: a file this long tells its radix from its first block, so the
    // prompt seen with short files of digits only does not come up.
    const std::string out = run_viewer("later.txt\n2\n1\n1000001\nagain\n");
    EXPECT_EQ(test::read_whole_file("again.txt"), later);

    // The row of the last digit: the whole number's column only beside a
    // known integer part.
    auto last_row = [](const std::string& text) {
        // The common prefix finds the row 1,000,001 of the copy as well as the row 1,000,005 of
        // the source. The offsets differ by design, so the comparison starts at the first space
        // after them and runs to the end of the line.
        const size_t at = text.rfind("\n1,000,00");
        return text.substr(text.find(' ', at), text.find('\n', at + 1) - text.find(' ', at));
    };
    const std::string source = run_viewer("src.txt\n1\n5\n1000005\n");
    EXPECT_EQ(last_row(out), last_row(source));
    EXPECT_EQ(out.find("Hash(start - current)"), std::string::npos) << out;
}

// No start leaves the 1,000,001 digits an extraction takes: said before a
// start is asked for.
TEST_F(DigitViewerCopy, ExtractionWithTooFewDigitsLeftIsRefusedBeforeAsking) {
    write_text_file("src.txt", decimal_text(kMillion));
    // One digit short of the minimum. The "1" after the option is there for a starting prompt that
    // must not come, and stays unread.
    const std::string out = run_viewer("src.txt\n2\n1\n");
    EXPECT_NE(out.find("Too few digits to extract: an extraction takes at least 1,000,001 digits, and there are only "
                       "1,000,000 after the decimal place.\n"),
              std::string::npos)
        << out;
    EXPECT_EQ(out.find("Starting Digit:"), std::string::npos);
    EXPECT_EQ(out.find("Ending Digit:"), std::string::npos);
    EXPECT_EQ(out.find("destination"), std::string::npos);
}

// A start too close to the end: what is left and the largest start that
// works, then the start asked again; that one extracts.
TEST_F(DigitViewerCopy, AStartTooCloseToTheEndIsAskedAgainWithTheLargestThatWorks) {
    const std::string digits = decimal_text(kMillion + 20);
    write_text_file("src.txt", digits);
    // The source has 1,000,020 digits. Start 50 leaves 1,000,020 - 50 = 999,970 after it, and the
    // largest start that works is 1,000,020 - 1,000,000 = 20. From 20 the sole possible end is
    // 1,000,020.
    const std::string out = run_viewer("src.txt\n2\n50\n20\n1000020\nlate\n");
    EXPECT_NE(out.find("Too few digits after the starting digit to extract: 999,970 after it, 1,000,000 needed.\n"
                       "The largest starting digit that leaves enough is 20.\n"),
              std::string::npos)
        << out;
    EXPECT_EQ(occurrences(out, "Starting Digit: "), 2u) << out;
    EXPECT_EQ(occurrences(out, "Ending Digit:   "), 1u) << out;
    EXPECT_EQ(test::read_whole_file("late.txt"), digits.substr(19, kMillion + 1));
}

TEST_F(DigitViewerCopy, ExtractionOverItsSourceIsRefusedAndTheSourceKept) {
    const std::string digits = decimal_text(kMillion + 1);
    write_text_file("src.txt", digits);
    // A hard link is a second name for the same file, so comparing paths alone would not recognise
    // it as the source.
    fs::create_hard_link("src.txt", "linked.txt");
    // "src" reaches the source through the appended extension, "./src.txt" through another
    // spelling of its path.
    for (const char* typed : {"src.txt", "src", "./src.txt", "linked.txt"}) {
        SCOPED_TRACE(typed);
        try {
            run_viewer("src.txt\n2\n1\n1000001\n" + std::string(typed) + "\n");
            ADD_FAILURE() << "no exception";
        } catch (const FileIO::FileException& e) {
            EXPECT_EQ(e.message, "The destination is a file of the source.");
        }
        // The source is read again after each refusal, since a destination opened for writing
        // before the check would already have truncated it.
        EXPECT_EQ(test::read_whole_file("src.txt"), "3." + digits);
    }
    // Nothing staged is left beside it.
    size_t files = 0;
    // The bool adds 0 or 1 per entry; the two files expected are the source and its hard link.
    for (const auto& entry : fs::directory_iterator(".")) files += entry.is_regular_file();
    EXPECT_EQ(files, 2u);
}

TEST_F(DigitViewerCopy, CompressionNeedsOneMillionDigits) {
    write_text_file("short.txt", decimal_text(kMillion - 1));
    const std::string refused = run_viewer("short.txt\n3\n");
    EXPECT_NE(refused.find("\n\nWrite to Compressed File\n\nToo few digits to compress.\n"), std::string::npos);
    EXPECT_EQ(refused.find("Ending Digit"), std::string::npos);
    const std::string refused_subset = run_viewer("short.txt\n4\n");
    EXPECT_NE(refused_subset.find("Too few digits to compress.\n"), std::string::npos);
    // Both refusals come before a name or destination is asked for, so no folder may appear.
    EXPECT_FALSE(fs::exists("out"));

    const std::string digits = decimal_text(kMillion);
    write_text_file("exact.txt", digits);
    // An end of 999,999 is refused and 1,000,000 taken. Then follow 0 digits per file, the name,
    // and an empty line for the default destination. The start is printed as 1 and takes no
    // answer.
    const std::string out = run_viewer("exact.txt\n3\n999999\n1000000\n0\nout\n\n");
    EXPECT_NE(out.find("Starting Digit: 1\nEnding Digit:   Please select at least 1,000,000 digits.\n"
                       "Ending Digit:   \n"),
              std::string::npos);
    // Digits per file 0: one file of every digit.
    EXPECT_TRUE(fs::exists(kqd_path("", "out", 0)));
    EXPECT_FALSE(fs::exists(kqd_path("", "out", 1)));
    BasicKqdSetReader reader(kqd_path("", "out", 0), false);
    // With a single file, the digits per file recorded in the set equal the whole count.
    EXPECT_EQ(reader.block_digits(), kMillion);
    EXPECT_EQ(read_kqd(kqd_path("", "out", 0), 0, kMillion), digits);
}

TEST_F(DigitViewerCopy, DigitsPerFileBelowOneMillionAreAskedAgain) {
    const std::string digits = decimal_text(2 * kMillion + 5);
    write_text_file("src.txt", digits);
    // 999999 is refused as digits per file, then "1m" is taken as 1,000,000. The lone space picks
    // the default destination.
    const std::string out = run_viewer("src.txt\n3\n2000005\n999999\n1m\nset\n \n");
    EXPECT_NE(out.find("Digits per file (0 for single file): \n\nMust be at least 1000000.\n\n"
                       "Digits per file (0 for single file): \nEnter a name for the digits:\nName: \n"
                       "Enter the destination path (SPACE for default):\n"),
              std::string::npos);
    // 2,000,005 digits at 1,000,000 per file make files 0 and 1 full and file 2 with the last 5
    // digits.
    for (uint64_t k = 0; k < 3; k++) EXPECT_TRUE(fs::exists(kqd_path("", "set", k))) << k;
    EXPECT_FALSE(fs::exists(kqd_path("", "set", 3)));
    // The set is opened from its last file and read from digit 1, so the other two must be found
    // from there.
    EXPECT_EQ(read_kqd(kqd_path("", "set", 2), 0, 2 * kMillion + 5), digits);
}

TEST_F(DigitViewerCopy, CompressionIntoAFolderKeepsTheHashesOfTheSource) {
    const std::string digits = decimal_text(kMillion);
    write_text_file("src.txt", digits);
    fs::create_directory("dest");
    const std::string out = run_viewer("src.txt\n3\n1000000\n0\npi\ndest\n");
    EXPECT_TRUE(fs::exists(kqd_path("dest/", "pi", 0)));
    // The copy's statistics equal those of the source over the same range.
    const size_t row_at = out.rfind("\n1,000,000 ");
    ASSERT_NE(row_at, std::string::npos);
    // The newlines on both sides are part of the text searched for, so a match is a whole row:
    // offset, counts and hashes, not just the beginning of one.
    const std::string stats_row = out.substr(row_at, out.find('\n', row_at + 1) - row_at + 1);
    const std::string source = run_viewer("src.txt\n1\n1\n1000000\n");
    EXPECT_NE(source.find(stats_row), std::string::npos);
    const std::string copy = run_viewer(kqd_path("dest/", "pi", 0) + "\n1\n1\n1000000\n");
    EXPECT_NE(copy.find(stats_row), std::string::npos);
}

TEST_F(DigitViewerCopy, SubsetRewritesOnlyTheChosenFilesClippedToTheSource) {
    const std::string digits = decimal_text(3500000);
    write_text_file("src.txt", digits);
    // Files 2 to 3 at 1,000,000 digits each would cover digits 2,000,001 to 4,000,000; the source
    // ends at 3,500,000, which leaves 1,500,000 to process.
    const std::string out = run_viewer("src.txt\n4\n1000000\n2\n3\npart\n\n");
    EXPECT_NE(out.find("Processing 1,500,000 digits...\n    From: 2,000,001\n    To  : 3,500,000\n"),
              std::string::npos);
    EXPECT_FALSE(fs::exists(kqd_path("", "part", 0)));
    EXPECT_FALSE(fs::exists(kqd_path("", "part", 1)));
    EXPECT_TRUE(fs::exists(kqd_path("", "part", 2)));
    EXPECT_TRUE(fs::exists(kqd_path("", "part", 3)));
    EXPECT_EQ(read_kqd(kqd_path("", "part", 2), 2000000, 1500000), digits.substr(2000000));
    BasicKqdSetReader reader(kqd_path("", "part", 3), false);
    // The last file carries the length of the whole number, 3,500,000, not the 1,500,000 digits of
    // the subset.
    EXPECT_EQ(reader.get_digits(), 3500000u);
}

TEST_F(DigitViewerCopy, SubsetIdsThatOverflowAreAskedAgain) {
    // File k ends at digit (k + 1) x 10^6. For k = 18446744073708 that is 18446744073709000000,
    // which still fits below 2^64; for the next k it is 18446744073710000000, which does not.
    write_text_file("src.txt", decimal_text(kMillion));
    // 18446744073709 x 10^6 and more do not fit 64 bits: the largest
    // End ID is 18446744073708.
    const std::string out = run_viewer(
        "src.txt\n4\n1000000\n18446744073709551615\n18446744073709\n18446744073708\n18446744073709\n"
        "18446744073708\n");
    // Two start IDs are refused before 18446744073708 is taken, then one end ID before the same
    // number is taken: three and two prompts.
    EXPECT_EQ(occurrences(out, "Start ID: "), 3u);
    EXPECT_EQ(occurrences(out, "End   ID: "), 2u);
    // The accepted file lies far past the source's 1,000,000 digits, so clipping leaves nothing
    // and the dialogue stops before the name.
    EXPECT_NE(out.find("No Digits to Recompress.\n"), std::string::npos);
    EXPECT_EQ(out.find("Name: "), std::string::npos);
}

TEST_F(DigitViewerCopy, SubsetOfASetWithoutACountReadsUpToTheEndId) {
    const std::string digits = decimal_text(3 * kMillion);
    // The final 0 writes the set without a total, so the viewer has no length to clip the subset
    // to and the end ID alone sets its end.
    write_kqd_set("", "open", digits, kMillion, 0);
    const std::string out = run_viewer(kqd_path("", "open", 0) + "\n4\n1000000\n1\n2\nre\n\n");
    EXPECT_NE(out.find("    From: 1,000,001\n    To  : 3,000,000\n"), std::string::npos);
    EXPECT_TRUE(fs::exists(kqd_path("", "re", 1)));
    EXPECT_TRUE(fs::exists(kqd_path("", "re", 2)));
    EXPECT_EQ(read_kqd(kqd_path("", "re", 1), kMillion, 2 * kMillion), digits.substr(kMillion));
}

// Opened from its first file, a set of 2,500,000 digits does not know its
// length: an extraction, a compression or a subset past its end says where
// the digits end and asks again before making anything; a subset over the
// end is clipped to it, and its last file carries the count.
TEST_F(DigitViewerCopy, CopiesPastTheEndOfASetAreAskedAgainBeforeAnythingIsMade) {
    const std::string digits = decimal_text(2500000);
    fs::create_directory("src");
    // The set lies under `src` so that the working folder gains no entry but the copies, which the
    // listings below compare.
    write_kqd_set("src/", "pi", digits, kMillion, 2500000);
    const std::string path = kqd_path("src/", "pi", 0) + "\n";
    const std::string end = "There are only 2,500,000 digits after the decimal place.\n";
    // `answers` starts at the menu option, since the path of the set is put in front of it.
    struct Case {
        const char* what;
        std::string answers;
        const char* made;  // the one thing the copy makes in the folder
    };
    // In each case the first range ends past digit 2,500,000 and the answers after it give one
    // that works. The subset begins again at its digits per file: files 3 to 5 start at digit
    // 3,000,001, past the end, while 2 to 9 start inside the set.
    const Case cases[] = {
        {"extraction", "2\n1\n3000000\n1\n2500000\nall\n", "all.txt"},
        {"compression", "3\n3000000\n2500000\n0\none\n\n", "one"},
        {"subset wholly past the end", "4\n1000000\n3\n5\n1000000\n2\n9\npart\n\n", "part"},
    };
    auto entries = [] {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(".")) names.insert(entry.path().filename().string());
        return names;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Taken anew for each case, because the copies of earlier cases stay in the folder.
        // Exactly one new name afterwards shows that the refused range left nothing behind.
        std::set<std::string> expected = entries();
        expected.insert(c.made);
        const std::string out = run_viewer(path + c.answers);
        EXPECT_EQ(occurrences(out, end), 1u) << out;
        // Running past the end of the set must not be reported as files that are missing.
        EXPECT_EQ(out.find("missing"), std::string::npos) << out;
        EXPECT_EQ(entries(), expected);
    }
    EXPECT_EQ(test::read_whole_file("all.txt"), "3." + digits);
    EXPECT_EQ(read_kqd(kqd_path("", "one", 0), 0, 2500000), digits);
    // The subset's only file is the set's last, clipped to the end it learnt.
    EXPECT_FALSE(fs::exists(kqd_path("", "part", 3)));
    BasicKqdSetReader part(kqd_path("", "part", 2), false);
    EXPECT_EQ(part.get_digits(), 2500000u);
    EXPECT_EQ(read_kqd(kqd_path("", "part", 2), 2000000, 500000), digits.substr(2000000));

    // A subset over the end without asking again.
    fs::remove_all("part");
    // Files 2 to 7 would reach digit 8,000,000, but the first of them begins inside the set, so
    // the range is shortened to 2,500,000 without a question.
    const std::string clipped = run_viewer(path + "4\n1000000\n2\n7\npart\n\n");
    EXPECT_EQ(clipped.find(end), std::string::npos) << clipped;
    EXPECT_NE(clipped.find("    From: 2,000,001\n    To  : 2,500,000\n"), std::string::npos) << clipped;
    EXPECT_EQ(read_kqd(kqd_path("", "part", 2), 2000000, 500000), digits.substr(2000000));
}

TEST_F(DigitViewerCopy, CompressionOverTheSetBeingReadIsRefused) {
    const std::string digits = decimal_text(2 * kMillion);
    write_kqd_set("", "pi", digits, kMillion, 2 * kMillion);
    // Both files are kept byte for byte, headers included, to compare after each refusal.
    const std::string before0 = test::read_whole_file(kqd_path("", "pi", 0));
    const std::string before1 = test::read_whole_file(kqd_path("", "pi", 1));
    const std::string source = kqd_path("", "pi", 0) + "\n";
    const std::vector<std::string> answers = {
        source + "3\n2000000\n0\npi\n\n",         // one file over file 0
        source + "3\n2000000\n1000000\npi\n \n",  // the same set again
        source + "4\n1000000\n1\n1\npi\n\n",      // file 1 alone
    };
    for (const std::string& a : answers) {
        SCOPED_TRACE(a);
        try {
            run_viewer(a);
            ADD_FAILURE() << "no exception";
        } catch (const FileIO::FileException& e) {
            EXPECT_EQ(e.message, "The destination is a file of the source.");
        }
        EXPECT_EQ(test::read_whole_file(kqd_path("", "pi", 0)), before0);
        EXPECT_EQ(test::read_whole_file(kqd_path("", "pi", 1)), before1);
    }
    // Still the two files of the set: a refused copy leaves no partial file in the folder it
    // shares with the source.
    size_t files = 0;
    for (const auto& entry : fs::directory_iterator("pi")) files += entry.is_regular_file();
    EXPECT_EQ(files, 2u);
    // Another name in the same folder is no file of the source.
    run_viewer(source + "4\n1000000\n1\n1\nother\npi\n");
    // A set gets a folder of its own name inside the destination. File 1 holds digits 1,000,001 to
    // 2,000,000, which is offset 1,000,000 from 0.
    EXPECT_EQ(read_kqd("pi/other/other - 1.kqd", kMillion, kMillion), digits.substr(kMillion));
}

TEST_F(DigitViewerCopy, ReadRangeLandsDigitsAtTheWritePositionWithARowPerSuperBlock) {
    const std::string digits = decimal_text(2500);
    write_text_file("src.txt", digits);
    BasicTextReader reader("src.txt", 0, false);
    test::ConsoleCapture console({}, false);
    {
        BasicTextWriter writer("copy.txt", "", 10, false);
        // 2,400 digits from offset 100 go to write position 0 in super blocks of 1,000. The rows
        // fall at the start, 100, then at 1,100 and 2,100, and at 2,500 for the remaining 400. The
        // writer's scope ends before the file is read back.
        DigitViewer::read_range(reader, 100, 2400, writer, 0, 1000);
    }
    EXPECT_EQ(test::read_whole_file("copy.txt"), digits.substr(100));
    const std::string out = console.output();
    for (const char* row : {"\n100 ", "\n1,100 ", "\n2,100 ", "\n2,500 "}) {
        EXPECT_NE(out.find(row), std::string::npos) << row;
    }
    // A closing brace ends the counts of a row, so this rules out rows beyond the four looked for.
    EXPECT_EQ(occurrences(out, "}\n"), 4u);
}

TEST_F(DigitViewerCopy, LittleAvailableMemoryCopiesInSmallerBlocksToTheSameFile) {
    const std::string digits = decimal_text(kMillion + 1);
    write_text_file("src.txt", digits);
    BasicTextReader reader("src.txt", 0, false);
    BasicTextWriter writer("dest.txt", "3.", 10, false);
    // A quarter of 1 MiB holds a block of 125,000 digits and its buffer.
    test::FixtureTree tree("tree");
    // 1024 kB are 1,048,576 bytes, a quarter of which is the 262,144 passed below. `tree` has to
    // stay in scope until the viewer has run, as that run is to find the same little memory.
    tree.write("/proc/meminfo", "MemAvailable:   1024 kB\n");
    // Halves round up: 1,000,001 gives 500,001, then 250,001, then 125,001, the first to fit.
    EXPECT_EQ(DigitViewer::plan_copy_block(reader, writer, kMillion + 1, 262144).digits, 125001u);
    // This writer served the plan alone; its file is dropped before the real copy runs.
    writer.discard();

    const std::string out = run_viewer("src.txt\n2\n1\n1000001\nlow\n");
    EXPECT_EQ(test::read_whole_file("low.txt"), "3." + digits);
    EXPECT_NE(out.find("\n1,000,001 "), std::string::npos);
}

TEST_F(DigitViewerCopy, BlockHalvesRoundingUpUntilItFitsTheLimit) {
    write_text_file("src.txt", decimal_text(100));
    BasicTextReader reader("src.txt", 0, false);
    BasicTextWriter writer("dest.txt", "3.", 10, false);
    // `count` is the number of digits to copy, `limit` the bytes that block and buffer may take
    // together, `digits` the block expected.
    struct PlanCase {
        uint64_t count;
        uint64_t limit;
        uint64_t digits;
    };
    // One byte below the exact fit halves the block. Halving 5,000,000,000 never meets
    // 1,000,000,000, so that row shows a separate upper bound on a block, which holds however much
    // memory there is. A limit of 0 shows that halving stops at one digit, so a copy can still
    // advance.
    const PlanCase cases[] = {
        {1000000, ~uint64_t(0), 1000000},
        {1000000, 2007616, 1000000},  // the block and its buffer exactly
        {1000000, 2007615, 500000},
        {999999, 1500000, 500000},  // halves round up
        {999999, 1007903, 250000},
        {5000000000ull, ~uint64_t(0), 1000000000},
        {1000000, 0, 1},  // nothing fits: one digit
    };
    for (const PlanCase& c : cases) {
        SCOPED_TRACE(c.limit);
        const DigitViewer::CopyBlock plan = DigitViewer::plan_copy_block(reader, writer, c.count, c.limit);
        EXPECT_EQ(plan.digits, c.digits);
        // The buffer must be sized for the block finally chosen, not for the count first asked
        // for.
        EXPECT_EQ(plan.buffer_bytes, text_file_buffer_size(plan.digits, uint64_t(1) << 30));
    }
    writer.discard();
}

}  // namespace
}  // namespace kvp::viewer_copy_test
