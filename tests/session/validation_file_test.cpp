/*
 * Checks how the figures of a finished run become the text of a validation file and how that text
 * reaches the disk. FinishedRun fills a ValidationInput with fixed figures, and ValidationFile
 * turns it into a body and a trailer that seals it. The body tests compare sections of that text,
 * mostly after one change to the run. The saving tests fix the clock, the time zone and the
 * working folder, so the file's name is known beforehand. They then replace the file calls to make
 * a step fail or to let another run take the name, and look at what is left in the folder.
 */
#include "session/validation_file.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/console.h"
#include "core/exceptions.h"
#include "digits/output/output_stage.h"
#include "farmemory/far_memory.h"
#include "platform/files/file_calls.h"
#include "platform/files/file_test_util.h"
#include "platform/system/clock_fixture.h"
#include "platform/topology/core_topology.h"
#include "session/computation_records.h"
#include "session/result_records.h"
#include "session/validation_seal.h"
#include "support/console_capture.h"

namespace kvp {
namespace validation_file_test {

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Figures only; nothing is ever made.
class CountingAllocator final : public FileAllocator {
public:
    // Null is enough here: the body asks the allocator for its figures only.
    std::unique_ptr<PersistentMemory> create(uint64_t, std::optional<std::string>) override { return nullptr; }
    std::unique_ptr<PersistentMemory> open(uint64_t, const std::string&) override { return nullptr; }
    uint64_t bytes_in_use() const override { return 0; }
    // 3 * 2^30 is 3,221,225,472, which still fits an unsigned 32-bit value before it is widened.
    // The swap case expects it as 3.00 GiB.
    uint64_t bytes_peak() const override { return 3u << 30; }
    // Not a multiple of 1024, so the rounding shows: 5000 / 1024 is printed as 4.88 KiB.
    uint64_t bytes_read() const override { return 5000; }
    uint64_t bytes_written() const override { return 1024; }
};

// Repeats the ten characters that start at `first`: digits_of(12, '0') is "012345678901". Groups
// of ten in the output therefore all look alike, and a shifted digit is easy to see.
std::string digits_of(size_t n, char first) {
    std::string text;
    for (size_t i = 0; i < n; ++i) text += static_cast<char>(first + i % 10);
    return text;
}

// Owns everything that `input` points to. The pointers lead to members of this same object, so a
// copy would still refer to the original; the tests create one in place and change it by
// reference.
struct FinishedRun {
    // A million decimal digits with hexadecimal output on. 1,000,000 / log10(16) is about
    // 830,482.02, and the body shows 830,483 hexadecimal digits.
    ComputeSize size = ComputeSize::from_decimal(1000000, true);
    ComputationOutput result;
    SystemInfo system;
    Stopwatch stopwatch;
    // The log brings its own CR LF line ends; the test that looks for lone line feeds covers it
    // too.
    std::string log = "[Sat Dec 19 10:00:00 2026] Begin Computation\r\n[Sat Dec 19 10:00:01 2026] End Computation\r\n";
    CountingAllocator far;
    ValidationInput input;

    FinishedRun() {
        result.start_date = "Sat Dec 19 10:00:00 2026";
        result.end_date = "Sat Dec 19 10:00:01 2026";
        result.wall_seconds = 1.25;
        auto dec = std::make_unique<DigitOutputResult>(10);
        // `first` counts the digits before the stored ones, so 50 digits after 999,950 end at
        // exactly 1,000,000, the count printed at the end of their line.
        dec->last.first = 999950;
        dec->last.radix = 10;
        dec->last.digits = digits_of(50, '0');
        // Ten different counts, so that two swapped entries would show in the "Dec Counts" line.
        for (int d = 0; d < 10; ++d) dec->stats.counts.counts[d] = 100000 + d;
        dec->stats.hash = 123456789;
        // 100 digits hashed after the first 1,000,000, which the body names as the range 1,000,001
        // - 1,000,100.
        dec->extra = std::make_unique<HashedDigits>(1000000, 100, std::string(64, 'c'));
        result.digits->dec = std::move(dec);
        auto hex = std::make_unique<DigitOutputResult>(16);
        hex->last.first = 830400;
        hex->last.radix = 16;
        hex->last.digits = "0123456789abcdef0123456789abcdef0123456789abcdef01";
        // The hexadecimal counts are left untouched, and the body is expected to print sixteen
        // zeros for them.
        hex->stats.hash = 42;
        result.digits->hex = std::move(hex);

        input.config_dump = "{\r\n    Constant : \"pi\"\r\n}";
        input.name = "Pi";
        input.constant = "Pi";
        input.algorithm = "Chudnovsky (1988)";
        // 123,456,789 / 2^20 is 117.7 and is printed as 118 MiB; the total below gives 127.3 and
        // is printed as 127 MiB.
        input.working_bytes = 123456789;
        input.total_bytes = 133456789;
        // From here on `input` holds addresses. A change made later to size, result or log is seen
        // by the next body without setting the pointers again.
        input.requested = &size;
        input.result = &result;
        input.system = &system;
        input.stopwatch = &stopwatch;
        input.event_log = &log;
        // The sign carries the verdict: a positive value is the number of digits that agree, zero
        // means there is nothing to compare with, and a negative one gives the place of a
        // mismatch.
        input.spot_check = 1000000;
        input.clocks = {"TSC", 123456789, 4567};
    }
    // Makes a new ValidationFile for each call, so the text reflects the run as it is at that
    // moment.
    std::string body() const { return ValidationFile(input).body(); }
};

const std::string kCrlf = "\r\n";

TEST(LastDigitsText, FullAndPartialLines) {
    LastDigits last;
    last.radix = 10;
    // 900 digits lie before these 100, so the two full lines of 50 end at 950 and 1,000.
    last.first = 900;
    last.digits = digits_of(100, '0');
    const std::string group = "0123456789 ";
    // Each group keeps its blank, the fifth too. With the blank before the colon this makes the
    // two blanks seen in the printed line.
    const std::string full = group + group + group + group + group;
    EXPECT_EQ(last_digits_text(last),
              "Last Decimal Digits:\r\n" + full + " :  950\r\n" + full + " :  1,000\r\n\r\n");

    // 55 digits after 1,000 fill one line up to 1,050 and leave five. The partial line has no
    // count, and no blank after its unfinished group.
    last.first = 1000;
    last.digits = digits_of(55, '0');
    EXPECT_EQ(last_digits_text(last), "Last Decimal Digits:\r\n" + full + " :  1,050\r\n01234\r\n\r\n");

    // A partial line that ends a group keeps its blank.
    last.radix = 16;
    last.first = 0;
    last.digits = digits_of(60, '0');
    EXPECT_EQ(last_digits_text(last), "Last Hexadecimal Digits:\r\n" + full + " :  50\r\n" + group + "\r\n\r\n");
    // A radix other than 10 and 16 gets a heading without a name.
    last.radix = 8;
    EXPECT_TRUE(last_digits_text(last).starts_with("Last Digits:\r\n"));
}

// Walks through the whole body once. Entries that depend on the machine or the build, such as the
// user, the operating system and the threading mode, are given by their label alone.
TEST(ValidationFileBody, SectionsInOrder) {
    FinishedRun run;
    const std::string body = run.body();
    // The mark is a literal of its own because a hex escape runs on over every hex digit: the B
    // and e of "Benchmark" would otherwise be read as part of the last escape.
    const char* sections[] = {
        "\xEF\xBB\xBF" "Benchmark Validation File - DO NOT MODIFY! If you do, it will fail validation.\r\n\r\n",
        "Validation Version:    1.3\r\n\r\n",
        "Program:               Kalvenor v",
        "Tuning:                20-ZN3 ~ Vessal\r\n\r\n",
        "User:                  ",
        "Operating System:",
        "Constant:              Pi\r\n",
        "Algorithm:             Chudnovsky (1988)\r\n",
        "Decimal Digits:        1,000,000\r\n",
        "Hexadecimal Digits:    830,483\r\n",
        "Computation Mode:      Ram Only\r\n",
        "Threading Mode:        ",
        "Working Memory:        123,456,789 ( 118 MiB)\r\n",
        "Total Memory:          133,456,789 ( 127 MiB)\r\n\r\n",
        "Configuration Dump:\r\n{\r\n    Constant : \"pi\"\r\n}\r\n",
        "Start Date:            Sat Dec 19 10:00:00 2026\r\n",
        "End Date:              Sat Dec 19 10:00:01 2026\r\n\r\n",
        "Total Computation Time:    0.000 seconds\r\n",
        "Start-to-End Wall Time:    1.250 seconds\r\n\r\n",
        "CPU Utilization:           Too Fast to Measure\r\n",
        "Multi-core Efficiency:     Too Fast to Measure\r\n\r\n",
        "Last Decimal Digits:\r\n0123456789 0123456789 0123456789 0123456789 0123456789  :  1,000,000\r\n\r\n",
        "Last Hexadecimal Digits:\r\n",
        "SHA256-dec(1,000,001 - 1,000,100): cccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccc\r\n\r\n",
        "Dec Counts: {100000,100001,100002,100003,100004,100005,100006,100007,100008,100009}\r\n",
        "Hex Counts: {0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0}\r\n\r\n",
        "Dec Hash: Floor(|x| * 10^dec) mod (2^61 - 1) = 123456789\r\n",
        "Hex Hash: Floor(|x| * 16^hex) mod (2^61 - 1) = 42\r\n\r\n",
        "Spot Check:                 Good through 1,000,000\r\n",
        "Timer Sanity Check:         Unable to Validate\r\n",
        "Frequency Sanity Check:     Disabled in this version of Kalvenor\r\n",
        "Reference Clock:            TSC\r\n",
        "Reference Clock 0:          0\r\n",
        "Reference Clock 1:          123,456,789\r\n",
        "Reference Clock 2:          4,567\r\n",
        "Is Debugger Present:        Unknown\r\n",
        "Is Contiguous:              Yes\r\n",
        "ECC Recovered Errors:       0\r\n",
        "Colors:                     ",
        "Event Log:\r\n[Sat Dec 19 10:00:00 2026] Begin Computation\r\n",
    };
    // Each search starts behind the previous match, so a section that is present but out of order
    // counts as missing.
    size_t at = 0;
    for (const char* section : sections) {
        const size_t found = body.find(section, at);
        ASSERT_NE(found, std::string::npos) << "missing after offset " << at << ": " << section << "\n" << body;
        at = found + std::string(section).size();
    }
    EXPECT_TRUE(body.starts_with("\xEF\xBB\xBF"));
    // The end mark has no line end after it. Those characters belong to the trailer, which begins
    // with them.
    EXPECT_TRUE(body.ends_with("End Computation\r\n\r\n----")) << body;
    // Every line ends in CR LF.
    for (size_t i = 0; i < body.size(); ++i) {
        // The body starts with the three-byte mark, so a line feed always has a byte before it to
        // look at.
        if (body[i] == '\n') {
            ASSERT_EQ(body[i - 1], '\r') << "line feed alone at " << i;
        }
    }
}

TEST(ValidationFileBody, TrailerSealsTheBody) {
    FinishedRun run;
    const ValidationFile file(run.input);
    // The seal must depend on the body's text alone, and body() has to return the same text each
    // time. Otherwise the trailer would not match what is written in front of it.
    EXPECT_EQ(file.trailer(), validation_trailer(file.body()));
    EXPECT_TRUE(file.trailer().starts_with("\r\n\r\nChecksum0: "));
    EXPECT_EQ(file.text(), file.body() + file.trailer());
    EXPECT_EQ(file.name(), "Pi");
}

// The cases each change one thing of the run and name what its text must
// and must not hold.
TEST(ValidationFileBody, EdgeCases) {
    struct Case {
        const char* what;
        // A plain function pointer: the lambdas capture nothing and work only on the run they are
        // given.
        void (*change)(FinishedRun&);
        std::vector<std::string> present;
        std::vector<std::string> absent;
    };
    // Two cases give residues that are not reduced yet. 2^61 - 1 is the modulus itself and must be
    // printed as 0; 2^62 - 1 is twice the modulus plus 1 and must be printed as 1. The cases with
    // results removed also pin the empty lines that remain where the sections were.
    const Case cases[] = {
        {"in memory", [](FinishedRun&) {},
         {"Total Memory:          133,456,789 ( 127 MiB)\r\n\r\nConfiguration Dump:"},
         {"Logical Largest", "Disk Bytes", "Error Detection"}},
        {"swap mode",
         [](FinishedRun& r) {
             r.input.mode = 1;
             // Points into the same run, so the allocator lives as long as the body needs it.
             r.input.far_memory = &r.far;
             r.input.largest_checkpoint = 2048;
         },
         {"Computation Mode:      Swap Mode\r\n",
          "Total Memory:          133,456,789 ( 127 MiB)\r\n\r\n"
          "Logical Largest Checkpoint:    2,048 (2.00 KiB)\r\n"
          "Logical Peak Disk Usage:       3,221,225,472 (3.00 GiB)\r\n"
          "Logical Disk Bytes Read:       5,000 (4.88 KiB)\r\n"
          "Logical Disk Bytes Written:    1,024 (1.00 KiB)\r\n"
          "Far Memory Error Detection:    Enabled\r\n\r\nConfiguration Dump:"},
         {}},
        {"swap mode, far-memory error detection off",
         [](FinishedRun& r) {
             r.input.mode = 1;
             r.input.far_memory = &r.far;
             // The case before leaves this flag at its default, which prints "Enabled"; the word
             // must not occur anywhere once it is off.
             r.input.far_errors_detected = false;
         },
         {"Logical Disk Bytes Written:    1,024 (1.00 KiB)\r\n"
          "Far Memory Error Detection:    Disabled - far-memory errors go undetected\r\n\r\n"},
         {"Enabled"}},
        {"hexadecimal output disabled",
         [](FinishedRun& r) {
             // Assigned in place, so the pointer in `input` stays valid and now sees a size
             // without hexadecimal digits.
             r.size = ComputeSize::from_decimal(1000000, false);
             // The size decides the "Hexadecimal Digits" line, while the result decides the
             // sections for last digits, counts and hash. Both have to be changed for a run that
             // never produced hexadecimal output.
             r.result.digits->hex.reset();
         },
         {"Hexadecimal Digits:    Disabled\r\n",
          "Dec Counts: {100000,100001,100002,100003,100004,100005,100006,100007,100008,100009}\r\n\r\n",
          "= 123456789\r\n\r\nSpot Check:"},
         {"Last Hexadecimal Digits:", "Hex Counts:", "Hex Hash:"}},
        {"no digit results",
         [](FinishedRun& r) {
             r.result.digits->hex.reset();
             r.result.digits->dec.reset();
         },
         {"Multi-core Efficiency:     Too Fast to Measure\r\n\r\n\r\n\r\nSpot Check:"},
         {"Last ", "SHA256-dec", "Counts:", "Hash:"}},
        {"no extra digits hashed", [](FinishedRun& r) { r.result.digits->dec->extra.reset(); }, {}, {"SHA256-dec"}},
        {"residue of 2^61-1",
         [](FinishedRun& r) { r.result.digits->dec->stats.hash = (uint64_t{1} << 61) - 1; },
         {"Dec Hash: Floor(|x| * 10^dec) mod (2^61 - 1) = 0\r\n"},
         {}},
        {"residue above 2^61",
         [](FinishedRun& r) { r.result.digits->dec->stats.hash = (uint64_t{1} << 62) - 1; },
         {"Dec Hash: Floor(|x| * 10^dec) mod (2^61 - 1) = 1\r\n"},
         {}},
        {"no reference digits", [](FinishedRun& r) { r.input.spot_check = 0; }, {"Spot Check:                 Not Available\r\n"},
         {}},
        {"spot check mismatch", [](FinishedRun& r) { r.input.spot_check = -1234567; },
         {"Spot Check:                 Mismatch at 1,234,567\r\n"}, {}},
        {"resumed from a checkpoint", [](FinishedRun& r) { r.input.contiguous = false; },
         {"Timer Sanity Check:         Disabled due to checkpoint restart\r\n",
          "Is Contiguous:              No\r\n"},
         {}},
        {"clock source not readable", [](FinishedRun& r) { r.input.clocks.clock_source.clear(); },
         {"Reference Clock:            \r\n"}, {}},
        {"empty event log", [](FinishedRun& r) { r.log.clear(); }, {"Event Log:\r\n\r\n----"}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new run for each case, so no change carries over into the next.
        FinishedRun run;
        c.change(run);
        const std::string body = run.body();
        for (const std::string& text : c.present) EXPECT_TRUE(contains(body, text)) << text << "\n" << body;
        for (const std::string& text : c.absent) EXPECT_FALSE(contains(body, text)) << text << "\n" << body;
    }
}

TEST(ValidationFileBody, ColorsLineFollowsTheConsole) {
    FinishedRun run;
    {
        // The inner block ends the first capture before the second one begins. Only the console
        // differs between the two bodies, not the run.
        test::ConsoleCapture console("", true);
        EXPECT_TRUE(contains(run.body(), "Colors:                     Yes\r\n"));
    }
    test::ConsoleCapture console("", false);
    EXPECT_TRUE(contains(run.body(), "Colors:                     No\r\n"));
}

TEST(ValidationFileBody, UserNameFromTheProgramFolder) {
    std::filesystem::create_directories("vf-prog/bin");
    // The stream is a temporary that closes at the end of this statement, so the name is on disk
    // before the body reads it.
    std::ofstream("vf-prog/bin/Username.txt") << "Username: Ada\n";
    FinishedRun run;
    run.input.program_folder = "vf-prog/bin/";
    EXPECT_TRUE(contains(run.body(), "User:                  Ada\r\n\r\n")) << run.body();
}

// Reads in binary mode, so the CR LF pairs are compared exactly as written.
std::string read_all(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Lists every entry, so a staged file left behind shows up as well. The order is not defined;
// callers compare one name, a count or the contents.
std::vector<std::string> files_in(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
    return names;
}

// Local time 2026-03-05 07:08:09 in the zone the test sets.
class SaveTest : public test::ClockTest {
protected:
    void SetUp() override {
        // The base class sets up the fake clock first, since the time is set on it below.
        ClockTest::SetUp();
        const char* zone = std::getenv("TZ");
        // Remembers whether the variable existed at all and copies its text, because the pointer
        // from getenv may no longer be valid after setenv.
        m_had_zone = zone != nullptr;
        if (m_had_zone) m_zone = zone;
        setenv("TZ", "UTC", 1);
        // Makes the C library take over the new zone before any local time is computed.
        tzset();
        // 1772694489 seconds are 20,517 days, which leads to 2026-03-05, and 25,689 seconds, which
        // are 07:08:09. The 999 nanoseconds must not affect the stamp.
        test::FakeClocks::real_time_ns = int64_t{1772694489} * 1000000000 + 999;
        // A folder of its own: the tests of this program share the working folder.
        m_home = std::filesystem::current_path();
        // Counts up across the tests of one process, so each gets a folder name of its own and
        // finds no file with the common time stamp from another test.
        static int serial = 0;
        const std::filesystem::path own = "validation-save-" + std::to_string(serial++);
        std::filesystem::create_directories(own);
        std::filesystem::current_path(own);
    }
    void TearDown() override {
        // Later tests rely on the shared working folder, so the old one is restored before
        // anything else.
        std::filesystem::current_path(m_home);
        if (m_had_zone) {
            setenv("TZ", m_zone.c_str(), 1);
        } else {
            // An unset variable is not the same as an empty one: unset means the system's own
            // zone, so it is removed again and not set to "".
            unsetenv("TZ");
        }
        tzset();
        ClockTest::TearDown();
    }

private:
    bool m_had_zone = false;
    std::string m_zone;
    std::filesystem::path m_home;
};

// Month, day, hour, minute and second all have one digit at this time, so a field without its
// leading zero would shorten the stamp.
TEST_F(SaveTest, StampPadsEveryField) { EXPECT_EQ(validation_time_stamp(), "20260305-070809"); }

TEST_F(SaveTest, WritesBodyAndTrailerThenNamesThePath) {
    FinishedRun run;
    const ValidationFile file(run.input);
    struct Case {
        std::string folder;
        std::string path;
    };
    std::filesystem::create_directories("out");
    // The backslash is part of the name here, since it is no separator on this platform.
    std::filesystem::create_directories("back\\");
    const Case cases[] = {
        {"", "Pi - 20260305-070809.txt"},
        {"out", "out/Pi - 20260305-070809.txt"},
        {"back\\", "back\\Pi - 20260305-070809.txt"},
    };
    // A slash is added only where the folder needs one: an empty folder gives the bare name, and
    // one that ends in a backslash is joined as it stands. The names differ between the cases, so
    // none of them gets a number.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder);
        test::ConsoleCapture console("", false);
        EXPECT_EQ(save_validation_file(file, c.folder), c.path);
        EXPECT_EQ(console.output(), "Validation File: " + c.path + "\n");
        // Compares the bytes on disk with the sealed text, so a missing trailer or a converted
        // line end would fail.
        EXPECT_EQ(read_all(c.path), file.text());
    }
    // Nothing but the file is left in the folder.
    EXPECT_EQ(files_in("out"), std::vector<std::string>{"Pi - 20260305-070809.txt"});
}

TEST_F(SaveTest, PathIsPurpleAfterItsGreenLabel) {
    FinishedRun run;
    test::ConsoleCapture console("", true);
    save_validation_file(ValidationFile(run.input), "");
    const std::string out = console.output();
    const size_t label = out.find("Validation File: ");
    const size_t path = out.find("Pi - 20260305-070809.txt");
    ASSERT_NE(label, std::string::npos);
    ASSERT_NE(path, std::string::npos);
    // The green sequence must come before the label and the purple one between the label and the
    // path.
    EXPECT_TRUE(contains(out.substr(0, label), std::string(Console::color_sequence('G'))));
    EXPECT_TRUE(contains(out.substr(label, path - label), std::string(Console::color_sequence('P'))));
}

// Every write stores at most a few bytes, then the disk is full.
struct FullDisk final : FileSystemCalls {
    // Bytes that still fit. The count goes down over all writes, so one object serves for one
    // attempt.
    int64_t left;
    explicit FullDisk(int64_t left) : left(left) {}
    // Behaves like a real disk that fills up: with 100 left, a longer write stores 100 and returns
    // 100, and the next one fails with ENOSPC. The writer therefore has to handle a short write as
    // well as an error.
    int64_t write(int fd, const void* buffer, size_t bytes) override {
        if (left <= 0) {
            errno = ENOSPC;
            return -1;
        }
        const int64_t done = FileSystemCalls::write(fd, buffer, std::min<size_t>(bytes, static_cast<size_t>(left)));
        // Only a successful write uses up space; subtracting a result of -1 would make the disk
        // grow.
        if (done > 0) left -= done;
        return done;
    }
};

// The three failures strike at different steps: opening the file, writing it and flushing it to
// the disk. After each one the folder must be empty and no path may have been announced.
TEST_F(SaveTest, FailuresLeaveNoFileAndNoLine) {
    FinishedRun run;
    const ValidationFile file(run.input);
    std::filesystem::create_directories("refusing");
    test::RefusedCall refused_open(test::RefusedCall::open_call, {EACCES}, "refusing/");
    FullDisk full_disk(100);
    test::RefusedCall refused_sync(test::RefusedCall::fsync_call, {EIO});
    // Base pointers, so that the loop treats the three kinds of failure alike.
    FileSystemCalls* failures[] = {&refused_open, &full_disk, &refused_sync};
    for (FileSystemCalls* calls : failures) {
        test::ConsoleCapture console("", false);
        {
            // The replaced calls stay in force only for this block; the checks after it run with
            // the normal ones.
            test::ScopedFileCalls scoped(*calls);
            EXPECT_THROW(save_validation_file(file, "refusing"), Exception);
        }
        EXPECT_FALSE(contains(console.output(), "Validation File:")) << console.output();
        // An empty list also rules out a partly written file under a temporary name.
        EXPECT_EQ(files_in("refusing"), std::vector<std::string>{});
    }
}

// A second run in the same second keeps the first one's file.
TEST_F(SaveTest, ATakenNameGetsANumber) {
    FinishedRun run;
    const ValidationFile file(run.input);
    // Both the plain name and the first numbered one are taken. Numbers start at 2, so the next
    // free name is (3).
    std::ofstream("Pi - 20260305-070809.txt") << "earlier";
    std::ofstream("Pi - 20260305-070809 (2).txt") << "second";
    test::ConsoleCapture console("", false);
    EXPECT_EQ(save_validation_file(file, ""), "Pi - 20260305-070809 (3).txt");
    EXPECT_EQ(console.output(), "Validation File: Pi - 20260305-070809 (3).txt\n");
    EXPECT_EQ(read_all("Pi - 20260305-070809.txt"), "earlier");
    EXPECT_EQ(read_all("Pi - 20260305-070809 (2).txt"), "second");
    EXPECT_EQ(read_all("Pi - 20260305-070809 (3).txt"), file.text());
}

// Another run publishes its file under the name just before this one does:
// the name was free when it was chosen, and must still not be replaced.
struct RaceToTheName final : FileSystemCalls {
    int races;  // publishes that lose the name to the other run
    bool links;  // false: a volume without hard links
    RaceToTheName(int races, bool links) : races(races), links(links) {}
    // Writes the other run's file while races are left. The count drops before the text is
    // written, so with two races the files read "other run 1" and "other run 0", and the third
    // attempt finds its name free.
    void other_run_takes(const char* name) {
        if (races-- > 0) std::ofstream(name) << "other run " << races;
    }
    // Covers publishing by hard link. The name is taken immediately before the real call, so that
    // call finds an existing file and fails, which the code under test must answer with another
    // name.
    int link(const char* from, const char* to) override {
        if (!links) {
            // EPERM is how a volume reports that it has no hard links; the code under test then
            // has to publish in some other way.
            errno = EPERM;
            return -1;
        }
        other_run_takes(to);
        return FileSystemCalls::link(from, to);
    }
    int open(const char* path, int flags, unsigned mode) override {
        // Without links the race moves to the exclusive open of the final name. Staged files are
        // told apart by ".unfinished-" in their name and left alone, otherwise they would use up
        // the races. O_EXCL makes the real open fail if the file exists.
        if (!links && (flags & O_EXCL) != 0 && std::string(path).find(".unfinished-") == std::string::npos) {
            other_run_takes(path);
        }
        return FileSystemCalls::open(path, flags, mode);
    }
};

TEST_F(SaveTest, ANameTakenWhilePublishingIsNeverReplaced) {
    FinishedRun run;
    const ValidationFile file(run.input);
    for (bool links : {true, false}) {
        SCOPED_TRACE(links ? "hard links" : "no hard links");
        // Both rounds use the same names, so the files of the first are removed before the second
        // begins.
        std::filesystem::remove_all("race");
        std::filesystem::create_directories("race");
        // Two lost races, for the plain name and for (2), so the third attempt must succeed as
        // (3).
        RaceToTheName race(2, links);
        std::string path;
        {
            test::ConsoleCapture console("", false);
            test::ScopedFileCalls scoped(race);
            // The path is kept outside the block because it is checked after the normal file calls
            // are back.
            path = save_validation_file(file, "race");
        }
        EXPECT_EQ(path, "race/Pi - 20260305-070809 (3).txt");
        EXPECT_EQ(read_all("race/Pi - 20260305-070809.txt"), "other run 1");
        EXPECT_EQ(read_all("race/Pi - 20260305-070809 (2).txt"), "other run 0");
        EXPECT_EQ(read_all(path), file.text());
        EXPECT_EQ(files_in("race").size(), 3u);  // no staged file left
    }
}

// Runs started together in one folder in the same second each keep a file.
TEST_F(SaveTest, ConcurrentRunsEachKeepTheirOwnFile) {
    FinishedRun run;
    const ValidationFile file(run.input);
    std::filesystem::create_directories("together");
    // Each of the six children must end up with a different name, from the plain one up to the
    // last number.
    constexpr int kRuns = 6;
    std::vector<pid_t> children;
    for (int i = 0; i < kRuns; i++) {
        // A child inherits the working folder, the time zone and the fake clock, so all of them
        // compute the same time stamp and compete for one name.
        const pid_t child = ::fork();
        ASSERT_NE(child, -1);
        if (child == 0) {
            test::ConsoleCapture console("", false);
            // The child reports through its exit code alone and leaves by _exit, so it neither
            // runs the remaining tests nor flushes output buffered by the parent a second time.
            // For the same reason no exception may leave the block.
            int code = 0;
            try {
                save_validation_file(file, "together");
            } catch (...) {
                code = 1;
            }
            ::_exit(code);
        }
        children.push_back(child);
    }
    // All children are waited for before the folder is listed; until then files may be missing or
    // still staged.
    for (pid_t child : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    const std::vector<std::string> names = files_in("together");
    // As many files as runs means that no run replaced another's file and no staged file was left.
    EXPECT_EQ(names.size(), static_cast<size_t>(kRuns));
    // All runs save the same text, so a torn or mixed file differs from it under whichever name it
    // has.
    for (const std::string& name : names) EXPECT_EQ(read_all("together/" + name), file.text()) << name;
}

// An earlier file of the same name is never truncated or left torn.
TEST_F(SaveTest, FailureKeepsAnEarlierFileOfTheName) {
    FinishedRun run;
    const ValidationFile file(run.input);
    std::ofstream("Pi - 20260305-070809.txt") << "earlier";
    // Room for ten bytes, so the failure comes after writing has begun and not when the file is
    // opened.
    FullDisk full_disk(10);
    {
        test::ConsoleCapture console("", false);
        test::ScopedFileCalls scoped(full_disk);
        EXPECT_THROW(save_validation_file(file, ""), Exception);
    }
    // The new text must not have been written to the existing file, not even its first ten bytes.
    EXPECT_EQ(read_all("Pi - 20260305-070809.txt"), "earlier");
}

}  // namespace validation_file_test
}  // namespace kvp
