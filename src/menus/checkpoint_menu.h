// The checkpoint-restart screen of a swap-mode computation: checkpointing
// on or off and the command run after each checkpoint.
#pragma once

#include <cstdint>

namespace kvp {

struct CheckpointSettings;

// Redrawn after every choice until 0 is chosen; `estimated_bytes` (the
// largest checkpoint of the planned computation) is only shown. The command
// is stored exactly as typed; an empty line clears it.
void Menu_Checkpointing(CheckpointSettings& settings, uint64_t estimated_bytes);

}  // namespace kvp
