#include "session/sanity_checks.h"

#include <cpuid.h>
#include <x86intrin.h>

#include <algorithm>
#include <atomic>

#include "platform/system/processor.h"
#include "platform/topology/core_topology.h"
#include "session/result_records.h"

namespace kvp {

namespace {

// What the reference loops read goes here, so that no operation is left out.
std::atomic<uint64_t> reference_loop_sink{0};

double wall_seconds_between(const WallTime& a, const WallTime& b) {
    // Not wall_interval: a clock set back must show as a gap, not as 0.
    return static_cast<double>(b.seconds - a.seconds) +
           static_cast<double>(b.microseconds - a.microseconds) * 0.000001;
}

}  // namespace

int32_t timer_sanity_check(const std::vector<TimeMark>& marks, double start_to_end_seconds,
                           uint64_t counter_rate) {
    if (marks.size() < 3 || counter_rate == 0) return kTimerUnableToValidate;
    const double rate = static_cast<double>(counter_rate);
    const TimeMark& origin = marks.front();

    double largest_gap = 0;
    double best_ratio = 0;
    for (size_t i = 1; i < marks.size(); i++) {
        const double wall = wall_seconds_between(origin.wall, marks[i].wall);
        const double counter = static_cast<double>(marks[i].tsc - origin.tsc) / rate;
        const double lo = std::min(wall, counter);
        const double hi = std::max(wall, counter);
        if (lo == 0) return kTimerUnableToValidate;
        largest_gap = std::max(largest_gap, hi - lo);
        best_ratio = std::max(best_ratio, lo / hi);
    }

    const bool gap = largest_gap > 0.1;
    if (start_to_end_seconds < 16) return gap ? kTimerFailed : kTimerPassed;
    return gap && best_ratio < 0.99 ? kTimerFailed : kTimerPassed;
}

int32_t timer_sanity_check(const std::vector<TimeMark>& marks, const ComputationOutput& result,
                           const SystemInfo& info) {
    if (marks.size() < 3) return kTimerUnableToValidate;
    // Dividing raw ticks by 1 would fail every run whose frequency is unknown.
    uint64_t rate = info.processor.frequency;
    if (rate == 0) rate = tsc_frequency();
    return timer_sanity_check(marks, result.wall_seconds, rate);
}

const char* timer_check_text(int32_t result) {
    if (result == kTimerPassed) return "Passed";
    if (result == kTimerFailed) return "Failed";
    return "Unable to Validate";
}

uint64_t count_operations_per_second(ReferenceBatch batch, uint64_t counter_rate) {
    const uint64_t window = static_cast<uint64_t>(static_cast<double>(counter_rate) * 0.0625);
    const WallTime start = wall_clock_now();
    const uint64_t counter_start = read_tsc();
    uint64_t batches = 0;
    uint64_t sum = 0;
    do {
        sum += batch();
        batches++;
    } while (read_tsc() - counter_start < window);
    const WallTime end = wall_clock_now();
    reference_loop_sink.fetch_add(sum, std::memory_order_relaxed);

    const double operations = static_cast<double>(batches) * static_cast<double>(kReferenceBatchSize);
    const double per_second = operations / wall_seconds_between(start, end);
    // Only a broken clock gets past these: one set back, or one standing still.
    if (!(per_second >= 0)) return 0;
    if (!(per_second < 18446744073709551616.0)) return UINT64_MAX;
    return static_cast<uint64_t>(per_second);
}

uint64_t tsc_read_batch() {
    uint64_t sum = 0;
    for (uint64_t i = 0; i < kReferenceBatchSize; i++) sum += __rdtsc();
    return sum;
}

uint64_t cpuid_batch() {
    uint64_t sum = 0;
    for (uint64_t i = 0; i < kReferenceBatchSize; i++) {
        unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
        __cpuid_count(1, 0, eax, ebx, ecx, edx);
        sum += eax + ebx + ecx + edx;
    }
    return sum;
}

uint64_t count_tsc_reads_per_second() { return count_operations_per_second(&tsc_read_batch, tsc_frequency()); }

uint64_t count_cpuid_per_second() { return count_operations_per_second(&cpuid_batch, tsc_frequency()); }

}  // namespace kvp
