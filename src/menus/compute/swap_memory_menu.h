// The "Memory Settings" screen of a swap-mode computation: how its total
// memory splits into fixed regions and the working memory that caches far
// memory, the total to change, and the session's memory allocator.
#pragma once

namespace kvp {

class NormalFloatSessionS;

// Redrawn after every choice until 0 is chosen. A new total memory plans
// the session again (size_float_writer_ram, then plan_swap_memory).
void configure_swap_memory(NormalFloatSessionS& session);

}  // namespace kvp
