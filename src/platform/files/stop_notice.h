// The line a run stopped by SIGINT, SIGTERM or SIGHUP leaves on the console:
// "Stopped by <signal>" and the run's own words, what stopped and what was
// kept. The signal handlers (staged_files.cpp) write it with write(2), so
// the run prepares it before: when it starts, again when what a stop leaves
// changes, and clears it when it ends. Outside a run a stop says nothing.
#pragma once

#include <string>

namespace kvp {

// The words after the signal's name. `kept` when the file `witness` exists
// at the signal (a checkpoint on disk), `lost` otherwise or without one.
// Installs the handlers (once; a signal the process ignores stays ignored).
// Each text is cut to 8 KiB; its line end is added.
void set_stop_notice(const std::string& lost, const std::string& witness = {}, const std::string& kept = {});
void clear_stop_notice();

// Sets the notice for its life and clears it at its end, however it ends.
class StopNoticeScope {
public:
    explicit StopNoticeScope(const std::string& lost, const std::string& witness = {}, const std::string& kept = {}) {
        set_stop_notice(lost, witness, kept);
    }
    ~StopNoticeScope() { clear_stop_notice(); }
    StopNoticeScope(const StopNoticeScope&) = delete;
    StopNoticeScope& operator=(const StopNoticeScope&) = delete;
};

// For the handlers only: writes the line for that signal to standard
// output, on a line of its own; nothing without a notice. Async-signal-safe.
void write_stop_notice(int signal_number);

}  // namespace kvp
