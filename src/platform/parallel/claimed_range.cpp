#include "platform/parallel/claimed_range.h"

#include <algorithm>
#include <atomic>

#include "platform/parallel/parallel_framework.h"

namespace kvp {

namespace {

class ClaimingWorkers final : public ParallelTask {
public:
    ClaimingWorkers(ClaimedRangeTask& task, uint64_t start, uint64_t end, uint64_t workers, uint64_t min_piece)
        : task_(task), end_(end), divisor_(workers == 1 ? 1 : 2 * workers), min_piece_(min_piece), next_(start) {}

    void run(uint64_t worker) override {
        for (;;) {
            uint64_t s = next_.load(std::memory_order_relaxed);
            uint64_t e = 0;
            do {
                if (s >= end_) return;
                const uint64_t rest = end_ - s;
                e = s + std::min(rest, std::max(min_piece_, rest / divisor_));
            } while (!next_.compare_exchange_weak(s, e, std::memory_order_relaxed));
            try {
                task_.run_piece(worker, s, e);
            } catch (...) {
                next_.store(end_, std::memory_order_relaxed);
                throw;
            }
        }
    }

private:
    ClaimedRangeTask& task_;
    const uint64_t end_;
    const uint64_t divisor_;
    const uint64_t min_piece_;
    // On a line of its own (the alignment pads the object): every claim
    // writes it.
    alignas(64) std::atomic<uint64_t> next_;
};

}  // namespace

void run_claimed(Parallelizer& parallelizer, ClaimedRangeTask& task, uint64_t start, uint64_t end, uint64_t workers,
                 uint64_t min_piece) {
    if (start >= end) return;
    min_piece = std::max<uint64_t>(min_piece, 1);
    const uint64_t pieces = (end - start - 1) / min_piece + 1;
    workers = std::clamp<uint64_t>(workers, 1, pieces);
    ClaimingWorkers claiming(task, start, end, workers, min_piece);
    parallelizer.run_range(claiming, 0, workers);
}

}  // namespace kvp
