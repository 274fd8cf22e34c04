// The stress test through the program: the mode "stress", "config" files with
// "Action" "StressTest" and the main menu's entry; each run passes or fails as
// its components' checks say, and a byte changed in one step's result on one
// core fails the run.
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/console.h"
#include "core/fatal.h"
#include "core/options.h"
#include "platform/system/stopwatch.h"
#include "platform/topology/core_topology.h"
#include "platform/topology/topology_fixture.h"
#include "shell/entry.h"
#include "shell/program_child.h"
#include "shell/program_output.h"
#include "stress/stress_runner.h"
#include "support/child_process.h"

namespace kvp::stress_mode_test {
namespace {

using test::ChildResult;
using test::contains;
using test::program_in_child;

const char* const finished = "Test Finished. Waiting for threads to terminate...";

size_t occurrences(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) count++;
    return count;
}

// The cores this process may run on (workers pinned elsewhere would leave
// its affinity), from the one it runs on now round to the one before it, so
// that tests run at once mostly pin their workers to different cores. Taken
// once per process, so that a test's calls agree.
const std::vector<uint64_t>& usable_cores() {
    static const std::vector<uint64_t> cores = [] {
        const std::set<uint64_t> allowed = test::allowed_cores();
        const int now = sched_getcpu();
        const auto from = allowed.lower_bound(now < 0 ? 0 : static_cast<uint64_t>(now));
        std::vector<uint64_t> order(from, allowed.end());
        order.insert(order.end(), allowed.begin(), from);
        return order;
    }();
    return cores;
}

// The first `most` of them.
std::set<uint64_t> first_cores(size_t most) {
    const std::vector<uint64_t>& cores = usable_cores();
    return std::set<uint64_t>(cores.begin(), cores.begin() + static_cast<std::ptrdiff_t>(std::min(most, cores.size())));
}

uint64_t first_core() { return usable_cores().front(); }

// The text of a "LogicalCores" array.
std::string cores_text(const std::set<uint64_t>& cores) {
    std::string text;
    for (uint64_t core : cores) text += std::to_string(core) + " ";
    return text;
}

// Two cores unless told otherwise.
std::string stress_file(bool local, bool stop, uint64_t total, const std::string& tests, size_t cores = 2) {
    return std::string("{ Action : \"StressTest\" StressTest : { AllocateLocally : \"") + (local ? "true" : "false") +
           "\" LogicalCores : [ " + cores_text(first_cores(cores)) +
           "] TotalMemory : 33554432 SecondsPerTest : 1 SecondsTotal : " +
           std::to_string(total) + " StopOnError : \"" + (stop ? "true" : "false") + "\" Tests : [ " + tests +
           " ] } }";
}

void write_text(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

// Left in the test's folder by the child once a step called the hook.
const char* const hook_marker = "step-hook-reached";

// Changes one byte of the first result each kind of step (told apart by its
// size) hands its check on the chosen core.
void damage_first_results_on(uint64_t chosen) {
    stress_step_hooks.before_check = [chosen, seen = std::make_shared<std::set<uint64_t>>(),
                                      lock = std::make_shared<std::mutex>()](uint64_t core, void* result,
                                                                              uint64_t bytes) {
        {
            std::lock_guard<std::mutex> guard(*lock);
            if (seen->empty() && !std::filesystem::exists(hook_marker)) std::ofstream(hook_marker) << "1";
        }
        if (core != chosen || bytes == 0) return;
        {
            std::lock_guard<std::mutex> guard(*lock);
            if (!seen->insert(bytes).second) return;
        }
        static_cast<unsigned char*>(result)[bytes / 2] ^= 0x10;
    };
}

// A setup for the child: the machine is first_cores(most), so that a run
// starts one worker per core it really has, not per core of the host (a
// narrowed affinity would share a few cores among many workers), and a run's
// work stays that of a few workers however many cores the host has. The core
// list is read once per process: when an earlier test of this process has
// read the host's already, the node holds those cores, so that the two agree.
std::function<void()> on_allowed_cores(size_t most) {
    return [most] {
        static test::TopologyRoot* const root = new test::TopologyRoot("allowed-cores");
        root->write("/proc/cpuinfo", test::cpuinfo_of(first_cores(most)));
        std::string list;
        for (uint64_t core : get_core_topology()) list += (list.empty() ? "" : ",") + std::to_string(core);
        root->node(0, list + "\n");
    };
}

// A damaging run, the marker cleared first.
ChildResult damaged_run(std::vector<const char*> argv) {
    std::filesystem::remove(hook_marker);
    const uint64_t core = first_core();
    return program_in_child(std::move(argv), {}, [core] { damage_first_results_on(core); });
}

bool hook_unreached() { return !std::filesystem::exists(hook_marker); }

void expect_passed_run(const ChildResult& result, const std::vector<std::string>& tags) {
    EXPECT_EQ(result.exit_code, 0) << result.output;
    for (const std::string& tag : tags) {
        EXPECT_TRUE(contains(result.output, "Running " + tag + ": Passed")) << tag << "\n" << result.output;
    }
    EXPECT_TRUE(contains(result.output, finished)) << result.output;
    EXPECT_FALSE(contains(result.output, "Failed")) << result.output;
    EXPECT_FALSE(contains(result.output, "Error(s)")) << result.output;
    EXPECT_FALSE(contains(result.output, "Errors encountered")) << result.output;
}

// One test per component: each run takes seconds on a loaded machine. Two
// workers share each run, but BBP's: its one step is seconds of a core's work
// on no memory block, and one worker shows that it passes.
class StressModeComponent : public ::testing::TestWithParam<const char*> {};

TEST_P(StressModeComponent, PassesFromTheCommandLine) {
    const char* tag = GetParam();
    const size_t cores = std::string_view(tag) == "BBP" ? 1 : 2;
    const ChildResult result = program_in_child({"pause:-2", "priority:0", "stress", tag, "-D:1", "-TL:1", "-M:32M"},
                                                {}, on_allowed_cores(cores));
    // The named component alone is on; the other eight, every one
    // available, are off.
    EXPECT_EQ(occurrences(result.output, "Disabled"), 8u) << result.output;
    EXPECT_EQ(occurrences(result.output, "Not Available"), 0u) << result.output;
    expect_passed_run(result, {tag});
    EXPECT_EQ(occurrences(result.output, "Running "), 1u) << result.output;
}

INSTANTIATE_TEST_SUITE_P(Each, StressModeComponent, ::testing::Values("BKT", "BBP", "SFT", "FFT", "N32", "N64", "HNT", "VST",
                                                                  "C17"));

// On one core: the run reaches the BBP step, whose length is that of one
// core's work.
TEST(StressMode, WithoutComponentsEveryAvailableOneRuns) {
    const ChildResult result =
        program_in_child({"pause:-2", "priority:0", "stress", "-M:32M", "-D:1", "-TL:1"}, {}, on_allowed_cores(1));
    EXPECT_FALSE(contains(result.output, "Disabled")) << result.output;
    // All nine available: BKT, BBP, SFT, FFT, N32, N64, HNT, VST and C17.
    EXPECT_FALSE(contains(result.output, "Not Available")) << result.output;
    EXPECT_TRUE(contains(result.output, "  4/5 Time Limit:         1 second per test / 9 seconds total\n"))
        << result.output;
    // How many of the nine fit in the 9 s limit depends on the machine (one
    // BBP step alone takes seconds, and the run's length is mostly its step);
    // the first always runs, and what runs passes.
    expect_passed_run(result, {"BKT"});
}

TEST(StressMode, AnUnknownOptionEndsTheProgramBeforeAnything) {
    for (const std::vector<const char*>& argv :
         {std::vector<const char*>{"pause:-2", "stress", "XYZ"},
          std::vector<const char*>{"pause:-2", "stress", "BKT", "-M:32M", "XYZ", "-D:1"}}) {
        const ChildResult result = program_in_child(argv);
        EXPECT_EQ(result.exit_code, 1) << result.output;
        EXPECT_TRUE(contains(result.output, "Invalid Parameter: XYZ\n")) << result.output;
        EXPECT_FALSE(contains(result.output, "Component Stress Tester")) << result.output;
        EXPECT_FALSE(contains(result.output, "Running ")) << result.output;
    }
}

TEST(StressMode, FilesRunLocalAndInterleaved) {
    for (bool local : {true, false}) {
        SCOPED_TRACE(local);
        write_text("run.cfg", stress_file(local, true, 1, "\"SFT\" \"BKT\""));
        const ChildResult result = program_in_child({"pause:-2", "priority:0", "config", "run"});
        EXPECT_TRUE(contains(result.output, local ? "Local - Memory allocated from local thread."
                                                  : "Interleaved - Memory interleaved across all nodes."))
            << result.output;
        const std::string cores = std::to_string(first_cores(2).size());
        EXPECT_TRUE(contains(result.output, "  1   Logical Cores:      " + cores + "\n")) << result.output;
        // The file's 1 s total is below a pass of two 1 s tests: raised, as
        // on the command line, with its note.
        EXPECT_TRUE(contains(result.output, "  4/5 Time Limit:         1 second per test / 2 seconds total\n"))
            << result.output;
        EXPECT_TRUE(contains(result.output,
                             "Note: Total time limit raised to 2 seconds: one full pass over the enabled tests.\n"))
            << result.output;
        expect_passed_run(result, {"BKT", "SFT"});
    }
}

TEST(StressMode, AFileThatCannotStartSaysSo) {
    write_text("empty.cfg", stress_file(true, true, 1, ""));
    const ChildResult result = program_in_child({"pause:-2", "config", "empty.cfg"});
    EXPECT_EQ(result.exit_code, 1) << result.output;
    EXPECT_TRUE(contains(result.output, "      Please select at least one test.\n")) << result.output;
    EXPECT_TRUE(contains(result.output, "Cannot run stress test with these parameters.")) << result.output;
    // No test, no pass: the 1 s total stands, and nothing says otherwise.
    EXPECT_TRUE(contains(result.output, " per test / 1 second total\n")) << result.output;
    EXPECT_FALSE(contains(result.output, "Total time limit raised")) << result.output;
}

TEST(StressMode, TheMainMenuOpensTheStressMenu) {
    // Choice 1, then 32 MiB, 1 s per test and 1 s total, raised to a pass over
    // the four enabled at first; BBP (entry 12, its step seconds long) off and
    // 1 s total again, now raised to 3 s; and the start.
    const ChildResult result = program_in_child({"pause:-2", "priority:0"},
                                                "1\n2\n32M\n4\n1\n5\n1\n12\n5\n1\n0\n", on_allowed_cores(2));
    EXPECT_TRUE(contains(result.output, "Component Stress Tester")) << result.output;
    EXPECT_TRUE(contains(result.output, "1 second per test / 4 seconds total")) << result.output;
    EXPECT_TRUE(contains(result.output, "1 second per test / 3 seconds total")) << result.output;
    EXPECT_FALSE(contains(result.output, "Running BBP")) << result.output;

    // The end of the input leaves the menu without a run.
    const ChildResult ended = program_in_child({"pause:-2"}, "1\n");
    EXPECT_EQ(ended.exit_code, 1) << ended.output;
    EXPECT_TRUE(contains(ended.output, "Component Stress Tester")) << ended.output;
    EXPECT_TRUE(contains(ended.output, "Unexpected end of input.")) << ended.output;
    EXPECT_FALSE(contains(ended.output, "Running ")) << ended.output;

    // HNT runs only when BKT and SFT end within the 3 s limit.
    expect_passed_run(result, {"BKT", "SFT"});
}

// A changed byte in a product (BKT) or in the BBP step's second fraction on
// one core stops the run at that test.
TEST(StressMode, ADamagedResultStopsTheRun) {
    const uint64_t core = first_core();
    for (const char* tag : {"BKT", "BBP"}) {
        SCOPED_TRACE(tag);
        // BKT on two cores, so that the steps the other worker finishes stay
        // few and its report must not be taken for an error; BBP, whose one
        // step is seconds of a core's work, on the damaged core alone.
        const size_t cores = std::string_view(tag) == "BBP" ? 1 : 2;
        write_text("stop.cfg", stress_file(true, true, 1, "\"" + std::string(tag) + "\"", cores));
        const ChildResult result = damaged_run({"pause:-2", "priority:0", "config", "stop.cfg"});
        ASSERT_FALSE(hook_unreached()) << "the damage never reached a step: " << result.output;
        EXPECT_EQ(result.exit_code, 1) << result.output;
        const std::string& out = result.output;
        EXPECT_TRUE(contains(out, "Error(s) encountered on logical core " + std::to_string(core) + ".")) << out;
        // The worker's report comes between the test's name and its verdict.
        EXPECT_TRUE(contains(out, "Running " + std::string(tag) + ": ")) << out;
        EXPECT_EQ(occurrences(out, "Failed  Test Time:  "), 1u) << out;
        EXPECT_TRUE(contains(out, "Errors encountered. Stopping test...")) << out;
        EXPECT_TRUE(contains(out, "Stress test failed with 1 error.")) << out;
        EXPECT_EQ(occurrences(out, "Error(s) encountered on logical core"), 1u) << out;
        EXPECT_FALSE(contains(out, "Passed")) << out;
    }
}

// Time in the child that moves only with the steps: the first step takes
// 4 s; after it, each look at the monotonic clock that follows a step finds
// a quarter of a second gone, however many steps a fast component made.
struct StepClock {
    static inline std::atomic<int64_t> ns{1'000'000'000'000};
    static inline std::atomic<bool> first{true};
    static inline std::atomic<bool> stepped{false};
    static int64_t monotonic() {
        if (stepped.exchange(false)) return ns.fetch_add(250'000'000) + 250'000'000;
        return ns.load();
    }
    static int time_of_day(WallTime& time) {
        const int64_t now = ns.load();
        time = {now / 1'000'000'000, (now % 1'000'000'000) / 1000};
        return 0;
    }
    static void install() {
        set_monotonic_clock_call(&monotonic);
        set_time_of_day_call(&time_of_day);
        stress_step_hooks.before_check = [](uint64_t, void*, uint64_t) {
            if (first.exchange(false)) ns.fetch_add(4'000'000'000);
            stepped = true;
        };
    }
};

// "-D:2 -TL:5" over three components: the limit is raised to one pass (6 s)
// and the command line says so; the first component's step outlasts its
// 2 s, so the third never starts, and the end says what passed, what did not
// run and why the first took longer.
TEST(StressMode, TheEndSaysWhatPassedAndWhatDidNotRun) {
    const ChildResult result = program_in_child(
        {"pause:-2", "priority:0", "stress", "BKT", "SFT", "FFT", "-M:32M", "-D:2", "-TL:5"}, {}, [] {
            on_allowed_cores(1)();
            StepClock::install();
        });
    const std::string& out = result.output;
    EXPECT_EQ(result.exit_code, 0) << out;
    EXPECT_TRUE(contains(out, "  4/5 Time Limit:         2 seconds per test / 6 seconds total\n")) << out;
    EXPECT_TRUE(contains(out, "Note: Total time limit raised to 6 seconds: one full pass over the enabled tests.\n"))
        << out;
    EXPECT_TRUE(contains(out, "Running BKT: Passed")) << out;
    EXPECT_TRUE(contains(out, "Running SFT: Passed")) << out;
    EXPECT_FALSE(contains(out, "Running FFT")) << out;
    const size_t summary = out.find("Summary:\n");
    ASSERT_NE(summary, std::string::npos) << out;
    EXPECT_LT(out.find(finished), summary) << out;
    const std::string tail = out.substr(summary);
    EXPECT_TRUE(contains(tail, "    Passed:       BKT, SFT\n")) << tail;
    EXPECT_TRUE(contains(tail, "    Did not run:  FFT (the total time limit of 6 seconds was reached first)\n")) << tail;
    EXPECT_TRUE(contains(tail, " a test, not 2 seconds: a step of its work is not cut short.\n")) << tail;
    EXPECT_TRUE(contains(tail, "    BKT took up to ")) << tail;
    EXPECT_FALSE(contains(tail, "SFT took")) << tail;

    // A limit that holds a pass is no news.
    const ChildResult kept = program_in_child({"pause:-2", "priority:0", "stress", "SFT", "-M:32M", "-D:1", "-TL:3"},
                                              {}, [] {
                                                  on_allowed_cores(1)();
                                                  StepClock::install();
                                              });
    EXPECT_FALSE(contains(kept.output, "Total time limit raised")) << kept.output;
    EXPECT_TRUE(contains(kept.output, "    Passed:       SFT\n")) << kept.output;
}

// The step hook raises the signal once, in the first step of the second
// kind the run meets (the kinds told apart by their results' sizes).
void signal_at_second_component(int signal_number) {
    stress_step_hooks.before_check = [signal_number, first = std::make_shared<std::atomic<uint64_t>>(0),
                                      raised = std::make_shared<std::atomic<bool>>(false)](uint64_t, void*,
                                                                                          uint64_t bytes) {
        uint64_t none = 0;
        if (first->compare_exchange_strong(none, bytes) || bytes == first->load()) return;
        if (!raised->exchange(true)) ::raise(signal_number);
    };
}

// Without "-TL" the run goes on until a signal ends it. SIGINT or SIGTERM in
// SFT's test: its line at once, SFT's test ends once its step is checked,
// FFT never starts, and the summary says so before the signal ends the
// program.
TEST(StressMode, ASignalEndsARunWithItsLineAndTheSummarySoFar) {
    for (const int signal_number : {SIGINT, SIGTERM}) {
        const std::string name = signal_number == SIGINT ? "SIGINT" : "SIGTERM";
        SCOPED_TRACE(name);
        const ChildResult result =
            program_in_child({"pause:-2", "priority:0", "stress", "BKT", "SFT", "FFT", "-M:32M", "-D:1"}, {},
                             [signal_number] {
                                 on_allowed_cores(1)();
                                 signal_at_second_component(signal_number);
                             });
        const std::string& out = result.output;
        EXPECT_EQ(result.term_signal, signal_number) << out;
        EXPECT_TRUE(contains(out, "  4/5 Time Limit:         1 second per test / Run Forever\n")) << out;
        EXPECT_TRUE(contains(out, "Running BKT: Passed")) << out;
        const size_t line = out.find("\nStopped by " + name +
                                     ": the stress test ends once each worker has finished and checked the step it "
                                     "is in; the summary so far follows.\n");
        ASSERT_NE(line, std::string::npos) << out;
        EXPECT_EQ(occurrences(out, "Stopped by "), 1u) << out;
        EXPECT_LT(out.find("Running SFT: "), line) << out;
        EXPECT_FALSE(contains(out, "Running FFT")) << out;
        const size_t summary = out.find("Summary:\n");
        ASSERT_NE(summary, std::string::npos) << out;
        EXPECT_LT(line, out.find(finished)) << out;
        EXPECT_LT(out.find(finished), summary) << out;
        EXPECT_EQ(out.substr(summary), "Summary:\n    Passed:       BKT, SFT\n    Did not run:  FFT (the test was "
                                       "stopped by " + name + ")\n\n")
            << out;
    }
}

// Without StopOnError the run goes on to its limit and counts the failed tests.
TEST(StressMode, WithoutStopOnErrorTheRunReachesItsLimit) {
    const uint64_t core = first_core();
    write_text("go-on.cfg", stress_file(true, false, 2, "\"BKT\" \"SFT\""));
    const ChildResult result = damaged_run({"pause:-2", "priority:0", "config", "go-on.cfg"});
    ASSERT_FALSE(hook_unreached()) << "the damage never reached a step: " << result.output;
    const std::string& out = result.output;
    EXPECT_EQ(result.exit_code, 1) << out;
    EXPECT_EQ(occurrences(out, "Error(s) encountered on logical core " + std::to_string(core) + "."), 2u) << out;
    EXPECT_EQ(occurrences(out, "Failed  Test Time:  "), 2u) << out;
    EXPECT_TRUE(contains(out, "Running BKT: Passed")) << out;
    EXPECT_TRUE(contains(out, "Running SFT: Passed")) << out;
    EXPECT_FALSE(contains(out, "Stopping test")) << out;
    EXPECT_TRUE(contains(out, finished)) << out;
    EXPECT_TRUE(contains(out, "Stress test failed with 2 errors.")) << out;
}

}  // namespace
}  // namespace kvp::stress_mode_test
