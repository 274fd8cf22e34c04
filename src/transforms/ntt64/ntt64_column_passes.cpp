/*
 * Computes the column butterflies of a 64-bit NTT over whole rows of 256-bit vectors, in place on
 * padded rows or while moving data between dense and padded rows. One template kernel does two or
 * three levels; its parameters choose direction, where the data comes from and goes to, and
 * whether root 1 skips the product. Larger passes split recursively into interleaved sets of far
 * rows and blocks of near rows until each piece is one kernel. Forward runs the sets before the
 * blocks and inverse the blocks before the sets, so a transfer touches the dense rows only at the
 * farthest level. The public functions fix the template arguments and pass strides in units of
 * rows.
 */
#include "transforms/ntt64/ntt64_column_passes.h"

#include <immintrin.h>

#include "platform/vector/lanes.h"
#include "transforms/ntt64/ntt64_arithmetic.h"
#include "transforms/ntt64/ntt64_layout.h"
#include "transforms/ntt64/ntt64_row_passes.h"
#include "transforms/ntt64/ntt64_tables.h"
#include "transforms/ntt64/ntt64_top_passes.h"
#include "transforms/ntt64/ntt64_twiddle_rows.h"

namespace kvp {

// Named: the unity build joins this file with others that have their own
// kernels and passes.
namespace column_impl {

// A pair of rows, the lower first; the distance gives the level.
struct Pair {
    // In the tables below u is less than v and v - u is a power of two. In an 8-row kernel,
    // distance 4 is the farthest level, 2 the middle one and 1 the nearest.
    uint8_t u, v;
};

// Forward: the far pairs of rows 0, 2, 4, 6 two levels deep before rows 1,
// 3, 5, 7 are read. Inverse: each half two levels deep before they join.
constexpr Pair fwd4_sweeps[] = {{0, 2}, {1, 3}, {0, 1}, {2, 3}};
// The levels run from near to far, so the farthest pair is the last to touch each of its rows.
constexpr Pair inv4_sweeps[] = {{0, 1}, {2, 3}, {0, 2}, {1, 3}};
// A pair may move only if both of its rows have already met their farther partners: {0, 1} needs
// {0, 2} and {1, 3} first. The distance-1 pairs must also stay next to each other as {0, 1}, {2,
// 3} and {4, 5}, {6, 7}, because the twiddled kernel takes two of them at once and skips the
// second entry.
constexpr Pair fwd8_sweeps[] = {{0, 4}, {2, 6}, {0, 2}, {4, 6}, {1, 5}, {3, 7},
                                {1, 3}, {0, 1}, {2, 3}, {5, 7}, {4, 5}, {6, 7}};
// Each row's distance-4 pair comes after its distance-1 and distance-2 pairs; row 4, for example,
// goes through {4, 5}, {4, 6}, {0, 4}. The inverse transfer depends on this: its distance-4 result
// goes to the dense row, and no later pair could find it in the padded one.
constexpr Pair inv8_sweeps[] = {{0, 1}, {2, 3}, {0, 2}, {1, 3}, {4, 5}, {6, 7},
                                {4, 6}, {0, 4}, {2, 6}, {5, 7}, {1, 5}, {3, 7}};

// A is the number of levels, and only 2 and 3 have tables: anything other than 2 gets the 8-row
// order.
template <uint32_t A, bool Inverse>
constexpr const Pair* sweeps_of() {
    if constexpr (A == 2)
        return Inverse ? inv4_sweeps : fwd4_sweeps;
    else
        return Inverse ? inv8_sweeps : fwd8_sweeps;
}

// The streamed forms of the load and the store are used on dense rows only; padded rows and the
// top kernels use the plain ones.
template <bool Stream>
[[gnu::always_inline]] inline __m256i load_row(const uint64_t* at) {
    if constexpr (Stream)
        return lanes_stream_load(at);
    else
        return lanes_load(at);
}

template <bool Stream>
[[gnu::always_inline]] inline void store_row(uint64_t* at, __m256i x) {
    if constexpr (Stream)
        lanes_stream(at, x);
    else
        lanes_store(at, x);
}

// One butterfly over whole rows, four vectors a turn. `One`: the root is 1,
// no product (the same residues as a product by 1 would give).
template <bool Inverse, bool One, bool StreamLoad, bool StreamStore>
void sweep(const uint64_t* from_u, const uint64_t* from_v, uint64_t* to_u, uint64_t* to_v, uint64_t vectors,
           const ShoupVecSw& w, __m256i p, __m256i n) {
    uint64_t v = 0;
    // The body runs before the test and handles four vectors a turn, so `vectors` must be a
    // nonzero multiple of 4. With 6, the second turn would reach vectors 6 and 7, past the end.
    do {
#pragma GCC unroll 4
        for (uint64_t k = 0; k < 4; ++k) {
            const uint64_t at = 4 * (v + k);
            // Both inputs are loaded before either output is stored, which lets the source and
            // target rows be the same.
            const __m256i x = load_row<StreamLoad>(from_u + at);
            const __m256i y = load_row<StreamLoad>(from_v + at);
            __m256i sum, diff;
            if constexpr (Inverse) {
                // The previous inverse level leaves lazy values in [0, 2p), so x is brought down
                // before it is used. With both terms below p, the sum stays below 2p, and so does
                // the difference, which has p added.
                const __m256i r = ntt64_reduce(x, p);
                // With root 1 there is no product to bring y down, so it needs the same reduction
                // as x.
                const __m256i m = One ? ntt64_reduce(y, p) : ntt64_mul_pre(y, w, p, n);
                sum = ntt64_add_lazy(r, m);
                diff = ntt64_sub_lazy(r, m, p);
            } else {
                // The sum gets no product in this sweep, so it is reduced here to be ready for the
                // next level.
                sum = ntt64_add(x, y, p);
                // The product reduces its result, so the difference before it may be lazy. With
                // root 1 nothing follows, and the full subtraction is needed.
                diff = One ? ntt64_sub(x, y, p) : ntt64_mul_pre(ntt64_sub_lazy(x, y, p), w, p, n);
            }
            store_row<StreamStore>(to_u + at, sum);
            store_row<StreamStore>(to_v + at, diff);
        }
        v += 4;
    } while (v < vectors);
}

// The nearest level of a twiddled kernel over four rows, one vector of each
// a turn, with the running twiddles of the dense rows: forward the last
// butterflies then the twiddles, inverse the twiddles then the first
// butterflies (root 1 both ways, left in [0, 2p) for the product or the
// next level).
template <bool Inverse, bool StreamLoad, bool StreamStore>
void twiddle_sweep(uint64_t* const* from, uint64_t* const* to, uint64_t vectors, Ntt64TwiddleRow* rows,
                   const Ntt64Modulus& m) {
    // One cursor for each of the four rows, because each dense row has its own twiddle sequence.
    // The sweeps use one root for a whole row, while here the factor changes with every vector
    // along the row.
    Ntt64TwiddleCursor c0(rows[0], m), c1(rows[1], m), c2(rows[2], m), c3(rows[3], m);
    // v counts words, four to a vector, and the loop takes one vector of each row a turn.
    for (uint64_t v = 0; v < 4 * vectors; v += 4) {
        const __m256i x0 = load_row<StreamLoad>(from[0] + v), x1 = load_row<StreamLoad>(from[1] + v);
        const __m256i x2 = load_row<StreamLoad>(from[2] + v), x3 = load_row<StreamLoad>(from[3] + v);
        __m256i y0, y1, y2, y3;
        if constexpr (Inverse) {
            // The twiddle products come first in the inverse, so the lazy butterflies below get
            // reduced inputs.
            const __m256i z0 = c0.apply(x0), z1 = c1.apply(x1), z2 = c2.apply(x2), z3 = c3.apply(x3);
            y0 = ntt64_add_lazy(z0, z1);
            y1 = ntt64_sub_lazy(z0, z1, m.p);
            y2 = ntt64_add_lazy(z2, z3);
            y3 = ntt64_sub_lazy(z2, z3, m.p);
        } else {
            // The lazy sum and difference go straight into a twiddle product, which takes care of
            // the extra p; even the sums need no reduction of their own here.
            y0 = c0.apply(ntt64_add_lazy(x0, x1));
            y1 = c1.apply(ntt64_sub_lazy(x0, x1, m.p));
            y2 = c2.apply(ntt64_add_lazy(x2, x3));
            y3 = c3.apply(ntt64_sub_lazy(x2, x3, m.p));
        }
        store_row<StreamStore>(to[0] + v, y0);
        store_row<StreamStore>(to[1] + v, y1);
        store_row<StreamStore>(to[2] + v, y2);
        store_row<StreamStore>(to[3] + v, y3);
        // The cursors step only after this vector's products, and all four together, so they stay
        // at the same column.
        c0.advance();
        c1.advance();
        c2.advance();
        c3.advance();
    }
    // The cursors are written back once, after the last column, and not on every turn.
    c0.store();
    c1.store();
    c2.store();
    c3.store();
}

// Where the kernel's rows are and which level touches the far ones. Column:
// all in place on padded rows. Transfer: the farthest level between dense
// and padded rows, streamed. Twiddled: the nearest level between them, with
// the running twiddles, streamed. Top: the twiddled kernel in place on the
// dense rows, plain accesses.
enum class Move { column, transfer, twiddled, top };

// The column kernels and all their twins, one code: `dense` rows are where
// the far level reads (forward transfer, inverse twiddled) or writes
// (inverse transfer, forward twiddled); for a column kernel they are the
// padded rows themselves. Zero: t = A and c = 0, the pairs with root 1 done
// without a product.
template <uint32_t A, bool Inverse, Move M, bool Zero>
void kernel(const Ntt64PrimeRecord& record, const Ntt64Layout& layout, uint64_t* padded, uint64_t mp,
            uint64_t* dense, uint64_t mu, uint32_t t, uint64_t c, Ntt64TwiddleRow* twiddles = nullptr) {
    // The mode is known at compile time, so each instantiation keeps only its own branches.
    constexpr bool Transfer = M == Move::transfer;
    constexpr bool Twiddled = M == Move::twiddled || M == Move::top;
    constexpr uint32_t rows = 1u << A;
    // Each level pairs all the rows once: 2 * 4 / 2 = 4 sweeps for four rows, 3 * 8 / 2 = 12 for
    // eight.
    constexpr uint32_t sweep_count = A * rows / 2;
    const Pair* const order = sweeps_of<A, Inverse>();
    const uint64_t vectors = layout.kernel_vectors;
    // Pitches are in 64-bit words and the strides in vectors, hence the factor 4. Dense rows are
    // stored_row vectors apart and padded rows block_stride; mu and mp count how many such rows
    // lie between two rows of the kernel.
    const uint64_t dense_pitch = 4 * mu * (M == Move::column ? layout.block_stride : layout.stored_row);
    // In the top kernels both pointers name the same dense rows, so the padded pitch must equal
    // the dense one.
    const uint64_t padded_pitch = M == Move::top ? dense_pitch : 4 * mp * layout.block_stride;
    uint64_t* row[rows];
    uint64_t* far[rows];
    for (uint32_t k = 0; k < rows; ++k) {
        row[k] = padded + k * padded_pitch;
        far[k] = dense + k * dense_pitch;
    }
    ShoupPair* const* tables = Inverse ? record.twiddles_inv : record.twiddles;
    const ShoupPair* root[sweep_count];
    for (uint32_t i = 0; i < sweep_count; ++i) {
        // The distance h gives the level s, counted from the farthest, and j is the pair's place
        // within its group of 2h rows. Take A = 3, t = 5, c = 2 and the pair {5, 7}: h = 2, s = 1,
        // j = 5 & 3 = 1, so the root is entry 2 + (1 << 2) = 6 of tables[4]. This needs t >= A, or
        // the shift t - A would wrap.
        const uint32_t h = order[i].v - order[i].u;
        const uint32_t s = A - 1 - uint32_t(__builtin_ctz(h));
        const uint64_t j = order[i].u & (2 * h - 1);
        root[i] = tables[t - s] + c + (j << (t - A));
    }
    const __m256i p = lanes_load(record.header.p);
    const __m256i n = lanes_load(record.header.neg_p_hi);

    for (uint32_t i = 0; i < sweep_count; ++i) {
        const uint32_t u = order[i].u, v = order[i].v;
        if constexpr (Twiddled) {
            // The nearest pairs come two by two: (j, j + 1), (j + 2, j + 3).
            if (v - u == 1) {
                // At distance 1, j is 0 and the twiddled kernels run with t = A and c = 0, so the
                // root is 1 for these pairs and only the running twiddles multiply.
                const Ntt64Modulus m = Ntt64Modulus::load(record.header.p);
                // Inverse reads the dense rows here at its first level and forward writes them at
                // its last. All other levels stay on the padded rows.
                uint64_t* const* from = Inverse ? far + u : row + u;
                uint64_t* const* to = Inverse ? row + u : far + u;
                constexpr bool stream = M == Move::twiddled;
                twiddle_sweep<Inverse, stream && Inverse, stream && !Inverse>(from, to, vectors, twiddles + u, m);
                // The call has done this pair and the next; with the loop's own step, i moves past
                // both.
                ++i;
                continue;
            }
        }
        // Fetches the next sweep's root while this one runs, since roots of different levels lie
        // in different tables.
        if (i + 1 < sweep_count) _mm_prefetch(reinterpret_cast<const char*>(root[i + 1]), _MM_HINT_T0);
        // Each row is in exactly one pair at distance rows / 2, so this level moves every row of
        // the kernel between dense and padded memory exactly once.
        const bool farthest = Transfer && v - u == rows / 2;
        // This is the test j == 0. In a Zero kernel it holds for 3 of the 4 pairs of a four-row
        // kernel and for 7 of the 12 of an eight-row one.
        const bool one = Zero && (u & (2 * (v - u) - 1)) == 0;
        const ShoupVecSw w =
            ntt64_shoup_vec_sw(lanes_set64(int64_t(root[i]->value)), lanes_set64(int64_t(root[i]->quotient)));
        // Forward reads the dense rows at its first level, inverse writes them at its last. After
        // an inverse transfer the padded rows still hold the values from before that level.
        const bool from_far = !Inverse && farthest, to_far = Inverse && farthest;
        const uint64_t* from_u = from_far ? far[u] : row[u];
        const uint64_t* from_v = from_far ? far[v] : row[v];
        uint64_t* to_u = to_far ? far[u] : row[u];
        uint64_t* to_v = to_far ? far[v] : row[v];
        // The stream choices must be template arguments, while `one` is known only at run time, so
        // the lambda turns it into a choice between two sweep instances.
        const auto run = [&]<bool L, bool S>() {
            if (one)
                sweep<Inverse, true, L, S>(from_u, from_v, to_u, to_v, vectors, w, p, n);
            else
                sweep<Inverse, false, L, S>(from_u, from_v, to_u, to_v, vectors, w, p, n);
        };
        if (from_far)
            run.template operator()<true, false>();
        else if (to_far)
            run.template operator()<false, true>();
        else
            run.template operator()<false, false>();
    }
}

template <bool Transfer>
constexpr Move move_of = Transfer ? Move::transfer : Move::column;

// Declared ahead because interleaved and blocks call pass, and pass calls them again for larger
// sizes.
template <bool Inverse, bool Transfer>
void pass(const Ntt64PrimeRecord& record, const Ntt64Layout& layout, uint32_t a, uint64_t* padded, uint64_t mp,
          uint64_t* dense, uint64_t mu, uint32_t t, uint64_t c);

// The dense rows of a forward transfer set that is one kernel, fetched while
// the set before it runs: they lie far apart, where the hardware's prefetch
// does not follow (twice the throughput out of cache).
void prefetch_rows(const uint64_t* first, uint64_t pitch, uint32_t rows, uint64_t vectors) {
    for (uint32_t k = 0; k < rows; ++k)
        for (uint64_t w = 0; w < 4 * vectors; w += 8)
            _mm_prefetch(reinterpret_cast<const char*>(first + k * pitch + w), _MM_HINT_T0);
}

// Runs `count` passes of f levels on sets of rows that interleave: set i starts i rows of stride
// mp in, and its own rows are mp_inner apart. The count must be at least 1, since the first set
// runs before the test.
template <bool Inverse, bool Transfer>
void interleaved(const Ntt64PrimeRecord& record, const Ntt64Layout& layout, uint32_t f, uint64_t count,
                 uint64_t* padded, uint64_t mp_inner, uint64_t mp, uint64_t* dense, uint64_t mu_inner, uint64_t mu,
                 uint32_t t, uint64_t c, uint32_t h) {
    // The distance between the first rows of neighbouring sets; inner_pitch below is the distance
    // between rows of one set, used only for the prefetch.
    const uint64_t dense_pitch = 4 * mu * (Transfer ? layout.stored_row : layout.block_stride);
    const uint64_t inner_pitch = 4 * mu_inner * layout.stored_row;
    uint64_t i = 0;
    do {
        // With f above 3 the set splits again, and the nested call does this prefetch for its own
        // kernels. The last set has no successor to fetch.
        if (Transfer && !Inverse && f <= 3 && i + 1 < count)
            prefetch_rows(dense + (i + 1) * dense_pitch, inner_pitch, 1u << f, layout.kernel_vectors);
        // Each set has its own root offset. With a = 5, t = 5, c = 0 and three outer levels, h is
        // 0 and sets 0 to 3 get c = 0, 1, 2, 3, so only set 0 can use the root-1 kernel.
        pass<Inverse, Transfer>(record, layout, f, padded + 4 * i * mp * layout.block_stride, mp_inner,
                                dense + i * dense_pitch, mu_inner, t, c + (i << h));
    } while (++i < count);
}

// Runs `count` column passes of e levels, at least one, on consecutive blocks of 2^e rows. All
// blocks share t and c, because their roots depend only on the place inside the block.
template <bool Inverse>
void blocks(const Ntt64PrimeRecord& record, const Ntt64Layout& layout, uint32_t e, uint64_t count, uint64_t* rows,
            uint64_t s, uint32_t t, uint64_t c) {
    const uint64_t block = 4 * ((s * layout.block_stride) << e);
    uint64_t k = 0;
    do {
        uint64_t* first = rows + k * block;
        // The same pointer and stride serve as padded and dense rows, which keeps a column kernel
        // in place.
        pass<Inverse, false>(record, layout, e, first, s, first, s, t, c);
    } while (++k < count);
}

template <bool Inverse, bool Transfer>
void pass(const Ntt64PrimeRecord& record, const Ntt64Layout& layout, uint32_t a, uint64_t* padded, uint64_t mp,
          uint64_t* dense, uint64_t mu, uint32_t t, uint64_t c) {
    // The recursion ends here. Callers must pass a >= 2, because every value up to 3 other than 2
    // runs the eight-row kernel; the splits below never leave a part with fewer than two levels.
    if (a <= 3) {
        if (a == 2)
            c == 0 ? kernel<2, Inverse, move_of<Transfer>, true>(record, layout, padded, mp, dense, mu, 2, 0)
                   : kernel<2, Inverse, move_of<Transfer>, false>(record, layout, padded, mp, dense, mu, t, c);
        else
            c == 0 ? kernel<3, Inverse, move_of<Transfer>, true>(record, layout, padded, mp, dense, mu, 3, 0)
                   : kernel<3, Inverse, move_of<Transfer>, false>(record, layout, padded, mp, dense, mu, t, c);
        return;
    }
    // Transfers and column passes differ at a = 5: a transfer splits 3 + 2 and a column pass 2 +
    // 3.
    const uint32_t outer = Transfer ? ntt64_transfer_outer_levels(a) : ntt64_column_outer_levels(a);
    const uint32_t inner = a - outer;
    // The inverse finishes the near levels on the padded rows before the outer sets join them, and
    // in a transfer those sets then carry the result to the dense rows.
    if constexpr (Inverse) blocks<true>(record, layout, inner, uint64_t(1) << outer, padded, mp, t - outer, c);
    // For a = 5 as a transfer, these are 4 sets of 8 rows, each set's rows 4 * mp apart, and the
    // blocks are 8 groups of 4 neighbouring rows. The shift t - a lets each set's offset pick its
    // own roots.
    interleaved<Inverse, Transfer>(record, layout, outer, uint64_t(1) << inner, padded, mp << inner, mp, dense,
                                   mu << inner, mu, t, c, t - a);
    // Forward blocks must follow the sets: in a transfer the padded rows are filled only by the
    // sets. The roots now start `outer` levels lower, so t drops by `outer` and c stays.
    if constexpr (!Inverse) blocks<false>(record, layout, inner, uint64_t(1) << outer, padded, mp, t - outer, c);
}

// The forward transfer reads the dense rows and never writes them.
uint64_t* read_only(const uint64_t* dense) { return const_cast<uint64_t*>(dense); }

// The top kernels: the twiddled kernel in place for each prime in turn.
template <uint32_t A, bool Inverse>
void top(const Ntt64Tables& tables, const Ntt64Layout& layout, uint64_t* dense, uint64_t d,
         const Ntt64TwiddleRowTable& twiddles) {
    // Each prime has its own record, block of dense rows and twiddle rows, so one turn shares no
    // data with the next.
    for (uint32_t i = 0; i < tables.prime_count; ++i) {
        uint64_t* rows = dense + 4 * i * layout.stored_block;
        // Both row pointers and both strides are the same, so the nearest level also works in
        // place, with plain loads and stores.
        kernel<A, Inverse, Move::top, true>(tables.prime_records[i], layout, rows, d, rows, d, A, 0,
                                            twiddles.prime_rows(i));
    }
}

}  // namespace column_impl

// Gives 2 for a = 4 and 5, 3 for 6 to 11 and 6 for 12. From a = 6 on the outer part is a multiple
// of 3, so it splits down to eight-row kernels alone.
uint32_t ntt64_column_outer_levels(uint32_t a) { return a >= 6 ? 3 * (a / 6) : a / 2; }

// 3 at a = 5, so that every transfer leaf past a = 4 is a radix-8 kernel.
uint32_t ntt64_transfer_outer_levels(uint32_t a) { return a >= 6 ? 3 * (a / 6) : (a - 2 < 3 ? a - 2 : 3); }

// The _zero kernels are for t = A and c = 0 only. They leave out the products by root 1, which
// would give wrong results at any other offset.
void ntt64_col_fwd4_zero(const Ntt64PrimeRecord& record, const Ntt64Layout& layout, uint64_t* rows, uint64_t s) {
    column_impl::kernel<2, false, column_impl::Move::column, true>(record, layout, rows, s, rows, s, 2, 0);
}
// Takes any t >= 2 with c below 2^(t - 2), which keeps every index inside the half period of its
// level's roots. The eight-row form needs t >= 3 and c below 2^(t - 3).
void ntt64_col_fwd4(const Ntt64PrimeRecord& record, const Ntt64Layout& layout, uint64_t* rows, uint64_t s,
                    uint32_t t, uint64_t c) {
    column_impl::kernel<2, false, column_impl::Move::column, false>(record, layout, rows, s, rows, s, t, c);
}
void ntt64_col_fwd8_zero(const Ntt64PrimeRecord& record, const Ntt64Layout& layout, uint64_t* rows, uint64_t s) {
    column_impl::kernel<3, false, column_impl::Move::column, true>(record, layout, rows, s, rows, s, 3, 0);
}
void ntt64_col_fwd8(const Ntt64PrimeRecord& record, const Ntt64Layout& layout, uint64_t* rows, uint64_t s,
                    uint32_t t, uint64_t c) {
    column_impl::kernel<3, false, column_impl::Move::column, false>(record, layout, rows, s, rows, s, t, c);
}
// The inverse kernels read the record's inverse twiddle tables under the same t and c rules as the
// forward ones.
void ntt64_col_inv4_zero(const Ntt64PrimeRecord& record, const Ntt64Layout& layout, uint64_t* rows, uint64_t s) {
    column_impl::kernel<2, true, column_impl::Move::column, true>(record, layout, rows, s, rows, s, 2, 0);
}
void ntt64_col_inv4(const Ntt64PrimeRecord& record, const Ntt64Layout& layout, uint64_t* rows, uint64_t s,
                    uint32_t t, uint64_t c) {
    column_impl::kernel<2, true, column_impl::Move::column, false>(record, layout, rows, s, rows, s, t, c);
}
void ntt64_col_inv8_zero(const Ntt64PrimeRecord& record, const Ntt64Layout& layout, uint64_t* rows, uint64_t s) {
    column_impl::kernel<3, true, column_impl::Move::column, true>(record, layout, rows, s, rows, s, 3, 0);
}
void ntt64_col_inv8(const Ntt64PrimeRecord& record, const Ntt64Layout& layout, uint64_t* rows, uint64_t s,
                    uint32_t t, uint64_t c) {
    column_impl::kernel<3, true, column_impl::Move::column, false>(record, layout, rows, s, rows, s, t, c);
}

// Needs a >= 2 and t >= a. The a levels are done in place on 2^a rows that are s padded rows
// apart.
void ntt64_column_pass_fwd(const Ntt64PrimeRecord& record, const Ntt64Layout& layout, uint32_t a, uint64_t s,
                           uint64_t* rows, uint32_t t, uint64_t c) {
    column_impl::pass<false, false>(record, layout, a, rows, s, rows, s, t, c);
}
void ntt64_column_pass_inv(const Ntt64PrimeRecord& record, const Ntt64Layout& layout, uint32_t a, uint64_t s,
                           uint64_t* rows, uint32_t t, uint64_t c) {
    column_impl::pass<true, false>(record, layout, a, rows, s, rows, s, t, c);
}
// Here h is the shift from a set's number to its root offset; pass itself uses t minus the levels
// of the whole split, not t - f.
void ntt64_column_pass_fwd_interleaved(const Ntt64PrimeRecord& record, const Ntt64Layout& layout, uint32_t f,
                                       uint64_t count, uint64_t* rows, uint64_t s_inner, uint64_t s, uint32_t t,
                                       uint64_t c, uint32_t h) {
    column_impl::interleaved<false, false>(record, layout, f, count, rows, s_inner, s, rows, s_inner, s, t, c, h);
}
void ntt64_column_pass_inv_interleaved(const Ntt64PrimeRecord& record, const Ntt64Layout& layout, uint32_t f,
                                       uint64_t count, uint64_t* rows, uint64_t s_inner, uint64_t s, uint32_t t,
                                       uint64_t c, uint32_t h) {
    column_impl::interleaved<true, false>(record, layout, f, count, rows, s_inner, s, rows, s_inner, s, t, c, h);
}
void ntt64_column_pass_fwd_blocks(const Ntt64PrimeRecord& record, const Ntt64Layout& layout, uint32_t e,
                                  uint64_t count, uint64_t* rows, uint64_t s, uint32_t t, uint64_t c) {
    column_impl::blocks<false>(record, layout, e, count, rows, s, t, c);
}
void ntt64_column_pass_inv_blocks(const Ntt64PrimeRecord& record, const Ntt64Layout& layout, uint32_t e,
                                  uint64_t count, uint64_t* rows, uint64_t s, uint32_t t, uint64_t c) {
    column_impl::blocks<true>(record, layout, e, count, rows, s, t, c);
}

// Reads the dense rows at the first level and leaves the result of both levels in the padded rows.
// mu counts dense rows and mp padded rows, so the two sides may have different spacing.
void ntt64_transfer_fwd4_zero(const Ntt64Layout& layout, const Ntt64PrimeRecord& record, uint64_t* padded,
                              uint64_t mp, const uint64_t* dense, uint64_t mu) {
    column_impl::kernel<2, false, column_impl::Move::transfer, true>(record, layout, padded, mp, column_impl::read_only(dense), mu, 2, 0);
}
void ntt64_transfer_fwd4(const Ntt64Layout& layout, const Ntt64PrimeRecord& record, uint64_t* padded, uint64_t mp,
                         const uint64_t* dense, uint64_t mu, uint32_t t, uint64_t c) {
    column_impl::kernel<2, false, column_impl::Move::transfer, false>(record, layout, padded, mp, column_impl::read_only(dense), mu, t, c);
}
void ntt64_transfer_fwd8_zero(const Ntt64Layout& layout, const Ntt64PrimeRecord& record, uint64_t* padded,
                              uint64_t mp, const uint64_t* dense, uint64_t mu) {
    column_impl::kernel<3, false, column_impl::Move::transfer, true>(record, layout, padded, mp, column_impl::read_only(dense), mu, 3, 0);
}
void ntt64_transfer_fwd8(const Ntt64Layout& layout, const Ntt64PrimeRecord& record, uint64_t* padded, uint64_t mp,
                         const uint64_t* dense, uint64_t mu, uint32_t t, uint64_t c) {
    column_impl::kernel<3, false, column_impl::Move::transfer, false>(record, layout, padded, mp, column_impl::read_only(dense), mu, t, c);
}
// Works in the padded rows first and writes the dense rows at the last level, so the padded
// contents are used up as work space.
void ntt64_transfer_inv4_zero(const Ntt64Layout& layout, const Ntt64PrimeRecord& record, uint64_t* padded,
                              uint64_t mp, uint64_t* dense, uint64_t mu) {
    column_impl::kernel<2, true, column_impl::Move::transfer, true>(record, layout, padded, mp, dense, mu, 2, 0);
}
void ntt64_transfer_inv4(const Ntt64Layout& layout, const Ntt64PrimeRecord& record, uint64_t* padded, uint64_t mp,
                         uint64_t* dense, uint64_t mu, uint32_t t, uint64_t c) {
    column_impl::kernel<2, true, column_impl::Move::transfer, false>(record, layout, padded, mp, dense, mu, t, c);
}
void ntt64_transfer_inv8_zero(const Ntt64Layout& layout, const Ntt64PrimeRecord& record, uint64_t* padded,
                              uint64_t mp, uint64_t* dense, uint64_t mu) {
    column_impl::kernel<3, true, column_impl::Move::transfer, true>(record, layout, padded, mp, dense, mu, 3, 0);
}
void ntt64_transfer_inv8(const Ntt64Layout& layout, const Ntt64PrimeRecord& record, uint64_t* padded, uint64_t mp,
                         uint64_t* dense, uint64_t mu, uint32_t t, uint64_t c) {
    column_impl::kernel<3, true, column_impl::Move::transfer, false>(record, layout, padded, mp, dense, mu, t, c);
}

// Only the outermost sets read dense rows; every later level runs in place on the padded rows, so
// `padded` must have room for all 2^a rows at stride mp.
void ntt64_transfer_pass_fwd(const Ntt64Layout& layout, const Ntt64PrimeRecord& record, uint32_t a,
                             uint64_t* padded, uint64_t mp, const uint64_t* dense, uint64_t mu, uint32_t t,
                             uint64_t c) {
    column_impl::pass<false, true>(record, layout, a, padded, mp, column_impl::read_only(dense), mu, t, c);
}
void ntt64_transfer_pass_inv(const Ntt64Layout& layout, const Ntt64PrimeRecord& record, uint32_t a,
                             uint64_t* padded, uint64_t mp, uint64_t* dense, uint64_t mu, uint32_t t, uint64_t c) {
    column_impl::pass<true, true>(record, layout, a, padded, mp, dense, mu, t, c);
}
// Does only the transfer half of a split; the near levels of the blocks are left to the caller,
// after this call. The last argument, s, is the shift for the set's root offset.
void ntt64_transfer_pass_fwd_interleaved(const Ntt64Layout& layout, const Ntt64PrimeRecord& record, uint32_t f,
                                         uint64_t count, uint64_t* padded, uint64_t mp_inner, uint64_t mp,
                                         const uint64_t* dense, uint64_t mu_inner, uint64_t mu, uint32_t t,
                                         uint64_t c, uint32_t s) {
    column_impl::interleaved<false, true>(record, layout, f, count, padded, mp_inner, mp, column_impl::read_only(dense), mu_inner, mu, t, c,
                             s);
}
// The mirror of the forward form: the near levels must already be done in the padded rows when
// this call joins the sets.
void ntt64_transfer_pass_inv_interleaved(const Ntt64Layout& layout, const Ntt64PrimeRecord& record, uint32_t f,
                                         uint64_t count, uint64_t* padded, uint64_t mp_inner, uint64_t mp,
                                         uint64_t* dense, uint64_t mu_inner, uint64_t mu, uint32_t t, uint64_t c,
                                         uint32_t s) {
    column_impl::interleaved<true, true>(record, layout, f, count, padded, mp_inner, mp, dense, mu_inner, mu, t, c, s);
}

// The twiddled row and top kernels live here to share the column kernels' code.
void ntt64_row_fwd4(const Ntt64Layout& layout, const Ntt64PrimeRecord& record, uint64_t* padded, uint64_t mp,
                    uint64_t* dense, uint64_t mu, Ntt64TwiddleRow* twiddles) {
    column_impl::kernel<2, false, column_impl::Move::twiddled, true>(record, layout, padded, mp, dense, mu, 2, 0,
                                                                     twiddles);
}
// Needs eight twiddle rows, one for each dense row written; the four-row form needs four.
void ntt64_row_fwd8(const Ntt64Layout& layout, const Ntt64PrimeRecord& record, uint64_t* padded, uint64_t mp,
                    uint64_t* dense, uint64_t mu, Ntt64TwiddleRow* twiddles) {
    column_impl::kernel<3, false, column_impl::Move::twiddled, true>(record, layout, padded, mp, dense, mu, 3, 0,
                                                                     twiddles);
}
// Dropping const is sound because the inverse twiddled kernel only loads from the dense rows and
// stores to the padded ones. The twiddle rows are still written.
void ntt64_row_inv4(const Ntt64Layout& layout, const Ntt64PrimeRecord& record, uint64_t* padded, uint64_t mp,
                    const uint64_t* dense, uint64_t mu, Ntt64TwiddleRow* twiddles) {
    column_impl::kernel<2, true, column_impl::Move::twiddled, true>(record, layout, padded, mp,
                                                                    column_impl::read_only(dense), mu, 2, 0, twiddles);
}
void ntt64_row_inv8(const Ntt64Layout& layout, const Ntt64PrimeRecord& record, uint64_t* padded, uint64_t mp,
                    const uint64_t* dense, uint64_t mu, Ntt64TwiddleRow* twiddles) {
    column_impl::kernel<3, true, column_impl::Move::twiddled, true>(record, layout, padded, mp,
                                                                    column_impl::read_only(dense), mu, 3, 0, twiddles);
}

// Covers all primes in one call, with d the distance between the kernel's rows in dense rows. No
// padded buffer is involved.
void ntt64_top_fwd4(const Ntt64Tables& tables, const Ntt64Layout& layout, uint64_t* dense, uint64_t d,
                    const Ntt64TwiddleRowTable& twiddles) {
    column_impl::top<2, false>(tables, layout, dense, d, twiddles);
}
void ntt64_top_fwd8(const Ntt64Tables& tables, const Ntt64Layout& layout, uint64_t* dense, uint64_t d,
                    const Ntt64TwiddleRowTable& twiddles) {
    column_impl::top<3, false>(tables, layout, dense, d, twiddles);
}
// Applies the twiddles before the butterflies, while the forward top kernels apply them after, so
// the twiddle table must be one made for the inverse direction.
void ntt64_top_inv4(const Ntt64Tables& tables, const Ntt64Layout& layout, uint64_t* dense, uint64_t d,
                    const Ntt64TwiddleRowTable& twiddles) {
    column_impl::top<2, true>(tables, layout, dense, d, twiddles);
}
void ntt64_top_inv8(const Ntt64Tables& tables, const Ntt64Layout& layout, uint64_t* dense, uint64_t d,
                    const Ntt64TwiddleRowTable& twiddles) {
    column_impl::top<3, true>(tables, layout, dense, d, twiddles);
}

}  // namespace kvp
