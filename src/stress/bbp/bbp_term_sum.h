// The sum of one BBP term family over [0, terms) on worker threads: the
// workers take chunks of the index range from the top, cut each chunk among
// the summation modes, sum it into a private fraction and add that into the
// family's total; the total is then added to or subtracted from the run's
// accumulator modulo 1.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include "stress/bbp/bbp_summer.h"
#include "stress/bbp/fraction_float.h"

namespace kvp {

class ConsoleStatus;
class StatusNode;

// The mode flags in the order A, B, C.
using BbpModeFlags = std::array<bool, 3>;

// Shared by the workers of one family. The mutex guards start, end, done and
// total, and the progress node while a worker writes on it.
struct BBPTermJob {
    BbpModeFlags modes = {true, true, true};
    uint64_t words = 2;  // length of the total and of every chunk's fraction
    BBPv2::Term term;
    uint64_t terms = 0;  // the whole range is [0, terms)
    uint64_t threads = 1;
    bool pin_threads = false;
    uint64_t min_chunk = 10000;
    uint64_t max_chunk = 100000000;
    StatusNode* progress = nullptr;  // may be null

    std::mutex mutex;
    uint64_t start = 0;  // [start, end) is still to be handed out
    uint64_t end = 0;
    uint64_t done = 0;   // terms added into total
    FractionFloat total{2};
};

// The size of the next chunk, without taking it; the caller holds the mutex.
uint64_t bbp_next_chunk_size(const BBPTermJob& job);

// "%f" of done * 100 / terms, then " %". No terms at all is complete work:
// "100.000000 %".
std::string bbp_progress_text(uint64_t done, uint64_t terms);

// "Frac( 1/(8k + 1) * 2^(-4k + 100) )".
std::string bbp_family_label(const BBPv2::Term& term);

// Worker `index` of the job: pins itself when asked, then sums chunks until
// none is left. A failure is reported under the console lock after "An
// exception was thrown from a worker thread." and ends the program with 1.
void bbp_term_worker(BBPTermJob& job, uint64_t index);

// Zeroes the total, hands out [0, terms) again, runs the job's thread count
// of workers (0 is taken as 1), joins them and returns a copy of the total.
FractionFloat run_bbp_term_workers(BBPTermJob& job);

// Sums the family over [0, terms) on `threads` workers (0 is taken as 1) into
// a fraction of the accumulator's length and adds it to the accumulator
// (`add`) or subtracts it, modulo 1. With a progress display the family's
// label opens a section, "Summing...  " and the percentage show on its line,
// and its time closes it.
void sum_bbp_term_family(FractionFloat& accumulator, ConsoleStatus* progress, const BbpModeFlags& modes,
                         const BBPv2::Term& term, bool add, uint64_t terms, uint64_t threads, bool pin_threads);

// Disturbing a run: called in the worker before each segment of a chunk is
// summed, with the segment's term, which it may change. Empty in the program.
struct BbpTermHooks {
    std::function<void(BBPv2::Term& term, uint64_t start, uint64_t end)> before_segment;
};
extern BbpTermHooks bbp_term_hooks;

}  // namespace kvp
