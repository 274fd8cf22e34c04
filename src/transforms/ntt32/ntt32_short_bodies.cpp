/*
 * Carries a set of four or eight blocks through the column levels and the block kernel, forward or
 * as a product and inverse. ShortSet does the address arithmetic for work rows and spectrum
 * blocks; the column levels split into one joining level and a two-level network per half. The
 * forward reads every block, then joins, then finishes each half; inverse_body runs the mirror
 * image, with the kernel call passed in as a step, and writes out after the last prime.
 */
#include "transforms/ntt32/ntt32_short_bodies.h"

#include <immintrin.h>

#include "transforms/ntt32/ntt32_incache.h"
#include "transforms/ntt32/ntt32_kernels.h"

namespace kvp {
namespace {

namespace inc = ntt32_incache;

// The M blocks of one prime as the in-cache network's points: block r one
// work row (n f vectors) after block r - 1.
struct ShortSet {
    const Ntt32Plan& plan;
    uint32_t levels;
    uint64_t count() const { return uint64_t(1) << levels; }
    // Strides count vectors of eight words: with row_stride 120, row 2 starts 8 * 2 * 120 = 1920
    // words in.
    uint32_t* row(uint32_t* work, uint64_t r) const { return work + 8 * r * plan.row_stride; }
    inc::Place blocks(uint32_t* work, uint32_t prime) const {
        // Consecutive points of the network are a whole work row apart, and the prime only moves
        // the start within the row.
        return {work + 8 * uint64_t(prime) * plan.row_units, 8 * plan.row_stride, 1};
    }
    template <class T>
    T* spectrum(T* area, uint64_t r, uint32_t prime) const {
        // Spectrum rows are packed by compact_row, not row_stride: with a block of 32 vectors and
        // 3 primes, block 2 of prime 1 starts at 8 * (2 * 96 + 32) = 1792 words.
        return area + 8 * (r * plan.compact_row + uint64_t(prime) * plan.compact_block);
    }
    // The hint of block r: the prime's following spectrum block.
    const uint32_t* next(const uint32_t* area, uint64_t r, uint32_t prime) const {
        return r + 1 < count() ? spectrum(area, r + 1, prime) : nullptr;
    }
};

// The eight-block network's first level, (r, r + 4), which joins the halves.
template <bool Forward>
void join_halves(const Ntt32PrimeRecord& rec, const Ntt32Plan& plan, const inc::Place& w) {
    // Pairs (0, 4), (1, 5), (2, 6) and (3, 7), in place. No other level crosses between the
    // halves, so they can be finished one after the other.
    for (uint32_t lo = 0; lo < 4; lo++) inc::base_pair<Forward, false>(rec, plan, w, w, 3, 0, 3, lo, lo + 4);
}

// The four-block network on the half from block `first` on: its levels are
// the eight-block network's last two, with the same table rows.
template <bool Forward>
void half(const Ntt32PrimeRecord& rec, const Ntt32Plan& plan, const inc::Place& w, uint64_t first) {
    // For first = 4 the network's points 0 to 3 are blocks 4 to 7.
    const inc::Place h = w.set(first, 1, 1);
    inc::transform<Forward, false>(rec, plan, 2, h, h, 2, 0);
}

// Per prime the kernel's row step on each block of a half, then the half's
// inverse network; the joining level last.
template <class RowStep>
uint32_t inverse_body(const Ntt32Tables& tables, const Ntt32Plan& plan, uint64_t* flag, uint32_t levels,
                      OutputStage& out, uint32_t* work, void* scratch, RowStep step) {
    // The loops below go in fours, so levels = 1 would touch blocks 2 and 3 of a set that has only
    // two.
    if (levels != 2 && levels != 3) return 0;
    const ShortSet set{plan, levels};
    for (uint32_t i = 0; i < tables.prime_count; i++) {
        const Ntt32PrimeRecord& rec = tables.prime_records[i];
        const inc::Place w = set.blocks(work, i);
        for (uint64_t first = 0; first < set.count(); first += 4) {
            // All four kernel results must be in the work rows before the half's network combines
            // them.
            for (uint64_t r = first; r < first + 4; r++) step(set, rec, i, r, w.block(r));
            half<false>(rec, plan, w, first);
        }
        // Needs both halves complete; with four blocks the single half is already the whole
        // network.
        if (levels == 3) join_halves<false>(rec, plan, w);
    }
    // A work row holds the residues of all primes side by side, so no block can go out before the
    // prime loop has ended.
    for (uint64_t r = 0; r < set.count(); r++) *flag |= out.write_block(set.row(work, r), r, scratch);
    // Non-temporal stores are weakly ordered; the fence puts any made so far ahead of the stores
    // that follow.
    _mm_sfence();
    return 1;
}

}  // namespace

uint32_t ntt32_short_forward(const Ntt32Tables& tables, const Ntt32Plan& plan, uint32_t levels, InputStage& in,
                             uint32_t* work, uint32_t* spectrum, void* scratch) {
    if (levels != 2 && levels != 3) return 0;
    const ShortSet set{plan, levels};
    // One read fills a block's row for all primes, hence the separate loop ahead of the prime
    // loop. For four blocks the next indices are 1, 2, 3 and no_next_block.
    for (uint64_t r = 0; r < set.count(); r++)
        in.read_block(set.row(work, r), r, scratch, r + 1 < set.count() ? r + 1 : no_next_block);
    for (uint32_t i = 0; i < tables.prime_count; i++) {
        const Ntt32PrimeRecord& rec = tables.prime_records[i];
        const inc::Place w = set.blocks(work, i);
        // The inverse's order reversed: the joining level has to precede both halves, since each
        // of them starts from its results.
        if (levels == 3) join_halves<true>(rec, plan, w);
        for (uint64_t first = 0; first < set.count(); first += 4) {
            half<true>(rec, plan, w, first);
            for (uint64_t r = first; r < first + 4; r++)
                plan.kernel->forward(rec, w.block(r), set.spectrum(spectrum, r, i));
        }
    }
    _mm_sfence();
    return 1;
}

uint32_t ntt32_short_inverse_sqr(const Ntt32Tables& tables, const Ntt32Plan& plan, uint64_t* flag, uint32_t levels,
                                 OutputStage& out, uint32_t* work, const uint32_t* spectrum, void* scratch) {
    return inverse_body(tables, plan, flag, levels, out, work, scratch,
                        [&](const ShortSet& set, const Ntt32PrimeRecord& rec, uint32_t i, uint64_t r, uint32_t* block) {
                            plan.kernel->inverse_fsqr(rec, block, set.spectrum(spectrum, r, i),
                                                      set.next(spectrum, r, i));
                        });
}

uint32_t ntt32_short_inverse_mul(const Ntt32Tables& tables, const Ntt32Plan& plan, uint64_t* flag, uint32_t levels,
                                 OutputStage& out, uint32_t* work, const uint32_t* spectrum_a,
                                 const uint32_t* spectrum_b, void* scratch) {
    // The lambda holds references to this call's arguments, which is sound because inverse_body
    // uses it only before returning. Each spectrum gets its own following-block hint.
    return inverse_body(tables, plan, flag, levels, out, work, scratch,
                        [&](const ShortSet& set, const Ntt32PrimeRecord& rec, uint32_t i, uint64_t r, uint32_t* block) {
                            plan.kernel->inverse_fmul(rec, block, set.spectrum(spectrum_a, r, i),
                                                      set.spectrum(spectrum_b, r, i), set.next(spectrum_a, r, i),
                                                      set.next(spectrum_b, r, i));
                        });
}

}  // namespace kvp
