// What the families' convolution entries share: the cut of a run of 2^a
// blocks into top levels, which move one prime's blocks between its operand
// and the work block, and blocks that finish in cache; the groups of rows
// those top levels take; and the frame that runs an entry prime by prime.
#pragma once

#include <cstdint>

namespace kvp {

// The top levels of a run of a >= 4 levels: a - 2 up to three, three until
// a = 7, then max(5, 3 floor(a / 6)); the blocks keep at least two levels.
constexpr uint32_t ntt_entry_split_levels(uint32_t a) {
    if (a <= 7) return a - 2 < 3 ? a - 2 : 3;
    return 3 * (a / 6) > 5 ? 3 * (a / 6) : 5;
}

// One run's cut: `top` levels on the `groups` interleaved groups (also their
// spacing, in blocks), then `blocks` runs of `rest` consecutive levels.
struct NttEntryCut {
    uint32_t levels, top, rest;
    uint64_t groups, blocks;

    static constexpr NttEntryCut of(uint32_t levels, uint32_t top) {
        return {levels, top, levels - top, uint64_t(1) << (levels - top), uint64_t(1) << top};
    }
};

// Groups of rows a pass takes through its top levels: `count` groups of
// 2^levels rows, `work_spacing` work rows and `data_spacing` operand rows
// apart; group g starts g * work_step work rows and g * data_step operand
// rows on, at offset offset_base + (g << offset_shift) within the span of
// 2^top_level rows its levels belong to (which alone picks the twiddles).
struct NttRowGroups {
    uint32_t levels;
    uint64_t count;
    uint64_t work_spacing, work_step;
    uint64_t data_spacing, data_step;
    uint32_t top_level;
    uint64_t offset_base;
    uint32_t offset_shift;

    // The groups of an entry's top levels: every interleaved group of the
    // run, row 0 at offset 0.
    static constexpr NttRowGroups of(const NttEntryCut& cut) {
        return {cut.top, cut.groups, cut.groups, 1, cut.groups, 1, cut.levels, 0, 0};
    }
};

// Runs of four and eight blocks, whose kernels take every prime themselves:
// `four` or `eight` on the same arguments, and true; false, having done
// nothing, for any other a.
template <class Four, class Eight, class... Args>
bool ntt_entry_leaf(uint32_t a, Four&& four, Eight&& eight, Args&&... args) {
    if (a == 2) return four(args...), true;
    if (a == 3) return eight(args...), true;
    return false;
}

// Prime after prime, `prime`(i, cut) on a run of 2^a blocks (a >= 4), cut
// by `split`.
template <class Prime>
void ntt_entry_primes(uint32_t a, uint32_t primes, Prime&& prime,
                      uint32_t (*split)(uint32_t) = ntt_entry_split_levels) {
    const NttEntryCut cut = NttEntryCut::of(a, split(a));
    for (uint32_t i = 0; i < primes; ++i) prime(i, cut);
}

// An entry on a run of 2^a blocks (a >= 2): runs of four and eight blocks go
// whole to `whole`(a), whose kernels take every prime themselves; longer
// ones prime by prime as above.
template <class Whole, class Prime>
void ntt_entry_run(uint32_t a, uint32_t primes, Whole&& whole, Prime&& prime,
                   uint32_t (*split)(uint32_t) = ntt_entry_split_levels) {
    if (a <= 3) return whole(a);
    ntt_entry_primes(a, primes, prime, split);
}

}  // namespace kvp
