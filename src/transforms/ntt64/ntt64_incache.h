// The in-cache transforms of the 64-bit NTT: the outer radix-2 levels of one
// prime's transform over a set of 2^a rows, taken as one sequence in row-major
// order, with a root of its own for every column. What they leave is one
// independent transform of the kernel length per row (the block kernel's);
// both together give the transform of length 2^a * K of the set.
//
// A row is `kernel_vectors` vectors; row i of a set starts i * s *
// `block_stride` vectors after row 0 (row step s), and the spare vector after
// each row is never touched. A set may stand inside a larger span of 2^t rows:
// its row i is span row c + i * 2^(t - a), and the levels are the span's.
// The forward takes residues below p and leaves them below p (decimation in
// frequency, rows not reordered); the inverse takes lazy residues below 2p
// and leaves them so (decimation in time). Neither scales: the inverse after
// the forward gives 2^a times the input. Tables of the prime record are read
// at indices kernel_levels + t - a + 1 .. kernel_levels + t.
//
// Nothing is checked: callers pass a >= 2, t >= a, c < 2^(t - a), counts of
// at least 1, a layout with a kernel, rows that do not overlap.
#pragma once

#include <cstdint>

#include "transforms/ntt/ntt_incache.h"

namespace kvp {

struct Ntt64PrimeRecord;
struct Ntt64Layout;

// The levels a set of a >= 4 levels runs on its interleaved groups before its
// blocks (the shared in-cache split).
constexpr uint32_t ntt64_outer_split(uint32_t a) { return ntt_incache_split(a); }

// The levels a, a - 1, .. 1 of the set at `data`.
void ntt64_transform_fwd(const Ntt64PrimeRecord& record, const Ntt64Layout& layout, uint32_t a, uint64_t step,
                         uint64_t* data, uint32_t span_levels, uint64_t offset);
// The levels 1 .. a, undoing the forward up to 2^a.
void ntt64_transform_inv(const Ntt64PrimeRecord& record, const Ntt64Layout& layout, uint32_t a, uint64_t step,
                         uint64_t* data, uint32_t span_levels, uint64_t offset);

// For i = 0 .. count - 1: the transform of d levels of the set at data + i *
// start_step rows, offset + i * 2^offset_shift.
void ntt64_transform_fwd_interleaved(const Ntt64PrimeRecord& record, const Ntt64Layout& layout, uint32_t d,
                                     uint64_t count, uint64_t* data, uint64_t step, uint64_t start_step,
                                     uint32_t span_levels, uint64_t offset, uint32_t offset_shift);
void ntt64_transform_inv_interleaved(const Ntt64PrimeRecord& record, const Ntt64Layout& layout, uint32_t d,
                                     uint64_t count, uint64_t* data, uint64_t step, uint64_t start_step,
                                     uint32_t span_levels, uint64_t offset, uint32_t offset_shift);

// `count` consecutive sets of 2^d rows, all with the same span and offset.
void ntt64_transform_fwd_blocks(const Ntt64PrimeRecord& record, const Ntt64Layout& layout, uint32_t d,
                                uint64_t count, uint64_t* data, uint64_t step, uint32_t span_levels,
                                uint64_t offset);
void ntt64_transform_inv_blocks(const Ntt64PrimeRecord& record, const Ntt64Layout& layout, uint32_t d,
                                uint64_t count, uint64_t* data, uint64_t step, uint32_t span_levels,
                                uint64_t offset);

// The base kernels: two levels on four rows, three on eight.
void ntt64_transform_fwd_small(const Ntt64PrimeRecord& record, const Ntt64Layout& layout, uint64_t* data,
                               uint64_t step, uint32_t span_levels, uint64_t offset);
void ntt64_transform_inv_small(const Ntt64PrimeRecord& record, const Ntt64Layout& layout, uint64_t* data,
                               uint64_t step, uint32_t span_levels, uint64_t offset);
void ntt64_transform_fwd_large(const Ntt64PrimeRecord& record, const Ntt64Layout& layout, uint64_t* data,
                               uint64_t step, uint32_t span_levels, uint64_t offset);
void ntt64_transform_inv_large(const Ntt64PrimeRecord& record, const Ntt64Layout& layout, uint64_t* data,
                               uint64_t step, uint32_t span_levels, uint64_t offset);

}  // namespace kvp
