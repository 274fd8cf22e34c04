/*
 * Adds the carries kept between the parts of a finished product into its words in far memory. The
 * public finishes go through settle, which can redirect the work to the memory swap_settle_window
 * supplies by running it on a retargeted copy of the object. All three start with the linear pass;
 * the cyclic and negacyclic ones then bring what left the top back to word 0. For a window above
 * word 0 with records, finish_window replays the dropped parts from their kept low words.
 */
#include "transforms/ntt/swap_carry_finish.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "farmemory/far_memory.h"

namespace kvp {

void swap_negate_entry(void* entry, const CarryEntryFormat& format) {
    if (format.limbs) {
        // Limb j is worth 2^(48j): negating every limb negates the value.
        auto* limbs = static_cast<int64_t*>(entry);
        for (uint32_t j = 0; j < format.units; ++j) limbs[j] = -limbs[j];
        return;
    }
    // Two's complement across the words: invert each and add 1 at the bottom. Words {0, 5} become
    // {0, 0xfffffffb}, since ~0 + 1 overflows word 0 and its carry reaches word 1. The carry out
    // of the last word is dropped, so zero stays zero.
    auto* words = static_cast<uint32_t*>(entry);
    uint64_t carry = 1;
    for (uint32_t j = 0; j < format.units; ++j) {
        const uint64_t v = uint64_t(~words[j]) + carry;
        words[j] = uint32_t(v);
        carry = v >> 32;
    }
}

int32_t SwapCarryFinish::inject(const SwapScanContext& scratch, uint64_t part, int32_t carry_in,
                                uint64_t position) const {
    const SwapCarryEntries all{entries, format.limbs, format.units};
    return all.inject(scratch, part << group_k, carry_in, window, position);
}

SwapLowPart swap_low_part(const uint32_t* words, uint64_t part_words, uint64_t below) {
    SwapLowPart low{};
    low.count = uint32_t(std::min<uint64_t>(SwapLowPart::kept, part_words));
    std::memcpy(low.words, words, 4 * uint64_t(low.count));
    // The kept words reach the window, so nothing lies between them and rest stays 0. They may run
    // past `below`; finish_window stores that overlap itself.
    if (below <= low.count) return low;
    bool ones = true, zeros = true;
    for (uint64_t i = low.count; i < below && (ones || zeros); ++i) {
        ones = ones && words[i] == 0xffffffffu;
        zeros = zeros && words[i] == 0;
    }
    low.rest = ones ? 1 : zeros ? 2 : 3;
    return low;
}

namespace {

// An entry (null: none) and a carry in added at the bottom of `m` words;
// returns the carry out of their top.
int64_t swap_add_low(const void* entry, const CarryEntryFormat& format, int64_t carry_in, uint32_t* words, uint32_t m) {
    // Zeros replace a missing entry so that carry_in is still added; format.units must not exceed
    // 16 words or 8 limbs.
    static constexpr uint32_t zero_words[16] = {};
    static constexpr int64_t zero_limbs[8] = {};
    const OutputWindow window{words, 0, m};
    if (format.limbs)
        return add_limb_entry(entry != nullptr ? static_cast<const int64_t*>(entry) : zero_limbs, format.units,
                              carry_in, window, 0, m);
    return add_word_entry(entry != nullptr ? static_cast<const uint32_t*>(entry) : zero_words, format.units,
                          int32_t(carry_in), window, 0, m);
}

// The carry out of the kept words through the rest of the part below the
// window.
int64_t swap_pass_rest(int64_t carry, const SwapLowPart& low) {
    // Adding 1 to all ones leaves zeros and passes 1 on; taking 1 from all zeros leaves all ones
    // and passes -1 on. Otherwise the rest absorbs the carry, as with -1 into all ones.
    if (low.rest == 0) return carry;
    if (low.rest == 1 && carry > 0) return 1;
    if (low.rest == 2 && carry < 0) return -1;
    return 0;
}

}  // namespace

void SwapCarryFinish::finish_window(const SwapScanContext& scratch) const {
    const uint64_t part_words = words_per_block << (product_k - base_k);
    const uint64_t parts = uint64_t(1) << base_k;
    const uint64_t S = window.S, E = window.E;
    const uint64_t bytes = format.bytes();
    // The carry into part p was kept by part p - 1; part 0 has no predecessor.
    const auto entry = [&](uint64_t p) -> const void* {
        return p == 0 ? nullptr : static_cast<const unsigned char*>(entries) + ((p - 1) << group_k) * bytes;
    };
    int64_t ripple = 0;
    uint64_t p = 0;
    // The parts wholly below the window pass on only a carry.
    for (; p < parts && (p + 1) * part_words <= S; ++p) {
        SwapLowPart low = this->low[p];
        // What leaves this part enters the bottom of the next one together with that part's own
        // entry.
        ripple = swap_pass_rest(swap_add_low(entry(p), format, ripple, low.words, low.count), low);
    }
    if (p < parts && p * part_words < S) {
        // The part the window starts in.
        SwapLowPart low = this->low[p];
        const uint64_t start = p * part_words, top = start + low.count;
        int64_t carry = swap_add_low(entry(p), format, ripple, low.words, low.count);
        if (top <= S) {
            carry = swap_pass_rest(carry, low);
            if (carry != 0 && S < E)
                swap_add_carry_u32(nullptr, scratch, int32_t(carry), *window.far, window.offset, E - S);
        } else {
            // Kept words overlap the window, so their updated values are stored before the carry
            // goes on behind them. With S = start + 10 and count 14, kept words 10 to 13 go to
            // window.offset and the carry is added 16 bytes later.
            const uint64_t stored = std::min(top, E);
            if (stored > S) window.far->store(low.words + (S - start), window.offset, 4 * (stored - S));
            if (carry != 0 && top < E)
                swap_add_carry_u32(nullptr, scratch, int32_t(carry), *window.far, window.offset + 4 * (top - S),
                                   E - top);
        }
        ripple = 0;
        ++p;
    }
    // The remaining parts start at or above S. A nonzero ripple is left only when one starts
    // exactly at S, and that first part takes it.
    for (; p < parts; ++p) {
        if (p == 0) continue;
        inject(scratch, p - 1, int32_t(ripple), p * part_words);
        ripple = 0;
    }
}

template <class Run>
auto SwapCarryFinish::settle(const SwapScanContext& scratch, uint64_t injections, Run run) const {
    if (window.far == nullptr || window.E <= window.S) return run(*this, scratch);
    // The injections go to the starts of the last `injections` parts; those
    // below the window reach it only as a carry.
    const uint64_t part_words = words_per_block << (product_k - base_k);
    const uint64_t parts = uint64_t(1) << base_k;
    // S is rounded up to the next part start. With 4 parts of 1024 words, S = 1500 and 3
    // injections, first is max(1, 2) = 2: the places begin 4 * (2048 - 1500) = 2192 bytes into the
    // window and recur every 4096.
    const uint64_t first = std::max(parts - injections, (window.S + part_words - 1) / part_words);
    SwapSettlePlaces places;
    if (first < parts) {
        places = {4 * (first * part_words - window.S), kInjectReachBytes, 4 * part_words, parts - first};
    }
    return swap_settle_window(scratch, *window.far, window.offset, 4 * (window.E - window.S), injections, places,
                              [&](FarMemory& far, uint64_t offset, const SwapScanContext& walk) {
                                  SwapCarryFinish here = *this;
                                  here.window.far = &far;
                                  here.window.offset = offset;
                                  return run(here, walk);
                              });
}

int32_t SwapCarryFinish::finish_linear(const SwapScanContext& scratch) const {
    return settle(scratch, (uint64_t(1) << base_k) - 1,
                  [](const SwapCarryFinish& finish, const SwapScanContext& s) { return finish.linear(s); });
}

int32_t SwapCarryFinish::finish_cyclic(const SwapScanContext& scratch) const {
    return settle(scratch, uint64_t(1) << base_k,
                  [](const SwapCarryFinish& finish, const SwapScanContext& s) { return finish.cyclic(s); });
}

uint8_t SwapCarryFinish::finish_negacyclic(const SwapScanContext& scratch) const {
    return settle(scratch, uint64_t(1) << base_k,
                  [](const SwapCarryFinish& finish, const SwapScanContext& s) { return finish.negacyclic(s); });
}

int32_t SwapCarryFinish::linear(const SwapScanContext& scratch) const {
    if (window.S != 0 && low != nullptr) {
        finish_window(scratch);
        return 0;
    }
    const uint64_t part_words = words_per_block << (product_k - base_k);
    int32_t sum = 0;
    for (uint64_t i = 0; i + 1 < (uint64_t(1) << base_k); ++i) sum += inject(scratch, i, 0, part_words * (i + 1));
    return sum;
}

int32_t SwapCarryFinish::cyclic(const SwapScanContext& scratch) const {
    const int32_t sum = linear(scratch);
    int32_t top = inject(scratch, (uint64_t(1) << base_k) - 1, sum, 0);
    // What leaves the top is worth 1 at word 0 again.
    while (top != 0)
        top = swap_add_carry_u32(nullptr, scratch, top, *window.far, window.offset, window.E - window.S);
    return 0;
}

uint8_t SwapCarryFinish::negacyclic(const SwapScanContext& scratch) const {
    const int32_t sum = linear(scratch);
    const uint64_t last = (uint64_t(1) << base_k) - 1;
    // 2^(32n) counts as -1 here, so the last part's carry and the sum are both subtracted at word
    // 0. The entry itself changes, so a second run on the same entries would add it instead.
    swap_negate_entry(static_cast<unsigned char*>(entries) + (last << group_k) * format.bytes(), format);
    const int32_t top = inject(scratch, last, -sum, 0);
    if (top == 0) return 0;
    return fold_negacyclic_top_far(scratch, top, *window.far, window.offset, window.E - window.S);
}

uint8_t fold_negacyclic_top_far(const SwapScanContext& scratch, int32_t a, FarMemory& far, uint64_t offset,
                                uint64_t n) {
    // The value is words + a * 2^(32n), which is words - a modulo
    // 2^(32n) + 1.
    const int32_t out = swap_add_carry_u32(nullptr, scratch, -a, far, offset, n);
    // Here -a was positive, and a carry out means the value reached 2^(32n), which the flag then
    // represents.
    if (a < 0) return out != 0 ? 1 : 0;
    // With a = 1 and words of 0 the subtraction leaves all ones and out = -1, the case rewritten
    // below; without a borrow the words are already the result.
    if (out == 0) return 0;
    // Only -1 borrows out of the words: it is 2^(32n), all words zero.
    const uint64_t chunk_words = std::max<uint64_t>(1, std::min<uint64_t>(scratch.buffer_bytes / 4, n));
    std::vector<uint32_t> zeros;
    uint32_t* z = static_cast<uint32_t*>(scratch.buffer);
    if (z == nullptr || scratch.buffer_bytes < 4) {
        zeros.assign(chunk_words, 0);
        z = zeros.data();
    } else {
        std::memset(z, 0, chunk_words * 4);
    }
    for (uint64_t w = 0; w < n; w += chunk_words) far.store(z, offset + 4 * w, 4 * std::min(chunk_words, n - w));
    return 1;
}

}  // namespace kvp
