/*
 * Builds a log of dated lines in memory and copies each addition to a file when one is open. Every
 * new line passes through add_line, which puts the local date and the seconds since construction
 * in front; restored text bypasses that. The free functions at the end accept a null log or
 * display and then do nothing.
 */
#include "platform/system/event_log.h"

#include <cmath>
#include <cstdio>

#include "platform/system/status_nodes.h"

namespace kvp {

namespace {

std::string fixed3(double x) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.3f", x);
    return buffer;
}

}  // namespace

EventLog::EventLog(const std::string& path) {
    // An empty path opens no file; the log then lives in text_ alone.
    if (!path.empty()) file_ = create_file(path, false);
    start_ = wall_clock_now();
}

void EventLog::write_prefix() {
    text_ += local_date_string();
    text_ += '\t';
    const WallTime now = wall_clock_now();
    int64_t seconds = now.seconds - start_.seconds;
    int64_t micro = now.microseconds - start_.microseconds;
    // Borrows a second when the microseconds run negative: from 10 s 900000 to 12 s 100000 gives 2
    // and -800000, which becomes 1 and 200000, printed as 1.200.
    if (micro < 0) {
        micro += 1000000;
        seconds -= 1;
    }
    text_ += fixed3(std::fma(static_cast<double>(micro), 0.000001, static_cast<double>(seconds)));
    text_ += '\t';
}

void EventLog::write_through(size_t from) {
    // Unchecked and unflushed: the log must never stop a computation.
    if (file_.is_open()) file_.write(text_.data() + from, text_.size() - from);
}

void EventLog::add_line(const std::string& text) {
    // Remembers where the new line starts, so that only this part goes to the file and earlier
    // lines are not written twice.
    const size_t from = text_.size();
    write_prefix();
    text_ += text;
    text_ += "\r\n";
    write_through(from);
}

void EventLog::println(const char* text) { add_line(text); }

void EventLog::println_str(const std::string& text) { add_line(text); }

void EventLog::add_timed_line(const char* text, uint64_t count, uint64_t done, uint64_t total) {
    // The share is printed as a percentage with three decimals: done 1 of total 4 gives "25.000%".
    // The conversion to double comes first, since integer division would give 0.
    add_line(std::string(text) + " ( " + std::to_string(count) + " ) " +
             fixed3(static_cast<double>(done) / static_cast<double>(total) * 100.0) + "%");
}

void EventLog::note_check_failure(uint64_t a, uint64_t b) {
    add_line("Modular Redundancy Check Failed: " + std::to_string(a) + " : " + std::to_string(b));
}

void EventLog::note_merge_failure(uint64_t a, uint64_t b) {
    add_line("BSR Merge Failure: " + std::to_string(a) + " : " + std::to_string(b));
}

void EventLog::restore(const char* saved) {
    const size_t from = text_.size();
    // The saved text goes in as it stands, without a new date or elapsed time; only the resume
    // line after it gets a prefix, counted from this log's own start.
    text_ += saved;
    text_ += "\r\n";
    write_through(from);
    println("--- Resuming From Checkpoint ---");
}

void log_println(EventLog* log, const char* text) {
    if (log != nullptr) log->println(text);
}

void log_println_str(EventLog* log, const std::string& text) {
    if (log != nullptr) log->println_str(text);
}

void report_elapsed(const PhaseTimer& timer) {
    if (timer.display == nullptr) return;
    timer.display->end_section(wall_interval(timer.start, wall_clock_now()));
}

}  // namespace kvp
