// The fused row passes of the 64-bit NTT: the top row levels of one prime's
// block of rows, run while the rows move between the prime's slice of the
// dense array and the work block. The forward pass reads every dense row of
// its groups once (non-temporal) through the outermost levels into the work
// block and finishes the remaining levels there; the inverse pass runs the
// work-only levels first and writes every row once to the dense array with
// streaming stores.
//
// A loop takes its groups as an NttRowGroups (ntt_conv_entry.h), the dense
// rows as its operand rows: a group of f levels has 2^f rows, `work_spacing`
// work rows and `data_spacing` dense rows apart; group g starts g *
// work_step work rows and g * data_step dense rows on and has the offset
// offset_base + (g << offset_shift): its first row's place inside the span
// of 2^top_level rows the levels belong to (the in-cache transforms'
// offset), which alone picks the twiddles. The entries pass
// NttRowGroups::of(cut).
//
// Forward: dense rows below p, never written; work rows left below p.
// Inverse: work rows below 2p; dense rows below 2p, unscaled (a forward and
// inverse pass multiply by 2^f), not fenced: whoever runs the inverse pass
// issues the store fence before the dense rows are read. `tables` is only
// passed through. Nothing is checked: callers pass f >= 2, top levels with
// tables, rows that exist and do not overlap; no group for count 0.
#pragma once

#include <cstdint>

#include "transforms/ntt/ntt_conv_entry.h"

namespace kvp {

struct Ntt64Tables;
struct Ntt64PrimeRecord;
struct Ntt64Layout;

void ntt64_fused_rows(const Ntt64Tables& tables, const Ntt64Layout& layout, const Ntt64PrimeRecord& rec,
                      const NttRowGroups& groups, uint64_t* work, const uint64_t* data);
// One forward group.
void ntt64_fused_rows_pass(const Ntt64Tables& tables, const Ntt64Layout& layout, const Ntt64PrimeRecord& rec,
                           uint32_t levels, uint64_t* work, uint64_t work_spacing, const uint64_t* data,
                           uint64_t data_spacing, uint32_t top_level, uint64_t offset);

void ntt64_fused_rows_inv(const Ntt64Tables& tables, const Ntt64Layout& layout, const Ntt64PrimeRecord& rec,
                          const NttRowGroups& groups, uint64_t* work, uint64_t* data);
// One inverse group.
void ntt64_fused_rows_inv_pass(const Ntt64Tables& tables, const Ntt64Layout& layout, const Ntt64PrimeRecord& rec,
                               uint32_t levels, uint64_t* work, uint64_t work_spacing, uint64_t* data,
                               uint64_t data_spacing, uint32_t top_level, uint64_t offset);

}  // namespace kvp
