// Division of multi-word numbers by one machine word.
//
// ShoupDivider keeps a two-word reciprocal of the divisor so that every
// quotient word costs a few multiplications and branch-free corrections, no
// hardware division. The block-parallel forms split the dividend into at most
// 64 blocks; each block's entering remainder is predicted by modular
// arithmetic and every block's outgoing remainder is checked against the
// prediction of its neighbour, so a block that went wrong is caught.
//
// W is uint32_t or uint64_t; B = 2^W below. Words are least significant
// first.
#pragma once

#include <cstdint>
#include <type_traits>

namespace kvp {

class Parallelizer;
class FarMemory;
class StatusIteration;
struct SwapScanContext;
struct ComputeContext;
template <typename W> class BigFloat;

template <typename W>
class ShoupDivider {
public:
    W divisor;
    W neg_divisor;   // B - d: adding it subtracts d modulo B
    W recip_lo;      // R = floor(B^2 / d), low word
    W recip_hi;      // high word, floor(B / d)

    // 3 <= d < B/2 and not a power of two; otherwise
    // InvalidParametersException "ShoupDivider()" with "Divisor is too
    // large." or "Untested with power-of-two.".
    explicit ShoupDivider(W d);

    // Operands below are smaller than d.
    W add_mod(W a, W b) const;
    // a * B mod d.
    W shift_mod(W a) const;
    // floor(b * B / d): the precomputed quotient of a factor used many times.
    W pre_quotient(W b) const;
    W mul_mod(W a, W b) const;
    // a * b mod d with bq = pre_quotient(b).
    W mul_mod(W a, W b, W bq) const;
    // B^e mod d.
    W base_pow(uint64_t e) const;

    // (r * B^n + words[0..n)) mod d; r >= d raises InvalidParametersException
    // "mod()" "Top word is too large.".
    W mod(const W* words, uint64_t n, W r) const;
    // out[0..n) = floor(r * B^n / d); returns r * B^n mod d. r >= d raises
    // "divmod()" "Top word is too large.".
    W divmod(W* out, uint64_t n, W r) const;
    // out[0..n) = quotient of (r * B^n + in[0..n)) / d; returns the
    // remainder. out may be in. r >= d raises "divmod(A)" "Top word is too
    // large.".
    W divmod(W* out, const W* in, uint64_t n, W r) const;
};

// How the parallel forms cut n words for a task count: `blocks` blocks of
// `length` words (the top one possibly shorter); one block below the
// parallel threshold.
struct DivBlockPlan {
    uint64_t length;
    uint64_t blocks;
};
inline constexpr uint64_t kParallelDivisionWords = 1000;
inline constexpr uint64_t kMaxDivisionBlocks = 64;
DivBlockPlan div_block_plan(uint64_t n, uint64_t tasks);

// divider.divmod(out, n, r) in checked parallel blocks (serial below 1000
// words or with fewer than 2 tasks). A failed block check raises
// AlgorithmFailedException "bp_div_ex()" "Mismatching block residuals."; out
// then holds the unverified words.
template <typename W>
W bp_div_ex(const ShoupDivider<W>& divider, W* out, uint64_t n, W r, Parallelizer& parallelizer, uint64_t tasks);
// divider.divmod(out, in, n, r) in checked parallel blocks (serial below 1000
// words or with fewer than 3 tasks); out may be in. A failed check raises
// "bp_div_np(A)" "Mismatching block residuals.".
template <typename W>
W bp_div_np(const ShoupDivider<W>& divider, W* out, const W* in, uint64_t n, W r, Parallelizer& parallelizer,
            uint64_t tasks);

// Streamed forms over far arrays (byte offsets), chunk by chunk through the
// scan context's I/O buffer from the most significant end down. `status` may be
// null; callers that pass one include "platform/system/status_nodes.h". A
// context whose buffer holds no whole word raises BufferTooSmallException.
// floor(r * B^n / d) into dst; returns the remainder.
template <typename W>
W bp_div_ex_stream(StatusIteration* status, const SwapScanContext& buffers, const ShoupDivider<W>& divider,
                   FarMemory& dst, uint64_t dst_offset, uint64_t n, W r);
// The n words of src (entering remainder r) divided into dst; dst may be src
// at the same offset. Returns the remainder.
template <typename W>
W bp_div_np_stream(StatusIteration* status, const SwapScanContext& buffers, const ShoupDivider<W>& divider,
                   FarMemory& dst, uint64_t dst_offset, uint64_t n, FarMemory& src, uint64_t src_offset, W r);

}  // namespace kvp
