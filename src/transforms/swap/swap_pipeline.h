// The double-buffered loop that every disk-swapping pass runs: groups of a
// far array pass through two halves of the pass's buffer, so that one
// background job writes the group computed before and reads the next one
// while the calling thread computes on the other half.
//
// Group g lives in half g mod 2. Group 0 is read synchronously and group 1
// in the background while group 0 is computed; then each job writes group
// g - 2 back and reads group g into the same half (or reads first, for
// passes whose read and write areas of a half are apart) while group g - 1
// is computed; group G - 2 is written in the background while group G - 1
// is computed, and group G - 1 last, synchronously. Every job's result is
// taken, so a failed background transfer raises from the pass; on any
// failure the job in flight is waited for before the failure goes on.
#pragma once

#include <cstdint>

namespace kvp {

class AsyncLauncher;
class AsyncSlot;
class StatusIteration;

class SwapPipelineStage {
public:
    virtual ~SwapPipelineStage() = default;

    // At least 2.
    virtual uint64_t groups() const = 0;
    virtual void read(uint64_t group, int half) = 0;
    virtual void write(uint64_t group, int half) = 0;
    // The same as a job in the slot; the defaults dispatch the synchronous
    // form, a stage with one transfer a group uses the far array's own form.
    virtual void read_async(uint64_t group, int half, AsyncSlot& slot, AsyncLauncher& launcher);
    virtual void write_async(uint64_t group, int half, AsyncSlot& slot, AsyncLauncher& launcher);
    // The arithmetic on a group; returns what the progress counter advances
    // by.
    virtual uint64_t compute(uint64_t group, int half) = 0;
    // Whether a job reads the next group before it writes the last one.
    virtual bool refill_first() const { return false; }
};

// Null launcher: the default one. Null counter: no progress shown.
void run_swap_pipeline(SwapPipelineStage& stage, AsyncLauncher* launcher, StatusIteration* counter);

}  // namespace kvp
