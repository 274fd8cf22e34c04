// What the resumable swap-mode runs of the constants share: a far float
// handed to the step's checkpoint frame under its name (running: the frame
// takes it over and the caller's object is left empty; resuming: the frame
// fills a new one from the stored block), and the event log of a swap
// context as the progress steps want it.
#pragma once

#include <cstdint>

#include "checkpoint/checkpoint_manager.h"
#include "numbers/swap_context.h"
#include "swap/swap_float_o.h"

namespace kvp {

// The frame's object from now on; `figure`: what the plan gives it here.
inline SwapFloatO<uint64_t>& keep_swap_float(StackFrame& frame, const SwapContext& context, const char* name,
                                             uint64_t index, SwapFloatO<uint64_t>& x, const ObjectFigure& figure) {
    return static_cast<SwapFloatO<uint64_t>&>(frame.process_object(*context.far_allocator, name, index, x, figure));
}

}  // namespace kvp
