/*
 * Turns a priority level into a scheduler request for the calling thread, and keeps the bit masks
 * used to bind that thread to cores. A non-zero level becomes a round-robin priority and goes
 * through a swappable function pointer; a refusal ends in a console warning, not an exception. The
 * pointer and the warned flag are process-wide atomics, so swapping the call affects all threads.
 * A mask owns its word array: copies get their own, moves hand it over.
 */
#include "platform/parallel/thread_priority.h"

#include <pthread.h>
#include <sched.h>

#include <atomic>
#include <cstring>
#include <string>
#include <utility>

#include "core/console.h"
#include "platform/aligned_malloc.h"

namespace kvp {

namespace {

int system_scheduler_call(int policy, int priority) {
    sched_param param{};
    param.sched_priority = priority;
    return pthread_setschedparam(pthread_self(), policy, &param);
}

std::atomic<SchedulerCall> scheduler_call{&system_scheduler_call};

// Program-wide and lock-free on purpose: two threads refused at the same
// moment may both warn, which is harmless.
std::atomic<bool> priority_warned{false};

// Rounds up to whole words: 65 cores give 128 / 64 = 2 words. Zero cores still give one word, so
// the allocation is never empty.
uint64_t words_for(uint64_t cores) {
    uint64_t words = (cores + 63) / 64;
    return words == 0 ? 1 : words;
}

uint64_t* zeroed_words(uint64_t bytes) {
    auto* words = static_cast<uint64_t*>(aligned_malloc(bytes, 8));
    std::memset(words, 0, bytes);
    return words;
}

}  // namespace

int round_robin_priority(int32_t level) {
    return level < 0 ? sched_get_priority_min(SCHED_RR) : sched_get_priority_max(SCHED_RR);
}

void set_thread_priority(int32_t level) {
    if (level == 0) return;
    int error = scheduler_call.load()(SCHED_RR, round_robin_priority(level));
    if (error == 0) return;
    // The exchange sets the flag and reads its old value in one step, so later refusals stop here.
    if (priority_warned.exchange(true)) return;
    if (error == EPERM) {
        Console::print_warning("Insufficient permissions to set thread priority. Please retry as root.");
    } else {
        Console::print_warning("Unable to set thread priority: errno = " + std::to_string(error));
    }
    Console::print_warning("Further messages for this warning will be suppressed.");
}

SchedulerCall set_scheduler_call(SchedulerCall call) {
    return scheduler_call.exchange(call != nullptr ? call : &system_scheduler_call);
}

void reset_priority_warning() {
    priority_warned.store(false);
}

// bytes_ is declared before words_ and so is initialised first; the allocation reads it. Swapping
// the two members would pass an indeterminate size.
CoreSet::CoreSet(uint64_t cores) : bytes_(words_for(cores) * 8), words_(zeroed_words(bytes_)) {}

CoreSet::CoreSet(const CoreSet& other) : bytes_(other.bytes_), words_(zeroed_words(other.bytes_)) {
    std::memcpy(words_, other.words_, bytes_);
}

CoreSet& CoreSet::operator=(const CoreSet& other) {
    if (this != &other) {
        // The copy is complete before the old words are released, so an exception while copying
        // leaves this mask unchanged.
        CoreSet copy(other);
        *this = std::move(copy);
    }
    return *this;
}

CoreSet::CoreSet(CoreSet&& other) noexcept : bytes_(other.bytes_), words_(other.words_) {
    // With zero bytes the moved-from mask rejects every core in toggle and test, so its null
    // pointer is never dereferenced.
    other.bytes_ = 0;
    other.words_ = nullptr;
}

CoreSet& CoreSet::operator=(CoreSet&& other) noexcept {
    if (this != &other) {
        aligned_free_or_exit(words_);
        bytes_ = std::exchange(other.bytes_, 0);
        words_ = std::exchange(other.words_, nullptr);
    }
    return *this;
}

CoreSet::~CoreSet() {
    aligned_free_or_exit(words_);
}

uint64_t CoreSet::toggle(uint64_t core) {
    // Compares byte positions: a one-word mask has 8 bytes, so core 63 (byte 7) passes and core 64
    // (byte 8) is refused.
    if (core / 8 >= bytes_) return core / 8;
    words_[core / 64] ^= uint64_t(1) << (core % 64);
    return words_[core / 64];
}

bool CoreSet::test(uint64_t core) const {
    if (core / 8 >= bytes_) return false;
    return (words_[core / 64] >> (core % 64)) & 1;
}

bool bind_calling_thread(const CoreSet& mask) {
    // Process id 0 means the calling thread.
    return sched_setaffinity(0, mask.bytes(), reinterpret_cast<const cpu_set_t*>(mask.words())) == 0;
}

}  // namespace kvp
