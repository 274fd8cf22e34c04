// Shared by the environment-file and core-menu tests: a made-up machine
// under a private system root, and a fresh process to meet it in (the core
// tables are built once per process).
#pragma once

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <set>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "platform/system/system_files.h"
#include "platform/topology/core_topology.h"
#include "platform/topology/numa.h"
#include "platform/topology/pin_order.h"
#include "support/console_capture.h"

namespace kvp::test {

// While the object lives the system root is a folder of that name holding
// /proc/cpuinfo with the given processors and one cpulist per entry of
// `nodes` (node i lists nodes[i]); no entries leave the node folder out.
class FakeMachine {
public:
    FakeMachine(const std::string& name, const std::set<uint64_t>& cores,
                std::initializer_list<std::string_view> nodes = {}) {
        m_root = (std::filesystem::current_path() / name).string();
        std::filesystem::remove_all(m_root);
        std::string cpuinfo;
        for (uint64_t core : cores) cpuinfo += "processor\t: " + std::to_string(core) + "\nmodel name\t: Test\n\n";
        write("/proc/cpuinfo", cpuinfo);
        uint64_t node = 0;
        for (std::string_view list : nodes) {
            write("/sys/devices/system/node/node" + std::to_string(node++) + "/cpulist", std::string(list) + "\n");
        }
        if (node != 0) write("/sys/devices/system/node/has_normal_memory", "0-" + std::to_string(node - 1) + "\n");
        set_system_root(m_root);
    }
    // Processors 0 .. count-1.
    FakeMachine(const std::string& name, uint64_t count, std::initializer_list<std::string_view> nodes = {})
        : FakeMachine(name, first_cores(count), nodes) {}
    ~FakeMachine() { set_system_root("/"); }
    FakeMachine(const FakeMachine&) = delete;
    FakeMachine& operator=(const FakeMachine&) = delete;

    static std::set<uint64_t> first_cores(uint64_t count) {
        std::set<uint64_t> cores;
        for (uint64_t core = 0; core < count; core++) cores.insert(core);
        return cores;
    }

private:
    void write(const std::string& kernel_path, const std::string& content) const {
        std::filesystem::path path = m_root + kernel_path;
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << content;
    }

    std::string m_root;
};

// The cores and nodes of the machine as the environment sees them, built
// before any output is captured so that their discovery lines stay out.
inline void detect_machine() {
    ConsoleCapture quiet("", false);
    get_core_topology();
    get_static_pin_order();
    get_node_topology();
}

// A death-test child prints no results of its own: its failures go to
// standard error, which the parent shows when the child exits with 1.
[[noreturn]] inline void exit_with_child_results() {
    const ::testing::TestResult* result = ::testing::UnitTest::GetInstance()->current_test_info()->result();
    for (int i = 0; i < result->total_part_count(); i++) {
        const ::testing::TestPartResult& part = result->GetTestPartResult(i);
        if (part.failed()) {
            std::fprintf(stderr, "%s:%d: %s\n", part.file_name() ? part.file_name() : "?", part.line_number(),
                         part.message());
        }
    }
    std::fflush(stderr);
    _exit(::testing::Test::HasFailure() ? 1 : 0);
}

// Runs the body in a newly started copy of the test program, in a new empty
// folder of that name.
inline void in_fresh_process(const std::string& folder, const std::function<void()>& body) {
    EXPECT_EXIT(
        {
            std::filesystem::remove_all(folder);
            std::filesystem::create_directories(folder);
            std::filesystem::current_path(folder);
            body();
            exit_with_child_results();
        },
        ::testing::ExitedWithCode(0), "");
}

inline std::string file_bytes(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

inline void write_bytes(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

}  // namespace kvp::test
