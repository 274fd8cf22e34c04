#include "numbers/swap_carries.h"

#include <algorithm>

#include "core/exceptions.h"
#include "core/raise.h"
#include "core/sizes.h"
#include "farmemory/far_memory.h"
#include "numbers/stream_rounds.h"
#include "numbers/swap_float.h"
#include "numbers/word_kernels.h"
#include "platform/parallel/async_launcher.h"
#include "platform/parallel/parallel_framework.h"
#include "platform/system/status_nodes.h"

namespace kvp {

namespace {

// The words swap_add_word settles on the stack before it needs the buffer.
constexpr uint64_t kCarryProbeWords = 16;

// The context's buffer words, or BufferTooSmallException ("", 0, 1).
template <typename W>
uint64_t carry_buffer_words(const SwapScanContext& context) {
    const uint64_t m = context.buffer == nullptr ? 0 : context.buffer_bytes / sizeof(W);
    if (m == 0) throw_buffer_too_small("", 0, 1);
    return m;
}

// The context's Parallelizer and tasks, or the calling thread alone.
struct CarryResources {
    SequentialParallelizer sequential;
    Parallelizer* parallelizer;
    uint64_t tasks;
    explicit CarryResources(const SwapScanContext& context)
        : parallelizer(context.parallelizer != nullptr ? context.parallelizer : &sequential),
          tasks(context.parallelizer != nullptr ? std::max<uint64_t>(context.tasks, 1) : 1) {}
};

// Where a walk is in its chunks: 64, 128, ... words, never more than the
// buffer's m, the last one cut at n; taken whole or in pieces.
struct WalkCursor {
    uint64_t n;
    uint64_t m;
    uint64_t at = 0;   // the next word
    uint64_t end = 0;  // the end of the chunk the last piece came from
    uint64_t size = 32;

    uint64_t next_chunk() const { return std::min({2 * size, m, n - end}); }
    // The words of the next piece, at most p of one chunk, from `at`.
    uint64_t next_piece(uint64_t p) {
        if (at == end) {
            size = next_chunk();
            end += size;
        }
        const uint64_t words = std::min(p, end - at);
        at += words;
        return words;
    }
};

// The shared walk of every far carry: the n far words at `offset` upward in
// the cursor's chunks in the context's buffer of m words; each is loaded,
// changed by step(words, d), stored back whole and counted on the iteration.
// step returns whether the walk goes on. The small chunks go one at a time;
// once a chunk would fill a set of the double-buffered rounds and the buffer
// holds two, the rest goes in pieces of at most half the buffer, the next
// piece read ahead. A chunk is counted once, whole, when its last piece is
// stored or the walk stops in it; the piece where it stops is the last one
// stored (the rest of its chunk would go back unchanged), and the piece read
// ahead is dropped.
template <typename W, class Step>
void walk_up(const SwapScanContext& context, FarMemory& far, uint64_t offset, uint64_t n, uint64_t m,
             StatusIteration* iteration, Step&& step) {
    W* const buffer = static_cast<W*>(context.buffer);
    AsyncLauncher& launcher = context.launcher != nullptr ? *context.launcher : default_async_launcher();
    const uint64_t half = m / 2;
    const bool ahead = half >= kStreamOverlapWords;
    WalkCursor cursor{n, m};
    uint64_t small = 0;
    for (WalkCursor c = cursor; c.at < n && !(ahead && c.next_chunk() >= kStreamOverlapWords); small++) {
        c.next_piece(m);
    }
    uint64_t large = 0;
    if (ahead) {
        WalkCursor c = cursor;
        for (uint64_t i = 0; i < small; i++) c.next_piece(m);
        for (; c.at < n; large++) c.next_piece(half);
    }
    // pieces[s]: the words of set s, their first word and their chunk's end.
    struct Piece {
        uint64_t at = 0;
        uint64_t words = 0;
        uint64_t end = 0;
    } pieces[2];
    uint64_t limit = m;
    uint64_t counted = 0;
    bool more = true;
    auto reads = [&](AsyncSlot* slots, int s, uint64_t) {
        Piece& piece = pieces[s];
        piece.at = cursor.at;
        piece.words = cursor.next_piece(limit);
        piece.end = cursor.end;
        stream_load(far, slots, launcher, buffer + s * half, offset + piece.at * sizeof(W),
                    piece.words * sizeof(W));
    };
    auto store = [&](int s, uint64_t, AsyncSlot* write) {
        const Piece& piece = pieces[s];
        W* words = buffer + s * half;
        more = step(words, piece.words);
        stream_store(far, write, launcher, words, offset + piece.at * sizeof(W), piece.words * sizeof(W));
        if (!more || piece.at + piece.words == piece.end) {
            advance_iteration(iteration, piece.end - counted);
            counted = piece.end;
        }
        return more;
    };
    stream_rounds<1>(false, small, reads, store);
    if (!more || large == 0) return;
    limit = half;
    stream_rounds<1>(large > 1, large, reads, store);
}

}  // namespace

template <typename W>
SignedWord<W> swap_add_carry(StatusIteration* iteration, const SwapScanContext& context, SignedWord<W> carry,
                             FarMemory& far, uint64_t offset, uint64_t n) {
    if (carry == 0 || n == 0) {
        if (iteration != nullptr) iteration->add_completed(n);
        return carry;
    }
    const uint64_t m = carry_buffer_words<W>(context);
    CarryResources resources(context);
    Parallelizer& parallelizer = *resources.parallelizer;
    const uint64_t tasks = resources.tasks;
    walk_up<W>(context, far, offset, n, m, iteration, [&](W* words, uint64_t d) {
        carry = static_cast<SignedWord<W>>(par_add_word<W>(carry, words, d, parallelizer, tasks));
        return carry != 0;
    });
    return carry;
}

int32_t swap_add_carry_u32(StatusIteration* iteration, const SwapScanContext& context, int32_t carry,
                           FarMemory& far, uint64_t offset, uint64_t n) {
    return swap_add_carry<uint32_t>(iteration, context, carry, far, offset, n);
}

int64_t swap_add_carry_u64(StatusIteration* iteration, const SwapScanContext& context, int64_t carry,
                           FarMemory& far, uint64_t offset, uint64_t n) {
    return swap_add_carry<uint64_t>(iteration, context, carry, far, offset, n);
}

template <typename W>
W swap_add_word(StatusNode* status, const SwapScanContext& context, W a, FarMemory& far, uint64_t offset,
                uint64_t n) {
    if (a == 0) return 0;
    if (n == 0) return a;
    const uint64_t q = std::min(kCarryProbeWords, n);
    W probe[kCarryProbeWords];
    far.load(probe, offset, q * sizeof(W));
    probe[0] += a;
    W carry = probe[0] < a ? 1 : 0;
    if (carry != 0 && q > 1) carry = static_cast<W>(add_word<W>(1, probe + 1, q - 1));
    far.store(probe, offset, q * sizeof(W));
    if (carry == 0 || q == n) return carry;
    StatusScope scope(status);
    StatusIteration* iteration = scope.push_iteration(ColorString{'Y', "Carry: "}, n - q, 0, 'G');
    return static_cast<W>(swap_add_carry<W>(iteration, context, 1, far, offset + q * sizeof(W), n - q));
}

template <typename W>
int8_t swap_apply_block_carries(StatusNode* status, const SwapScanContext& context, const CarryPair* pairs,
                                uint64_t K, uint64_t T, uint64_t E, FarMemory& far, uint64_t offset, uint64_t P) {
    StatusScope scope(status);
    StatusIteration* iteration = scope.push_iteration(ColorString{'Y', "Carry: "}, E, 0, 'G');
    int8_t carry = 0;
    for (uint64_t i = 0; i < K && P <= E; i++, P += T) {
        carry = static_cast<int8_t>(carry + pairs[i].carry);
        carry = static_cast<int8_t>(swap_add_carry<W>(iteration, context, carry, far, offset + P * sizeof(W),
                                                      std::min(P + T, E) - P));
    }
    return carry;
}

void swap_store_clipped(const SwapWindow& window, const uint32_t* words, uint64_t c, uint64_t d) {
    constexpr uint64_t w = sizeof(uint32_t);
    window.far->store_window(words, window.offset, c * w, window.S * w, window.E * w, d * w);
}

namespace {

// The injections' one path: the k words at `position` through the window,
// changed by add(words), which returns the carry out of their top, then
// stored clipped; a carry out of them walks on when they end inside the
// window.
template <uint32_t k, class Add>
int32_t inject_words(const SwapScanContext& context, const SwapWindow& window, uint64_t position, Add&& add) {
    carry_buffer_words<uint32_t>(context);
    constexpr uint64_t w = sizeof(uint32_t);
    uint32_t words[k];
    window.far->load_padded(words, window.offset, position * w, window.S * w, window.E * w, k * w);
    const int32_t carry = add(words);
    swap_store_clipped(window, words, position, k);
    const uint64_t top = position + k;
    if (carry == 0 || top < window.S || top >= window.E) return 0;
    return swap_add_carry_u32(nullptr, context, carry, *window.far, window.offset + (top - window.S) * w,
                              window.E - top);
}

}  // namespace

template <uint32_t N>
int32_t swap_inject_carry(const SwapScanContext& context, const int64_t* record, int32_t carry_in,
                          const SwapWindow& window, uint64_t position) {
    constexpr uint32_t k = kInjectLimbWords<N>;
    return inject_words<k>(context, window, position, [&](uint32_t* words) {
        uint64_t parts[k] = {};
        spread_limbs(record, N, parts);
        // Two's-complement sums: the carries stay far inside 64 bits.
        uint64_t acc = static_cast<uint64_t>(int64_t{carry_in});
        for (uint32_t r = 0; r < k; r++) {
            acc += parts[r] + words[r];
            words[r] = static_cast<uint32_t>(acc);
            acc = static_cast<uint64_t>(static_cast<int64_t>(acc) >> 32);
        }
        return static_cast<int32_t>(acc);
    });
}

template <uint32_t K>
int32_t swap_inject_carry4(const SwapScanContext& context, const uint32_t* value, int32_t carry_in,
                           const SwapWindow& window, uint64_t position) {
    return inject_words<K>(context, window, position, [&](uint32_t* words) {
        int32_t carry = static_cast<int32_t>(add_words<uint32_t>(words, value, K, 0));
        carry += add_word<uint32_t>(carry_in, words, K);
        // The value's sign reaches every word above it.
        if ((value[K - 1] >> 31) != 0) carry -= 1;
        return carry;
    });
}

int32_t SwapCarryEntries::inject(const SwapScanContext& context, uint64_t i, int32_t carry_in,
                                 const SwapWindow& window, uint64_t position) const {
    const char* base = static_cast<const char*>(entries);
    if (limbs) {
        const int64_t* record = reinterpret_cast<const int64_t*>(base) + i * units;
        switch (units) {
            case 3: return swap_inject_carry<3>(context, record, carry_in, window, position);
            case 4: return swap_inject_carry<4>(context, record, carry_in, window, position);
            case 5: return swap_inject_carry<5>(context, record, carry_in, window, position);
            case 6: return swap_inject_carry<6>(context, record, carry_in, window, position);
        }
    } else {
        const uint32_t* value = reinterpret_cast<const uint32_t*>(base) + i * units;
        switch (units) {
            case 4: return swap_inject_carry4<4>(context, value, carry_in, window, position);
            case 6: return swap_inject_carry4<6>(context, value, carry_in, window, position);
            case 8: return swap_inject_carry4<8>(context, value, carry_in, window, position);
            case 10: return swap_inject_carry4<10>(context, value, carry_in, window, position);
            case 12: return swap_inject_carry4<12>(context, value, carry_in, window, position);
        }
    }
    throw_invalid_parameters("SwapCarryEntries::inject()", "Unsupported carry entry.");
}

namespace {

// What the additions' walks keep of the buffer beside what is held.
constexpr uint64_t kSettleWalkBytes = 64 * 1024;

}  // namespace

uint64_t swap_held_places(const SwapScanContext& scratch, uint64_t bytes, const SwapSettlePlaces& places) {
    if (places.bytes == 0 || places.stride < places.bytes || places.first > bytes ||
        bytes - places.first < places.bytes || scratch.buffer == nullptr) {
        return 0;
    }
    // Within the window, so count x bytes cannot wrap.
    const uint64_t count = std::min(places.count, (bytes - places.first - places.bytes) / places.stride + 1);
    if (count < 2 || scratch.buffer_bytes < kSettleWalkBytes ||
        round_up_64(count * places.bytes) > scratch.buffer_bytes - kSettleWalkBytes) {
        return 0;
    }
    return count;
}

bool swap_settles_in_memory(const SwapScanContext& scratch, uint64_t bytes, uint64_t additions) {
    const uint64_t held = round_up_64(bytes);
    const uint64_t seek = std::max<uint64_t>(scratch.origin != nullptr ? scratch.origin->seek_bytes : 0, 4096);
    if (bytes == 0 || scratch.buffer == nullptr || additions < 2 || held > scratch.buffer_bytes ||
        scratch.buffer_bytes - held < kSettleWalkBytes) {
        return false;
    }
    // One load and one store of the window cost its bytes twice and two
    // seeks, each addition a seek or two.
    const uint64_t quarter = seek / 4;
    return additions - 1 > UINT64_MAX / quarter || bytes <= quarter * (additions - 1);
}

template <typename W>
W fp_add_ir(const SwapScanContext& context, FarMemory& far, uint64_t offset, uint64_t t, const W* a, uint64_t na,
            W carry_in) {
    const uint64_t m = context.buffer == nullptr ? 0 : context.buffer_bytes / sizeof(W);
    if (m < na || m == 0) throw_buffer_too_small("fp_add_ir()", m, std::max<uint64_t>(na, 1));
    if (t < na) throw_invalid_parameters("fp_add_ir()", "T is smaller than A.");
    CarryResources resources(context);
    Parallelizer& parallelizer = *resources.parallelizer;
    const uint64_t tasks = resources.tasks;
    W* buffer = static_cast<W*>(context.buffer);
    far.load(buffer, offset, na * sizeof(W));
    W carry = static_cast<W>(uadd_words<W>(buffer, buffer, a, na, carry_in, parallelizer, tasks));
    far.store(buffer, offset, na * sizeof(W));
    if (carry == 0) return 0;
    walk_up<W>(context, far, offset + na * sizeof(W), t - na, m, nullptr, [&](W* words, uint64_t d) {
        carry = static_cast<W>(par_add_word<W>(1, words, d, parallelizer, tasks));
        return carry != 0;
    });
    return carry;
}

void swap_add_overlaps(const SwapScanContext& context, const SwapOverlaps& overlaps, const uint32_t* source,
                       uint64_t b) {
    if (b == 0) return;
    const SwapWindow& window = overlaps.window;
    const uint64_t S = window.S;
    const uint64_t E = window.E;
    const uint64_t block = overlaps.u << (overlaps.K - b);
    const uint64_t stride = overlaps.t + 1;
    uint64_t o = overlaps.t - overlaps.u;
    const uint64_t blocks = uint64_t(1) << b;
    for (uint64_t j = 1; j < blocks; j++) {
        const uint64_t m = j * block;
        if (m >= E) break;
        if (m + o <= S) continue;
        if (m + o > E) o = E - m;
        const uint32_t* words = source + (j - 1) * stride;
        if (m < S) {
            fp_add_ir<uint32_t>(context, *window.far, window.offset, E - S, words + (S - m), m + o - S, 0);
        } else {
            fp_add_ir<uint32_t>(context, *window.far, window.offset + (m - S) * sizeof(uint32_t), E - m, words, o,
                                0);
        }
    }
}

template <typename W>
void SwapFloat<W>::add_ip(const SwapContext& context, W v, int64_t q) {
    if (L == 0 || q < exp || q > mag()) throw_invalid_parameters("SwapFloat::add_ip()", "Magnitude is out of range.");
    if (AL < L + 1) throw_buffer_too_small("SwapFloat::add_ip()", AL, L + 1);
    W top = v;
    if (q < mag()) {
        const uint64_t from = static_cast<uint64_t>(q - exp);
        top = fp_add_ir<W>(scan_context(context), *data, T + from * sizeof(W), L - from, &v, 1, 0);
    }
    if (top == 0) return;
    data->store(&top, T + L * sizeof(W), sizeof(W));
    L++;
}

template <typename W>
uint16_t fp_ksr_carry_t(std::unique_ptr<StatusIteration> progress, const SwapScanContext& context,
                        SignedWord<W> c, FarMemory& far, uint64_t offset, uint64_t n) {
    if (n == 0) throw_invalid_parameters("fp_ksr_carry_t()", "Length cannot be zero.");
    const uint64_t m = carry_buffer_words<W>(context);
    // A range that passes the array's end would fail only after earlier
    // chunks were written back; refuse it before touching anything.
    const uint64_t far_bytes = far.size();
    if (offset > far_bytes || n > (far_bytes - offset) / sizeof(W)) {
        throw FarMemoryOutOfBoundsException("fp_ksr_carry_t()", far_bytes, offset, n * sizeof(W));
    }
    CarryResources resources(context);
    Parallelizer& parallelizer = *resources.parallelizer;
    const uint64_t tasks = resources.tasks;
    SignedWord<W> carry = c;
    uint8_t state = 0;
    bool first = true;
    walk_up<W>(context, far, offset, n, m, progress.get(), [&](W* words, uint64_t d) {
        const uint16_t res = bp_ksr_carry<W>(carry, words, d, parallelizer, tasks);
        carry = static_cast<SignedWord<W>>(carry_of(res));
        state = first ? state_of(res) : carry_pair_merge(CarryPair{state, 0}, CarryPair{state_of(res), 0}).state;
        first = false;
        return !(state == kBlockMixed && carry == 0);
    });
    return carry_result(static_cast<int>(carry), state);
}

#define KVP_SWAP_CARRIES_INSTANTIATE(W)                                                                        \
    template SignedWord<W> swap_add_carry<W>(StatusIteration*, const SwapScanContext&, SignedWord<W>,        \
                                             FarMemory&, uint64_t, uint64_t);                                 \
    template W swap_add_word<W>(StatusNode*, const SwapScanContext&, W, FarMemory&, uint64_t, uint64_t);     \
    template int8_t swap_apply_block_carries<W>(StatusNode*, const SwapScanContext&, const CarryPair*,        \
                                                uint64_t, uint64_t, uint64_t, FarMemory&, uint64_t, uint64_t); \
    template W fp_add_ir<W>(const SwapScanContext&, FarMemory&, uint64_t, uint64_t, const W*, uint64_t, W);  \
    template void SwapFloat<W>::add_ip(const SwapContext&, W, int64_t);                                      \
    template uint16_t fp_ksr_carry_t<W>(std::unique_ptr<StatusIteration>, const SwapScanContext&,            \
                                        SignedWord<W>, FarMemory&, uint64_t, uint64_t);

KVP_SWAP_CARRIES_INSTANTIATE(uint32_t)
KVP_SWAP_CARRIES_INSTANTIATE(uint64_t)

#undef KVP_SWAP_CARRIES_INSTANTIATE

template int32_t swap_inject_carry<3>(const SwapScanContext&, const int64_t*, int32_t, const SwapWindow&, uint64_t);
template int32_t swap_inject_carry<4>(const SwapScanContext&, const int64_t*, int32_t, const SwapWindow&, uint64_t);
template int32_t swap_inject_carry<5>(const SwapScanContext&, const int64_t*, int32_t, const SwapWindow&, uint64_t);
template int32_t swap_inject_carry<6>(const SwapScanContext&, const int64_t*, int32_t, const SwapWindow&, uint64_t);
template int32_t swap_inject_carry4<4>(const SwapScanContext&, const uint32_t*, int32_t, const SwapWindow&, uint64_t);
template int32_t swap_inject_carry4<6>(const SwapScanContext&, const uint32_t*, int32_t, const SwapWindow&, uint64_t);
template int32_t swap_inject_carry4<8>(const SwapScanContext&, const uint32_t*, int32_t, const SwapWindow&, uint64_t);
template int32_t swap_inject_carry4<10>(const SwapScanContext&, const uint32_t*, int32_t, const SwapWindow&,
                                        uint64_t);
template int32_t swap_inject_carry4<12>(const SwapScanContext&, const uint32_t*, int32_t, const SwapWindow&,
                                        uint64_t);

}  // namespace kvp
