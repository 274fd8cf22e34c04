// Far numbers for the swap-mode tests: words in an array of the tests'
// in-memory far memory, with a spy on every transfer, the words a far view
// holds read back, a launcher that runs background transfers on the
// calling thread, and guarded I/O buffers for far contexts.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstring>
#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <vector>

#include <gtest/gtest.h>

#include "core/exceptions.h"
#include "farmemory/in_memory_far.h"
#include "numbers/swap_context.h"
#include "numbers/swap_float.h"
#include "platform/parallel/async_launcher.h"
#include "support/guarded_block.h"

namespace kvp::test {

// Guarded I/O buffers for far-memory contexts, each alive as long as the set.
class GuardedBuffers {
public:
    // `base` with a new guarded buffer of `bytes`.
    SwapContext with_buffer(SwapContext base, uint64_t bytes) {
        blocks_.push_back(std::make_unique<GuardedBlock>(bytes));
        base.buffer = blocks_.back()->data();
        base.memory_bytes = bytes;
        return base;
    }
    bool guards_intact() const {
        for (const auto& b : blocks_)
            if (!b->guards_intact()) return false;
        return true;
    }

private:
    std::vector<std::unique_ptr<GuardedBlock>> blocks_;
};

// One transfer as the spy saw it.
struct Transfer {
    bool store;
    uint64_t offset;
    uint64_t bytes;
};

// A far array made by an allocator whose hook records every transfer.
class SpiedFarArray {
public:
    explicit SpiedFarArray(uint64_t bytes) {
        allocator_.set_failure_hook([this](const InMemoryFarArray&, bool store, uint64_t offset, uint64_t size) {
            std::lock_guard<std::mutex> lock(mutex_);
            transfers_.push_back(Transfer{store, offset, size});
        });
        array_ = allocator_.create_array(bytes);
    }
    InMemoryFarArray& far() { return *array_; }
    InMemoryFarAllocator& allocator() { return allocator_; }

    template <typename W>
    void put(const std::vector<W>& words, uint64_t offset) {
        if (!words.empty()) array_->store(words.data(), offset, words.size() * sizeof(W));
        clear();
    }
    template <typename W>
    std::vector<W> get(uint64_t offset, uint64_t n) {
        std::vector<W> words(n);
        std::memcpy(words.data(), array_->data() + offset, n * sizeof(W));
        return words;
    }
    void clear() {
        std::lock_guard<std::mutex> lock(mutex_);
        transfers_.clear();
    }
    // The sizes of the loads (or stores) in their order.
    std::vector<uint64_t> sizes(bool stores) {
        std::lock_guard<std::mutex> lock(mutex_);
        std::vector<uint64_t> out;
        for (const Transfer& t : transfers_)
            if (t.store == stores) out.push_back(t.bytes);
        return out;
    }
    uint64_t count() {
        std::lock_guard<std::mutex> lock(mutex_);
        return transfers_.size();
    }

private:
    InMemoryFarAllocator allocator_;
    std::unique_ptr<InMemoryFarArray> array_;
    std::mutex mutex_;
    std::vector<Transfer> transfers_;
};

// A view of n words stored at byte `offset` of the array.
template <typename W>
SwapFloat<W> far_view(SpiedFarArray& a, const std::vector<W>& words, uint64_t offset, int64_t exp, uint8_t sign,
                      uint64_t spare = 0) {
    a.put(words, offset);
    return SwapFloat<W>{&a.far(), offset, words.size(), exp, sign, words.size() + spare};
}

// The L words of a view.
template <typename W>
std::vector<W> view_words(const SwapFloat<W>& x) {
    std::vector<W> w(x.L);
    if (x.L != 0) x.data->load(w.data(), x.T, x.L * sizeof(W));
    return w;
}

// Starts each job as the default launcher does and counts the jobs started
// and those that have ended.
class CountingLauncher final : public AsyncLauncher {
public:
    void dispatch(AsyncSlot& slot, const std::function<void()>& job) override {
        started++;
        AsyncLauncher::dispatch(slot, [this, job] {
            struct Ended {
                std::atomic<uint64_t>& count;
                ~Ended() { count++; }
            } ended{finished};
            job();
        });
    }
    // Jobs started and not yet ended.
    uint64_t running() const { return started.load() - finished.load(); }

    std::atomic<uint64_t> started{0};
    std::atomic<uint64_t> finished{0};
};

// For each n-th transfer in `failing`: n words of W in an in-memory far
// array whose n-th transfer fails, streamed by `run` over a scan context of
// `context` with a counting launcher; the failure must raise FileException
// from the run, after background jobs started, with none left running.
template <typename W>
void expect_failed_transfers_raise(const SwapContext& context, const std::vector<W>& words,
                                   std::initializer_list<uint64_t> failing,
                                   const std::function<void(const SwapScanContext&, FarMemory&)>& run) {
    const uint64_t bytes = words.size() * sizeof(W);
    for (uint64_t n : failing) {
        SCOPED_TRACE(n);
        InMemoryFarAllocator allocator;
        std::unique_ptr<InMemoryFarArray> array = allocator.create_array(bytes);
        array->store(words.data(), 0, bytes);
        allocator.fail_transfer(n);
        CountingLauncher launcher;
        SwapScanContext scan = scan_context(context);
        scan.launcher = &launcher;
        EXPECT_THROW(run(scan, *array), FileIO::FileException);
        EXPECT_GT(launcher.started.load(), 0u);
        EXPECT_EQ(launcher.running(), 0u);
    }
}

// Runs each background job at once on the calling thread and hands the slot
// a finished waiter; counts the jobs.
class InlineLauncher final : public AsyncLauncher {
public:
    void dispatch(AsyncSlot& slot, const std::function<void()>& job) override {
        slot.complete();
        std::promise<void> done;
        try {
            job();
            done.set_value();
        } catch (...) {
            done.set_exception(std::current_exception());
        }
        slot.emplace<FutureWaiter>(done.get_future());
        jobs++;
    }
    uint64_t jobs = 0;
};

}  // namespace kvp::test
