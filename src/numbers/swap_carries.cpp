#include "numbers/swap_carries.h"

#include <algorithm>

#include "core/exceptions.h"
#include "core/raise.h"
#include "farmemory/far_memory.h"
#include "numbers/swap_float.h"
#include "numbers/word_kernels.h"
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

// The shared walk of every far carry: the n far words at `offset` upward in
// chunks of 64, 128, ... words, never more than m; each chunk is loaded,
// changed by step(words, d), stored back whole and counted on the iteration.
// step returns whether the walk goes on.
template <typename W, class Step>
void walk_up(FarMemory& far, uint64_t offset, uint64_t n, W* buffer, uint64_t m, StatusIteration* iteration,
             Step&& step) {
    uint64_t done = 0;
    uint64_t d = 32;
    while (done < n) {
        d = std::min({2 * d, m, n - done});
        const uint64_t at = offset + done * sizeof(W);
        far.load(buffer, at, d * sizeof(W));
        const bool more = step(buffer, d);
        far.store(buffer, at, d * sizeof(W));
        done += d;
        advance_iteration(iteration, d);
        if (!more) return;
    }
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
    walk_up<W>(far, offset, n, static_cast<W*>(context.buffer), m, iteration, [&](W* words, uint64_t d) {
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
    walk_up<W>(far, offset + na * sizeof(W), t - na, buffer, m, nullptr, [&](W* words, uint64_t d) {
        carry = static_cast<W>(par_add_word<W>(1, words, d, parallelizer, tasks));
        return carry != 0;
    });
    return carry;
}

void swap_add_overlaps(const SwapScanContext& context, const SwapOverlaps& overlaps, const uint32_t* source,
                       uint64_t b) {
    if (b == 0) return;
    const uint64_t S = overlaps.S;
    const uint64_t E = overlaps.E;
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
            fp_add_ir<uint32_t>(context, *overlaps.far, overlaps.offset, E - S, words + (S - m), m + o - S, 0);
        } else {
            fp_add_ir<uint32_t>(context, *overlaps.far, overlaps.offset + (m - S) * sizeof(uint32_t), E - m, words,
                                o, 0);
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
    walk_up<W>(far, offset, n, static_cast<W*>(context.buffer), m, progress.get(), [&](W* words, uint64_t d) {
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
    template W fp_add_ir<W>(const SwapScanContext&, FarMemory&, uint64_t, uint64_t, const W*, uint64_t, W);  \
    template void SwapFloat<W>::add_ip(const SwapContext&, W, int64_t);                                      \
    template uint16_t fp_ksr_carry_t<W>(std::unique_ptr<StatusIteration>, const SwapScanContext&,            \
                                        SignedWord<W>, FarMemory&, uint64_t, uint64_t);

KVP_SWAP_CARRIES_INSTANTIATE(uint32_t)
KVP_SWAP_CARRIES_INSTANTIATE(uint64_t)

#undef KVP_SWAP_CARRIES_INSTANTIATE

}  // namespace kvp
