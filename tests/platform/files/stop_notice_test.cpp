// The line a signal leaves: written by the stop handlers in a child that a
// real signal ends, the words chosen by whether the witness file exists at
// that moment, the latest words only, nothing outside a run, and a text too
// long for its buffer cut, not overrun; staged files still go.
#include "platform/files/stop_notice.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "platform/files/raw_file.h"
#include "support/child_process.h"

namespace kvp::stop_notice_test {
namespace {

namespace fs = std::filesystem;

struct Case {
    const char* what;
    int signal_number;
    std::function<void()> setup;  // in the child, before the signal
    std::string line;             // all the child writes
};

TEST(StopNotice, TheHandlerWritesTheWordsOfTheStateAtTheSignal) {
    const std::string witness = fs::absolute("checkpoint.txt").string();
    const std::string lost = ": nothing was kept.";
    const std::string kept = ". The checkpoint is kept.";
    const Case cases[] = {
        {"no run", SIGINT, [] {}, ""},
        {"no witness", SIGTERM, [&] { set_stop_notice(lost); }, "\nStopped by SIGTERM" + lost + "\n"},
        {"witness there", SIGHUP,
         [&] {
             std::ofstream(witness) << "x";
             set_stop_notice(lost, witness, kept);
         },
         "\nStopped by SIGHUP" + kept + "\n"},
        {"witness made after the notice", SIGINT,
         [&] {
             set_stop_notice(lost, witness, kept);
             std::ofstream(witness) << "x";
         },
         "\nStopped by SIGINT" + kept + "\n"},
        {"witness not there", SIGINT, [&] { set_stop_notice(lost, witness, kept); },
         "\nStopped by SIGINT" + lost + "\n"},
        {"cleared", SIGINT,
         [&] {
             set_stop_notice(lost);
             clear_stop_notice();
         },
         ""},
        {"set again", SIGTERM,
         [&] {
             set_stop_notice(lost, witness, kept);
             set_stop_notice(": later.");
         },
         "\nStopped by SIGTERM: later.\n"},
        {"too long", SIGINT, [] { set_stop_notice(std::string(10000, 'a')); },
         "\nStopped by SIGINT" + std::string(8192, 'a') + "\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(witness);
        const test::ChildResult result = test::run_in_child([&] {
            c.setup();
            ::raise(c.signal_number);
        });
        EXPECT_EQ(result.term_signal, c.signal_number);
        EXPECT_EQ(result.output, c.line);
    }
}

TEST(StopNotice, StagedFilesGoAndTheLineIsWrittenByTheSameStop) {
    fs::create_directory("stop");
    const test::ChildResult result = test::run_in_child([] {
        set_stop_notice(": nothing was kept.");
        RawFile staged(12, "stop/digits.txt", RawFile::Staged{}, false);
        ::raise(SIGINT);
    });
    EXPECT_EQ(result.term_signal, SIGINT);
    EXPECT_EQ(result.output, "\nStopped by SIGINT: nothing was kept.\n");
    EXPECT_TRUE(fs::is_empty("stop"));
}

// A run that defers the stop goes on after the first signal, its notice
// written then and only then; it ends itself by that signal, or a second
// signal ends it at once with the signal's line alone. Either way its staged
// files go.
TEST(StopNotice, ADeferredStopGoesOnUntilTheRunEndsItOrASecondSignalComes) {
    const std::string said = "\nStopped by SIGINT: finishing.\n";
    struct Deferred {
        const char* what;
        std::function<void()> after;  // in the child, once the first signal was taken
        int ended_by;
        std::string line;  // all the child writes
    };
    const Deferred cases[] = {
        {"the run ends itself", [] { end_by_stop_signal(deferred_stop_signal()); }, SIGINT, said + "went on\n"},
        {"a second signal", [] { ::raise(SIGTERM); }, SIGTERM, said + "went on\n\nStopped by SIGTERM.\n"},
    };
    for (const Deferred& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all("deferred");
        fs::create_directory("deferred");
        const test::ChildResult result = test::run_in_child([&] {
            set_stop_notice(": finishing.");
            const DeferredStopScope deferral;
            RawFile staged(12, "deferred/digits.txt", RawFile::Staged{}, false);
            ::raise(SIGINT);
            if (deferred_stop_signal() != SIGINT) return;
            const char went_on[] = "went on\n";
            if (::write(STDOUT_FILENO, went_on, sizeof(went_on) - 1) < 0) return;
            c.after();
            ::_exit(3);
        });
        EXPECT_EQ(result.term_signal, c.ended_by);
        EXPECT_EQ(result.output, c.line);
        EXPECT_TRUE(fs::is_empty("deferred"));
    }

    // Once the scope is gone a signal ends the process with the notice, as before.
    const test::ChildResult after = test::run_in_child([] {
        set_stop_notice(": nothing was kept.");
        { const DeferredStopScope deferral; }
        ::raise(SIGHUP);
    });
    EXPECT_EQ(after.term_signal, SIGHUP);
    EXPECT_EQ(after.output, "\nStopped by SIGHUP: nothing was kept.\n");
}

}  // namespace
}  // namespace kvp::stop_notice_test
