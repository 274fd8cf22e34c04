/*
 * Adds small signed carries into word arrays, serially or in blocks spread over a Parallelizer.
 * The parallel routes first let each block absorb its own carry and report what leaves it and
 * whether it is now all zeros, all ones or mixed. A serial scan over these pairs then works out
 * the carry that reaches each block from below, and a second parallel pass applies those carries
 * if there are any. The block states let the scan follow a carry across whole blocks without
 * reading their words. A separate helper regroups signed limbs into 32-bit positions.
 */
#include "numbers/carry.h"

#include <algorithm>

#include "core/exceptions.h"
#include "core/fatal.h"
#include "core/raise.h"
#include "numbers/kernel_tasks.h"
#include "platform/parallel/parallel_framework.h"

namespace kvp {

using detail::ceil_div;
using detail::run_blocks;

namespace {

// Below this many words everything is serial.
constexpr uint64_t kParallelCarryWords = 8192;
// Also the size of the pair arrays on the stack, so a block count must never go above it.
constexpr uint64_t kMaxCarryBlocks = 64;
// Words settled serially before a parallel carry is split into blocks.
constexpr uint64_t kCarryHeadWords = 4;

template <typename W>
bool all_words_equal(const W* words, uint64_t n, W value) {
    for (uint64_t i = 0; i < n; i++)
        if (words[i] != value) return false;
    // An empty range counts as equal. The one-word case of bp_ksr_carry relies on this, as nothing
    // is left above the first word.
    return true;
}

template <typename W>
uint8_t classify(const W* words, uint64_t n) {
    if (all_words_equal<W>(words, n, W(0))) return kBlockAllZeros;
    if (all_words_equal<W>(words, n, static_cast<W>(~W(0)))) return kBlockAllOnes;
    return kBlockMixed;
}

// +1 into words[0..n): true when it ran off the top.
template <typename W>
bool increment_from(W* words, uint64_t n) {
    for (uint64_t i = 0; i < n; i++)
        if (++words[i] != 0) return false;
    // Also reached for n = 0: with no word to absorb it, the carry goes straight out.
    return true;
}

// -1 into words[0..n): true when it ran off the top.
template <typename W>
bool decrement_from(W* words, uint64_t n) {
    // The old value is tested: a word that was not zero absorbs the borrow, while a zero has
    // wrapped to all ones and passes it on.
    for (uint64_t i = 0; i < n; i++)
        if (words[i]-- != 0) return false;
    return true;
}

// Block state after the carry r that reached it has been applied.
inline uint8_t state_after(uint8_t state, int r) {
    if (r == 0) return state;
    // All ones plus 1 rolls over to all zeros, and the next line is the mirror case for a borrow.
    if (r > 0 && state == kBlockAllOnes) return kBlockAllZeros;
    if (r < 0 && state == kBlockAllZeros) return kBlockAllOnes;
    return kBlockMixed;
}

// The scan between the two phases: each pair's carry becomes the carry that
// reaches it from below; returns the carry leaving the last pair. `state`
// gathers the states of the blocks after those carries.
inline int scan_pairs(CarryPair* pairs, uint64_t count, uint8_t& state) {
    int r = 0;
    for (uint64_t i = 0; i < count; i++) {
        // A copy is taken because the stored carry is overwritten with the incoming one, while the
        // step below still needs the outgoing one.
        const CarryPair p = pairs[i];
        const uint8_t after = state_after(p.state, r);
        // One block that differs from the state gathered so far makes the whole mixed. The caller
        // must therefore seed state with that of the lowest part.
        if (after != state) state = kBlockMixed;
        pairs[i].carry = static_cast<int8_t>(r);
        r = carry_pair_step(r, p);
    }
    return r;
}

// Phase 2 for one block: apply the carry that reached it. A uniform block
// that the carry passes through becomes the opposite uniform block.
template <typename W>
void apply_incoming(CarryPair p, W* words, uint64_t len) {
    if (p.carry == 0 || len == 0) return;
    if (p.carry > 0 && p.state == kBlockAllOnes) {
        std::fill_n(words, len, W(0));
    } else if (p.carry < 0 && p.state == kBlockAllZeros) {
        std::fill_n(words, len, static_cast<W>(~W(0)));
    } else {
        // The result is dropped on purpose: the scan has already counted any carry that leaves
        // this block.
        add_word<W>(static_cast<SignedWord<W>>(p.carry), words, len);
    }
}

template <typename W>
int carry_fixup_parallel(CarryPair* pairs, uint64_t blocks, uint64_t chunk, W* words, uint64_t n, uint64_t offset,
                         Parallelizer& parallelizer) {
    // Counts the blocks that start inside the array; the first test keeps n - offset from
    // wrapping. With n = 20000, offset 4, chunk 8192 and 4 blocks, h is 3 and the carry of block 3
    // belongs past the top.
    const uint64_t h = offset >= n ? 0 : std::min(blocks, ceil_div(n - offset, chunk));
    // Carries aimed at or past the top leave the array at once.
    int extra = 0;
    for (uint64_t i = h; i < blocks; i++) extra += pairs[i].carry;
    if (h == 0) return extra;

    auto block_len = [&](uint64_t i) { return std::min(chunk, n - (offset + i * chunk)); };
    // Each task touches only its own pair and its own words, so the tasks need no locking. The
    // pair's carry goes in as the amount to add and comes back as the amount that left the block.
    run_blocks(parallelizer, h, detail::workers_for(h), [&](uint64_t i) {
        const uint16_t res = bp_ksr_carry<W>(pairs[i].carry, words + offset + i * chunk, block_len(i));
        pairs[i] = CarryPair{state_of(res), static_cast<int8_t>(carry_of(res))};
    });
    uint8_t state = state_after(pairs[0].state, 0);
    const int r = scan_pairs(pairs, h, state);
    bool pending = false;
    for (uint64_t i = 0; i < h; i++) pending |= pairs[i].carry != 0;
    // Skipped when no carry crosses a block border, so the words are then passed over only once.
    if (pending)
        run_blocks(parallelizer, h, detail::workers_for(h),
                   [&](uint64_t i) { apply_incoming<W>(pairs[i], words + offset + i * chunk, block_len(i)); });
    return r + extra;
}

}  // namespace

// Adds a signed word at the bottom and returns what leaves the top: 0, 1 or -1. With n = 0 the
// result is c itself, which can be larger.
template <typename W>
SignedWord<W> add_word(SignedWord<W> c, W* words, uint64_t n) {
    if (c == 0 || n == 0) return c;
    const W old = words[0];
    const W cw = static_cast<W>(c);
    const W sum = old + cw;
    words[0] = sum;
    if (c > 0) {
        if (sum < cw && increment_from(words + 1, n - 1)) return 1;
    } else {
        // For negative c a sum above the old word means a borrow. With 32-bit words, 2 + (-3)
        // gives 0xFFFFFFFF, which is greater than 2.
        if (sum > old && decrement_from(words + 1, n - 1)) return -1;
    }
    return 0;
}

// Like add_word, but also reports whether the words end up all zeros, all ones or mixed. Only a
// first word of 0 or all ones can belong to a uniform result, so those two values are tested
// first.
template <typename W>
uint16_t bp_ksr_carry(SignedWord<W> c, W* words, uint64_t n) {
    if (n == 0) fatal_error("bp_ksr_carry(): Length cannot be zero.");
    constexpr W ones = static_cast<W>(~W(0));
    const W b = words[0];
    // With nothing to add the words are only classified, which reads them but writes none.
    if (c == 0) return carry_result(0, classify(words, n));
    const W nw = b + static_cast<W>(c);
    words[0] = nw;
    if (c < 0) {
        // All ones after a negative c means the first word was -c - 1, so a borrow is due. If it
        // runs through the rest, those words were all zeros and are now all ones.
        if (nw == ones) return decrement_from(words + 1, n - 1) ? carry_result(-1, kBlockAllOnes) : kBlockMixed;
        // Zero after a negative c means the first word was exactly -c, so nothing is borrowed.
        if (nw == 0) return all_words_equal<W>(words + 1, n - 1, W(0)) ? kBlockAllZeros : kBlockMixed;
        if (nw > b && decrement_from(words + 1, n - 1)) return carry_result(-1, kBlockMixed);
        return kBlockMixed;
    }
    // A positive c that ends at all ones has not overflowed, so no carry moves up and the rest is
    // only compared.
    if (nw == ones) return all_words_equal<W>(words + 1, n - 1, ones) ? kBlockAllOnes : kBlockMixed;
    // A positive c that ends at zero has always overflowed. If the carry leaves the top, the rest
    // has rolled over to zeros as well.
    if (nw == 0) return increment_from(words + 1, n - 1) ? carry_result(1, kBlockAllZeros) : kBlockMixed;
    if (nw < static_cast<W>(c) && increment_from(words + 1, n - 1)) return carry_result(1, kBlockMixed);
    return kBlockMixed;
}

template <typename W>
uint16_t bp_ksr_carry(SignedWord<W> c, W* words, uint64_t n, Parallelizer& parallelizer, uint64_t tasks) {
    if (tasks < 2 || n < kParallelCarryWords) return bp_ksr_carry<W>(c, words, n);

    // The head: most carries die here and the upper words stay untouched.
    const int e = static_cast<int>(add_word<W>(c, words, kCarryHeadWords));
    const uint8_t head_state = classify(words, kCarryHeadWords);
    // A carry that died in a uniform head still needs the rest classified,
    // else an array that is all ones (or all zeros) would read as mixed.
    if (e == 0 && head_state == kBlockMixed) return kBlockMixed;

    const uint64_t rest = n - kCarryHeadWords;
    W* body = words + kCarryHeadWords;
    const uint64_t t = detail::blocks_for(tasks, kMaxCarryBlocks);
    // Blocks never get smaller than the parallel threshold. With rest = 40000 and t = 8 an even
    // split would be 5000 words, so chunk becomes 8192 and 5 blocks remain, the last of 7232
    // words.
    const uint64_t chunk = std::max(ceil_div(rest, t), kParallelCarryWords);
    const uint64_t blocks = ceil_div(rest, chunk);
    const uint64_t workers = std::min(tasks, blocks);
    CarryPair pairs[kMaxCarryBlocks] = {};
    auto block_len = [&](uint64_t i) { return std::min(chunk, rest - i * chunk); };

    run_blocks(parallelizer, blocks, workers, [&](uint64_t i) {
        if (i * chunk >= rest) {
            pairs[i] = CarryPair{kBlockMixed, 0};
            return;
        }
        // Block 0 takes the head's carry already in this pass; the others get 0 and are only
        // classified. That is why the scan starts with no carry into block 0.
        const SignedWord<W> in = i == 0 ? static_cast<SignedWord<W>>(e) : SignedWord<W>(0);
        const uint16_t res = bp_ksr_carry<W>(in, body + i * chunk, block_len(i));
        pairs[i] = CarryPair{state_of(res), static_cast<int8_t>(carry_of(res))};
    });
    // Seeded with the head's state, so the result is uniform only when head and body agree.
    uint8_t state = head_state;
    const int r = scan_pairs(pairs, blocks, state);
    bool pending = false;
    for (uint64_t i = 0; i < blocks; i++) pending |= pairs[i].carry != 0;
    if (pending)
        run_blocks(parallelizer, blocks, workers,
                   [&](uint64_t i) { apply_incoming<W>(pairs[i], body + i * chunk, block_len(i)); });
    return carry_result(r, state);
}

// Adds the carry of pair i at word offset + i * chunk and returns what leaves the top. Words below
// offset are not touched.
template <typename W>
int par_carry_fixup(CarryPair* pairs, uint64_t blocks, uint64_t chunk, W* words, uint64_t n, uint64_t offset,
                    Parallelizer& parallelizer) {
    if (n >= kParallelCarryWords) return carry_fixup_parallel<W>(pairs, blocks, chunk, words, n, offset, parallelizer);
    // Serial walk; pending carries of blocks at or past the top go out.
    int d = 0;
    for (uint64_t i = 0; i < blocks; i++) {
        // The carry out of the block below and this block's own are added as one amount. If block
        // 0 leaves 1 and pair 1 holds 2, block 1 receives 3. Past the top the amounts just pile up
        // in d.
        d += pairs[i].carry;
        const uint64_t start = offset + i * chunk;
        if (d != 0 && start < n)
            d = static_cast<int>(add_word<W>(static_cast<SignedWord<W>>(d), words + start, std::min(chunk, n - start)));
    }
    return d;
}

// Takes the block route whatever the length, where par_carry_fixup would walk a short array
// serially. An empty array lets the sum of all carries out.
template <typename W>
int par_carry_fixup_always(CarryPair* pairs, uint64_t blocks, uint64_t chunk, W* words, uint64_t n,
                           uint64_t offset, Parallelizer& parallelizer) {
    if (n == 0) {
        int d = 0;
        for (uint64_t i = 0; i < blocks; i++) d += pairs[i].carry;
        return d;
    }
    return carry_fixup_parallel<W>(pairs, blocks, chunk, words, n, offset, parallelizer);
}

template <typename W>
int par_add_word(SignedWord<W> c, W* words, uint64_t n, Parallelizer& parallelizer, uint64_t tasks) {
    if (tasks < 2 || n < kParallelCarryWords) return static_cast<int>(add_word<W>(c, words, n));
    const int e = static_cast<int>(add_word<W>(c, words, kCarryHeadWords));
    // A carry absorbed by the first few words ends the work before any task is started.
    if (e == 0) return 0;
    const uint64_t t = detail::blocks_for(tasks, kMaxCarryBlocks);
    // Blocks are counted from n although they start behind the head, so the last may begin past
    // the top. With n = 16388 and chunk 8192 there are 3, the third starting at 16388; its carry
    // is 0 and changes nothing.
    const uint64_t chunk = std::max(ceil_div(n, t), kParallelCarryWords);
    const uint64_t blocks = ceil_div(n, chunk);
    CarryPair pairs[kMaxCarryBlocks] = {};
    pairs[0].carry = static_cast<int8_t>(e);
    return static_cast<int8_t>(par_carry_fixup<W>(pairs, blocks, chunk, words, n, kCarryHeadWords, parallelizer));
}

// Limb k weighs 2^(48k) and part j weighs 2^(32j). Parts are sums modulo 2^64, so a negative limb
// leaves a wrapped value in its part. Returns how many parts were cleared and may be used; count
// must be at least 1, as count - 1 is unsigned.
uint32_t spread_limbs(const int64_t* limbs, uint32_t count, uint64_t* parts) {
    // The highest part touched, plus one. Two limbs reach part 2 and give 3; three limbs reach
    // part 3 and give 4.
    const uint32_t reach = (count - 1) % 2 == 0 ? 3 * (count - 1) / 2 + 1 : (3 * (count - 1) + 1) / 2 + 1;
    std::fill(parts, parts + reach, 0);
    for (uint32_t k = 0; k < count; k++) {
        const uint64_t v = static_cast<uint64_t>(limbs[k]);
        if (k % 2 == 0) {
            // An even limb starts on a part border: limb 2 begins at bit 96, which is part 3.
            parts[3 * k / 2] += v;
        } else {
            // An odd limb starts in the middle of a part: limb 1 begins at bit 48, so its low 16
            // bits fill the upper half of part 1 and the rest goes to part 2. The shift there
            // works on the signed limb to keep its sign.
            parts[(3 * k - 1) / 2] += (v << 16) & 0xFFFFFFFFu;
            parts[(3 * k + 1) / 2] += static_cast<uint64_t>(limbs[k] >> 16);
        }
    }
    return reach;
}

#define KVP_CARRY_INSTANTIATE(W)                                                                                 \
    template SignedWord<W> add_word<W>(SignedWord<W>, W*, uint64_t);                                             \
    template uint16_t bp_ksr_carry<W>(SignedWord<W>, W*, uint64_t);                                              \
    template uint16_t bp_ksr_carry<W>(SignedWord<W>, W*, uint64_t, Parallelizer&, uint64_t);                     \
    template int par_carry_fixup<W>(CarryPair*, uint64_t, uint64_t, W*, uint64_t, uint64_t, Parallelizer&);      \
    template int par_carry_fixup_always<W>(CarryPair*, uint64_t, uint64_t, W*, uint64_t, uint64_t,               \
                                           Parallelizer&);                                                       \
    template int par_add_word<W>(SignedWord<W>, W*, uint64_t, Parallelizer&, uint64_t);

// The template bodies live in this source, so another word type would need its own line here to
// link.
KVP_CARRY_INSTANTIATE(uint32_t)
KVP_CARRY_INSTANTIATE(uint64_t)

#undef KVP_CARRY_INSTANTIATE

}  // namespace kvp
