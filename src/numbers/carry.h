// Adding a signed carry into word arrays: serially and by parallel blocks
// (into far memory: swap_carries.h).
//
// A block's state byte says what its words are after the work: 0x00 all
// zeros, 0xFF all ones, 0x80 anything else. The 16-bit results put the
// signed carry out in the high byte: (carry << 8) | state.
#pragma once

#include <cstdint>
#include <type_traits>

namespace kvp {

class Parallelizer;

template <typename W>
using SignedWord = std::make_signed_t<W>;

inline constexpr uint8_t kBlockAllZeros = 0x00;
inline constexpr uint8_t kBlockAllOnes = 0xFF;
inline constexpr uint8_t kBlockMixed = 0x80;

// One block of a parallel carry: its state and a signed carry (-1, 0, +1).
// Before a fix-up the carry is the one waiting to enter the block.
struct CarryPair {
    uint8_t state;
    int8_t carry;
};

// What a carry r does when it meets a finished block: +1 passes an all-ones
// block, -1 passes an all-zeros block, a mixed block absorbs both.
inline int carry_pass_through(int r, uint8_t state) { return (r + static_cast<int>(state)) >> 8; }

// The carry leaving block `p` when `incoming` enters it.
inline int carry_pair_step(int incoming, CarryPair p) { return carry_pass_through(incoming, p.state) + p.carry; }

// Two consecutive ranges read as one: uniform only when both are the same
// uniform state; the carry is the upper range's.
inline CarryPair carry_pair_merge(CarryPair low, CarryPair high) {
    const uint8_t state = (low.state == high.state && low.state != kBlockMixed) ? low.state : kBlockMixed;
    return CarryPair{state, high.carry};
}

inline uint16_t carry_result(int carry, uint8_t state) {
    return static_cast<uint16_t>((static_cast<unsigned>(carry) << 8) | state);
}
inline int carry_of(uint16_t result) { return static_cast<int8_t>(result >> 8); }
inline uint8_t state_of(uint16_t result) { return static_cast<uint8_t>(result & 0xFF); }

// Adds c into words[0..n); returns +1 / -1 when the carry / borrow leaves
// the top word, else 0. c = 0 or n = 0 returns c and writes nothing.
template <typename W>
SignedWord<W> add_word(SignedWord<W> c, W* words, uint64_t n);

// Adds c and classifies the whole array afterwards. n = 0 is a fatal error.
template <typename W>
uint16_t bp_ksr_carry(SignedWord<W> c, W* words, uint64_t n);
template <typename W>
uint16_t bp_ksr_carry(SignedWord<W> c, W* words, uint64_t n, Parallelizer& parallelizer, uint64_t tasks);

// Settles the carries waiting in pairs[i].carry at block i, which covers
// [offset + i * chunk, min(offset + (i + 1) * chunk, n)). Returns the carry
// out of the top; a carry waiting at a block that starts at or past n goes
// straight out. Pairs (at most 64) are scratch afterwards.
template <typename W>
int par_carry_fixup(CarryPair* pairs, uint64_t blocks, uint64_t chunk, W* words, uint64_t n, uint64_t offset,
                    Parallelizer& parallelizer);
// The same, taking the parallel path at any length above 0.
template <typename W>
int par_carry_fixup_always(CarryPair* pairs, uint64_t blocks, uint64_t chunk, W* words, uint64_t n,
                           uint64_t offset, Parallelizer& parallelizer);

// add_word in parallel blocks for long arrays; returns -1, 0 or +1.
template <typename W>
int par_add_word(SignedWord<W> c, W* words, uint64_t n, Parallelizer& parallelizer, uint64_t tasks);

// Spreads signed 64-bit limbs, limb k worth 2^(48k), over the 32-bit words
// they reach, before carries: even limb k whole at word 3k/2, odd limb k
// split at bit 16 over words (3k - 1)/2 and (3k + 1)/2. The parts are
// two's-complement 64-bit sums; parts[0, reach) is written and reach
// returned, the last limb's high part at word reach - 1.
uint32_t spread_limbs(const int64_t* limbs, uint32_t count, uint64_t* parts);

}  // namespace kvp
