// Wall clock, process times, the stopwatch and the timing texts of a
// computation, with its CPU utilization lines.
//
// Dates come from the wall clock; every duration is measured on the
// monotonic clock, so a wall clock set back never gives a negative or a
// huge duration. Every clock the file reads goes through a replaceable call
// so tests can give fixed values.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kvp {

class ConfigNode;

struct WallTime {
    int64_t seconds = 0;
    int64_t microseconds = 0;
};

// The time of day, without a time zone. A failed read prints "Unable to
// access gettimeofday()." and ends the program with exit code 1.
WallTime wall_clock_now();

// Seconds from a to b: the microseconds borrow one second when negative.
// A b before a gives 0.
double wall_interval(const WallTime& a, const WallTime& b);

// The time-of-day call behind wall_clock_now, replaceable for tests. Fills
// the time and returns 0, or returns -1 on failure.
using TimeOfDayCall = int (*)(WallTime& time);
// Installs `call` (null restores the system's) and returns the previous one.
TimeOfDayCall set_time_of_day_call(TimeOfDayCall call);

// Nanoseconds of the monotonic clock (arbitrary origin, never set back).
int64_t monotonic_now_ns();
using MonotonicClockCall = int64_t (*)();
// Installs `call` (null restores the system's) and returns the previous one.
MonotonicClockCall set_monotonic_clock_call(MonotonicClockCall call);

// Nanoseconds since the epoch of the real-time clock.
int64_t real_time_now_ns();
using RealTimeCall = int64_t (*)();
// Installs `call` (null restores the system's) and returns the previous one.
RealTimeCall set_real_time_call(RealTimeCall call);

// The process's own user and kernel time in clock ticks (children not
// counted). The call returns false when the times cannot be read.
struct ProcessTicks {
    int64_t user = 0;
    int64_t kernel = 0;
};
using ProcessTimesCall = bool (*)(ProcessTicks& ticks);
// Installs `call` (null restores the system's) and returns the previous one.
ProcessTimesCall set_process_times_call(ProcessTimesCall call);

// Clock ticks per second.
using ClockTickRateCall = int64_t (*)();
// Installs `call` (null restores the system's) and returns the previous one;
// the kept tick length is computed again at its next use.
ClockTickRateCall set_clock_tick_rate_call(ClockTickRateCall call);

// 1 / ticks per second, computed once and kept; 0 when the rate is not
// positive (processor times then read as 0).
double clock_tick_length();

struct TimeSnapshot {
    WallTime wall;
    double user = 0;    // seconds
    double kernel = 0;  // seconds
    int64_t monotonic_ns = 0;
};

// Wall time, then the process times (both 0 when they cannot be read).
TimeSnapshot capture_times();

// Seconds from a to b on the monotonic clock; never negative.
double monotonic_interval(const TimeSnapshot& a, const TimeSnapshot& b);

struct StopwatchTotals {
    double wall = 0;
    double user = 0;
    double kernel = 0;
};

// Accumulates wall, user and kernel time over start/stop intervals. No lock:
// one thread uses it at a time.
class Stopwatch {
public:
    // Does nothing when running.
    void start();
    // Adds the interval since the start; callers stop only a running watch.
    void stop();
    void stop_if_running();
    // The totals, plus the running interval up to now; changes nothing.
    StopwatchTotals totals() const;
    bool running() const { return running_; }
    // The totals of an earlier run carried on (a resumed computation);
    // nothing while running.
    void restore(const StopwatchTotals& totals) {
        if (running_) return;
        total_wall_ = totals.wall;
        total_user_ = totals.user;
        total_kernel_ = totals.kernel;
    }

private:
    TimeSnapshot start_;
    double total_wall_ = 0;
    double total_user_ = 0;
    double total_kernel_ = 0;
    bool running_ = false;
};

// Counts units of work over its lifetime and, when it has a label, prints
// their rate as it goes out of scope: the units per second (6 significant
// digits, padded to 16 columns), then the label as a line. An empty label
// prints nothing. Timed on the monotonic clock.
class RateStopwatch {
public:
    explicit RateStopwatch(std::string label = {}, uint64_t count = 0);
    ~RateStopwatch() { report(); }
    RateStopwatch(const RateStopwatch&) = delete;
    RateStopwatch& operator=(const RateStopwatch&) = delete;

    void add(uint64_t units) { count_ += units; }
    uint64_t count() const { return count_; }
    // Prints the rate up to now; never throws.
    void report() const noexcept;

private:
    std::string label_;
    uint64_t count_;
    int64_t start_ns_;
};

// The local date in the C library's fixed layout, "Thu Jan  1 00:00:00 1970",
// without its line feed. Not for concurrent use.
std::string local_date_string();

// The wall time and the time-stamp counter read right after it.
struct TimeMark {
    WallTime wall;
    uint64_t tsc = 0;
};
void push_time_mark(std::vector<TimeMark>& marks);

struct TimeSummary {
    std::string start_date;
    std::string end_date;
    double total_computation_time = 0;  // seconds
    double start_to_end_wall_time = 0;  // seconds
};

// The timing members of a computation. The session starts and stops the
// stopwatch itself.
struct ComputationTimes {
    std::string date_start;
    int64_t epoch_millis_start = 0;
    int64_t epoch_millis_end = 0;
    Stopwatch stopwatch;
    std::vector<TimeMark> marks;
    WallTime wall_start;
    TimeSummary summary;
    // Milliseconds of the monotonic clock at start; the start-to-end time is
    // measured on it rather than on the epoch milliseconds.
    int64_t monotonic_millis_start = 0;

    void start();
    // Fills the summary and returns the start-to-end time in seconds.
    double finish();
};

// The "Start Date:" ... "Start-to-End Wall Time:" block.
void append_time_summary(std::string& text, const TimeSummary& summary, const Stopwatch& stopwatch);

// The two "CPU Utilization:" / "Multi-core Efficiency:" lines, for the
// usable processors or for a given processor count.
std::string cpu_utilization_text(const Stopwatch& stopwatch);
std::string cpu_utilization_text(const Stopwatch& stopwatch, uint64_t processors);
// The same two lines on the console in colour, the percentages right-aligned
// (8 columns, the kernel's 6), then an empty line.
void print_cpu_utilization(const Stopwatch& stopwatch);
void print_cpu_utilization(const Stopwatch& stopwatch, uint64_t processors);
// cpu_utilization_text, then an empty line.
void append_cpu_utilization(std::string& text, const Stopwatch& stopwatch);

// The three totals as key-value lines with the bits of the doubles.
void append_stopwatch_totals(std::string& text, const Stopwatch& stopwatch);

// The timing header of a checkpoint: seed, start date, epoch milliseconds,
// the stopwatch totals, then the settings in object notation.
std::string append_time_header(int64_t seed, const ComputationTimes& times, const ConfigNode& settings);

}  // namespace kvp
