#include "platform/topology/pin_order.h"

#include <gtest/gtest.h>

#include <sched.h>

#include <algorithm>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "console_capture.h"
#include "core/exceptions.h"
#include "core/raise.h"
#include "platform/system/status_nodes.h"
#include "platform/system/system_info.h"
#include "platform/topology/topology_fixture.h"

namespace kvp {
namespace {

using Order = std::vector<uint64_t>;

std::vector<uint64_t> range_down(uint64_t top) {
    std::vector<uint64_t> order;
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
    const std::pair<uint64_t, uint64_t> expected[] = {{0, 7}, {1, 6}, {2, 5}, {7, 0}, {8, 7}, {9, 6}, {17, 6}};
    for (const auto& [worker, core] : expected) {
        EXPECT_EQ(pin_core_for_worker(eight, worker), core) << "worker " << worker;
    }
    EXPECT_EQ(pin_core_for_worker(Order{}, 0), std::nullopt);
    EXPECT_EQ(pin_core_for_worker(Order{}, 5), std::nullopt);
    EXPECT_EQ(pin_core_for_worker(Order{4}, 3), 4u);
}

// The static order is built once per process, so these run in a fresh one.
TEST(PinOrderDeathTest, BuiltOnceFromTheCoreTable) {
    EXPECT_EXIT(
        {
            test::ChildChecks check;
            test::TopologyRoot root("pin-order-once");
            root.write("/proc/cpuinfo", test::cpuinfo_of(ids_up_to(7)));
            test::ConsoleCapture console("", false);

            std::vector<const Order*> seen(8);
            std::vector<std::thread> threads;
            for (size_t i = 0; i < seen.size(); i++) {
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

// ---- chunk hand-out ----

TEST(ChunkWorkersTest, ChunksShrinkWithTheRestButNotBelowTheMinimum) {
    struct Case {
        uint64_t rem, threads, min_chunk, max_chunk, expected;
    };
    const Case cases[] = {
        {1000000, 4, 10000, 400000000, 125001},
        {9999, 4, 10000, 400000000, 9999},    // the whole rest
        {0, 4, 10000, 400000000, 0},
        {10000, 4, 10000, 400000000, 10000},  // the minimum, not 1251
        {1000000, 1, 10000, 100000, 100000},  // capped
        {1000000, 0, 10000, 400000000, 500001},  // no workers counts as one
        {UINT64_MAX, UINT64_MAX, 1, UINT64_MAX, 1},
    };
    for (const Case& c : cases) {
        BbpSumState state;
        state.threads = c.threads;
        state.min_chunk = c.min_chunk;
        state.max_chunk = c.max_chunk;
        state.low = 0;
        state.next = c.rem;
        EXPECT_EQ(state.next_chunk(), c.expected) << c.rem << " terms, " << c.threads << " threads";
        // Looking does not take.
        EXPECT_EQ(state.next, c.rem);
    }
}

TEST(ChunkWorkersTest, ChunksAreTakenFromTheTopAndTileTheRange) {
    BbpSumState state;
    state.threads = 4;
    state.min_chunk = 10000;
    state.max_chunk = 400000000;
    state.next = 1000000;

    BbpSumState::Chunk first = state.take_chunk();
    EXPECT_EQ(first.size, 125001u);
    EXPECT_EQ(first.hi, 1000000u);
    EXPECT_EQ(first.lo, 874999u);
    EXPECT_EQ(state.next, 874999u);

    uint64_t covered = first.size;
    uint64_t previous_size = first.size;
    uint64_t expected_hi = first.lo;
    for (;;) {
        BbpSumState::Chunk chunk = state.take_chunk();
        if (chunk.size == 0) break;
        EXPECT_EQ(chunk.hi, expected_hi);
        EXPECT_EQ(chunk.hi - chunk.lo, chunk.size);
        EXPECT_LE(chunk.size, previous_size);
        if (chunk.lo != 0) {
            EXPECT_GE(chunk.size, 10000u);
        }
        covered += chunk.size;
        previous_size = chunk.size;
        expected_hi = chunk.lo;
    }
    EXPECT_EQ(covered, 1000000u);
    EXPECT_EQ(state.next, 0u);
    EXPECT_EQ(state.take_chunk().size, 0u);
}

// ---- fractions and progress ----

TEST(ChunkWorkersTest, FractionsAddWithCarryAndCheckLengths) {
    std::vector<uint32_t> sum = {0x00000001, 0xffffffff, 0xffffffff};
    const std::vector<uint32_t> one_ulp = {0, 0, 1};
    add_fraction(sum, one_ulp);
    EXPECT_EQ(sum, (std::vector<uint32_t>{2, 0, 0}));

    // The carry out of the first word is dropped.
    std::vector<uint32_t> top = {0xffffffff, 0xffffffff};
    add_fraction(top, std::vector<uint32_t>{0, 1});
    EXPECT_EQ(top, (std::vector<uint32_t>{0, 0}));

    EXPECT_EQ(make_fraction(2), (std::vector<uint32_t>{0, 0}));
    for (uint64_t words : {0, 1}) {
        try {
            make_fraction(words);
            ADD_FAILURE() << words << " words accepted";
        } catch (const InvalidParametersException& e) {
            EXPECT_EQ(e.function, "FractionFloat");
            EXPECT_EQ(e.message, "Length must be at least 2.");
        }
    }
    try {
        add_fraction(sum, top);
        ADD_FAILURE() << "lengths 3 and 2 added";
    } catch (const InvalidParametersException& e) {
        EXPECT_EQ(e.function, "FractionFloat");
        EXPECT_EQ(e.message, "Lengths do not match.");
    }
}

TEST(ChunkWorkersTest, ProgressText) {
    const std::tuple<uint64_t, uint64_t, const char*> cases[] = {
        {1, 2, "50.000000 %"},
        {3, 8, "37.500000 %"},
        {0, 5, "0.000000 %"},
        {5, 5, "100.000000 %"},
        {1, 3, "33.333333 %"},
        // Nothing to sum is finished work, never "nan %".
        {0, 0, "100.000000 %"},
    };
    for (const auto& [done, total, text] : cases) {
        EXPECT_EQ(bbp_progress_text(done, total), text) << done << " / " << total;
    }
}

// ---- the workers ----

// The terms 1/(8k + 1) as fixed-point fractions: exact additions, so the
// total cannot depend on how the range was cut.
void add_reciprocal(std::span<uint32_t> fraction, uint64_t divisor) {
    std::vector<uint32_t> term(fraction.size());
    uint64_t remainder = 1;
    for (uint32_t& word : term) {
        remainder <<= 32;
        word = uint32_t(remainder / divisor);
        remainder %= divisor;
    }
    add_fraction(fraction, term);
}

void sum_reciprocals(uint64_t lo, uint64_t hi, std::span<uint32_t> partial) {
    for (uint64_t k = lo; k < hi; k++) add_reciprocal(partial, 8 * k + 1);
}

struct ChunkLog {
    std::mutex mutex;
    std::map<uint64_t, uint64_t> ranges;  // lo -> hi
    std::set<std::thread::id> threads;
};

std::vector<uint32_t> run_workers(uint64_t threads, uint64_t total, uint64_t min_chunk, ChunkLog* log = nullptr) {
    BbpSumState state;
    state.words = 5;
    state.total_terms = total;
    state.threads = threads;
    state.min_chunk = min_chunk;
    state.max_chunk = threads * 100000000;
    state.series = [log](uint64_t lo, uint64_t hi, std::span<uint32_t> partial) {
        if (log != nullptr) {
            std::lock_guard<std::mutex> lock(log->mutex);
            log->ranges.emplace(lo, hi);
            log->threads.insert(std::this_thread::get_id());
        }
        sum_reciprocals(lo, hi, partial);
    };
    run_bbp_workers(state, nullptr);
    EXPECT_EQ(state.done, total);
    EXPECT_EQ(state.next, 0u);
    return state.sum;
}

TEST(ChunkWorkersTest, EightWorkersSumExactlyLikeOne) {
    const uint64_t total = 300000;
    std::vector<uint32_t> direct = make_fraction(5);
    sum_reciprocals(0, total, direct);

    ChunkLog one_log;
    ChunkLog eight_log;
    std::vector<uint32_t> one = run_workers(1, total, 1000, &one_log);
    std::vector<uint32_t> eight = run_workers(8, total, 1000, &eight_log);
    EXPECT_EQ(one, direct);
    EXPECT_EQ(eight, one);
    EXPECT_NE(eight_log.ranges, one_log.ranges);  // cut differently, same total
    EXPECT_EQ(one_log.threads.size(), 1u);

    // Every term summed exactly once.
    for (ChunkLog* log : {&one_log, &eight_log}) {
        uint64_t expected_lo = 0;
        for (const auto& [lo, hi] : log->ranges) {
            EXPECT_EQ(lo, expected_lo);
            EXPECT_LT(lo, hi);
            expected_lo = hi;
        }
        EXPECT_EQ(expected_lo, total);
    }
}

TEST(ChunkWorkersTest, FewTermsGoToOneWorkerAndNoneIsNothing) {
    ChunkLog log;
    std::vector<uint32_t> few = run_workers(4, 500, 10000, &log);
    EXPECT_EQ(log.ranges, (std::map<uint64_t, uint64_t>{{0, 500}}));
    std::vector<uint32_t> direct = make_fraction(5);
    sum_reciprocals(0, 500, direct);
    EXPECT_EQ(few, direct);

    ChunkLog none_log;
    EXPECT_EQ(run_workers(3, 0, 10000, &none_log), make_fraction(5));
    EXPECT_TRUE(none_log.ranges.empty());
}

// One worker on this thread: its passes and reports follow one another.
TEST(ChunkWorkersTest, ProgressIsShownInGreenAndTakenOffAgain) {
    struct Case {
        uint64_t total;
        const char* first_report;
    };
    const Case cases[] = {
        {20000, "50.000000 %"},   // two chunks of the minimum
        {0, "100.000000 %"},      // one empty pass
    };
    for (const Case& c : cases) {
        test::ConsoleCapture console("", true);
        // Only the first refresh draws: the next would be due in 11 days.
        LinearConsoleStatus view(79, 1e6);
        LinearConsoleNode node(view);

        BbpSumState state;
        state.threads = 4;
        state.min_chunk = 10000;
        state.total_terms = c.total;
        state.next = c.total;
        state.sum = make_fraction(state.words);
        uint64_t passes = 0;
        state.series = [&](uint64_t, uint64_t, std::span<uint32_t>) {
            passes++;
            EXPECT_TRUE(view.line().empty());
        };
        bbp_worker_main(state, 0, &node);

        EXPECT_EQ(passes, c.total / 10000);
        EXPECT_EQ(state.done, c.total);
        std::string shown = console.output();
        EXPECT_NE(shown.find("\x1b[01;32m" + std::string(c.first_report)), std::string::npos) << shown;
        EXPECT_EQ(shown.find("nan"), std::string::npos) << shown;
        EXPECT_TRUE(view.line().empty());
        EXPECT_EQ(node.pushed(), 0u);
    }
}

size_t count_in(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) count++;
    return count;
}

TEST(ChunkWorkersTest, AFailingWorkerEndsTheProgramWithOneReport) {
    struct Case {
        const char* name;
        std::function<void()> fail;
        uint64_t words;
        std::vector<std::string> shown;
        bool worker_line;
    };
    const Case cases[] = {
        {"family exception", [] { throw_invalid_parameters("TermSum", "Chunk refused."); }, 4,
         {"TermSum", "Chunk refused."}, true},
        {"standard exception", [] { throw std::runtime_error("term overflow"); }, 4, {"term overflow"}, true},
        {"anything else", [] { throw 7; }, 4, {"An unknown exception was thrown from a worker thread."}, false},
        {"short partial sum", [] {}, 1, {"FractionFloat", "Length must be at least 2."}, true},
    };
    for (const Case& c : cases) {
        test::ChildResult result = test::run_in_child([&c] {
            BbpSumState state;
            state.words = c.words;
            state.total_terms = 1000000;
            state.next = state.total_terms;
            state.threads = 8;
            state.min_chunk = 100;
            state.max_chunk = 800000000;
            state.sum = make_fraction(2);
            state.series = [&c](uint64_t, uint64_t, std::span<uint32_t>) { c.fail(); };
            // Started here rather than by run_bbp_workers, which refuses a
            // short sum before any worker runs.
            std::vector<std::thread> workers;
            for (uint64_t i = 0; i < state.threads; i++) workers.emplace_back(bbp_worker_main, std::ref(state), i, nullptr);
            for (std::thread& worker : workers) worker.join();
        });
        EXPECT_EQ(result.exit_code, 1) << c.name;
        EXPECT_EQ(count_in(result.output, "An exception was thrown from a worker thread."), c.worker_line ? 1u : 0u)
            << c.name << "\n" << result.output;
        for (const std::string& text : c.shown) {
            EXPECT_EQ(count_in(result.output, text), 1u) << c.name << ": " << text << "\n" << result.output;
        }
    }
}

TEST(ChunkWorkersTest, TheDriverRefusesAShortSumBeforeStarting) {
    BbpSumState state;
    state.words = 1;
    state.total_terms = 10;
    bool called = false;
    state.series = [&](uint64_t, uint64_t, std::span<uint32_t>) { called = true; };
    EXPECT_THROW(run_bbp_workers(state, nullptr), InvalidParametersException);
    EXPECT_FALSE(called);
}

// Worker affinity as the summation sees it.
std::set<uint64_t> calling_thread_cores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    std::set<uint64_t> cores;
    if (sched_getaffinity(0, sizeof set, &set) != 0) return cores;
    for (int c = 0; c < CPU_SETSIZE; c++) {
        if (CPU_ISSET(c, &set)) cores.insert(uint64_t(c));
    }
    return cores;
}

std::vector<std::set<uint64_t>> pinned_run(bool pin, uint64_t threads, std::vector<uint32_t>& sum) {
    std::mutex mutex;
    std::vector<std::set<uint64_t>> seen;
    BbpSumState state;
    state.words = 3;
    state.total_terms = 100000;
    state.threads = threads;
    state.pin_threads = pin;
    state.min_chunk = 100;
    state.max_chunk = threads * 100000000;
    state.series = [&](uint64_t lo, uint64_t hi, std::span<uint32_t> partial) {
        std::set<uint64_t> cores = calling_thread_cores();
        {
            std::lock_guard<std::mutex> lock(mutex);
            seen.push_back(cores);
        }
        sum_reciprocals(lo, hi, partial);
    };
    run_bbp_workers(state, nullptr);
    sum = state.sum;
    return seen;
}

TEST(ChunkWorkersDeathTest, PinnedWorkersRunOnOneCoreOfTheOrder) {
    EXPECT_EXIT(
        {
            test::ChildChecks check;
            const std::set<uint64_t> allowed = test::allowed_cores();
            test::TopologyRoot root("pinned-workers");
            root.write("/proc/cpuinfo", test::cpuinfo_of(allowed));
            test::ConsoleCapture console("", false);

            std::vector<uint32_t> pinned_sum;
            std::vector<uint32_t> free_sum;
            for (const std::set<uint64_t>& cores : pinned_run(true, 2 * allowed.size() + 1, pinned_sum)) {
                check(cores.size() == 1 && allowed.count(*cores.begin()) == 1, "pinned to one core of the order");
            }
            for (const std::set<uint64_t>& cores : pinned_run(false, 3, free_sum)) {
                check(cores == allowed, "unpinned workers keep the process's cores");
            }
            check(pinned_sum == free_sum, "same sum");
            check.finish();
        },
        testing::ExitedWithCode(0), "");
}

TEST(ChunkWorkersDeathTest, NoDetectedCoreMeansNoPinning) {
    EXPECT_EXIT(
        {
            test::ChildChecks check;
            const std::set<uint64_t> allowed = test::allowed_cores();
            test::TopologyRoot root("no-cores");
            root.write("/proc/cpuinfo", "model name\t: Test\n");
            test::ConsoleCapture console("", false);

            check(get_static_pin_order().empty(), "empty order");
            std::vector<uint32_t> pinned_sum;
            std::vector<uint32_t> free_sum;
            std::vector<std::set<uint64_t>> seen = pinned_run(true, 4, pinned_sum);
            check(!seen.empty(), "workers ran");
            for (const std::set<uint64_t>& cores : seen) check(cores == allowed, "workers run unpinned");
            pinned_run(false, 1, free_sum);
            check(pinned_sum == free_sum, "same sum");
            check.finish();
        },
        testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace kvp
