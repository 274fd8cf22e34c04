/*
 * Reads the system clocks and process times through swappable function pointers and builds on them
 * a start/stop stopwatch, a rate report, and the date, timing and CPU utilization texts of a
 * computation. Readings are collected into a snapshot, the stopwatch adds up differences between
 * snapshots, and the text and console functions take their figures from its totals. The function
 * pointers and the kept tick length are process-wide atomics; stopwatches and computation times
 * hold their own state without a lock. A computation must be started before it is finished,
 * because the end-to-end time and the start date come from values stored at the start.
 */
#include "platform/system/stopwatch.h"

#include <sys/time.h>
#include <sys/times.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <ctime>

#include "config/object.h"
#include "core/console.h"
#include "core/console_printers.h"
#include "core/fatal.h"
#include "core/kv_lines.h"
#include "core/text_format.h"
#include "platform/parallel/parallel_framework.h"
#include "platform/system/processor.h"

namespace kvp {

namespace {

int system_time_of_day(WallTime& time) {
    timeval now{};
    if (gettimeofday(&now, nullptr) != 0) return -1;
    time.seconds = now.tv_sec;
    time.microseconds = now.tv_usec;
    return 0;
}

int64_t clock_ns(clockid_t clock) {
    timespec now{};
    clock_gettime(clock, &now);
    // The seconds are widened to 64 bits before the multiplication, so a platform with a narrower
    // time type does not overflow here.
    return int64_t(now.tv_sec) * 1000000000 + now.tv_nsec;
}

int64_t system_monotonic_ns() { return clock_ns(CLOCK_MONOTONIC); }
int64_t system_real_time_ns() { return clock_ns(CLOCK_REALTIME); }

bool system_process_times(ProcessTicks& ticks) {
    tms times_now{};
    // times() reports failure as -1 cast to clock_t. Its other return values are an arbitrary tick
    // count and are ignored; the useful figures are in the structure.
    if (times(&times_now) == clock_t(-1)) return false;
    ticks.user = int64_t(times_now.tms_utime);
    ticks.kernel = int64_t(times_now.tms_stime);
    return true;
}

int64_t system_clock_tick_rate() { return sysconf(_SC_CLK_TCK); }

// These pointers are never null: they start at the system functions and each setter turns null
// into the system function. That is why the readers call the loaded pointer without a check. Being
// atomic, they can be swapped while another thread reads a clock.
std::atomic<TimeOfDayCall> time_of_day_call{&system_time_of_day};
std::atomic<MonotonicClockCall> monotonic_call{&system_monotonic_ns};
std::atomic<RealTimeCall> real_time_call{&system_real_time_ns};
std::atomic<ProcessTimesCall> process_times_call{&system_process_times};
std::atomic<ClockTickRateCall> tick_rate_call{&system_clock_tick_rate};

// Negative until computed. Two threads computing it at once store the same
// value, so no further guard is needed.
std::atomic<double> tick_length{-1.0};

constexpr std::string_view crlf = "\r\n";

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
    // Both microsecond fields lie in 0..999999, so the difference fits 32 bits and one borrowed
    // second is enough. From 10 s 900000 us to 12 s 100000 us the difference is -800000, which
    // becomes 200000 with the seconds going from 2 to 1: 1.2 seconds.
    int32_t micros = int32_t(b.microseconds - a.microseconds);
    int64_t seconds = b.seconds - a.seconds;
    if (micros < 0) {
        micros += 1000000;
        seconds -= 1;
    }
    // A clock set back would turn into an enormous unsigned count.
    if (seconds < 0) return 0.0;
    // The fused operation rounds once, after adding the scaled microseconds to the seconds,
    // instead of once for the product and again for the sum.
    return std::fma(double(micros), 0.000001, double(uint64_t(seconds)));
}

TimeOfDayCall set_time_of_day_call(TimeOfDayCall call) {
    // The exchange hands back the old call in the same atomic step, so a test can install its own
    // and later put back exactly what was there.
    return time_of_day_call.exchange(call != nullptr ? call : &system_time_of_day);
}

int64_t monotonic_now_ns() { return monotonic_call.load()(); }

MonotonicClockCall set_monotonic_clock_call(MonotonicClockCall call) {
    return monotonic_call.exchange(call != nullptr ? call : &system_monotonic_ns);
}

int64_t real_time_now_ns() { return real_time_call.load()(); }

RealTimeCall set_real_time_call(RealTimeCall call) {
    return real_time_call.exchange(call != nullptr ? call : &system_real_time_ns);
}

ProcessTimesCall set_process_times_call(ProcessTimesCall call) {
    return process_times_call.exchange(call != nullptr ? call : &system_process_times);
}

ClockTickRateCall set_clock_tick_rate_call(ClockTickRateCall call) {
    ClockTickRateCall previous = tick_rate_call.exchange(call != nullptr ? call : &system_clock_tick_rate);
    // Cleared only after the new call is in place. In the opposite order a reader coming in
    // between would compute the length from the old call and keep it.
    tick_length.store(-1.0);
    return previous;
}

double clock_tick_length() {
    double length = tick_length.load();
    if (length < 0) {
        int64_t rate = tick_rate_call.load()();
        // A rate of 100 gives 0.01 second per tick. The 0.0 for an unusable rate is not negative,
        // so it too counts as computed and is kept until the tick rate call is replaced.
        length = rate > 0 ? 1.0 / double(rate) : 0.0;
        tick_length.store(length);
    }
    return length;
}

TimeSnapshot capture_times() {
    TimeSnapshot snapshot;
    snapshot.wall = wall_clock_now();
    snapshot.monotonic_ns = monotonic_now_ns();
    ProcessTicks ticks;
    // When the call fails, user and kernel keep the zeros the snapshot was created with.
    if (process_times_call.load()(ticks)) {
        double length = clock_tick_length();
        snapshot.user = double(ticks.user) * length;
        snapshot.kernel = double(ticks.kernel) * length;
    }
    return snapshot;
}

double monotonic_interval(const TimeSnapshot& a, const TimeSnapshot& b) {
    int64_t ns = b.monotonic_ns - a.monotonic_ns;
    return ns > 0 ? double(ns) * 1e-9 : 0.0;
}

void Stopwatch::start() {
    // A second start must not overwrite the stored snapshot, or the time since the first start
    // would be lost from the totals.
    if (running_) return;
    start_ = capture_times();
    running_ = true;
}

void Stopwatch::stop() {
    TimeSnapshot now = capture_times();
    // Wall time is taken from the monotonic readings, not from the snapshot's wall field. User and
    // kernel time are plain differences of the process totals, which cover all threads, so they
    // can grow faster than wall time.
    total_wall_ += monotonic_interval(start_, now);
    total_user_ += now.user - start_.user;
    total_kernel_ += now.kernel - start_.kernel;
    running_ = false;
}

void Stopwatch::stop_if_running() {
    if (running_) stop();
}

StopwatchTotals Stopwatch::totals() const {
    StopwatchTotals totals{total_wall_, total_user_, total_kernel_};
    // While running, each call reads the clocks again, so two calls in a row can differ. Code that
    // needs matching figures should call once and keep the result.
    if (running_) {
        TimeSnapshot now = capture_times();
        totals.wall += monotonic_interval(start_, now);
        totals.user += now.user - start_.user;
        totals.kernel += now.kernel - start_.kernel;
    }
    return totals;
}

RateStopwatch::RateStopwatch(std::string label, uint64_t count)
    : label_(std::move(label)), count_(count), start_ns_(monotonic_now_ns()) {}

void RateStopwatch::report() const noexcept {
    if (label_.empty()) return;
    // The function is noexcept, so an exception leaving it would end the program through
    // std::terminate. Building the strings can already throw when memory runs out.
    try {
        const int64_t ns = monotonic_now_ns() - start_ns_;
        const double elapsed = ns > 0 ? double(ns) * 1e-9 : 0.0;
        Console::print(pad_right(to_string_double(6, double(count_) / elapsed), 16));
        Console::print(label_);
        Console::println();
    } catch (...) {
        // A report is worth less than the scope it closes: often a
        // destructor, maybe during unwinding.
    }
}

std::string local_date_string() {
    std::time_t now = std::time_t(real_time_now_ns() / 1000000000);
    // localtime and asctime return pointers to static storage that later calls overwrite, so the
    // text is copied into a string right away. Either one may return null, which gives an empty
    // date.
    const std::tm* local = std::localtime(&now);
    const char* text = local != nullptr ? std::asctime(local) : nullptr;
    if (text == nullptr) return {};
    std::string date(text);
    // Cuts at the first control character, which is the line feed asctime ends with. The cast to
    // unsigned keeps bytes above 127 from comparing as negative and being taken for control
    // characters.
    auto end = std::find_if(date.begin(), date.end(), [](char c) { return (unsigned char)c < 32; });
    date.erase(end, date.end());
    return date;
}

void push_time_mark(std::vector<TimeMark>& marks) {
    TimeMark mark;
    mark.wall = wall_clock_now();
    // Read directly after the wall time so that both describe nearly the same moment; the vector
    // grows only afterwards, which keeps a possible allocation out of the gap.
    mark.tsc = read_tsc();
    marks.push_back(mark);
}

// Leaves the stopwatch alone and appends to the marks without clearing them.
void ComputationTimes::start() {
    epoch_millis_start = real_time_now_ns() / 1000000;
    monotonic_millis_start = monotonic_now_ns() / 1000000;
    date_start = local_date_string();
    wall_start = wall_clock_now();
    push_time_mark(marks);
}

double ComputationTimes::finish() {
    push_time_mark(marks);
    epoch_millis_end = real_time_now_ns() / 1000000;
    int64_t monotonic_millis_end = monotonic_now_ns() / 1000000;
    summary.start_date = date_start;
    summary.end_date = local_date_string();
    // Includes the current interval if the stopwatch is still running. This is time under the
    // stopwatch, while the start-to-end time below also covers stretches in which it was stopped.
    summary.total_computation_time = stopwatch.totals().wall;
    // Both readings were cut to whole milliseconds, so the result has millisecond resolution: 5200
    // to 6700 gives 1.5 seconds.
    int64_t millis = std::max<int64_t>(monotonic_millis_end - monotonic_millis_start, 0);
    summary.start_to_end_wall_time = double(millis) / 1000;
    return summary.start_to_end_wall_time;
}

void append_time_summary(std::string& text, const TimeSummary& summary, const Stopwatch& stopwatch) {
    text += "Start Date:            ";
    text += summary.start_date;
    text += crlf;
    text += "End Date:              ";
    text += summary.end_date;
    text += crlf;
    text += crlf;
    text += "Total Computation Time:    ";
    // Read from the stopwatch at this moment, not from the summary's stored total, so a watch
    // still running shows the time up to this call.
    text += to_string_fixed(3, stopwatch.totals().wall);
    text += " seconds";
    text += crlf;
    text += "Start-to-End Wall Time:    ";
    text += to_string_fixed(3, summary.start_to_end_wall_time);
    text += " seconds";
    text += crlf;
    text += crlf;
}

std::string cpu_utilization_text(const Stopwatch& stopwatch) {
    return cpu_utilization_text(stopwatch, usable_processors());
}

std::string cpu_utilization_text(const Stopwatch& stopwatch, uint64_t processors) {
    StopwatchTotals totals = stopwatch.totals();
    // Written as a negated comparison so that NaN lands here along with zero. Short runs can end
    // before a single user tick has been counted.
    if (!(totals.user > 0)) {
        return "CPU Utilization:           Too Fast to Measure\r\n"
               "Multi-core Efficiency:     Too Fast to Measure\r\n";
    }
    // With 8 s user, 0.4 s kernel and 2 s wall on 8 processors, utilization is 400.00 % + 20.00 %
    // and efficiency, an eighth of that, 50.00 % + 2.50 %. Utilization counts one fully busy
    // processor as 100 %.
    double user = totals.user * 100 / totals.wall;
    double kernel = totals.kernel * 100 / totals.wall;
    // NaN (no wall time) fails the comparison and drops the kernel part.
    bool show_kernel = kernel >= 0;
    double reciprocal = 1.0 / double(processors);

    std::string text = "CPU Utilization:           ";
    text += to_string_fixed(2, user);
    text += " %";
    if (show_kernel) {
        text += "  +  ";
        text += to_string_fixed(2, kernel);
        text += " % kernel overhead";
    }
    text += crlf;
    text += "Multi-core Efficiency:     ";
    text += to_string_fixed(2, user * reciprocal);
    text += " %";
    if (show_kernel) {
        text += "  +  ";
        text += to_string_fixed(2, kernel * reciprocal);
        text += " % kernel overhead";
    }
    text += crlf;
    return text;
}

void print_cpu_utilization(const Stopwatch& stopwatch) { print_cpu_utilization(stopwatch, usable_processors()); }

namespace {

void print_utilization_line(const char* label, double user, double kernel) {
    Console::print(label, 'w');
    Console::print_right(8, 2, 'Y', user);
    Console::print(" %", ' ');
    // NaN (no wall time) fails the comparison and drops the kernel part.
    if (kernel >= 0) {
        Console::print("  +  ", 'w');
        Console::print_right(6, 2, 'P', kernel);
        Console::print(" % kernel overhead", ' ');
    }
    Console::println();
}

}  // namespace

void print_cpu_utilization(const Stopwatch& stopwatch, uint64_t processors) {
    // Taken once, so both lines come from the same figures even if the stopwatch is running.
    StopwatchTotals totals = stopwatch.totals();
    if (!(totals.user > 0)) {
        Console::print("CPU Utilization:        ", 'w');
        Console::println_color("Too Fast to Measure", 'Y');
        Console::set_color('w');
        Console::print("Multi-core Efficiency:  ", 'w');
        Console::println_color("Too Fast to Measure", 'Y');
    } else {
        double user = totals.user * 100 / totals.wall;
        double kernel = totals.kernel * 100 / totals.wall;
        double n = double(processors);
        print_utilization_line("CPU Utilization:        ", user, kernel);
        print_utilization_line("Multi-core Efficiency:  ", user / n, kernel / n);
    }
    Console::println_color("", 'w');
}

void append_cpu_utilization(std::string& text, const Stopwatch& stopwatch) {
    text += cpu_utilization_text(stopwatch);
    text += crlf;
}

void append_stopwatch_totals(std::string& text, const Stopwatch& stopwatch) {
    StopwatchTotals totals = stopwatch.totals();
    append_tab_double_bits(text, "total.wall_time   :", totals.wall);
    append_tab_double_bits(text, "total.user_time   :", totals.user);
    append_tab_double_bits(text, "total.kernel_time :", totals.kernel);
}

std::string append_time_header(int64_t seed, const ComputationTimes& times, const ConfigNode& settings) {
    std::string text;
    append_tab_int(text, "seed              :", seed);
    append_line(text, "date_start        :", times.date_start);
    append_tab_int(text, "epoch_millis_start:", times.epoch_millis_start);
    // The totals include the running interval without stopping the watch, so a header can be
    // written in the middle of a computation.
    append_stopwatch_totals(text, times.stopwatch);
    text += settings.to_text(0);
    return text;
}

}  // namespace kvp
