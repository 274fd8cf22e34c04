// The line a run stopped by SIGINT, SIGTERM or SIGHUP leaves on the console:
// "Stopped by <signal>" and the run's own words, what stopped and what was
// kept. The signal handlers (staged_files.cpp) write it with write(2), so
// the run prepares it before: when it starts, again when what a stop leaves
// changes, and clears it when it ends. Outside a run a stop says nothing.
// A run that must finish the work it is in before it can say what it did
// defers the stop: the signal is kept for it, and it ends itself.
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

// While one lives, the first SIGINT, SIGTERM or SIGHUP does not end the
// process: the handler writes the notice and keeps the signal, and the run
// ends itself where it can (end_by_stop_signal). A second one ends the
// process at once, its line "Stopped by <signal>." alone. One at a time.
class DeferredStopScope {
public:
    DeferredStopScope();
    ~DeferredStopScope();
    DeferredStopScope(const DeferredStopScope&) = delete;
    DeferredStopScope& operator=(const DeferredStopScope&) = delete;
};

// The signal a deferred stop keeps; 0 while none came.
int deferred_stop_signal();
// Clears the notice (its line was written at the signal) and ends the
// process by that signal, as the handlers do without a deferral; returns
// only when the action before them does not end it.
void end_by_stop_signal(int signal_number);

// "SIGINT", "SIGTERM", "SIGHUP"; "a signal" for any other.
const char* stop_signal_name(int signal_number);

// For the handlers only, all async-signal-safe. Whether a deferral takes
// this signal (the handler writes the notice and returns), or it is the
// second one of a deferred stop (the process ends, the signal's line alone).
enum class StopDeferral { none, deferred, again };
StopDeferral defer_stop_signal(int signal_number);
// Writes the line for that signal to standard output, on a line of its
// own; nothing without a notice.
void write_stop_notice(int signal_number);
// "Stopped by <signal>." on a line of its own.
void write_stop_signal_line(int signal_number);

}  // namespace kvp
