// The background thread that redraws the status block of a long parallel
// computation at a fixed interval, and the callback that pins a newly
// started worker thread to a set of cores.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/text_format.h"
#include "platform/parallel/thread_priority.h"

namespace kvp {

class StatusNode;

// The owner's one signal to the redraw thread. A signal given before the
// thread waits is never lost.
class CompletionLatch {
public:
    // Sets done and wakes the waiter.
    void signal();
    // Done, and the thread must not touch the console any more (the process
    // is ending).
    void abandon();
    // Waits on the monotonic clock until done or the timeout; returns done.
    bool wait_for(std::chrono::milliseconds timeout);
    bool done() const;
    bool abandoned() const;
    // Back to not done, for a new run of the thread.
    void reset();

private:
    mutable std::mutex mutex_;
    std::condition_variable signalled_;
    bool done_ = false;
    bool abandoned_ = false;
};

// One entry per status node (depth first, the root first), each the node's
// coloured text items.
using StatusSnapshot = std::vector<std::vector<ColorString>>;

// The node's tree flattened into lines.
StatusSnapshot take_status_snapshot(StatusNode& root);

// Draws the status block on the console and keeps what it drew last time.
// Called by the redraw thread only, with the console lock held.
class StatusBlockRenderer {
public:
    virtual ~StatusBlockRenderer() = default;
    virtual void draw(const StatusSnapshot& lines) = 0;
    virtual void end_frame() = 0;
    // Wipes the block from the console.
    virtual void clear() = 0;
};

// Builds the renderer of one run of the redraw thread from the line width,
// the blank line (width blanks and "\r") and the console print count when
// the thread started.
using StatusRendererFactory =
    std::function<std::unique_ptr<StatusBlockRenderer>(uint64_t width, const std::string& blank_line,
                                                       uint64_t print_count)>;

// The redraw side of a parallel status view: the root node that worker
// threads update, the block's width, the redraw interval and the latch.
class ParallelConsoleStatus {
public:
    // `print_count` reads the console's print counter (none: 0).
    ParallelConsoleStatus(StatusNode& root, uint64_t width, uint64_t interval_ms, StatusRendererFactory make_renderer,
                          std::function<uint64_t()> print_count = {});
    // Stops the thread first: it never outlives the view.
    ~ParallelConsoleStatus();

    ParallelConsoleStatus(const ParallelConsoleStatus&) = delete;
    ParallelConsoleStatus& operator=(const ParallelConsoleStatus&) = delete;

    // Starts the redraw thread; nothing when it already runs.
    void start();
    // Signals the latch and joins the thread, which clears the block first.
    // Nothing when it does not run.
    void stop();
    bool running() const { return thread_.joinable(); }

    // The body of the redraw thread. A failure is reported under the console
    // lock and ends the program with exit code 1.
    void thread_loop();

    CompletionLatch& latch() { return latch_; }
    StatusNode& root() const { return *root_; }
    uint64_t width() const { return width_; }
    uint64_t interval_ms() const { return interval_ms_; }

private:
    void redraw_until_done();
    // Abandons and joins every running redraw thread; runs at process exit,
    // before the static objects the threads use are destroyed.
    static void stop_all_at_exit();

    StatusNode* root_;
    uint64_t width_;
    uint64_t interval_ms_;
    StatusRendererFactory make_renderer_;
    std::function<uint64_t()> print_count_;
    CompletionLatch latch_;
    std::thread thread_;
    std::mutex start_stop_;
};

// What a worker thread applies to itself when it starts.
struct ThreadPinning {
    CoreSet cores;
    bool pin = false;
};

// Flag clear: nothing. Otherwise applies the mask to the calling thread; a
// refusal prints "Failed to set thread affinity: " and the mask as a
// hexadecimal number ("0xf0"), and the thread goes on unpinned.
void pin_thread_to_cores(const ThreadPinning& pinning);

// The mask as one hexadecimal number, highest word first: "0x0", "0xf0".
std::string core_mask_hex(const CoreSet& mask);

}  // namespace kvp
