// The fused entries of the 32-bit NTT's eight operations are members of
// Ntt32Tables (ntt32_tables.h); they cut a run at the entry as every
// family's entries do (ntt_entry_split_levels).
#pragma once

#include "transforms/ntt/ntt_conv_entry.h"
