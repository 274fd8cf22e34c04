/*
 * Streams ranges of far words through the caller's buffer to hash, generate, fill or strip them.
 * Hash scans run from the top of the range down, which lets one running residue carry over from
 * chunk to chunk; generation runs upward and weights each chunk's residue by its position instead.
 * For long ranges both split the buffer into halves, so that one half is in transfer while the
 * other is computed on, and otherwise they use a plain loop. Filling and stripping use the whole
 * buffer with synchronous transfers.
 */
#include "numbers/swap_scans.h"

#include <algorithm>

#include "core/raise.h"
#include "farmemory/far_memory.h"
#include "numbers/residue.h"
#include "numbers/swap_float.h"
#include "numbers/word_kernels.h"
#include "platform/parallel/async_launcher.h"
#include "platform/parallel/parallel_framework.h"

namespace kvp {

namespace {

// Below this many words, or with a buffer below 100 words, no background
// transfer is worth its thread.
constexpr uint64_t kScanOverlapWords = 10000;
constexpr uint64_t kScanOverlapBufferWords = 100;
// Parallel generation: chunks of at least this many words.
constexpr uint64_t kGenerateChunkWords = 1000;

// The context's Parallelizer, or the calling thread alone.
class ScanResources {
public:
    // parallelizer_ may refer to this object's own sequential_, so the reference it hands out is
    // good only while the object lives. A task count of 0 becomes 1, and without a Parallelizer
    // the count is 1 whatever the context says.
    explicit ScanResources(const SwapScanContext& context)
        : parallelizer_(context.parallelizer != nullptr ? *context.parallelizer : sequential_),
          tasks_(context.parallelizer != nullptr ? std::max<uint64_t>(context.tasks, 1) : 1),
          launcher_(context.launcher != nullptr ? *context.launcher : default_async_launcher()) {}
    Parallelizer& parallelizer() { return parallelizer_; }
    uint64_t tasks() const { return tasks_; }
    AsyncLauncher& launcher() { return launcher_; }

private:
    SequentialParallelizer sequential_;
    Parallelizer& parallelizer_;
    uint64_t tasks_;
    AsyncLauncher& launcher_;
};

// The buffer's words, or BufferTooSmallException ("", 0, 1).
template <typename W>
uint64_t scan_buffer_words(const SwapScanContext& context) {
    // A null buffer counts as zero words. Raising on zero also keeps the callers' chunk loops from
    // running with a step of 0, which would never end.
    const uint64_t c = context.buffer == nullptr ? 0 : context.buffer_bytes / sizeof(W);
    if (c == 0) throw_buffer_too_small("", 0, 1);
    return c;
}

// Both limits must hold: with 64-bit words, an 800-byte buffer and 10000 words overlap, while 9999
// words do not. A buffer that passes holds at least 100 words, so callers can split it and get at
// least 50 words in each half.
template <typename W>
bool overlaps(const SwapScanContext& context, uint64_t n) {
    return context.buffer != nullptr && context.buffer_bytes / sizeof(W) >= kScanOverlapBufferWords &&
           n >= kScanOverlapWords;
}

// The shared body of the scans: `kernel(h, words, c)` continues h over a
// chunk from its top word down; the chunks are taken from the top of the
// range down, so the last h is the residue of the whole range.
template <typename W, class Kernel>
uint64_t scan_far(StatusIteration* iteration, const SwapScanContext& context, uint64_t h, FarMemory& far,
                  uint64_t offset, uint64_t n, Kernel&& kernel) {
    W* buffer = static_cast<W*>(context.buffer);
    if (!overlaps<W>(context, n)) {
        // The buffer is checked before the loop, so an unusable one raises even when n is 0.
        const uint64_t c = scan_buffer_words<W>(context);
        for (uint64_t end = n; end > 0;) {
            const uint64_t count = std::min(c, end);
            end -= count;
            far.load(buffer, offset + end * sizeof(W), count * sizeof(W));
            h = kernel(h, buffer, count);
        }
        // On this path progress moves once, by the full n, after the last chunk.
        advance_iteration(iteration, n);
        return h;
    }
    ScanResources resources(context);
    // Each half holds c words. With c = 3000 and n = 10000 the chunks are words 7000-9999,
    // 4000-6999, 1000-3999 and 0-999: the short chunk comes last, at the bottom of the range.
    const uint64_t c = context.buffer_bytes / (2 * sizeof(W));
    W* halves[2] = {buffer, buffer + c};
    int current = 0;
    uint64_t count = std::min(c, n);
    uint64_t end = n - count;
    far.load(halves[current], offset + end * sizeof(W), count * sizeof(W));
    // A transfer still in flight when this leaves by an exception is waited
    // for by the slot, its own failure dropped.
    AsyncSlot slot;
    // At the top of each pass halves[current] holds `count` loaded words that are not hashed yet,
    // and the lowest `end` words of the range have not been requested.
    while (end > 0) {
        const uint64_t next = std::min(c, end);
        far.load_async(slot, resources.launcher(), halves[1 - current], offset + (end - next) * sizeof(W),
                       next * sizeof(W));
        h = kernel(h, halves[current], count);
        advance_iteration(iteration, count);
        // This wait must come before the halves switch, since the kernel may read the other half
        // only once its load has finished. The next pass also reuses the slot.
        slot.complete();
        current = 1 - current;
        count = next;
        end -= next;
    }
    // The loop ends when nothing is left to request, with the bottom chunk loaded but not hashed.
    // A range that fits in one half skips the loop and is hashed here alone.
    h = kernel(h, halves[current], count);
    advance_iteration(iteration, count);
    return h;
}

template <typename W>
uint64_t scan_progress(StatusNode* status, const SwapScanContext& context, FarMemory& far, uint64_t offset,
                       uint64_t n) {
    StatusScope scope(status);
    StatusIteration* iteration = scope.push_iteration(ColorString{' ', ""}, n, 0, 'G');
    return swap_scan_words<W>(iteration, context, 0, far, offset, n);
}

// Fills one task's part of a parallel generation.
template <typename W>
class GenerateTask final : public ParallelTask {
public:
    GenerateTask(W* words, uint64_t n, uint64_t seed, uint64_t chunk)
        : words_(words), n_(n), seed_(seed), chunk_(chunk) {}
    // Part j covers chunk_ words from j * chunk_, cut off at n_; a part starting at or past n_
    // does nothing. The seed moves with the start, so each part continues the sequence where the
    // part below it ends.
    void run(uint64_t j) override {
        const uint64_t start = j * chunk_;
        const uint64_t end = std::min(start + chunk_, n_);
        if (start < end) fill_random_words(words_ + start, end - start, seed_ + start);
    }

private:
    W* words_;
    uint64_t n_;
    uint64_t seed_;
    uint64_t chunk_;
};

}  // namespace

// h0 is the residue of the words directly above this range, or 0 when there are none. A number
// stored in two ranges can be hashed by scanning the upper one with 0 and passing the result as h0
// for the lower one.
template <typename W>
uint64_t swap_scan_words(StatusIteration* iteration, const SwapScanContext& context, uint64_t h0, FarMemory& far,
                         uint64_t offset, uint64_t n) {
    ScanResources resources(context);
    Parallelizer& parallelizer = resources.parallelizer();
    const uint64_t tasks = resources.tasks();
    return scan_far<W>(iteration, context, h0, far, offset, n,
                       [&parallelizer, tasks](uint64_t h, const W* words, uint64_t c) {
                           return hash_words_parallel(h, words, c, parallelizer, tasks);
                       });
}

template <typename W>
uint64_t swap_scan_words_radix(StatusIteration* iteration, const SwapScanContext& context, uint64_t h0, W radix,
                               FarMemory& far, uint64_t offset, uint64_t n) {
    // This kernel gets no Parallelizer, so the hashing stays on the calling thread; loads can
    // still overlap with it.
    return scan_far<W>(iteration, context, h0, far, offset, n,
                       [&](uint64_t h, const W* words, uint64_t c) { return hash_words_radix(h, radix, words, c); });
}

template <typename W>
uint64_t swap_scan_words_progress(StatusNode* status, const SwapScanContext& context, FarMemory& far,
                                  uint64_t offset, uint64_t n) {
    return scan_progress<W>(status, context, far, offset, n);
}

template <typename W>
uint64_t SwapFloat<W>::hash(const SwapContext& context, StatusNode* status) const {
    // Only the L words from T on enter the hash, so a number keeps its hash when it is negated or
    // shifted.
    return scan_progress<W>(status, scan_context(context), *data, T, L);
}

template <typename W>
uint64_t fill_random_words_parallel(W* words, uint64_t n, uint64_t seed, Parallelizer& parallelizer,
                                    uint64_t tasks) {
    // Small jobs take the serial fill, which returns the residue of the words it wrote.
    if (tasks < 2 || n < kGenerateChunkWords) return fill_random_words(words, n, seed);
    // Whole 64-byte lines per task.
    constexpr uint64_t line = 64 / sizeof(W);
    // With 64-bit words, n = 10000 and 4 tasks, k starts at 2500 and is rounded up to 2504, a
    // multiple of 8. That gives 4 pieces, the last one 2488 words long. Since k is at least n /
    // tasks, there are no more pieces than tasks.
    uint64_t k = std::max(kGenerateChunkWords, (n + tasks - 1) / tasks);
    k = (k + line - 1) / line * line;
    const uint64_t pieces = (n + k - 1) / k;
    GenerateTask<W> task(words, n, seed, k);
    parallelizer.run_range(task, 0, pieces);
    // The tasks return no residues, so the filled words are hashed in a second pass, once
    // run_range has finished.
    return hash_words_parallel(0, words, n, parallelizer, pieces);
}

template <typename W>
uint64_t swap_generate_words_sync(const SwapScanContext& context, FarMemory& far, uint64_t offset, uint64_t n,
                                  uint64_t seed) {
    const uint64_t c = scan_buffer_words<W>(context);
    if (n == 0) return 0;
    ScanResources resources(context);
    W* buffer = static_cast<W*>(context.buffer);
    // g moves a residue up by one full chunk of c words. Only the last chunk can be shorter, and
    // no weight is used after it, so one factor serves the whole loop.
    const uint64_t g = word_shift_factor<W>(static_cast<int64_t>(c));
    uint64_t weight = 1;
    uint64_t total = 0;
    for (uint64_t at = 0; at < n; at += c) {
        const uint64_t count = std::min(c, n - at);
        // Seeding with seed + at makes the generated words independent of the buffer size and of
        // how the chunks are cut.
        uint64_t r = fill_random_words_parallel<W>(buffer, count, seed + at, resources.parallelizer(),
                                                   resources.tasks());
        far.store(buffer, offset + at * sizeof(W), count * sizeof(W));
        // `weight` stands for the chunk's position `at` in the range: 1 for the first chunk, g for
        // the second, g squared for the third. Both products are folded before they are used
        // again.
        residue_mul(r, weight);
        total = residue_add(total, residue_fold(r));
        residue_mul(weight, g);
        weight = residue_fold(weight);
    }
    return total;
}

template <typename W>
uint64_t swap_generate_words(StatusIteration* iteration, const SwapScanContext& context, FarMemory& far,
                             uint64_t offset, uint64_t n, uint64_t seed) {
    if (!overlaps<W>(context, n)) return swap_generate_words_sync<W>(context, far, offset, n, seed);
    ScanResources resources(context);
    const uint64_t c = context.buffer_bytes / (2 * sizeof(W));
    W* halves[2] = {static_cast<W*>(context.buffer), static_cast<W*>(context.buffer) + c};
    const uint64_t g = word_shift_factor<W>(static_cast<int64_t>(c));
    int current = 0;
    uint64_t at = 0;
    // The first chunk is generated outside the loop and has weight 1, so its residue starts the
    // total without a multiplication.
    uint64_t count = std::min(c, n);
    uint64_t total = residue_fold(
        fill_random_words_parallel<W>(halves[current], count, seed, resources.parallelizer(), resources.tasks()));
    uint64_t weight = 1;
    AsyncSlot slot;
    while (at + count < n) {
        // The store reads halves[current] in the background while the next chunk is generated into
        // the other half. Neither half may be written by anyone else until the slot completes.
        far.store_async(slot, resources.launcher(), halves[current], offset + at * sizeof(W), count * sizeof(W));
        const uint64_t next_at = at + count;
        const uint64_t next = std::min(c, n - next_at);
        uint64_t r = fill_random_words_parallel<W>(halves[1 - current], next, seed + next_at,
                                                   resources.parallelizer(), resources.tasks());
        // Here the weight advances before it is used, because the chunk just generated is the one
        // after `at`; the synchronous version advances it afterwards.
        residue_mul(weight, g);
        weight = residue_fold(weight);
        residue_mul(r, weight);
        total = residue_add(total, residue_fold(r));
        // The stored half becomes the target of the next generation, so its store has to finish
        // before the halves switch.
        slot.complete();
        advance_iteration(iteration, count);
        current = 1 - current;
        at = next_at;
        count = next;
    }
    // The last chunk has nothing left to overlap with and is stored synchronously. It is also the
    // only store when the range fits in one half.
    far.store(halves[current], offset + at * sizeof(W), count * sizeof(W));
    return total;
}

// Operands are made of 64-bit words, and the residue of the generated words is dropped.
void swap_generate_operand(StatusNode* status, const SwapScanContext& context, FarMemory& far, uint64_t offset,
                           uint64_t n, uint64_t seed) {
    StatusScope scope(status);
    StatusIteration* iteration = scope.push_iteration(ColorString{' ', ""}, n, 0, 'G');
    swap_generate_words<uint64_t>(iteration, context, far, offset, n, seed);
}

template <typename W>
void swap_fill_words(StatusIteration* iteration, const SwapScanContext& context, FarMemory& far, uint64_t offset,
                     uint64_t n, W v) {
    // An empty range returns before the buffer check, so it needs no buffer.
    if (n == 0) return;
    const uint64_t c = scan_buffer_words<W>(context);
    ScanResources resources(context);
    W* buffer = static_cast<W*>(context.buffer);
    // The buffer is filled once and stored repeatedly. min(c, n) words are enough, as no later
    // chunk is longer than the first.
    par_fill_words<W>(buffer, std::min(c, n), v, resources.parallelizer(), resources.tasks());
    for (uint64_t at = 0; at < n;) {
        const uint64_t count = std::min(c, n - at);
        far.store(buffer, offset + at * sizeof(W), count * sizeof(W));
        advance_iteration(iteration, count);
        at += count;
    }
}

// Returns how many words remain once the run of words equal to v at the top is removed, and 0 if
// all are equal to v. It changes nothing in far memory; shortening the number is up to the caller.
template <typename W>
uint64_t swap_strip_top_words(StatusIteration* iteration, const SwapScanContext& context, W v, FarMemory& far,
                              uint64_t offset, uint64_t n) {
    if (n == 0) return 0;
    // The top word is loaded into a local variable, so the common case with nothing to strip costs
    // one small read and works without a buffer.
    W top = 0;
    far.load(&top, offset + (n - 1) * sizeof(W), sizeof(W));
    if (top != v) {
        advance_iteration(iteration, n);
        return n;
    }
    const uint64_t c = scan_buffer_words<W>(context);
    ScanResources resources(context);
    W* buffer = static_cast<W*>(context.buffer);
    for (uint64_t end = n; end > 0;) {
        const uint64_t count = std::min(c, end);
        const uint64_t below = end - count;
        far.load(buffer, offset + below * sizeof(W), count * sizeof(W));
        const uint64_t j = par_strip_top_words<W>(v, buffer, count, resources.parallelizer(), resources.tasks());
        advance_iteration(iteration, count);
        // j counts the words kept in this chunk. For the words 5, 0, 7, 0, 0 from the bottom, with
        // v = 0 and c = 2, the first chunk gives j = 0; the next holds 0, 7 and gives j = 2 with
        // below = 1, so the result is 3.
        if (j > 0) {
            // The words below are never read, but they are counted so that progress still reaches
            // n.
            advance_iteration(iteration, below);
            return below + j;
        }
        end = below;
    }
    return 0;
}

#define KVP_SWAP_SCANS_INSTANTIATE(W)                                                                          \
    template uint64_t swap_scan_words<W>(StatusIteration*, const SwapScanContext&, uint64_t, FarMemory&,     \
                                         uint64_t, uint64_t);                                                 \
    template uint64_t swap_scan_words_radix<W>(StatusIteration*, const SwapScanContext&, uint64_t, W,        \
                                               FarMemory&, uint64_t, uint64_t);                               \
    template uint64_t swap_scan_words_progress<W>(StatusNode*, const SwapScanContext&, FarMemory&, uint64_t, \
                                                  uint64_t);                                                  \
    template uint64_t SwapFloat<W>::hash(const SwapContext&, StatusNode*) const;                             \
    template uint64_t fill_random_words_parallel<W>(W*, uint64_t, uint64_t, Parallelizer&, uint64_t);        \
    template uint64_t swap_generate_words_sync<W>(const SwapScanContext&, FarMemory&, uint64_t, uint64_t,    \
                                                  uint64_t);                                                  \
    template uint64_t swap_generate_words<W>(StatusIteration*, const SwapScanContext&, FarMemory&, uint64_t, \
                                             uint64_t, uint64_t);                                             \
    template void swap_fill_words<W>(StatusIteration*, const SwapScanContext&, FarMemory&, uint64_t,         \
                                     uint64_t, W);                                                            \
    template uint64_t swap_strip_top_words<W>(StatusIteration*, const SwapScanContext&, W, FarMemory&,       \
                                              uint64_t, uint64_t);

// The template bodies are visible only in this source file, so other files can link against just
// these two word types. A new template defined here for use elsewhere needs its own line in the
// macro.
KVP_SWAP_SCANS_INSTANTIATE(uint32_t)
KVP_SWAP_SCANS_INSTANTIATE(uint64_t)

#undef KVP_SWAP_SCANS_INSTANTIATE

}  // namespace kvp
