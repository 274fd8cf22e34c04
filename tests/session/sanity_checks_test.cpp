#include "session/sanity_checks.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "platform/system/clock_fixture.h"
#include "platform/system/processor.h"
#include "platform/topology/core_topology.h"
#include "session/result_records.h"

namespace kvp {
namespace {

using test::FakeClocks;

// A mark `wall` seconds and `ticks` counter ticks after the origin
// {1000 s, 500,000 us; counter 5,000}.
TimeMark mark(double wall, uint64_t ticks) {
    const int64_t micros = 1000 * 1000000 + 500000 + static_cast<int64_t>(wall * 1e6 + (wall < 0 ? -0.5 : 0.5));
    return {{micros / 1000000, micros % 1000000}, 5000 + ticks};
}

// A counter of 1,000 ticks per second.
constexpr uint64_t kRate = 1000;

TEST(TimerSanityCheckTest, Cases) {
    struct Case {
        const char* name;
        std::vector<TimeMark> marks;
        double run_seconds;
        uint64_t rate;
        int32_t expected;
    };
    const Case cases[] = {
        {"two marks only", {mark(0, 0), mark(15, 15000)}, 15, kRate, kTimerUnableToValidate},
        {"no marks", {}, 15, kRate, kTimerUnableToValidate},
        {"no rate known", {mark(0, 0), mark(7, 7000), mark(15, 15000)}, 15, 0, kTimerUnableToValidate},
        {"the clocks agree", {mark(0, 0), mark(7, 7000), mark(15, 15000)}, 15, kRate, kTimerPassed},
        {"a mark where the counter stood still", {mark(0, 0), mark(7, 0), mark(15, 15000)}, 15, kRate,
         kTimerUnableToValidate},
        {"a mark where the wall clock stood still", {mark(0, 0), mark(0, 7000), mark(15, 15000)}, 15, kRate,
         kTimerUnableToValidate},
        // 15 s: the gap of 0.2 s fails although the first mark agrees.
        {"15 s run with a gap above 0.1 s", {mark(0, 0), mark(7.5, 7500), mark(15, 14800)}, 15, kRate,
         kTimerFailed},
        {"15 s run with a gap of 0.05 s", {mark(0, 0), mark(7.5, 7500), mark(15, 14950)}, 15, kRate,
         kTimerPassed},
        // 20 s: the same gap passes, as one mark's ratio reaches 0.99.
        {"20 s run with a gap, best ratio 1", {mark(0, 0), mark(7.5, 7500), mark(20, 19800)}, 20, kRate,
         kTimerPassed},
        {"20 s run with a gap, best ratio 0.98", {mark(0, 0), mark(10, 9800), mark(20, 19600)}, 20, kRate,
         kTimerFailed},
        {"16 s counts as long", {mark(0, 0), mark(8, 8000), mark(16, 15800)}, 16, kRate, kTimerPassed},
        // The wall clock set back past the origin is a gap, not an unknown.
        {"wall clock set back", {mark(0, 0), mark(-3, 7000), mark(15, 15000)}, 15, kRate, kTimerFailed},
        {"counter running fast", {mark(0, 0), mark(7, 7000), mark(15, 15200)}, 15, kRate, kTimerFailed},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(timer_sanity_check(c.marks, c.run_seconds, c.rate), c.expected) << c.name;
    }
}

TEST(TimerSanityCheckTest, MicrosecondsBorrowASecond) {
    // 0.2 s across a second boundary on both clocks: 1.2 s without the borrow.
    const std::vector<TimeMark> marks = {
        {{100, 900000}, 0}, {{101, 0}, 100}, {{101, 100000}, 200}};
    EXPECT_EQ(timer_sanity_check(marks, 1, kRate), kTimerPassed);
}

TEST(TimerSanityCheckTest, KnownBaseFrequencyIsTheRate) {
    SystemInfo info;
    info.processor.frequency = kRate;
    ComputationOutput result;
    result.wall_seconds = 15;
    const std::vector<TimeMark> marks = {mark(0, 0), mark(7, 7000), mark(15, 15000)};
    EXPECT_EQ(timer_sanity_check(marks, result, info), kTimerPassed);
    info.processor.frequency = 2 * kRate;
    EXPECT_EQ(timer_sanity_check(marks, result, info), kTimerFailed);
}

TEST(TimerSanityCheckTest, ResultTexts) {
    EXPECT_STREQ(timer_check_text(kTimerPassed), "Passed");
    EXPECT_STREQ(timer_check_text(kTimerFailed), "Failed");
    EXPECT_STREQ(timer_check_text(kTimerUnableToValidate), "Unable to Validate");
}

// The counter rate is measured once per process, so these run in fresh ones:
// 1 ms of wall time per read, and `counter_step` ticks per wall nanosecond.
struct MeasuredClock {
    static inline uint64_t wall_ns = 0;
    static inline uint64_t counter_step = 0;
    static uint64_t wall() { return wall_ns += 1000000; }
    static uint64_t read() { return wall_ns * counter_step; }
};

[[noreturn]] void exit_with_check_of_unknown_frequency(uint64_t counter_step, uint64_t ticks_per_second) {
    MeasuredClock::counter_step = counter_step;
    set_tsc_clock({&MeasuredClock::wall, &MeasuredClock::read});
    SystemInfo info;  // base frequency 0: not known
    ComputationOutput result;
    result.wall_seconds = 15;
    const std::vector<TimeMark> marks = {mark(0, 0), mark(7, 7 * ticks_per_second), mark(15, 15 * ticks_per_second)};
    std::_Exit(10 + timer_sanity_check(marks, result, info));
}

TEST(TimerSanityCheckDeathTest, UnknownBaseFrequencyUsesTheMeasuredCounterRate) {
    // One tick per nanosecond: a rate of 10^9 per second.
    EXPECT_EXIT(exit_with_check_of_unknown_frequency(1, 1000000000), testing::ExitedWithCode(10 + kTimerPassed),
                "");
}

TEST(TimerSanityCheckDeathTest, NoRateKnownIsUnableToValidateNeverFailed) {
    // A counter standing still measures a rate of 0.
    EXPECT_EXIT(exit_with_check_of_unknown_frequency(0, 1000), testing::ExitedWithCode(10 + kTimerUnableToValidate),
                "");
}

// Each batch moves the counter and the wall clock on by fixed steps.
struct ScriptedBatch {
    static inline uint64_t counter = 0;
    static inline uint64_t ticks_per_batch = 0;
    static inline double seconds_per_batch = 0;
    static inline uint64_t batches = 0;
    static uint64_t read_counter() { return counter; }
    static uint64_t run() {
        batches++;
        counter += ticks_per_batch;
        FakeClocks::advance_seconds(seconds_per_batch);
        return 1;
    }
};

class ReferenceLoopTest : public test::ClockTest {
protected:
    void SetUp() override {
        ClockTest::SetUp();
        ScriptedBatch::counter = 123456789;
        ScriptedBatch::batches = 0;
        previous_ = set_tsc_clock({nullptr, &ScriptedBatch::read_counter});
    }
    void TearDown() override {
        set_tsc_clock(previous_);
        ClockTest::TearDown();
    }

private:
    TscClock previous_{};
};

TEST_F(ReferenceLoopTest, BatchesOfTenThousandOverASixteenthOfTheRate) {
    struct Case {
        const char* name;
        uint64_t rate;
        uint64_t ticks_per_batch;
        double seconds_per_batch;
        uint64_t batches;
        uint64_t per_second;
    };
    const Case cases[] = {
        // Window 1,000,000 ticks: 300,000 per batch needs four.
        {"window crossed", 16000000, 300000, 0.015625, 4, 640000},
        // Reaching the window exactly ends the loop.
        {"window reached exactly", 16000000, 250000, 0.015625, 4, 640000},
        // 31 / 16 = 1.9375 ticks: a window of 1, so one batch of one tick.
        {"window truncated", 31, 1, 0.5, 1, 20000},
        {"no rate: one batch", 0, 0, 0.25, 1, 40000},
        {"ten batches over one second", 160, 1, 0.1, 10, 100000},
    };
    for (const Case& c : cases) {
        ScriptedBatch::batches = 0;
        ScriptedBatch::ticks_per_batch = c.ticks_per_batch;
        ScriptedBatch::seconds_per_batch = c.seconds_per_batch;
        EXPECT_EQ(count_operations_per_second(&ScriptedBatch::run, c.rate), c.per_second) << c.name;
        EXPECT_EQ(ScriptedBatch::batches, c.batches) << c.name;
    }
}

TEST_F(ReferenceLoopTest, ACounterThatWrapsStillEndsTheWindow) {
    ScriptedBatch::counter = UINT64_MAX - 10;
    ScriptedBatch::ticks_per_batch = 8;
    ScriptedBatch::seconds_per_batch = 0.5;
    // Window 16 ticks: 8, 16.
    EXPECT_EQ(count_operations_per_second(&ScriptedBatch::run, 256), 20000u);
    EXPECT_EQ(ScriptedBatch::batches, 2u);
}

TEST_F(ReferenceLoopTest, ABrokenWallClockGivesABoundedFigure) {
    ScriptedBatch::ticks_per_batch = 1;
    ScriptedBatch::seconds_per_batch = 0;
    EXPECT_EQ(count_operations_per_second(&ScriptedBatch::run, 16), UINT64_MAX);
}

}  // namespace
}  // namespace kvp
