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

int32_t SwapCarryFinish::finish_linear(const SwapScanContext& scratch) const {
    const uint64_t part_words = words_per_block << (product_k - base_k);
    int32_t sum = 0;
    for (uint64_t i = 0; i + 1 < (uint64_t(1) << base_k); ++i) sum += inject(scratch, i, 0, part_words * (i + 1));
    return sum;
}

int32_t SwapCarryFinish::finish_cyclic(const SwapScanContext& scratch) const {
    const int32_t sum = finish_linear(scratch);
    int32_t top = inject(scratch, (uint64_t(1) << base_k) - 1, sum, 0);
    // What leaves the top is worth 1 at word 0 again.
    while (top != 0)
        top = swap_add_carry_u32(nullptr, scratch, top, *window.far, window.offset, window.E - window.S);
    return 0;
}

uint8_t SwapCarryFinish::finish_negacyclic(const SwapScanContext& scratch) const {
    const int32_t sum = finish_linear(scratch);
    const uint64_t last = (uint64_t(1) << base_k) - 1;
    swap_negate_entry(static_cast<unsigned char*>(entries) + (last << group_k) * format.bytes(), format);
    const int32_t top = inject(scratch, last, -sum, 0);
    if (top == 0) return 0;
    return fold_negacyclic_top_far(scratch, top, *window.far, window.offset, window.E - window.S);
}

void swap_save_carries(const CarryBufferB& carries, uint32_t group_k, FarMemory& far, uint64_t offset,
                       uint64_t stride) {
    const uint64_t n = uint64_t(1) << (carries.carry_k() - group_k);
    const uint64_t bytes = carries.format().bytes();
    for (uint64_t i = 1; i < n; ++i) std::memcpy(carries.entry(i), carries.entry(i << group_k), bytes);
    far.scatter(carries.entries(), offset, bytes, stride, n);
}

uint8_t fold_negacyclic_top_far(const SwapScanContext& scratch, int32_t a, FarMemory& far, uint64_t offset,
                                uint64_t n) {
    // The value is words + a * 2^(32n), which is words - a modulo
    // 2^(32n) + 1.
    const int32_t out = swap_add_carry_u32(nullptr, scratch, -a, far, offset, n);
    if (a < 0) return out != 0 ? 1 : 0;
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
