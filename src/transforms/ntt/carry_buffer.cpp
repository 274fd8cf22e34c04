#include "transforms/ntt/carry_buffer.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/assertion.h"
#include "core/fatal.h"
#include "numbers/carry.h"
#include "platform/parallel/claimed_range.h"
#include "transforms/module_descriptor.h"

namespace kvp {

namespace {

constexpr uint32_t kSignBit = 0x80000000u;
// Six limbs reach nine words; the bound only sizes the table of limb parts.
constexpr uint32_t kMaxLimbs = 16;

// Adds k words into dst as one unsigned chain; returns the carry out (0 or 1).
uint32_t add_entry_words(uint32_t* dst, const uint32_t* src, uint64_t k) {
    uint64_t c = 0;
    for (uint64_t i = 0; i < k; i++) {
        const uint64_t s = uint64_t{dst[i]} + src[i] + c;
        dst[i] = static_cast<uint32_t>(s);
        c = s >> 32;
    }
    return static_cast<uint32_t>(c);
}

// The accumulators wrap as two's-complement 64-bit values; the carries they
// hold stay far inside that range.
int64_t shift_down(uint64_t acc) { return static_cast<int64_t>(acc) >> 32; }

// Below this many entries the walk stays on one thread: its parallel step
// would cost more than it saves. Each entry's addition misses the cache
// (about 0.1 us); handing out a parallel step costs some 50 us.
constexpr uint64_t kParallelWalkEntries = 1024;
constexpr uint64_t kWalkPiece = 32;
// The zero entry a carry alone is added as, in either format.
constexpr uint64_t kZeroEntry[2 * kMaxLimbs] = {};

}  // namespace

CarryEntryFormat carry_entry_format(const StageFamily& stages, uint32_t mode) {
    const uint32_t w = mode / 2 + 1;
    return CarryEntryFormat{stages.carry_limbs, w * stages.carry_unit_words};
}

CarryEntryFormat carry_entry_format(const ModuleDescriptor& module, uint32_t mode) {
    return carry_entry_format(module.stages, mode);
}

int32_t add_word_entry(const uint32_t* entry, uint32_t entry_words, int32_t carry_in, const OutputWindow& window,
                       uint64_t start, uint64_t end) {
    if (start >= window.end || start + entry_words < window.first) return 0;
    // Entry words below the window are dropped together with their carries.
    const uint64_t p = std::max(start, window.first);
    const uint64_t top = std::min(start + entry_words, window.end);
    const uint64_t k = top > p ? top - p : 0;
    uint32_t* at = window.words + (p - window.first);
    uint32_t running = static_cast<uint32_t>(carry_in);
    if (k > 0) {
        const uint32_t h = add_entry_words(at, entry + (p - start), k);
        const int32_t t = add_word<uint32_t>(carry_in, at, k);
        running = static_cast<uint32_t>(t) + h;
    }
    if ((entry[entry_words - 1] & kSignBit) != 0) running -= 1;
    int32_t carry = static_cast<int32_t>(running);
    const uint64_t stop = std::min(window.end, end);
    if (stop > p + k) carry = add_word<uint32_t>(carry, at + k, stop - (p + k));
    return window.end < end ? 0 : carry;
}

int64_t add_limb_entry(const int64_t* entry, uint32_t limbs, int64_t carry_in, const OutputWindow& window,
                       uint64_t start, uint64_t end) {
    if (limbs == 0 || limbs > kMaxLimbs) invalid_function_parameters();
    uint64_t parts[3 * kMaxLimbs / 2 + 2];
    const uint32_t reach = spread_limbs(entry, limbs, parts);
    auto inside = [&](uint64_t j) { return j >= window.first && j < window.end; };

    uint64_t acc = static_cast<uint64_t>(carry_in) + parts[0];
    for (uint32_t r = 0; r < reach; r++) {
        const uint64_t j = start + r;
        if (inside(j)) {
            uint32_t& word = window.words[j - window.first];
            acc += word;
            word = static_cast<uint32_t>(acc);
        }
        acc = static_cast<uint64_t>(shift_down(acc));
        if (r + 1 < reach) acc += parts[r + 1];
    }
    for (uint64_t j = start + reach; j < end; j++) {
        if (acc == 0) return 0;
        if (!inside(j)) {
            // Unstored words are zeros: a borrow of -1 passes all of them.
            if (acc == ~uint64_t{0}) {
                j = j < window.first ? std::min(window.first, end) - 1 : end - 1;
                continue;
            }
        } else if (static_cast<int64_t>(acc) == static_cast<int32_t>(acc)) {
            // A carry that fits a word runs through the stored words as
            // add_word runs it, stopping where it dies out.
            const uint64_t stop = std::min(window.end, end);
            acc = static_cast<uint64_t>(
                int64_t{add_word<uint32_t>(static_cast<int32_t>(acc), window.words + (j - window.first), stop - j)});
            j = stop - 1;
            continue;
        } else {
            uint32_t& word = window.words[j - window.first];
            acc += word;
            word = static_cast<uint32_t>(acc);
        }
        acc = static_cast<uint64_t>(shift_down(acc));
    }
    return static_cast<int64_t>(acc);
}

uint8_t fold_negacyclic_top(int64_t carry, uint32_t* words, uint64_t n, Parallelizer& parallelizer, uint64_t tasks) {
    if (carry == 0) return 0;
    if (n == 0) return 1;
    if (carry < INT32_MIN + 1 || carry > INT32_MAX) invalid_function_parameters();
    const int out = par_add_word<uint32_t>(static_cast<int32_t>(-carry), words, n, parallelizer, tasks);
    if (carry < 0) return out != 0 ? 1 : 0;
    if (out == 0) return 0;
    // A borrow left the top: the words stand for words - 2^(32n), which is
    // words + 1 modulo 2^(32n) + 1.
    return par_add_word<uint32_t>(1, words, n, parallelizer, tasks) != 0 ? 1 : 0;
}

CarryBufferB::CarryBufferB(uint32_t memory_k, void* entries, uint32_t carry_k, CarryEntryFormat format)
    : memory_k_(memory_k), carry_k_(carry_k), entries_(entries), format_(format) {
    if (format.limbs && memory_k < carry_k) fatal_error("CarryBufferB(): memory_k < carry_k");
    if (entries != nullptr) clear();
}

void* CarryBufferB::entry(uint64_t i) const { return static_cast<char*>(entries_) + i * format_.bytes(); }

void CarryBufferB::clear() { std::memset(entries_, 0, format_.bytes() << carry_k_); }

void CarryBufferB::negate_entry(uint64_t i) {
    if (format_.limbs) {
        int64_t* limbs = static_cast<int64_t*>(entry(i));
        for (uint32_t k = 0; k < format_.units; k++)
            limbs[k] = static_cast<int64_t>(0 - static_cast<uint64_t>(limbs[k]));
        return;
    }
    uint32_t* words = static_cast<uint32_t*>(entry(i));
    uint64_t c = 1;
    for (uint32_t k = 0; k < format_.units; k++) {
        const uint64_t s = uint64_t{static_cast<uint32_t>(~words[k])} + c;
        words[k] = static_cast<uint32_t>(s);
        c = s >> 32;
    }
}

int64_t CarryBufferB::add_entry(uint64_t i, int64_t carry_in, const OutputWindow& window, uint64_t start,
                                uint64_t end) const {
    if (format_.limbs)
        return add_limb_entry(static_cast<const int64_t*>(entry(i)), format_.units, carry_in, window, start, end);
    return add_word_entry(static_cast<const uint32_t*>(entry(i)), format_.units, static_cast<int32_t>(carry_in),
                          window, start, end);
}

void CarryBufferB::add_to_entry(uint64_t i, int64_t carry) {
    if (format_.limbs) {
        int64_t* limbs = static_cast<int64_t*>(entry(i));
        limbs[0] = static_cast<int64_t>(static_cast<uint64_t>(limbs[0]) + static_cast<uint64_t>(carry));
        return;
    }
    // The carry is sign-extended over every word of the entry: a borrow out
    // of the low 64 bits reaches the words above.
    uint32_t* words = static_cast<uint32_t*>(entry(i));
    const uint64_t low = static_cast<uint64_t>(carry);
    const uint32_t fill = carry < 0 ? 0xFFFFFFFFu : 0;
    uint64_t c = 0;
    for (uint32_t k = 0; k < format_.units; k++) {
        const uint32_t addend = k == 0 ? static_cast<uint32_t>(low) : k == 1 ? static_cast<uint32_t>(low >> 32) : fill;
        const uint64_t s = uint64_t{words[k]} + addend + c;
        words[k] = static_cast<uint32_t>(s);
        c = s >> 32;
    }
}

void CarryBufferB::merge_groups(uint32_t group_k, uint64_t words_per_block, uint32_t* destination) {
    if (group_k == 0) return;
    if (group_k > carry_k_ || carry_k_ > memory_k_) invalid_function_parameters();
    const uint64_t e = words_per_block << (memory_k_ - carry_k_);
    const OutputWindow window{destination, 0, words_per_block << memory_k_};
    const uint64_t group = uint64_t{1} << group_k;
    const uint64_t bytes = format_.bytes();
    for (uint64_t f = 0; f < entry_count(); f += group) {
        const uint64_t l = f + group - 1;
        int64_t carry = 0;
        for (uint64_t j = f; j < l; j++) {
            carry = add_entry(j, carry, window, e * (j + 1), e * (j + 2));
            std::memset(entry(j), 0, bytes);
        }
        std::memcpy(entry(f), entry(l), bytes);
        std::memset(entry(l), 0, bytes);
        add_to_entry(f, carry);
    }
}

int64_t CarryBufferB::add_carry(int64_t carry, const OutputWindow& window, uint64_t start, uint64_t end) const {
    const void* zero = kZeroEntry;
    if (format_.limbs)
        return add_limb_entry(static_cast<const int64_t*>(zero), format_.units, carry, window, start, end);
    return add_word_entry(static_cast<const uint32_t*>(zero), format_.units, static_cast<int32_t>(carry), window,
                          start, end);
}

// In parallel, every entry first goes into its own next sub-block alone,
// noting the carry that leaves it; one pass upward then adds those carries,
// which are 0 or +-1 almost always. The sums are the same integers as one
// walk's, as long as a sub-block is longer than an entry (so no carry
// grows) and the window starts at word 0 (so no entry word is dropped).
int64_t CarryBufferB::walk(uint64_t words_per_block, const OutputWindow& window, Parallelizer* parallelizer,
                           uint64_t tasks) const {
    const uint64_t e = words_per_block << (memory_k_ - carry_k_);
    // Entries i whose next sub-block starts inside the window: e * (i + 1) < end.
    const uint64_t reached = e == 0 ? 0 : std::min(entry_count() - 1, (window.end + e - 1) / e - 1);
    const uint64_t entry_words = format_.bytes() / 4;
    if (parallelizer == nullptr || tasks < 2 || reached < kParallelWalkEntries || window.first != 0 ||
        e <= entry_words + 2 || format_.bytes() > sizeof(kZeroEntry)) {
        int64_t carry = 0;
        for (uint64_t i = 0; i < reached; i++) {
            const uint64_t s = e * (i + 1);
            carry = add_entry(i, carry, window, s, s + e);
        }
        return carry;
    }
    std::vector<int64_t> out(reached);
    run_claimed(*parallelizer, 0, reached, tasks, kWalkPiece, [&](uint64_t, uint64_t a, uint64_t b) {
        for (uint64_t i = a; i < b; i++) out[i] = add_entry(i, 0, window, e * (i + 1), e * (i + 2));
    });
    int64_t carry = 0;
    for (uint64_t i = 0; i < reached; i++) {
        const uint64_t s = e * (i + 1);
        carry = out[i] + (carry != 0 ? add_carry(carry, window, s, s + e) : 0);
    }
    return carry;
}

void CarryBufferB::require_full(uint64_t words_per_block, const OutputWindow& window) const {
    if (window.first != 0 || window.end != (words_per_block << memory_k_))
        assertion_failure(invalid_function_parameters_text, "", "");
}

int64_t CarryBufferB::finish_linear(uint64_t words_per_block, const OutputWindow& window,
                                    Parallelizer* parallelizer, uint64_t tasks) const {
    return walk(words_per_block, window, parallelizer, tasks);
}

int64_t CarryBufferB::finish_cyclic(uint64_t words_per_block, const OutputWindow& window,
                                    Parallelizer* parallelizer, uint64_t tasks) const {
    const int64_t carry = walk(words_per_block, window, parallelizer, tasks);
    require_full(words_per_block, window);
    int64_t spill = add_entry(entry_count() - 1, carry, window, 0, window.end);
    // 2^N is 1 modulo 2^N - 1: what leaves the top comes back in at word 0,
    // at most twice before it settles.
    while (spill != 0) spill = add_word<uint32_t>(int32_t(spill), window.words, window.end);
    return spill;
}

uint8_t CarryBufferB::finish_negacyclic(uint64_t words_per_block, const OutputWindow& window,
                                        Parallelizer& parallelizer, uint64_t tasks) {
    const int64_t carry = walk(words_per_block, window, &parallelizer, tasks);
    require_full(words_per_block, window);
    const uint64_t last = entry_count() - 1;
    negate_entry(last);
    const int64_t top = add_entry(last, -carry, window, 0, window.end);
    if (top == 0) return 0;
    return fold_negacyclic_top(top, window.words, window.end, parallelizer, tasks);
}

}  // namespace kvp
