// Wall-clock time as the system's time of day gives it.
#pragma once

#include <cstdint>

namespace kvp {

struct WallTime {
    int64_t seconds = 0;
    int64_t microseconds = 0;
};

// The time of day, without a time zone. A failed read prints "Unable to
// access gettimeofday()." and ends the program with exit code 1.
WallTime wall_clock_now();

// Seconds from a to b: the microseconds borrow one second when negative.
double wall_interval(const WallTime& a, const WallTime& b);

// The time-of-day call behind wall_clock_now, replaceable for tests. Fills
// the time and returns 0, or returns -1 on failure.
using TimeOfDayCall = int (*)(WallTime& time);
// Installs `call` (null restores the system's) and returns the previous one.
TimeOfDayCall set_time_of_day_call(TimeOfDayCall call);

}  // namespace kvp
