// The rounds of a pass that streams far words through an I/O buffer cut into
// two sets, double-buffered: while round i computes on set i & 1, the reads
// of round i + 1 run into the other set and round i's write goes out in the
// background; the write of round i - 1 is completed before its set is read
// into again, so a transfer only ever touches a set the computation is done
// with. Without overlap the rounds run one at a time on set 0 and every
// transfer is synchronous. The far additions (swap/window_stream.h) and the
// far carry walk (swap_carries.h) run on it.
#pragma once

#include <cstdint>

#include "farmemory/far_memory.h"
#include "platform/parallel/async_launcher.h"

namespace kvp {

// Below this many words a set is not worth a background transfer.
inline constexpr uint64_t kStreamOverlapWords = 1024;

// A round's transfer: in the background into the slot, or synchronously
// without one.
inline void stream_load(FarMemory& far, AsyncSlot* slot, AsyncLauncher& launcher, void* destination,
                        uint64_t offset, uint64_t bytes) {
    if (slot != nullptr) {
        far.load_async(*slot, launcher, destination, offset, bytes);
    } else {
        far.load(destination, offset, bytes);
    }
}
inline void stream_store(FarMemory& far, AsyncSlot* slot, AsyncLauncher& launcher, const void* source,
                         uint64_t offset, uint64_t bytes) {
    if (slot != nullptr) {
        far.store_async(*slot, launcher, source, offset, bytes);
    } else {
        far.store(source, offset, bytes);
    }
}

// Runs rounds 0 .. rounds - 1 until `step` answers false; returns how many
// ran. `reads(slots, s, i)` starts round i's reads into set s, each in one of
// the R slots (null: synchronously), always for i = 0, 1, 2, ... in turn;
// `step(s, i, write)` computes on set s once those reads are complete, starts
// its write in the slot (null: synchronously) and answers whether to go on.
// When a step stops the pass, the reads already started for the next round
// are waited for and their failure dropped: those words are not the pass's.
// Any other failure propagates once every transfer in flight has ended.
template <uint32_t R, class Reads, class Step>
uint64_t stream_rounds(bool overlap, uint64_t rounds, Reads&& reads, Step&& step) {
    if (!overlap) {
        for (uint64_t i = 0; i < rounds; i++) {
            reads(static_cast<AsyncSlot*>(nullptr), 0, i);
            if (!step(0, i, static_cast<AsyncSlot*>(nullptr))) return i + 1;
        }
        return rounds;
    }
    // The caller's sets outlive these: unwinding waits for every transfer.
    AsyncSlot read_slots[2][R];
    AsyncSlot write_slots[2];
    if (rounds > 0) reads(read_slots[0], 0, uint64_t{0});
    for (uint64_t i = 0; i < rounds; i++) {
        const int s = static_cast<int>(i & 1);
        if (i + 1 < rounds) {
            write_slots[1 - s].complete();
            reads(read_slots[1 - s], 1 - s, i + 1);
        }
        for (AsyncSlot& slot : read_slots[s]) slot.complete();
        if (!step(s, i, &write_slots[s])) {
            for (AsyncSlot& slot : read_slots[1 - s]) slot.abandon();
            write_slots[1 - s].complete();
            write_slots[s].complete();
            return i + 1;
        }
    }
    write_slots[0].complete();
    write_slots[1].complete();
    return rounds;
}

}  // namespace kvp
