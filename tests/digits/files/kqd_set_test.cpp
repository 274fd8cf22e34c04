// Compressed digit file sets: stores split by file, reading back across
// files in both radixes, file names with leading zeros, missing,
// inconsistent, cut and damaged files (refused by any read of them), a
// single file shorter than a file of a set may be, the
// files staged until published, all together under a journal or none of
// them, nothing left of a set given up, and the refusals of both ends. A set
// published over a longer one of its name removes that one's files past its
// end and nothing else; two publishers of one name take turns; a kill at any
// step of a publication leaves a set that reads whole.
#include "digits/files/kqd_set.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/console.h"
#include "core/exceptions.h"
#include "digits/files/digit_stats.h"
#include "platform/files/file_test_util.h"
#include "platform/parallel/parallel_framework.h"
#include "platform/files/staged_files.h"
#include "support/child_process.h"
#include "support/console_capture.h"

namespace kvp {
namespace kqd_set_test {

namespace fs = std::filesystem;

struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};

struct SetScratch {
    std::unique_ptr<char[], FreeDeleter> memory{static_cast<char*>(std::aligned_alloc(4096, 1 << 16))};
    DigitScratch view() const { return {memory.get(), 1 << 16}; }
};

SequentialParallelizer set_sequential;

// Digits that differ from file to file and place to place.
std::vector<char> set_digits(uint8_t radix, uint64_t n) {
    std::vector<char> d(n);
    uint64_t x = 12345;
    for (uint64_t i = 0; i < n; i++) {
        x = x * 6364136223846793005ull + 1442695040888963407ull;
        d[i] = static_cast<char>((x >> 33) % radix);
    }
    return d;
}

// Writes digits [0, n) of a set of B a file into folder/name/ in the given
// stores, then lets the writer finish.
void write_set(const std::string& folder, const std::string& name, uint8_t radix, uint64_t block, uint64_t total,
               const std::vector<char>& d, const std::vector<std::pair<uint64_t, uint64_t>>& stores,
               const std::string& first_digits = "3.") {
    SetScratch scratch;
    fs::create_directories(folder);
    BasicKqdSetWriter writer(folder, name, first_digits, radix, block, total, false);
    for (auto [s, e] : stores) writer.store_digits(d.data() + s, s, e - s, scratch.view(), set_sequential, 1);
}

std::string file_of(const std::string& folder, const std::string& name, uint64_t k) {
    return folder + "/" + name + "/" + name + " - " + std::to_string(k) + ".kqd";
}

TEST(KqdSet, WrittenSetReadsBackAcrossFilesInBothRadixes) {
    for (uint8_t radix : {uint8_t(10), uint8_t(16)}) {
        SCOPED_TRACE(int(radix));
        const std::string name = "r" + std::to_string(radix);
        const std::vector<char> d = set_digits(radix, 250);
        SetScratch scratch;
        std::unique_ptr<BasicDigitReader> reader;
        fs::create_directories("out");
        {
            BasicKqdSetWriter writer("out", name, "3.", radix, 100, 250, false);
            // One store over three files, then the gaps on both sides.
            for (auto [s, e] : {std::pair<uint64_t, uint64_t>{90, 210}, {0, 90}, {210, 250}}) {
                writer.store_digits(d.data() + s, s, e - s, scratch.view(), set_sequential, 1);
            }
            reader = writer.close_and_get_basic_reader();
            // Closed, the files wait for their checks under staged names.
            for (uint64_t k = 0; k < 3; k++) EXPECT_FALSE(fs::exists(file_of("out", name, k))) << k;
            EXPECT_EQ(std::distance(fs::directory_iterator("out/" + name), fs::directory_iterator()), 3);
        }
        for (uint64_t k = 0; k < 3; k++) EXPECT_TRUE(fs::exists(file_of("out", name, k))) << k;
        EXPECT_FALSE(fs::exists(file_of("out", name, 3)));
        // Only the last file knows the total.
        EXPECT_EQ(BasicKqdFileReader(file_of("out", name, 1), false).get_digits(), 0u);
        EXPECT_EQ(BasicKqdFileReader(file_of("out", name, 2), false).get_digits(), 250u);

        ASSERT_TRUE(reader);
        EXPECT_EQ(reader->radix, radix);
        EXPECT_EQ(reader->get_first_digits(), "3.");
        EXPECT_TRUE(reader->check_range(0, 250));
        EXPECT_EQ(reader->get_digits(), 250u);
        EXPECT_FALSE(reader->check_range(1, 250));

        for (auto [s, e] : {std::pair<uint64_t, uint64_t>{0, 250}, {95, 205}, {199, 201}, {120, 130}}) {
            std::vector<char> out(e - s, char(99));
            DigitStats stats(radix, 77);
            reader->load_digits(out.data(), &stats, s, e - s, scratch.view(), set_sequential, 1);
            EXPECT_EQ(out, std::vector<char>(d.begin() + s, d.begin() + e)) << s;
            DigitStats expected(radix, 77);
            expected.feed(d.data() + s, e - s);
            EXPECT_EQ(stats.reduced_hash(), expected.reduced_hash()) << s;
            EXPECT_EQ(stats.counts.to_string(), expected.counts.to_string()) << s;
            DigitStats only(radix, 77);
            reader->load_stats(only, s, e - s, scratch.view(), set_sequential, 1);
            EXPECT_EQ(only.reduced_hash(), expected.reduced_hash()) << s;
            EXPECT_EQ(only.counts.to_string(), expected.counts.to_string()) << s;
        }
        // The writer's handles stay: the reader never looks files up by name.
        reader->clear_cache();
        EXPECT_EQ(static_cast<BasicKqdSetReader&>(*reader).open_files(), 3u);
        std::vector<char> tail(10);
        reader->load_digits(tail.data(), nullptr, 240, 10, scratch.view(), set_sequential, 1);
        EXPECT_EQ(tail, std::vector<char>(d.begin() + 240, d.end()));
    }
}

TEST(KqdSet, SingleFileGoesStraightIntoTheFolder) {
    fs::create_directory("single");
    const std::vector<char> d = set_digits(10, 150);
    write_set("single", "one", 10, kqd_single_file, 150, d, {{0, 150}});
    EXPECT_TRUE(fs::exists("single/one - 0.kqd"));
    BasicKqdFileReader file("single/one - 0.kqd", false);
    EXPECT_EQ(file.block_digits(), 150u);
    EXPECT_EQ(file.get_digits(), 0u);
    try {
        BasicKqdSetWriter("single", "none", "3.", 10, kqd_single_file, 0, false);
        FAIL();
    } catch (const InvalidParametersException& e) {
        EXPECT_EQ(e.message, "Single-file is incompatible with unbounded output.");
    }
}

// A single file of fewer digits than a file may hold (a small hexadecimal
// output) reads back, through the writer's handles and by its name, as
// every other does: it states the fewest digits per file a reader takes
// and carries its total. Sizes around a word and the least file.
TEST(KqdSet, ASingleFileOfFewerDigitsThanAFileTakesReadsBack) {
    fs::create_directory("short");
    for (uint8_t radix : {uint8_t(10), uint8_t(16)}) {
        for (uint64_t total : {1, 15, 16, 17, 19, 20, 84, 99, 100, 101}) {
            SCOPED_TRACE(std::to_string(radix) + ": " + std::to_string(total));
            const std::string name = "s" + std::to_string(radix) + "-" + std::to_string(total);
            const std::vector<char> d = set_digits(radix, total);
            SetScratch scratch;
            {
                BasicKqdSetWriter writer("short", name, "3.", radix, kqd_single_file, total, false);
                writer.store_digits(d.data(), 0, total, scratch.view(), set_sequential, 1);
                std::unique_ptr<BasicDigitReader> written;
                ASSERT_NO_THROW(written = writer.close_and_get_basic_reader());
                std::vector<char> out(total, char(99));
                written->load_digits(out.data(), nullptr, 0, total, scratch.view(), set_sequential, 1);
                EXPECT_EQ(out, d);
                written.reset();
                writer.publish();
            }
            const std::string path = "short/" + name + " - 0.kqd";
            ASSERT_TRUE(fs::exists(path));
            BasicKqdFileReader file(path, false);
            EXPECT_EQ(file.block_digits(), total);
            EXPECT_EQ(file.get_digits(), total < 100 ? total : 0u);
            EXPECT_LE(fs::file_size(path), kqd_set_disk_bytes(radix, kqd_single_file, total));

            BasicKqdSetReader reader(path, false);
            EXPECT_EQ(reader.get_digits(), total < 100 ? total : 0u);
            EXPECT_TRUE(reader.check_range(0, total));
            std::vector<char> out(total, char(99));
            DigitStats stats(radix, 77);
            reader.load_digits(out.data(), &stats, 0, total, scratch.view(), set_sequential, 1);
            EXPECT_EQ(out, d);
            DigitStats expected(radix, 77);
            expected.feed(d.data(), total);
            EXPECT_EQ(stats.reduced_hash(), expected.reduced_hash());
        }
    }
}

TEST(KqdSet, FileNamesWithLeadingZerosAreFound) {
    const std::vector<char> d = set_digits(10, 1300);
    write_set("z", "x", 10, 100, 0, d, {{0, 1300}});
    fs::rename(file_of("z", "x", 7), "z/x/x - 007.kqd");
    fs::rename(file_of("z", "x", 12), "z/x/x - 012.kqd");
    BasicKqdSetReader reader("z/x/x - 007.kqd", false);
    EXPECT_EQ(reader.name_prefix(), "x - ");
    EXPECT_EQ(reader.widest_width(), 3u);
    EXPECT_EQ(reader.get_digits(), 0u);
    SetScratch scratch;
    // Files 8 to 11 carry no zeros, 12 does.
    std::vector<char> out(600);
    reader.load_digits(out.data(), nullptr, 700, 600, scratch.view(), set_sequential, 1);
    EXPECT_EQ(out, std::vector<char>(d.begin() + 700, d.end()));
}

TEST(KqdSet, MissingFilesAreListedUnderOneHeading) {
    const std::vector<char> d = set_digits(10, 600);
    write_set("m", "x", 10, 100, 600, d, {{0, 600}});
    fs::remove(file_of("m", "x", 3));
    fs::remove(file_of("m", "x", 5));
    BasicKqdSetReader reader(file_of("m", "x", 0), false);
    test::ConsoleCapture console({}, false);
    EXPECT_FALSE(reader.check_range(300, 300));
    const std::string out = console.take();
    const std::string heading = "The following needed files are missing or inaccessible:";
    ASSERT_NE(out.find(heading), std::string::npos) << out;
    EXPECT_EQ(out.find(heading), out.rfind(heading)) << out;
    EXPECT_NE(out.find("x - 3.kqd"), std::string::npos) << out;
    EXPECT_NE(out.find("x - 5.kqd"), std::string::npos) << out;
    EXPECT_EQ(out.find("x - 4.kqd"), std::string::npos) << out;
    EXPECT_NE(out.find("Unable to open file #5"), std::string::npos) << out;
    EXPECT_TRUE(reader.check_range(0, 300));

    SetScratch scratch;
    std::vector<char> buf(300);
    try {
        reader.load_digits(buf.data(), nullptr, 300, 300, scratch.view(), set_sequential, 1);
        FAIL();
    } catch (const InvalidParametersException& e) {
        EXPECT_EQ(e.message, "Missing required files.");
    }
}

// A set of unknown length asked for digits up to the largest position lists
// a screenful of missing files and stops, both when checking and reading.
TEST(KqdSet, AHugeRangeOfAnOpenEndedSetStopsAfterAScreenfulOfMissingFiles) {
    write_set("u", "x", 10, 100, 0, set_digits(10, 300), {{0, 300}});
    BasicKqdSetReader reader(file_of("u", "x", 0), false);
    ASSERT_EQ(reader.get_digits(), 0u);
    const uint64_t count = ~uint64_t(0) - 200;
    test::ConsoleCapture console({}, false);
    EXPECT_FALSE(reader.check_range(100, count));
    std::string out = console.take();
    EXPECT_NE(out.find("x - 18.kqd"), std::string::npos) << out;
    EXPECT_EQ(out.find("x - 19.kqd"), std::string::npos) << out;
    EXPECT_NE(out.find("(only the first 16 are listed)"), std::string::npos) << out;
    SetScratch scratch;
    std::vector<char> one(1);
    EXPECT_THROW(reader.load_stats(*std::make_unique<DigitStats>(10), 100, count, scratch.view(), set_sequential, 1),
                 InvalidParametersException);
    out = console.take();
    EXPECT_NE(out.find("(only the first 16 are listed)"), std::string::npos) << out;
}

// Opened from its first file, a set learns its length from its last one, a
// partial file: a range past that end is not readable, and no file past it
// is listed as missing, also when the range lies wholly beyond the files.
TEST(KqdSet, ARangePastTheEndItLearnsIsNoMissingFile) {
    const std::vector<char> d = set_digits(10, 2500);
    write_set("e", "x", 10, 1000, 2500, d, {{0, 2500}});
    const std::string heading = "The following needed files are missing or inaccessible:";
    struct Case {
        uint64_t start;
        uint64_t count;
        bool readable;
    };
    const Case cases[] = {{0, 2900, false}, {2000, 1001, false}, {3000, 100, false}, {5500, 10, false},
                          {0, 2500, true},  {2499, 1, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.start);
        BasicKqdSetReader reader(file_of("e", "x", 0), false);
        ASSERT_EQ(reader.get_digits(), 0u);
        test::ConsoleCapture console({}, false);
        EXPECT_EQ(reader.check_range(c.start, c.count), c.readable);
        EXPECT_EQ(console.take(), "");
        EXPECT_EQ(reader.get_digits(), 2500u);
    }
    // Read without asking first: the set's own refusal, past the end it learnt.
    BasicKqdSetReader reader(file_of("e", "x", 0), false);
    SetScratch scratch;
    std::vector<char> buf(2900);
    try {
        reader.load_digits(buf.data(), nullptr, 0, 2900, scratch.view(), set_sequential, 1);
        FAIL();
    } catch (const FileIO::FileException& e) {
        EXPECT_EQ(e.message, "Out of range.");
    }
    // A file before the end that is not there is still missing.
    fs::remove(file_of("e", "x", 1));
    BasicKqdSetReader holed(file_of("e", "x", 0), false);
    test::ConsoleCapture console({}, false);
    EXPECT_FALSE(holed.check_range(1000, 100));
    const std::string out = console.take();
    EXPECT_NE(out.find(heading), std::string::npos) << out;
    EXPECT_NE(out.find("x - 1.kqd"), std::string::npos) << out;
    EXPECT_FALSE(holed.check_range(3000, 100));
    EXPECT_NE(console.take().find("x - 3.kqd"), std::string::npos);
}

TEST(KqdSet, InconsistentFilesAreRefusedByName) {
    write_set("a", "x", 10, 100, 0, set_digits(10, 400), {{0, 400}});
    write_set("b", "x", 10, 200, 0, set_digits(10, 400), {{0, 400}});
    write_set("h", "x", 16, 100, 0, set_digits(16, 400), {{0, 400}});
    write_set("t", "x", 10, 100, 350, set_digits(10, 350), {{0, 350}});
    write_set("u", "x", 10, 100, 450, set_digits(10, 450), {{0, 450}});
    write_set("e", "x", 10, 100, 0, set_digits(10, 400), {{0, 400}}, "2.");
    // A writer that kept more of the same number's first digits belongs.
    write_set("p", "x", 10, 100, 0, set_digits(10, 400), {{0, 400}}, "3.1415");
    fs::create_directory("longer");
    fs::copy_file(file_of("a", "x", 0), "longer/x - 0.kqd");
    fs::copy_file(file_of("p", "x", 1), "longer/x - 1.kqd");
    EXPECT_NO_THROW(BasicKqdSetReader("longer/x - 0.kqd", false).load_file(1));
    struct Case {
        std::string source;  // copied over file 1 of set a (or file 3 for totals)
        uint64_t k;
        std::string message;
    };
    const Case cases[] = {
        {file_of("b", "x", 1), 1, "Digits per file does not match."},
        {file_of("h", "x", 1), 1, "Radix does not match."},
        {file_of("a", "x", 2), 1, "File id does not match."},
        {file_of("e", "x", 1), 1, "First digits do not match."},
    };
    SetScratch scratch;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        fs::remove_all("s");
        fs::create_directory("s");
        fs::copy_file(file_of("a", "x", 0), "s/x - 0.kqd");
        fs::copy_file(c.source, "s/x - " + std::to_string(c.k) + ".kqd");
        BasicKqdSetReader reader("s/x - 0.kqd", false);
        try {
            reader.load_file(c.k);
            FAIL();
        } catch (const VererAvavuz2::InconsistentMetaData& e) {
            EXPECT_EQ(e.message, c.message);
            EXPECT_EQ(e.path, "s/x - 1.kqd");
        }
        test::ConsoleCapture console({}, false);
        EXPECT_FALSE(reader.check_range(100, 100));
        EXPECT_NE(console.take().find("Inconsistent Metadata: \"x - 1.kqd\""), std::string::npos);
        std::vector<char> buf(100);
        EXPECT_THROW(reader.load_digits(buf.data(), nullptr, 100, 100, scratch.view(), set_sequential, 1),
                     VererAvavuz2::InconsistentMetaData);
        EXPECT_EQ(reader.open_files(), 1u);
    }
    // A file of another number with its first digits edited to this one's:
    // its header's checksum refuses it by name, before any digit is read.
    {
        std::string bytes = test::read_whole_file(file_of("e", "x", 1));
        bytes.replace(bytes.find("FirstDigits:\t2."), 16, "FirstDigits:\t3.");
        fs::remove_all("s");
        fs::create_directory("s");
        fs::copy_file(file_of("a", "x", 0), "s/x - 0.kqd");
        test::write_whole_file("s/x - 1.kqd", bytes);
        BasicKqdSetReader reader("s/x - 0.kqd", false);
        test::ConsoleCapture console({}, false);
        EXPECT_FALSE(reader.check_range(100, 100));
        const std::string out = console.take();
        EXPECT_NE(out.find("x - 1.kqd"), std::string::npos) << out;
        EXPECT_NE(out.find("Checksum mismatch: the header is damaged."), std::string::npos) << out;
        std::vector<char> buf(100);
        EXPECT_THROW(reader.load_digits(buf.data(), nullptr, 100, 100, scratch.view(), set_sequential, 1),
                     InvalidParametersException);
        EXPECT_EQ(reader.open_files(), 1u);
    }
    // Two last files of different totals.
    fs::remove_all("s");
    fs::create_directory("s");
    fs::copy_file(file_of("t", "x", 3), "s/x - 3.kqd");
    fs::copy_file(file_of("u", "x", 4), "s/x - 4.kqd");
    BasicKqdSetReader reader("s/x - 3.kqd", false);
    EXPECT_EQ(reader.get_digits(), 350u);
    try {
        reader.load_file(4);
        FAIL();
    } catch (const VererAvavuz2::InconsistentMetaData& e) {
        EXPECT_EQ(e.message, "Total digits does not match.");
    }
}

std::string hand_header(uint64_t total, uint64_t block, uint64_t k) {
    std::string h = "#Compressed Digit File\r\nFileVersion:\t1.1.0\r\nBase:\t10\r\nFirstDigits:\t3.\r\nTotalDigits:\t" +
                    std::to_string(total) + "\r\nBlocksize:\t" + std::to_string(block) + "\r\nBlockID:\t" +
                    std::to_string(k) + "\r\nEndHeader\r\n";
    return h + '\0';
}

TEST(KqdSet, BadHeadersAreRefused) {
    fs::create_directory("bad");
    test::write_whole_file("bad/x - 0.kqd", hand_header(0, 99, 0));
    try {
        BasicKqdSetReader reader("bad/x - 0.kqd", false);
        FAIL();
    } catch (const FileIO::FileException& e) {
        EXPECT_EQ(e.message, "Invalid Digits per File");
    }
    // A readable file 0 and a file 3 past its own total.
    write_set("bad", "y", 10, 100, 0, set_digits(10, 100), {{0, 100}});
    test::write_whole_file("bad/y/y - 3.kqd", hand_header(250, 100, 3));
    try {
        BasicKqdSetReader reader("bad/y/y - 3.kqd", false);
        FAIL();
    } catch (const FileIO::FileException& e) {
        EXPECT_EQ(e.message, "This file is out of range.\nStart:        300\nEnd:          400\nTotal Digits: 250\n");
    }
    BasicKqdSetReader reader(file_of("bad", "y", 0), false);
    test::ConsoleCapture console({}, false);
    EXPECT_FALSE(reader.check_range(300, 50));
    const std::string out = console.take();
    EXPECT_NE(out.find("The following needed files are missing or inaccessible:"), std::string::npos) << out;
    EXPECT_NE(out.find("This file is out of range."), std::string::npos) << out;

    for (const char* path : {"a.k", "bad/x - 0.txt"}) {
        EXPECT_THROW(BasicKqdSetReader(path, false), FileIO::FileException) << path;
    }
}

TEST(KqdSet, RangeErrorsFailBeforeAnyFileIsTouched) {
    SetScratch scratch;
    const std::vector<char> d = set_digits(10, 300);
    fs::create_directory("w");
    {
        BasicKqdSetWriter writer("w", "x", "3.", 10, 100, 250, false);
        try {
            writer.store_digits(d.data(), 240, 20, scratch.view(), set_sequential, 1);
            FAIL();
        } catch (const FileIO::FileException& e) {
            EXPECT_EQ(e.message, "Out of range.");
        }
        EXPECT_TRUE(fs::is_empty("w/x"));
        try {
            writer.close_and_get_basic_reader();
            FAIL();
        } catch (const InvalidParametersException& e) {
            EXPECT_EQ(e.message, "No files open.");
        }
    }
    EXPECT_THROW(BasicKqdSetWriter("w", "x", "3.", 7, 100, 250, false), InvalidParametersException);
    write_set("w", "x", 10, 100, 250, d, {{0, 250}});
    BasicKqdSetReader reader(file_of("w", "x", 2), false);
    std::vector<char> buf(20);
    try {
        reader.load_digits(buf.data(), nullptr, 240, 20, scratch.view(), set_sequential, 1);
        FAIL();
    } catch (const FileIO::FileException& e) {
        EXPECT_EQ(e.message, "Out of range.");
    }
    EXPECT_EQ(reader.open_files(), 1u);

    // An unbounded set: an end past the last position wraps.
    write_set("w", "y", 10, 100, 0, d, {{0, 100}});
    BasicKqdSetReader open_ended(file_of("w", "y", 0), false);
    EXPECT_FALSE(open_ended.check_range(50, ~uint64_t(0) - 10));
    EXPECT_THROW(open_ended.load_digits(buf.data(), nullptr, 50, ~uint64_t(0) - 10, scratch.view(), set_sequential, 1),
                 FileIO::FileException);
    {
        BasicKqdSetWriter writer("w", "z", "3.", 10, 100, 0, false);
        EXPECT_TRUE(fs::is_empty("w/z"));
        try {
            writer.store_digits(d.data(), 50, ~uint64_t(0) - 10, scratch.view(), set_sequential, 1);
            FAIL();
        } catch (const InvalidParametersException& e) {
            EXPECT_EQ(e.message, "Internal Overflow");
        }
        EXPECT_TRUE(fs::is_empty("w/z"));
    }
}

TEST(KqdSet, LaterSearchFoldersAreTried) {
    const std::vector<char> d = set_digits(16, 250);
    write_set("f", "x", 16, 100, 250, d, {{0, 250}});
    fs::create_directory("g");
    fs::rename(file_of("f", "x", 1), "g/x - 1.kqd");
    BasicKqdSetReader reader(file_of("f", "x", 0), false);
    test::ConsoleCapture console({}, false);
    EXPECT_FALSE(reader.check_range(0, 250));
    reader.add_search_folder("g/");
    EXPECT_TRUE(reader.check_range(0, 250));
    EXPECT_EQ(reader.get_digits(), 250u);
    SetScratch scratch;
    std::vector<char> out(250);
    reader.load_digits(out.data(), nullptr, 0, 250, scratch.view(), set_sequential, 1);
    EXPECT_EQ(out, d);
}

TEST(KqdSet, SearchFoldersArePrintedAndFilesLocated) {
    const std::vector<char> d = set_digits(10, 250);
    write_set("l", "x", 10, 100, 250, d, {{0, 250}});
    fs::create_directory("m2");
    fs::rename(file_of("l", "x", 2), "m2/x - 002.kqd");
    BasicKqdSetReader reader(file_of("l", "x", 0), false);
    reader.add_search_folder("m2/");
    EXPECT_EQ(reader.search_folders(), (std::vector<std::string>{"l/x/", "m2/"}));
    {
        test::ConsoleCapture console({}, false);
        reader.print_paths();
        EXPECT_EQ(console.take(), "    l/x/\n    m2/\n");
    }
    {
        test::ConsoleCapture console({}, true);
        reader.print_paths();
        const std::string out = console.take();
        EXPECT_NE(out.find(std::string(Console::color_sequence('Y')) + "m2/"), std::string::npos) << out;
    }
    // Not opened yet, opened, found only with leading zeros (the widest
    // width so far is one digit, so "002" is not tried), and absent.
    EXPECT_EQ(reader.file_path(1), file_of("l", "x", 1));
    reader.load_file(1);
    EXPECT_EQ(reader.file_path(1), file_of("l", "x", 1));
    EXPECT_EQ(reader.file_path(0), file_of("l", "x", 0));
    EXPECT_EQ(reader.file_path(2), "");
    EXPECT_EQ(reader.file_path(7), "");
    BasicKqdSetReader wide("m2/x - 002.kqd", false);
    EXPECT_EQ(wide.file_path(2), "m2/x - 002.kqd");
    EXPECT_EQ(wide.file_path(1), "");
    wide.add_search_folder("l/x/");
    EXPECT_EQ(wide.file_path(1), file_of("l", "x", 1));
}

// A file cut short far past the digits a small read needs: the read
// checks the file's part, so it is refused by name; other files stay
// usable, and a missing one is reported as before.
TEST(KqdSet, ASmallReadOfAFileCutShortIsRefused) {
    const std::vector<char> d = set_digits(10, 30000);
    write_set("c", "x", 10, 10000, 30000, d, {{0, 30000}});
    const std::string cut = file_of("c", "x", 1);
    fs::resize_file(cut, fs::file_size(cut) - 4200);
    BasicKqdSetReader reader(file_of("c", "x", 0), false);
    SetScratch scratch;
    std::vector<char> out(30000);
    for (auto [s, n] : {std::pair<uint64_t, uint64_t>{10000, 50}, {9990, 20}, {0, 30000}}) {
        SCOPED_TRACE(s);
        try {
            reader.load_digits(out.data(), nullptr, s, n, scratch.view(), set_sequential, 1);
            FAIL();
        } catch (const FileIO::FileException& e) {
            EXPECT_EQ(e.path, cut);
        }
    }
    reader.load_digits(out.data(), nullptr, 9950, 50, scratch.view(), set_sequential, 1);
    EXPECT_TRUE(std::equal(d.begin() + 9950, d.begin() + 10000, out.begin()));
    reader.load_digits(out.data(), nullptr, 20000, 50, scratch.view(), set_sequential, 1);
    EXPECT_TRUE(std::equal(d.begin() + 20000, d.begin() + 20050, out.begin()));
    // A missing file is reported by name.
    reader.clear_cache();
    fs::remove(file_of("c", "x", 2));
    test::ConsoleCapture console({}, false);
    EXPECT_THROW(reader.load_digits(out.data(), nullptr, 20000, 10, scratch.view(), set_sequential, 1),
                 InvalidParametersException);
    EXPECT_NE(console.take().find("x - 2.kqd"), std::string::npos);
}

// One changed byte in a file of the set, either radix: a whole read, a
// read of a few of its digits and statistics over part of it are refused
// by name and range; the other files read.
TEST(KqdSet, DamagedFileIsRefusedByAnyReadOfIt) {
    for (uint8_t radix : {uint8_t(10), uint8_t(16)}) {
        SCOPED_TRACE(int(radix));
        const std::string name = "d" + std::to_string(radix);
        const std::vector<char> d = set_digits(radix, 2500);
        write_set("dm", name, radix, 1000, 2500, d, {{0, 2500}});
        const std::string damaged = file_of("dm", name, 1);
        std::string bytes = test::read_whole_file(damaged);
        bytes[bytes.find('\0', bytes.find("EndHeader")) + 300] ^= 1;  // inside word 37 of both radixes
        test::write_whole_file(damaged, bytes);
        const std::string message = "Checksum mismatch: digits 1000 to 1999 are damaged.";
        SetScratch scratch;
        struct Read {
            uint64_t start;
            uint64_t count;
            bool stats;
        };
        for (const Read r : {Read{0, 2500, false}, Read{1500, 10, false}, Read{1990, 20, true}, Read{1000, 1, true}}) {
            SCOPED_TRACE(r.start);
            BasicKqdSetReader reader(file_of("dm", name, 0), false);
            std::vector<char> out(r.count);
            DigitStats stats(radix);
            try {
                if (r.stats) {
                    reader.load_stats(stats, r.start, r.count, scratch.view(), set_sequential, 1);
                } else {
                    reader.load_digits(out.data(), nullptr, r.start, r.count, scratch.view(), set_sequential, 1);
                }
                FAIL();
            } catch (const FileIO::FileException& e) {
                EXPECT_EQ(e.path, damaged);
                EXPECT_EQ(e.message, message);
            }
        }
        BasicKqdSetReader reader(file_of("dm", name, 0), false);
        std::vector<char> out(1000);
        reader.load_digits(out.data(), nullptr, 0, 1000, scratch.view(), set_sequential, 1);
        EXPECT_EQ(out, std::vector<char>(d.begin(), d.begin() + 1000));
        DigitStats stats(radix);
        reader.load_stats(stats, 2000, 500, scratch.view(), set_sequential, 1);
    }
}

// The output stage publishes a set whose read-back passed, and discards
// one whose read-back failed after the reader was made: every file the
// writer finished goes, and so does the folder it made.
TEST(KqdSet, PublishNamesEveryFileAndDiscardRemovesThemAll) {
    fs::create_directory("dc");
    const std::vector<char> d = set_digits(10, 250);
    SetScratch scratch;
    for (bool publish : {true, false}) {
        SCOPED_TRACE(publish);
        const std::string name = publish ? "kept" : "gone";
        BasicKqdSetWriter writer("dc", name, "3.", 10, 100, 250, false);
        writer.store_digits(d.data(), 0, 250, scratch.view(), set_sequential, 1);
        std::unique_ptr<BasicDigitReader> reader = writer.close_and_get_basic_reader();
        for (uint64_t k = 0; k < 3; k++) EXPECT_FALSE(fs::exists(file_of("dc", name, k))) << k;
        std::vector<char> out(250);
        reader->load_digits(out.data(), nullptr, 0, 250, scratch.view(), set_sequential, 1);
        EXPECT_EQ(out, d);
        if (publish) {
            writer.publish();
            reader->load_digits(out.data(), nullptr, 0, 250, scratch.view(), set_sequential, 1);
            EXPECT_EQ(out, d);
        }
        reader.reset();
        writer.discard();
        for (uint64_t k = 0; k < 3; k++) EXPECT_EQ(fs::exists(file_of("dc", name, k)), publish) << k;
        EXPECT_EQ(fs::exists("dc/" + name), publish);
    }
}

// A disk that fills while file 1 of a set is written: the store fails, and
// the writer, left by the exception, deletes every file and the folder it
// made; a folder that was there before stays, with what was in it.
TEST(KqdSet, ADiskFullWhileWritingLeavesNoFileNorFolder) {
    struct DiskFull final : FileSystemCalls {
        int writes = 0;
        int64_t write(int fd, const void* buffer, size_t bytes) override {
            // Three headers, file 0's digits, then file 1's fail.
            if (++writes > 4) {
                errno = ENOSPC;
                return -1;
            }
            return FileSystemCalls::write(fd, buffer, bytes);
        }
    };
    const std::vector<char> d = set_digits(10, 30000);
    fs::create_directories("df/there");
    test::write_whole_file("df/there/note", "mine");
    for (const char* name : {"made", "there"}) {
        SCOPED_TRACE(name);
        DiskFull full;
        SetScratch scratch;
        try {
            test::ScopedFileCalls scoped(full);
            BasicKqdSetWriter writer("df", name, "3.", 10, 10000, 30000, false);
            writer.store_digits(d.data(), 0, 30000, scratch.view(), set_sequential, 1);
            FAIL() << "stored";
        } catch (const FileIO::FileException& e) {
            EXPECT_NE(e.message.find("Disk is Full"), std::string::npos) << e.message;
        }
        EXPECT_GT(full.writes, 4);
    }
    EXPECT_FALSE(fs::exists("df/made"));
    EXPECT_EQ(std::distance(fs::directory_iterator("df/there"), fs::directory_iterator()), 1);
    EXPECT_EQ(test::read_whole_file("df/there/note"), "mine");
}

// A set closed, or published, before every digit of a file was stored: the
// file says so, close or publish raises naming it, no file of the set takes
// its final name (publishing the others would leave a set with a hole), and
// nothing of the set is left.
TEST(KqdSet, CloseAndPublishRefuseAnIncompleteFile) {
    fs::create_directory("ic");
    const std::vector<char> d = set_digits(10, 250);
    SetScratch scratch;
    for (bool publish : {false, true}) {
        SCOPED_TRACE(publish);
        test::ConsoleCapture console({}, false);
        {
            BasicKqdSetWriter writer("ic", "x", "3.", 10, 100, 250, false);
            writer.store_digits(d.data(), 0, 150, scratch.view(), set_sequential, 1);
            writer.store_digits(d.data() + 200, 200, 50, scratch.view(), set_sequential, 1);
            try {
                if (publish) {
                    writer.publish();
                } else {
                    writer.close_and_get_basic_reader();
                }
                FAIL();
            } catch (const FileIO::FileException& e) {
                EXPECT_EQ(e.path, "ic/x/x - 1.kqd");
                EXPECT_EQ(e.message, "Not every digit of the file was stored.");
            }
            for (uint64_t k = 0; k < 3; k++) EXPECT_FALSE(fs::exists(file_of("ic", "x", k))) << k;
            writer.discard();
        }
        EXPECT_NE(
            console.take().find("Warning, closing incomplete file: ic/x/x - 1.kqd\nSparse Region:\n    [100, 150)\n"),
            std::string::npos);
        EXPECT_TRUE(fs::is_empty("ic"));
    }
}

// The files of a set are renamed while a journal beside them lists them all,
// which is gone once the set is published (publish_staged_together), the
// destructor's publication as well as an explicit one.
TEST(KqdSet, EveryFileTakesItsNameWhileTheJournalListsTheSet) {
    struct Watch final : FileSystemCalls {
        std::vector<size_t> listed;  // staged names the journal holds, at each rename of a file
        int rename(const char* from, const char* to) override {
            if (std::string(from).find(".kqd.unfinished-") != std::string::npos) {
                size_t count = 0;
                for (const auto& entry : fs::directory_iterator(fs::path(from).parent_path())) {
                    const std::string name = entry.path().filename().string();
                    if (name.find(".publishing-") == std::string::npos || name.find(".unfinished-") != std::string::npos) {
                        continue;
                    }
                    const std::string text = test::read_whole_file(entry.path().string());
                    for (size_t at = text.find(".kqd.unfinished-"); at != std::string::npos;
                         at = text.find(".kqd.unfinished-", at + 1)) {
                        count++;
                    }
                }
                listed.push_back(count);
            }
            return FileSystemCalls::rename(from, to);
        }
    };
    fs::create_directory("jr");
    const std::vector<char> d = set_digits(10, 250);
    SetScratch scratch;
    for (bool explicit_publish : {true, false}) {
        SCOPED_TRACE(explicit_publish);
        const std::string name = explicit_publish ? "explicit" : "destroyed";
        Watch watch;
        {
            test::ScopedFileCalls scoped(watch);
            BasicKqdSetWriter writer("jr", name, "3.", 10, 100, 250, false);
            writer.store_digits(d.data(), 0, 250, scratch.view(), set_sequential, 1);
            if (explicit_publish) writer.publish();
        }
        EXPECT_EQ(watch.listed, (std::vector<size_t>{3, 3, 3}));
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator("jr/" + name)) names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, (std::vector<std::string>{name + " - 0.kqd", name + " - 1.kqd", name + " - 2.kqd"}));
    }
}

// A scratch of the size the writer asks for is enough for a store over
// several files.
TEST(KqdSet, WriterBufferSizeServesAStore) {
    fs::create_directory("q");
    const std::vector<char> d = set_digits(10, 250);
    BasicKqdSetWriter writer("q", "x", "3.", 10, 100, 250, false);
    EXPECT_EQ(writer.get_buffer_size(0, 1 << 20), 0u);
    const uint64_t size = writer.get_buffer_size(250, 100);
    std::unique_ptr<char[], FreeDeleter> memory(static_cast<char*>(std::aligned_alloc(4096, roundup4096(size))));
    writer.store_digits(d.data(), 0, 250, {memory.get(), size}, set_sequential, 1);
    auto reader = writer.close_and_get_basic_reader();
    std::vector<char> out(250);
    SetScratch scratch;
    reader->load_digits(out.data(), nullptr, 0, 250, scratch.view(), set_sequential, 1);
    EXPECT_EQ(out, d);
}

// Threads storing different files at once each get their own file, once.
TEST(KqdSet, StoresFromSeveralThreads) {
    const std::vector<char> d = set_digits(10, 850);
    fs::create_directory("p");
    {
        BasicKqdSetWriter writer("p", "x", "3.", 10, 100, 850, false);
        std::vector<std::thread> threads;
        for (uint64_t t = 0; t < 4; t++) {
            threads.emplace_back([&, t] {
                SetScratch scratch;
                // Spans [50, 250), [250, 450), ... share files 2, 4 and 6.
                const uint64_t s = 50 + t * 200;
                writer.store_digits(d.data() + s, s, 200, scratch.view(), set_sequential, 1);
            });
        }
        for (auto& th : threads) th.join();
        SetScratch scratch;
        writer.store_digits(d.data(), 0, 50, scratch.view(), set_sequential, 1);
    }
    for (uint64_t k = 0; k < 9; k++) EXPECT_TRUE(fs::exists(file_of("p", "x", k))) << k;
    BasicKqdSetReader reader(file_of("p", "x", 0), false);
    SetScratch scratch;
    std::vector<char> out(850);
    reader.load_digits(out.data(), nullptr, 0, 850, scratch.view(), set_sequential, 1);
    EXPECT_EQ(out, d);
}


// ---------------------------------------------------------------------------
// Sets over sets of the same name

std::vector<std::string> names_of(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Numbers from here on name what NotMembers puts beside a set.
constexpr uint64_t kNotMemberNumbers = 10;

// The numbers of the files of set `name` in its folder, as a writer names
// them, in order, "0 1 2"; the names NotMembers makes left out.
std::vector<uint64_t> set_file_numbers(const std::string& folder, const std::string& name) {
    std::vector<uint64_t> numbers;
    for (const std::string& file : names_of(folder + "/" + name)) {
        const std::optional<uint64_t> k = kqd_member_number(file, name);
        if (k && *k < kNotMemberNumbers) numbers.push_back(*k);
    }
    std::sort(numbers.begin(), numbers.end());
    return numbers;
}

std::string set_numbers(const std::string& folder, const std::string& name) {
    const std::vector<uint64_t> numbers = set_file_numbers(folder, name);
    std::string text;
    for (uint64_t k : numbers) text += (text.empty() ? "" : " ") + std::to_string(k);
    return text;
}

// The other digits of the same places: a second set tells itself apart.
std::vector<char> other_digits(const std::vector<char>& d) {
    std::vector<char> other(d);
    for (char& c : other) c = static_cast<char>(9 - c);
    return other;
}

// Things beside a set "x" that are no file of it under the name a writer
// gives, all past any set's end (numbers 9 to 13): a leading zero, another
// extension, a link, a folder, text, a file of the set under another number,
// a file of another name. No publication may remove them.
struct NotMembers {
    std::string folder;
    std::string bytes;
    explicit NotMembers(const std::string& set_folder, const std::string& member)
        : folder(set_folder), bytes(test::read_whole_file(member)) {
        for (const char* name : {"x - 09.kqd", "x - 9.kqd.bak", "x - 13.kqd", "y - 9.kqd"}) {
            test::write_whole_file(folder + "/" + name, bytes);
        }
        test::write_whole_file(folder + "/x - 12.kqd", "notes");
        fs::create_directory(folder + "/x - 11.kqd");
        test::write_whole_file(folder + ".outside", bytes);
        fs::create_symlink(fs::absolute(folder + ".outside"), folder + "/x - 10.kqd");
    }
    void expect_untouched() const {
        for (const char* name : {"x - 09.kqd", "x - 9.kqd.bak", "x - 13.kqd", "y - 9.kqd", "x - 10.kqd"}) {
            EXPECT_EQ(test::read_whole_file(folder + "/" + name), bytes) << name;
        }
        EXPECT_EQ(test::read_whole_file(folder + "/x - 12.kqd"), "notes");
        EXPECT_TRUE(fs::is_directory(folder + "/x - 11.kqd"));
        EXPECT_TRUE(fs::is_symlink(folder + "/x - 10.kqd"));
    }
};

// Over a set of 8 files of 100 digits: the files of the earlier set from the
// new one's end on go (it is told), those the new set may own stay, and so
// does everything that is no file of the set; the new digits read back, and
// a whole set finds no file past its own.
TEST(KqdSet, ASetOverALongerOneOfItsNameRemovesOnlyThatOnesFilesPastItsEnd) {
    struct Case {
        const char* what;
        uint64_t block;
        uint64_t total;
        uint64_t from;
        uint64_t to;        // the digits stored
        const char* files;  // the numbers left
        uint64_t removed;
    };
    const Case cases[] = {
        {"fewer, longer files, all whole", 200, 600, 0, 600, "0 1 2", 5},
        {"a partial last file", 100, 350, 0, 350, "0 1 2 3", 4},
        {"some files of a set as long", 100, 800, 200, 400, "0 1 2 3 4 5 6 7", 0},
        {"some files of a shorter set", 100, 450, 100, 300, "0 1 2 3 4", 3},
        {"an open-ended set", 100, 0, 0, 300, "0 1 2 3 4 5 6 7", 0},
    };
    const std::vector<char> old = set_digits(10, 800);
    const std::vector<char> d = other_digits(old);
    SetScratch scratch;
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string folder = "over-" + std::to_string(n++);
        write_set(folder, "x", 10, 100, 800, old, {{0, 800}});
        const NotMembers planted(folder + "/x", file_of(folder, "x", 7));
        test::ConsoleCapture console({}, false);
        write_set(folder, "x", 10, c.block, c.total, d, {{c.from, c.to}});
        const std::string said = console.take();
        EXPECT_EQ(set_numbers(folder, "x"), c.files);
        planted.expect_untouched();

        BasicKqdSetReader reader(file_of(folder, "x", c.from / c.block), false);
        std::vector<char> out(c.to - c.from);
        reader.load_digits(out.data(), nullptr, c.from, out.size(), scratch.view(), set_sequential, 1);
        EXPECT_EQ(out, std::vector<char>(d.begin() + c.from, d.begin() + c.to));
        if (c.from == 0 && c.total != 0) {
            EXPECT_EQ(reader.file_path((c.total - 1) / c.block + 1), "");
        }
        if (c.removed != 0) {
            const uint64_t first = 8 - c.removed;
            EXPECT_NE(said.find("Removed " + std::to_string(c.removed) +
                                " files of an earlier set of this name past this one's end, from: " +
                                file_of(folder, "x", first) + "\n"),
                      std::string::npos)
                << said;
        } else {
            EXPECT_EQ(said.find("Removed"), std::string::npos) << said;
        }
        // Past the end of a set that has one, what reads as no file of it is named.
        for (const char* name : {"x - 12.kqd", "x - 13.kqd"}) {
            EXPECT_EQ(said.find("does not read as one and is left: " + folder + "/x/" + name) != std::string::npos,
                      c.total != 0)
                << said;
        }
    }

    // A single file stands straight in the folder: so did the earlier files.
    write_set("flat-source", "x", 10, 100, 400, old, {{0, 400}});
    fs::create_directory("flat");
    for (uint64_t k = 0; k < 4; k++) {
        fs::copy_file(file_of("flat-source", "x", k), "flat/x - " + std::to_string(k) + ".kqd");
    }
    test::ConsoleCapture console({}, false);
    write_set("flat", "x", 10, kqd_single_file, 250, d, {{0, 250}});
    EXPECT_EQ(names_of("flat"), std::vector<std::string>{"x - 0.kqd"});
    BasicKqdSetReader reader("flat/x - 0.kqd", false);
    std::vector<char> out(250);
    reader.load_digits(out.data(), nullptr, 0, 250, scratch.view(), set_sequential, 1);
    EXPECT_EQ(out, std::vector<char>(d.begin(), d.begin() + 250));
}

// Two writers publish sets of one name into one folder at once, from two
// threads as from two runs. The first is held at its second file's rename
// while the second publishes: without turns, the first's later files would
// join the second's set. The second waits for the folder, then its set
// replaces the first's whole, whichever is longer.
TEST(KqdSet, TwoPublishersOfOneNameTakeTurns) {
    struct Interleave final : test::LockWaitWatch {
        std::function<void()> start_second;
        int renames = 0;
        int rename(const char* from, const char* to) override {
            const bool member = std::string(from).find(".kqd.unfinished-") != std::string::npos;
            if (std::this_thread::get_id() == first && member && ++renames == 2) {
                start_second();
                await_other();
            }
            return FileSystemCalls::rename(from, to);
        }
    };
    struct Writer {
        uint64_t block;
        uint64_t files;
    };
    const std::vector<char> a = set_digits(10, 800);
    const std::vector<char> b = other_digits(a);
    SetScratch scratch;
    int n = 0;
    for (const auto& [first, second] : {std::pair<Writer, Writer>{{100, 8}, {200, 4}}, {{200, 4}, {100, 8}}}) {
        const std::string folder = "turns-" + std::to_string(n++);
        SCOPED_TRACE(folder);
        Interleave calls;
        std::thread other;
        calls.start_second = [&, second = second] {
            other = std::thread([&, second] {
                write_set(folder, "x", 10, second.block, 800, b, {{0, 800}});
                calls.mark_done();
            });
        };
        test::ConsoleCapture console({}, false);
        {
            test::ScopedFileCalls scoped(calls);
            write_set(folder, "x", 10, first.block, 800, a, {{0, 800}});
            other.join();
        }
        EXPECT_TRUE(calls.other_waits);
        EXPECT_NE(console.take().find("Waiting for another run to finish publishing into: " + folder + "/x/"),
                  std::string::npos);
        std::string numbers;
        for (uint64_t k = 0; k < second.files; k++) numbers += (k == 0 ? "" : " ") + std::to_string(k);
        EXPECT_EQ(set_numbers(folder, "x"), numbers);
        BasicKqdSetReader reader(file_of(folder, "x", 0), false);
        std::vector<char> out(800);
        reader.load_digits(out.data(), nullptr, 0, 800, scratch.view(), set_sequential, 1);
        EXPECT_TRUE(out == b) << "the set in the folder mixes two";
        EXPECT_EQ(reader.file_path(second.files), "");
    }
}

// Every digit of the set "x" in folder/x, all of whose files are whole:
// its files must run from 0 without a gap and read back.
std::vector<char> whole_set_digits(const std::string& folder) {
    const std::vector<uint64_t> numbers = set_file_numbers(folder, "x");
    for (size_t i = 0; i < numbers.size(); i++) EXPECT_EQ(numbers[i], i);
    if (numbers.empty()) return {};
    BasicKqdSetReader reader(file_of(folder, "x", 0), false);
    std::vector<char> out(numbers.size() * reader.block_digits());
    SetScratch scratch;
    reader.load_digits(out.data(), nullptr, 0, out.size(), scratch.view(), set_sequential, 1);
    return out;
}

// A set of 3 files published over one of 8, killed (SIGKILL) at each of its
// steps that names or removes a file: the 5 removals of the earlier set's
// files, the journal's rename, the 3 files' renames, the journal's removal.
// Settled as the next run settles the folder, the set there reads whole:
// the new set, or the earlier one's first files. Published again, the new
// set is all that is left of either, beside what was no file of them.
TEST(KqdSet, AKillAtAnyStepOfAPublicationLeavesASetThatReadsWhole) {
    const std::vector<char> old = set_digits(10, 800);
    const std::vector<char> d = other_digits(std::vector<char>(old.begin(), old.begin() + 300));
    constexpr int steps = 10;
    for (int step = 1; step <= steps + 1; step++) {
        const std::string folder = fs::absolute("kill-" + std::to_string(step)).string();
        SCOPED_TRACE(folder);
        write_set(folder, "x", 10, 100, 800, old, {{0, 800}});
        const NotMembers planted(folder + "/x", file_of(folder, "x", 7));
        const test::ChildResult child = test::run_in_child([&] {
            static test::SignalAtStep calls("/x/", step, SIGKILL);
            set_file_calls(&calls);
            write_set(folder, "x", 10, 100, 300, d, {{0, 300}});
        });
        if (step > steps) {
            // The steps counted are all there are.
            ASSERT_EQ(child.exit_code, 0) << child.output;
        } else {
            ASSERT_EQ(child.term_signal, SIGKILL) << child.output;
        }
        test::ConsoleCapture console({}, false);
        remove_ended_staged_files(folder + "/x");
        planted.expect_untouched();
        const std::vector<char> left = whole_set_digits(folder);
        const bool earlier = left.size() <= old.size() && std::equal(left.begin(), left.end(), old.begin());
        EXPECT_TRUE(left == d || (earlier && !left.empty())) << left.size() << " digits of neither set";

        write_set(folder, "x", 10, 100, 300, d, {{0, 300}});
        EXPECT_EQ(set_numbers(folder, "x"), "0 1 2");
        EXPECT_TRUE(whole_set_digits(folder) == d);
        planted.expect_untouched();
        for (const std::string& name : names_of(folder + "/x")) {
            EXPECT_EQ(name.find(".unfinished-"), std::string::npos) << name;
            EXPECT_EQ(name.find(".publishing-"), std::string::npos) << name;
        }
    }
}

}  // namespace kqd_set_test
}  // namespace kvp
