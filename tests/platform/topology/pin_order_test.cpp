/*
 * Checks which core a worker is given: the highest id first, then from the top again once the
 * cores run out. One test parses a fake /proc/cpuinfo into a CoreHandleMappings and builds the
 * order from that table, and another hands ready-made orders to pin_core_for_worker. The last
 * calls get_static_pin_order from several threads, then changes the file to see that the order
 * stays as it was.
 */
#include "platform/topology/pin_order.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "console_capture.h"
#include "platform/system/system_info.h"
#include "platform/topology/topology_fixture.h"

namespace kvp {
namespace {

using Order = std::vector<uint64_t>;

std::vector<uint64_t> range_down(uint64_t top) {
    std::vector<uint64_t> order;
    // The comparison comes before the decrement, so the unsigned counter does not wrap inside the
    // body: top = 2 starts at 3 and pushes 2, 1, 0.
    for (uint64_t c = top + 1; c-- > 0;) order.push_back(c);
    return order;
}

std::set<uint64_t> ids_up_to(uint64_t last) {
    std::set<uint64_t> ids;
    for (uint64_t c = 0; c <= last; c++) ids.insert(c);
    return ids;
}

TEST(PinOrderTest, EveryCoreOnceHighestFirst) {
    struct Case {
        const char* name;
        std::string cpuinfo;
        Order expected;
    };
    const Case cases[] = {
        {"eight cores", test::cpuinfo_of(ids_up_to(7)), {7, 6, 5, 4, 3, 2, 1, 0}},
        {"gap in the ids", test::cpuinfo_of({0, 1, 2, 3, 4, 5, 9}), {9, 5, 4, 3, 2, 1, 0}},
        {"past one mask word", test::cpuinfo_of(ids_up_to(129)), range_down(129)},
        // Listed out of order: the order comes from the ids, not the file.
        {"unsorted file", "processor\t: 3\n\nprocessor\t: 0\n\nprocessor\t: 2\n\n", {3, 2, 0}},
        {"no processor", "model name\t: Test\n", {}},
    };
    for (const Case& c : cases) {
        // Must be set up before the parse, which reads below this root; the folder is emptied for
        // each case.
        test::TopologyRoot root("pin-order");
        root.write("/proc/cpuinfo", c.cpuinfo);
        test::ConsoleCapture console("", false);
        CoreHandleMappings cores;
        parse_proc_cpuinfo(cores);
        EXPECT_EQ(build_static_pin_order(cores), c.expected) << c.name;
    }
}

TEST(PinOrderTest, WorkersTakeCoresRoundRobin) {
    const Order eight = range_down(7);
    // The worker number wraps at the length of the order: 17 modulo 8 is 1, the second entry, core
    // 6.
    const std::pair<uint64_t, uint64_t> expected[] = {{0, 7}, {1, 6}, {2, 5}, {7, 0}, {8, 7}, {9, 6}, {17, 6}};
    for (const auto& [worker, core] : expected) {
        EXPECT_EQ(pin_core_for_worker(eight, worker), core) << "worker " << worker;
    }
    // An empty order has no length to wrap by, so there is no core to return.
    EXPECT_EQ(pin_core_for_worker(Order{}, 0), std::nullopt);
    EXPECT_EQ(pin_core_for_worker(Order{}, 5), std::nullopt);
    EXPECT_EQ(pin_core_for_worker(Order{4}, 3), 4u);
}

// The static order is built once per process, so these run in a fresh one.
TEST(PinOrderDeathTest, BuiltOnceFromTheCoreTable) {
    // A gtest failure recorded in the child would not reach the parent, so mismatches travel back
    // as the exit code.
    EXPECT_EXIT(
        {
            test::ChildChecks check;
            test::TopologyRoot root("pin-order-once");
            root.write("/proc/cpuinfo", test::cpuinfo_of(ids_up_to(7)));
            test::ConsoleCapture console("", false);

            std::vector<const Order*> seen(8);
            std::vector<std::thread> threads;
            for (size_t i = 0; i < seen.size(); i++) {
                // Each thread writes its own slot, so the vector needs no lock.
                threads.emplace_back([&seen, i] { seen[i] = &get_static_pin_order(); });
            }
            for (std::thread& thread : threads) thread.join();
            const Order& order = get_static_pin_order();
            check(order == range_down(7), "descending order");
            for (const Order* other : seen) check(other == &order, "one order for every thread");

            root.write("/proc/cpuinfo", test::cpuinfo_of({0}));
            check(get_static_pin_order() == range_down(7), "never rebuilt");
            check(build_static_pin_order() == range_down(7), "built from the core table");
            check.finish();
        },
        testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace kvp
