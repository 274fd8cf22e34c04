// Fixed clocks for the timing and status tests: every clock of
// platform/system/stopwatch.h reads the values the test sets here.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>

#include "platform/system/stopwatch.h"

namespace kvp::test {

struct FakeClocks {
    static inline WallTime wall{};
    static inline bool wall_fails = false;
    static inline int64_t monotonic_ns = 0;
    static inline int64_t real_time_ns = 0;
    static inline ProcessTicks ticks{};
    static inline bool times_fail = false;
    static inline int64_t tick_rate = 100;

    static int time_of_day(WallTime& time) {
        if (wall_fails) return -1;
        time = wall;
        return 0;
    }
    static int64_t monotonic() { return monotonic_ns; }
    static int64_t real_time() { return real_time_ns; }
    static bool process_times(ProcessTicks& out) {
        if (times_fail) return false;
        out = ticks;
        return true;
    }
    static int64_t rate() { return tick_rate; }

    // Moves the wall, real-time and monotonic clocks on together.
    static void advance_seconds(double seconds) {
        int64_t ns = int64_t(seconds * 1e9);
        monotonic_ns += ns;
        real_time_ns += ns;
        int64_t micros = wall.seconds * 1000000 + wall.microseconds + ns / 1000;
        wall = {micros / 1000000, micros % 1000000};
    }
};

// Installs the fake clocks for one test and puts the system's back after it.
class ClockTest : public ::testing::Test {
protected:
    void SetUp() override {
        FakeClocks::wall = {1000, 0};
        FakeClocks::wall_fails = false;
        FakeClocks::monotonic_ns = 5'000'000'000;
        FakeClocks::real_time_ns = 1'000'000'000'000;
        FakeClocks::ticks = {};
        FakeClocks::times_fail = false;
        FakeClocks::tick_rate = 100;
        set_time_of_day_call(&FakeClocks::time_of_day);
        set_monotonic_clock_call(&FakeClocks::monotonic);
        set_real_time_call(&FakeClocks::real_time);
        set_process_times_call(&FakeClocks::process_times);
        set_clock_tick_rate_call(&FakeClocks::rate);
    }
    void TearDown() override {
        set_time_of_day_call(nullptr);
        set_monotonic_clock_call(nullptr);
        set_real_time_call(nullptr);
        set_process_times_call(nullptr);
        set_clock_tick_rate_call(nullptr);
    }
};

}  // namespace kvp::test
