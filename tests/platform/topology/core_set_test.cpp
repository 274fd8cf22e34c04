#include "platform/topology/scheduling_group.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <functional>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "child_process.h"
#include "config/object.h"
#include "platform/topology/core_topology.h"
#include "console_capture.h"
#include "core/exceptions.h"
#include "core/text_format.h"
#include "platform/topology/topology_fixture.h"

namespace kvp {
namespace {

std::vector<uint64_t> set_words_of(const SchedulingGroup& group) {
    const CoreSet& mask = group.mask();
    return std::vector<uint64_t>(mask.words(), mask.words() + mask.bytes() / 8);
}

std::string set_text(const std::set<uint64_t>& cores) {
    std::string text;
    for (uint64_t core : cores) text += std::to_string(core) + " ";
    return text;
}

// ---- Core lists as text -------------------------------------------------

TEST(CoreSetTest, ParsesTypedRanges) {
    struct Case {
        const char* text;
        uint64_t first, last;
    };
    const Case cases[] = {
        {"5", 5, 5},       {"4-7", 4, 7},    {"0-0", 0, 0},    {"007-08", 7, 8},
        {"18446744073709551615", UINT64_MAX, UINT64_MAX},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(parse_core_range(c.text), CoreRange(c.first, c.last)) << c.text;
    }
    // Only "#" and "#-#" are ranges: nothing before, between or after.
    for (const char* text : {"7-4", "4-", "4-x", "18446744073709551616", "0-18446744073709551616",
                             "99999999999999999999999-1", "-3", "", "12abc", "3-9x", "2-5-1", "3 ", "3 - 5",
                             "+3"}) {
        try {
            parse_core_range(text);
            ADD_FAILURE() << text << " was accepted";
        } catch (const ParseException& e) {
            EXPECT_EQ(e.function, "") << text;
            EXPECT_EQ(e.message, "") << text;
        }
    }
}

TEST(CoreSetTest, FormatsRangesOfCoreIds) {
    EXPECT_EQ(format_core_list(to_core_ranges({0, 1, 2, 3, 8, 10, 11, 12, 13, 14, 15}), 4, 60),
              "    0-3 8 10-15 \n");
    EXPECT_EQ(format_core_list(to_core_ranges({}), 4, 60), "    (none)\n");

    // Eight items of eight characters: seven fill 56 of the 60, the eighth
    // starts a new line with the indent again.
    std::set<uint64_t> cores;
    for (uint64_t start = 100; start < 124; start += 3) cores.insert({start, start + 1});
    EXPECT_EQ(format_core_list(to_core_ranges(cores), 4, 60),
              "    100-101 103-104 106-107 109-110 112-113 115-116 118-119 \n"
              "    121-122 \n");
}

// ---- Groups over this machine's cores ----------------------------------

// A core of the table that this process may also run on.
uint64_t usable_core() {
    std::set<uint64_t> allowed = test::allowed_cores();
    for (uint64_t core : get_core_topology()) {
        if (allowed.count(core) != 0) return core;
    }
    return UINT64_MAX;
}

TEST(SchedulingGroupTopologyTest, AddsOnlyCoresTheMachineHas) {
    test::ConsoleCapture console("", false);
    uint64_t core = usable_core();
    ASSERT_NE(core, UINT64_MAX);
    ASSERT_FALSE(core_exists(1024));

    SchedulingGroup group;
    group |= core;
    std::vector<uint64_t> words = set_words_of(group);
    group |= core;
    EXPECT_EQ(group.cores(), std::set<uint64_t>{core});
    EXPECT_EQ(set_words_of(group), words);
    EXPECT_TRUE(group.mask().test(core));

    struct Unknown {
        std::function<void(SchedulingGroup&)> call;
        const char* function;
    };
    const Unknown calls[] = {
        {[](SchedulingGroup& g) { g |= 1024; }, "SchedulingGroup::operator|=()"},
        {[](SchedulingGroup& g) { g.toggle(1024); }, "SchedulingGroup::toggle()"},
        {[core](SchedulingGroup&) { SchedulingGroup built(std::set<uint64_t>{core, 1024}); },
         "SchedulingGroup::operator|=()"},
    };
    for (const Unknown& u : calls) {
        try {
            u.call(group);
            ADD_FAILURE() << u.function << " accepted core 1024";
        } catch (const InvalidParametersException& e) {
            EXPECT_EQ(e.function, u.function);
            EXPECT_EQ(e.message, "Core 1,024 doesn't exist.");
        }
        EXPECT_EQ(group.cores(), std::set<uint64_t>{core});
        EXPECT_EQ(set_words_of(group), words);
    }
}

TEST(SchedulingGroupTopologyTest, TogglingAMemberTwiceRestoresTheGroup) {
    test::ConsoleCapture console("", false);
    const std::set<uint64_t>& all = get_core_topology();
    SchedulingGroup group(all);
    std::vector<uint64_t> words = set_words_of(group);
    uint64_t member = *all.rbegin();

    group.toggle(member);
    EXPECT_EQ(group.cores().count(member), 0u);
    EXPECT_FALSE(group.mask().test(member));
    group.toggle(member);
    EXPECT_EQ(group.cores(), all);
    EXPECT_EQ(set_words_of(group), words);
}

TEST(SchedulingGroupTopologyTest, ConfigurationArraysRoundTrip) {
    test::ConsoleCapture console("", false);
    const std::set<uint64_t>& all = get_core_topology();
    SchedulingGroup group(all);

    std::unique_ptr<ConfigArrayNode> array = group.to_array();
    ASSERT_EQ(array->size(), all.size());
    auto expected = all.begin();
    for (const auto& element : array->elements()) {
        EXPECT_EQ(static_cast<uint64_t>(element->expect_integer("").value()), *expected++);
    }
    std::unique_ptr<SchedulingGroup> back = SchedulingGroup::from_object(*array, "WorkerThreadCores");
    EXPECT_EQ(back->cores(), all);
    EXPECT_EQ(set_words_of(*back), set_words_of(group));
    EXPECT_TRUE(array->equals(*make_core_array(all)));
    EXPECT_EQ(SchedulingGroup::from_array(*array, "WorkerThreadCores").cores(), all);

    // So does an empty group.
    std::unique_ptr<SchedulingGroup> empty = SchedulingGroup::from_object(*new_scheduling_group()->to_array(), "WorkerThreadCores");
    EXPECT_TRUE(empty->empty());
    EXPECT_EQ(empty->mask().bytes(), 8u);
}

TEST(SchedulingGroupTopologyTest, MalformedArraysAreRejected) {
    test::ConsoleCapture console("", false);
    uint64_t core = *get_core_topology().begin();

    ConfigArrayNode mixed;
    mixed.append(std::make_unique<ConfigIntegerNode>(static_cast<int64_t>(core)));
    mixed.append(std::make_unique<ConfigStringNode>("1"));
    auto not_array = Object::create();

    struct Case {
        const ConfigNode* node;
        const char* message;
    };
    const Case cases[] = {
        {&mixed, "WorkerThreadCores: Expected Integer, got String."},
        {not_array.get(), "Expected Array, got Object."},
    };
    for (const Case& c : cases) {
        try {
            SchedulingGroup::from_object(*c.node, "WorkerThreadCores");
            ADD_FAILURE() << c.message;
        } catch (const ParseException& e) {
            EXPECT_EQ(e.message, c.message);
        }
    }

    // A negative core is no core: refused as such, not as a huge one; a
    // core past the table's highest is refused by the table.
    const uint64_t highest = *get_core_topology().rbegin();
    struct Refusal {
        int64_t core;
        std::string message;
    };
    const Refusal refusals[] = {
        {-1, "WorkerThreadCores must be between 0 and " + to_string_commas(highest) + "."},
        {std::numeric_limits<int64_t>::min(), "WorkerThreadCores must be between 0 and " + to_string_commas(highest) + "."},
        {static_cast<int64_t>(highest) + 1, "Core " + to_string_commas(highest + 1) + " doesn't exist."},
    };
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.core);
        ConfigArrayNode unknown;
        unknown.append(std::make_unique<ConfigIntegerNode>(static_cast<int64_t>(core)));
        unknown.append(std::make_unique<ConfigIntegerNode>(r.core));
        try {
            SchedulingGroup::from_object(unknown, "WorkerThreadCores");
            ADD_FAILURE() << "core accepted";
        } catch (const InvalidParametersException& e) {
            EXPECT_EQ(e.message, r.message);
        }
    }
}

// Pinning changes the calling thread, so it happens in a child; the child
// prints the affinity it ended up with.
TEST(SchedulingGroupTopologyTest, PinsToACoreANodeAndAGroup) {
    test::ConsoleCapture console("", false);
    get_core_topology();
    get_node_topology();
    std::set<uint64_t> allowed = test::permitted_cores();
    std::set<uint64_t> usable;
    for (uint64_t core : get_core_topology()) {
        if (allowed.count(core) != 0) usable.insert(core);
    }
    ASSERT_FALSE(usable.empty());
    uint64_t last = *usable.rbegin();

    auto affinity_after = [](const std::function<bool()>& pin) {
        test::ChildResult child = test::run_in_child([&] {
            bool accepted = pin();
            std::printf("%s %s", accepted ? "yes" : "no", set_text(test::allowed_cores()).c_str());
        });
        EXPECT_EQ(child.exit_code, 0);
        return child.output;
    };

    EXPECT_EQ(affinity_after([&] { return pin_thread_to_core(last); }), "yes " + set_text({last}));
    EXPECT_EQ(affinity_after([&] { return SchedulingGroup(usable).bind_current_thread(); }),
              "yes " + set_text(usable));

    // The all-ones id stands for the highest core of the table.
    uint64_t highest = *get_core_topology().rbegin();
    if (allowed.count(highest) != 0) {
        EXPECT_EQ(affinity_after([] { return pin_thread_to_core(UINT64_MAX); }), "yes " + set_text({highest}));
    }

    // Unknown cores and nodes make no system call.
    errno = 0;
    EXPECT_FALSE(pin_thread_to_core(1024));
    EXPECT_FALSE(CoreAffinity::apply(1u << 20));
    EXPECT_EQ(errno, 0);
    EXPECT_TRUE(node_group_list(1u << 20).empty());

    for (const auto& [node, cores] : get_node_core_map()) {
        std::set<uint64_t> reachable;
        for (uint64_t core : cores) {
            if (allowed.count(core) != 0) reachable.insert(core);
        }
        if (reachable.empty()) continue;
        EXPECT_EQ(SchedulingGroup::of_node(node).cores(), cores);
        EXPECT_EQ(affinity_after([node] { return CoreAffinity::apply(node); }), "yes " + set_text(reachable));
        std::vector<SchedulingGroup> list = node_group_list(node);
        ASSERT_EQ(list.size(), 1u);
        EXPECT_EQ(list[0].cores(), cores);
        break;
    }
}

// ---- Groups over a made-up core table (a fresh process each) ------------

TEST(SchedulingGroupTopologyDeathTest, GroupsFollowTheCoreTableAndTheNodes) {
    EXPECT_EXIT(
        {
            test::ChildChecks check;
            std::set<uint64_t> cores = test::allowed_cores();
            cores.insert(70);
            test::TopologyRoot root("group-table");
            root.write("/proc/cpuinfo", test::cpuinfo_of(cores));
            // Node 3 lists a core the core table does not have.
            root.node(0, "0-3\n");
            root.node(1, "70\n");
            root.node(2, "\n");
            root.node(3, "71\n");
            test::ConsoleCapture console("", false);
            get_core_topology();
            get_node_topology();
            bool have_low = core_exists(1) && core_exists(2) && core_exists(3);

            // Toggling core 70 into an empty group grows the mask to 16 bytes.
            SchedulingGroup group;
            group.toggle(70);
            check(group.cores() == std::set<uint64_t>{70}, "toggled in");
            check(group.mask().bytes() == 16 && set_words_of(group) == std::vector<uint64_t>{0, 1u << 6}, "bit 70");
            group.toggle(70);
            check(group.empty() && set_words_of(group) == std::vector<uint64_t>{0, 0}, "toggled out");

            if (have_low) {
                ConfigArrayNode array;
                for (int64_t core : {3, 1, 2}) array.append(std::make_unique<ConfigIntegerNode>(core));
                check(SchedulingGroup::from_object(array, "WorkerThreadCores")->cores() == std::set<uint64_t>{1, 2, 3}, "3 1 2");
                check(make_group_list({3, 1}).size() == 1 && make_group_list({3, 1})[0].cores() ==
                                                                 std::set<uint64_t>{1, 3},
                      "group list");
            }

            check(SchedulingGroup::of_node(1).cores() == std::set<uint64_t>{70}, "node 1");
            check(SchedulingGroup::of_node(2).empty() && SchedulingGroup::of_node(9).empty(), "empty nodes");
            check(node_group_list(2).size() == 1 && node_group_list(2)[0].empty(), "memory-only node list");
            check(node_group_list(9).empty(), "unknown node list");
            for (auto attempt : {+[] { SchedulingGroup::of_node(3); }, +[] { CoreAffinity::apply(3); },
                                 +[] { node_group_list(3); }}) {
                try {
                    attempt();
                    check(false, "node 3 accepted");
                } catch (const InvalidParametersException& e) {
                    check(e.message == "Core 71 doesn't exist.", "node 3: " + e.message);
                }
            }

            // Nodes without cores make no system call; a core the system
            // does not have is refused by it.
            errno = 0;
            check(!CoreAffinity::apply(2) && !CoreAffinity::apply(9) && errno == 0, "no call");
            if (test::allowed_cores().count(70) == 0) {
                check(!pin_thread_to_core(70), "core 70 refused");
                check(!pin_thread_to_core(UINT64_MAX), "highest core 70 refused");
                check(!CoreAffinity::apply(1), "node 1 refused");
            }
            check.finish();
        },
        testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace kvp
