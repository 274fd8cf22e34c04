/*
 * Adds or subtracts two floats over a window of word positions, with one kernel serving both
 * operations. Short windows run through window_serial in stack-sized pieces. Long ones are cut
 * into blocks that are computed independently, as if no carry entered them, except that the lowest
 * block takes the caller's. The carries between blocks are then added in a second step, first by a
 * short serial sweep and, where that is not enough, by par_carry_fixup.
 */
#include "numbers/add_windows.h"

#include <algorithm>

#include "core/sizes.h"
#include "numbers/carry.h"
#include "numbers/compute_context.h"
#include "numbers/kernel_tasks.h"
#include "numbers/number_views.h"
#include "numbers/word_kernels.h"
#include "platform/parallel/parallel_framework.h"

namespace kvp {

using detail::ceil_div;
using detail::run_blocks;

namespace {

// Words per operand buffer in window_serial: two buffers of 64-bit words take 2 KiB of stack.
constexpr uint64_t kPieceWords = 128;
// Serves both as the length from which a window may be split and as the smallest block size.
constexpr uint64_t kWindowParallelWords = 4096;
// Also the length of the per-block arrays on window_kernel's stack, so the block count must not
// exceed it.
constexpr uint64_t kWindowMaxBlocks = 64;

enum class WindowOp { add, sub };

// The operand's words for positions [start, start + count): straight from the
// operand when it covers them all, else through `buffer` with the zeros
// around it supplied.
template <typename W>
const W* piece_of(const BigFloat<W>& x, W* buffer, int64_t start, uint64_t count) {
    // A piece that sticks out at either end of the operand, or an operand of length 0, takes the
    // buffered path, so no pointer outside the operand's words is formed.
    if (x.length != 0 && start >= x.exponent && start + static_cast<int64_t>(count) <= x.magnitude())
        return x.words + (start - x.exponent);
    x.get_words(buffer, start, count);
    return buffer;
}

// out[0, n) = A op B over positions [start, start + n), in pieces small
// enough for the stack; returns the carry (borrow) out.
template <typename W, WindowOp op>
uint64_t window_serial(W* out, const BigFloat<W>& a, const BigFloat<W>& b, int64_t start, uint64_t n,
                       uint64_t carry) {
    W buffer_a[kPieceWords];
    W buffer_b[kPieceWords];
    // Any nonzero carry counts as 1.
    carry = carry != 0;
    for (uint64_t done = 0; done < n;) {
        const uint64_t count = std::min(kPieceWords, n - done);
        const int64_t at = start + static_cast<int64_t>(done);
        const W* pa = piece_of(a, buffer_a, at, count);
        const W* pb = piece_of(b, buffer_b, at, count);
        if constexpr (op == WindowOp::add) {
            carry = add_words_to<W>(out + done, pa, pb, count, carry);
        } else {
            carry = sub_words_to<W>(out + done, pa, pb, count, carry);
        }
        done += count;
    }
    return carry;
}

template <typename W, WindowOp op>
uint64_t window_kernel(BigFloat<W>& dest, const ComputeContext& context, uint64_t carry_in, const BigFloat<W>& a,
                       const BigFloat<W>& b, int64_t lo, int64_t hi) {
    if (hi <= lo) return carry_in != 0;
    const uint64_t n = static_cast<uint64_t>(hi - lo);
    W* out = dest.words + (lo - dest.exponent);

    // The distance to the next cache line only enters the choice between serial and parallel; no
    // words are handled separately for it.
    const uint64_t misalign = reinterpret_cast<uintptr_t>(out) % kLineBytes;
    const uint64_t head = misalign == 0 ? 0 : (kLineBytes - misalign) / sizeof(W);
    if (context.tasks < 2 || context.parallelizer == nullptr || head >= n || n - head < kWindowParallelWords)
        return window_serial<W, op>(out, a, b, lo, n, carry_in);

    // Blocks start at lo itself: every block reads its operands through the
    // same piece routine, so no serial head is needed.
    constexpr uint64_t line = kLineBytes / sizeof(W);
    const uint64_t t = detail::blocks_for(context.tasks, kWindowMaxBlocks);
    // Rounding up to whole lines keeps the block length a multiple of a cache line. For n = 10000,
    // t = 4 and lines of 8 words, max(2500, 4096) gives chunks of 4096 and three blocks of 4096,
    // 4096 and 1808 words. As chunk is at least n / t, there are never more than t blocks.
    const uint64_t chunk = ceil_div(std::max(ceil_div(n, t), kWindowParallelWords), line) * line;
    const uint64_t blocks = ceil_div(n, chunk);
    auto block_len = [&](uint64_t i) { return i * chunk >= n ? 0 : std::min(chunk, n - i * chunk); };

    CarryPair pairs[kWindowMaxBlocks] = {};
    run_blocks(*context.parallelizer, blocks, std::min(context.tasks, blocks), [&](uint64_t i) {
        const uint64_t len = block_len(i);
        if (len == 0) {
            pairs[i].carry = 0;
            return;
        }
        const uint64_t c = window_serial<W, op>(out + i * chunk, a, b, lo + static_cast<int64_t>(i * chunk), len,
                                                i == 0 ? carry_in : 0);
        pairs[i].carry = static_cast<int8_t>(c);
    });
    if (blocks == 1) return static_cast<uint64_t>(pairs[0].carry);

    // Each block's carry enters the block above through its two lowest
    // words; the rare carry that passes them is left to the fix-up, which
    // starts two words into each block.
    // The pairs then hold what is pending for the fix-up.
    int8_t carries[kWindowMaxBlocks];
    // The carries are copied out first because the pairs are reused with another meaning below.
    for (uint64_t i = 0; i < blocks; i++) {
        carries[i] = pairs[i].carry;
        pairs[i] = CarryPair{};
    }
    bool pending = false;
    for (uint64_t j = 1; j < blocks; j++) {
        const uint64_t len = block_len(j);
        if (len == 0) break;
        if (carries[j - 1] == 0) continue;
        W* first = out + j * chunk;
        // The second word is touched only if the first wrapped. In an addition, low words of
        // all-ones and 5 become 0 and 6 and the carry is settled; two all-ones words both become 0
        // and the carry stays pending for the word above them.
        bool passed;
        if constexpr (op == WindowOp::sub) {
            passed = first[0]-- == 0 && (len < 2 || first[1]-- == 0);
        } else {
            passed = ++first[0] == 0 && (len < 2 || ++first[1] == 0);
        }
        if (passed) {
            pairs[j - 1].carry = op == WindowOp::sub ? -1 : 1;
            pending = true;
        }
    }
    int fix = 0;
    if (pending) fix = par_carry_fixup<W>(pairs, blocks - 1, chunk, out, n, chunk + 2, *context.parallelizer);
    // The two parts never count the same block twice: a block that carried out by itself holds at
    // most all-ones minus one, so a late carry cannot run through it as well. For a subtraction
    // the pending values are -1, hence the minus sign.
    const int last = carries[blocks - 1];
    return static_cast<uint64_t>(op == WindowOp::sub ? last - fix : last + fix);
}

}  // namespace

template <typename W>
uint64_t uadd_window(BigFloat<W>& dest, const ComputeContext& context, uint64_t carry_in, const BigFloat<W>& a,
                     const BigFloat<W>& b, int64_t lo, int64_t hi) {
    return window_kernel<W, WindowOp::add>(dest, context, carry_in, a, b, lo, hi);
}

template <typename W>
uint64_t usub_window(BigFloat<W>& dest, const ComputeContext& context, uint64_t borrow_in, const BigFloat<W>& a,
                     const BigFloat<W>& b, int64_t lo, int64_t hi) {
    return window_kernel<W, WindowOp::sub>(dest, context, borrow_in, a, b, lo, hi);
}

// The templates are defined in this source file, so other callers can link only against the word
// types instantiated here.
template uint64_t uadd_window<uint32_t>(BigFloat<uint32_t>&, const ComputeContext&, uint64_t,
                                        const BigFloat<uint32_t>&, const BigFloat<uint32_t>&, int64_t, int64_t);
template uint64_t uadd_window<uint64_t>(BigFloat<uint64_t>&, const ComputeContext&, uint64_t,
                                        const BigFloat<uint64_t>&, const BigFloat<uint64_t>&, int64_t, int64_t);
template uint64_t usub_window<uint32_t>(BigFloat<uint32_t>&, const ComputeContext&, uint64_t,
                                        const BigFloat<uint32_t>&, const BigFloat<uint32_t>&, int64_t, int64_t);
template uint64_t usub_window<uint64_t>(BigFloat<uint64_t>&, const ComputeContext&, uint64_t,
                                        const BigFloat<uint64_t>&, const BigFloat<uint64_t>&, int64_t, int64_t);

}  // namespace kvp
