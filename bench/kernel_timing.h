// Timing of in-cache kernels for the benchmark programs: core cycles from the
// performance counter when the system grants it, else the time at the core
// clock that a chain of dependent additions shows.
#pragma once

#include <linux/perf_event.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "bench_support.h"

namespace kvp::bench {

// Core cycles of this thread from the performance counter, when the system
// grants it.
class CycleCounter {
public:
    CycleCounter() {
        perf_event_attr attr{};
        attr.size = sizeof(attr);
        attr.type = PERF_TYPE_HARDWARE;
        attr.config = PERF_COUNT_HW_CPU_CYCLES;
        attr.exclude_kernel = 1;
        attr.exclude_hv = 1;
        fd_ = int(syscall(SYS_perf_event_open, &attr, 0, -1, -1, 0));
        if (fd_ >= 0) ioctl(fd_, PERF_EVENT_IOC_ENABLE, 0);
    }
    ~CycleCounter() {
        if (fd_ >= 0) close(fd_);
    }
    CycleCounter(const CycleCounter&) = delete;
    CycleCounter& operator=(const CycleCounter&) = delete;

    bool available() const { return fd_ >= 0; }
    uint64_t now() const {
        uint64_t value = 0;
        if (fd_ < 0 || read(fd_, &value, sizeof(value)) != ssize_t(sizeof(value))) return 0;
        return value;
    }

private:
    int fd_ = -1;
};

// Without the counter: the core clock in GHz, from a chain of dependent
// one-cycle additions (eight per round) timed like the kernels.
inline double core_ghz() {
    constexpr uint64_t rounds = 50'000'000;
    const double seconds = kvp::bench::best_seconds(5, [] {
        uint64_t x = 0, n = rounds;
        asm volatile(
            "1:\n\t"
            "add $1, %0\n\tadd $1, %0\n\tadd $1, %0\n\tadd $1, %0\n\t"
            "add $1, %0\n\tadd $1, %0\n\tadd $1, %0\n\tadd $1, %0\n\t"
            "dec %1\n\tjnz 1b"
            : "+r"(x), "+r"(n));
    });
    return 8.0 * rounds / seconds * 1e-9;
}

// The clock that turns times into cycles: 0 when the counter is granted,
// else the measured core clock; prints which the figures use.
inline double cycle_clock(const CycleCounter& counter) {
    if (counter.available()) {
        std::printf("cycles: core cycles from the performance counter\n");
        return 0;
    }
    const double ghz = core_ghz();
    std::printf("cycles: time x %.2f GHz, the core clock measured by a chain of dependent additions\n", ghz);
    return ghz;
}

struct Measure {
    double ns;
    double cycles;
};

// The fastest of 15 rounds of `calls` calls, per call; cycles from the
// counter, or from the time at `ghz`.
template <class F>
Measure measure(const CycleCounter& counter, double ghz, int calls, F&& call) {
    for (int i = 0; i < calls; ++i) call();
    Measure best{1e300, 1e300};
    for (int round = 0; round < 15; ++round) {
        const uint64_t c0 = counter.now();
        const double s = kvp::bench::best_seconds(1, [&] {
            for (int i = 0; i < calls; ++i) call();
        });
        const uint64_t c1 = counter.now();
        best.ns = std::min(best.ns, s * 1e9 / calls);
        best.cycles = std::min(best.cycles, counter.available() ? double(c1 - c0) / calls : s * 1e9 * ghz / calls);
    }
    return best;
}

// The same with 2000 calls a round, for calls of a few microseconds.
template <class F>
Measure measure(const CycleCounter& counter, double ghz, F&& call) {
    return measure(counter, ghz, 2000, call);
}

}  // namespace kvp::bench
