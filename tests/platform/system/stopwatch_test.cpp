/*
 * Checks time measurement and its printed forms against fake wall, monotonic and process clocks,
 * so that each expected figure can be worked out by hand. Readings taken at start and stop are
 * subtracted and added to the totals of a stopwatch, from which utilization, rates, summaries and
 * file headers are formatted. Durations follow the monotonic clock, dates the wall clock, and
 * several tests set the wall clock back to keep the two apart. Process times arrive as ticks and
 * become seconds through a tick length that is kept between reads.
 */
#include "platform/system/stopwatch.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/console_capture.h"
#include "support/system_tree.h"
#include "clock_fixture.h"
#include "config/object.h"
#include "core/console.h"

namespace kvp {
namespace {

using test::FakeClocks;

class StopwatchTest : public test::ClockTest {};

// Runs one stopwatch interval of `seconds` during which the process used the
// given user and kernel ticks (100 ticks per second).
void run_interval(Stopwatch& watch, double seconds, int64_t user_ticks, int64_t kernel_ticks) {
    // The clocks must move between start() and stop(), because the watch records the difference of
    // two readings. Anything added outside this pair is not counted.
    watch.start();
    FakeClocks::advance_seconds(seconds);
    FakeClocks::ticks.user += user_ticks;
    FakeClocks::ticks.kernel += kernel_ticks;
    watch.stop();
}

TEST_F(StopwatchTest, WallIntervalBorrowsAMicrosecondSecond) {
    struct Case {
        WallTime a, b;
        double seconds;
    };
    // From 10.999999 to 11.000001 the seconds differ by 1 and the microseconds by 1 - 999999 =
    // -999998, which together leave 2 microseconds.
    const Case cases[] = {
        {{10, 999999}, {11, 1}, 0.000002},
        {{100, 200000}, {101, 700000}, 1.5},
        {{5, 0}, {5, 0}, 0.0},
        // A clock set back gives nothing rather than 2^64 seconds.
        {{100, 0}, {50, 0}, 0.0},
        {{10, 500000}, {10, 400000}, 0.0},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(wall_interval(c.a, c.b), c.seconds, 1e-12) << c.a.seconds << " -> " << c.b.seconds;
    }
}

TEST_F(StopwatchTest, AccumulatesWallUserAndKernelOverIntervals) {
    Stopwatch watch;
    EXPECT_FALSE(watch.running());
    StopwatchTotals zero = watch.totals();
    EXPECT_EQ(zero.wall, 0.0);
    EXPECT_EQ(zero.user, 0.0);
    EXPECT_EQ(zero.kernel, 0.0);

    run_interval(watch, 1.0, 150, 10);
    FakeClocks::advance_seconds(30.0);  // stopped time does not count
    // These 1000 user ticks pass while the watch is stopped. If they were counted, the user total
    // would be 14 s instead of 4 s.
    FakeClocks::ticks.user += 1000;
    run_interval(watch, 2.0, 250, 15);
    EXPECT_FALSE(watch.running());

    for (int i = 0; i < 3; i++) {  // a stopped watch reads the same every time
        FakeClocks::advance_seconds(5.0);
        StopwatchTotals totals = watch.totals();
        // Wall time is 1 + 2 = 3 s. At 100 ticks per second the user ticks 150 + 250 give 4.0 s
        // and the kernel ticks 10 + 15 give 0.25 s.
        EXPECT_DOUBLE_EQ(totals.wall, 3.0);
        EXPECT_DOUBLE_EQ(totals.user, 4.0);
        EXPECT_DOUBLE_EQ(totals.kernel, 0.25);
    }
}

TEST_F(StopwatchTest, StartOnARunningWatchKeepsTheEarlierStart) {
    Stopwatch watch;
    watch.start();
    FakeClocks::advance_seconds(2.0);
    // Ignored because the watch already runs. Had it restarted the interval, the wall total below
    // would be 1.0 s instead of 2 + 1 = 3 s.
    watch.start();
    FakeClocks::advance_seconds(1.0);
    FakeClocks::ticks.user = 300;

    // Totals of a running watch include the open interval and change nothing.
    StopwatchTotals running = watch.totals();
    EXPECT_DOUBLE_EQ(running.wall, 3.0);
    EXPECT_DOUBLE_EQ(running.user, 3.0);
    EXPECT_TRUE(watch.running());

    // Stops an open interval and does nothing on a stopped watch, so cleanup code can call it
    // without asking first.
    watch.stop_if_running();
    EXPECT_FALSE(watch.running());
    FakeClocks::advance_seconds(4.0);
    watch.stop_if_running();  // not running: nothing is added
    EXPECT_DOUBLE_EQ(watch.totals().wall, 3.0);
}

// Wall durations must come from the monotonic reading. The jump of 3600 s is far larger than the 2
// s measured, so any use of the wall clock would show in the total.
TEST_F(StopwatchTest, WallClockSetBackDoesNotDisturbDurations) {
    Stopwatch watch;
    watch.start();
    // The wall clock jumps back an hour while two seconds pass.
    FakeClocks::wall.seconds -= 3600;
    // Both the wall time and the real-time source are moved back; the monotonic clock sees just
    // the 2 s that follow.
    FakeClocks::real_time_ns -= 3600'000'000'000;
    FakeClocks::advance_seconds(2.0);
    EXPECT_DOUBLE_EQ(watch.totals().wall, 2.0);
    watch.stop();
    EXPECT_DOUBLE_EQ(watch.totals().wall, 2.0);

    // Even a monotonic source that steps back never makes a total negative.
    watch.start();
    // This interval is -1 s long and counts as zero. The total stays at 2.0 s and does not fall to
    // 1.0 s.
    FakeClocks::monotonic_ns -= 1'000'000'000;
    watch.stop();
    EXPECT_DOUBLE_EQ(watch.totals().wall, 2.0);
}

// The process times are divided by the tick rate: 1000 user ticks at 100 per second are 10 s, and
// 200 kernel ticks are 2 s.
TEST_F(StopwatchTest, ProcessTimesUseTheClockTickRate) {
    FakeClocks::ticks = {1000, 200};
    TimeSnapshot snapshot = capture_times();
    EXPECT_DOUBLE_EQ(snapshot.user, 10.0);
    EXPECT_DOUBLE_EQ(snapshot.kernel, 2.0);
    // The test has not set this or the monotonic reading; both are the fixture's starting values,
    // which the snapshot must pass on unchanged.
    EXPECT_EQ(snapshot.wall.seconds, 1000);
    EXPECT_EQ(snapshot.monotonic_ns, 5'000'000'000);

    // A new rate call is read again; the length is kept between reads.
    FakeClocks::tick_rate = 1000;
    // The rate is now 1000, but the tick length of 0.01 s read earlier still applies, so 1000
    // ticks remain 10 s.
    EXPECT_DOUBLE_EQ(capture_times().user, 10.0);
    // Setting the call again drops the kept length, even though the function is the same. The next
    // read gives 1 / 1000 s per tick, and 1000 ticks become 1 s.
    set_clock_tick_rate_call(&FakeClocks::rate);
    EXPECT_DOUBLE_EQ(clock_tick_length(), 0.001);
    EXPECT_DOUBLE_EQ(capture_times().user, 1.0);

    // Unreadable times, or a rate that is not positive, read as zero.
    FakeClocks::times_fail = true;
    snapshot = capture_times();
    EXPECT_EQ(snapshot.user, 0.0);
    EXPECT_EQ(snapshot.kernel, 0.0);
    FakeClocks::times_fail = false;
    FakeClocks::tick_rate = 0;
    // Needed for the zero rate to be seen at all: without it the kept length of 0.001 s would
    // still be used.
    set_clock_tick_rate_call(&FakeClocks::rate);
    snapshot = capture_times();
    EXPECT_EQ(snapshot.user, 0.0);
    EXPECT_EQ(snapshot.kernel, 0.0);
}

TEST_F(StopwatchTest, CpuUtilizationText) {
    Stopwatch watch;
    run_interval(watch, 10.0, 4000, 100);
    // 4000 ticks are 40 s of user time in 10 s of wall time, or 400 %, and 1 s of kernel time is
    // 10 %. The efficiency line divides both by the 8 cores: 50 % and 1.25 %.
    EXPECT_EQ(cpu_utilization_text(watch, 8),
              "CPU Utilization:           400.00 %  +  10.00 % kernel overhead\r\n"
              "Multi-core Efficiency:     50.00 %  +  1.25 % kernel overhead\r\n");

    std::string text = "before\r\n";
    append_cpu_utilization(text, watch);
    // The appended form leaves the existing text in place and adds an empty line after the two
    // figures. It takes no core count, so it must agree with the one-argument call.
    EXPECT_EQ(text, "before\r\n" + cpu_utilization_text(watch) + "\r\n");
}

// Without a count the efficiency divides by the cores the process may run
// on, not by the machine's: one busy thread allowed one core is 100 %.
TEST_F(StopwatchTest, CpuUtilizationDividesByTheAllowedCores) {
    Stopwatch watch;
    run_interval(watch, 10.0, 1000, 100);  // 10 s user, 1 s kernel in 10 s
    test::FixtureTree tree("allowed");
    // The text is a list of core numbers, not a count: "5" allows the single core number five, so
    // the efficiency equals the utilization.
    tree.allow_cores("5");
    EXPECT_EQ(cpu_utilization_text(watch),
              "CPU Utilization:           100.00 %  +  10.00 % kernel overhead\r\n"
              "Multi-core Efficiency:     100.00 %  +  10.00 % kernel overhead\r\n");
    // Cores 8 to 11 are four, so 100 % and 10 % become 25 % and 2.5 %. The same watch gives a new
    // result, which means the allowed cores are looked up again and not remembered from the
    // previous call.
    tree.allow_cores("8-11");
    EXPECT_EQ(cpu_utilization_text(watch),
              "CPU Utilization:           100.00 %  +  10.00 % kernel overhead\r\n"
              "Multi-core Efficiency:     25.00 %  +  2.50 % kernel overhead\r\n");
    test::ConsoleCapture console("", false);
    // The console printer without a count must divide by the same four allowed cores as the text
    // does.
    print_cpu_utilization(watch);
    EXPECT_EQ(console.output(),
              "CPU Utilization:          100.00 %  +   10.00 % kernel overhead\n"
              "Multi-core Efficiency:     25.00 %  +    2.50 % kernel overhead\n"
              "\n");
}

// The message depends on the user time being zero. The 50 kernel ticks and ten seconds of wall
// time of the idle watch do not change that.
TEST_F(StopwatchTest, CpuUtilizationTooFastToMeasure) {
    const std::string too_fast =
        "CPU Utilization:           Too Fast to Measure\r\n"
        "Multi-core Efficiency:     Too Fast to Measure\r\n";
    Stopwatch idle;
    run_interval(idle, 10.0, 0, 50);
    EXPECT_EQ(cpu_utilization_text(idle, 8), too_fast);

    // Process times that cannot be read count as zero.
    FakeClocks::times_fail = true;
    // The times fail at both ends of the interval, so the user difference is 0 - 0 and the watch
    // ends up in the same case as the idle one.
    Stopwatch unreadable;
    unreadable.start();
    FakeClocks::advance_seconds(1.0);
    unreadable.stop();
    EXPECT_EQ(cpu_utilization_text(unreadable, 8), too_fast);
}

// One second of user time over zero seconds of wall time has no finite percentage, and the kernel
// share would be 0 / 0. The kernel part is left out instead of being printed as not-a-number.
TEST_F(StopwatchTest, CpuUtilizationWithoutWallTimeDropsTheKernelPart) {
    Stopwatch watch;
    run_interval(watch, 0.0, 100, 0);
    std::string text = cpu_utilization_text(watch, 4);
    EXPECT_EQ(text.find("kernel overhead"), std::string::npos) << text;
    EXPECT_EQ(text.rfind("CPU Utilization:           ", 0), 0u) << text;
}

std::string seq(char color) { return std::string(Console::color_sequence(color)); }

// The console pads its figures so that the two lines stand in columns, while the report text keeps
// single spacing and "\r\n" line ends.
TEST_F(StopwatchTest, CpuUtilizationOnTheConsoleRightAlignsTheFiguresInColour) {
    Stopwatch watch;
    run_interval(watch, 2.0, 1600, 200);  // 16 s user, 2 s kernel in 2 s
    {
        test::ConsoleCapture console("", false);
        print_cpu_utilization(watch, 8);
        EXPECT_EQ(console.output(),
                  "CPU Utilization:          800.00 %  +  100.00 % kernel overhead\n"
                  "Multi-core Efficiency:    100.00 %  +   12.50 % kernel overhead\n"
                  "\n");
    }
    test::ConsoleCapture console("", true);
    print_cpu_utilization(watch, 8);
    // The padding is printed in the colour of the figure it belongs to: the blank before 12.50
    // comes after the 'P' sequence. Moving it in front would look the same on screen but fail this
    // comparison.
    EXPECT_EQ(console.output(), seq('w') + "CPU Utilization:        " + seq('Y') + "  800.00 %" + seq('w') + "  +  " +
                                    seq('P') + "100.00 % kernel overhead\n" + seq('w') + "Multi-core Efficiency:  " +
                                    seq('Y') + "  100.00 %" + seq('w') + "  +  " + seq('P') +
                                    " 12.50 % kernel overhead\n" + seq('w') + "\n");
    // The text of reports and files keeps its own layout.
    EXPECT_EQ(cpu_utilization_text(watch, 8),
              "CPU Utilization:           800.00 %  +  100.00 % kernel overhead\r\n"
              "Multi-core Efficiency:     100.00 %  +  12.50 % kernel overhead\r\n");
}

TEST_F(StopwatchTest, CpuUtilizationOnTheConsoleTooFastOrWithoutWallTime) {
    Stopwatch idle;
    run_interval(idle, 10.0, 0, 50);
    {
        test::ConsoleCapture console("", true);
        print_cpu_utilization(idle, 8);
        // The two 'w' sequences in a row are intended: the first closes the line of the message
        // and the second opens the next label.
        EXPECT_EQ(console.output(), seq('w') + "CPU Utilization:        " + seq('Y') + "Too Fast to Measure\n" + seq('w') +
                                        seq('w') + "Multi-core Efficiency:  " + seq('Y') + "Too Fast to Measure\n" +
                                        seq('w') + "\n");
    }
    Stopwatch instant;
    run_interval(instant, 0.0, 100, 0);
    test::ConsoleCapture console("", false);
    print_cpu_utilization(instant, 4);
    // 1 s divided by 0 s is infinite in floating point, and infinity divided by 4 cores is still
    // infinite, so both lines read "inf".
    EXPECT_EQ(console.output(), "CPU Utilization:             inf %\nMulti-core Efficiency:       inf %\n\n");
}

// The doubles are written as the integer value of their 64 bits, so reading them back loses
// nothing to decimal rounding. For 1.0 the exponent field is 1023 and the fraction is zero: 1023 *
// 2^52 = 4607182418800017408. The other two lines are 1.5 and 0.25.
TEST_F(StopwatchTest, TotalsAsKeyValueLinesKeepTheBitsOfTheDoubles) {
    Stopwatch watch;
    run_interval(watch, 1.0, 150, 25);
    std::string text;
    append_stopwatch_totals(text, watch);
    EXPECT_EQ(text,
              "total.wall_time   :\t4607182418800017408\r\n"
              "total.user_time   :\t4609434218613702656\r\n"
              "total.kernel_time :\t4598175219545276416\r\n");
}

TEST_F(StopwatchTest, FailedTimeOfDayEndsTheProgram) {
    // One direct read and four calls that reach the wall clock on their way. Whichever is used
    // first must end the program instead of carrying on with a made-up time.
    const std::vector<std::function<void()>> readers = {
        [] { wall_clock_now(); },
        [] { capture_times(); },
        [] { Stopwatch().start(); },
        [] {
            std::vector<TimeMark> marks;
            push_time_mark(marks);
        },
        [] { ComputationTimes().start(); },
    };
    for (size_t i = 0; i < readers.size(); i++) {
        // Each reader ends its process, so each needs a child of its own. The failing clock is
        // switched on inside the child, which leaves the clocks of the test process working for
        // the next round.
        test::ChildResult result = test::run_in_child([&] {
            Console::color_enabled = false;
            FakeClocks::wall_fails = true;
            readers[i]();
        });
        EXPECT_EQ(result.exit_code, 1) << i;
        EXPECT_NE(result.output.find("\nUnable to access gettimeofday().\n"), std::string::npos)
            << i << ": " << result.output;
    }
}

// The rate is the count divided by the elapsed seconds, 3000 / 1.5 = 2000, left-aligned in 16
// columns before the label.
TEST_F(StopwatchTest, RateStopwatchPrintsTheRateAndItsLabel) {
    struct Case {
        uint64_t count;
        double seconds;
        const char* text;
    } cases[] = {
        {3000, 1.5, "2000            products/s\n"},
        {1, 3.0, "0.333333        products/s\n"},            // six significant digits
        {123456789, 1.0, "1.23457e+08     products/s\n"},     // general notation
        {12345678901234567, 0.25, "4.93827e+16     products/s\n"},
        {0, 2.0, "0               products/s\n"},
    };
    for (const Case& c : cases) {
        test::ConsoleCapture console("", false);
        {
            // The rate is printed by the destructor, which is why the watch has a scope of its own
            // that ends before the output is read.
            RateStopwatch watch("products/s", c.count);
            test::FakeClocks::advance_seconds(c.seconds);
        }
        EXPECT_EQ(console.output(), c.text) << c.count;
    }
}

TEST_F(StopwatchTest, RateStopwatchCountsAddedWorkUpToEachReport) {
    test::ConsoleCapture console("", false);
    RateStopwatch watch("words");
    watch.add(500);
    watch.add(1500);
    EXPECT_EQ(watch.count(), 2000u);
    test::FakeClocks::advance_seconds(4.0);
    // 2000 words in 4 s give 500 per second. The report resets neither the count nor the start, so
    // the next one at 8 s gives 2000 / 8 = 250, an average since the beginning.
    watch.report();
    EXPECT_EQ(console.take(), "500             words\n");
    // The wall clock going back has no say in the rate.
    test::FakeClocks::wall = {1, 0};
    test::FakeClocks::advance_seconds(4.0);
    watch.report();
    EXPECT_EQ(console.take(), "250             words\n");
}

TEST_F(StopwatchTest, RateStopwatchWithoutLabelPrintsNothing) {
    test::ConsoleCapture console("", false);
    {
        // The missing label alone silences the destructor; there is work and time enough here to
        // form a rate.
        RateStopwatch watch;
        watch.add(10);
        test::FakeClocks::advance_seconds(1.0);
    }
    EXPECT_EQ(console.output(), "");
}

// Dates are formatted in local time, so the expected strings hold in one time zone only. The
// fixture sets TZ to UTC for each test and puts the former setting back afterwards.
class ComputationTimesTest : public test::ClockTest {
protected:
    void SetUp() override {
        test::ClockTest::SetUp();
        const char* tz = std::getenv("TZ");
        had_tz_ = tz != nullptr;
        // The value is copied before setenv() runs, because the pointer from getenv() may no
        // longer be valid once the environment changes.
        if (had_tz_) old_tz_ = tz;
        setenv("TZ", "UTC", 1);
        // Makes the C library take up the changed TZ. TearDown needs the same call after restoring
        // the variable.
        tzset();
    }
    void TearDown() override {
        if (had_tz_) {
            setenv("TZ", old_tz_.c_str(), 1);
        } else {
            unsetenv("TZ");
        }
        tzset();
        test::ClockTest::TearDown();
    }

private:
    // Kept beside the string because a TZ that is unset and one set to empty text both leave
    // old_tz_ empty, but they must be restored differently.
    bool had_tz_ = false;
    std::string old_tz_;
};

TEST_F(ComputationTimesTest, LocalDateHasTheFixedLayoutWithoutLineFeed) {
    FakeClocks::real_time_ns = 0;
    EXPECT_EQ(local_date_string(), "Thu Jan  1 00:00:00 1970");
    // One nanosecond short of the next second. The date still shows :20, so fractions are cut off
    // and not rounded up to :21.
    FakeClocks::real_time_ns = 1'700'000'000'999'999'999;
    EXPECT_EQ(local_date_string(), "Tue Nov 14 22:13:20 2023");
}

TEST_F(ComputationTimesTest, StartAndFinishFillTheSummary) {
    ComputationTimes times;
    FakeClocks::real_time_ns = 1'700'000'000'123'456'789;
    FakeClocks::wall = {1'700'000'000, 123456};
    times.start();
    // Nanoseconds divided by a million, with the remaining 456789 ns cut off.
    EXPECT_EQ(times.epoch_millis_start, 1'700'000'000'123);
    EXPECT_EQ(times.date_start, "Tue Nov 14 22:13:20 2023");
    EXPECT_EQ(times.wall_start.seconds, 1'700'000'000);
    EXPECT_EQ(times.wall_start.microseconds, 123456);
    ASSERT_EQ(times.marks.size(), 1u);
    EXPECT_EQ(times.marks[0].wall.seconds, 1'700'000'000);

    // The stopwatch covers 2.0 s and another 0.5 s pass before finish(). That separates the
    // computation time of 2.0 s from the start-to-end time of 2.5 s, and moves the end from
    // millisecond 123 to 2623 past the starting second.
    run_interval(times.stopwatch, 2.0, 0, 0);
    FakeClocks::advance_seconds(0.5);
    EXPECT_DOUBLE_EQ(times.finish(), 2.5);
    EXPECT_EQ(times.epoch_millis_end, 1'700'000'002'623);
    ASSERT_EQ(times.marks.size(), 2u);
    EXPECT_EQ(times.marks[1].wall.seconds, 1'700'000'002);
    EXPECT_EQ(times.summary.start_date, "Tue Nov 14 22:13:20 2023");
    EXPECT_EQ(times.summary.end_date, "Tue Nov 14 22:13:22 2023");
    EXPECT_DOUBLE_EQ(times.summary.total_computation_time, 2.0);
    EXPECT_DOUBLE_EQ(times.summary.start_to_end_wall_time, 2.5);
}

TEST_F(ComputationTimesTest, StartAndFinishInOneMillisecondTakeNoTime) {
    ComputationTimes times;
    times.start();
    FakeClocks::advance_seconds(0.0004);
    // Compared exactly: the start-to-end time is kept in whole milliseconds, so 0.4 ms is zero and
    // not 0.0004 s.
    EXPECT_EQ(times.finish(), 0.0);
}

TEST_F(ComputationTimesTest, WallClockSetBackKeepsTheStartToEndTime) {
    ComputationTimes times;
    times.start();
    // With both wall sources an hour back, the recorded end lies before the start: -3600000 + 2500
    // = -3597500 ms. Whoever subtracts the two epoch values gets this figure, while finish()
    // returns the 2.5 s that really passed.
    FakeClocks::real_time_ns -= 3600'000'000'000;
    FakeClocks::wall.seconds -= 3600;
    FakeClocks::advance_seconds(2.5);
    EXPECT_DOUBLE_EQ(times.finish(), 2.5);
    // The epoch milliseconds still record what the wall clock said.
    EXPECT_EQ(times.epoch_millis_end - times.epoch_millis_start, -3600'000 + 2500);
}

TEST_F(ComputationTimesTest, TimeSummaryText) {
    ComputationTimes times;
    FakeClocks::real_time_ns = 0;
    times.start();
    // The times differ on purpose: 1.25 s on the stopwatch and 1.25 + 61 = 62.25 s from start to
    // end. The end date has whole seconds and so shows 00:01:02.
    run_interval(times.stopwatch, 1.25, 0, 0);
    FakeClocks::advance_seconds(61.0);
    times.finish();
    // Text already in the buffer has to survive, since the summary is appended to it.
    std::string text = "x";
    append_time_summary(text, times.summary, times.stopwatch);
    EXPECT_EQ(text,
              "x"
              "Start Date:            Thu Jan  1 00:00:00 1970\r\n"
              "End Date:              Thu Jan  1 00:01:02 1970\r\n"
              "\r\n"
              "Total Computation Time:    1.250 seconds\r\n"
              "Start-to-End Wall Time:    62.250 seconds\r\n"
              "\r\n");
}

TEST_F(ComputationTimesTest, TimeHeaderText) {
    ComputationTimes times;
    // 86400 s after the epoch, exactly one day, which gives January 2 and 86400000 ms.
    FakeClocks::real_time_ns = 86'400'000'000'000;
    times.start();
    run_interval(times.stopwatch, 2.5, 150, 25);

    Object settings;
    settings.add_string("Constant", "pi");
    settings.add_integer("Digits", 1000000);
    // The header needs the start data and the stopwatch totals but no finish(). The totals 2.5,
    // 1.5 and 0.25 s are written as the bits of the doubles, and the settings text follows
    // directly after them.
    std::string header = append_time_header(-42, times, settings);
    EXPECT_EQ(header,
              "seed              :\t-42\r\n"
              "date_start        :\tFri Jan  2 00:00:00 1970\r\n"
              "epoch_millis_start:\t86400000\r\n"
              "total.wall_time   :\t4612811918334230528\r\n"
              "total.user_time   :\t4609434218613702656\r\n"
              "total.kernel_time :\t4598175219545276416\r\n" +
                  settings.to_text(0));
    // Guards the comparison above, which would also hold if the settings produced no text at all.
    EXPECT_NE(settings.to_text(0).find("Digits"), std::string::npos);
}

}  // namespace
}  // namespace kvp
