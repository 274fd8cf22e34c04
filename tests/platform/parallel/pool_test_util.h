// Small pieces shared by the tests of the pools, queues and task arrays.
#pragma once

#include <pthread.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/parallel/parallel_framework.h"

namespace kvp::test {

// A task from a callable.
class FnTask final : public ParallelTask {
public:
    explicit FnTask(std::function<void(uint64_t)> fn) : fn_(std::move(fn)) {}
    void run(uint64_t index) override { fn_(index); }

private:
    std::function<void(uint64_t)> fn_;
};

// Counts how often each index of [0, size) ran.
class IndexCounter {
public:
    explicit IndexCounter(uint64_t size) : counts_(new std::atomic<uint64_t>[size]), size_(size) {
        for (uint64_t i = 0; i < size; i++) counts_[i] = 0;
    }
    void hit(uint64_t i) { counts_[i].fetch_add(1); }
    uint64_t at(uint64_t i) const { return counts_[i].load(); }
    // True when exactly the indices of [start, end) ran, once each.
    bool exactly(uint64_t start, uint64_t end) const {
        for (uint64_t i = 0; i < size_; i++) {
            uint64_t want = (i >= start && i < end) ? 1 : 0;
            if (counts_[i].load() != want) return false;
        }
        return true;
    }

private:
    std::unique_ptr<std::atomic<uint64_t>[]> counts_;
    uint64_t size_;
};

// A gate that threads wait at until it is opened.
class Gate {
public:
    void open() {
        std::lock_guard<std::mutex> lock(mutex_);
        open_ = true;
        condition_.notify_all();
    }
    void wait() {
        std::unique_lock<std::mutex> lock(mutex_);
        condition_.wait(lock, [this] { return open_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable condition_;
    bool open_ = false;
};

// While this lives every new thread is refused for real: the default stack
// of a new thread is larger than the address space, so its mapping fails.
class NoNewThreads {
public:
    NoNewThreads() {
        EXPECT_EQ(pthread_getattr_default_np(&m_saved), 0);
        pthread_attr_t huge;
        pthread_attr_init(&huge);
        EXPECT_EQ(pthread_attr_setstacksize(&huge, size_t(1) << 50), 0);
        EXPECT_EQ(pthread_setattr_default_np(&huge), 0);
        pthread_attr_destroy(&huge);
    }
    ~NoNewThreads() {
        pthread_setattr_default_np(&m_saved);
        pthread_attr_destroy(&m_saved);
    }
    NoNewThreads(const NoNewThreads&) = delete;
    NoNewThreads& operator=(const NoNewThreads&) = delete;

private:
    pthread_attr_t m_saved;
};

// Sum of 0..n-1 by nested pairs and ranges: each level splits its range into
// a pair of halves, and each half runs a small range. Exercises nesting deep
// enough to keep every worker busy.
inline void nested_sum(Parallelizer& p, uint64_t lo, uint64_t hi, std::atomic<uint64_t>& sum) {
    if (hi - lo <= 4) {
        FnTask leaf([&](uint64_t i) { sum.fetch_add(i); });
        p.run_range(leaf, lo, hi);
        return;
    }
    uint64_t mid = lo + (hi - lo) / 2;
    FnTask left([&](uint64_t) { nested_sum(p, lo, mid, sum); });
    FnTask right([&](uint64_t) { nested_sum(p, mid, hi, sum); });
    p.run_pair(left, right);
}

}  // namespace kvp::test
