// A fixed cap on worker threads, or a fixed count of usable processors, while
// the object lives, so that what a setting is lowered to, or what a default
// is sized for, does not depend on the machine running the test.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/parallel/parallel_framework.h"

namespace kvp::test {

inline std::atomic<uint64_t> fixed_worker_thread_cap{0};

inline WorkerThreadCap fixed_worker_thread_cap_source() {
    return {fixed_worker_thread_cap.load(), "the test's cap"};
}

class WorkerThreadCapScope {
public:
    explicit WorkerThreadCapScope(uint64_t threads) {
        fixed_worker_thread_cap.store(threads);
        previous_ = set_worker_thread_cap_source(fixed_worker_thread_cap_source);
    }
    ~WorkerThreadCapScope() { set_worker_thread_cap_source(previous_); }
    WorkerThreadCapScope(const WorkerThreadCapScope&) = delete;
    WorkerThreadCapScope& operator=(const WorkerThreadCapScope&) = delete;

private:
    WorkerThreadCapSource previous_;
};

inline std::atomic<uint64_t> fixed_usable_processors{0};

inline uint64_t fixed_usable_processors_source() { return fixed_usable_processors.load(); }

class UsableProcessorsScope {
public:
    explicit UsableProcessorsScope(uint64_t processors) {
        fixed_usable_processors.store(processors);
        previous_ = set_usable_processors_source(fixed_usable_processors_source);
    }
    ~UsableProcessorsScope() { set_usable_processors_source(previous_); }
    UsableProcessorsScope(const UsableProcessorsScope&) = delete;
    UsableProcessorsScope& operator=(const UsableProcessorsScope&) = delete;

private:
    UsableProcessorsSource previous_;
};

}  // namespace kvp::test
