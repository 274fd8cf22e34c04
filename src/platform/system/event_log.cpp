#include "platform/system/event_log.h"

#include <cmath>
#include <cstdio>

namespace kvp {

namespace {

std::string fixed3(double x) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.3f", x);
    return buffer;
}

}  // namespace

EventLog::EventLog() : start_(wall_clock_now()) {}

void EventLog::write_prefix() {
    text_ += local_date_string();
    text_ += '\t';
    const WallTime now = wall_clock_now();
    int64_t seconds = now.seconds - start_.seconds;
    int64_t micro = now.microseconds - start_.microseconds;
    if (micro < 0) {
        micro += 1000000;
        seconds -= 1;
    }
    text_ += fixed3(std::fma(static_cast<double>(micro), 0.000001, static_cast<double>(seconds)));
    text_ += '\t';
}

void EventLog::println(const char* text) {
    write_prefix();
    text_ += text;
    text_ += "\r\n";
}

void EventLog::println_str(const std::string& text) { println(text.c_str()); }

void EventLog::add_timed_line(const char* text, uint64_t count, uint64_t done, uint64_t total) {
    write_prefix();
    text_ += text;
    text_ += " ( ";
    text_ += std::to_string(count);
    text_ += " ) ";
    text_ += fixed3(static_cast<double>(done) / static_cast<double>(total) * 100.0);
    text_ += "%\r\n";
}

}  // namespace kvp
