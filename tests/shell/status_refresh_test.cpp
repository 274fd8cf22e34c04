/*
 * Tests the thread that redraws a block of status lines, and the callback that pins a thread to
 * cores. A fake node supplies the status tree and can signal the view's latch or throw, while a
 * fake renderer records or prints what the view asks of it. The view takes a snapshot of the node
 * at each interval and passes it to the renderer, then clears the block when its latch is
 * signalled. Node and log are shared between the test and the redraw thread, so both are guarded
 * by a mutex and must outlive the view.
 */
#include "shell/status_refresh.h"

#include <gtest/gtest.h>

#include <sched.h>
#include <unistd.h>

#include <condition_variable>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "console_capture.h"
#include "core/console.h"
#include "core/fatal.h"
#include "core/raise.h"
#include "platform/system/status_nodes.h"
#include "support/thread_cores.h"

namespace kvp {
namespace {

// What the redraw thread did, in order.
class RedrawLog {
public:
    // Called from the redraw thread while the test thread may be reading, hence the lock.
    void add(std::string event) {
        std::lock_guard<std::mutex> lock(mutex_);
        events_.push_back(std::move(event));
    }
    // Returns a copy, so the caller can compare it without holding the lock.
    std::vector<std::string> events() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return events_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> events_;
};

class LoggingRenderer final : public StatusBlockRenderer {
public:
    explicit LoggingRenderer(RedrawLog& log) : log_(log) {}
    // The end of the renderer is an event too, which lets the tests see that it is destroyed after
    // the clear.
    ~LoggingRenderer() override { log_.add("destroyed"); }
    // Flattens a snapshot into one string: " |" opens each line, and every item is its colour
    // letter followed by its text. A line without items leaves a bare " |".
    void draw(const StatusSnapshot& lines) override {
        std::string event = "draw";
        for (const auto& line : lines) {
            event += " |";
            for (const ColorString& item : line) event += std::string(1, item.color) + item.text;
        }
        log_.add(event);
    }
    void end_frame() override { log_.add("end"); }
    void clear() override { log_.add("clear"); }

private:
    RedrawLog& log_;
};

// Records the arguments the view passes, so the tests can check the blank line: as many spaces as
// the width, then a carriage return. The log is captured by reference.
StatusRendererFactory logging_factory(RedrawLog& log) {
    return [&log](uint64_t width, const std::string& blank_line, uint64_t print_count) {
        log.add("make " + std::to_string(width) + " '" + blank_line + "' " + std::to_string(print_count));
        return std::make_unique<LoggingRenderer>(log);
    };
}

// A polled node with a fixed tree. Its snapshot calls are counted; the one
// numbered `signal_at` wakes the test and signals the view's latch (when a
// view is set).
class PolledNode final : public StatusNode {
public:
    StatusTree tree;
    ParallelConsoleStatus* view = nullptr;
    // Left at 0 it never matches, because the first snapshot is already number 1.
    uint64_t signal_at = 0;
    std::function<void()> fail;

    StatusTree get_tree() override {
        // Throws before the lock is taken and before the call is counted.
        if (fail) fail();
        std::lock_guard<std::mutex> lock(mutex_);
        if (++snapshots_ == signal_at) {
            // The latch is signalled from within the snapshot, so the frame being prepared is
            // still drawn and the view stops after exactly `signal_at` frames, independent of
            // timing.
            if (view != nullptr) view->latch().signal();
            reached_.notify_all();
        }
        return tree;
    }
    void wait_for_signal() {
        std::unique_lock<std::mutex> lock(mutex_);
        // The test is on the count and not on the wake-up alone, so a snapshot taken before this
        // wait began is not missed.
        reached_.wait(lock, [this] { return snapshots_ >= signal_at; });
    }
    uint64_t snapshots() {
        std::lock_guard<std::mutex> lock(mutex_);
        return snapshots_;
    }

    // The rest of the interface is there only so that the class can be instantiated; these tests
    // need nothing but get_tree().
    std::unique_ptr<StatusNode> make_node() override { return nullptr; }
    std::unique_ptr<StatusNode> make_node(ColorString) override { return nullptr; }
    std::unique_ptr<StatusIteration> make_iteration(ColorString, uint64_t, int, char) override { return nullptr; }
    void update(int) override {}
    void pop_frame(StatusFrame&) override {}
    void push_text(ColorString) override {}
    void push_text(std::vector<ColorString>) override {}
    StatusNode* push_node(std::unique_ptr<StatusNode>&&) override { return nullptr; }
    StatusIteration* push_node(std::unique_ptr<StatusIteration>&&) override { return nullptr; }

private:
    std::mutex mutex_;
    std::condition_variable reached_;
    uint64_t snapshots_ = 0;
};

// Four nodes: the root with two items, its child "a" with a child "b" of its own, and a second
// child without text.
StatusTree two_level_tree() {
    StatusTree tree;
    tree.texts = {{'T', "Sum"}, {'G', " 50 %"}};
    StatusTree first;
    first.texts = {{'w', "a"}};
    StatusTree inner;
    inner.texts = {{'Y', "b"}};
    first.children.push_back(inner);
    StatusTree second;
    tree.children = {first, second};
    return tree;
}

TEST(StatusRefreshTest, SnapshotListsEveryNodeDepthFirst) {
    PolledNode node;
    node.tree = two_level_tree();
    StatusSnapshot lines = take_status_snapshot(node);
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0].size(), 2u);
    EXPECT_EQ(lines[0][1].text, " 50 %");
    EXPECT_EQ(lines[1][0].text, "a");
    EXPECT_EQ(lines[2][0].text, "b");
    // A node without text still takes up a line, so the block's height follows the number of
    // nodes.
    EXPECT_TRUE(lines[3].empty());
}

TEST(StatusRefreshTest, RedrawsEachIntervalUntilTheLatchThenClears) {
    RedrawLog log;
    PolledNode node;
    node.tree = two_level_tree();
    node.signal_at = 3;
    ParallelConsoleStatus view(node, 6, 1, logging_factory(log), [] { return uint64_t(42); });
    // Set after construction because the view needs the node first, and before start() because the
    // redraw thread reads it.
    node.view = &view;

    view.start();
    EXPECT_TRUE(view.running());
    // Without this wait, stop() could end the thread before the third frame.
    node.wait_for_signal();
    view.stop();
    EXPECT_FALSE(view.running());

    const std::string frame = "draw |TSumG 50 % |wa |Yb |";
    // The print count 42 comes from the function given to the view. Three equal frames follow,
    // each closed by "end", and the clear comes once, after the last.
    EXPECT_EQ(log.events(), (std::vector<std::string>{"make 6 '      \r' 42", frame, "end", frame, "end", frame, "end",
                                                      "clear", "destroyed"}));
    EXPECT_EQ(node.snapshots(), 3u);
}

TEST(StatusRefreshTest, ALatchAlreadyDoneGivesNoRedraw) {
    RedrawLog log;
    PolledNode node;
    ParallelConsoleStatus view(node, 4, 1000, logging_factory(log));
    view.latch().signal();
    // Runs the loop in the test's own thread, with no second thread involved. The renderer is made
    // and cleared all the same, but the node is never asked for a snapshot. Without a count
    // function the print count is 0.
    view.thread_loop();
    EXPECT_EQ(log.events(), (std::vector<std::string>{"make 4 '    \r' 0", "clear", "destroyed"}));
    EXPECT_EQ(node.snapshots(), 0u);
}

TEST(StatusRefreshTest, StopsCleanlyAndCanRunAgain) {
    RedrawLog log;
    PolledNode node;
    {
        // A long interval: only the stop ends the wait.
        ParallelConsoleStatus view(node, 2, 3600 * 1000, logging_factory(log));
        view.stop();  // not running: nothing
        view.start();
        view.start();  // already running: nothing
        view.stop();
        view.stop();
        EXPECT_EQ(log.events(), (std::vector<std::string>{"make 2 '  \r' 0", "clear", "destroyed"}));

        // A stopped view starts afresh; destroying it stops the thread.
        view.start();
    }
    // Each run logs make, clear and destroyed, so two runs give 6 events. No snapshot in either
    // shows that the view waits out an interval before its first frame.
    EXPECT_EQ(log.events().size(), 6u);
    EXPECT_EQ(log.events().back(), "destroyed");
    EXPECT_EQ(node.snapshots(), 0u);
}

// Steps on by one character, so overlapping matches would be counted too.
size_t count_of(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) count++;
    return count;
}

// Waits in the main thread for the redraw thread to end the process.
[[noreturn]] void wait_for_the_end() {
    // pause() returns after a handled signal, hence the loop.
    for (;;) ::pause();
}

TEST(StatusRefreshTest, AFailureInTheThreadEndsTheProgramWithOneReport) {
    struct Case {
        const char* name;
        std::function<void()> fail;
        const char* report;
    };
    // Only a std::exception has its text reported. The family exception gets the same general line
    // as a thrown int, and its own message is not shown.
    const Case cases[] = {
        {"standard exception", [] { throw std::runtime_error("node lost"); },
         "Exception thrown from ParallelConsoleStatus: node lost"},
        {"family exception", [] { throw_invalid_parameters("Snapshot", "Bad node."); },
         "Unknown exception thrown from ParallelConsoleStatus."},
        {"anything else", [] { throw 3; }, "Unknown exception thrown from ParallelConsoleStatus."},
    };
    for (const Case& c : cases) {
        test::ChildResult result = test::run_in_child([&c] {
            RedrawLog log;
            PolledNode node;
            node.fail = c.fail;
            ParallelConsoleStatus view(node, 10, 1, logging_factory(log));
            view.start();
            wait_for_the_end();
        });
        EXPECT_EQ(result.exit_code, 1) << c.name;
        // Counts the part common to both report forms, so a second report of either kind would
        // fail; the next check then tells which form it was.
        EXPECT_EQ(count_of(result.output, "thrown from ParallelConsoleStatus"), 1u) << c.name << "\n" << result.output;
        EXPECT_EQ(count_of(result.output, c.report), 1u) << c.name << "\n" << result.output;
    }
}

// A renderer that writes to the console, to see that nothing is written
// once the process has begun to end.
class ConsoleRenderer final : public StatusBlockRenderer {
public:
    ~ConsoleRenderer() override { Console::print("gone\n", ' '); }
    void draw(const StatusSnapshot&) override { Console::print("frame\n", ' '); }
    void end_frame() override {}
    void clear() override { Console::print("cleared\n", ' '); }
};

TEST(StatusRefreshTest, TheProgramEndsWhileTheThreadRuns) {
    for (bool hold_console : {false, true}) {
        test::ChildResult result = test::run_in_child([hold_console] {
            PolledNode node;
            node.signal_at = 2;
            ParallelConsoleStatus view(node, 10, 1, [](uint64_t, const std::string&, uint64_t) {
                return std::make_unique<ConsoleRenderer>();
            });
            view.start();
            // Two snapshots taken: the thread is drawing. It is never stopped:
            // the exit has to.
            node.wait_for_signal();
            // Holding the console keeps frames from being drawn while "ending" is printed. In the
            // second round the lock is never released here, so the exit has to succeed while the
            // redraw thread cannot draw.
            console_mutex.lock();
            Console::print("ending\n", ' ');
            if (!hold_console) console_mutex.unlock();
            exit_program(0);
        });
        EXPECT_EQ(result.exit_code, 0) << hold_console;
        size_t end = result.output.find("ending\n");
        ASSERT_NE(end, std::string::npos) << hold_console;
        // 7 is the length of "ending\n".
        std::string after = result.output.substr(end + 7);
        // exit_program resets the colours on its way out.
        const std::string reset = "\x1b[39;49m";
        // The resets are removed wherever they stand, so that only the renderer's own output is
        // left to compare.
        for (size_t at = after.find(reset); at != std::string::npos; at = after.find(reset)) after.erase(at, reset.size());
        // Frames may still come until the exit handlers run; then the thread
        // ends (its renderer goes) before the process does. An abandoned
        // thread never clears, and with the console held it cannot draw.
        ASSERT_GE(after.size(), 5u) << result.output;
        EXPECT_EQ(after.substr(after.size() - 5), "gone\n") << result.output;
        after.resize(after.size() - 5);
        if (hold_console) {
            // The console was locked before "ending" and not released, so not a single frame may
            // follow it.
            EXPECT_EQ(after, "") << result.output;
        } else {
            // "frame\n" has 6 characters, so the sizes agree only if the rest consists of whole
            // frames: 3 frames make 18 characters. No frames at all also passes.
            EXPECT_EQ(count_of(after, "frame\n") * 6, after.size()) << after;
        }
        EXPECT_EQ(count_of(result.output, "cleared"), 0u) << result.output;
    }
}

// ---- pinning callback ----

using test::calling_thread_cores;

// Runs the callback at the start of a new thread; returns that thread's
// cores afterwards.
std::set<uint64_t> start_pinned_thread(const ThreadPinning& pinning) {
    std::set<uint64_t> cores;
    std::thread worker([&] {
        pin_thread_to_cores(pinning);
        cores = calling_thread_cores();
    });
    // The join comes before the read of `cores`, which the worker writes without a lock.
    worker.join();
    return cores;
}

ThreadPinning pinning_of(uint64_t core, bool pin) {
    // The set gets just enough room for the highest index, so core 5 needs a size of 6. Toggling
    // the core in the new set switches it on.
    ThreadPinning pinning{CoreSet(core + 1), pin};
    pinning.cores.toggle(core);
    return pinning;
}

TEST(StatusRefreshTest, PinningCallbackAppliesTheSetOrWarns) {
    const std::set<uint64_t> allowed = calling_thread_cores();
    ASSERT_FALSE(allowed.empty());
    // Taken from the cores this process may use, not assumed to be 0, so the test also works where
    // the allowed set is restricted.
    const uint64_t last = *allowed.rbegin();
    test::ConsoleCapture console("", false);

    EXPECT_EQ(start_pinned_thread(pinning_of(last, true)), std::set<uint64_t>{last});
    EXPECT_EQ(console.take(), "");

    // No processor 1000 exists: the set would be refused, but a clear flag
    // never asks.
    EXPECT_EQ(start_pinned_thread(pinning_of(1000, false)), allowed);
    EXPECT_EQ(console.take(), "");

    // A refused set leaves the thread running on the cores it had, and only a warning is printed.
    EXPECT_EQ(start_pinned_thread(pinning_of(1000, true)), allowed);
    // Core 1000 is bit 40 of word 15, since 15 * 64 + 40 = 1000. Bit 40 prints as 1 and ten zeros,
    // and the 15 lower words follow with 16 zeros each.
    EXPECT_EQ(console.take(),
              "\nFailed to set thread affinity: 0x10000000000" + std::string(15 * 16, '0') + "\n");
    // Pinning applies to the calling thread alone, so the test's own thread keeps its cores.
    EXPECT_EQ(calling_thread_cores(), allowed);
}

// Cores 4 to 7 give 0xf0. Words below the highest used one are padded to 16 digits, so cores 64
// and 3 print as 1, fifteen zeros and 8. Empty words at the top are left out, and an empty set is
// still "0x0".
TEST(StatusRefreshTest, MaskAsOneHexadecimalNumber) {
    CoreSet high(8);
    for (uint64_t core : {4, 5, 6, 7}) high.toggle(core);
    CoreSet two_words(128);
    two_words.toggle(64);
    two_words.toggle(3);
    CoreSet top_empty(192);
    top_empty.toggle(0);
    EXPECT_EQ(core_mask_hex(high), "0xf0");
    EXPECT_EQ(core_mask_hex(CoreSet(64)), "0x0");
    EXPECT_EQ(core_mask_hex(two_words), "0x10000000000000008");
    EXPECT_EQ(core_mask_hex(top_empty), "0x1");
}

}  // namespace
}  // namespace kvp
