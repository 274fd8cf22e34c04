/*
 * Drives the far memory and I/O analysis menus with scripted answers, then checks both the
 * settings they leave behind and the text they print. A typical test first lets the machine tables
 * print into a throwaway capture, builds settings, runs one screen on a fixed string of answers
 * and compares the results. That order matters, because the tables print their lines once and
 * would otherwise land in the compared text. Settings items are run by their offset from the first
 * item, so the line a list starting at 2 prints as 11 is item 9. Tests that need a certain
 * machine, or screens that may end the program, run in a process of their own.
 */
#include "menus/far_memory_menus.h"

#include <sys/stat.h>

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "farmemory/far_memory_records.h"
#include "farmemory/io_benchmark.h"
#include "platform/memory/memory_allocator.h"
#include "platform/topology/core_topology.h"
#include "platform/topology/env_test_util.h"
#include "platform/topology/numa.h"
#include "support/child_process.h"
#include "support/console_capture.h"
#include "support/hang_guard.h"

namespace far_memory_menus_test {
namespace {

using namespace kvp;

constexpr uint64_t mib = 1048576;
constexpr uint64_t gib = 1073741824;
// Console::reset_color writes it whether colours are on or not; a refused
// path resets the colours.
const std::string kNotWritable = "This path is not writable.\n\x1b[39;49m";
constexpr R03::RaidType kRaid0 = R03::RaidType::raid0;
constexpr R03::RaidType kRaid3 = R03::RaidType::raid3;

// Overlapping matches count too, because the search restarts one character after the last match:
// "aa" in "aaa" gives 2. The tests use the count to tell how often a question was asked or a
// screen was drawn, which a plain find cannot show.
size_t count_of(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) count++;
    return count;
}

// The node and core tables print their discovery lines once; not into a
// capture that is checked.
void quiet_machine() {
    // The capture has to live through all three calls, since it is what swallows their lines. A
    // test with a FakeMachine creates that machine before calling this, so that the tables
    // describe the fake one.
    test::ConsoleCapture quiet("", false);
    get_core_topology();
    get_node_topology();
    normal_memory_nodes();
}

void make_folders(const std::vector<std::string>& names) {
    // The result of mkdir is ignored, so a folder already made by another test is no error;
    // several tests use "a", "b" and "d". The names are relative to the working directory, and a
    // missing parent is not created.
    for (const std::string& name : names) ::mkdir(name.c_str(), 0775);
}

// Runs the screen with one line of input per answer and returns all it printed. When the lines run
// out, the screen meets the end of the input, so a short input string is itself a test case. The
// typed answers are not part of the returned text.
template <typename Screen>
std::string output_of(const std::string& input, Screen screen) {
    test::ConsoleCapture console(input, false);
    screen();
    return console.output();
}

std::vector<std::string> paths_of(const DiskRaid0Settings& settings) {
    std::vector<std::string> paths;
    for (const DiskRaid0::LaneConfig& lane : settings.parameters.lanes) paths.push_back(lane.path);
    return paths;
}

// The pointers are borrowed from the lanes and serve only to compare identity before and after a
// screen. They must not be dereferenced once a lane may have received another allocator.
std::vector<const MemoryAllocator*> allocators_of(const DiskRaid0Settings& settings) {
    std::vector<const MemoryAllocator*> allocators;
    for (const DiskRaid0::LaneConfig& lane : settings.parameters.lanes) allocators.push_back(lane.buffer_allocator.get());
    return allocators;
}

// ---------------------------------------------------------------------------
// The configuration menu and the framework choice

TEST(FarMemoryConfigMenu, InvalidConfigurationRefusesDoneUntilALaneIsAdded) {
    quiet_machine();
    FarMemoryFrameworkHolder holder(5);
    // A new holder starts with Disk RAID 0, and the static_cast relies on that. Clearing the lanes
    // is what makes this configuration invalid.
    auto& disk = static_cast<DiskRaid0Settings&>(*holder.framework);
    disk.parameters.lanes.clear();
    // 0 refused; 6 is "Add a New Lane" (the default path); then 0 leaves.
    const std::string out = output_of("0\n6\n\n0\n", [&] { FarMemoryConfigMenu::run(holder, 0); });
    EXPECT_EQ(paths_of(disk), std::vector<std::string>{""});
    // While there is no lane the accepted range starts at 1, so 0 is refused and the question
    // asked again. After the lane is added the screen is drawn a second time, now with the Done!
    // line. Hence the invalid notice and the Done! line are each expected once.
    EXPECT_EQ(count_of(out, "        Configuration is invalid.\n\noption: Out of range: 1 to 12\noption: "), 1u) << out;
    EXPECT_EQ(count_of(out, "Configuration is invalid."), 1u) << out;
    EXPECT_EQ(count_of(out, "   0    Done!\n"), 1u) << out;
    EXPECT_NE(out.find("Far Memory Configuration\n\n   1    Framework:  Disk RAID 0\n\n   2    View"),
              std::string::npos)
        << out;
}

TEST(FarMemoryConfigMenu, ChoosingTheFrameworkAgainStartsFromDefaults) {
    quiet_machine();
    struct Case {
        const char* input;
        const char* name;
    };
    // The first 1 opens the framework choice, the next number picks from its list, and the last 0
    // is Done!. In the third case 5 is not in the list, so the following 1 is the answer that
    // counts.
    const Case cases[] = {
        {"1\n1\n0\n", "disk-raid0"},
        {"1\n0\n0\n", "legacy-r03"},
        {"1\n5\n1\n0\n", "disk-raid0"},  // out of range: asked again
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        FarMemoryFrameworkHolder holder(7);
        auto& disk = static_cast<DiskRaid0Settings&>(*holder.framework);
        // These three values differ from the defaults, so any of them surviving the choice would
        // show up below. The old framework is Disk RAID 0 as well, which makes the first case a
        // choice of the same kind again.
        disk.parameters.interleave_log2 = 20;
        disk.parameters.checksums = false;
        disk.parameters.lanes.resize(3);
        const FarMemoryFramework* before = holder.framework.get();
        const std::string out = output_of(c.input, [&] { FarMemoryConfigMenu::run(holder, 0); });
        EXPECT_NE(holder.framework.get(), before);
        EXPECT_STREQ(holder.framework->name(), c.name);
        EXPECT_NE(out.find("Select a Far Memory Framework\n\n   0    Legacy Disk RAID 0/3\n   1    Disk RAID 0\n\n"),
                  std::string::npos)
            << out;
        // Cases that chose Disk RAID 0 take this branch, the legacy case takes the other. The seed
        // is the one value that carries over: the holder was made with 7 and the fresh settings
        // have 7 again, while the interleave is back from 20 to 18 and three lanes are back to
        // one.
        if (auto* fresh = dynamic_cast<DiskRaid0Settings*>(holder.framework.get())) {
            EXPECT_EQ(fresh->parameters.seed, 7u);
            EXPECT_EQ(fresh->parameters.interleave_log2, 18u);
            EXPECT_TRUE(fresh->parameters.checksums);
            EXPECT_EQ(fresh->parameters.lanes.size(), 1u);
        } else {
            auto& legacy = static_cast<LegacyR03Settings&>(*holder.framework);
            ASSERT_EQ(legacy.parameters.lanes.size(), 1u);
            EXPECT_EQ(legacy.parameters.lanes[0].paths, std::vector<std::string>{""});
        }
    }

    // The same legacy framework chosen again loses its changes too.
    FarMemoryFrameworkHolder holder(0);
    // A holder does not start out with the legacy framework, so it is put in by hand. In the
    // input, 0 then picks the legacy entry again, and the buffer must go from 2 MiB back to the
    // default of 64 MiB.
    holder.replace(std::make_unique<LegacyR03Settings>());
    static_cast<LegacyR03Settings&>(*holder.framework).parameters.buffer_per_file = 2 * mib;
    output_of("1\n0\n0\n", [&] { FarMemoryConfigMenu::run(holder, 0); });
    EXPECT_EQ(static_cast<LegacyR03Settings&>(*holder.framework).parameters.buffer_per_file, 64 * mib);
}

TEST(FarMemoryConfigMenu, EndOfInputAtTheFrameworkChoiceKeepsTheSettings) {
    quiet_machine();
    FarMemoryFrameworkHolder holder(0);
    const FarMemoryFramework* before = holder.framework.get();
    output_of("1\n", [&] { FarMemoryConfigMenu::run(holder, 0); });
    // Comparing the pointer is stricter than comparing values: the framework must not even be
    // replaced by an equal one. The configuration menu then meets the same end of input and
    // leaves, which it can do because the configuration is valid.
    EXPECT_EQ(holder.framework.get(), before);
}

// ---------------------------------------------------------------------------
// The settings items

TEST(FarMemorySettingsItems, DiskRaid0Items) {
    quiet_machine();
    DiskRaid0Settings settings;
    // The width is stored as a power of two, so 16 means 65536 bytes and is shown as 64.0 KiB.
    settings.parameters.interleave_log2 = 16;
    settings.parameters.clamp_raid_buffer();
    int next = 0;
    std::string out = output_of("", [&] { next = print_far_memory_menu_items(settings, 2); });
    // The list starts at 2 because the configuration menu uses 1 for the framework. It prints the
    // numbers 2 to 12 and returns the next free one, 13, which a caller can use to go on
    // numbering.
    EXPECT_EQ(next, 13);
    EXPECT_EQ(out,
              "   2    View Configuration\n"
              "\n"
              "   3    Quick Configure:  Set all paths.\n"
              "   4    Quick Configure:  Set all allocators.\n"
              "   5    Quick Configure:  Set all affinities.\n"
              "\n"
              "   6    Add a New Lane              (Note that this can be very tedious.\n"
              "   7    Configure Individual Lane    It's easier to just save and edit the\n"
              "                                     configuration file directly.)\n"
              "   8    Clear All\n"
              "\n"
              "   9    Interleave Width:   64.0 KiB\n"
              "  10    Buffer Size:        64.0 MiB + 4.00 KiB per drive  ( 64.0 MiB total )\n"
              "  11    Error Detection:    Enabled\n"
              "  12    Raw I/O:            Enabled\n"
              "\n");
    // Without checksums the extra 4.00 KiB per drive vanishes from the buffer line and its wording
    // changes to "/ drive". With two lanes the total becomes 2 x 64 MiB = 128 MiB.
    settings.parameters.checksums = false;
    settings.parameters.raw_io = false;
    settings.parameters.lanes.resize(2);
    out = output_of("", [&] { print_far_memory_menu_items(settings, 2); });
    EXPECT_NE(out.find("  10    Buffer Size:        64.0 MiB / drive  (  128 MiB total )\n"
                       "  11    Error Detection:    Disabled\n"
                       "  12    Raw I/O:            Disabled\n"),
              std::string::npos)
        << out;
}

TEST(FarMemorySettingsItems, LegacyItems) {
    quiet_machine();
    LegacyR03Settings settings;
    // Both paths are in a single group, yet the total below is 128 MiB: the legacy buffer is
    // counted per path, not per group.
    settings.parameters.lanes[0].paths = {"a", "b"};
    int next = 0;
    const std::string out = output_of("", [&] { next = print_far_memory_menu_items(settings, 2); });
    EXPECT_EQ(next, 12);
    // The label is read from the settings, so the expected text follows whichever allocator they
    // start with.
    const std::string allocator = settings.parameters.buffer_allocator->label();
    EXPECT_EQ(out,
              "   2    View Configuration\n"
              "\n"
              "   3    Quick Configure:  Default Path Only\n"
              "   4    Quick Configure:  RAID 0  (No Redundancy)\n"
              "   5    Quick Configure:  RAID 3  (Tolerate 1 Drive Failure)\n"
              "\n"
              "        Manual Configure Hybrid RAID:\n"
              "   6      - Add a new Group\n"
              "   7      - Add a new Drive/Path\n"
              "\n"
              "   8    Clear All\n"
              "\n"
              "   9    Buffer Size:        64.0 MiB / drive  ( 128 MiB total)\n"
              "  10    Buffer Allocator:   " +
                  allocator +
                  "\n"
                  "  11    Raw I/O:            Enabled\n"
                  "\n");
}

TEST(FarMemorySettingsItems, DiskRaid0Toggles) {
    quiet_machine();
    DiskRaid0Settings settings;
    // Both flags start enabled, so one run of each item must turn it off. Items 9 and 10 are the
    // lines printed as 11 and 12 when the list starts at 2.
    run_far_memory_menu_item(settings, 9, 0);
    run_far_memory_menu_item(settings, 10, 0);
    EXPECT_FALSE(settings.parameters.checksums);
    EXPECT_FALSE(settings.parameters.raw_io);
    run_far_memory_menu_item(settings, 11, 0);  // no such item
    // Item 6 is Clear All. It leaves no lane at all, not even the default one, and settings
    // without a lane are invalid.
    run_far_memory_menu_item(settings, 6, 0);
    EXPECT_TRUE(settings.parameters.lanes.empty());
    EXPECT_FALSE(settings.is_valid());
}

// ---------------------------------------------------------------------------
// disk-raid0 screens

TEST(DiskRaid0Screens, SetAllPathsWithZeroKeepsTheLanes) {
    quiet_machine();
    DiskRaid0Settings settings;
    settings.parameters.lanes.resize(2);
    settings.parameters.lanes[1].path = "kept";
    const std::string out = output_of("0\n", [&] { DiskRaid0Menu::set_all_paths(settings); });
    // A count of zero cancels before anything is replaced, so both the blank path and "kept" are
    // still in their places.
    EXPECT_EQ(paths_of(settings), (std::vector<std::string>{"", "kept"}));
    EXPECT_EQ(out,
              "Set RAID-0 Paths\n\nReplace all the current paths with a new list.\n\n"
              "How many paths? (zero to cancel)\nPaths: \n");
}

TEST(DiskRaid0ScreensDeathTest, SetAllPathsSpreadsLanesOverTheNodes) {
    // A process of its own is needed because the node and core tables are set up once; in the test
    // process they could already describe the real machine.
    test::in_fresh_process("two-nodes", [] {
        test::FakeMachine machine("machine", 8, {"0-3", "4-7"});
        quiet_machine();
        make_folders({"a", "b"});
        DiskRaid0Settings settings;
        // An unwritable path is refused and the same lane asked again.
        const std::string out =
            output_of("3\na\nno/such/folder\nb\n\n", [&] { DiskRaid0Menu::set_all_paths(settings); });
        // The answers are the count 3, then "a" for lane 0, a refused folder and "b" for lane 1,
        // and a blank line for lane 2. A blank path is accepted and stands for the default path.
        EXPECT_EQ(paths_of(settings), (std::vector<std::string>{"a", "b", ""}));
        const std::set<uint64_t> node0 = {0, 1, 2, 3}, node1 = {4, 5, 6, 7};
        ASSERT_EQ(settings.parameters.lanes.size(), 3u);
        // Lanes are dealt to the nodes in turn: lane 0 gets the cores of node 0, lane 1 those of
        // node 1, and lane 2 wraps round to node 0.
        EXPECT_EQ(settings.parameters.lanes[0].worker_cores.cores(), node0);
        EXPECT_EQ(settings.parameters.lanes[1].worker_cores.cores(), node1);
        EXPECT_EQ(settings.parameters.lanes[2].worker_cores.cores(), node0);
        for (const DiskRaid0::LaneConfig& lane : settings.parameters.lanes) EXPECT_EQ(lane.worker_priority, 2);
        EXPECT_NE(out.find("Path  0:  Path  1:  " + kNotWritable + "Path  1:  Path  2:  "), std::string::npos)
            << out;
    });
}

TEST(DiskRaid0ScreensDeathTest, SetAllPathsOnOneNodePinsNothing) {
    test::in_fresh_process("one-node", [] {
        test::FakeMachine machine("machine", 4, {"0-3"});
        quiet_machine();
        DiskRaid0Settings settings;
        // The answers are the count 2 and two blank paths. With a single node there is nothing to
        // spread over, so the core sets stay empty instead of naming all four cores.
        output_of("2\n\n\n", [&] { DiskRaid0Menu::set_all_paths(settings); });
        ASSERT_EQ(settings.parameters.lanes.size(), 2u);
        for (const DiskRaid0::LaneConfig& lane : settings.parameters.lanes) EXPECT_TRUE(lane.worker_cores.empty());
    });
}

TEST(DiskRaid0Screens, SetAllAllocators) {
    quiet_machine();
    struct Case {
        const char* input;
        bool replaced;
    };
    // Here 0 and 1 are taken by Done! and Cancel, so the allocator's own lines start at 2. In the
    // last case 2 opens the list of kinds, the first 0 picks its first entry and the second 0
    // confirms.
    const Case cases[] = {
        {"1\n", false},       // Cancel
        {"", false},          // the end of the input cancels
        {"0\n", true},        // Done!
        {"2\n0\n0\n", true},  // another kind first, then Done!
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        DiskRaid0Settings settings;
        settings.parameters.lanes.resize(2);
        const std::vector<const MemoryAllocator*> before = allocators_of(settings);
        const std::string out = output_of(c.input, [&] { DiskRaid0Menu::set_all_allocators(settings); });
        const std::vector<const MemoryAllocator*> after = allocators_of(settings);
        // Both sides are booleans: a lane must hold the same allocator object exactly when the
        // case does not replace it. The check covers both lanes, so a change to only one of them
        // fails too.
        for (size_t i = 0; i < 2; i++) EXPECT_EQ(after[i] == before[i], !c.replaced);
        EXPECT_NE(after[0], nullptr);
        EXPECT_NE(after[0], after[1]);  // copies, one per lane
        EXPECT_NE(out.find("   0    Done!   (Overwrite all lanes with these settings.)\n"
                           "   1    Cancel  (Don't modify any lanes.)\n\noption: "),
                  std::string::npos)
            << out;
        EXPECT_NE(out.find("configuration file directly.\n\n   2    Memory Allocator:       "), std::string::npos) << out;
    }
    DiskRaid0Settings settings;
    output_of("2\n0\n0\n", [&] { DiskRaid0Menu::set_all_allocators(settings); });
    // The cases above only show that the objects changed. This one shows that the kind picked
    // inside the screen is the one written to the lanes.
    EXPECT_EQ(std::string(settings.parameters.lanes[0].buffer_allocator->name()), allocator_names()[0]);
}

TEST(DiskRaid0Screens, EditLaneOfAMissingLane) {
    quiet_machine();
    DiskRaid0Settings settings;
    settings.parameters.lanes.resize(3);
    // Lanes count from 0, so with three lanes 3 is the first number that does not exist. The
    // screen reports it and waits for ENTER instead of asking again; the end of the input also
    // ends that wait.
    const std::string out = output_of("3\n", [&] { DiskRaid0Menu::edit_lane(settings); });
    EXPECT_EQ(out,
              "Which lane do you wish to edit:\nLane #  \nLane 3 does not exist.\n\n"
              "Press ENTER to continue . . .");
}

TEST(DiskRaid0Screens, EditLanePriority) {
    quiet_machine();
    struct Case {
        const char* priority;
        int32_t value;
        const char* shown;
    };
    // The screen tells just two levels apart: 0 and above show as Max Priority, anything negative
    // as Min Priority, so 0 and -1 sit on the border. The last case first types a number one below
    // the 32-bit minimum, which is refused, and then the minimum itself. Its value is written as a
    // subtraction because 2147483648 does not fit a 32-bit int.
    const Case cases[] = {
        {"0", 0, "Worker Thread Priority:  0  (Max Priority)\n"},
        {"-1", -1, "Worker Thread Priority:  -1  (Min Priority)\n"},
        {"2147483647", 2147483647, "Worker Thread Priority:  2147483647  (Max Priority)\n"},
        {"-2147483649\n-2147483648", -2147483647 - 1, "Worker Thread Priority:  -2147483648  (Min Priority)\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.priority);
        DiskRaid0Settings settings;
        settings.parameters.lanes.resize(2);
        // The answers are lane 1, item 3 for the priority, the value, and 0 to leave. Lane 0 must
        // keep its priority of 2, which shows that the edit reached the chosen lane only.
        const std::string input = std::string("1\n3\n") + c.priority + "\n0\n";
        const std::string out = output_of(input, [&] { DiskRaid0Menu::edit_lane(settings); });
        EXPECT_EQ(settings.parameters.lanes[1].worker_priority, c.value);
        EXPECT_EQ(settings.parameters.lanes[0].worker_priority, 2);
        EXPECT_EQ(count_of(out, "Editing Lane 1\n"), 2u) << out;
        // The second showing has the new priority.
        EXPECT_NE(out.find(c.shown, out.rfind("Editing Lane")), std::string::npos) << out;
    }
}

TEST(DiskRaid0Screens, EditLaneScreenAndPath) {
    quiet_machine();
    make_folders({"d"});
    struct Case {
        const char* input;
        const char* path;
    };
    // The first 0 picks the lane, and 1 then opens its path. The path starts as "x", so a result
    // of "x" means the screen left it alone.
    const Case cases[] = {
        {"0\n1\nd\n0\n", "d"},
        {"0\n1\nno/such/folder\n0\n", "x"},  // refused
        {"0\n1\n", "x"},                     // the end of the input: unchanged
        {"0\n4\n0\n", "x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        DiskRaid0Settings settings;
        settings.parameters.lanes[0].path = "x";
        const std::string out = output_of(c.input, [&] { DiskRaid0Menu::edit_lane(settings); });
        EXPECT_EQ(settings.parameters.lanes[0].path, c.path);
        // The condition selects only the case that types the unwritable folder. The other cases
        // ending in "x" do not type a path at all, so no refusal is looked for there.
        if (std::string(c.path) == "x" && std::string(c.input).find("no/such") != std::string::npos) {
            EXPECT_NE(out.find("Path:  This path is not writable.\n"), std::string::npos) << out;
        }
    }
    DiskRaid0Settings settings;
    const std::string out = output_of("0\n0\n", [&] { DiskRaid0Menu::edit_lane(settings); });
    const std::string allocator = settings.parameters.lanes[0].buffer_allocator->label();
    // An untouched lane shows its blank path as the default path and its empty core set as no
    // affinity.
    EXPECT_EQ(out,
              "Which lane do you wish to edit:\nLane #  \n"
              "\n\nEditing Lane 0\n\n"
              "   1    Path:  ** Default Path **\n"
              "   2    Memory Allocator:        " +
                  allocator +
                  "\n"
                  "   3    Worker Thread Priority:  2  (Max Priority)\n"
                  "   4    Worker Thread Affinity:  Don't set affinities.\n"
                  "\n"
                  "   0    Done!\n"
                  "\n"
                  "option: \n\n");
}

TEST(DiskRaid0Screens, AddLaneRefusesUnwritablePaths) {
    quiet_machine();
    make_folders({"d"});
    DiskRaid0Settings settings;
    const std::string out = output_of("no/such/folder\nd\n", [&] { run_far_memory_menu_item(settings, 4, 0); });
    // The refused folder adds no lane and the path is asked again, so one new lane follows the
    // default one. It gets priority 2 and no cores; spreading over nodes is left to the screen
    // that sets all paths.
    EXPECT_EQ(paths_of(settings), (std::vector<std::string>{"", "d"}));
    EXPECT_EQ(settings.parameters.lanes[1].worker_priority, 2);
    EXPECT_TRUE(settings.parameters.lanes[1].worker_cores.empty());
    EXPECT_EQ(out, "Path:  " + kNotWritable + "Path:  ");
}

// ---------------------------------------------------------------------------
// legacy screens

TEST(LegacyScreens, QuickRaid3RefusesOneAndNineDrives) {
    quiet_machine();
    make_folders({"a", "b"});
    LegacyR03Settings settings;
    // 1 and 9 lie just outside the range of 2 to 8, so the drive question appears three times
    // before 2 is taken. Then "a" becomes path 0, the bad folder is refused, and "b" becomes path
    // 1.
    const std::string out = output_of("1\n9\n2\na\nno/such/folder\nb\n", [&] { LegacyR03Menu::quick_raid3(settings); });
    // The new setup replaces the default lane instead of adding to it. Both drives share one group
    // here, whereas the RAID 0 shortcut makes a group for each path.
    ASSERT_EQ(settings.parameters.lanes.size(), 1u);
    EXPECT_EQ(settings.parameters.lanes[0].type, kRaid3);
    EXPECT_EQ(settings.parameters.lanes[0].paths, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(count_of(out, "Drives: "), 3u) << out;
    EXPECT_NE(out.find("Configure RAID 3\n\nHow many drives? (min = 2, max = 8)\n"), std::string::npos) << out;
    EXPECT_NE(out.find("Path 0:  Path 1:  " + kNotWritable + "Path 1:  "), std::string::npos) << out;
}

TEST(LegacyScreens, QuickRaid0GivesOneLanePerPath) {
    quiet_machine();
    make_folders({"a", "b", "c"});
    LegacyR03Settings settings;
    // 0 is refused as a drive count, not taken as a cancel, so the question appears twice before 3
    // is accepted.
    const std::string out = output_of("0\n3\na\nb\nc\n", [&] { run_far_memory_menu_item(settings, 2, 0); });
    ASSERT_EQ(settings.parameters.lanes.size(), 3u);
    const char* paths[] = {"a", "b", "c"};
    for (size_t i = 0; i < 3; i++) {
        EXPECT_EQ(settings.parameters.lanes[i].type, kRaid0);
        EXPECT_EQ(settings.parameters.lanes[i].paths, std::vector<std::string>{paths[i]});
    }
    EXPECT_EQ(count_of(out, "Drives: "), 2u) << out;
    EXPECT_TRUE(settings.is_valid());
}

TEST(LegacyScreens, ClearAllAndDefaultPath) {
    quiet_machine();
    LegacyR03Settings settings;
    settings.parameters.buffer_per_file = 2 * mib;
    settings.parameters.raw_io = false;
    settings.parameters.lanes.push_back(R03::LaneConfig{kRaid3, {"a", "b"}});
    // The old pointer is kept to show that Clear All also installs a new allocator object. The
    // buffer size and raw I/O are likewise moved off their defaults first, so that the reset can
    // be seen.
    const MemoryAllocator* before = settings.parameters.buffer_allocator.get();
    run_far_memory_menu_item(settings, 6, 0);
    EXPECT_TRUE(settings.parameters.lanes.empty());
    EXPECT_EQ(settings.parameters.buffer_per_file, 64 * mib);
    EXPECT_TRUE(settings.parameters.raw_io);
    EXPECT_NE(settings.parameters.buffer_allocator.get(), before);
    EXPECT_FALSE(settings.is_valid());

    // Default Path Only makes the cleared settings usable again by giving them one RAID 0 lane
    // with a blank path.
    run_far_memory_menu_item(settings, 1, 0);
    ASSERT_EQ(settings.parameters.lanes.size(), 1u);
    EXPECT_EQ(settings.parameters.lanes[0].type, kRaid0);
    EXPECT_EQ(settings.parameters.lanes[0].paths, std::vector<std::string>{""});
    run_far_memory_menu_item(settings, 9, 0);
    EXPECT_FALSE(settings.parameters.raw_io);
}

TEST(LegacyScreens, AddPath) {
    quiet_machine();
    make_folders({"d"});
    LegacyR03Settings settings;
    // With no group to put a path in, the item says so without asking which group, which is why no
    // input is needed.
    settings.parameters.lanes.clear();
    std::string out = output_of("", [&] { run_far_memory_menu_item(settings, 5, 0); });
    EXPECT_NE(out.find("Please add a group first."), std::string::npos) << out;

    // Two groups allow the answers 0 and 1, so 2 is refused. The path must end up in group 1,
    // which may be empty at this point.
    settings.parameters.lanes = {R03::LaneConfig{kRaid0, {"a"}}, R03::LaneConfig{kRaid3, {}}};
    out = output_of("2\n1\nno/such/folder\nd\n", [&] { run_far_memory_menu_item(settings, 5, 0); });
    EXPECT_EQ(settings.parameters.lanes[1].paths, std::vector<std::string>{"d"});
    EXPECT_EQ(out,
              "Add a new Path\n\nWhich Group: Out of range: 0 to 1\nWhich Group: \n"
              "Enter Path. (Blank path will use the default path.)\n"
              "Path :  " + kNotWritable + "Path :  ");

    // The reader refuses a ninth path, so it is not taken here either.
    settings.parameters.lanes[1].paths.assign(8, "");
    out = output_of("1\n\n", [&] { run_far_memory_menu_item(settings, 5, 0); });
    EXPECT_NE(out.find("The maximum number of paths per group has been exceeded."), std::string::npos) << out;
    EXPECT_EQ(settings.parameters.lanes[1].paths.size(), 8u);
}

TEST(LegacyScreens, AddGroupItemPrintsTheLimit) {
    quiet_machine();
    LegacyR03Settings settings;
    // 64 groups is the limit, so the item has to refuse and leave the size at 64.
    settings.parameters.lanes.resize(64);
    const std::string out = output_of("0\n", [&] { run_far_memory_menu_item(settings, 4, 0); });
    EXPECT_NE(out.find("The maximum number of groups has been exceeded."), std::string::npos) << out;
    EXPECT_EQ(settings.parameters.lanes.size(), 64u);
}

TEST(LegacyScreens, ViewConfigurationShowsTheRecord) {
    quiet_machine();
    LegacyR03Settings settings;
    // A RAID 3 group with one path is too small, yet the view must still print the record before
    // giving the reason it is invalid.
    settings.parameters.lanes = {R03::LaneConfig{kRaid3, {"a"}}};
    const std::string out = output_of("", [&] { run_far_memory_menu_item(settings, 0, 4 * gib); });
    EXPECT_NE(out.find("Current Raid-File Settings\n\x1b[39;49mTotal Groups: 1\n"), std::string::npos) << out;
    EXPECT_NE(out.find("        You must have at least two paths.\n\nPress ENTER to continue . . ."),
              std::string::npos)
        << out;
}

TEST(LegacyScreens, BufferAllocatorMenu) {
    quiet_machine();
    LegacyR03Settings settings;
    // 1 is the allocator kind: the first of the list, then Done!.
    const std::string out = output_of("1\n0\n0\n", [&] { run_far_memory_menu_item(settings, 8, 0); });
    EXPECT_EQ(std::string(settings.parameters.buffer_allocator->name()), allocator_names()[0]);
    // rfind with position 0 can only match at the very start, so this checks that the output
    // begins with the screen. Done! appears twice because the screen is drawn again after the
    // allocator is chosen.
    EXPECT_EQ(out.rfind("\n\nMemory Settings\n\n\nOptions:\n\n   1    Memory Allocator:       ", 0), 0u) << out;
    EXPECT_EQ(count_of(out, "   0    Done!\n\noption: "), 2u) << out;
}

// ---------------------------------------------------------------------------
// The I/O analysis's memory settings

TEST(IoBenchmarkMemoryMenu, WorkingMemoryAndAllocator) {
    quiet_machine();
    IoBenchmark benchmark;
    benchmark.working_memory = gib;
    benchmark.disk_size = 8 * gib;
    std::string out = output_of("1\n2G\n0\n", [&] { io_benchmark_memory_menu(benchmark); });
    EXPECT_EQ(benchmark.working_memory, 2 * gib);
    // The disk size follows the working memory at eight times its size: 1 GiB went with 8 GiB, so
    // 2 GiB goes with 16 GiB.
    EXPECT_EQ(benchmark.disk_size, 16 * gib);
    EXPECT_NE(out.find("\nMemory Settings\n\n"
                       "    Working Memory              1.00 GiB\n"
                       "    Disk Memory Size            8.00 GiB\n"
                       "\nOptions:\n\n   1    Adjust Working Memory\n\n   2    Memory Allocator:       "),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("In Swap Mode, memory is used as a cache for disk."), std::string::npos) << out;

    // The end of the input at the memory question keeps the memory.
    output_of("1\n", [&] { io_benchmark_memory_menu(benchmark); });
    EXPECT_EQ(benchmark.working_memory, 2 * gib);

    // A cap beyond the limit: the disk size saturates instead of wrapping.
    output_of("1\n8E\n0\n", [&] { io_benchmark_memory_menu(benchmark); });
    // 8E is 2^63 bytes, above the largest request allowed, so the working memory is cut to that
    // limit. Eight times the limit no longer fits in 64 bits, and the disk size stops at the
    // largest value instead of wrapping to a small one.
    EXPECT_EQ(benchmark.working_memory, 0x6ffffffffffffff9ull);
    EXPECT_EQ(benchmark.disk_size, UINT64_MAX);

    output_of("2\n0\n0\n", [&] { io_benchmark_memory_menu(benchmark); });
    EXPECT_EQ(std::string(benchmark.allocator->name()), allocator_names()[0]);
}

// ---------------------------------------------------------------------------
// End of input

// At the end of the input every screen leaves (changing nothing it was not
// asked to) or ends the program; none asks for ever.
TEST(FarMemoryMenusEndOfInput, EveryScreenEnds) {
    quiet_machine();
    struct Case {
        const char* name;
        std::function<void()> screen;
        int exit_code;
    };
    // Exit code 1 belongs to screens that have no way out without a valid answer: a configuration
    // without lanes refuses Done!, and the RAID shortcuts refuse a drive count of 0. The others
    // can cancel or leave, so their child ends normally with 0.
    const Case cases[] = {
        {"config menu, valid", [] { FarMemoryFrameworkHolder h(0); FarMemoryConfigMenu::run(h, 0); }, 0},
        {"config menu, invalid",
         [] {
             FarMemoryFrameworkHolder h(0);
             static_cast<DiskRaid0Settings&>(*h.framework).parameters.lanes.clear();
             FarMemoryConfigMenu::run(h, 0);
         },
         1},
        {"framework choice", [] { FarMemoryFrameworkHolder h(0); FarMemoryFrameworkMenu::select(h); }, 0},
        {"set all paths", [] { DiskRaid0Settings s; DiskRaid0Menu::set_all_paths(s); }, 0},
        {"set all allocators", [] { DiskRaid0Settings s; DiskRaid0Menu::set_all_allocators(s); }, 0},
        {"edit lane", [] { DiskRaid0Settings s; DiskRaid0Menu::edit_lane(s); }, 0},
        {"add lane", [] { DiskRaid0Settings s; DiskRaid0Menu::add_lane(s); }, 0},
        {"interleave", [] { DiskRaid0Settings s; run_far_memory_menu_item(s, 7, 0); }, 0},
        {"affinities", [] { DiskRaid0Settings s; run_far_memory_menu_item(s, 3, 0); }, 0},
        {"quick raid0", [] { LegacyR03Settings s; LegacyR03Menu::quick_raid0(s); }, 1},
        {"quick raid3", [] { LegacyR03Settings s; LegacyR03Menu::quick_raid3(s); }, 1},
        {"legacy add path", [] { LegacyR03Settings s; LegacyR03Menu::add_path_menu(s); }, 0},
        {"legacy add group", [] { LegacyR03Settings s; run_far_memory_menu_item(s, 4, 0); }, 0},
        {"legacy buffer", [] { LegacyR03Settings s; run_far_memory_menu_item(s, 7, 0); }, 0},
        {"legacy allocator", [] { LegacyR03Settings s; run_far_memory_menu_item(s, 8, 0); }, 0},
        {"benchmark memory", [] { IoBenchmark b; io_benchmark_memory_menu(b); }, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Some screens end the whole program, which would take the test run with them; in a child
        // only the child ends, and its exit code can be checked.
        const test::ChildResult result = test::run_in_child([&] {
            test::HangGuard guard(30);
            c.screen();
        });
        // A zero here means the child exited by itself and was not killed by a signal.
        EXPECT_EQ(result.term_signal, 0);
        EXPECT_EQ(result.exit_code, c.exit_code) << result.output;
        if (c.exit_code != 0) {
            EXPECT_NE(result.output.find("Unexpected end of input."), std::string::npos);
        }
    }
}

}  // namespace
}  // namespace far_memory_menus_test
