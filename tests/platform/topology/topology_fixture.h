// A fake system root with /proc and /sys files in the test's folder, and a
// way for a fresh death-test process to report what it found.
#pragma once

#include <sched.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <string_view>

#include "platform/system/numa_fixture.h"
#include "platform/system/system_files.h"

namespace kvp::test {

// While the object lives the system root points at a folder of that name.
class TopologyRoot {
public:
    explicit TopologyRoot(const std::string& name) {
        std::filesystem::path path = std::filesystem::current_path() / name;
        std::filesystem::remove_all(path);
        std::filesystem::create_directories(path);
        set_system_root(path.string());
    }
    ~TopologyRoot() { set_system_root("/"); }
    TopologyRoot(const TopologyRoot&) = delete;
    TopologyRoot& operator=(const TopologyRoot&) = delete;

    void write(std::string_view kernel_path, std::string_view content) const {
        std::filesystem::path path = system_path(kernel_path);
        std::filesystem::create_directories(path.parent_path());
        std::ofstream file(path, std::ios::binary | std::ios::trunc);
        file << content;
    }
    void node(uint64_t id, std::string_view cpulist) const {
        write("/sys/devices/system/node/node" + std::to_string(id) + "/cpulist", cpulist);
    }
};

// One "processor" block per id, without socket or core lines.
inline std::string cpuinfo_of(const std::set<uint64_t>& cores) {
    std::string text;
    for (uint64_t core : cores) text += "processor\t: " + std::to_string(core) + "\nmodel name\t: Test\n\n";
    return text;
}

// The cores the kernel lets this process use at all (its cpuset), which may be
// more than its current affinity (taskset narrows only the affinity): asks
// for every core, reads what the kernel granted, then puts the old mask back.
inline std::set<uint64_t> permitted_cores() {
    cpu_set_t saved;
    CPU_ZERO(&saved);
    if (sched_getaffinity(0, sizeof(saved), &saved) != 0) return allowed_cores();
    cpu_set_t all;
    CPU_ZERO(&all);
    for (int c = 0; c < CPU_SETSIZE; c++) CPU_SET(c, &all);
    if (sched_setaffinity(0, sizeof(all), &all) != 0) return allowed_cores();
    std::set<uint64_t> cores = allowed_cores();
    sched_setaffinity(0, sizeof(saved), &saved);
    return cores;
}

// Checks inside a death-test child: mismatches go to standard error, and
// finish() exits 0 only when there were none.
class ChildChecks {
public:
    void operator()(bool ok, const std::string& what) {
        if (ok) return;
        std::fprintf(stderr, "mismatch: %s\n", what.c_str());
        failures_++;
    }
    [[noreturn]] void finish() const {
        std::fflush(stderr);
        _exit(failures_ == 0 ? 0 : 1);
    }

private:
    int failures_ = 0;
};

}  // namespace kvp::test
