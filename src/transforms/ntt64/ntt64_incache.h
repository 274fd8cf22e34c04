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
namespace ntt64_kernels {
struct RowLanes;
}

// The levels a set of a >= 4 levels runs on its interleaved groups before its
// blocks (the shared in-cache split).
constexpr uint32_t ntt64_outer_split(uint32_t a) { return ntt_incache_split(a); }

// The transforms, the shared forms over this family's row lanes
// (ntt64_kernels::RowLanes), written once over the direction; the names
// below say which.
using Ntt64IncacheSet = void(const Ntt64PrimeRecord& record, const Ntt64Layout& layout, uint32_t a, uint64_t step,
                             uint64_t* data, uint32_t span_levels, uint64_t offset);
using Ntt64IncacheInterleaved = void(const Ntt64PrimeRecord& record, const Ntt64Layout& layout, uint32_t d,
                                     uint64_t count, uint64_t* data, uint64_t step, uint64_t start_step,
                                     uint32_t span_levels, uint64_t offset, uint32_t offset_shift);
using Ntt64IncacheBlocks = void(const Ntt64PrimeRecord& record, const Ntt64Layout& layout, uint32_t d, uint64_t count,
                                uint64_t* data, uint64_t step, uint32_t span_levels, uint64_t offset);
using Ntt64IncacheBase = void(const Ntt64PrimeRecord& record, const Ntt64Layout& layout, uint64_t* data,
                              uint64_t step, uint32_t span_levels, uint64_t offset);
template <bool Forward>
using Ntt64IncacheForms = NttIncacheForms<ntt64_kernels::RowLanes, Forward, Ntt64PrimeRecord, Ntt64Layout, uint64_t>;
template <bool Inverse>
inline constexpr Ntt64IncacheSet& ntt64_incache_set = Ntt64IncacheForms<!Inverse>::set;
template <bool Inverse>
inline constexpr Ntt64IncacheInterleaved& ntt64_incache_interleaved = Ntt64IncacheForms<!Inverse>::interleaved;
template <bool Inverse>
inline constexpr Ntt64IncacheBlocks& ntt64_incache_blocks = Ntt64IncacheForms<!Inverse>::blocks;
template <uint32_t A, bool Inverse>
inline constexpr Ntt64IncacheBase& ntt64_incache_base =
    A == 2 ? Ntt64IncacheForms<!Inverse>::base4 : Ntt64IncacheForms<!Inverse>::base8;

// The levels a, a - 1, .. 1 of the set at `data`.
inline constexpr auto& ntt64_transform_fwd = ntt64_incache_set<false>;
// The levels 1 .. a, undoing the forward up to 2^a.
inline constexpr auto& ntt64_transform_inv = ntt64_incache_set<true>;

// For i = 0 .. count - 1: the transform of d levels of the set at data + i *
// start_step rows, offset + i * 2^offset_shift.
inline constexpr auto& ntt64_transform_fwd_interleaved = ntt64_incache_interleaved<false>;
inline constexpr auto& ntt64_transform_inv_interleaved = ntt64_incache_interleaved<true>;

// `count` consecutive sets of 2^d rows, all with the same span and offset.
inline constexpr auto& ntt64_transform_fwd_blocks = ntt64_incache_blocks<false>;
inline constexpr auto& ntt64_transform_inv_blocks = ntt64_incache_blocks<true>;

// The base kernels: two levels on four rows, three on eight.
inline constexpr auto& ntt64_transform_fwd_small = ntt64_incache_base<2, false>;
inline constexpr auto& ntt64_transform_inv_small = ntt64_incache_base<2, true>;
inline constexpr auto& ntt64_transform_fwd_large = ntt64_incache_base<3, false>;
inline constexpr auto& ntt64_transform_inv_large = ntt64_incache_base<3, true>;

}  // namespace kvp
