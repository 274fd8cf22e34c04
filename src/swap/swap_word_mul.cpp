/*
 * Multiplies ranges of far-memory words by a single word and builds far-float scaling on that
 * pass. In-place work goes from mul_udw through fp_mul_uW_counted to the two-range
 * fp_mul_uW_overlapped, which hands the word arithmetic to scan_far_words as a callback. The
 * set_mul functions leave their operand alone and reach the same pass through scaled_far_words.
 * The pass only returns its last carry, so a caller that wants it as a new top word must have room
 * for it and store it.
 */
#include "swap/swap_word_mul.h"

#include <algorithm>

#include "core/exceptions.h"
#include "farmemory/far_memory.h"
#include "numbers/word_kernels.h"
#include "platform/parallel/parallel_framework.h"
#include "platform/system/status_nodes.h"
#include "swap/swap_word_scan.h"

namespace kvp {

template <typename W>
W fp_mul_uW_overlapped(StatusIteration* counter, const SwapScanContext& workspace, FarMemory& dst,
                       uint64_t dst_offset, FarMemory& src, uint64_t src_offset, uint64_t n, W w, W carry) {
    // An empty range returns before the buffer check, so it succeeds even without a buffer.
    if (n == 0) {
        advance_iteration(counter, 0);
        return carry;
    }
    if (scan_buffer_words(workspace, sizeof(W)) == 0) throw BufferTooSmallException("", 0, 1);
    SequentialParallelizer sequential;
    Parallelizer& parallelizer = workspace.parallelizer != nullptr ? *workspace.parallelizer : sequential;
    // The callback captures carry by reference, so each block starts from the carry the block
    // below left; this holds only because the scan goes upward. With 32-bit words ffffffff,
    // ffffffff, w = 2 and carry 0, the low word becomes fffffffe with carry 1, the next ffffffff
    // with carry 1, and 1 is returned.
    scan_far_words(workspace, counter, FarLocation{&dst, dst_offset}, FarLocation{&src, src_offset}, n, sizeof(W),
                   WordScanOrder::upward, [&](void* words, uint64_t count) {
                       carry = mul_uW_inplace<W>(static_cast<W*>(words), count, w, carry, parallelizer,
                                                 workspace.tasks);
                   });
    return carry;
}

template <typename W>
W fp_mul_uW_overlapped(StatusIteration* counter, const SwapScanContext& workspace, FarMemory& far, uint64_t offset,
                       uint64_t n, W w, W carry) {
    return fp_mul_uW_overlapped<W>(counter, workspace, far, offset, far, offset, n, w, carry);
}

template <typename W>
W fp_mul_uW_counted(StatusNode* node, const SwapScanContext& workspace, FarMemory& far, uint64_t offset, uint64_t n,
                    W w, W carry) {
    StatusScope scope(node);
    StatusIteration* counter = scope.push_iteration(ColorString{' ', ""}, n, 0, 'G');
    return fp_mul_uW_overlapped<W>(counter, workspace, far, offset, n, w, carry);
}

template <typename W>
SwapFloatO<W> scaled_far_words(const SwapContext& context, StatusNode* node, const SwapFloat<W>& a, uint64_t first,
                               uint64_t count, W w, W carry, int64_t exp) {
    std::unique_ptr<PersistentMemory> holder = context.far_allocator->create((count + 4) * sizeof(W));
    SwapFloatO<W> r(holder, count + 4, 0, exp);
    {
        StatusScope scope(node);
        StatusIteration* counter = scope.push_iteration(ColorString{' ', ""}, count, 0, 'G');
        // The source offset is in bytes and skips the first `first` words of a; the product starts
        // at byte 0 of the new storage.
        carry = fp_mul_uW_overlapped<W>(counter, scan_context(context), *r.storage, 0, *a.data,
                                        a.T + first * sizeof(W), count, w, carry);
    }
    r.L = count;
    // The length grows only for a non-zero carry, which lands directly above the count words; the
    // count + 4 words allocated always have room for it.
    if (carry != 0) {
        r.storage->store(&carry, count * sizeof(W), sizeof(W));
        r.L = count + 1;
    }
    r.sign = a.sign;
    return r;
}

template <typename W>
void SwapFloatO<W>::mul_udw(const SwapContext& context, StatusNode* node, W w) {
    if (w == 1 || this->L == 0) return;
    // Zero is kept in one form: no words, exponent 0, sign 1.
    if (w == 0) {
        this->L = 0;
        this->exp = 0;
        this->sign = 1;
        return;
    }
    // Room for a carry word is demanded up front, even if none comes out, because the product
    // overwrites the operand and a later failure would leave it changed.
    if (this->AL < this->L + 1) throw BufferTooSmallException("SwapFloatO::mul_udw()", this->AL, this->L + 1);
    const W carry = fp_mul_uW_counted<W>(node, scan_context(context), *this->data, this->T, this->L, w, W(0));
    if (carry != 0) {
        this->data->store(&carry, this->T + this->L * sizeof(W), sizeof(W));
        this->L++;
    }
}

// Multiplies by 2^k: whole words of the shift go into the exponent, the remaining bits into a word
// multiplication. With 32-bit words and k = -3, the exponent drops by 1 and r = 29, since 2^-32 *
// 2^29 = 2^-3.
template <typename W>
void SwapFloatO<W>::mp2(const SwapContext& context, StatusNode* node, int64_t k) {
    if (this->L == 0 || k == 0) return;
    constexpr int shift = sizeof(W) == 4 ? 5 : 6;
    // The arithmetic shift rounds down, so the remaining bits are never negative.
    this->exp += k >> shift;
    const uint64_t r = static_cast<uint64_t>(k) & (sizeof(W) * 8 - 1);
    if (r != 0) mul_udw(context, node, W(1) << r);
}

template <typename W>
SwapFloatO<W> SwapFloatO<W>::set_mul_uW(const SwapContext& context, StatusNode* node, const SwapFloat<W>& a, W w,
                                        uint64_t p) {
    if (a.L == 0 || w == 0) return SwapFloatO();
    // Only the top p + 2 words of a are multiplied, and the exponent rises by the number skipped.
    // With a.L = 10 and p = 3, words 5 to 9 are used and the exponent is a.exp + 5. No carry from
    // the skipped words is added.
    const uint64_t c = std::min(a.L, p + 2);
    return scaled_far_words<W>(context, node, a, a.L - c, c, w, W(0), a.exp + static_cast<int64_t>(a.L - c));
}

template <typename W>
SwapFloatO<W> SwapFloatO<W>::set_mul_sL(const SwapContext& context, StatusNode* node, const SwapFloat<W>& a, int64_t f,
                                        uint64_t p) {
    if (a.L == 0 || f == 0) return SwapFloatO();
    // The magnitude is formed in unsigned arithmetic because negating the lowest int64_t would
    // overflow; here it gives 2^63.
    const uint64_t m = f < 0 ? uint64_t(0) - static_cast<uint64_t>(f) : static_cast<uint64_t>(f);
    SwapFloatO r;
    if (sizeof(W) == 8 || m <= 0xffffffffu) {
        r = set_mul_uW(context, node, a, static_cast<W>(m), p);
    } else {
        // A magnitude over 32 bits takes two products with 32-bit words. Raising the exponent of
        // the high one by 1 multiplies it by 2^32. For m = 2^32 + 5 the halves are 5 and 1. The
        // sum spans at most a.L + 2 words, which is the precision passed to add.
        SwapFloatO low = set_mul_uW(context, node, a, static_cast<W>(m), p);
        SwapFloatO high = set_mul_uW(context, node, a, static_cast<W>(m >> 32), p);
        high.exp += 1;
        r = add(context, node, low, high, a.L + 2);
    }
    if (f < 0) r.negate();
    return r;
}

// The template bodies are in this source file, so a word type can be used elsewhere only if it is
// instantiated here.
#define KVP_SWAP_WORD_MUL_INSTANTIATE(W)                                                                          \
    template W fp_mul_uW_overlapped<W>(StatusIteration*, const SwapScanContext&, FarMemory&, uint64_t, FarMemory&, \
                                       uint64_t, uint64_t, W, W);                                                 \
    template W fp_mul_uW_overlapped<W>(StatusIteration*, const SwapScanContext&, FarMemory&, uint64_t, uint64_t,   \
                                       W, W);                                                                     \
    template W fp_mul_uW_counted<W>(StatusNode*, const SwapScanContext&, FarMemory&, uint64_t, uint64_t, W, W);    \
    template SwapFloatO<W> scaled_far_words<W>(const SwapContext&, StatusNode*, const SwapFloat<W>&, uint64_t,     \
                                               uint64_t, W, W, int64_t);                                          \
    template void SwapFloatO<W>::mul_udw(const SwapContext&, StatusNode*, W);                                     \
    template void SwapFloatO<W>::mp2(const SwapContext&, StatusNode*, int64_t);                                   \
    template SwapFloatO<W> SwapFloatO<W>::set_mul_uW(const SwapContext&, StatusNode*, const SwapFloat<W>&, W,     \
                                                     uint64_t);                                                   \
    template SwapFloatO<W> SwapFloatO<W>::set_mul_sL(const SwapContext&, StatusNode*, const SwapFloat<W>&,        \
                                                     int64_t, uint64_t);

KVP_SWAP_WORD_MUL_INSTANTIATE(uint32_t)
KVP_SWAP_WORD_MUL_INSTANTIATE(uint64_t)

#undef KVP_SWAP_WORD_MUL_INSTANTIATE

}  // namespace kvp
