// The far-memory end of a far transform's output: the carries that its
// output stage kept per group of sub-blocks, settled into the product words
// in far memory after the last pass. The product is finished as 2^base_k
// parts of words_per_block * 2^(product_k - base_k) words; the carry part i
// sends into part i + 1 is entry i * 2^group_k. Each injection walks through
// far memory only until its carry dies out; a small window is finished in
// memory (swap_settle_window).
#pragma once

#include <cstdint>

#include "numbers/swap_carries.h"
#include "transforms/ntt/carry_buffer.h"

namespace kvp {

class FarMemory;

// What a part that starts below the window keeps of its words, which the
// window drops: its first `count` words and what the rest of it below the
// window's first word is (0 nothing, 1 all ones, 2 all zeros, 3 mixed). A
// carry entered at the part's bottom leaves those `count` words as -1, 0 or
// 1, and only all ones or all zeros pass it on, so the carry that reaches
// the window from below is exact.
struct SwapLowPart {
    static constexpr uint32_t kept = 14;
    uint32_t words[kept];
    uint32_t count;
    uint32_t rest;
};
static_assert(sizeof(SwapLowPart) == 64);

// The record of a part of `part_words` words, `below` of them below the
// window.
SwapLowPart swap_low_part(const uint32_t* words, uint64_t part_words, uint64_t below);

struct SwapCarryFinish {
    void* entries = nullptr;
    CarryEntryFormat format;
    uint32_t group_k = 0;
    uint32_t product_k = 0;
    uint32_t base_k = 0;
    uint64_t words_per_block = 0;
    SwapWindow window;  // the stored product words
    // One record per part starting below window.S (null when S is 0).
    const SwapLowPart* low = nullptr;

    // Each part's carry injected at the next part, each on its own (carry in
    // 0); returns the sum of what left the top. The last part's carry is not
    // used. A window above word 0 takes the carries of the parts below it
    // from their records.
    int32_t finish_linear(const SwapScanContext& scratch) const;
    // The sum, then the last part's carry added at word 0 with the sum as
    // carry in, and again whatever leaves the top; returns 0.
    int32_t finish_cyclic(const SwapScanContext& scratch) const;
    // The same subtracting at word 0 (the last entry negated in place);
    // returns the top flag (the value is then words + flag * 2^(32 end)).
    uint8_t finish_negacyclic(const SwapScanContext& scratch) const;

private:
    template <class Run>
    auto settle(const SwapScanContext& scratch, uint64_t injections, Run run) const;
    int32_t linear(const SwapScanContext& scratch) const;
    int32_t cyclic(const SwapScanContext& scratch) const;
    uint8_t negacyclic(const SwapScanContext& scratch) const;
    void finish_window(const SwapScanContext& scratch) const;
    int32_t inject(const SwapScanContext& scratch, uint64_t part, int32_t carry_in, uint64_t position) const;
};

// min(n, 2^group_k).
inline uint64_t swap_group_size(uint64_t n, uint32_t group_k) {
    return n < (uint64_t(1) << group_k) ? n : uint64_t(1) << group_k;
}

// Folds a top carry `a` of a product modulo 2^(32n) + 1 whose n words lie at
// byte `offset` of far memory into them; returns the top flag.
uint8_t fold_negacyclic_top_far(const SwapScanContext& scratch, int32_t a, FarMemory& far, uint64_t offset,
                                uint64_t n);

// Negates the value of one entry in place.
void swap_negate_entry(void* entry, const CarryEntryFormat& format);

}  // namespace kvp
