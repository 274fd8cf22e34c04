// The static pin order (every logical core once, highest id first) and the
// chunk workers of the BBP summation, which may pin themselves round-robin
// over that order.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace kvp {

struct CoreHandleMappings;
class StatusNode;

// Every core of the map once, in descending order of id; empty when no core
// was detected.
std::vector<uint64_t> build_static_pin_order(const CoreHandleMappings& cores);
// The same over get_core_handles().
std::vector<uint64_t> build_static_pin_order();

// Built once on first use (building the core table if needed), then only
// read, from any thread.
const std::vector<uint64_t>& get_static_pin_order();

// The core that worker `index` pins to: position index mod length of the
// order; nothing for an empty order.
std::optional<uint64_t> pin_core_for_worker(std::span<const uint64_t> order, uint64_t index);

// Adds the terms [lo, hi) of the series into `partial`, a fixed-point
// fraction of 32-bit words, most significant word first, zero on entry.
// Called only for ranges that hold terms, outside every lock and on several
// threads at once. The BBP extractor builds the summation jobs of the range
// here and runs them into the partial sum.
using BbpRangeSum = std::function<void(uint64_t lo, uint64_t hi, std::span<uint32_t> partial)>;

// A fixed-point fraction of `words` words (at least 2), most significant
// word first, all zero. Fewer words raise InvalidParametersException
// ("FractionFloat", "Length must be at least 2.").
std::vector<uint32_t> make_fraction(uint64_t words);

// sum += other, word by word from the least significant (last) word upwards;
// the carry out of the first word is dropped. Different lengths raise
// InvalidParametersException ("FractionFloat", "Lengths do not match.").
void add_fraction(std::span<uint32_t> sum, std::span<const uint32_t> other);

// "%f" of done * 100 / total, then " %" ("37.500000 %"). With no terms at
// all the work is complete: "100.000000 %".
std::string bbp_progress_text(uint64_t done, uint64_t total);

// Shared by the driver and its workers for one summation. The mutex guards
// low, next, done and sum.
struct BbpSumState {
    uint64_t words = 2;        // length of every partial sum and of sum
    BbpRangeSum series;
    uint64_t total_terms = 0;  // the range is [0, total_terms)
    uint64_t threads = 1;      // at least 1
    bool pin_threads = false;
    uint64_t min_chunk = 10000;
    uint64_t max_chunk = 100000000;

    std::mutex mutex;
    uint64_t low = 0;
    uint64_t next = 0;  // [low, next) is still to be handed out
    uint64_t done = 0;  // terms merged into sum
    std::vector<uint32_t> sum;

    // The size of the next chunk, without taking it. Caller holds the mutex.
    uint64_t next_chunk() const;

    struct Chunk {
        uint64_t size = 0;
        uint64_t lo = 0;  // inclusive
        uint64_t hi = 0;  // exclusive
    };
    // next_chunk, then next drops by its size. Caller holds the mutex.
    Chunk take_chunk();
};

// The body of worker `index`: pins itself when asked, takes chunks from the
// top of the range until none is left, sums each outside the lock and merges
// it under the lock, showing the progress in colour 'G' on `status` (may be
// null). A failure is reported under the console lock and ends the program
// with exit code 1.
void bbp_worker_main(BbpSumState& state, uint64_t index, StatusNode* status);

// Zeroes sum (words long), sets next = total_terms and done = 0, runs
// `threads` workers (0 when asked for 0 is taken as 1) and joins them all.
void run_bbp_workers(BbpSumState& state, StatusNode* status);

}  // namespace kvp
