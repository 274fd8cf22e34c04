/*
 * Runs the short transforms at the end of a column and the row blocks by giving the shared
 * base-case templates this family's arithmetic, tables and strides. N64BaseLanes supplies the
 * butterflies, one prime at a time, and the column dispatchers use it on points in place. The row
 * blocks work in a separate work area and replace the distance-1 stage with a fused step, which
 * also multiplies by running twiddles and moves the data to or from the operand rows. Those
 * twiddles live in the caller's table and are advanced by each call, so the order of calls
 * matters.
 */
#include "transforms/ntt64/ntt64_base_cases.h"
#include "transforms/ntt64/ntt64_row_base_blocks.h"

#include <utility>

#include "platform/vector/lane_integers.h"
#include "transforms/ntt/ntt_base_cases.h"
#include "transforms/ntt/stages.h"
#include "transforms/ntt64/ntt64_arithmetic.h"
#include "transforms/ntt64/ntt64_layout.h"
#include "transforms/ntt64/ntt64_tables.h"

namespace kvp {
namespace {

// The lane call takes a signed word; the cast keeps all 64 bits, which matters for quotients with
// the top bit set.
[[gnu::always_inline]] inline __m256i broadcast(uint64_t x) { return lanes_set64(int64_t(x)); }

// One butterfly stage between two runs of `vectors` vectors under a single twiddle. Without a
// twiddle the product is left out, and with it the reduction it would have done, so those branches
// handle ranges themselves.
template <bool Forward, bool Twiddled>
void butterfly_sweep(uint64_t* x, uint64_t* y, uint64_t vectors, ShoupPair t, __m256i p, __m256i n) {
    const __m256i w = broadcast(t.value), wq = broadcast(t.quotient);
    // Four vectors go in each round, so the count must be a multiple of 4: with 6 vectors the
    // bound is 24 words, yet the second round would run on to word 32.
    for (uint64_t i = 0; i < 4 * vectors; i += 16) {
        for (uint64_t u = i; u < i + 16; u += 4) {
            __m256i a = lanes_load(x + u), b = lanes_load(y + u);
            if constexpr (Twiddled) {
                if constexpr (Forward) butterfly_dif(a, b, w, wq, p, n);
                else butterfly_dit(a, b, w, wq, p, n);
            } else if constexpr (Forward) {
                // Inputs in [0, p) give outputs in [0, p). The sum waits in its own variable
                // because the difference still needs the old a.
                const __m256i sum = ntt64_add(a, b, p);
                b = ntt64_sub(a, b, p);
                a = sum;
            } else {
                // Inputs may be lazy, in [0, 2p), and are reduced first so that the results stay
                // below 2p. With a0 = b0 = p - 1 the sum is 2p - 2 and the difference p; adding p
                // before subtracting keeps it from wrapping below zero.
                const __m256i a0 = ntt64_reduce(a, p), b0 = ntt64_reduce(b, p);
                a = lanes_add64(a0, b0);
                b = lanes_sub64(lanes_add64(a0, p), b0);
            }
            lanes_store(x + u, a);
            lanes_store(y + u, b);
        }
    }
}

// Multiplies a run by one constant in place. The product accepts any 64-bit word and ends in [0,
// p), so lazy values may come in.
void weight_sweep(uint64_t* x, uint64_t vectors, ShoupPair t, __m256i p, __m256i n) {
    const __m256i w = broadcast(t.value), wq = broadcast(t.quotient);
    for (uint64_t i = 0; i < 4 * vectors; i += 16)
        for (uint64_t u = i; u < i + 16; u += 4) lanes_store(x + u, ntt64_mul_pre(lanes_load(x + u), w, wq, p, n));
}

// The lanes of one prime for the shared network.
struct N64BaseLanes {
    using Word = uint64_t;
    using Pair = ShoupPair;
    // Vectors per prime in one point, taken from kernel_vectors; the sweeps need a multiple of 4.
    uint64_t vectors;
    __m256i p, n;

    template <bool Forward, bool Unit>
    void sweep(uint64_t* x, uint64_t* y, ShoupPair t) const {
        // Unit means a twiddle of 1, hence the negation: the sweep's flag asks whether to
        // multiply, and t is then not used in the arithmetic.
        butterfly_sweep<Forward, !Unit>(x, y, vectors, t, p, n);
    }
    void weight(uint64_t* x, ShoupPair t) const { weight_sweep(x, vectors, t, p, n); }

    static N64BaseLanes of(const Ntt64PrimeRecord& r, const Ntt64Layout& layout) {
        return {layout.kernel_vectors, broadcast(r.prime), broadcast(ntt64_neg_p_hi(r.prime))};
    }
    // Forward table first, inverse second.
    static auto tables(const Ntt64PrimeRecord& r) { return std::pair(r.twiddles, r.twiddles_inv); }
    // Prime j's part of a point lies j prime_stride vectors into it.
    static uint64_t offset(const Ntt64Layout& layout, uint32_t j) { return 4 * j * layout.prime_stride; }
};

using N64BaseEntries = NttBaseEntries<Ntt64Tables, Ntt64Layout, N64BaseLanes>;

}  // namespace

KVP_NTT_BASE_COLUMN_SET_DEFINE(ntt64, a, ntt64_base_dispatch_fwd_a, ntt64_base_dispatch_inv_a, N64BaseEntries, false)
KVP_NTT_BASE_COLUMN_SET_DEFINE(ntt64, b, ntt64_base_dispatch_fwd_b, ntt64_base_dispatch_inv_b, N64BaseEntries, true)

namespace {

// ------------------------------------------------------------- row blocks

// Four rows' running twiddles: current times the lane's product with its
// companion derived on the spot, then current advanced by step.
struct RunningTwiddles {
    // The table rows behind the registers; store() writes back to them.
    Ntt64TwiddleRow* row[4];
    __m256i current[4];

    // Takes four consecutive table rows, one for each point of the quad.
    RunningTwiddles(Ntt64TwiddleRow* first) {
        for (uint32_t u = 0; u < 4; ++u) {
            row[u] = first + u;
            current[u] = lanes_load(row[u]->current);
        }
    }
    // Multiplies first and advances after, so the k-th vector since loading, counted from 0, gets
    // current * step^k. Since current changes with each vector its quotient must be derived anew,
    // while step is fixed and brings its own. The advance reduces fully because the quotient needs
    // current in [0, p); y may be any 64-bit word.
    [[gnu::always_inline]] __m256i apply(uint32_t u, __m256i y, const Ntt64Modulus& m) {
        const __m256i z = ntt64_mul(y, current[u], m);
        current[u] = ntt64_mul_pre(current[u], row[u]->step, m.p, m.neg_p_hi);
        return z;
    }
    // Without this write the next call on these rows would start again from the old twiddles
    // instead of continuing after the last vector.
    void store() {
        for (uint32_t u = 0; u < 4; ++u) lanes_store(row[u]->current, current[u]);
    }
};

// The last forward stage over points a .. a + 3: lazy sums and differences
// into the twiddle product, streamed into the operand rows.
void fused_forward(uint64_t* const* point, uint64_t* const* out, uint64_t vectors, RunningTwiddles& tw,
                   const Ntt64Modulus& m) {
    for (uint64_t v = 0; v < 4 * vectors; v += 4) {
        for (uint32_t u = 0; u < 4; u += 2) {
            const __m256i x = lanes_load(point[u] + v), y = lanes_load(point[u + 1] + v);
            // The sum may reach 2p - 2 and goes in unreduced: the product takes any word and
            // returns a value in [0, p).
            const __m256i sum = tw.apply(u, ntt64_add_lazy(x, y), m);
            const __m256i difference = tw.apply(u + 1, ntt64_sub_lazy(x, y, m.p), m);
            lanes_stream(out[u] + v, sum);
            lanes_stream(out[u + 1] + v, difference);
        }
    }
    tw.store();
}

// The first inverse stage over points a .. a + 3: streamed operand rows
// times their twiddles, then lazy sums and differences into the work points.
void fused_inverse(uint64_t* const* point, const uint64_t* const* in, uint64_t vectors, RunningTwiddles& tw,
                   const Ntt64Modulus& m) {
    for (uint64_t v = 0; v < 4 * vectors; v += 4) {
        __m256i z[4];
        // All four products are formed before any sum. Each is in [0, p), so the values stored
        // below are under 2p and the next stage must accept lazy input.
        for (uint32_t u = 0; u < 4; ++u) z[u] = tw.apply(u, lanes_stream_load(in[u] + v), m);
        for (uint32_t u = 0; u < 4; u += 2) {
            lanes_store(point[u] + v, ntt64_add_lazy(z[u], z[u + 1]));
            lanes_store(point[u + 1] + v, ntt64_sub_lazy(z[u], z[u + 1], m.p));
        }
    }
    tw.store();
}

// The row blocks' distance-1 pairs, a quad's two at its first (they come
// back to back), fused with the running twiddles and the move to (forward)
// or from the operand rows: point m's lies m position_step stored rows
// after `operand`.
struct N64OperandFuse {
    template <bool Forward>
    static auto make(const Ntt64Tables& tables, const Ntt64Layout& layout, const uint64_t* operand,
                     uint64_t position_step, const Ntt64TwiddleRowTable& twiddles) {
        // The tables, layout and twiddles are captured by reference, so the returned callable must
        // not outlive them.
        return [&tables, &layout, &twiddles, operand, position_step](const auto& pts, uint32_t j, uint32_t lo,
                                                                     uint32_t) {
            // The call at lo = 4 does points 4 to 7, so the one at lo = 6 has nothing left to do
            // and returns.
            if (lo % 4 != 0) return;
            const Ntt64Modulus m = Ntt64Modulus::load(tables.prime_records[j].header.p);
            uint64_t* row[4];
            // Strides count vectors and the factor 4 turns them into words. For lo = 4, u = 1,
            // position_step = 2 and j = 1 the row starts 4 * (10 * stored_row + stored_block)
            // words in. The const is cast away for the forward direction, which writes there; the
            // inverse only reads.
            for (uint32_t u = 0; u < 4; ++u)
                row[u] = const_cast<uint64_t*>(operand) +
                         4 * ((lo + u) * position_step * layout.stored_row + j * layout.stored_block);
            // Each prime has its own rows, indexed by point, so lo picks the quad's first.
            RunningTwiddles tw(twiddles.prime_rows(j) + lo);
            if constexpr (Forward) fused_forward(pts.at + lo, row, layout.kernel_vectors, tw, m);
            else fused_inverse(pts.at + lo, row, layout.kernel_vectors, tw, m);
        };
    }
};

// The row blocks for the shared picks. Out of line, one body per case: all
// four inlined into the dispatcher ran a few percent slower.
using N64RowBlocks = NttBaseTopCasesOutOfLine<N64BaseEntries, Ntt64TwiddleRowTable, N64OperandFuse>;
using N64RowPick = NttBaseTopPick<N64RowBlocks>;

}  // namespace

KVP_NTT_BASE_TOP_SET_DEFINE(ntt64_rowbase, a, ntt64_rowbase_dispatch_fwd_a, ntt64_rowbase_dispatch_inv_a, N64RowBlocks,
                            false)
KVP_NTT_BASE_TOP_SET_DEFINE(ntt64_rowbase, b, ntt64_rowbase_dispatch_fwd_b, ntt64_rowbase_dispatch_inv_b, N64RowBlocks,
                            true)

// Set b when the flag is zero.
uint32_t ntt64_rowbase_dispatch_fwd(uint8_t flag, const Ntt64Tables& tables, const Ntt64Layout& layout,
                                    InputStage& stage, uint64_t position, uint32_t c, uint64_t* work, void* scratch,
                                    uint64_t* dest, uint64_t position_step, const Ntt64TwiddleRowTable& twiddles) {
    return N64RowPick::forward(flag == 0, c, tables, layout, stage, position, work, scratch, dest, position_step,
                               twiddles);
}

uint32_t ntt64_rowbase_dispatch_inv(uint8_t flag, const Ntt64Tables& tables, const Ntt64Layout& layout,
                                    uint64_t* flags, OutputStage& stage, uint64_t position, uint32_t c,
                                    uint64_t* work, void* scratch, const uint64_t* src, uint64_t position_step,
                                    const Ntt64TwiddleRowTable& twiddles) {
    return N64RowPick::inverse(flag == 0, c, tables, layout, flags, stage, position, work, scratch, src,
                               position_step, twiddles);
}

uint32_t ntt64_base_dispatch_fwd(uint8_t flag, const Ntt64Tables& tables, const Ntt64Layout& layout,
                                 InputStage& stage, uint64_t position, uint64_t position_step, uint32_t c,
                                 uint64_t* data, uint64_t point_step, uint32_t levels, uint64_t column,
                                 void* scratch) {
    // The walk bundles the addresses and stage positions of the points. A result of 0 means no
    // case matched c and the data is untouched, so the caller has to look at it.
    return N64BaseEntries::dispatch_forward(flag == 0, tables, layout, stage,
                                            N64BaseEntries::walk(layout, data, point_step, position, position_step),
                                            {c, levels, column}, scratch);
}

uint32_t ntt64_base_dispatch_inv(uint8_t flag, const Ntt64Tables& tables, const Ntt64Layout& layout,
                                 uint64_t* flags, OutputStage& stage, uint64_t position, uint64_t position_step,
                                 uint32_t c, uint64_t* data, uint64_t point_step, uint32_t levels, uint64_t column,
                                 void* scratch) {
    // As the forward call, with `flags` added to collect the output stage's check values.
    return N64BaseEntries::dispatch_inverse(flag == 0, tables, layout, flags, stage,
                                            N64BaseEntries::walk(layout, data, point_step, position, position_step),
                                            {c, levels, column}, scratch);
}

}  // namespace kvp
