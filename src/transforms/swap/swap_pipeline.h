// The double-buffered group loop that every pass of both disk-swapping
// families runs (disk_swapping_fft.h, fp_swap_passes.h): a pass's units of
// work (columns or blocks) cut into groups pass through two halves of the
// pass's buffer, so that background jobs write the group computed before and
// read the next one while the calling thread computes on the other half.
//
// Group g lives in half g mod 2. Group 0 is read synchronously and group 1
// in the background while group 0 is computed; then the jobs write group
// g - 2 back and read group g into the same half while group g - 1 is
// computed; group G - 2 is written in the background while group G - 1 is
// computed, and group G - 1 last, synchronously. Only the last group may be
// shorter. The jobs run in two slots, both completed before the halves swap
// roles, so a failed background transfer raises from the pass; on any
// failure the jobs in flight are waited for before the failure goes on.
//
// The sequential form runs one group at a time in half 0 with synchronous
// transfers, for buffers that hold no two halves.
#pragma once

#include <cstdint>

namespace kvp {

class AsyncLauncher;
class AsyncSlot;
class StatusIteration;

// How the jobs refill a half.
enum class SwapRefill {
    write_then_read,  // one job in slot 0: the half's group written, then the next read into it
    read_then_write,  // the same job reading first, for halves whose read and write areas are apart
    side_by_side,     // read and write areas apart: the write in slot 1 and the read in slot 0 at once
};

class SwapPipelineStage {
public:
    // `units` units of work in groups of `per` (at least 1).
    SwapPipelineStage(uint64_t units, uint64_t per) : m_units(units), m_per(per) {}
    virtual ~SwapPipelineStage() = default;

    uint64_t groups() const { return (m_units + m_per - 1) / m_per; }
    uint64_t per() const { return m_per; }
    // The first unit of a group and its units.
    uint64_t first(uint64_t group) const { return group * m_per; }
    uint64_t width(uint64_t group) const;

    virtual void read(uint64_t group, int half) = 0;
    virtual void write(uint64_t group, int half) = 0;
    // The arithmetic on a group.
    virtual void compute(uint64_t group, int half) = 0;
    // The same as a job in the slot; the defaults dispatch the synchronous
    // form, a stage with one transfer a group uses the far array's own form.
    virtual void read_async(uint64_t group, int half, AsyncSlot& slot, AsyncLauncher& launcher);
    virtual void write_async(uint64_t group, int half, AsyncSlot& slot, AsyncLauncher& launcher);
    // The jobs that write group `written` out of the half and read `group`
    // into it, in the two slots; the default follows refill().
    virtual void refill_async(uint64_t written, uint64_t group, int half, AsyncSlot* slots, AsyncLauncher& launcher);
    virtual SwapRefill refill() const { return SwapRefill::write_then_read; }

private:
    uint64_t m_units;
    uint64_t m_per;
};

// At least two groups. Null launcher: the default one. Null counter: no
// progress shown; it advances by the units of each group computed.
void run_swap_pipeline(SwapPipelineStage& stage, AsyncLauncher* launcher, StatusIteration* counter);
void run_swap_sequential(SwapPipelineStage& stage, StatusIteration* counter);

}  // namespace kvp
