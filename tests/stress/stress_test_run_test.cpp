// The stress-test run over a component whose steps the tests control: pass
// and limit logic, failure reports, memory placement and the worker pool.
// Time comes from fake clocks that move only when the run reads them, and
// only once every worker has done a step, so no test waits for real time.
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "config/object.h"
#include "core/console.h"
#include "core/exceptions.h"
#include "platform/memory/memory_allocator.h"
#include "platform/system/stopwatch.h"
#include "platform/topology/core_topology.h"
#include "platform/topology/numa.h"
#include "stress/stress_records.h"
#include "stress/stress_test_run.h"
#include "stress/stress_worker_pool.h"
#include "support/child_process.h"
#include "support/console_capture.h"
#include "support/hang_guard.h"
#include "support/system_tree.h"
#include "stress/transform_components.h"
#include "transforms/fft/fft_constants.h"
#include "transforms/module_descriptor.h"
#include "transforms/ntt/ntt_transform.h"
#include "transforms/ntt32/ntt32_module.h"

namespace kvp {
namespace {

using StressTest::StressTestFailedException;

// The run's failure message; empty when it ends without one.
std::string failure_of(const StressSettings& settings) {
    try {
        StressTest::run(settings);
    } catch (const StressTestFailedException& e) {
        return e.message;
    }
    return "";
}

// --- fake time ------------------------------------------------------------

struct FakeTime {
    static inline std::atomic<int64_t> ns{0};
    // Added at each monotonic read once `workers` runners have stepped.
    static inline std::atomic<int64_t> tick_ns{0};
    static inline std::atomic<uint64_t> workers{1};
    static inline std::atomic<uint64_t> stepped{0};
    // Ticks since the runners of this test stepped: with workers, only two
    // advance the clock, however often a loaded machine has the pool look
    // before every worker has settled.
    static inline std::atomic<uint64_t> ticks{0};

    static int64_t monotonic() {
        if (stepped.load() >= workers.load() && (workers.load() == 0 || ticks.fetch_add(1) < 2)) {
            return ns.fetch_add(tick_ns.load()) + tick_ns.load();
        }
        return ns.load();
    }
    static int time_of_day(WallTime& time) {
        const int64_t now = ns.load();
        time = {now / 1'000'000'000, (now % 1'000'000'000) / 1000};
        return 0;
    }
};

class FakeClockScope {
public:
    FakeClockScope(double tick_seconds, uint64_t workers) {
        FakeTime::ns = 1000'000'000'000;
        FakeTime::tick_ns = static_cast<int64_t>(tick_seconds * 1e9);
        FakeTime::workers = workers;
        FakeTime::stepped = 0;
        FakeTime::ticks = 0;
        m_monotonic = set_monotonic_clock_call(&FakeTime::monotonic);
        m_wall = set_time_of_day_call(&FakeTime::time_of_day);
    }
    ~FakeClockScope() {
        set_monotonic_clock_call(m_monotonic);
        set_time_of_day_call(m_wall);
    }

private:
    MonotonicClockCall m_monotonic;
    TimeOfDayCall m_wall;
};

// --- the probe component --------------------------------------------------

struct ProbeLog {
    std::mutex mutex;
    std::vector<void*> blocks;
    std::set<uint64_t> cores;
    std::atomic<uint64_t> runners{0};
    std::atomic<uint64_t> steps{0};
};

class ProbeRunner final : public StressRunner {
public:
    ProbeRunner(bool fails, double fail_advance, double first_step_seconds = 0, int first_step_signal = 0)
        : m_fails(fails),
          m_fail_advance(fail_advance),
          m_first_step_seconds(first_step_seconds),
          m_first_step_signal(first_step_signal) {}
    ~ProbeRunner() override {
        if (m_stepped && FakeTime::stepped.fetch_sub(1) == 1) FakeTime::ticks = 0;
    }
    StressResult run() override {
        if (m_fails) {
            FakeTime::ns.fetch_add(static_cast<int64_t>(m_fail_advance * 1e9));
            return {false, 1, 0};
        }
        if (!m_stepped) {
            // A step that cannot be cut: the test's time passes inside it.
            FakeTime::ns.fetch_add(static_cast<int64_t>(m_first_step_seconds * 1e9));
            if (m_first_step_signal != 0) ::raise(m_first_step_signal);
            m_stepped = true;
            FakeTime::stepped.fetch_add(1);
        }
        std::this_thread::yield();
        return {true, 3, 0};
    }

private:
    bool m_fails;
    double m_fail_advance;
    double m_first_step_seconds;
    int m_first_step_signal;
    bool m_stepped = false;
};

class ProbeComponent final : public StressComponent {
public:
    ProbeLog* log = nullptr;
    uint64_t fail_core = UINT64_MAX;  // steps on this core fail
    double fail_advance = 0;          // seconds a failed step moves the clocks
    bool no_runner = false;
    uint64_t late_core = UINT64_MAX;  // this core's runner comes after the test's time is up
    uint64_t slow_core = UINT64_MAX;  // this core's first step takes slow_seconds
    double slow_seconds = 0;
    uint64_t signal_core = UINT64_MAX;  // this core's first step raises signal_number
    int signal_number = 0;

    ProbeComponent(std::string tag, ProbeLog* log, uint64_t memory)
        : StressComponent(std::move(tag), "Probe", "units", "test", 1, true), log(log) {
        memory_per_thread = memory;
    }
    std::unique_ptr<StressRunner> make_runner(void* block, uint64_t core) const override {
        if (log != nullptr) {
            std::lock_guard<std::mutex> lock(log->mutex);
            log->blocks.push_back(block);
            log->cores.insert(core);
            log->runners++;
        }
        if (no_runner) return nullptr;
        if (core == late_core) {
            // A worker woken late on a loaded machine: the clocks pass the
            // deadline, and the controller has time to see it.
            FakeTime::ns.fetch_add(5'000'000'000);
            std::this_thread::sleep_for(std::chrono::milliseconds(60));
        }
        return std::make_unique<ProbeRunner>(core == fail_core, fail_advance, core == slow_core ? slow_seconds : 0,
                                             core == signal_core ? signal_number : 0);
    }
};

// Two cores this process may run on (one on a single-core machine).
std::vector<uint64_t> test_cores() {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    std::vector<uint64_t> cores;
    if (sched_getaffinity(0, sizeof(allowed), &allowed) == 0) {
        const std::set<uint64_t>& known = get_core_topology();
        for (uint64_t core : known) {
            if (core < CPU_SETSIZE && CPU_ISSET(core, &allowed)) cores.push_back(core);
            if (cores.size() == 2) break;
        }
    }
    if (cores.empty()) cores.push_back(*get_core_topology().begin());
    return cores;
}

// Settings over the test cores with only the given components, 1 s per test.
StressSettings probe_settings(std::vector<std::unique_ptr<StressComponent>> components) {
    StressSettings settings;
    const std::vector<uint64_t> cores = test_cores();
    settings.logical_cores = std::set<uint64_t>(cores.begin(), cores.end());
    settings.total_memory = 1 << 20;
    settings.seconds_per_test = 1;
    settings.seconds_total = 0;
    settings.stop_on_error = true;
    settings.allocate_locally = true;
    settings.components = std::move(components);
    return settings;
}

std::vector<std::unique_ptr<StressComponent>> probes(ProbeLog* log, std::initializer_list<const char*> tags,
                                                     uint64_t memory = 4096) {
    std::vector<std::unique_ptr<StressComponent>> list;
    for (const char* tag : tags) list.push_back(std::make_unique<ProbeComponent>(tag, log, memory));
    return list;
}

ProbeComponent& probe(StressSettings& settings, size_t i) {
    return dynamic_cast<ProbeComponent&>(*settings.components[i]);
}

class RecordingOutput final : public StressOutput {
public:
    std::vector<std::unique_ptr<Object>> records;
    std::vector<std::string> types;
    void record_result(const ResultRecord& record) override {
        types.push_back(record.type_name());
        records.push_back(record.to_object());
    }
};

size_t count_of(const std::string& text, const std::string& piece) {
    size_t n = 0;
    for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) n++;
    return n;
}

// --- the run ----------------------------------------------------------------

TEST(StressRun, NoComponentWarnsAndStartsNoThread) {
    ProbeLog log;
    StressSettings settings = probe_settings(probes(&log, {"PA"}));
    probe(settings, 0).enabled = false;
    test::ConsoleCapture capture("", false);
    StressTest::run(settings);
    const std::string out = capture.output();
    EXPECT_NE(out.find("No Tests Enabled."), std::string::npos);
    EXPECT_EQ(out.find("Allocating Memory..."), std::string::npos);
    EXPECT_EQ(out.find("Test Finished."), std::string::npos);
    EXPECT_EQ(log.runners.load(), 0u);
}

TEST(StressRun, PassesRecordIterationAndElapsedMillis) {
    ProbeLog log;
    StressSettings settings = probe_settings(probes(&log, {"PA"}));
    settings.seconds_total = 3;
    // Each test reads the clock twice after its workers stepped: 1.25 s.
    FakeClockScope clocks(0.625, settings.logical_cores.size());
    RecordingOutput output;
    test::ConsoleCapture capture("", false);
    EXPECT_NO_THROW(StressTest::run(settings, &output));
    const std::string out = capture.output();

    ASSERT_EQ(output.records.size(), 3u);
    EXPECT_EQ(output.types, std::vector<std::string>(3, "StressTestIteration"));
    const int64_t expected_millis[] = {0, 1250, 2500};
    for (size_t i = 0; i < 3; i++) {
        SCOPED_TRACE(i);
        const auto& entries = output.records[i]->entries();
        ASSERT_EQ(entries.size(), 2u);
        EXPECT_EQ(entries[0]->key, "Iteration");
        EXPECT_EQ(entries[1]->key, "ElapsedTimeMillis");
        EXPECT_EQ(output.records[i]->get_uint("Iteration"), i);
        EXPECT_EQ(static_cast<int64_t>(output.records[i]->get_uint("ElapsedTimeMillis")), expected_millis[i]);
    }
    EXPECT_EQ(count_of(out, "Running PA: "), 3u);
    // The verdicts; the summary's "Passed:" line is none.
    EXPECT_EQ(count_of(out, ": Passed"), 3u);
    EXPECT_NE(out.find("Iteration: 2"), std::string::npos);
    EXPECT_EQ(out.find("Iteration: 3"), std::string::npos);
    EXPECT_EQ(out.find("Failed"), std::string::npos);
    // Every worker made its runner in each test, over its own block.
    EXPECT_EQ(log.runners.load(), 3 * settings.logical_cores.size());
    EXPECT_EQ(log.cores, settings.logical_cores);
    EXPECT_EQ(count_of(out, "Test Finished. Waiting for threads to terminate..."), 1u);
}

TEST(StressRun, TotalLimitSkipsTheRestOfAPassThenEndsAtTheNextTop) {
    ProbeLog log;
    StressSettings settings = probe_settings(probes(&log, {"PA", "PB", "PC"}));
    settings.seconds_total = 2;
    FakeClockScope clocks(0.625, settings.logical_cores.size());
    test::ConsoleCapture capture("", false);
    EXPECT_NO_THROW(StressTest::run(settings));
    const std::string out = capture.output();
    // PA ends at 1.25 s (not over 2), PB at 2.5 s: PC is skipped.
    EXPECT_EQ(count_of(out, "Running PA: "), 1u);
    EXPECT_EQ(count_of(out, "Running PB: "), 1u);
    EXPECT_EQ(count_of(out, "Running PC: "), 0u);
    EXPECT_NE(out.find("Iteration: 0"), std::string::npos);
    EXPECT_EQ(out.find("Iteration: 1"), std::string::npos);
    EXPECT_EQ(count_of(out, ": Passed"), 2u);
    EXPECT_NE(out.find("    Passed:       PA, PB\n    Did not run:  PC (the total time limit of 2 seconds was reached "
                       "first)\n"),
              std::string::npos)
        << out;
}

// A component whose one step outlasts the time per test: the run ends at
// the total limit before the last component, and the summary says what
// passed, what did not run and which test went over its time and why.
TEST(StressRun, TheSummaryNamesWhatPassedWhatDidNotRunAndAStepThatOverran) {
    ProbeLog log;
    StressSettings settings = probe_settings(probes(&log, {"PA", "PB", "PC"}));
    settings.seconds_per_test = 2;
    settings.seconds_total = 5;
    probe(settings, 1).slow_core = *settings.logical_cores.begin();
    probe(settings, 1).slow_seconds = 5;
    // PA: 2 s; PB: 5 s in its first step, then up to 2 s of ticks: PC would
    // start past the 5 s limit.
    FakeClockScope clocks(1.0, settings.logical_cores.size());
    test::ConsoleCapture capture("", false);
    EXPECT_NO_THROW(StressTest::run(settings));
    const std::string out = capture.output();
    EXPECT_EQ(count_of(out, "Running PA: Passed"), 1u) << out;
    EXPECT_EQ(count_of(out, "Running PB: Passed"), 1u) << out;
    EXPECT_EQ(count_of(out, "Running PC: "), 0u) << out;

    const size_t finished = out.find("Test Finished. Waiting for threads to terminate...");
    const size_t summary = out.find("Summary:\n");
    ASSERT_NE(finished, std::string::npos) << out;
    ASSERT_NE(summary, std::string::npos) << out;
    EXPECT_LT(finished, summary) << out;
    const std::string tail = out.substr(summary);
    EXPECT_NE(tail.find("    Passed:       PA, PB\n"), std::string::npos) << tail;
    EXPECT_NE(tail.find("    Did not run:  PC (the total time limit of 5 seconds was reached first)\n"),
              std::string::npos)
        << tail;
    EXPECT_EQ(tail.find("Failed"), std::string::npos) << tail;
    // PB overran its 2 s; PA's 2 s is its time.
    EXPECT_TRUE(std::regex_search(tail, std::regex("\n    PB took up to [5-7]\\.[0-9] seconds a test, not 2 seconds: "
                                                   "a step of its work is not cut short\\.\n")))
        << tail;
    EXPECT_EQ(tail.find("PA took"), std::string::npos) << tail;
}

// Every component run, none over its time: the summary holds one line.
TEST(StressRun, AWholePassIsSummedUpInOneLine) {
    ProbeLog log;
    StressSettings settings = probe_settings(probes(&log, {"PA", "PB"}));
    settings.seconds_total = 2;
    FakeClockScope clocks(0.5, settings.logical_cores.size());
    test::ConsoleCapture capture("", false);
    EXPECT_NO_THROW(StressTest::run(settings));
    const std::string out = capture.output();
    const size_t summary = out.find("Summary:\n");
    ASSERT_NE(summary, std::string::npos) << out;
    EXPECT_EQ(out.substr(summary), "Summary:\n    Passed:       PA, PB\n\n") << out;
}

TEST(StressRun, FailureWithStopOnErrorStopsAtOnce) {
    ProbeLog log;
    StressSettings settings = probe_settings(probes(&log, {"PA", "PB"}));
    const uint64_t bad_core = *settings.logical_cores.rbegin();
    probe(settings, 0).fail_core = bad_core;
    FakeClockScope clocks(0, settings.logical_cores.size());
    test::ConsoleCapture capture("", false);
    const std::string message = failure_of(settings);
    const std::string out = capture.output();
    EXPECT_EQ(message, "Stress test failed with 1 error.");
    EXPECT_NE(out.find("Checksum Mismatch"), std::string::npos);
    EXPECT_EQ(count_of(out, "Error(s) encountered on logical core " + std::to_string(bad_core) + "."), 1u);
    EXPECT_NE(out.find("Failed  Test Time"), std::string::npos);
    EXPECT_EQ(out.find("Passed"), std::string::npos);
    EXPECT_EQ(out.find("Running PB: "), std::string::npos);
    EXPECT_EQ(out.find("No work done."), std::string::npos);
    const size_t stopping = out.find("Errors encountered. Stopping test...");
    const size_t finished = out.find("Test Finished. Waiting for threads to terminate...");
    ASSERT_NE(stopping, std::string::npos);
    ASSERT_NE(finished, std::string::npos);
    EXPECT_LT(stopping, finished);
    // The summary, once the workers are gone: what failed and what the stop left out.
    const size_t summary = out.find("Summary:\n");
    ASSERT_NE(summary, std::string::npos) << out;
    EXPECT_LT(finished, summary);
    EXPECT_NE(out.find("    Failed:       PA\n", summary), std::string::npos) << out;
    EXPECT_NE(out.find("    Did not run:  PB (the test stopped at the first failure)\n", summary), std::string::npos)
        << out;
    EXPECT_EQ(out.find("Passed:"), std::string::npos) << out;
}

// With no total limit a signal is how a run ends: its line comes at once,
// the test under way ends once every worker has checked a step, and the
// summary tells what passed, failed and did not run before the signal ends
// the process.
TEST(StressRun, AStopSignalEndsTheTestUnderWayAndTheSummarySoFarComesFirst) {
    const test::ChildResult result = test::run_in_child([] {
        Console::color_enabled = false;
        ProbeLog log;
        StressSettings settings = probe_settings(probes(&log, {"PA", "PB", "PC"}));
        settings.stop_on_error = false;
        // Only the signal ends PB's test: the clocks never reach its time.
        settings.seconds_per_test = 1000;
        probe(settings, 0).fail_core = *settings.logical_cores.rbegin();
        probe(settings, 1).signal_core = *settings.logical_cores.begin();
        probe(settings, 1).signal_number = SIGINT;
        FakeClockScope clocks(0.625, settings.logical_cores.size());
        const test::HangGuard guard(30);
        StressTest::run(settings);
    });
    const std::string& out = result.output;
    EXPECT_EQ(result.term_signal, SIGINT) << out;
    const std::string line =
        "\nStopped by SIGINT: the stress test ends once each worker has finished and checked the step it is in; the "
        "summary so far follows.\n";
    EXPECT_EQ(count_of(out, "Stopped by "), 1u) << out;
    const size_t stop = out.find(line);
    const size_t running = out.find("Running PB: ");
    const size_t verdict = out.find("Passed  Test Time:", running);
    const size_t finished = out.find("Test Finished. Waiting for threads to terminate...");
    const size_t summary = out.find("\nSummary:\n");
    ASSERT_NE(summary, std::string::npos) << out;
    EXPECT_LT(running, stop) << out;
    EXPECT_LT(stop, verdict) << out;
    EXPECT_LT(verdict, finished) << out;
    EXPECT_LT(finished, summary) << out;
    EXPECT_EQ(count_of(out, "Running PC: "), 0u) << out;
    EXPECT_EQ(out.substr(summary), "\nSummary:\n    Passed:       PB\n    Failed:       PA\n"
                                   "    Did not run:  PC (the test was stopped by SIGINT)\n\n")
        << out;
}

TEST(StressRun, FailuresWithoutStopOnErrorAreCountedAtTheLimit) {
    ProbeLog log;
    StressSettings settings = probe_settings(probes(&log, {"PA"}));
    settings.stop_on_error = false;
    settings.seconds_total = 1;
    probe(settings, 0).fail_core = *settings.logical_cores.begin();
    // Each failed test moves time on by 0.6 s: tests at 0 and 0.6 s, the end at 1.2 s.
    probe(settings, 0).fail_advance = 0.6;
    FakeClockScope clocks(0, settings.logical_cores.size());
    test::ConsoleCapture capture("", false);
    const std::string message = failure_of(settings);
    const std::string out = capture.output();
    EXPECT_EQ(message, "Stress test failed with 2 errors.");
    EXPECT_EQ(count_of(out, "Running PA: "), 2u);
    EXPECT_EQ(count_of(out, "Failed  Test Time"), 2u);
    EXPECT_EQ(out.find("Errors encountered. Stopping test..."), std::string::npos);
    EXPECT_NE(out.find("Test Finished. Waiting for threads to terminate..."), std::string::npos);
}

TEST(StressRun, ATestWithoutVerifiedStepsFails) {
    struct Case {
        const char* name;
        bool no_runner;
        uint64_t seconds_per_test;
    };
    const Case cases[] = {{"no runner", true, 1}, {"no time", false, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProbeLog log;
        StressSettings settings = probe_settings(probes(&log, {"PA"}));
        settings.seconds_per_test = c.seconds_per_test;
        probe(settings, 0).no_runner = c.no_runner;
        // Nothing steps: the clocks move at every read.
        FakeClockScope clocks(0.5, 0);
        test::ConsoleCapture capture("", false);
        const std::string message = failure_of(settings);
        const std::string out = capture.output();
        EXPECT_EQ(message, "Stress test failed with 1 error.");
        EXPECT_EQ(out.find("Passed"), std::string::npos);
        EXPECT_NE(out.find("Failed"), std::string::npos);
        EXPECT_NE(out.find("No work done."), std::string::npos);
    }
}

// A real component's product damaged on one core before its check: the run
// must fail on that core.
TEST(StressRun, ADamagedRealStepFailsTheRun) {
    std::vector<std::unique_ptr<StressComponent>> list;
    for (auto& component : stress_components()) {
        if (component->tag == "BKT") list.push_back(std::move(component));
    }
    ASSERT_EQ(list.size(), 1u);
    list[0]->enabled = true;
    list[0]->fit(64 * 1024);
    StressSettings settings = probe_settings(std::move(list));
    settings.seconds_total = 1;  // ends the run should the damage not show
    const uint64_t bad_core = *settings.logical_cores.begin();
    std::atomic<uint64_t> damaged{0};
    stress_step_hooks.before_check = [&](uint64_t core, void* result, uint64_t bytes) {
        if (core != bad_core || bytes == 0) return;
        static_cast<unsigned char*>(result)[0] ^= 1;
        damaged++;
    };
    FakeClockScope clocks(0.5, 0);
    test::ConsoleCapture capture("", false);
    const std::string message = failure_of(settings);
    stress_step_hooks.before_check = nullptr;
    if (damaged.load() == 0) GTEST_SKIP() << "the BKT step does not call the step hook yet";
    const std::string out = capture.output();
    EXPECT_EQ(message, "Stress test failed with 1 error.");
    EXPECT_NE(out.find("Error(s) encountered on logical core " + std::to_string(bad_core) + "."), std::string::npos);
    EXPECT_NE(out.find("Failed  Test Time"), std::string::npos);
}

// The component of `tag`, available and fitted to `budget` bytes a worker.
std::unique_ptr<StressComponent> fitted_component(const char* tag, uint64_t budget) {
    std::unique_ptr<StressComponent> found;
    for (auto& component : stress_components()) {
        if (component->tag == tag) found = std::move(component);
    }
    if (found == nullptr || !found->available()) return nullptr;
    found->fit(budget);
    return found;
}

// One pass of `component` on eight workers on cores that cannot be pinned,
// under the fake clock: it passes, every worker did its work, and at least
// one verified step per worker, each worth `blocks_per_step` blocks.
void expect_eight_workers_pass(StressComponent& component, uint64_t blocks_per_step) {
    const uint64_t past = *get_core_topology().rbegin() + 1000;
    std::vector<uint64_t> cores;
    for (uint64_t i = 0; i < 8; i++) cores.push_back(past + i);
    MallocAllocator allocator;
    FakeClockScope clocks(0.5, 0);
    test::ConsoleCapture capture("", false);
    StressResult result;
    {
        StressTest::WorkerPool pool(allocator, component.memory_per_thread, cores,
                                    [](uint64_t) { return uint64_t(0); });
        result = pool.run_component(component, 1);
        EXPECT_TRUE(pool.work_done());
        EXPECT_FALSE(pool.worker_failed());
    }
    const std::string out = capture.output();
    EXPECT_TRUE(result.passed) << out;
    EXPECT_GE(result.count, 8 * blocks_per_step) << out;
    EXPECT_EQ(out.find("Checksum Mismatch"), std::string::npos) << out;
    EXPECT_EQ(out.find("Error(s)"), std::string::npos) << out;
}

// The 32-bit NTT's component through its own drivers on eight workers at
// once, each squaring in its own block; the fake clock runs out once every
// worker has verified a square. Eight workers whatever the machine: cores
// past the table are never pinned, so all eight share the cores this
// process may run on.
TEST(StressPool, TheThirtyTwoBitNttComponentPassesOnEightWorkers) {
    std::unique_ptr<StressComponent> n32 = fitted_component("N32", 4 << 20);
    ASSERT_NE(n32, nullptr);
    n32->enabled = true;
    ASSERT_GT(n32->size, 1u);
    ASSERT_LE(n32->memory_per_thread, 4u << 20);
    // A size past the row bodies: the squares take the split path through
    // the program's passes.
    const auto& component = dynamic_cast<const TransformComponent&>(*n32);
    ASSERT_TRUE(component.transform.has_value());
    EXPECT_TRUE(component.transform->large(true));
    expect_eight_workers_pass(*n32, n32->size / ntt32_module.stress.words_per_test);
}

// The Hybrid NTT's component on eight workers, each squaring through the
// tables in its own block, under the fake clock as above.
TEST(StressPool, TheHybridNttComponentPassesOnEightWorkers) {
    build_fft_constants();
    std::unique_ptr<StressComponent> hnt = fitted_component("HNT", 1 << 20);
    ASSERT_NE(hnt, nullptr);
    EXPECT_TRUE(hnt->enabled);
    ASSERT_GT(hnt->size, 1u);
    ASSERT_LE(hnt->memory_per_thread, 1u << 20);
    expect_eight_workers_pass(*hnt, hnt->size);
}

TEST(StressRun, InterleavedSlicesArePagesOfOneRegion) {
    ProbeLog log;
    StressSettings settings = probe_settings(probes(&log, {"PA"}, 5000));
    settings.allocate_locally = false;
    settings.seconds_total = 1;
    const size_t n = settings.logical_cores.size();
    FakeClockScope clocks(0.625, n);
    test::ConsoleCapture capture("", false);
    EXPECT_NO_THROW(StressTest::run(settings));
    const std::string out = capture.output();
    EXPECT_NE(out.find("Working Memory...  "), std::string::npos);

    ASSERT_EQ(log.blocks.size(), n);
    std::vector<uintptr_t> bases;
    for (void* block : log.blocks) bases.push_back(reinterpret_cast<uintptr_t>(block));
    std::sort(bases.begin(), bases.end());
    EXPECT_EQ(bases.front() % 4096, 0u);
    for (size_t i = 1; i < n; i++) EXPECT_EQ(bases[i] - bases[i - 1], 8192u);
    EXPECT_EQ(bases.back() + 8192 - bases.front(), n * 8192);
}

TEST(StressRun, LocalMemoryGivesEachWorkerItsOwnBlock) {
    ProbeLog log;
    StressSettings settings = probe_settings(probes(&log, {"PA"}, 5000));
    settings.seconds_total = 1;
    const size_t n = settings.logical_cores.size();
    FakeClockScope clocks(0.625, n);
    test::ConsoleCapture capture("", false);
    StressTest::run(settings);
    EXPECT_NE(capture.output().find("Allocating Memory..."), std::string::npos);
    std::set<void*> distinct(log.blocks.begin(), log.blocks.end());
    EXPECT_EQ(distinct.size(), n);
    EXPECT_EQ(distinct.count(nullptr), 0u);
}

// --- the pool ---------------------------------------------------------------

TEST(StressPool, InsufficientMemoryIsNoPass) {
    ProbeLog log;
    ProbeComponent component("PA", &log, 8192);
    MallocAllocator allocator;
    test::ConsoleCapture capture("", false);
    StressResult result;
    bool work_done = true;
    {
        StressTest::WorkerPool pool(allocator, 4096, test_cores());
        result = pool.run_component(component, 1);
        work_done = pool.work_done();
    }
    const std::string out = capture.output();
    EXPECT_NE(out.find("Insufficient memory to run this test."), std::string::npos);
    EXPECT_FALSE(result.passed);
    EXPECT_FALSE(work_done);
    EXPECT_EQ(result.count, 0u);
    EXPECT_EQ(log.runners.load(), 0u);
    EXPECT_NE(out.find("Test Finished. Waiting for threads to terminate..."), std::string::npos);
}

TEST(StressPool, NoWorkerIsNoPass) {
    ProbeComponent component("PA", nullptr, 0);
    MallocAllocator allocator;
    FakeClockScope clocks(0.5, 0);
    test::ConsoleCapture capture("", false);
    StressTest::WorkerPool pool(allocator, 0, {});
    const StressResult result = pool.run_component(component, 1);
    EXPECT_FALSE(result.passed);
    EXPECT_FALSE(pool.work_done());
    EXPECT_FALSE(pool.worker_failed());
}

// The test's time is up before one worker has begun: the test waits for its
// first verified step instead of failing a sound core.
TEST(StressPool, AWorkerThatStartsLateStillVerifiesAStep) {
    ProbeLog log;
    ProbeComponent component("PA", &log, 0);
    MallocAllocator allocator;
    const std::vector<uint64_t> cores = test_cores();
    component.late_core = cores.back();
    FakeClockScope clocks(0, cores.size());
    test::ConsoleCapture capture("", false);
    StressTest::WorkerPool pool(allocator, 0, cores);
    const StressResult result = pool.run_component(component, 1);
    EXPECT_TRUE(result.passed);
    EXPECT_TRUE(pool.work_done());
    EXPECT_GE(result.seconds, 5.0);
}

TEST(StressPool, WorkIsSummedOverWorkers) {
    ProbeLog log;
    ProbeComponent component("PA", &log, 0);
    MallocAllocator allocator;
    const std::vector<uint64_t> cores = test_cores();
    FakeClockScope clocks(0.5, cores.size());
    test::ConsoleCapture capture("", false);
    StressTest::WorkerPool pool(allocator, 0, cores);
    for (int test = 0; test < 2; test++) {
        SCOPED_TRACE(test);
        const StressResult result = pool.run_component(component, 1);
        EXPECT_TRUE(result.passed);
        EXPECT_TRUE(pool.work_done());
        EXPECT_GE(result.count, 3 * cores.size());
        EXPECT_EQ(result.count % 3, 0u);
        EXPECT_DOUBLE_EQ(result.seconds, 1.0);
    }
    // No memory asked: no worker holds a block.
    for (size_t i = 0; i < cores.size(); i++) EXPECT_EQ(pool.region(i), nullptr);
}

// Counts concurrent allocations per node; each stays inside until a third
// of its node joins it or 200 ms pass, so a gate letting three in shows.
class GateProbeAllocator final : public MemoryAllocator {
public:
    explicit GateProbeAllocator(std::map<uint64_t, uint64_t> node_of) : m_node_of(std::move(node_of)) {}
    const char* name() const override { return "gate-probe"; }
    const char* label() const override { return "gate probe"; }
    std::unique_ptr<MemoryRegion> allocate(AllocationContext& context, uint32_t alignment_exponent,
                                           uint64_t bytes) override {
        const uint64_t node = m_node_of.at(StressTest::worker_core());
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            const uint64_t now = ++m_active[node];
            m_max[node] = std::max(m_max[node], now);
            m_calls++;
            m_signal.notify_all();
            m_signal.wait_for(lock, std::chrono::milliseconds(200), [&] { return m_active[node] >= 3; });
            m_active[node]--;
        }
        return MallocAllocator().allocate(context, alignment_exponent, bytes);
    }
    std::unique_ptr<MemoryAllocator> clone() const override { return nullptr; }

    std::map<uint64_t, uint64_t> max_active() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_max;
    }
    uint64_t calls() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_calls;
    }

private:
    std::map<uint64_t, uint64_t> m_node_of;
    std::mutex m_mutex;
    std::condition_variable m_signal;
    std::map<uint64_t, uint64_t> m_active;
    std::map<uint64_t, uint64_t> m_max;
    uint64_t m_calls = 0;
};

TEST(StressPool, AtMostTwoWorkersOfANodeAllocateAtOnce) {
    // The real tables first, so that nothing caches the fake tree.
    (void)get_core_topology();
    NumaMappings mappings;
    {
        test::ConsoleCapture quiet;
        test::FixtureTree tree("gate_tree");
        tree.node(0, "0-2");
        tree.node(1, "3-5");
        mappings = load_numa_mappings();
    }
    ASSERT_EQ(mappings.core_to_node.size(), 6u);
    GateProbeAllocator allocator(mappings.core_to_node);
    test::ConsoleCapture capture("", false);
    {
        StressTest::WorkerPool pool(allocator, 4096, {0, 1, 2, 3, 4, 5},
                                    [&](uint64_t core) { return StressTest::core_to_node(mappings, core); });
        for (size_t i = 0; i < 6; i++) {
            ASSERT_NE(pool.region(i), nullptr);
            EXPECT_NE(pool.region(i)->pointer, nullptr);
            EXPECT_EQ(reinterpret_cast<uintptr_t>(pool.region(i)->pointer) % 4096, 0u);
        }
    }
    EXPECT_EQ(allocator.calls(), 6u);
    const std::map<uint64_t, uint64_t> expected{{0, 2}, {1, 2}};
    EXPECT_EQ(allocator.max_active(), expected);
}

TEST(StressPool, AWorkerThatCannotBePinnedWarnsAndWorks) {
    ProbeComponent component("PA", nullptr, 0);
    MallocAllocator allocator;
    FakeClockScope clocks(0.5, 1);
    test::ConsoleCapture capture("", false);
    // No such core in the table: the pin is refused without a system call.
    const uint64_t missing = *get_core_topology().rbegin() + 1000;
    StressTest::WorkerPool pool(allocator, 0, {missing}, [](uint64_t) { return uint64_t(0); });
    EXPECT_NE(capture.output().find("Failed to set core affinity to core: " + std::to_string(missing)),
              std::string::npos);
    const StressResult result = pool.run_component(component, 1);
    EXPECT_TRUE(result.passed);
    EXPECT_GT(result.count, 0u);
}

TEST(StressPool, UnknownCoreIsRefusedBeforeAnyThread) {
    NumaMappings mappings;
    mappings.core_to_node = {{0, 0}, {1, 0}};
    EXPECT_EQ(StressTest::core_to_node(mappings, 1), 0u);
    try {
        StressTest::core_to_node(mappings, 9);
        FAIL() << "no exception";
    } catch (const InvalidParametersException& e) {
        EXPECT_EQ(e.function, "core_to_node()");
        EXPECT_EQ(e.message, "Invalid core id: 9");
    }
    MallocAllocator allocator;
    test::ConsoleCapture capture("", false);
    EXPECT_THROW(StressTest::WorkerPool(allocator, 0, {0, 9},
                                        [&](uint64_t core) { return StressTest::core_to_node(mappings, core); }),
                 InvalidParametersException);
    EXPECT_EQ(capture.output().find("Test Finished."), std::string::npos);
}

// --- the step loop -----------------------------------------------------------

class ScriptedRunner final : public StressRunner {
public:
    ScriptedRunner(std::vector<bool> script, std::atomic<uint32_t>* state, int* calls, bool* destroyed)
        : m_script(std::move(script)), m_state(state), m_calls(calls), m_destroyed(destroyed) {}
    ~ScriptedRunner() override { *m_destroyed = true; }
    StressResult run() override {
        const size_t i = static_cast<size_t>((*m_calls)++);
        // The script's end stops the test.
        if (i + 1 >= m_script.size()) m_state->store(StressTest::pool_idle);
        return {m_script[std::min(i, m_script.size() - 1)], 5, 0};
    }

private:
    std::vector<bool> m_script;
    std::atomic<uint32_t>* m_state;
    int* m_calls;
    bool* m_destroyed;
};

class ScriptedComponent final : public StressComponent {
public:
    std::vector<bool> script;
    std::atomic<uint32_t>* state = nullptr;
    mutable int calls = 0;
    mutable bool destroyed = false;
    mutable void* block_seen = nullptr;
    mutable uint64_t core_seen = 0;

    ScriptedComponent() : StressComponent("SC", "Scripted", "units", "test", 1, true) {}
    std::unique_ptr<StressRunner> make_runner(void* block, uint64_t core) const override {
        block_seen = block;
        core_seen = core;
        return std::make_unique<ScriptedRunner>(script, state, &calls, &destroyed);
    }
};

TEST(StressTaskLoop, AFailedStepRaisesAtOnce) {
    std::atomic<uint32_t> state{StressTest::pool_running};
    ScriptedComponent component;
    component.script = {true, false, true, true};
    component.state = &state;
    int block = 0;
    test::ConsoleCapture capture("", false);
    const StressTest::TaskLoopResult result = StressTest::run_task_loop(component, &block, 7, state);
    const std::string out = capture.output();
    EXPECT_FALSE(result.passed);
    EXPECT_EQ(result.steps, 1u);
    EXPECT_EQ(result.work, 5u);
    EXPECT_EQ(component.calls, 2);  // nothing ran after the failed step
    EXPECT_TRUE(component.destroyed);
    EXPECT_EQ(component.block_seen, &block);
    EXPECT_EQ(component.core_seen, 7u);
    const size_t mismatch = out.find("Checksum Mismatch");
    const size_t report = out.find("Error(s) encountered on logical core 7.");
    ASSERT_NE(mismatch, std::string::npos);
    ASSERT_NE(report, std::string::npos);
    EXPECT_LT(mismatch, report);
}

TEST(StressTaskLoop, PassingStepsSumTheirWork) {
    std::atomic<uint32_t> state{StressTest::pool_running};
    ScriptedComponent component;
    component.script = {true, true, true};
    component.state = &state;
    test::ConsoleCapture capture("", false);
    const StressTest::TaskLoopResult result = StressTest::run_task_loop(component, nullptr, 0, state);
    EXPECT_TRUE(result.passed);
    EXPECT_EQ(result.steps, 3u);
    EXPECT_EQ(result.work, 15u);
    EXPECT_EQ(capture.output().find("Error(s)"), std::string::npos);
}

TEST(StressTaskLoop, NotRunningMakesAndDropsTheRunnerWithoutAStep) {
    std::atomic<uint32_t> state{StressTest::pool_idle};
    ScriptedComponent component;
    component.script = {false};
    component.state = &state;
    const StressTest::TaskLoopResult result = StressTest::run_task_loop(component, nullptr, 0, state);
    EXPECT_TRUE(result.passed);
    EXPECT_EQ(result.steps, 0u);
    EXPECT_EQ(component.calls, 0);
    EXPECT_TRUE(component.destroyed);
}

// --- records and slices ------------------------------------------------------

TEST(StressRecords, IterationObject) {
    struct Row {
        uint64_t iteration;
        double elapsed;
        uint64_t millis;
    };
    for (const Row& row : {Row{3, 2.5, 2500}, Row{0, 0.0, 0}, Row{7, 1.9999, 1999}}) {
        StressTest::StressTestIteration record{row.iteration, row.elapsed};
        EXPECT_EQ(record.type_name(), "StressTestIteration");
        const auto object = record.to_object();
        ASSERT_EQ(object->size(), 2u);
        EXPECT_EQ(object->entries()[0]->key, "Iteration");
        EXPECT_EQ(object->get_uint("Iteration"), row.iteration);
        EXPECT_EQ(object->get_uint("ElapsedTimeMillis"), row.millis);
    }
}

TEST(StressRecords, SubRegionSlicesInCallOrderAndNeverPastTheEnd) {
    MallocAllocator malloc_allocator;
    AllocationContext context;
    std::unique_ptr<MemoryRegion> region = malloc_allocator.allocate(context, 12, 3 * 8192);
    ASSERT_NE(region->pointer, nullptr);
    StressTest::SubRegionAllocator slices(*region);
    char* base = static_cast<char*>(region->pointer);
    for (int i = 0; i < 3; i++) {
        std::unique_ptr<MemoryRegion> slice = slices.allocate(context, 12, 8192);
        EXPECT_NE(dynamic_cast<StressTest::SubRegion*>(slice.get()), nullptr);
        EXPECT_EQ(slice->pointer, base + 8192 * i);
        EXPECT_EQ(slice->size, 8192u);
        EXPECT_EQ(slice->report, nullptr);
    }
    EXPECT_EQ(slices.allocate(context, 12, 8192)->pointer, nullptr);
    // The slices freed nothing: the region is still whole.
    base[3 * 8192 - 1] = 1;
}

}  // namespace
}  // namespace kvp
