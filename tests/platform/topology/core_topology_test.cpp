#include "platform/topology/core_topology.h"
#include "platform/system/uname_fixture.h"

#include <gtest/gtest.h>

#include <sys/utsname.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "platform/topology/numa.h"
#include "platform/topology/scheduling_group.h"
#include "console_capture.h"
#include "platform/system/cpuid.h"
#include "platform/system/processor.h"
#include "platform/system/system_info.h"
#include "platform/topology/topology_fixture.h"
#include "config/object.h"
#include "core/exceptions.h"
#include "platform/parallel/parallel_framework.h"
#include "platform/topology/environment_file.h"
#include "platform/topology/pin_order.h"
#include "support/system_tree.h"

namespace kvp {
namespace {

// Brand leaves only; every other leaf reads as zeros.
class BrandCpuid final : public CpuidSource {
public:
    explicit BrandCpuid(const char* brand) {
        std::memset(bytes_, 0, sizeof bytes_);
        std::memcpy(bytes_, brand, std::strlen(brand));
    }
    CpuidLeaf leaf(uint32_t leaf, uint32_t) const override {
        if (leaf == 0x80000000) return {0x80000004, 0, 0, 0};
        if (leaf < 0x80000002 || leaf > 0x80000004) return {};
        uint32_t words[4];
        std::memcpy(words, bytes_ + 16 * (leaf - 0x80000002), sizeof words);
        return {words[0], words[1], words[2], words[3]};
    }
    uint64_t xcr0() const override { return 0; }

private:
    char bytes_[48];
};

std::string socket_block(int socket, int core, int processor) {
    return "processor\t: " + std::to_string(processor) + "\nphysical id\t: " + std::to_string(socket) +
           "\ncore id\t\t: " + std::to_string(core) + "\n\n";
}

// Two sockets of eight cores with two threads each, processors numbered
// socket by socket.
std::string two_socket_cpuinfo() {
    std::string text;
    int processor = 0;
    for (int socket = 0; socket < 2; socket++) {
        for (int thread = 0; thread < 2; thread++) {
            for (int core = 0; core < 8; core++) text += socket_block(socket, core, processor++);
        }
    }
    return text;
}

TEST(CoreTopologyTest, ProcessorInfoCountsSocketsCoresAndNodes) {
    struct Case {
        const char* name;
        std::string cpuinfo;
        std::string zoneinfo;
        bool result;
        uint64_t logical, physical, sockets, nodes;
        const char* allowed = nullptr;  // the allowed cores; all without a list
    };
    const std::string zones = "Node 0, zone      DMA\n  pages free 1\nNode 0, zone   Normal\nNode 1, zone   Normal\n";
    const Case cases[] = {
        {"two sockets", two_socket_cpuinfo(), zones, true, 32, 16, 2, 2},
        {"no socket or core lines", test::cpuinfo_of({0, 1, 2, 3}), "Node 0, zone Normal\n", true, 0, 0, 0, 1},
        // Core lines before any socket line belong to socket 0.
        {"core before socket", "core id\t: 0\ncore id\t: 1\nphysical id\t: 0\ncore id\t: 1\n", "", true, 3, 2, 1, 0},
        {"socket line without separator", "core id\t: 0\nphysical id\t:\ncore id\t: 1\n", zones, false, 1, 0, 0, 0},
        {"core line without separator", "physical id\t: 0\ncore id\n", zones, false, 0, 0, 0, 0},
        {"values that are not numbers", "physical id\t: x\ncore id\t: 3y\ncore id\t: z\n", "Node x\n", true, 2, 2, 1, 1},
        {"missing files", "", "", true, 0, 0, 0, 0},
        // Processors this process may not run on count nowhere; the nodes
        // are the memory's.
        {"second socket allowed", two_socket_cpuinfo(), zones, true, 16, 8, 1, 2, "16-31"},
        {"one thread of each core", two_socket_cpuinfo(), zones, true, 16, 16, 2, 2, "0-7,16-23"},
        {"both threads of one core", two_socket_cpuinfo(), zones, true, 2, 1, 1, 2, "0,8"},
        {"an empty list allows all", two_socket_cpuinfo(), zones, true, 32, 16, 2, 2, ""},
    };
    BrandCpuid brand("   Test   Brand  CPU @ 3.00GHz  ");
    const CpuidSource* previous = set_cpuid_source(&brand);
    for (const Case& c : cases) {
        test::TopologyRoot root("processor-info");
        if (!c.cpuinfo.empty()) root.write("/proc/cpuinfo", c.cpuinfo);
        if (!c.zoneinfo.empty()) root.write("/proc/zoneinfo", c.zoneinfo);
        if (c.allowed != nullptr) root.write("/proc/self/status", test::status_allowing(c.allowed));

        ProcessorInfo info;
        EXPECT_EQ(info.detect(), c.result) << c.name;
        EXPECT_EQ(info.logical_processors, c.logical) << c.name;
        EXPECT_EQ(info.physical_cores, c.physical) << c.name;
        EXPECT_EQ(info.sockets, c.sockets) << c.name;
        EXPECT_EQ(info.numa_nodes, c.nodes) << c.name;
        // Brand and rate are set even when reading stopped early.
        EXPECT_EQ(info.brand, "Test Brand CPU @ 3.00GHz ") << c.name;
        EXPECT_EQ(info.frequency, tsc_frequency()) << c.name;
    }
    set_cpuid_source(previous);
}


TEST(CoreTopologyTest, SystemInfoGathersEveryPart) {
    test::TopologyRoot root("system-info");
    root.write("/proc/cpuinfo", two_socket_cpuinfo());
    root.write("/sys/devices/virtual/dmi/id/board_vendor", "Vendor\n");

    UnameCall previous = set_uname_call(test::fixed_uname);
    SystemInfo info;
    info.detect();
    set_uname_call(previous);
    // The kernel's build string, not the machine, follows the release.
    EXPECT_EQ(info.os, "Linux 6.1.0-18-amd64 #1 SMP PREEMPT_DYNAMIC Debian 6.1.76-1 (2024-02-01)");
    PageFigures figures = page_figures();
    EXPECT_EQ(info.physical_memory, figures.physical_pages * figures.page_size);
    EXPECT_EQ(info.processor.physical_cores, 16u);
    EXPECT_EQ(info.processor.sockets, 2u);
    EXPECT_EQ(info.board.vendor, "Vendor");
}

// The tables are built once per process, so each of these runs in a fresh
// one.
TEST(CoreTopologyDeathTest, TablesComeFromTheFilesAndArePrintedOnce) {
    EXPECT_EXIT(
        {
            test::ChildChecks check;
            test::TopologyRoot root("tables");
            // Only "processor" lines matter to the tables.
            root.write("/proc/cpuinfo", test::cpuinfo_of({0, 1, 2, 3, 4, 5, 9}));
            root.node(0, "0-2\n");
            root.node(1, "3-5,9\n");
            root.node(2, "\n");
            test::ConsoleCapture console("", false);

            const std::set<uint64_t>& cores = get_core_topology();
            check(cores == std::set<uint64_t>{0, 1, 2, 3, 4, 5, 9}, "core topology");
            check(console.take() == "Parsing Core -> Handle Mappings...\n    Cores:  0-5 9 \n", "core lines");
            check(&get_core_topology() == &cores, "same set");
            check(get_core_handles().core_to_handle.size() == 7, "handle count");

            const CoreSet* nine = find_core_handle(9);
            check(nine != nullptr && nine->bytes() == 8 && nine->words()[0] == 1u << 9, "handle of core 9");
            check(find_core_handle(6) == nullptr && !core_exists(6) && core_exists(0), "unknown core");
            check(core_of_handle(*nine) == 9, "core of handle");
            CoreSet two(10);
            two.toggle(1);
            two.toggle(2);
            check(core_of_handle(two) == UINT64_MAX, "two bits name no core");
            check(core_of_handle(CoreSet(7)) == UINT64_MAX, "empty mask names no core");

            check(find_node_cores(1) != nullptr && *find_node_cores(1) == std::set<uint64_t>{3, 4, 5, 9}, "node 1");
            check(find_node_cores(2) != nullptr && find_node_cores(2)->empty(), "memory-only node");
            check(find_node_cores(7) == nullptr, "unknown node");
            check(get_node_core_map().size() == 3, "node count");
            check(&get_node_core_map() == &get_node_topology().node_cores, "one node table");
            std::string node_lines = console.take();
            check(node_lines.find("Parsing NUMA -> Core Mappings...") == 0, "node lines");

            // Later lookups read nothing and print nothing.
            root.write("/proc/cpuinfo", test::cpuinfo_of({0}));
            get_core_topology();
            get_node_topology();
            check(get_core_topology().size() == 7, "table unchanged");
            check(console.output().empty(), "printed once");
            check.finish();
        },
        testing::ExitedWithCode(0), "");
}

// A process narrowed to cores 8-14 of a machine of 15 (processors 0-7 on
// node 0, 8-14 on node 1) has only those cores in its tables: they are
// listed, pinned to, named by the environment and counted, and no pinning
// call reaches the others.
[[noreturn]] void check_tables_of_allowed_cores() {
    test::ChildChecks check;
    test::TopologyRoot root("allowed");
    std::string cpuinfo;
    for (int processor = 0; processor < 15; processor++) {
        cpuinfo += socket_block(processor < 8 ? 0 : 1, processor % 8, processor);
    }
    root.write("/proc/cpuinfo", cpuinfo);
    root.write("/proc/self/status", test::status_allowing("8-14"));
    root.node(0, "0-7\n");
    root.node(1, "8-14\n");
    test::ConsoleCapture console("", false);

    const std::set<uint64_t> allowed = {8, 9, 10, 11, 12, 13, 14};
    check(get_core_topology() == allowed, "core topology");
    check(console.take() == "Parsing Core -> Handle Mappings...\n    Cores:  8-14 \n", "core lines");
    check(get_core_handles().core_to_handle.size() == 7 && get_core_handles().handle_to_core.size() == 7,
          "handles");
    check(get_static_pin_order() == std::vector<uint64_t>{14, 13, 12, 11, 10, 9, 8}, "pin order");
    check(make_logical_cores_array()->equals(*make_core_array(allowed)), "environment cores");

    get_node_topology();
    check(console.take() == "Parsing NUMA -> Core Mappings...\n    Node  0:  (none)\n    Node  1:  8-14 \n\n",
          "node lines");
    check(find_node_cores(0) != nullptr && find_node_cores(0)->empty(), "node 0 has none of them");
    check(*find_node_cores(1) == allowed, "node 1");
    check(get_node_topology().core_to_node.count(3) == 0, "core 3 on no node");

    // Nothing reaches a core outside the set: no handle, no group,
    // no system call.
    errno = 0;
    check(!core_exists(3) && !pin_thread_to_core(3) && !CoreAffinity::apply(0) && errno == 0, "core 3");
    check(SchedulingGroup::of_node(0).empty() && SchedulingGroup::of_node(1).cores() == allowed, "groups");
    bool refused = false;
    try {
        SchedulingGroup group;
        group |= 3;
    } catch (const InvalidParametersException& e) {
        refused = e.message == "Core 3 doesn't exist.";
    }
    check(refused, "group refuses core 3");

    ProcessorInfo info;
    info.detect();
    check(info.logical_processors == 7 && info.physical_cores == 7 && info.sockets == 1, "counts");
    check(usable_processors() == 7, "usable processors");
    check.finish();
}

TEST(CoreTopologyDeathTest, TablesHoldOnlyTheAllowedCores) {
    EXPECT_EXIT(check_tables_of_allowed_cores(), testing::ExitedWithCode(0), "");
}

std::set<uint64_t> processors_listed_in_cpuinfo() {
    std::ifstream file("/proc/cpuinfo");
    std::set<uint64_t> cores;
    std::string line;
    while (std::getline(file, line)) {
        if (line.rfind("processor", 0) != 0) continue;
        size_t colon = line.find(": ");
        if (colon != std::string::npos) cores.insert(std::stoull(line.substr(colon + 2)));
    }
    return cores;
}

TEST(CoreTopologyDeathTest, ThisMachinesCoresArePrintedOncePerProcess) {
    EXPECT_EXIT(
        {
            test::ChildChecks check;
            test::ConsoleCapture console("", false);
            // Several threads asking at once still build the table once.
            std::vector<std::thread> threads;
            for (int i = 0; i < 8; i++) threads.emplace_back([] { get_core_topology(); });
            for (std::thread& thread : threads) thread.join();
            get_core_topology();

            const std::set<uint64_t>& cores = get_core_topology();
            check(!cores.empty(), "cores found");
            // Those this process may run on: all of them unless a taskset or
            // a cpuset narrowed it.
            std::set<uint64_t> usable;
            for (uint64_t core : processors_listed_in_cpuinfo()) {
                if (test::allowed_cores().count(core) != 0) usable.insert(core);
            }
            check(cores == usable, "every usable processor");
            std::string expected = "Parsing Core -> Handle Mappings...\n    Cores:  " +
                                   format_core_list(to_core_ranges(cores), 0, 60);
            check(console.output() == expected, "start-up lines: " + console.output());
            check.finish();
        },
        testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace kvp
