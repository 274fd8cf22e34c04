// The time-stamped record of one computation: every long phase adds a line
// "date TAB seconds-since-start TAB text CR LF". The log is kept in memory
// and, when a path is given, written through to a file; a resumed run puts the
// saved log back in front. The log lives with its session; the runs below it
// get a pointer, null when there is no log. One thread writes it.
//
// Beside it, PhaseTimer and report_elapsed: a phase's start and the report
// of its elapsed seconds to the progress display.
#pragma once

#include <cstdint>
#include <string>

#include "platform/files/base_file.h"
#include "platform/system/stopwatch.h"

namespace kvp {

class ConsoleStatus;

class EventLog {
public:
    // An empty path keeps the log in memory only. Otherwise the file is
    // created (emptied) and every line is written through to it, so that
    // file and text hold the same bytes; a file that cannot be created
    // raises FileException.
    explicit EventLog(const std::string& path = std::string());

    EventLog(const EventLog&) = delete;
    EventLog& operator=(const EventLog&) = delete;

    void println(const char* text);
    void println_str(const std::string& text);
    // text, " ( ", count, " ) ", done / total * 100 with three decimals, "%".
    void add_timed_line(const char* text, uint64_t count, uint64_t done, uint64_t total);
    // "Modular Redundancy Check Failed: a : b" and "BSR Merge Failure: a : b".
    void note_check_failure(uint64_t a, uint64_t b);
    void note_merge_failure(uint64_t a, uint64_t b);

    // Puts the text saved with a checkpoint back in front of the new lines:
    // the saved text as it is, CR LF, then "--- Resuming From Checkpoint ---".
    // The saved text ends with CR LF, so an empty line parts old from new.
    void restore(const char* saved);

    const std::string& text() const { return text_; }
    // Empty without a log file.
    const std::string& file_path() const { return file_.path(); }

private:
    void write_prefix();
    // Writes the text from `from` on to the file, when there is one.
    void write_through(size_t from);
    void add_line(const std::string& text);

    std::string text_;
    BaseFile file_;
    WallTime start_;
};

// Nothing when the log is null.
void log_println(EventLog* log, const char* text);
void log_println_str(EventLog* log, const std::string& text);

// A phase as the progress display times it. The start is taken right after
// the display was given the phase title; a null display times nothing.
struct PhaseTimer {
    ConsoleStatus* display = nullptr;
    WallTime start;

    PhaseTimer() = default;
    explicit PhaseTimer(ConsoleStatus* sink) : display(sink), start(wall_clock_now()) {}
};

// Ends the display's phase with the seconds since the timer's start; called
// on every way out of the phase. Nothing without a display.
void report_elapsed(const PhaseTimer& timer);

}  // namespace kvp
