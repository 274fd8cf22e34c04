#include "platform/system/stopwatch.h"

#include <sys/time.h>

#include <atomic>
#include <cmath>

#include "core/console.h"
#include "core/fatal.h"

namespace kvp {

namespace {

int system_time_of_day(WallTime& time) {
    timeval now{};
    if (gettimeofday(&now, nullptr) != 0) return -1;
    time.seconds = now.tv_sec;
    time.microseconds = now.tv_usec;
    return 0;
}

std::atomic<TimeOfDayCall> time_of_day_call{&system_time_of_day};

}  // namespace

WallTime wall_clock_now() {
    WallTime time;
    if (time_of_day_call.load()(time) != 0) {
        Console::print_warning("Unable to access gettimeofday().");
        exit_program(1);
    }
    return time;
}

double wall_interval(const WallTime& a, const WallTime& b) {
    int32_t micros = int32_t(b.microseconds - a.microseconds);
    int64_t seconds = b.seconds - a.seconds;
    if (micros < 0) {
        micros += 1000000;
        seconds -= 1;
    }
    return std::fma(double(micros), 0.000001, double(uint64_t(seconds)));
}

TimeOfDayCall set_time_of_day_call(TimeOfDayCall call) {
    return time_of_day_call.exchange(call != nullptr ? call : &system_time_of_day);
}

}  // namespace kvp
