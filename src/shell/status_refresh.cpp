#include "shell/status_refresh.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>

#include "core/console.h"
#include "core/console_io.h"
#include "core/fatal.h"
#include "platform/system/status_nodes.h"

namespace kvp {

// CompletionLatch

void CompletionLatch::signal() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        done_ = true;
    }
    signalled_.notify_all();
}

void CompletionLatch::abandon() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        done_ = true;
        abandoned_ = true;
    }
    signalled_.notify_all();
}

bool CompletionLatch::wait_for(std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(mutex_);
    // Condition variables wait on the steady clock.
    return signalled_.wait_for(lock, timeout, [this] { return done_; });
}

bool CompletionLatch::done() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return done_;
}

bool CompletionLatch::abandoned() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return abandoned_;
}

void CompletionLatch::reset() {
    std::lock_guard<std::mutex> lock(mutex_);
    done_ = false;
    abandoned_ = false;
}

// Snapshot

namespace {

void flatten(const StatusTree& tree, StatusSnapshot& lines) {
    lines.push_back(tree.texts);
    for (const StatusTree& child : tree.children) flatten(child, lines);
}

}  // namespace

StatusSnapshot take_status_snapshot(StatusNode& root) {
    StatusSnapshot lines;
    flatten(root.get_tree(), lines);
    return lines;
}

// ParallelConsoleStatus

namespace {

// Redraw threads that run now. A process that ends while one runs stops it
// from an exit handler, so no thread draws while static objects go away.
std::mutex& registry_mutex() {
    static std::mutex mutex;
    return mutex;
}

std::vector<ParallelConsoleStatus*>& registry() {
    static std::vector<ParallelConsoleStatus*> running;
    return running;
}

// The console lock, or an unowned lock once the latch is abandoned: the
// thread that ends the process may hold the console lock for good, and the
// redraw thread must still finish.
std::unique_lock<std::mutex> lock_console(const CompletionLatch& latch) {
    std::unique_lock<std::mutex> lock(console_mutex, std::defer_lock);
    while (!lock.try_lock()) {
        if (latch.abandoned()) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return lock;
}

}  // namespace

ParallelConsoleStatus::ParallelConsoleStatus(StatusNode& root, uint64_t width, uint64_t interval_ms,
                                             StatusRendererFactory make_renderer,
                                             std::function<uint64_t()> print_count)
    : root_(&root),
      width_(width),
      interval_ms_(interval_ms),
      make_renderer_(std::move(make_renderer)),
      print_count_(std::move(print_count)) {}

ParallelConsoleStatus::~ParallelConsoleStatus() { stop(); }

void ParallelConsoleStatus::start() {
    std::lock_guard<std::mutex> guard(start_stop_);
    std::lock_guard<std::mutex> lock(registry_mutex());
    if (std::find(registry().begin(), registry().end(), this) != registry().end()) return;

    static const bool hooked = [] {
        // Built before the hook is registered, so it is destroyed after the
        // hook has run.
        ConsoleIO::stdio_backend();
        std::atexit(stop_all_at_exit);
        return true;
    }();
    (void)hooked;

    latch_.reset();
    registry().reserve(registry().size() + 1);
    thread_ = std::thread(&ParallelConsoleStatus::thread_loop, this);
    registry().push_back(this);
}

void ParallelConsoleStatus::stop() {
    std::lock_guard<std::mutex> guard(start_stop_);
    {
        std::lock_guard<std::mutex> lock(registry_mutex());
        auto found = std::find(registry().begin(), registry().end(), this);
        // Not there: never started, already stopped, or joined at exit.
        if (found == registry().end()) return;
        registry().erase(found);
    }
    latch_.signal();
    thread_.join();
}

void ParallelConsoleStatus::stop_all_at_exit() {
    std::lock_guard<std::mutex> lock(registry_mutex());
    for (ParallelConsoleStatus* view : registry()) {
        view->latch_.abandon();
        view->thread_.join();
    }
    registry().clear();
}

void ParallelConsoleStatus::redraw_until_done() {
    std::string blank_line(width_, ' ');
    blank_line += '\r';
    std::unique_ptr<StatusBlockRenderer> renderer =
        make_renderer_(width_, blank_line, print_count_ ? print_count_() : 0);

    const std::chrono::milliseconds interval(interval_ms_);
    while (!latch_.wait_for(interval)) {
        StatusSnapshot lines = take_status_snapshot(*root_);
        std::unique_lock<std::mutex> lock = lock_console(latch_);
        if (!lock.owns_lock()) return;
        renderer->draw(lines);
        lines.clear();
        renderer->end_frame();
    }
    if (latch_.abandoned()) return;
    std::unique_lock<std::mutex> lock = lock_console(latch_);
    if (!lock.owns_lock()) return;
    renderer->clear();
}

void ParallelConsoleStatus::thread_loop() {
    std::string report;
    try {
        redraw_until_done();
        return;
    } catch (const std::exception& e) {
        report = std::string("Exception thrown from ParallelConsoleStatus: ") + e.what();
    } catch (...) {
        report = "Unknown exception thrown from ParallelConsoleStatus.";
    }
    // Kept until the process has ended, so any other failing thread stays
    // silent.
    std::unique_lock<std::mutex> lock = lock_console(latch_);
    if (!lock.owns_lock()) return;  // the process is ending already
    Console::print_warning(report);
    exit_program(1);
}

// Pinning

std::string core_mask_hex(const CoreSet& mask) {
    const uint64_t count = mask.bytes() / 8;
    std::string text = "0x";
    bool started = false;
    char digits[17];
    for (uint64_t i = count; i-- > 0;) {
        uint64_t word = mask.words()[i];
        if (!started) {
            if (word == 0 && i > 0) continue;
            std::snprintf(digits, sizeof digits, "%llx", static_cast<unsigned long long>(word));
            started = true;
        } else {
            std::snprintf(digits, sizeof digits, "%016llx", static_cast<unsigned long long>(word));
        }
        text += digits;
    }
    if (!started) text += '0';
    return text;
}

void pin_thread_to_cores(const ThreadPinning& pinning) {
    if (!pinning.pin) return;
    if (bind_calling_thread(pinning.cores)) return;
    std::lock_guard<std::mutex> lock(console_mutex);
    Console::print_warning("Failed to set thread affinity: " + core_mask_hex(pinning.cores));
}

}  // namespace kvp
