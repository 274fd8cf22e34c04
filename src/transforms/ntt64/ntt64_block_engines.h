// The shape the 64-bit NTT's eight block engines share, for the engines
// themselves (Ntt64Tables' block methods) and for the launchers that spread
// them over task slots: which arrays an operation has, which of them its
// forward and inverse column passes touch, and when a block is small enough
// for its fused entry.
#pragma once

#include <algorithm>
#include <cstdint>

#include "transforms/ntt64/ntt64_layout.h"

namespace kvp {

struct Ntt64Tables;
struct Ntt64TwiddleRow;

enum class Ntt64BlockOp : uint8_t { forward, inverse_fsqr, inverse_fmul, sqr, sqr_keep, mul_stored_b, mul, mul_keep };

// X is the array the result lands in (A of inverse_fmul); `second` is F, B
// or Y (null for forward and sqr); `scratch` is mul_stored_b's unread block.
struct Ntt64BlockArrays {
    uint64_t* x = nullptr;
    uint64_t* second = nullptr;
    uint64_t* scratch = nullptr;
};

// mul and mul_keep hold both operands' rows in the work block.
constexpr bool ntt64_block_two_operand(Ntt64BlockOp op) {
    return op == Ntt64BlockOp::mul || op == Ntt64BlockOp::mul_keep;
}
constexpr bool ntt64_block_forward_x(Ntt64BlockOp op) {
    return op != Ntt64BlockOp::inverse_fsqr && op != Ntt64BlockOp::inverse_fmul;
}
constexpr bool ntt64_block_inverse_x(Ntt64BlockOp op) { return op != Ntt64BlockOp::forward; }

// The block goes to the fused entry whole.
inline bool ntt64_block_fits(const Ntt64Layout& layout, Ntt64BlockOp op, uint32_t a) {
    if (ntt64_block_two_operand(op)) return layout.buffer_levels > a && layout.incache_levels >= a;
    return layout.incache_levels >= a;
}
// The levels a larger block loses to its column passes, as the pass
// drivers split: at least two, at most a - 2. A block under four levels
// that does not fit cannot split and is refused as an invalid call.
inline uint32_t ntt64_block_top_levels(const Ntt64Layout& layout, uint32_t a) {
    return std::max(2u, std::min(layout.buffer_levels, a - 2));
}

// The blocks form of any operation: n blocks of 2^a rows.
void ntt64_run_blocks(const Ntt64Tables& tables, const Ntt64Layout& layout, Ntt64BlockOp op, uint32_t a, uint64_t n,
                      uint64_t* data, const Ntt64BlockArrays& arrays, Ntt64TwiddleRow* twiddles);

// The arrays of the block 2^a * index stored rows on.
inline Ntt64BlockArrays ntt64_block_arrays_at(const Ntt64Layout& layout, const Ntt64BlockArrays& arrays, uint32_t a,
                                              uint64_t index) {
    const uint64_t words = (index << a) * layout.stored_row * 4;
    return {arrays.x + words, arrays.second != nullptr ? arrays.second + words : nullptr, arrays.scratch};
}

}  // namespace kvp
