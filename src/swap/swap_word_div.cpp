/*
 * Divides far floats by a single word, from the top word down. set_div_sW() settles the sign and
 * the simple divisors, turns a power of two into a multiplication, and sends the rest to
 * fp_div_np(). That divides the words x has and then extends the quotient below them, with the
 * remainder as the one value passed from block to block and from the first phase to the second.
 */
#include "swap/swap_word_div.h"

#include <algorithm>
#include <bit>

#include "core/exceptions.h"
#include "farmemory/far_memory.h"
#include "platform/parallel/parallel_framework.h"
#include "platform/system/status_nodes.h"
#include "swap/swap_float_o.h"
#include "swap/swap_word_mul.h"
#include "swap/swap_word_scan.h"

namespace kvp {

template <typename W>
W fp_div_np_overlapped(StatusIteration* counter, const SwapScanContext& workspace, const ShoupDivider<W>& divider,
                       FarMemory& t, uint64_t t_offset, uint64_t n, FarMemory& a, uint64_t a_offset, W remainder) {
    // Comes before the buffer check, so an empty range succeeds even with no buffer.
    if (n == 0) return remainder;
    if (scan_buffer_words(workspace, sizeof(W)) == 0) {
        throw BufferTooSmallException("fp_div_np_overlapped()", workspace.buffer_bytes, sizeof(W));
    }
    SequentialParallelizer sequential;
    Parallelizer& parallelizer = workspace.parallelizer != nullptr ? *workspace.parallelizer : sequential;
    // The order must be downward, as in long division: the remainder of a higher block is the
    // leading part of the next lower one. In decimal, 73 / 4 gives 1 remainder 3, then 33 / 4
    // gives 8 remainder 1.
    scan_far_words(workspace, counter, FarLocation{&t, t_offset}, FarLocation{&a, a_offset}, n, sizeof(W),
                   WordScanOrder::downward, [&](void* words, uint64_t count) {
                       W* block = static_cast<W*>(words);
                       // Divides in place in the buffer and updates the captured remainder, which
                       // the next block starts from.
                       remainder = bp_div_np<W>(divider, block, block, count, remainder, parallelizer,
                                                workspace.tasks);
                   });
    return remainder;
}

template <typename W>
W fp_div_np(StatusNode* node, const SwapScanContext& workspace, const ShoupDivider<W>& divider, FarMemory& t,
            uint64_t t_offset, uint64_t tl, FarMemory& a, uint64_t a_offset, uint64_t al, W remainder) {
    if (tl < al) throw InvalidParametersException("fp_div_np(TL, AL)", "TL < AL");
    // Without a whole word of buffer no block would ever advance.
    if (scan_buffer_words(workspace, sizeof(W)) == 0) {
        throw BufferTooSmallException("fp_div_np()", workspace.buffer_bytes, sizeof(W));
    }
    {
        StatusScope scope(node);
        StatusIteration* counter = scope.push_iteration(ColorString{' ', ""}, al, 0, 'G');
        scope.push_text(ColorString{'T', "D "});
        // Offsets are in bytes. With 32-bit words, tl = 5 and al = 3, the quotient of A starts 8
        // bytes into T, and the two words below it are left to the extension.
        remainder = fp_div_np_overlapped<W>(counter, workspace, divider, t, t_offset + (tl - al) * sizeof(W), al, a,
                                            a_offset, remainder);
    }
    {
        StatusScope scope(node);
        StatusIteration* counter = scope.push_iteration(ColorString{' ', ""}, tl - al, 0, 'G');
        scope.push_text(ColorString{'T', "E "});
        // Continues from the remainder of the division, as if A had zeros below its lowest word.
        remainder = bp_div_ex_stream<W>(counter, workspace, divider, t, t_offset, tl - al, remainder);
    }
    return remainder;
}

template <typename W>
SwapFloatO<W> SwapFloatO<W>::set_div_sW(const SwapContext& context, StatusNode* node, const SwapFloat<W>& x,
                                        std::make_signed_t<W> a, uint64_t p) {
    // Tested before x, so zero divided by zero also throws.
    if (a == 0) throw ArithmeticException("SwapFloatO::set_div_sW()", "Divide by zero.");
    if (a == 1) return set_mul_uW(context, node, x, W(1), p);
    if (x.L == 0) return SwapFloatO();
    // Negating in the unsigned type keeps the most negative a correct: -2^31 in 32 bits gives the
    // magnitude 2^31 without signed overflow.
    const W magnitude = a < 0 ? static_cast<W>(W(0) - static_cast<W>(a)) : static_cast<W>(a);
    const uint8_t sign = a < 0 ? static_cast<uint8_t>(x.sign ? 0 : 1) : x.sign;
    const uint64_t target = p + 2;
    const uint64_t d = std::min(x.L, target);
    const int64_t top = x.mag();

    // The word divider takes no power of two; none needs a division.
    if ((magnitude & (magnitude - 1)) == 0) {
        // Only a = -1 gets here, as a = 1 has already returned. It also ensures k >= 1 below, so
        // the shift by the word size less k stays in range.
        if (magnitude == 1) return set_mul_sL(context, node, x, -1, p);
        // x / 2^k = x * 2^(B - k) / B: the product's lowest word falls below
        // the window when all p + 2 words are kept, and enters as the carry
        // of the word above it.
        const int k = std::countr_zero(magnitude);
        // With p = 2 and x.L = 6, the window is d = 4 words. The lowest gives only its carry, word
        // >> k, and the three above it are scaled, so with the carry out of the top the result
        // spans four words from top - 4. A shorter x has all its words scaled and starts one word
        // lower, at top - d - 1.
        const uint64_t below = d == target ? 1 : 0;
        const uint64_t first = x.L - d + below;
        const W carry = below != 0 ? static_cast<W>(x.word(x.exp + static_cast<int64_t>(x.L - d)) >> k) : W(0);
        const W factor = static_cast<W>(W(1) << (sizeof(W) * 8 - k));
        const int64_t exp = top - static_cast<int64_t>(d) - 1 + static_cast<int64_t>(below);
        SwapFloatO r = scaled_far_words<W>(context, node, x, first, d - below, factor, carry, exp);
        r.sign = sign;
        return r;
    }

    const ShoupDivider<W> divider(magnitude);
    std::unique_ptr<PersistentMemory> holder = context.far_allocator->create((p + 6) * sizeof(W));
    // The exponent lines the quotient's top word up with x's top word, whatever x's length.
    SwapFloatO r(holder, p + 6, 0, top - static_cast<int64_t>(target));
    // Skips the words of x below its top d. If x is shorter than p + 2 words, the rest of the
    // quotient comes from the extension: a one-word x at p = 3 has one word divided and four
    // extended. The final remainder is dropped, so the magnitude is truncated.
    fp_div_np<W>(node, scan_context(context), divider, *r.storage, 0, target, *x.data, x.T + (x.L - d) * sizeof(W),
                 d, W(0));
    r.sign = sign;
    r.L = target;
    // The top quotient word is zero when x's top word is below the divisor. One word is then
    // enough to drop: with a nonzero top word in x, the next quotient word is at least 1, because
    // the divisor is smaller than the word base.
    if (r.word(r.mag() - 1) == 0) r.L = p + 1;
    return r;
}

// The templates are defined in this source and not in the header, so callers link against the two
// word types instantiated here.
#define KVP_SWAP_WORD_DIV_INSTANTIATE(W)                                                                          \
    template W fp_div_np_overlapped<W>(StatusIteration*, const SwapScanContext&, const ShoupDivider<W>&,           \
                                       FarMemory&, uint64_t, uint64_t, FarMemory&, uint64_t, W);                  \
    template W fp_div_np<W>(StatusNode*, const SwapScanContext&, const ShoupDivider<W>&, FarMemory&, uint64_t,     \
                            uint64_t, FarMemory&, uint64_t, uint64_t, W);                                         \
    template SwapFloatO<W> SwapFloatO<W>::set_div_sW(const SwapContext&, StatusNode*, const SwapFloat<W>&,        \
                                                     std::make_signed_t<W>, uint64_t);

KVP_SWAP_WORD_DIV_INSTANTIATE(uint32_t)
KVP_SWAP_WORD_DIV_INSTANTIATE(uint64_t)

#undef KVP_SWAP_WORD_DIV_INSTANTIATE

}  // namespace kvp
