/*
 * Hands out a range through one atomic cursor. run_claimed limits the worker count to the pieces
 * available, then starts one run_range index per worker; each runs its reserved first piece and
 * then claims from the cursor until it reaches the end. A failure moves the cursor to the end,
 * which stops the others at their next claim.
 */
#include "platform/parallel/claimed_range.h"

#include <algorithm>
#include <atomic>

#include "platform/parallel/parallel_framework.h"

namespace kvp {

namespace {

class ClaimingWorkers final : public ParallelTask {
public:
    ClaimingWorkers(ClaimedRangeTask& task, uint64_t start, uint64_t end, uint64_t workers, uint64_t min_piece)
        : task_(task), start_(start), end_(end), divisor_(2 * workers), min_piece_(min_piece) {
        // One worker takes the range whole; several start with one piece
        // each of about half the range / workers.
        first_ = workers == 1 ? 0 : std::max(min_piece, (end - start) / divisor_);
        // The cursor starts behind the reserved pieces. For [0, 1000), 4 workers and minimum 1,
        // the divisor is 8, first_ is 125 and claims begin at 500.
        next_.store(std::min(end, start + (workers == 1 ? 0 : workers * first_)), std::memory_order_relaxed);
        if (workers == 1) divisor_ = 1;
    }

    void run(uint64_t worker) override {
        const uint64_t s = std::min(end_, start_ + worker * first_);
        const uint64_t e = std::min(end_, s + first_);
        if (s < e) run_piece(worker, s, e);
        for (;;) {
            uint64_t c = next_.load(std::memory_order_relaxed);
            uint64_t d = 0;
            do {
                if (c >= end_) return;
                const uint64_t rest = end_ - c;
                // In that example the first claim takes 500 / 8 = 62 indices, [500, 562).
                d = c + std::min(rest, std::max(min_piece_, rest / divisor_));
            } while (!next_.compare_exchange_weak(c, d, std::memory_order_relaxed));
            run_piece(worker, c, d);
        }
    }

private:
    void run_piece(uint64_t worker, uint64_t s, uint64_t e) {
        try {
            task_.run_piece(worker, s, e);
        } catch (...) {
            // A claim racing with this store fails its exchange, reloads the end and returns.
            next_.store(end_, std::memory_order_relaxed);
            throw;
        }
    }

    ClaimedRangeTask& task_;
    const uint64_t start_;
    const uint64_t end_;
    uint64_t divisor_;
    const uint64_t min_piece_;
    uint64_t first_ = 0;
    // On a line of its own (the alignment pads the object): every claim
    // writes it.
    alignas(64) std::atomic<uint64_t> next_{0};
};

}  // namespace

void run_claimed(Parallelizer& parallelizer, ClaimedRangeTask& task, uint64_t start, uint64_t end, uint64_t workers,
                 uint64_t min_piece) {
    if (start >= end) return;
    min_piece = std::max<uint64_t>(min_piece, 1);
    // Rounds up without overflow: 10 indices with minimum 4 give 9 / 4 + 1 = 3 pieces.
    const uint64_t pieces = (end - start - 1) / min_piece + 1;
    workers = std::clamp<uint64_t>(workers, 1, pieces);
    ClaimingWorkers claiming(task, start, end, workers, min_piece);
    parallelizer.run_range(claiming, 0, workers);
}

}  // namespace kvp
