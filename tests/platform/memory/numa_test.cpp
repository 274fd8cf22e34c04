/*
 * Checks how NUMA nodes are discovered from a fixture copy of the system's files, and how the
 * result decides the default allocator and the nodes it interleaves over. The NumaTest cases call
 * the loading functions directly and can therefore run one after another in one process. The
 * NumaDeathTest cases go through accessors that keep their first answer for the life of the
 * process, so each builds its fixture and makes its first call inside a child. There, check counts
 * mismatches and finish turns the count into the exit code.
 */
#include "platform/topology/numa.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "platform/system/numa_fixture.h"
#include "platform/topology/scheduling_group.h"
#include "console_capture.h"
#include "platform/memory/default_allocator.h"
#include "platform/memory/interleave_allocator.h"
#include "platform/memory/mapped_memory.h"
#include "platform/system/system_files.h"

namespace kvp {
namespace {

using Ids = std::set<uint64_t>;

// The same path is spelled out in the warning below, so the two must change together.
constexpr const char* normal_memory_path = "/sys/devices/system/node/has_normal_memory";
// Includes the pause prompt, because the warning waits for ENTER before the run goes on.
constexpr const char* normal_memory_warning =
    "\nUnable to read or parse \"/sys/devices/system/node/has_normal_memory\".\n"
    "Will assume all NUMA nodes have usable memory.\n\nPress ENTER to continue . . .";
// Printed when no known node has usable memory; this one goes on without a pause.
constexpr const char* no_usable_warning = "\nUnable to find any usable NUMA nodes. Will attempt to use all of them...\n";

// The output is compared whole, so the width of the node number and the space after each core
// range count as well.
TEST(NumaTest, DiscoversTwoNodes) {
    test::FixtureTree tree("numa-two");
    tree.node(0, "0-3\n");
    tree.node(1, "4-7\n");
    tree.write("/sys/devices/system/node/online", "0-1\n");
    tree.write("/sys/devices/system/node/possible", "0-1\n");
    tree.write(normal_memory_path, "0-1\n");

    test::ConsoleCapture console("", false);
    NumaMappings mappings = load_numa_mappings();
    EXPECT_EQ(console.output(),
              "Parsing NUMA -> Core Mappings...\n"
              "    Node  0:  0-3 \n"
              "    Node  1:  4-7 \n"
              "\n");
    ASSERT_EQ(mappings.node_cores.size(), 2u);
    EXPECT_EQ(mappings.node_cores[0], (Ids{0, 1, 2, 3}));
    EXPECT_EQ(mappings.node_cores[1], (Ids{4, 5, 6, 7}));
    // The size is checked before the lookups because operator[] would insert a missing core with
    // node 0, and cores 0 to 3 would then pass unnoticed.
    ASSERT_EQ(mappings.core_to_node.size(), 8u);
    for (uint64_t core = 0; core < 8; core++) EXPECT_EQ(mappings.core_to_node[core], core / 4) << core;
}

// A node counts because its folder exists, with or without cores: node 2 has an empty list and
// node 3 none, and both show "(none)". The power folder and the files next to the nodes must not
// be taken for nodes. Node 10 comes after node 3, so the order is by number, not by text.
TEST(NumaTest, DiscoversAMultiSocketLayoutWithMemoryOnlyNodes) {
    test::FixtureTree tree("numa-sockets");
    tree.node(0, "0-15,64-79\n");
    tree.node(1, "16-31,80-95\n");
    tree.node(2, "\n");             // memory only
    tree.node(10, "32-47,96-111\n");
    tree.make_folder("/sys/devices/system/node/node3");  // no cpulist at all
    tree.make_folder("/sys/devices/system/node/power");
    tree.write("/sys/devices/system/node/has_cpu", "0-1,10\n");
    tree.write("/sys/devices/system/node/uevent", "");

    test::ConsoleCapture console("", false);
    NumaMappings mappings = load_numa_mappings();
    EXPECT_EQ(console.output(),
              "Parsing NUMA -> Core Mappings...\n"
              "    Node  0:  0-15 64-79 \n"
              "    Node  1:  16-31 80-95 \n"
              "    Node  2:  (none)\n"
              "    Node  3:  (none)\n"
              "    Node 10:  32-47 96-111 \n"
              "\n");
    std::vector<uint64_t> nodes;
    for (const auto& entry : mappings.node_cores) nodes.push_back(entry.first);
    EXPECT_EQ(nodes, (std::vector<uint64_t>{0, 1, 2, 3, 10}));
    EXPECT_TRUE(mappings.node_cores[2].empty());
    // Three nodes with 32 cores each make 96 entries, though the highest core number is 111, since
    // cores 48 to 63 belong to no node.
    EXPECT_EQ(mappings.core_to_node.size(), 96u);
    EXPECT_EQ(mappings.core_to_node[64], 0u);
    EXPECT_EQ(mappings.core_to_node[95], 1u);
    EXPECT_EQ(mappings.core_to_node[111], 10u);
    // count is used because operator[] would answer 0 for a missing core, the same as the id of a
    // real node.
    EXPECT_EQ(mappings.core_to_node.count(48), 0u);
}

// A missing node directory is not an error: both maps stay empty and no warning is printed.
TEST(NumaTest, WithoutANodeDirectoryOnlyTheTitleAndAnEmptyLineArePrinted) {
    test::FixtureTree tree("numa-none");
    test::ConsoleCapture console("", false);
    NumaMappings mappings = load_numa_mappings();
    EXPECT_EQ(console.output(), "Parsing NUMA -> Core Mappings...\n\n");
    EXPECT_TRUE(mappings.node_cores.empty());
    EXPECT_TRUE(mappings.core_to_node.empty());
}

TEST(NumaTest, ReadsNormalMemoryNodes) {
    test::FixtureTree tree("numa-normal");
    tree.write(normal_memory_path, "1\n");
    test::ConsoleCapture console("", false);
    // The file alone decides here: node 0 is known but not listed, so it is left out.
    EXPECT_EQ(load_normal_memory_nodes({0, 1}), (Ids{1}));
    // An empty list is a list, not a failure.
    tree.write(normal_memory_path, "\n");
    EXPECT_EQ(load_normal_memory_nodes({0, 1}), Ids{});
    EXPECT_EQ(console.output(), "");
}

// The fixture holds only node 0, yet all three ids passed in come back. The fallback is therefore
// the caller's list and not what the folder shows.
TEST(NumaTest, MissingNormalMemoryFileWarnsAndCountsEveryNode) {
    test::FixtureTree tree("numa-normal-missing");
    tree.node(0, "0\n");
    test::ConsoleCapture console("", false);
    EXPECT_EQ(load_normal_memory_nodes({0, 1, 5}), (Ids{0, 1, 5}));
    // Position 0 means that the output begins with the warning; whatever follows it is left open.
    EXPECT_EQ(console.output().find(normal_memory_warning), 0u) << console.output();
}

TEST(NumaTest, UsableNodesAreKnownNodesWithNormalMemory) {
    test::ConsoleCapture console("", false);
    EXPECT_EQ(usable_nodes({0, 1}, {1}), (std::vector<uint64_t>{1}));
    // The result is the overlap of both sets in rising order: node 7 has memory but is not known,
    // and node 1 is known but has no normal memory.
    EXPECT_EQ(usable_nodes({0, 1, 2}, {2, 0, 7}), (std::vector<uint64_t>{0, 2}));
    EXPECT_EQ(console.take(), "");

    // Without any overlap the known nodes are all returned, so the caller still has something to
    // work with. take() also empties the capture, which keeps the two warnings apart.
    EXPECT_EQ(usable_nodes({0, 1}, {5}), (std::vector<uint64_t>{0, 1}));
    EXPECT_EQ(console.take(), no_usable_warning);
    // With no known nodes the fallback is empty too, so callers must be ready for an empty list
    // even after the warning.
    EXPECT_EQ(usable_nodes({}, {0}), std::vector<uint64_t>{});
    EXPECT_EQ(console.take(), no_usable_warning);
}

TEST(NumaTest, DefaultAllocatorForOneNodeOrNoneIsMmapWithAttempts) {
    // Both counts lead to mmap because there is nothing to interleave over; mode 1 means that
    // large and locked pages are attempted and not forced.
    for (size_t count : {0, 1}) {
        std::unique_ptr<MemoryAllocator> allocator = default_allocator_for(count);
        ASSERT_STREQ(allocator->name(), "mmap");
        auto* mmap = dynamic_cast<MmapAllocator*>(allocator.get());
        ASSERT_NE(mmap, nullptr);
        EXPECT_EQ(mmap->LargePages.mode, 1);
        EXPECT_EQ(mmap->LockedPages.mode, 1);
    }
}

// The node set is read once per process, so the tests below run in a fresh
// process each (a death-test child) with the fixture in place before the
// first use. The child reports mismatches on stderr and exits with 1.
int failures = 0;

// Goes on after a mismatch, so one run of the child can report several.
void check(bool ok, const std::string& what) {
    if (!ok) {
        std::fprintf(stderr, "mismatch: %s\n", what.c_str());
        failures++;
    }
}

[[noreturn]] void finish() {
    std::fflush(stderr);
    // _exit ends the child at once without running destructors or exit handlers, which is why the
    // flush comes first.
    _exit(failures == 0 ? 0 : 1);
}

// The reference cast throws std::bad_cast for any other allocator type, so the tests check the
// name beforehand.
std::vector<uint64_t> nodes_of(const MemoryAllocator& allocator) {
    return dynamic_cast<const InterleaveAllocator&>(allocator).Nodes;
}

// Node 0 has cores but no normal memory and node 1 the reverse. Interleave is chosen although just
// one node is usable, so the choice goes by the number of known nodes, while Nodes holds the
// usable ones. Node 0 gets cores this process may run on, because apply(0) has to succeed on the
// real machine. errno is cleared beforehand, so it staying 0 shows that the empty groups led to no
// failed system call.
TEST(NumaDeathTest, TwoNodesChooseInterleaveOverTheNormalMemoryNodes) {
    EXPECT_EXIT(
        {
            test::FixtureTree tree("numa-static-two");
            tree.node(0, test::allowed_cores_list());
            tree.node(1, "");
            tree.write(normal_memory_path, "1\n");
            // Node groups take their cores from the core table of the same root.
            std::string cpuinfo;
            for (uint64_t core : test::allowed_cores()) cpuinfo += "processor\t: " + std::to_string(core) + "\n";
            tree.write("/proc/cpuinfo", cpuinfo);
            test::ConsoleCapture console("", false);

            std::unique_ptr<MemoryAllocator> allocator = default_allocator();
            check(std::string(allocator->name()) == "interleave", "default allocator");
            check(nodes_of(*allocator) == std::vector<uint64_t>{1}, "usable nodes");
            check(numa_node_ids() == std::vector<uint64_t>{0, 1}, "node ids");
            check(numa_node_list() == Ids{0, 1}, "node list");
            check(normal_memory_nodes() == Ids{1}, "normal memory nodes");
            check(SchedulingGroup::of_node(0).cores() == test::allowed_cores(), "node 0 group");
            check(SchedulingGroup::of_node(1).empty(), "memory-only node group");
            check(SchedulingGroup::of_node(7).empty(), "unknown node group");

            // A node with cores binds; one without makes no system call.
            check(CoreAffinity::apply(0), "pin to node 0");
            errno = 0;
            check(!CoreAffinity::apply(1), "pin to memory-only node");
            check(!CoreAffinity::apply(7), "pin to unknown node");
            check(errno == 0, "no affinity call for an empty group");

            // The type object makes the same defaults.
            std::unique_ptr<MemoryAllocator> made = interleave_allocator_type().create();
            check(nodes_of(*made) == std::vector<uint64_t>{1}, "type defaults");

            console.clear();
            made->print_settings(0);
            check(console.output().find("useful only") == std::string::npos, "no one-node note");

            // An empty answer at the node prompt restores the usable nodes.
            console.set_input("\n");
            made->settings_menu(0);
            check(nodes_of(*made) == std::vector<uint64_t>{1}, "menu restores usable nodes");
            finish();
        },
        testing::ExitedWithCode(0), "");
}

// The first call to default_allocator also prints the discovery text, so the console is cleared
// before the settings are printed and the note can be looked for at the very start. Numbering from
// 2 and getting 5 back means that the allocator has three items.
TEST(NumaDeathTest, OneNodeChoosesMmapAndNotesItInTheInterleaveSettings) {
    EXPECT_EXIT(
        {
            test::FixtureTree tree("numa-static-one");
            tree.node(0, "0-3\n");
            tree.write(normal_memory_path, "0\n");
            test::ConsoleCapture console("", false);

            check(std::string(default_allocator()->name()) == "mmap", "default allocator");
            InterleaveAllocator allocator;
            check(allocator.Nodes == std::vector<uint64_t>{0}, "nodes");
            console.clear();
            check(allocator.print_settings(2) == 5, "next item");
            std::string text = console.output();
            check(text.rfind("        (This allocator is useful only when there are multiple NUMA nodes.)\n\n", 0) ==
                      0,
                  "one-node note first: " + text);
            finish();
        },
        testing::ExitedWithCode(0), "");
}

// Two nodes without the memory file: the choice is still interleave, now over both nodes. The
// warning is searched for anywhere in the output, since the node mapping is printed as well.
TEST(NumaDeathTest, MissingNormalMemoryFileCountsEveryNode) {
    EXPECT_EXIT(
        {
            test::FixtureTree tree("numa-static-nonormal");
            tree.node(0, "0-1\n");
            tree.node(1, "2-3\n");
            test::ConsoleCapture console("", false);

            std::unique_ptr<MemoryAllocator> allocator = default_allocator();
            check(std::string(allocator->name()) == "interleave", "default allocator");
            check(nodes_of(*allocator) == std::vector<uint64_t>{0, 1}, "all nodes usable");
            check(console.output().find(normal_memory_warning) != std::string::npos, "warning: " + console.output());
            finish();
        },
        testing::ExitedWithCode(0), "");
}

// Counts matches that do not overlap, as the search resumes behind each one: "aa" occurs twice in
// "aaaa". The part must not be empty, or the search would stay at the same place forever.
size_t occurrences(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) count++;
    return count;
}

// The set is built once: a later call neither warns again nor reads the file
// that has appeared since.
TEST(NumaDeathTest, MissingNormalMemoryFileWarnsOnceForTheWholeRun) {
    // The file written between the calls lists only node 1, so reading it again would change the
    // result. Comparing addresses shows that both calls return the same set and not an equal copy.
    // The prompt is counted separately to catch a second pause without its warning.
    EXPECT_EXIT(
        {
            test::FixtureTree tree("numa-static-warn-once");
            tree.node(0, "0-1\n");
            tree.node(1, "2-3\n");
            test::ConsoleCapture console("", false);

            const Ids& first = normal_memory_nodes();
            check(first == Ids{0, 1}, "every node of the mapping");
            tree.write(normal_memory_path, "1\n");
            const Ids& second = normal_memory_nodes();
            check(&second == &first, "the same set");
            check(second == Ids{0, 1}, "file not read again");

            const std::string text = console.output();
            check(occurrences(text, normal_memory_warning) == 1, "one warning: " + text);
            check(occurrences(text, "Press ENTER to continue") == 1, "one pause: " + text);
            finish();
        },
        testing::ExitedWithCode(0), "");
}

// Zero nodes are handled like one for the default choice, but an InterleaveAllocator can still be
// built and then has an empty list. Only the end of the output is compared, as the memory file is
// missing too and its warning may come first. The size is checked before the subtraction, which
// would wrap around on shorter text.
TEST(NumaDeathTest, NoNodeDirectoryGivesMmapAndAnEmptyInterleaveList) {
    EXPECT_EXIT(
        {
            test::FixtureTree tree("numa-static-empty");
            test::ConsoleCapture console("", false);

            check(std::string(default_allocator()->name()) == "mmap", "default allocator");
            check(numa_node_list().empty(), "no nodes");
            console.clear();
            InterleaveAllocator allocator;
            check(allocator.Nodes.empty(), "empty node list");
            std::string text = console.output();
            check(text.size() >= std::string(no_usable_warning).size() &&
                      text.compare(text.size() - std::string(no_usable_warning).size(), std::string::npos,
                                   no_usable_warning) == 0,
                  "warning: " + text);
            finish();
        },
        testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace kvp
