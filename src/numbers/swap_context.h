// The records every swap-mode operation runs on, and its progress guard.
//
// `SwapContext` is what every swap-mode planner and operation receives from
// its caller. Planners read its first three words: the far-memory resource
// far products are sized against, the memory budget and the task count.
// Running operations read the rest as well: the I/O buffer every far
// transfer bounces through (the budget is its size), the Parallelizer, the
// transform tables passed on to far products, the allocator new far
// numbers come from, the computation's event log (null: none) and the far
// memory's bytes per seek, below which far transforms make no strided
// transfer and by which a far product's window is finished in memory or not
// (its tuning's "BytesPerSeek"; at least 4096). One running
// operation owns it at a time.
//
// `SwapScanContext` is what a streaming operation cuts its chunks from: the
// I/O buffer, its size, the task count, the Parallelizer and the launcher of
// its background transfers, and the transform tables a far transform run
// through it reads. It lives on the caller's stack for one operation;
// `scan_context` makes it from a SwapContext with the default launcher.
//
// `StatusScope` shows an operation's progress on a status node (none: nothing
// is shown) and takes off what it pushed when it ends.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "platform/system/status_nodes.h"

namespace kvp {

class AsyncLauncher;
class EventLog;
class FileAllocator;
class Parallelizer;
class TransformTableSet;

struct SwapContext {
    const FileAllocator* far = nullptr;  // the far-memory resource handed to far products
    uint64_t memory_bytes = 0;          // ordinary memory the computation may use: the I/O buffer's bytes
    uint64_t tasks = 1;                 // 0 is read as 1
    void* buffer = nullptr;             // the I/O buffer, word-aligned
    Parallelizer* parallelizer = nullptr;  // null: the calling thread alone
    TransformTableSet* tables = nullptr;
    FileAllocator* far_allocator = nullptr;  // the storage of new far numbers comes from here
    EventLog* event_log = nullptr;
    uint64_t seek_bytes = 4096;

    uint64_t task_count() const { return tasks == 0 ? 1 : tasks; }
};

struct SwapScanContext {
    const SwapContext* origin = nullptr;  // the context it was made from (may be null); its seek bytes are read
    uint64_t buffer_bytes = 0;
    uint64_t tasks = 1;
    void* buffer = nullptr;  // word-aligned; one area or two halves
    Parallelizer* parallelizer = nullptr;
    AsyncLauncher* launcher = nullptr;
    TransformTableSet* tables = nullptr;  // the far transforms' tables, passed through
};

// The launcher that starts each background transfer on a thread of its own.
AsyncLauncher& default_async_launcher();

// The scan context of a SwapContext: its I/O buffer, tasks and Parallelizer,
// with the default launcher.
SwapScanContext scan_context(const SwapContext& context);

class StatusScope {
public:
    explicit StatusScope(StatusNode* node) : node_(node) {
        if (node_ != nullptr) frame_.emplace(node_);
    }
    StatusScope(const StatusScope&) = delete;
    StatusScope& operator=(const StatusScope&) = delete;

    StatusNode* node() const { return node_; }

    // A progress iteration on the node, owned by the node until the scope
    // ends; null (and nothing done) without a node. The swap-mode operations
    // pass an empty label, their word count, 0 and 'G'.
    StatusIteration* push_iteration(ColorString label, uint64_t total, int mode, char color) {
        if (node_ == nullptr) return nullptr;
        return frame_->push_node(node_->make_iteration(std::move(label), total, mode, color));
    }
    // A label frame, then a refresh of the node (not forced).
    void push_text(ColorString text) {
        if (node_ == nullptr) return;
        frame_->push_text(std::move(text));
        node_->update(0);
    }

private:
    StatusNode* node_;
    std::optional<StatusFrame> frame_;
};

// Adds `words` to the iteration and asks it to refresh; nothing for null.
inline void advance_iteration(StatusIteration* iteration, uint64_t words) {
    if (iteration == nullptr) return;
    iteration->add_completed(words);
    iteration->update(0);
}

}  // namespace kvp
