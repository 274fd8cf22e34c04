// Lines of the event log, its log file, the restore of a saved log and the
// phase timer, on fixed clocks.
#include "platform/system/event_log.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "clock_fixture.h"
#include "core/exceptions.h"
#include "platform/system/status_nodes.h"

namespace kvp {
namespace {

using EventLogTest = test::ClockTest;

// Binary mode keeps the \r\n pairs as they are on disk. A file that cannot be opened gives an
// empty string, the same as an empty file.
std::string file_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST_F(EventLogTest, LinesCarryDateSecondsAndText) {
    // Set before the log is built, because the seconds in each line count from its construction.
    test::FakeClocks::wall = {10, 900000};
    EventLog log;
    const std::string date = local_date_string();
    // 12.100000 s after 10.900000 s: the microseconds borrow a second.
    test::FakeClocks::wall = {12, 100000};
    log.println("Large Multiply");
    // The last two arguments are position and total: 50 of 100 prints 50.000%, 0 of 7 prints
    // 0.000% and 7 of 7 prints 100.000%.
    log.add_timed_line("Series: E", 17, 50, 100);
    log.add_timed_line("Series: A", 3, 0, 7);
    log.add_timed_line("Series A and B: A", 0, 7, 7);
    // The largest 64-bit value must come out in full, which a signed conversion would turn into
    // -1.
    log.note_check_failure(18446744073709551615u, 0);
    log.note_merge_failure(12, 345);
    const std::string prefix = date + "\t1.200\t";
    EXPECT_EQ(log.text(), prefix + "Large Multiply\r\n" + prefix + "Series: E ( 17 ) 50.000%\r\n" + prefix +
                              "Series: A ( 3 ) 0.000%\r\n" + prefix + "Series A and B: A ( 0 ) 100.000%\r\n" +
                              prefix + "Modular Redundancy Check Failed: 18446744073709551615 : 0\r\n" + prefix +
                              "BSR Merge Failure: 12 : 345\r\n");
    EXPECT_EQ(log.file_path(), "");
}

TEST_F(EventLogTest, MillisecondsAreKept) {
    EventLog log;
    test::FakeClocks::advance_seconds(0.004);
    log.println_str("Begin Computation");
    EXPECT_NE(log.text().find("\t0.004\tBegin Computation\r\n"), std::string::npos);
}

// The free functions accept a null log and do nothing; the same calls on a real log then show the
// lines they would have added.
TEST_F(EventLogTest, NullLogTakesNothing) {
    log_println(nullptr, "Base Converting");
    log_println_str(nullptr, "Writing Decimal Digits");
    EventLog log;
    log_println(&log, "Base Converting");
    log_println_str(&log, "Writing Decimal Digits");
    const std::string prefix = local_date_string() + "\t0.000\t";
    EXPECT_EQ(log.text(), prefix + "Base Converting\r\n" + prefix + "Writing Decimal Digits\r\n");
}

std::vector<std::string> folder_entries() {
    std::vector<std::string> names;
    // Lists the working folder only, without descending, and by name only. The iteration order is
    // unspecified, hence the sort before two listings are compared.
    for (const auto& entry : std::filesystem::directory_iterator(".")) names.push_back(entry.path().string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST_F(EventLogTest, LogWithoutPathTouchesNoDisk) {
    const std::vector<std::string> before = folder_entries();
    {
        EventLog log;
        log.println("Begin Computation");
        log.restore("old\r\n");
    }
    // Compared after the log is destroyed, so a file written at closing time would be noticed too.
    EXPECT_EQ(folder_entries(), before);
}

TEST_F(EventLogTest, LogFileHoldsTheSameBytesAsTheText) {
    std::string text;
    {
        EventLog log("events.log");
        EXPECT_EQ(log.file_path(), "events.log");
        log.println("Begin Computation");
        test::FakeClocks::advance_seconds(2.5);
        log.add_timed_line("Series: S", 4, 1, 3);
        log.restore("saved line\r\n");
        log.note_merge_failure(1, 2);
        // Taken while the log still exists; the file is read only after the block has closed it,
        // so buffered output has arrived and anything the destructor added would show as a
        // difference.
        text = log.text();
    }
    EXPECT_EQ(file_bytes("events.log"), text);

    // An existing file is emptied first.
    { EventLog log("events.log"); }
    EXPECT_EQ(file_bytes("events.log"), "");
}

TEST_F(EventLogTest, UncreatableLogFileRaises) {
    // The file is opened by the constructor, so a missing parent folder is reported before the
    // first line is logged.
    EXPECT_THROW(EventLog("no such folder/events.log"), FileIO::FileException);
}

TEST_F(EventLogTest, RestoredTextComesFirstThenAnEmptyLineAndTheResumeLine) {
    const std::string saved = "Thu Dec 10 08:00:00 2026\t0.000\tBegin Computation\r\n"
                              "Thu Dec 10 09:00:00 2026\t3600.000\tLarge Multiply\r\n";
    test::FakeClocks::wall = {500, 250000};
    EventLog log;
    // 507.000000 minus 500.250000 is 6.750 s. The restored lines keep their own times, and the
    // 3600.000 in them does not shift the clock of the new log.
    test::FakeClocks::wall = {507, 0};
    log.restore(saved.c_str());
    log.println("Resuming Computation");
    const std::string prefix = local_date_string() + "\t6.750\t";
    EXPECT_EQ(log.text(), saved + "\r\n" + prefix + "--- Resuming From Checkpoint ---\r\n" + prefix +
                              "Resuming Computation\r\n");
}

// A display that records the phase ends it is given.
class PhaseEnds final : public ConsoleStatus {
public:
    void update(int) override {}
    void begin_section(const std::string&) override {}
    // Stores the seconds in call order; the tests count the entries as well as compare them, so a
    // second report for one phase would be caught.
    void end_section(double seconds) override { ends.push_back(seconds); }
    std::vector<double> ends;
};

TEST_F(EventLogTest, ReportElapsedGivesTheDisplayThePhaseSeconds) {
    PhaseEnds display;
    test::FakeClocks::wall = {10, 900000};
    PhaseTimer timer(&display);
    EXPECT_EQ(timer.start.seconds, 10);
    EXPECT_EQ(timer.start.microseconds, 900000);
    test::FakeClocks::wall = {12, 100000};
    report_elapsed(timer);
    ASSERT_EQ(display.ends.size(), 1u);
    // The same borrow as in the log lines: 12.100000 minus 10.900000 is 1.2.
    EXPECT_DOUBLE_EQ(display.ends[0], 1.2);

    // Without a display nothing is reported, nor does the clock matter.
    PhaseTimer silent(nullptr);
    // From here on a clock read fails, so a report without a display must return before it asks
    // for the time. The count of ends staying at one shows that nothing reached the earlier
    // display.
    test::FakeClocks::wall_fails = true;
    report_elapsed(silent);
    report_elapsed(PhaseTimer());
    EXPECT_EQ(display.ends.size(), 1u);
}

}  // namespace
}  // namespace kvp
