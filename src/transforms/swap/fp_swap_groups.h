// The group loop that every pass of fp_swap_passes.h runs: a pass's units of
// work (columns or blocks) cut into groups, each read from far memory,
// computed and written back.
//
// Overlapped: two halves of the buffer. Group 0 is read synchronously and
// group 1 fetched in the background while group 0 computes; then, while the
// kernel computes group g - 1 in one half, the other half's group g - 2 is
// written back and group g read into it; at the end the last computed half
// is written in the background while the last group computes, and that one
// is written synchronously. Only the last group may be shorter. Every slot is
// completed before the halves change roles, so a background failure raises
// from the loop; on any exception the slots are abandoned (waited for) first.
#pragma once

#include <cstdint>

namespace kvp {

class AsyncLauncher;
class AsyncSlot;
class StatusIteration;
struct FpSwapBuffer;

// A pass as the group loop sees it: group transfers and the kernel call on a
// half, for the group of `units` units from unit `first`.
class FpGroupPass {
public:
    virtual ~FpGroupPass() = default;

    virtual void read(uint64_t first, uint64_t units, int half) = 0;
    virtual void write(uint64_t first, uint64_t units, int half) = 0;
    virtual void compute(uint64_t first, uint64_t units, int half) = 0;

    // The background forms, into the two slots: the read of a group, the
    // write of the group a half holds followed by the read of the next group
    // into it, and the write alone.
    virtual void prefetch(AsyncSlot* slots, uint64_t first, uint64_t units, int half) = 0;
    virtual void refill(AsyncSlot* slots, uint64_t written_first, uint64_t written_units, uint64_t first,
                        uint64_t units, int half) = 0;
    virtual void flush(AsyncSlot* slots, uint64_t first, uint64_t units, int half) = 0;
};

// `total` units in groups of `per` (1 <= per <= total / 2), overlapped.
void fp_run_overlapped(FpGroupPass& pass, StatusIteration* progress, uint64_t total, uint64_t per);
// `total` units in groups of at most `per`, one at a time in half 0.
void fp_run_sequential(FpGroupPass& pass, StatusIteration* progress, uint64_t total, uint64_t per);

// The units that fit the buffer: BufferTooSmallException (function, bytes,
// minimum) below the minimum or the reserve, then (bytes - reserve) / unit
// capped at `cap`; 0 raises (function, 0, 1).
uint64_t fp_buffer_units(const char* function, uint64_t bytes, uint64_t minimum, uint64_t reserve, uint64_t unit,
                         uint64_t cap);

AsyncLauncher& fp_launcher(const FpSwapBuffer& buffer);

}  // namespace kvp
