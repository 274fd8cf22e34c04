/*
 * Arithmetic and bulk kernels on word arrays are built here from a few serial loops, each with a
 * parallel counterpart that runs the same loop on separate blocks. A parallel call first asks
 * split_for for a plan; if the plan is not parallel the serial loop handles the whole array,
 * otherwise the caller does the unaligned head itself and hands cache-line-aligned blocks to
 * run_blocks. Fill, copy and complement are finished at that point, as their blocks are
 * independent. Add, subtract and multiply blocks each leave a carry, which carried_blocks passes
 * into the next block after all blocks have run. The head must be done before the blocks, because
 * its carry enters block 0.
 */
#include "numbers/word_kernels.h"

#include <immintrin.h>

#include <algorithm>
#include <cstring>

#include "core/sizes.h"
#include "numbers/basecase.h"
#include "numbers/carry.h"
#include "numbers/kernel_tasks.h"
#include "platform/parallel/parallel_framework.h"
#include "platform/vector/lanes.h"

// In a unity batch this file is not the main file, and GCC then warns that
// lambdas of the exported templates capture its file-local types; those
// templates are instantiated in this file only.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wsubobject-linkage"

namespace kvp {

using detail::ceil_div;
using detail::run_blocks;

namespace {

// Size of the per-block result arrays kept on the stack. Kernels that store one result per block
// pass it to split_for as the cap; the others pass UINT64_MAX.
constexpr uint64_t kMaxResultBlocks = 64;
// This and the next three are both the threshold for going parallel and the smallest planned
// block. They count words, except kCopyBytes, which counts bytes.
constexpr uint64_t kFillWords = 16384;
constexpr uint64_t kCopyBytes = 131072;
constexpr uint64_t kAddWords = 8192;
constexpr uint64_t kMulWords = 20000;

// How a parallel kernel cuts its array: a serial head up to the next 64-byte
// line of `base`, then blocks of whole lines (the last may be short).
struct Split {
    // While this is false, chunk, blocks and workers stay 0 although head and rest are already
    // set, so callers must then process all n elements in one serial pass.
    bool parallel = false;
    // Counts are in elements of the array: words, or single bytes for the copies.
    uint64_t head = 0;
    uint64_t rest = 0;
    uint64_t chunk = 0;
    uint64_t blocks = 0;
    uint64_t workers = 0;
};

// Plans the cut of n elements of `unit` bytes each. For example, a uint64_t array 16 bytes past a
// line has head (64 - 16) / 8 = 6; with n = 100006, rest is 100000. If blocks_for yields 8 and the
// minimum is 8192, the chunk is 12500 rounded up to whole lines of 8 words, 12504, giving 7 full
// blocks and a last one of 12472.
Split split_for(const void* base, uint64_t n, uint64_t unit, uint64_t tasks, uint64_t minimum, uint64_t task_cap) {
    Split s;
    const uint64_t misalign = reinterpret_cast<uintptr_t>(base) % kLineBytes;
    // Capped at n, since a short array may end before the next line boundary.
    s.head = std::min(n, misalign == 0 ? 0 : (kLineBytes - misalign) / unit);
    s.rest = n - s.head;
    if (tasks < 2 || s.head >= n || s.rest < minimum) return s;
    const uint64_t t = detail::blocks_for(tasks, task_cap);
    const uint64_t line = kLineBytes / unit;
    // Rounding up to whole lines keeps every block start line-aligned, so two workers never write
    // to the same line. The chunk is at least rest / t, so the block count cannot exceed t.
    s.chunk = ceil_div(std::max(ceil_div(s.rest, t), minimum), line) * line;
    s.blocks = ceil_div(s.rest, s.chunk);
    s.workers = std::min(tasks, s.blocks);
    s.parallel = true;
    return s;
}

// Length of block i. The test for a start past the end comes first because rest - start is
// unsigned and would wrap to a huge length.
inline uint64_t block_len(const Split& s, uint64_t i) {
    const uint64_t start = i * s.chunk;
    return start >= s.rest ? 0 : std::min(s.chunk, s.rest - start);
}

inline uint8_t addc(uint8_t c, uint32_t a, uint32_t b, uint32_t* out) {
    unsigned int r;
    c = _addcarry_u32(c, a, b, &r);
    *out = r;
    return c;
}
// The intrinsic stores through unsigned long long*, which is a different type from uint64_t on
// platforms where that is unsigned long; the local r bridges the two.
inline uint8_t addc(uint8_t c, uint64_t a, uint64_t b, uint64_t* out) {
    unsigned long long r;
    c = _addcarry_u64(c, a, b, &r);
    *out = r;
    return c;
}
inline uint8_t subb(uint8_t c, uint32_t a, uint32_t b, uint32_t* out) {
    unsigned int r;
    c = _subborrow_u32(c, a, b, &r);
    *out = r;
    return c;
}
inline uint8_t subb(uint8_t c, uint64_t a, uint64_t b, uint64_t* out) {
    unsigned long long r;
    c = _subborrow_u64(c, a, b, &r);
    *out = r;
    return c;
}

// out = a + b (Subtract false) or a - b (true) with the carry or borrow in;
// any of them may be the same array. Four words per step keep the flag chain
// unbroken.
template <bool Subtract, typename W>
uint64_t carry_loop(W* out, const W* a, const W* b, uint64_t n, uint64_t c) {
    const auto step = [](uint8_t f, W x, W y, W* r) { return Subtract ? subb(f, x, y, r) : addc(f, x, y, r); };
    // Reduces any non-zero carry-in to 1. With n = 0 this flag is returned unchanged, so an empty
    // head passes the caller's carry on to block 0.
    uint8_t flag = c != 0;
    uint64_t i = 0;
    for (; i + 4 <= n; i += 4) {
        W r0, r1, r2, r3;
        flag = step(flag, a[i], b[i], &r0);
        flag = step(flag, a[i + 1], b[i + 1], &r1);
        flag = step(flag, a[i + 2], b[i + 2], &r2);
        flag = step(flag, a[i + 3], b[i + 3], &r3);
        out[i] = r0;
        out[i + 1] = r1;
        out[i + 2] = r2;
        out[i + 3] = r3;
    }
    for (; i < n; i++) flag = step(flag, a[i], b[i], &out[i]);
    return flag;
}

template <typename W>
uint64_t add_loop(W* out, const W* a, const W* b, uint64_t n, uint64_t c) {
    return carry_loop<false>(out, a, b, n, c);
}

template <typename W>
uint64_t sub_loop(W* out, const W* a, const W* b, uint64_t n, uint64_t c) {
    return carry_loop<true>(out, a, b, n, c);
}

// Returns the low word of x * m + c and leaves the high word in c. The sum cannot overflow two
// words: with x, m and c all 0xFFFFFFFF it is 0xFFFFFFFF00000000, so the result is 0 and the new
// carry 0xFFFFFFFF.
inline uint32_t mul_step(uint32_t x, uint32_t m, uint32_t& c) {
    const uint64_t t = static_cast<uint64_t>(x) * m + c;
    c = static_cast<uint32_t>(t >> 32);
    return static_cast<uint32_t>(t);
}
inline uint64_t mul_step(uint64_t x, uint64_t m, uint64_t& c) {
    const unsigned __int128 t = static_cast<unsigned __int128>(x) * m + c;
    c = static_cast<uint64_t>(t >> 64);
    return static_cast<uint64_t>(t);
}

// Multiplies n words by m, threading the carry word c from the lowest word up. With n = 0 it
// returns c untouched, which muladd_words relies on when the head is empty.
template <typename W>
W mul_loop(W* dst, const W* src, uint64_t n, W m, W c) {
    uint64_t i = 0;
    for (; i + 4 <= n; i += 4) {
        // All four source words are read before any is written, so dst may be the same array as
        // src.
        const W x0 = src[i], x1 = src[i + 1], x2 = src[i + 2], x3 = src[i + 3];
        dst[i] = mul_step(x0, m, c);
        dst[i + 1] = mul_step(x1, m, c);
        dst[i + 2] = mul_step(x2, m, c);
        dst[i + 3] = mul_step(x3, m, c);
    }
    for (; i < n; i++) dst[i] = mul_step(src[i], m, c);
    return c;
}

// Which carrying kernel a parallel run performs.
enum class CarryKind { add, sub, mul };

// The shared body of uadd_words / usub_words / muladd_words: blocks run with
// carry 0 (block 0 takes the head's), then each block's carry enters the next
// block through a 2-word window; carries that pass a window are settled by
// the parallel fix-up, so no long run is ever walked serially.
template <typename W, CarryKind kind, typename Block>
W carried_blocks(W* out, uint64_t n, const Split& s, W head_carry, Parallelizer& parallelizer, Block block) {
    // One slot per block: each worker writes only its own entry, so no locking is needed. The plan
    // must therefore have at most kMaxResultBlocks blocks.
    W carries[kMaxResultBlocks] = {};
    run_blocks(parallelizer, s.blocks, s.workers, [&](uint64_t i) {
        const uint64_t len = block_len(s, i);
        if (len == 0) return;
        carries[i] = block(s.head + i * s.chunk, len, i == 0 ? head_carry : W(0));
    });
    if (s.blocks == 1) return carries[0];

    CarryPair pairs[kMaxResultBlocks] = {};
    bool pending = false;
    // Runs on the calling thread after all blocks are done, touching at most two words per block.
    // The carry of the last block is not applied here; it belongs to the return value.
    for (uint64_t j = 1; j < s.blocks; j++) {
        const uint64_t len = block_len(s, j);
        if (len == 0) break;
        const W cw = carries[j - 1];
        if (cw == 0) continue;
        W* first = out + s.head + j * s.chunk;
        bool passed;
        // A borrow is 0 or 1 and zero was skipped above, so a plain decrement is enough. A word
        // that was 0 before it passes the borrow on.
        if constexpr (kind == CarryKind::sub) {
            passed = first[0]-- == 0 && (len < 2 || first[1]-- == 0);
        } else {
            // For multiplication cw can be any word, so the first word absorbs it and only a 1 can
            // move to the second. With 32-bit words, first[0] = 0xFFFFFFF0 and cw = 0x20 give
            // 0x10, which is below cw, so first[1] goes up by 1; the carry passes the window only
            // if that word wraps to 0.
            first[0] += cw;
            passed = first[0] < cw && (len < 2 || ++first[1] == 0);
        }
        if (passed) {
            // Slot j - 1 stands for a carry entering block j just after its window, at index head
            // + j * chunk + 2. That is why the fix-up below is given head + chunk + 2 as the
            // position of slot 0 and chunk as the stride.
            pairs[j - 1].carry = kind == CarryKind::sub ? -1 : 1;
            pending = true;
        }
    }
    int fix = 0;
    if (pending)
        fix = par_carry_fixup<W>(pairs, s.blocks - 1, s.chunk, out, n, s.head + s.chunk + 2, parallelizer);
    // The top block's own carry is combined with what the fix-up carried out of the array. Borrows
    // are recorded as -1, so subtracting fix turns one that left the top into +1.
    const W last = carries[s.blocks - 1];
    if constexpr (kind == CarryKind::sub) return static_cast<W>(last - fix);
    return static_cast<W>(last + fix);
}

}  // namespace

template <typename W>
W* fill_words(W* words, uint64_t n, W value) {
    return std::fill_n(words, n, value);
}

void copy_bytes(void* dst, const void* src, uint64_t bytes) {
    // The size test matters because memmove requires valid pointers even for zero bytes; an empty
    // copy may thus pass null.
    if (bytes != 0) std::memmove(dst, src, bytes);
}

// Source and destination must not overlap once 32 bytes or more are copied, since the lead and
// tail use memcpy and the middle is written block by block; shorter copies go through memmove.
void copy_bytes_avx(void* dst, const void* src, uint64_t bytes) {
    if (bytes < 32) {
        copy_bytes(dst, src, bytes);
        return;
    }
    auto* d = static_cast<char*>(dst);
    const auto* p = static_cast<const char*>(src);
    // Bytes up to the next 32-byte boundary of the destination: an address 20 past one gives 12.
    // The outer modulo turns 32 into 0 when it is already aligned. The lead is at most 31, so with
    // bytes >= 32 the subtraction below cannot wrap.
    const uint64_t lead = (32 - reinterpret_cast<uintptr_t>(d) % 32) % 32;
    std::memcpy(d, p, lead);
    d += lead;
    p += lead;
    bytes -= lead;
    for (; bytes >= 256; bytes -= 256, d += 256, p += 256) {
        const __m256i v0 = lanes_loadu(p);
        const __m256i v1 = lanes_loadu(p + 32);
        const __m256i v2 = lanes_loadu(p + 64);
        const __m256i v3 = lanes_loadu(p + 96);
        const __m256i v4 = lanes_loadu(p + 128);
        const __m256i v5 = lanes_loadu(p + 160);
        const __m256i v6 = lanes_loadu(p + 192);
        const __m256i v7 = lanes_loadu(p + 224);
        lanes_stream(d, v0);
        lanes_stream(d + 32, v1);
        lanes_stream(d + 64, v2);
        lanes_stream(d + 96, v3);
        lanes_stream(d + 128, v4);
        lanes_stream(d + 160, v5);
        lanes_stream(d + 192, v6);
        lanes_stream(d + 224, v7);
    }
    for (; bytes >= 32; bytes -= 32, d += 32, p += 32) lanes_stream(d, lanes_loadu(p));
    std::memcpy(d, p, bytes);
    // Non-temporal stores are weakly ordered; the fence makes them visible before any later store,
    // such as one that tells another thread the data is ready.
    _mm_sfence();
}

template <typename W>
void not_words(W* dst, const W* src, uint64_t n) {
    for (uint64_t i = 0; i < n; i++) dst[i] = static_cast<W>(~src[i]);
}

// Returns 0 when every word equals `value`, and also for an empty array.
template <typename W>
uint64_t strip_top_words(W value, const W* words, uint64_t n) {
    while (n > 0 && words[n - 1] == value) n--;
    return n;
}

template <typename W>
W mul_uW_carry_inplace(W* words, uint64_t n, W m, W c) {
    return mul_loop<W>(words, words, n, m, c);
}

template <typename W>
W mul_uW_carry_to(W* dst, const W* src, uint64_t n, W m, W c) {
    return mul_loop<W>(dst, src, n, m, c);
}

template <typename W>
void sqr_words_small(W* out, const W* words, uint64_t n) {
    // A single word needs just one widening multiplication, so it bypasses the basecase routine.
    if (n == 1) {
        W hi = 0;
        out[0] = mul_step(words[0], words[0], hi);
        out[1] = hi;
        return;
    }
    basecase_sqr<W>(out, words, n);
}

template <typename W>
void mul_words_small(W* out, const W* a, uint64_t na, const W* b, uint64_t nb) {
    // After this swap na >= nb, so basecase_mul receives the longer operand first. Equal lengths
    // are swapped too, which does not change the product.
    if (na <= nb) {
        std::swap(a, b);
        std::swap(na, nb);
    }
    if (na == 1 && nb == 1) {
        W hi = 0;
        out[0] = mul_step(a[0], b[0], hi);
        out[1] = hi;
        return;
    }
    basecase_mul<W>(out, a, na, b, nb);
}

// Adds exactly 1 for any non-zero c. Words that wrap to 0 pass the carry on: all-ones, all-ones, 5
// becomes 0, 0, 6.
template <typename W>
void increment_words(W* words, uint64_t c) {
    if (c == 0) return;
    while (++*words == 0) words++;
}

// Unlike increment_words this stops at n and returns 1 if the carry survives every word; for n = 0
// a non-zero c therefore comes back as 1.
template <typename W>
uint64_t add_carry_bounded(W* words, uint64_t n, uint64_t c) {
    if (c == 0) return 0;
    for (uint64_t i = 0; i < n; i++)
        if (++words[i] != 0) return 0;
    return 1;
}

template <typename W>
void add_words_run(W* a, const W* b, uint64_t n, uint64_t c) {
    // a[n] is neither read nor written when the sum leaves no carry, because increment_words
    // returns before touching memory.
    increment_words<W>(a + n, add_loop<W>(a, a, b, n, c));
}

template <typename W>
void sub_words_run(W* a, const W* b, uint64_t n, uint64_t c) {
    if (sub_loop<W>(a, a, b, n, c) == 0) return;
    // The borrow goes through each word that was 0, leaving it all ones, and stops at the first
    // non-zero word: 0, 0, 5 becomes all-ones, all-ones, 4.
    W* w = a + n;
    while ((*w)-- == 0) w++;
}

template <typename W>
uint64_t add_words(W* a, const W* b, uint64_t n, uint64_t c) {
    return add_loop<W>(a, a, b, n, c);
}

template <typename W>
uint64_t sub_words(W* a, const W* b, uint64_t n, uint64_t c) {
    return sub_loop<W>(a, a, b, n, c);
}

template <typename W>
uint64_t add_words_to(W* out, const W* a, const W* b, uint64_t n, uint64_t c) {
    return add_loop<W>(out, a, b, n, c);
}

template <typename W>
uint64_t sub_words_to(W* out, const W* a, const W* b, uint64_t n, uint64_t c) {
    return sub_loop<W>(out, a, b, n, c);
}

template <typename W>
void par_fill_words(W* words, uint64_t n, W value, Parallelizer& parallelizer, uint64_t tasks) {
    // No result is stored per block, so the number of blocks needs no cap here.
    const Split s = split_for(words, n, sizeof(W), tasks, kFillWords, UINT64_MAX);
    if (!s.parallel) {
        fill_words<W>(words, n, value);
        return;
    }
    fill_words<W>(words, s.head, value);
    run_blocks(parallelizer, s.blocks, s.workers,
               [&](uint64_t i) { fill_words<W>(words + s.head + i * s.chunk, block_len(s, i), value); });
}

namespace {
// Shared body of the two parallel copies. `stream_head` selects the copy used for the head and for
// the serial case; parallel blocks use the streaming copy either way. The ranges must not overlap
// when the copy is split, as blocks run in no fixed order.
void par_copy(void* dst, const void* src, uint64_t bytes, Parallelizer& parallelizer, uint64_t tasks,
              bool stream_head) {
    const Split s = split_for(dst, bytes, 1, tasks, kCopyBytes, UINT64_MAX);
    if (!s.parallel) {
        if (stream_head)
            copy_bytes_avx(dst, src, bytes);
        else
            copy_bytes(dst, src, bytes);
        return;
    }
    auto* d = static_cast<char*>(dst);
    const auto* p = static_cast<const char*>(src);
    if (stream_head)
        copy_bytes_avx(d, p, s.head);
    else
        copy_bytes(d, p, s.head);
    run_blocks(parallelizer, s.blocks, s.workers, [&](uint64_t i) {
        const uint64_t at = s.head + i * s.chunk;
        // Each block starts on a 64-byte line of the destination, so the streaming copy has no
        // lead bytes to handle.
        copy_bytes_avx(d + at, p + at, block_len(s, i));
    });
}
}  // namespace

void par_copy_bytes(void* dst, const void* src, uint64_t bytes, Parallelizer& parallelizer, uint64_t tasks) {
    par_copy(dst, src, bytes, parallelizer, tasks, false);
}

void par_stream_copy_bytes(void* dst, const void* src, uint64_t bytes, Parallelizer& parallelizer,
                           uint64_t tasks) {
    par_copy(dst, src, bytes, parallelizer, tasks, true);
}

// With a null parallelizer the task count is ignored.
void copy_bytes_on(void* dst, const void* src, uint64_t bytes, Parallelizer* parallelizer, uint64_t tasks) {
    if (parallelizer == nullptr) {
        copy_bytes(dst, src, bytes);
    } else {
        par_copy_bytes(dst, src, bytes, *parallelizer, tasks);
    }
}

template <typename W>
void par_not_words(W* dst, const W* src, uint64_t n, Parallelizer& parallelizer, uint64_t tasks) {
    // Blocks are aligned to dst, the array being written; src may have a different alignment.
    const Split s = split_for(dst, n, sizeof(W), tasks, kFillWords, UINT64_MAX);
    if (!s.parallel) {
        not_words<W>(dst, src, n);
        return;
    }
    not_words<W>(dst, src, s.head);
    run_blocks(parallelizer, s.blocks, s.workers, [&](uint64_t i) {
        const uint64_t at = s.head + i * s.chunk;
        not_words<W>(dst + at, src + at, block_len(s, i));
    });
}

template <typename W>
uint64_t par_strip_top_words(W value, const W* words, uint64_t n, Parallelizer& parallelizer, uint64_t tasks) {
    // Covers the empty array before words[n - 1] is read, and avoids starting tasks when nothing
    // is to be stripped.
    if (n == 0 || words[n - 1] != value) return n;
    const Split s = split_for(words, n, sizeof(W), tasks, kFillWords, kMaxResultBlocks);
    if (!s.parallel) return strip_top_words<W>(value, words, n);
    const uint64_t head_left = strip_top_words<W>(value, words, s.head);
    uint64_t left[kMaxResultBlocks] = {};
    run_blocks(parallelizer, s.blocks, s.workers, [&](uint64_t i) {
        left[i] = strip_top_words<W>(value, words + s.head + i * s.chunk, block_len(s, i));
    });
    // Searches from the top block down: a block with nothing left consists wholly of `value`, so
    // the first non-zero entry marks the new end. With head 6, chunk 16384, left[2] = 0 and
    // left[1] = 100, three blocks give 6 + 16384 + 100 = 16490.
    for (uint64_t i = s.blocks; i-- > 0;)
        if (left[i] != 0) return s.head + i * s.chunk + left[i];
    // All blocks were stripped completely, so only the head can still hold words to keep.
    return head_left;
}

namespace {

// The parallel sum (Subtract false) or difference (true) of two arrays.
template <typename W, bool Subtract>
uint64_t par_add_sub(W* out, const W* a, const W* b, uint64_t n, uint64_t c, Parallelizer& parallelizer,
                     uint64_t tasks) {
    const Split s = split_for(out, n, sizeof(W), tasks, kAddWords, kMaxResultBlocks);
    if (!s.parallel) return carry_loop<Subtract>(out, a, b, n, c);
    // Processed before the blocks start; its carry or borrow out is the carry-in of block 0, while
    // the other blocks begin with 0.
    const W head_carry = static_cast<W>(carry_loop<Subtract>(out, a, b, s.head, c));
    constexpr CarryKind kind = Subtract ? CarryKind::sub : CarryKind::add;
    return carried_blocks<W, kind>(out, n, s, head_carry, parallelizer, [&](uint64_t at, uint64_t len, W cin) {
        return static_cast<W>(carry_loop<Subtract>(out + at, a + at, b + at, len, cin));
    });
}

}  // namespace

template <typename W>
uint64_t uadd_words(W* out, const W* a, const W* b, uint64_t n, uint64_t c, Parallelizer& parallelizer,
                    uint64_t tasks) {
    return par_add_sub<W, false>(out, a, b, n, c, parallelizer, tasks);
}

template <typename W>
uint64_t usub_words(W* out, const W* a, const W* b, uint64_t n, uint64_t c, Parallelizer& parallelizer,
                    uint64_t tasks) {
    return par_add_sub<W, true>(out, a, b, n, c, parallelizer, tasks);
}

// Multiplying each block with carry-in 0 is valid because the product is linear: the missing carry
// from below can simply be added to the block's lowest word afterwards, which carried_blocks does.
template <typename W>
W muladd_words(W* dst, const W* src, uint64_t n, W m, W c, Parallelizer& parallelizer, uint64_t tasks) {
    const Split s = split_for(dst, n, sizeof(W), tasks, kMulWords, kMaxResultBlocks);
    if (!s.parallel) return mul_loop<W>(dst, src, n, m, c);
    const W head_carry = mul_loop<W>(dst, src, s.head, m, c);
    return carried_blocks<W, CarryKind::mul>(dst, n, s, head_carry, parallelizer,
                                             [&](uint64_t at, uint64_t len, W cin) {
                                                 return mul_loop<W>(dst + at, src + at, len, m, cin);
                                             });
}

template <typename W>
W mul_uW_inplace(W* words, uint64_t n, W m, W c, Parallelizer& parallelizer, uint64_t tasks) {
    return muladd_words<W>(words, words, n, m, c, parallelizer, tasks);
}

// The template bodies are visible only in this source file, so other files link against the
// instances listed here. A new exported template must be added to the list or its callers fail to
// link.
#define KVP_WORD_KERNELS_INSTANTIATE(W)                                                                       \
    template W* fill_words<W>(W*, uint64_t, W);                                                               \
    template void not_words<W>(W*, const W*, uint64_t);                                                       \
    template uint64_t strip_top_words<W>(W, const W*, uint64_t);                                              \
    template W mul_uW_carry_inplace<W>(W*, uint64_t, W, W);                                                   \
    template W mul_uW_carry_to<W>(W*, const W*, uint64_t, W, W);                                              \
    template void sqr_words_small<W>(W*, const W*, uint64_t);                                                 \
    template void mul_words_small<W>(W*, const W*, uint64_t, const W*, uint64_t);                             \
    template void increment_words<W>(W*, uint64_t);                                                           \
    template uint64_t add_carry_bounded<W>(W*, uint64_t, uint64_t);                                           \
    template void add_words_run<W>(W*, const W*, uint64_t, uint64_t);                                         \
    template void sub_words_run<W>(W*, const W*, uint64_t, uint64_t);                                         \
    template uint64_t add_words<W>(W*, const W*, uint64_t, uint64_t);                                         \
    template uint64_t sub_words<W>(W*, const W*, uint64_t, uint64_t);                                         \
    template uint64_t add_words_to<W>(W*, const W*, const W*, uint64_t, uint64_t);                            \
    template uint64_t sub_words_to<W>(W*, const W*, const W*, uint64_t, uint64_t);                            \
    template void par_fill_words<W>(W*, uint64_t, W, Parallelizer&, uint64_t);                                \
    template void par_not_words<W>(W*, const W*, uint64_t, Parallelizer&, uint64_t);                          \
    template uint64_t par_strip_top_words<W>(W, const W*, uint64_t, Parallelizer&, uint64_t);                 \
    template uint64_t uadd_words<W>(W*, const W*, const W*, uint64_t, uint64_t, Parallelizer&, uint64_t);     \
    template uint64_t usub_words<W>(W*, const W*, const W*, uint64_t, uint64_t, Parallelizer&, uint64_t);     \
    template W muladd_words<W>(W*, const W*, uint64_t, W, W, Parallelizer&, uint64_t);                        \
    template W mul_uW_inplace<W>(W*, uint64_t, W, W, Parallelizer&, uint64_t);

KVP_WORD_KERNELS_INSTANTIATE(uint32_t)
KVP_WORD_KERNELS_INSTANTIATE(uint64_t)

#undef KVP_WORD_KERNELS_INSTANTIATE

}  // namespace kvp

#pragma GCC diagnostic pop
