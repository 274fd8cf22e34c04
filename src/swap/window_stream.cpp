/*
 * Adds or subtracts two far floats over a window of word positions. Each round reads the matching
 * chunks of both operands, with zeros where one has no words, combines them in place over A's
 * chunk and stores that chunk. The carry or borrow passes between rounds in result.carry, so the
 * rounds must compute in order from the bottom. The final carry is only returned, never written to
 * the output.
 */
#include "swap/window_stream.h"

#include <algorithm>
#include <string>

#include "core/raise.h"
#include "farmemory/far_memory.h"
#include "numbers/stream_rounds.h"
#include "numbers/swap_float.h"
#include "numbers/word_kernels.h"
#include "platform/parallel/async_launcher.h"
#include "platform/parallel/parallel_framework.h"
#include "platform/system/status_nodes.h"

namespace kvp {

namespace {

// The part of [a, a + t) that x stores, as positions; empty when lo >= hi.
template <typename W>
void stored_part(const SwapFloat<W>& x, int64_t a, uint64_t t, int64_t& lo, int64_t& hi) {
    // For x with words at positions 5 to 14 and a window of 8 from 0, this gives lo = 5 and hi =
    // 8.
    lo = std::max(a, x.exp);
    hi = std::min(a + static_cast<int64_t>(t), x.mag());
    if (x.L == 0) hi = lo;
}

// Reads x's words at positions [a, a + t) into dst, zeros outside its stored
// range; the stored part as a background load in the slot (none:
// synchronously).
template <typename W>
void start_window_read(AsyncSlot* slot, AsyncLauncher& launcher, Parallelizer& parallelizer, uint64_t tasks,
                       const SwapFloat<W>& x, W* dst, int64_t a, uint64_t t) {
    int64_t lo = 0;
    int64_t hi = 0;
    stored_part(x, a, t, lo, hi);
    if (lo >= hi) {
        par_fill_words<W>(dst, t, 0, parallelizer, tasks);
        return;
    }
    // The zero fills finish here while the load may still run in the background; they cannot
    // clash, since they cover only the words outside [lo, hi). In a window of 8 from 0 with words
    // stored from position 5, words 0 to 4 are cleared and 3 words are loaded at dst + 5.
    if (lo > a) par_fill_words<W>(dst, static_cast<uint64_t>(lo - a), 0, parallelizer, tasks);
    const int64_t e = a + static_cast<int64_t>(t);
    if (hi < e) par_fill_words<W>(dst + (hi - a), static_cast<uint64_t>(e - hi), 0, parallelizer, tasks);
    stream_load(*x.data, slot, launcher, dst + (lo - a), x.T + static_cast<uint64_t>(lo - x.exp) * sizeof(W),
                static_cast<uint64_t>(hi - lo) * sizeof(W));
}

std::string round_label(uint64_t i, uint64_t rounds) {
    return std::string("(").append(std::to_string(i)).append(" / ").append(std::to_string(rounds)).append(")");
}

}  // namespace

template <typename W>
uint64_t window_half_words(const SwapContext& context, const char* function) {
    // The byte count is divided by two words at once, so both halves hold whole words: 100 bytes
    // of 8-byte words give 6 per half.
    const uint64_t m = context.buffer == nullptr ? 0 : context.memory_bytes / (2 * sizeof(W));
    if (m == 0) throw_buffer_too_small(function, context.memory_bytes, 2 * sizeof(W));
    return m;
}

template <typename W>
WindowResult stream_window(const SwapContext& context, StatusNode* status, const char* function,
                           const SwapFloat<W>& a, const SwapFloat<W>& b, int64_t bottom, uint64_t n, bool subtract,
                           FarMemory& out) {
    const uint64_t half = window_half_words<W>(context, function);
    SequentialParallelizer sequential;
    Parallelizer& parallelizer = context.parallelizer != nullptr ? *context.parallelizer : sequential;
    const uint64_t tasks = context.parallelizer != nullptr ? context.task_count() : 1;
    AsyncLauncher& launcher = default_async_launcher();

    W* buffer = static_cast<W*>(context.buffer);
    const uint64_t quarter = half / 2;
    // Overlap needs four chunks in the buffer and pays only with a second round to read ahead,
    // hence the test of n against a quarter.
    const bool overlap = quarter >= kStreamOverlapWords && n > quarter;
    const uint64_t chunk = overlap ? quarter : half;
    // Rounds up, so a short last chunk gets its own round: n = 10 with chunks of 4 takes 3 rounds,
    // the last of 2 words. For n = 0 there are none, and the result stays all zero.
    const uint64_t rounds = (n + chunk - 1) / chunk;
    // sets[s] = {A and result, B}; one set without overlap.
    W* const sets[2][2] = {{buffer, buffer + chunk}, {buffer + 2 * chunk, buffer + 3 * chunk}};
    auto words_in = [&](uint64_t i) { return std::min(chunk, n - i * chunk); };

    WindowResult result;
    stream_rounds<2>(
        overlap, rounds,
        [&](AsyncSlot* slots, int s, uint64_t i) {
            // Positions are signed because the window may start below zero; only offsets inside
            // the window are unsigned.
            const int64_t at = bottom + static_cast<int64_t>(i * chunk);
            start_window_read<W>(slots != nullptr ? &slots[0] : nullptr, launcher, parallelizer, tasks, a,
                                 sets[s][0], at, words_in(i));
            start_window_read<W>(slots != nullptr ? &slots[1] : nullptr, launcher, parallelizer, tasks, b,
                                 sets[s][1], at, words_in(i));
        },
        [&](int s, uint64_t i, AsyncSlot* write) {
            StatusScope scope(status);
            scope.push_text(ColorString{'G', round_label(i, rounds)});
            const uint64_t t = words_in(i);
            W* words = sets[s][0];
            // The result replaces A's chunk, so no third area is needed, and that chunk must stay
            // untouched until its store is done.
            result.carry = subtract ? usub_words<W>(words, words, sets[s][1], t, result.carry, parallelizer, tasks)
                                    : uadd_words<W>(words, words, sets[s][1], t, result.carry, parallelizer, tasks);
            // Stops at the chunk's top non-zero word: a few words, as a rule.
            const uint64_t kept = strip_top_words<W>(0, words, t);
            // Later rounds are higher, so the last chunk with a non-zero word decides. With chunks
            // of 4, kept = 2 in round 1 gives 6, and an all-zero round 2 leaves it at 6.
            if (kept != 0) result.nonzero = i * chunk + kept;
            // The whole chunk is stored, zero top words included, since a higher chunk may still
            // be non-zero.
            stream_store(out, write, launcher, words, i * chunk * sizeof(W), t * sizeof(W));
            return true;
        });
    return result;
}

#define KVP_WINDOW_STREAM_INSTANTIATE(W)                                                                      \
    template uint64_t window_half_words<W>(const SwapContext&, const char*);                                 \
    template WindowResult stream_window<W>(const SwapContext&, StatusNode*, const char*, const SwapFloat<W>&, \
                                           const SwapFloat<W>&, int64_t, uint64_t, bool, FarMemory&);

KVP_WINDOW_STREAM_INSTANTIATE(uint32_t)
KVP_WINDOW_STREAM_INSTANTIATE(uint64_t)

#undef KVP_WINDOW_STREAM_INSTANTIATE

}  // namespace kvp
