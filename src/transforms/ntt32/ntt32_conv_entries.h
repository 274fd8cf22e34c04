// The 32-bit NTT's steps of the shared fused entries (NttConvEntries,
// ntt_conv_entry.h); Ntt32Tables' eight conv_ members (ntt32_tables.h) are
// those entries. They cut a run at the entry as every family's entries do
// (ntt_entry_split_levels).
#pragma once

#include <cstdint>

#include "transforms/ntt/ntt_conv_entry.h"
#include "transforms/ntt32/ntt32_plan.h"
#include "transforms/ntt32/ntt32_records.h"
#include "transforms/ntt32/ntt32_tables.h"

namespace kvp {

// Arrays compact, prime i's block i e vectors on; the scratch in the work
// layout, f vectors a block. The top levels are the strided passes that move
// the blocks between the two layouts, the blocks the in-cache recursion with
// each operation's kernel call; the kernels take one prime, so runs of four
// and eight blocks go prime by prime (whole rounds), every level on top.
using Ntt32EntryBase = NttEntryStepsOf<Ntt32Tables, Ntt32Plan, uint32_t, uint32_t, Ntt32PrimeRecord>;

struct Ntt32EntrySteps : Ntt32EntryBase,
                         NttEntryPartsOf<&Ntt32Plan::kernel_vectors, 8, &Ntt32Plan::row_units, 8> {
    static constexpr bool whole_rounds = true;
};

extern template struct NttConvEntries<Ntt32EntrySteps>;

}  // namespace kvp
