// The fused row passes of the 64-bit NTT: the top row levels of one prime's
// block of rows, run while the rows move between the prime's slice of the
// dense array and the work block. The forward pass reads every dense row of
// its groups once (non-temporal) through the outermost levels into the work
// block and finishes the remaining levels there; the inverse pass runs the
// work-only levels first and writes every row once to the dense array with
// streaming stores.
//
// A group of f levels has 2^f rows, `work_spacing` work rows and
// `data_spacing` dense rows apart; group g of a loop starts g * work_step work
// rows and g * data_step dense rows on and has the offset offset_base + (g <<
// offset_shift): its first row's place inside the span of 2^top_level rows
// the levels belong to (the in-cache transforms' offset), which alone picks
// the twiddles. The entries pass 2^(a - f) groups, spacings 2^(a - f), steps
// 1, top level a, offset base and shift 0.
//
// Forward: dense rows below p, never written; work rows left below p.
// Inverse: work rows below 2p; dense rows below 2p, unscaled (a forward and
// inverse pass multiply by 2^f), not fenced: whoever runs the inverse pass
// issues the store fence before the dense rows are read. `tables` is only
// passed through. Nothing is checked: callers pass f >= 2, top levels with
// tables, rows that exist and do not overlap; no group for count 0.
#pragma once

#include <cstdint>

namespace kvp {

struct Ntt64Tables;
struct Ntt64PrimeRecord;
struct Ntt64Layout;

void ntt64_fused_rows(const Ntt64Tables& tables, const Ntt64Layout& layout, const Ntt64PrimeRecord& rec,
                      uint32_t levels, uint64_t count, uint64_t* work, uint64_t work_spacing, uint64_t work_step,
                      const uint64_t* data, uint64_t data_spacing, uint64_t data_step, uint32_t top_level,
                      uint64_t offset_base, uint32_t offset_shift);
// One forward group.
void ntt64_fused_rows_pass(const Ntt64Tables& tables, const Ntt64Layout& layout, const Ntt64PrimeRecord& rec,
                           uint32_t levels, uint64_t* work, uint64_t work_spacing, const uint64_t* data,
                           uint64_t data_spacing, uint32_t top_level, uint64_t offset);

void ntt64_fused_rows_inv(const Ntt64Tables& tables, const Ntt64Layout& layout, const Ntt64PrimeRecord& rec,
                          uint32_t levels, uint64_t count, uint64_t* work, uint64_t work_spacing,
                          uint64_t work_step, uint64_t* data, uint64_t data_spacing, uint64_t data_step,
                          uint32_t top_level, uint64_t offset_base, uint32_t offset_shift);
// One inverse group.
void ntt64_fused_rows_inv_pass(const Ntt64Tables& tables, const Ntt64Layout& layout, const Ntt64PrimeRecord& rec,
                               uint32_t levels, uint64_t* work, uint64_t work_spacing, uint64_t* data,
                               uint64_t data_spacing, uint32_t top_level, uint64_t offset);

}  // namespace kvp
