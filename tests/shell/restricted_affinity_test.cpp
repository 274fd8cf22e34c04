// The program started on fewer cores than the machine has, as a taskset or a
// container's cpuset starts it: it lists only the cores it may use, sizes its
// default worker and thread counts and its multi-core efficiency for them,
// and pins no thread outside them. The threads' affinities are read from
// outside, in /proc/<pid>/task/*/status, while the workers wait in a hook.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "platform/system/core_lists.h"
#include "platform/system/numa_fixture.h"
#include "platform/system/system_files.h"
#include "platform/topology/topology_fixture.h"
#include "shell/program_child.h"
#include "shell/program_output.h"
#include "stress/bbp/bbp_term_sum.h"
#include "stress/stress_runner.h"
#include "support/hang_guard.h"

namespace kvp::restricted_affinity_test {
namespace {

using test::contains;

// The lowest `most` cores this process may use, and never all of them when
// it may use more than one, so that some core it could reach is one the
// program must leave alone.
std::set<uint64_t> narrowed_cores(size_t most) {
    const std::set<uint64_t> allowed = test::allowed_cores();
    const size_t count = allowed.size() > 1 ? std::min(most, allowed.size() - 1) : allowed.size();
    return std::set<uint64_t>(allowed.begin(), std::next(allowed.begin(), static_cast<std::ptrdiff_t>(count)));
}

// A worker leaves a file named after its thread id here the first time it
// reaches the hook, then waits until the test has read the affinities.
const char* const marker_prefix = "waiting-";
const char* const release_marker = "affinities-read";

void wait_once_for_the_reading() {
    thread_local bool waited = false;
    if (waited) return;
    waited = true;
    std::ofstream(marker_prefix + std::to_string(syscall(SYS_gettid))) << "1";
    while (!std::filesystem::exists(release_marker)) usleep(1000);
}

std::set<std::string> waiting_threads() {
    std::set<std::string> tids;
    for (const auto& entry : std::filesystem::directory_iterator(".")) {
        const std::string name = entry.path().filename().string();
        if (name.rfind(marker_prefix, 0) == 0) tids.insert(name.substr(std::string(marker_prefix).size()));
    }
    return tids;
}

// Every thread of the process with the cores its "Cpus_allowed_list" names;
// none once it has ended.
std::map<std::string, std::set<uint64_t>> thread_affinities(pid_t pid) {
    std::map<std::string, std::set<uint64_t>> threads;
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(tasks, error)) {
        std::ifstream status(entry.path() / "status");
        std::string line;
        while (std::getline(status, line)) {
            const std::string label = "Cpus_allowed_list:";
            if (line.rfind(label, 0) != 0) continue;
            threads[entry.path().filename().string()] = parse_id_list(line.substr(line.find_first_not_of(" \t", label.size())));
        }
    }
    return threads;
}

std::string cores_text(const std::set<uint64_t>& cores) {
    std::string text;
    for (uint64_t core : cores) text += (text.empty() ? "" : ",") + std::to_string(core);
    return "{" + text + "}";
}

struct WatchedRun {
    test::ChildResult result;
    std::map<std::string, std::set<uint64_t>> threads;  // every thread while `workers` waited
    std::set<std::string> workers;
};

// The program on `cores` alone (set before it starts, as taskset does); once
// `workers` threads wait in the hook that `install` sets, every thread's
// affinity is read, and the run goes on to its end.
WatchedRun watch_run(const std::set<uint64_t>& cores, std::vector<const char*> argv, const std::string& input,
                     const std::function<void()>& install, size_t workers) {
    std::filesystem::remove(release_marker);
    for (const std::string& tid : waiting_threads()) std::filesystem::remove(marker_prefix + tid);
    std::unique_ptr<test::BackgroundChild> child = test::program_in_background(std::move(argv), input, [&] {
        cpu_set_t set;
        CPU_ZERO(&set);
        for (uint64_t core : cores) CPU_SET(core, &set);
        if (sched_setaffinity(0, sizeof set, &set) != 0) _exit(4);
        install();
    });
    WatchedRun run;
    while (child->running() && waiting_threads().size() < workers) usleep(1000);
    run.threads = thread_affinities(child->pid());
    run.workers = waiting_threads();
    std::ofstream(release_marker) << "1";
    run.result = child->wait();
    return run;
}

// No thread may run outside `cores`; each waiting worker is on one core, and
// together they cover `pinned`.
void check_threads(test::ChildChecks& check, const WatchedRun& run, const std::set<uint64_t>& cores,
                   const std::set<uint64_t>& pinned) {
    check(run.workers.size() == pinned.size(), std::to_string(run.workers.size()) + " workers waited, not " +
                                                   std::to_string(pinned.size()) + ":\n" + run.result.output);
    check(!run.threads.empty(), "no thread read");
    for (const auto& [tid, allowed] : run.threads) {
        check(!allowed.empty() && std::includes(cores.begin(), cores.end(), allowed.begin(), allowed.end()),
              "thread " + tid + " may run on " + cores_text(allowed) + ", outside " + cores_text(cores));
    }
    std::set<uint64_t> reached;
    for (const std::string& tid : run.workers) {
        const auto found = run.threads.find(tid);
        check(found != run.threads.end() && found->second.size() == 1, "worker " + tid + " is not pinned to a core");
        if (found != run.threads.end()) reached.insert(found->second.begin(), found->second.end());
    }
    check(reached == pinned, "workers pinned to " + cores_text(reached) + ", not " + cores_text(pinned));
}

// The start-up lists the cores of the mask.
void check_cores_line(test::ChildChecks& check, const std::string& output, const std::set<uint64_t>& cores) {
    const std::string line = "    Cores:  " + format_core_list(to_core_ranges(cores), 0, 60);
    check(contains(output, "Parsing Core -> Handle Mappings...\n" + line), "no \"" + line + "\" in:\n" + output);
}

// The figure after `label` up to " %".
std::string figure_after(const std::string& output, const std::string& label) {
    const size_t at = output.find(label);
    if (at == std::string::npos) return "";
    const size_t first = output.find_first_not_of(' ', at + label.size());
    return output.substr(first, output.find(" %", first) - first);
}

// The stress test starts one worker per core of the mask and pins each to
// its own.
[[noreturn]] void run_stress_on_two_cores() {
    test::ChildChecks check;
    test::HangGuard guard(60);
    const std::set<uint64_t> cores = narrowed_cores(2);
    const WatchedRun run = watch_run(
        cores, {"pause:-2", "priority:0", "stress", "BKT", "-D:1", "-TL:1", "-M:32M"}, "",
        [] { stress_step_hooks.before_check = [](uint64_t, void*, uint64_t) { wait_once_for_the_reading(); }; },
        cores.size());
    const std::string& out = run.result.output;
    check(run.result.exit_code == 0, "exit code " + std::to_string(run.result.exit_code) + ":\n" + out);
    check_cores_line(check, out, cores);
    check(contains(out, "  1   Logical Cores:      " + std::to_string(cores.size()) + "\n"), "logical cores:\n" + out);
    check(contains(out, "Running BKT: Passed"), "run:\n" + out);
    check_threads(check, run, cores, cores);
    check.finish();
}

// The BBP extractor allowed one core: one thread by default, pinned there,
// and a multi-core efficiency that is its whole utilisation.
[[noreturn]] void run_bbp_on_one_core() {
    test::ChildChecks check;
    test::HangGuard guard(60);
    const std::set<uint64_t> cores = narrowed_cores(1);
    // Offset 10,000,000: long enough for its processor time to show.
    const WatchedRun run = watch_run(
        cores, {"pause:-2", "priority:0", "bbp"}, "2\n10000000\n0\n",
        [] { bbp_term_hooks.before_segment = [](BBPv2::Term&, uint64_t, uint64_t) { wait_once_for_the_reading(); }; },
        1);
    const std::string& out = run.result.output;
    check(run.result.exit_code == 0, "exit code " + std::to_string(run.result.exit_code) + ":\n" + out);
    check_cores_line(check, out, cores);
    check(contains(out, "  4     Multi-Threading:        1 thread\n"), "menu threads:\n" + out);
    check(contains(out, "Threads:    1  (pinned to cores)\n"), "run threads:\n" + out);
    check_threads(check, run, cores, cores);

    const std::string utilization = figure_after(out, "CPU Utilization:");
    const std::string efficiency = figure_after(out, "Multi-core Efficiency:");
    check(!utilization.empty() && utilization.find("Too Fast") == std::string::npos,
          "utilization \"" + utilization + "\":\n" + out);
    check(efficiency == utilization, "efficiency " + efficiency + " % of utilization " + utilization + " %");
    check.finish();
}

// Each run in a fresh process, so that the program builds its core table
// itself, under the mask.
TEST(RestrictedAffinityDeathTest, StressWorkersArePinnedOnlyToTheAllowedCores) {
    EXPECT_EXIT(run_stress_on_two_cores(), testing::ExitedWithCode(0), "");
}

TEST(RestrictedAffinityDeathTest, AOneCoreBbpRunUsesOneThreadAndItsCore) {
    EXPECT_EXIT(run_bbp_on_one_core(), testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace kvp::restricted_affinity_test
