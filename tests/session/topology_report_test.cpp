// The system summary block that opens a computation report: hand-made
// summaries byte for byte, and one gathered from a fake machine.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "core/console.h"
#include "core/text_format.h"
#include "core/version.h"
#include "platform/system/cpuid_tables.h"
#include "platform/system/processor.h"
#include "platform/system/system_info.h"
#include "platform/topology/core_topology.h"
#include "session/computation_report.h"
#include "support/console_capture.h"
#include "support/system_tree.h"

namespace kvp {
namespace {

// The four counts share one type, so the compiler will not notice a swapped pair: the order is
// threads, cores, sockets, nodes. An empty brand or a zero stands for a figure that was not
// detected.
SystemInfo summary_of(std::string brand, uint64_t threads, uint64_t cores, uint64_t sockets, uint64_t nodes,
                      uint64_t memory, uint64_t frequency) {
    SystemInfo info;
    info.processor.brand = std::move(brand);
    info.processor.logical_processors = threads;
    info.processor.physical_cores = cores;
    info.processor.sockets = sockets;
    info.processor.numa_nodes = nodes;
    info.physical_memory = memory;
    info.processor.frequency = frequency;
    return info;
}

// Moves on by 100,000,000 with each call, so a loop waiting for time to pass ends without real
// waiting. The counter below moves by 300,000,000; read equally often, the two give 3 counts per
// nanosecond, or 3 GHz.
uint64_t fake_wall_ns() {
    static uint64_t now = 0;
    return now += 100'000'000;
}
uint64_t fake_counter() {
    static uint64_t now = 0;
    return now += 300'000'000;
}

std::string topology_text(const SystemInfo& info, bool colors) {
    test::ConsoleCapture console("", colors);
    print_topology(info);
    return console.output();
}

// The label padded to column 22, then the value.
std::string summary_row(std::string label, const std::string& value) {
    // resize pads a short label but would also cut one longer than 22 characters. "CPU Base
    // Frequency:" has 19, which leaves 3 blanks.
    label.resize(22, ' ');
    return label + value + "\n";
}

// Built from the version constant, so a new version number needs no change in the expected texts.
const std::string version_row = summary_row("Version:", std::string(version_dotted_full));

// A count of 1 takes the singular noun, while an unknown count prints as ? with the plural.
// Unknown memory also changes its label, from "Usable Memory:" to "Memory:". Sizes show three
// significant digits: 1,000 / 1024 gives 0.98 KiB.
TEST(TopologyReport, KnownAndUnknownFigures) {
    struct Case {
        const char* name;
        SystemInfo info;
        std::string expected;
    };
    const Case cases[] = {
        {"one socket, one node",
         summary_of("Test CPU 8-Core", 16, 8, 1, 1, uint64_t(32) << 30, 3'400'000'000),
         version_row +
             summary_row("Processor(s):", "Test CPU 8-Core") +
             summary_row("Topology:", "16 threads / 8 cores / 1 socket / 1 NUMA node") +
             summary_row("Usable Memory:", "34,359,738,368 (32.0 GiB)") +
             summary_row("CPU Base Frequency:", "3,400,000,000 Hz")},
        {"nothing detected", summary_of("", 0, 0, 0, 0, 0, 0),
         version_row +
             summary_row("Processor(s):", "Unable to Detect") +
             summary_row("Topology:", "? threads / ? cores / ? sockets / ? NUMA nodes") +
             summary_row("Memory:", "Unable to Detect") +
             summary_row(" CPU BaseFrequency:", "Unable to Detect")},
        {"one thread on several sockets and nodes", summary_of("X", 1, 1, 2, 4, 1000, 999),
         version_row +
             summary_row("Processor(s):", "X") +
             summary_row("Topology:", "1 thread / 1 core / 2 sockets / 4 NUMA nodes") +
             summary_row("Usable Memory:", "1,000 (0.98 KiB)") +
             summary_row("CPU Base Frequency:", "999 Hz")},
        {"large counts", summary_of("Y", 1024, 512, 8, 16, 0, 0),
         version_row +
             summary_row("Processor(s):", "Y") +
             summary_row("Topology:", "1,024 threads / 512 cores / 8 sockets / 16 NUMA nodes") +
             summary_row("Memory:", "Unable to Detect") +
             summary_row(" CPU BaseFrequency:", "Unable to Detect")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(topology_text(c.info, false), c.expected);
    }
}

TEST(TopologyReport, PrintsInTealAndEndsInWhite) {
    const std::string teal(Console::color_sequence('t'));
    const std::string white(Console::color_sequence('w'));
    // The frequency row is spelled out below because the teal sequence is sent again between the
    // number and its unit, which summary_row cannot express.
    const std::string out = topology_text(summary_of("Z", 2, 1, 1, 1, 4096, 1'000'000), true);
    // One colour change at each end; every row in between keeps the teal.
    EXPECT_EQ(out, teal + version_row +
                       summary_row("Processor(s):", "Z") +
                       summary_row("Topology:", "2 threads / 1 core / 1 socket / 1 NUMA node") +
                       summary_row("Usable Memory:", "4,096 (4.00 KiB)") +
                       "CPU Base Frequency:   1,000,000" +
                       teal + " Hz\n" + white);
}

// The four records name the socket and core pairs (0,0), (0,1), (1,0) and (1,0), so 4 threads fall
// on 3 distinct cores.
TEST(TopologyReport, GatheredFromAFakeMachine) {
    test::FixtureTree tree("topology-report-root");
    // Two sockets; the last two logical processors share a core.
    tree.write("/proc/cpuinfo",
               "processor\t: 0\nphysical id\t: 0\ncore id\t: 0\n\n"
               "processor\t: 1\nphysical id\t: 0\ncore id\t: 1\n\n"
               "processor\t: 2\nphysical id\t: 1\ncore id\t: 0\n\n"
               "processor\t: 3\nphysical id\t: 1\ncore id\t: 0\n\n");
    tree.write("/proc/zoneinfo", "Node 0, zone   Normal\nNode 1, zone   Normal\n");
    // The plus turns the lambda into a plain function pointer. 1,000 pages of 4,096 bytes are
    // 4,096,000 bytes, or 3.91 MiB.
    test::PageFiguresScope pages(+[] { return PageFigures{1000, 10, 4096}; });
    const test::RecordedCpuid table = test::amd_table();
    test::CpuidScope cpuid(table);

    // Should this be the first measurement of the run, it spins on clocks
    // of the test's own, not the machine's.
    const TscClock previous = set_tsc_clock({&fake_wall_ns, &fake_counter});
    SystemInfo info;
    info.detect();
    set_tsc_clock(previous);
    // Read while the CPUID scope is still active, so it comes from the recorded table. The check
    // that follows matters because an empty brand would print as Unable to Detect.
    const std::string brand = processor_brand();
    ASSERT_FALSE(brand.empty());
    // The rate is asked for, not written as a number, since an earlier test may already have
    // caused the measurement with another clock.
    EXPECT_EQ(topology_text(info, false),
              version_row + summary_row("Processor(s):", brand) +
                  summary_row("Topology:", "4 threads / 3 cores / 2 sockets / 2 NUMA nodes") +
                  summary_row("Usable Memory:", "4,096,000 (3.91 MiB)") +
                  "CPU Base Frequency:   " +
                  to_string_commas(tsc_frequency()) + " Hz\n");
}

}  // namespace
}  // namespace kvp
