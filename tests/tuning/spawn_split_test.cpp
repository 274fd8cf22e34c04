/*
 * Checks a recursive split workload, the status tree it reports its progress in and the timing run
 * built on both. The workload's results, thread counts and frames follow from depth, bound and
 * budget alone, so they are compared with values worked by hand, the thread counts as differences
 * of one running counter. A recording node logs the order of frame calls, and another test takes
 * snapshots while threads change the tree. The timing tests install a clock that reads zero once
 * and a set jump from then on, which makes the printed times exact.
 */
#include "tuning/spawn_split.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "console_capture.h"
#include "tuning/thread_spawn_timing.h"
#include "platform/system/clock_fixture.h"
#include "platform/system/stopwatch.h"

namespace kvp::test {
namespace {

// Every node of a tree flattened as "<depth><colour><text>" items.
void flatten(const StatusTree& tree, int depth, std::vector<std::string>& out) {
    // The depth comes first, then the colour letter and the text, so a green "0" two levels down
    // becomes "2G0". A node's own texts come before those of its children, which puts the root's
    // first text at index 0.
    for (const ColorString& text : tree.texts) out.push_back(std::to_string(depth) + text.color + text.text);
    for (const StatusTree& child : tree.children) flatten(child, depth + 1, out);
}

TEST(SpawnSplit, ResultsAndThreadsOfSmallSplits) {
    // Worked by hand from the rule: d = 0 gives ln s; otherwise the halves'
    // sum plus (d - 1)^sqrt(budget of the halves).
    struct Case {
        uint64_t depth, bound, budget;
        double result;
        uint64_t threads;
    };
    // In the last case the top level starts no thread and keeps the budget of 2, so it adds
    // 2^sqrt(2). Each half of depth 2 starts one thread and leaves a budget of 1, and its own
    // halves start one each, which makes 2 + 4 = 6 threads. With ln 1 = 0, a depth 1 part gives
    // 0^0 = 1 and a depth 2 part 2 * 1 + 1 = 3, hence the 6.
    const Case cases[] = {
        {0, 7, 2, std::log(7.0), 0},
        {1, 3, 0, 2 * std::log(3.0) + 1, 0},      // sequential, 0^0
        {1, 3, 4, 2 * std::log(3.0), 1},          // one thread, 0^sqrt(3)
        {2, 5, 1, 4 * std::log(5.0) + 3, 1},      // budget used up below the top
        {3, 1, 2, 6 + std::pow(2.0, std::sqrt(2.0)), 6},  // top level above the bound
    };
    for (const Case& c : cases) {
        ParallelLocalNode root(ColorString{'T', "#"});
        // The counter runs on from case to case and from test to test, so only the difference over
        // one call means anything.
        const uint64_t before = spawn_split_threads_started();
        EXPECT_DOUBLE_EQ(spawn_split_run(root, c.depth, c.bound, c.budget), c.result) << c.depth;
        EXPECT_EQ(spawn_split_threads_started() - before, c.threads) << c.depth;
        // Every frame is closed again.
        std::vector<std::string> items;
        flatten(root.get_tree(), 0, items);
        EXPECT_EQ(items, std::vector<std::string>{"0T#"}) << c.depth;
    }
}

TEST(SpawnSplit, ShapeOfTheTimingRunStartsThirtyThreads) {
    // Depth 28 with bound 26 and budget 4 splits like depth 6 with bound 4:
    // the top level runs its halves in turn, the next four levels start one
    // thread per split (2 * (1 + 2 + 4 + 8) = 30), deeper levels none.
    for (SpawnWorkload shape : {SpawnWorkload{6, 4, 4}, SpawnWorkload{7, 5, 4}}) {
        // The second shape moves depth and bound up by one together. Its threads start at depths 6
        // to 3 instead of 5 to 2, and the count stays 30.
        ParallelLocalNode root;
        const uint64_t before = spawn_split_threads_started();
        spawn_split_run(root, shape.depth, shape.sequential_bound, shape.budget);
        EXPECT_EQ(spawn_split_threads_started() - before, 30u) << shape.depth;
    }
}

// Records how the workload opens and closes its frames.
class RecordingNode final : public StatusNode {
public:
    // Each child gets the same log, so calls on different nodes line up in one sequence. The log
    // has no lock, so the workload recorded must stay on one thread.
    explicit RecordingNode(std::vector<std::string>& log) : log_(&log) {}
    StatusTree get_tree() override { return {}; }
    std::unique_ptr<StatusNode> make_node() override { return std::make_unique<RecordingNode>(*log_); }
    std::unique_ptr<StatusNode> make_node(ColorString label) override {
        log_->push_back(std::string("make ") + label.color + label.text);
        return std::make_unique<RecordingNode>(*log_);
    }
    // A workload that opened an iteration would get a null pointer here, so this node suits only
    // workloads made of plain nodes and frames.
    std::unique_ptr<StatusIteration> make_iteration(ColorString, uint64_t, int, char) override { return nullptr; }
    void update(int) override {}
    void pop_frame(StatusFrame& frame) override {
        // The frame's child count is logged before the clear, which drops all children of this
        // node and not only those of the popped frame.
        log_->push_back("pop " + std::to_string(frame.children().size()));
        children_.clear();
    }
    void push_text(ColorString text) override { log_->push_back(std::string("text ") + text.color + text.text); }
    void push_text(std::vector<ColorString>) override {}
    // The node takes over the child and hands back a plain pointer. Growth of the vector moves
    // only the owning pointers, so that address holds until a pop clears the list.
    StatusNode* push_node(std::unique_ptr<StatusNode>&& child) override {
        children_.push_back(std::move(child));
        return children_.back().get();
    }
    StatusIteration* push_node(std::unique_ptr<StatusIteration>&&) override { return nullptr; }

private:
    std::vector<std::string>* log_;
    std::vector<std::unique_ptr<StatusNode>> children_;
};

TEST(SpawnSplit, OpensTwoGreenHalvesThenAYellowFrameAndClosesThem) {
    std::vector<std::string> log;
    RecordingNode root(log);
    // A budget of 0 starts no threads, which keeps the order of the log fixed. The three frames
    // hold one node each and are all still open when the last one is made, so every pop follows
    // every make.
    spawn_split_run(root, 1, 0, 0);
    EXPECT_EQ(log, (std::vector<std::string>{"make G0", "make G1", "make Y-", "pop 1", "pop 1", "pop 1"}));
}

TEST(ParallelLocalNode, SnapshotsWhileThreadsChangeTheTree) {
    ParallelLocalNode root(ColorString{'T', "#"});
    std::atomic<bool> finished{false};
    // Depth 9 with bound 7 and budget 4 has the same distance between depth and bound as the
    // timing shape, so the tree is changed by many threads while this one reads it.
    std::thread work([&] {
        spawn_split_run(root, 9, 7, 4);
        finished = true;
    });
    uint64_t snapshots = 0;
    bool well_formed = true;
    // The body runs before the flag is tested, so there is one snapshot even if the work has
    // already ended.
    do {
        std::vector<std::string> items;
        flatten(root.get_tree(), 0, items);
        well_formed = well_formed && !items.empty() && items[0] == "0T#";
        for (size_t i = 1; i < items.size(); i++) {
            // Only the leading depth digits are cut: "3G0" becomes "G0", since the search stops at
            // the colour letter and leaves the digit of the text alone.
            const std::string text = items[i].substr(items[i].find_first_not_of("0123456789"));
            well_formed = well_formed && (text == "G0" || text == "G1" || text == "Y-");
        }
        snapshots++;
    } while (!finished);
    // A joinable std::thread that is destroyed ends the program, so the checks are gathered in a
    // flag and reported after the join.
    work.join();
    EXPECT_TRUE(well_formed);
    EXPECT_GE(snapshots, 1u);
}

TEST(ParallelLocalNode, FramesTakeOffWhatTheyPut) {
    ParallelLocalNode root(ColorString{'T', "#"});
    {
        StatusFrame frame(&root);
        frame.push_text(ColorString{'G', "a"});
        StatusNode* child = frame.push_node(root.make_node(ColorString{'Y', "b"}));
        child->push_text(ColorString{'R', "c"});
        std::vector<std::string> items;
        flatten(root.get_tree(), 0, items);
        // Text pushed through the frame lands on the root itself at depth 0, while text pushed on
        // the child follows the child's label at depth 1.
        EXPECT_EQ(items, (std::vector<std::string>{"0T#", "0Ga", "1Yb", "1Rc"}));
    }
    std::vector<std::string> items;
    flatten(root.get_tree(), 0, items);
    EXPECT_EQ(items, std::vector<std::string>{"0T#"});
}

TEST(ParallelLocalNode, PrintsOneIndentedLinePerNodeWithText) {
    StatusTree tree;
    tree.texts = {{'T', "#"}};
    StatusTree half0;
    half0.texts = {{'G', "0"}};
    StatusTree half1;
    half1.texts = {{'G', "1"}};
    StatusTree end;
    end.texts = {{'Y', "-"}};
    half1.children.push_back(end);
    // The middle child has no texts and must print nothing, not even an empty line. Depth sets the
    // indent, two spaces a level, so the "-" under the second half gets four.
    tree.children = {half0, StatusTree{}, half1};
    ConsoleCapture capture("", false);
    print_status_subtree(tree);
    EXPECT_EQ(capture.output(), "#\n  0\n  1\n    -\n");
}

// A monotonic clock that stands still until the first read and then jumps
// by the given nanoseconds.
std::atomic<int64_t> jump_ns{0};
std::atomic<int> monotonic_reads{0};
// fetch_add returns the count before the increment, so just the first caller sees 0. The time
// between that read and any later one is the whole jump, however many reads there are.
int64_t jumping_clock() { return monotonic_reads.fetch_add(1) == 0 ? 0 : jump_ns.load(); }

class ThreadSpawnTiming : public ClockTest {
protected:
    void SetUp() override {
        ClockTest::SetUp();
        monotonic_reads = 0;
        set_monotonic_clock_call(&jumping_clock);
    }
};

const char utilization_lines[] =
    "CPU Utilization:        Too Fast to Measure\n"
    "Multi-core Efficiency:  Too Fast to Measure\n"
    "\n";

TEST_F(ThreadSpawnTiming, WorkerPrintsTheWallTimeWithSixDecimals) {
    struct Case {
        int64_t ns;
        const char* text;
    };
    // The last case has a seventh decimal of 8, so 1.234567891 must be rounded to 1.234568;
    // cutting it off would give 1.234567.
    const Case cases[] = {{2'500'000'000, "2.500000"}, {3'000'000'000, "3.000000"}, {1'234'567'891, "1.234568"}};
    for (const Case& c : cases) {
        // Without this reset the second case would read the jump at its start as well as at its
        // end, and the elapsed time would be 0.
        monotonic_reads = 0;
        jump_ns = c.ns;
        ParallelLocalNode node(ColorString{'T', "#"});
        std::mutex mutex;
        std::atomic<bool> done{false};
        ConsoleCapture capture("", false);
        const uint64_t before = spawn_split_threads_started();
        ThreadSpawnWorker worker(node, mutex, done, SpawnWorkload{6, 4, 4});
        worker.run();
        EXPECT_EQ(capture.output(), std::string("Total Time: ") + c.text + "\n" + utilization_lines);
        EXPECT_TRUE(done.load());
        // All 30 threads come from the workload; the mutex is free again.
        EXPECT_EQ(spawn_split_threads_started() - before, 30u);
        EXPECT_TRUE(mutex.try_lock());
        mutex.unlock();
    }
}

TEST_F(ThreadSpawnTiming, DriverPrintsSnapshotsAndNeverSplitsTheResultLines) {
    jump_ns = 2'500'000'000;
    std::atomic<uint64_t> waits{0};
    ConsoleCapture capture("", false);
    // The callback stands in for the pause between snapshots. It counts the pauses and yields, so
    // the worker gets on without a real delay.
    run_thread_spawn_timing(SpawnWorkload{6, 4, 4}, [&] {
        waits++;
        std::this_thread::yield();
    });
    const std::string output = capture.output();
    const std::string separator = "======================\n";

    // One snapshot after every wait, each starting with the root's "#".
    uint64_t snapshots = 0;
    for (size_t at = output.find(separator); at != std::string::npos; at = output.find(separator, at + 1)) {
        EXPECT_EQ(output.compare(at + separator.size(), 2, "#\n"), 0) << output.substr(at, 80);
        snapshots++;
    }
    EXPECT_EQ(snapshots, waits.load());

    // The result lines come together, once.
    const std::string result = std::string("Total Time: 2.500000\n") + utilization_lines;
    // Finding the whole block as one string shows that no snapshot was printed between its lines.
    const size_t at = output.find(result);
    // The test must stop here if the block is missing, as npos + 1 wraps to 0 in the search that
    // follows.
    ASSERT_NE(at, std::string::npos) << output.substr(output.size() > 400 ? output.size() - 400 : 0);
    EXPECT_EQ(output.find("Total Time", at + 1), std::string::npos);
    EXPECT_TRUE(at == 0 || output.compare(at - 1, 1, "\n") == 0);
}

}  // namespace
}  // namespace kvp::test
