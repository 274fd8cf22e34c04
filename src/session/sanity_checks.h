// Measurements that make a forged or distorted run easier to spot: whether
// the wall clock and the time-stamp counter agreed over a run, and how fast
// two reference instruction loops run on this machine.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/system/stopwatch.h"

namespace kvp {

struct SystemInfo;
class ComputationOutput;

inline constexpr int32_t kTimerUnableToValidate = -1;
inline constexpr int32_t kTimerPassed = 0;
inline constexpr int32_t kTimerFailed = 1;

// Compares the wall time and the counter time (ticks / counter_rate) of every
// mark since the first. Fewer than three marks, no known rate, or a mark
// where either time is 0 cannot be judged. A run shorter than 16 s fails on
// a gap above 0.1 s; a longer one only when its best ratio also stays below
// 0.99.
int32_t timer_sanity_check(const std::vector<TimeMark>& marks, double start_to_end_seconds,
                           uint64_t counter_rate);

// The counter rate is the board's base frequency, or the measured counter
// rate when the base frequency is not known.
int32_t timer_sanity_check(const std::vector<TimeMark>& marks, const ComputationOutput& result,
                           const SystemInfo& info);

// "Passed", "Failed", "Unable to Validate".
const char* timer_check_text(int32_t result);

// Runs `batch` (10,000 operations, returning what they read) until the
// counter has advanced by rate / 16 ticks, and returns the operations per
// wall-clock second.
using ReferenceBatch = uint64_t (*)();
inline constexpr uint64_t kReferenceBatchSize = 10000;
uint64_t count_operations_per_second(ReferenceBatch batch, uint64_t counter_rate);

// Time-stamp counter reads and CPUID (leaf 1) instructions per second over
// one sixteenth of a second.
uint64_t count_tsc_reads_per_second();
uint64_t count_cpuid_per_second();

// The real batches behind the two, for comparisons.
uint64_t tsc_read_batch();
uint64_t cpuid_batch();

}  // namespace kvp
