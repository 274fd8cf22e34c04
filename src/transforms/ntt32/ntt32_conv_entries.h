// The fused entries of the 32-bit NTT's eight operations are members of
// Ntt32Tables (ntt32_tables.h); this is the rule that cuts a run at the entry.
#pragma once

#include <cstdint>

namespace kvp {

// Levels the entry's first pass takes off a run of k levels: 2 at four, 3 up
// to seven, then max(5, 3 floor(k / 6)), so runs of eight to eleven levels
// leave sub-runs of three to six.
uint32_t ntt32_entry_split_levels(uint32_t k);

}  // namespace kvp
