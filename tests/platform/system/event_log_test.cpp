// Lines of the event log on fixed clocks.
#include "platform/system/event_log.h"

#include <gtest/gtest.h>

#include <string>

#include "clock_fixture.h"

namespace kvp {
namespace {

using EventLogTest = test::ClockTest;

TEST_F(EventLogTest, LinesCarryDateSecondsAndText) {
    test::FakeClocks::wall = {10, 900000};
    EventLog log;
    const std::string date = local_date_string();
    // 12.100000 s after 10.900000 s: the microseconds borrow a second.
    test::FakeClocks::wall = {12, 100000};
    log.println("Large Multiply");
    log.add_timed_line("Series: E", 17, 50, 100);
    log.add_timed_line("Series: A", 3, 0, 7);
    log.add_timed_line("Series A and B: A", 0, 7, 7);
    const std::string prefix = date + "\t1.200\t";
    EXPECT_EQ(log.text(), prefix + "Large Multiply\r\n" + prefix + "Series: E ( 17 ) 50.000%\r\n" + prefix +
                              "Series: A ( 3 ) 0.000%\r\n" + prefix + "Series A and B: A ( 0 ) 100.000%\r\n");
}

TEST_F(EventLogTest, MillisecondsAreKept) {
    EventLog log;
    test::FakeClocks::advance_seconds(0.004);
    log.println_str("Begin Computation");
    EXPECT_NE(log.text().find("\t0.004\tBegin Computation\r\n"), std::string::npos);
}

}  // namespace
}  // namespace kvp
