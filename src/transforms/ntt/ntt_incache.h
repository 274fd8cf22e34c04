// The recursion of the families' in-cache transforms over 2^a blocks of one
// prime: two or three levels are the family's base kernel; more split into
// d outer levels and a - d inner ones, the outer run first when the run goes
// forward and last when it comes back (a run may do both, with the block
// kernel between them). The run says what its parts are:
//   forward, inverse   which outer passes it runs;
//   split(a)           d for a >= 4 levels (if not given, ntt_incache_split);
//   base(a)            a = 2 or 3 levels;
//   outer<F>(a, d)     the outer d levels, forward or inverse;
//   inner(a, d)        the 2^d runs of a - d levels they leave.
//
// NttIncacheSets is the run of the families that walk sets of blocks with a
// twist row each (N32, N64): the outer levels are 2^(a-d) interleaved sets,
// set i one stride further, 2^(a-d) strides between its blocks, twist row
// offset + i 2^(span - a); the inner ones the runs of consecutive blocks,
// run i at i 2^(a-d) strides, span - d levels, the same twist row. Its
// blocks give moved(n) (n strides on), widened(r) (r times the stride),
// inner() (the blocks the inner levels run on), base<Forward, L>(span,
// offset) and, if not the shared one, split(a); NttIncachePlace is where
// they lie. NttIncacheKernelRun is the run of a convolution's blocks, the
// block kernel between its forward and inverse levels.
#pragma once

#include <cstdint>

namespace kvp {

// Outer levels of a >= 4: three at a time from six levels on, so the
// eight-block base kernel divides them evenly, else half (4 -> 2 + 2,
// 5 -> 2 + 3, 12 -> 6 + 6).
constexpr uint32_t ntt_incache_split(uint32_t a) { return a >= 6 ? 3 * (a / 6) : a / 2; }

template <class Run>
void ntt_incache_levels(const Run& run, uint32_t a) {
    if (a <= 3) return run.base(a);
    uint32_t d = ntt_incache_split(a);
    if constexpr (requires { run.split(a); }) d = run.split(a);
    if constexpr (Run::forward) run.template outer<true>(a, d);
    run.inner(a, d);
    if constexpr (Run::inverse) run.template outer<false>(a, d);
}

template <bool Forward, class Blocks>
struct NttIncacheSets {
    static constexpr bool forward = Forward, inverse = !Forward;
    Blocks blocks;
    uint32_t span;
    uint64_t offset;

    uint32_t split(uint32_t a) const {
        if constexpr (requires { blocks.split(a); }) return blocks.split(a);
        else return ntt_incache_split(a);
    }
    void base(uint32_t a) const {
        if (a == 2) blocks.template base<Forward, 2>(span, offset);
        else blocks.template base<Forward, 3>(span, offset);
    }
    template <bool>
    void outer(uint32_t a, uint32_t d) const;
    void inner(uint32_t a, uint32_t d) const;
};

// Where a set's blocks lie: block j at x + j s unit words.
template <class T>
struct NttIncachePlace {
    T* x;
    uint64_t unit;
    uint64_t s;

    T* block(uint64_t j) const { return x + j * s * unit; }
    // Set i of a run of sets `step` blocks apart, its blocks `stride` apart.
    NttIncachePlace set(uint64_t i, uint64_t step, uint64_t stride) const {
        return {x + i * step * unit, unit, stride};
    }
    NttIncachePlace set(uint64_t i, uint64_t step) const { return set(i, step, s); }
    NttIncachePlace moved(uint64_t n) const { return set(n, s, s); }
    NttIncachePlace widened(uint64_t r) const { return {x, unit, s * r}; }
};

// The transform of a levels on one set of blocks.
template <bool Forward, class Blocks>
void ntt_incache_transform(const Blocks& blocks, uint32_t a, uint32_t span, uint64_t offset) {
    ntt_incache_levels(NttIncacheSets<Forward, Blocks>{blocks, span, offset}, a);
}

// count sets of a levels, set i at(i) with twist row offset + i offset_step.
template <bool Forward, class At>
void ntt_incache_sets(uint32_t a, uint64_t count, uint32_t span, uint64_t offset, uint64_t offset_step, At at) {
    using Blocks = decltype(at(uint64_t(0)));
    for (uint64_t i = 0; i < count; ++i)
        ntt_incache_levels(NttIncacheSets<Forward, Blocks>{at(i), span, offset + i * offset_step}, a);
}

// count sets of a levels, set i blocks.set(i, steps...) (steps in blocks).
template <bool Forward, class Blocks, class... Steps>
void ntt_incache_runs(const Blocks& blocks, uint32_t a, uint64_t count, uint32_t span, uint64_t offset,
                      uint64_t offset_step, Steps... steps) {
    ntt_incache_sets<Forward>(a, count, span, offset, offset_step, [&](uint64_t i) { return blocks.set(i, steps...); });
}

// The forms both families name, written once over their lanes (the members
// are defined in ntt_incache_rows.h, so a family may compile them once):
// Lanes{record, layout} is a prime's lanes, Lanes::unit(layout) the words
// from one block to the next at step 1. Block j of a set lies j s blocks
// from x; span and offset are its twiddle level and twist row.
template <class Lanes, bool Forward, class Record, class Layout, class Word>
struct NttIncacheForms {
    // The base kernels: two levels on four blocks, three on eight.
    static void base4(const Record& record, const Layout& layout, Word* x, uint64_t s, uint32_t span,
                      uint64_t offset);
    static void base8(const Record& record, const Layout& layout, Word* x, uint64_t s, uint32_t span,
                      uint64_t offset);
    // a levels on the set at x.
    static void set(const Record& record, const Layout& layout, uint32_t a, uint64_t s, Word* x, uint32_t span,
                    uint64_t offset);
    // count sets of a levels, set i start_step blocks on, twist row offset +
    // i 2^offset_shift.
    static void interleaved(const Record& record, const Layout& layout, uint32_t a, uint64_t count, Word* x,
                            uint64_t s, uint64_t start_step, uint32_t span, uint64_t offset, uint32_t offset_shift);
    // count consecutive sets of 2^a blocks, all at the same twist row.
    static void blocks(const Record& record, const Layout& layout, uint32_t a, uint64_t count, Word* x, uint64_t s,
                       uint32_t span, uint64_t offset);
};

// A run that works its blocks between the forward and inverse outer levels
// (a convolution's block kernel), every inner run a whole transform of its
// own: twiddle level its levels, twist row 0, whatever the cuts. Its blocks
// give forward, inverse, base(a) (a = 2, 3: the levels and the block work),
// outer<F>(a, d) (the outer d levels of the run's 2^a blocks), moved(n)
// (the run n blocks on) and, if they chain their block work from one run
// into the next, leaves(a, count) (count runs of a = 2, 3 levels).
template <class Blocks>
void ntt_incache_kernel_runs(const Blocks& blocks, uint32_t a, uint64_t count);

template <class Blocks>
struct NttIncacheKernelRun {
    static constexpr bool forward = Blocks::forward, inverse = Blocks::inverse;
    Blocks blocks;

    void base(uint32_t a) const { blocks.base(a); }
    template <bool F>
    void outer(uint32_t a, uint32_t d) const {
        blocks.template outer<F>(a, d);
    }
    void inner(uint32_t a, uint32_t d) const { ntt_incache_kernel_runs(blocks, a - d, uint64_t(1) << d); }
};

// count runs of a levels, run i (i << a) blocks on.
template <class Blocks>
void ntt_incache_kernel_runs(const Blocks& blocks, uint32_t a, uint64_t count) {
    if constexpr (requires { blocks.leaves(a, count); })
        if (a <= 3) return blocks.leaves(a, count);
    for (uint64_t i = 0; i < count; ++i) ntt_incache_levels(NttIncacheKernelRun<Blocks>{blocks.moved(i << a)}, a);
}

template <bool Forward, class Blocks>
template <bool>
void NttIncacheSets<Forward, Blocks>::outer(uint32_t a, uint32_t d) const {
    const uint64_t r = uint64_t(1) << (a - d);
    ntt_incache_sets<Forward>(d, r, span, offset, uint64_t(1) << (span - a),
                              [&](uint64_t i) { return blocks.moved(i).widened(r); });
}

template <bool Forward, class Blocks>
void NttIncacheSets<Forward, Blocks>::inner(uint32_t a, uint32_t d) const {
    const uint64_t r = uint64_t(1) << (a - d);
    const auto in = blocks.inner();
    ntt_incache_sets<Forward>(a - d, uint64_t(1) << d, span - d, offset, 0,
                              [&](uint64_t i) { return in.moved(i * r); });
}

}  // namespace kvp
