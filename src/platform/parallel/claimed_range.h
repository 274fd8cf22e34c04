// A range of work cut into more pieces than workers and handed out as the
// workers ask for them. A split into exactly one equal share per worker
// waits for its slowest worker: one core busy with other work halves that
// worker's speed and so the whole run's. Claimed pieces let a slowed worker
// simply take fewer of them; the run then waits at most for one short
// piece at its end.
//
// Every worker starts with a piece of its own, worker w the w-th of equal
// pieces that cover about half the range (so each one has work whatever the
// timing); the rest is claimed, a piece about the rest of the range /
// (2 x workers) and never shorter than the minimum: long pieces first (few
// claims), short ones last. Which worker runs a claimed piece is left to
// timing, so a task gives the same result only when a piece's result does
// not depend on the worker (the worker number picks per-worker scratch).
#pragma once

#include <cstdint>
#include <utility>

namespace kvp {

class Parallelizer;

class ClaimedRangeTask {
public:
    virtual ~ClaimedRangeTask() = default;
    // Runs [start, end) on worker `worker` (0 to workers - 1). One worker's
    // pieces run one after another on one thread, in ascending order.
    virtual void run_piece(uint64_t worker, uint64_t start, uint64_t end) = 0;
};

// Runs [start, end) as claimed pieces over min(workers, pieces of the
// minimum length) workers, one index of the parallelizer's run_range each;
// returns when every piece has run. One worker runs the range as one piece;
// under the framework "none" worker 0 runs its own piece and claims the
// rest, then the others run theirs. A failing piece
// stops further claims; the failure comes out as run_range raises it.
void run_claimed(Parallelizer& parallelizer, ClaimedRangeTask& task, uint64_t start, uint64_t end, uint64_t workers,
                 uint64_t min_piece = 1);

// The same with a callable f(worker, start, end).
template <class F>
void run_claimed(Parallelizer& parallelizer, uint64_t start, uint64_t end, uint64_t workers, uint64_t min_piece,
                 F f) {
    class Task final : public ClaimedRangeTask {
    public:
        explicit Task(F& f) : f_(f) {}
        void run_piece(uint64_t worker, uint64_t s, uint64_t e) override { f_(worker, s, e); }

    private:
        F& f_;
    };
    Task task(f);
    run_claimed(parallelizer, task, start, end, workers, min_piece);
}

}  // namespace kvp
