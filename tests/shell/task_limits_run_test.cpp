// Whole-program runs with a task decomposition far above what the machine or
// the size calls for: the threads stay within the worker thread cap (counted
// from outside in /proc/<pid>/status), a task count the size cannot use is
// lowered with its line and the same digits, a plan past what the process
// can get is refused before the run begins, and one above the physical
// memory that the swap space backs is warned about and runs.
#include <gtest/gtest.h>
#include <mpfr.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/text_format.h"
#include "farmemory/far_memory_records.h"
#include "platform/parallel/parallel_framework.h"
#include "platform/system/program_memory.h"
#include "platform/system/system_info.h"
#include "shell/program_child.h"
#include "shell/formula_runs.h"
#include "shell/program_output.h"
#include "support/digit_oracle.h"
#include "platform/files/file_test_util.h"
#include "support/system_tree.h"
#include "support/worker_thread_cap.h"

namespace kvp::task_limits_run_test {
namespace {

using test::contains;
using test::decimal_digit_file;
using test::remove_digit_files;

// The "Threads:" figure of the process's status; 0 once it is gone.
uint64_t threads_of(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("Threads:", 0) == 0) return std::stoull(line.substr(8));
    }
    return 0;
}

// The text of the validation file a run wrote in the working folder.
std::string validation_file_text() {
    for (const auto& entry : std::filesystem::directory_iterator(".")) {
        const std::string name = entry.path().filename().string();
        if (name.find(" - 20") != std::string::npos) return test::read_whole_file(name);
    }
    return "";
}

struct WatchedRun {
    test::ChildResult result;
    uint64_t peak_threads = 0;
};

constexpr uint64_t test_cap = 4;

// The program with the test's worker thread cap, its threads sampled until
// it ends.
WatchedRun watch(std::vector<const char*> argv) {
    auto child = test::program_in_background(std::move(argv), {}, [] {
        test::fixed_worker_thread_cap.store(test_cap);
        set_worker_thread_cap_source(test::fixed_worker_thread_cap_source);
    });
    WatchedRun run;
    while (child->running()) run.peak_threads = std::max(run.peak_threads, threads_of(child->pid()));
    run.result = child->wait();
    return run;
}

std::string log3_digits(uint64_t digits) {
    return test::oracle_text([](mpfr_ptr x) { mpfr_log_ui(x, 3, MPFR_RNDN); }, 10, digits);
}

// The threads the program has besides any framework's: the main thread, the
// status refresh, the table placement, and one to spare.
constexpr uint64_t own_threads = 4;

// Every framework whose threads follow its tasks, beside "none".
TEST(TaskLimitsRun, ThreadPerTaskFrameworksStayWithinTheCapWithRightDigits) {
    const char* const frameworks[] = {"none", "spawn", "cppasync", "taskqueue", "pushpool"};
    for (const char* framework : frameworks) {
        SCOPED_TRACE(framework);
        remove_digit_files();
        const std::string pf = std::string("-PF:") + framework;
        const WatchedRun run = watch({"priority:0", "custom", "log:3", "-algorithm:machin-secondary", "-dec:20000",
                                      "-TD:56541", pf.c_str()});
        ASSERT_EQ(run.result.exit_code, 0) << run.result.output;
        const std::string file = decimal_digit_file();
        ASSERT_FALSE(file.empty()) << run.result.output;
        EXPECT_EQ(test::read_whole_file(file), log3_digits(20000));
        const bool none = std::string(framework) == "none";
        EXPECT_LE(run.peak_threads, own_threads + (none ? 0 : test_cap)) << run.result.output;
        // The label's one thread per task holds up to the cap: the line says
        // so, and the validation file, whose threading line is the label,
        // carries it in its event log.
        const std::string cap = "Threads: 64 tasks, capped at 4 threads (the test's cap): a thread per task up to the "
                                "cap, the other tasks on threads already running.";
        EXPECT_EQ(contains(run.result.output, cap + "\n"), !none) << run.result.output;
        const std::string validation = validation_file_text();
        EXPECT_TRUE(contains(validation, "Threading Mode:        ")) << validation;
        EXPECT_EQ(contains(validation, cap + "\r\n"), !none) << validation;
    }
}

// Swap mode on three paths, a task queue and 56,541 tasks
// at 920 digits; lowered, capped, and the digits right.
TEST(TaskLimitsRun, SwapModeTaskQueueAtTinySizeIsLoweredAndCapped) {
    remove_digit_files();
    for (const char* folder : {"A", "B", "C"}) std::filesystem::create_directory(folder);
    const WatchedRun run = watch({"priority:0", "custom", "log:3", "-algorithm:machin-secondary", "-dec:920",
                                  "-TD:56541", "-PF:taskqueue", "-mode:swap", "-M:7285636", "-swap:raid3", "A", "B",
                                  "C"});
    ASSERT_EQ(run.result.exit_code, 0) << run.result.output;
    EXPECT_TRUE(contains(run.result.output, "Task Decomposition: 56,541 asked, lowered to 64")) << run.result.output;
    EXPECT_TRUE(contains(run.result.output, "Threads: 64 tasks, capped at 4 threads")) << run.result.output;
    const std::string file = decimal_digit_file();
    ASSERT_FALSE(file.empty()) << run.result.output;
    EXPECT_EQ(test::read_whole_file(file), log3_digits(920));
}

// A count the size cannot use is lowered before the plan: the plan shrinks
// to what the ceiling's count plans, and the digits are those of one task.
TEST(TaskLimitsRun, ALoweredTaskCountGivesTheSameDigitsAndAPlanOfTheLoweredCount) {
    struct Case {
        const char* td;
        bool lowered;
    };
    const Case cases[] = {{"-TD:1", false}, {"-TD:64", false}, {"-TD:65536", true}};
    std::string working_line_at_64;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.td);
        remove_digit_files();
        const test::ChildResult result =
            test::program_in_child({"priority:0", "custom", "gamma", "-dec:2000", c.td, "-PF:none"});
        ASSERT_EQ(result.exit_code, 0) << result.output;
        EXPECT_EQ(contains(result.output, "Task Decomposition: 65,536 asked, lowered to 64 (at 112 words of "
                                          "precision, more tasks only cost memory).\n"),
                  c.lowered)
            << result.output;
        const std::string file = decimal_digit_file();
        ASSERT_FALSE(file.empty()) << result.output;
        EXPECT_EQ(test::read_whole_file(file),
                  test::oracle_text([](mpfr_ptr x) { mpfr_const_euler(x, MPFR_RNDN); }, 10, 2000));
        const size_t at = result.output.find("Working Memory...");
        ASSERT_NE(at, std::string::npos) << result.output;
        const std::string working = result.output.substr(at, result.output.find('\n', at) - at);
        if (std::string(c.td) == "-TD:64") working_line_at_64 = working;
        if (c.lowered) {
            EXPECT_EQ(working, working_line_at_64);
        }
    }
}

// The child's memory figures through the seams: its page count and its
// address-space limit.
std::atomic<uint64_t> machine_pages{0};
PageFigures small_machine() { return {machine_pages.load(), machine_pages.load(), 4096}; }
std::atomic<uint64_t> address_limit{0};
MemoryLimits limited_address_space() { return {address_limit.load(), 0}; }

// A plan past the address-space limit, the stacks of its threads counted, is
// refused before the run prints its mode or begins, naming both figures and
// the task decomposition with the most tasks that fit; one that no task
// count brings under it names the size. Swap mode is refused before it
// locks or begins anything, naming what its least memory figure needs.
TEST(TaskLimitsRun, APlanPastTheAddressSpaceLimitIsRefusedBeforeTheRun) {
    struct Case {
        std::vector<const char*> argv;
        uint64_t side_threads;
        uint64_t pages;
        std::vector<std::string> lines;
    };
    // The child is this program forked: it counts the program's own memory
    // and its threads' stacks beside the regions as this one does, so the
    // limits grow by them; "none" starts no worker.
    auto limit_of = [](uint64_t side_threads, uint64_t pages) {
        const NoneFramework none;
        return pages * 4096 + program_memory_bytes(none, side_threads) + run_thread_stacks_bytes(none, side_threads);
    };
    // The far memory "-swap:raid0 swap" makes: one path.
    R03::Parameters one_path;
    one_path.lanes = {R03::LaneConfig{R03::RaidType::raid0, {"swap"}}};
    const uint64_t swap_side = swap_side_threads(LegacyR03Settings(std::move(one_path)));
    const std::string first = "Insufficient Memory: this computation needs ";
    const Case cases[] = {
        {{"priority:0", "custom", "gamma", "-dec:145942", "-TD:33116", "-PF:none"},
         run_side_threads,
         16384,
         {first, "The task decomposition drives it (33,116 asked, 118 run): at 32 tasks it needs "}},
        {{"priority:0", "custom", "pi", "-dec:5000000", "-TD:1", "-PF:none"},
         run_side_threads,
         4096,
         {first, "The size (5,000,000 decimal digits) drives it: at 1 task it needs ",
          ". Swap mode computes it on disk."}},
        {{"priority:0", "custom", "pi", "-dec:5000000", "-TD:1", "-PF:none", "-mode:swap", "-M:200M", "-swap:raid0",
          "swap"},
         swap_side,
         1024,
         {first, "At the least this computation takes (-M:"}},
    };
    std::filesystem::create_directory("swap");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.argv[2]);
        remove_digit_files();
        const uint64_t limit = limit_of(c.side_threads, c.pages);
        address_limit.store(limit);
        const test::ChildResult result =
            test::program_in_child(c.argv, {}, [] { set_memory_limits_call(&limited_address_space); });
        EXPECT_EQ(result.exit_code, 1) << result.output;
        EXPECT_TRUE(contains(result.output, " with its threads' stacks, the address-space limit (ulimit -v) is " +
                                                to_string_bytes(limit, 3) + ".\n"))
            << result.output;
        for (const std::string& line : c.lines) EXPECT_TRUE(contains(result.output, line)) << line << result.output;
        EXPECT_FALSE(contains(result.output, "Computation Mode:")) << result.output;
        EXPECT_FALSE(contains(result.output, "Begin Computation:")) << result.output;
        EXPECT_EQ(decimal_digit_file(), "");
        EXPECT_TRUE(std::filesystem::is_empty("swap"));
    }
}

// Above the physical memory, where the swap space still backs it, the run
// is warned about and goes on to the right digits; without the swap space it
// is refused before it begins.
TEST(TaskLimitsRun, AboveThePhysicalMemoryASwapSpaceLetsTheRunGoOnWithTheWarning) {
    struct Case {
        const char* swap_total;
        bool runs;
    };
    const Case cases[] = {{"SwapTotal:  8388608 kB\n", true}, {"SwapTotal:  0 kB\n", false}};
    // Well below what Pi's 100,000 digits take with the program.
    machine_pages.store(1024);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.swap_total);
        remove_digit_files();
        test::FixtureTree tree("swap-space-machine");
        tree.write("/proc/meminfo", std::string("MemAvailable:  4194304 kB\n") + c.swap_total);
        const test::ChildResult result = test::program_in_child({"priority:0", "custom", "pi", "-dec:100000"}, {},
                                                                [] { set_page_figures_source(&small_machine); });
        if (c.runs) {
            ASSERT_EQ(result.exit_code, 0) << result.output;
            EXPECT_TRUE(contains(result.output,
                                 "There is insufficient physical memory.\n\nInsufficient memory may lead to virtual "
                                 "memory thrashing"))
                << result.output;
            EXPECT_LT(result.output.find("insufficient physical memory"), result.output.find("Begin Computation:"));
            const std::string file = decimal_digit_file();
            ASSERT_FALSE(file.empty()) << result.output;
            EXPECT_EQ(test::read_whole_file(file),
                      test::oracle_text([](mpfr_ptr x) { mpfr_const_pi(x, MPFR_RNDN); }, 10, 100000));
        } else {
            EXPECT_EQ(result.exit_code, 1) << result.output;
            EXPECT_TRUE(contains(result.output, ", the physical memory and swap space are " +
                                                    to_string_bytes(1024 * 4096, 3) + ".\n"))
                << result.output;
            EXPECT_FALSE(contains(result.output, "Begin Computation:")) << result.output;
            EXPECT_EQ(decimal_digit_file(), "");
        }
    }
}

}  // namespace
}  // namespace kvp::task_limits_run_test
