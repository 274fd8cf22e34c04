/*
 * Checks how kernel files are located, read and parsed into sets of ids. The parser cases work on
 * plain strings, while the reader cases plant files in a FixtureTree, which points the shared
 * system root at itself for as long as it lives. Reads must therefore happen while the tree is in
 * scope, and the root has to be back at "/" afterwards.
 */
#include "platform/system/system_files.h"

#include <gtest/gtest.h>

#include "numa_fixture.h"

namespace kvp {
namespace {

using Ids = std::set<uint64_t>;

TEST(SystemFilesTest, ParsesIdListsAndStopsWhereNoNumberStarts) {
    struct Case {
        const char* text;
        Ids expected;
    };
    // Parsing keeps what it has when a number is due and none starts: "4-x,6" gives 4 and never
    // reaches 6. A reversed range such as "3-1" keeps its start alone, and overlapping ranges
    // merge in the set.
    const Case cases[] = {
        {"0-3,8-11\n", {0, 1, 2, 3, 8, 9, 10, 11}},
        {"5", {5}},
        {"3-1", {3}},
        {"2-2\n", {2}},
        {"1,,2", {1}},
        {"", {}},
        {"\n", {}},
        {"0-", {0}},
        {"4-x,6", {4}},
        {"7,3,5", {3, 5, 7}},
        {"1-3,2-4", {1, 2, 3, 4}},
        {"x1", {}},
        {"12a,3", {12}},
        {"1 ,2", {1}},
        {"1,", {1}},
        {"64-66,127\n", {64, 65, 66, 127}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(parse_id_list(c.text), c.expected) << "input: \"" << c.text << "\"";
    }
}

TEST(SystemFilesTest, KernelPathsGoThroughTheRoot) {
    EXPECT_EQ(system_root(), "/");
    EXPECT_EQ(system_path("/proc/meminfo"), "/proc/meminfo");
    {
        test::FixtureTree tree("systemfiles-root");
        EXPECT_EQ(system_path("/proc/meminfo"), tree.root() + "/proc/meminfo");
        set_system_root(tree.root() + "/");
        EXPECT_EQ(system_path("/proc/meminfo"), tree.root() + "/proc/meminfo");
        // An empty root means "/" again. The tree is still alive here, so its own clean-up must
        // also end at "/".
        set_system_root("");
        EXPECT_EQ(system_root(), "/");
    }
    EXPECT_EQ(system_root(), "/");
}

TEST(SystemFilesTest, ReadsListFilesUnderTheRootAndTreatsUnreadableAsEmpty) {
    test::FixtureTree tree("systemfiles-read");
    tree.write("/sys/devices/system/node/online", "0-1\n");
    tree.make_folder("/sys/devices/system/node/node0");

    EXPECT_EQ(read_id_list("/sys/devices/system/node/online"), (Ids{0, 1}));
    EXPECT_EQ(read_system_file("/sys/devices/system/node/online"), std::optional<std::string>("0-1\n"));

    EXPECT_EQ(read_id_list("/sys/devices/system/node/missing"), Ids{});
    EXPECT_FALSE(read_system_file("/sys/devices/system/node/missing").has_value());
    // A folder opens but cannot be read.
    EXPECT_FALSE(read_system_file("/sys/devices/system/node/node0").has_value());
    EXPECT_EQ(read_id_list("/sys/devices/system/node/node0"), Ids{});
}

}  // namespace
}  // namespace kvp
