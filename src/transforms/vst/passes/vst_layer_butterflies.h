// The butterflies, column loop and split recursion that the recursive layers
// and the outer transform share; only their .cpp files include this.
//
// Residues come in within about +-2p and leave within +-2p. Each inverse
// butterfly returns 4 (or 8) times the legs its forward twin was given.
#pragma once

#include <cstdint>

#include "platform/vector/lane_doubles.h"
#include "transforms/vst/kernels/vst_layout.h"
#include "transforms/vst/passes/vst_layers.h"
#include "transforms/vst/tables/vst_modular.h"
#include "transforms/vst/tables/vst_prime_tables.h"

namespace kvp::vst_layers_detail {

using V4 = __m256d;

// No reduction happens here: the sum or difference of two values within b can reach 2b. The
// butterflies below choose where to call M.reduce or M.mul to bring the growth back.
[[gnu::always_inline]] inline V4 add(V4 a, V4 b) { return lanes_add(a, b); }
[[gnu::always_inline]] inline V4 sub(V4 a, V4 b) { return lanes_sub(a, b); }
[[gnu::always_inline]] inline V4 splat(double x) { return lanes_set_double(x); }
[[gnu::always_inline]] inline V4 load(const double* at) { return lanes_load_doubles(at); }
[[gnu::always_inline]] inline V4 load(const VstVector* at) { return lanes_load_doubles(at->lane); }

// Forward radix 4, no twiddles: legs X0, X2, X1, X3.
[[gnu::always_inline]] inline void fwd4(const VstModulus& M, V4* x, V4 w4) {
    // u, v, t and z are all reduced or multiplied first, so an output adds just two reduced
    // values. Legs 1, 2, 3, 4 give 10, -2, -2 - 2*w4, -2 + 2*w4.
    V4 u = M.reduce(add(x[0], x[2]));
    V4 v = M.reduce(add(x[1], x[3]));
    V4 t = M.reduce(sub(x[0], x[2]));
    V4 z = M.mul(w4, sub(x[1], x[3]));
    x[0] = add(u, v);
    x[1] = sub(u, v);
    x[2] = add(t, z);
    x[3] = sub(t, z);
}

// The twiddles of one butterfly at column index c, w the root of order 2^R:
// radix 4 takes w^c, w^c * w4, w^2c, that is level R at c and c + 2^(R-2),
// level R-1 at c; radix 8 (q = 2^(R-3)) takes level R at c, c + q, c + 2q,
// c + 3q, level R-1 at c, c + q and level R-2 at c. Inverse butterflies
// take the same positions of the inverse tables.
constexpr int twiddle_count(int radix) { return radix == 4 ? 3 : 7; }

template <int radix>
struct Twiddles {
    // The position fixes the meaning: gather fills this order and the _tw butterflies unpack it by
    // index, so a change of order must be made in both.
    V4 v[twiddle_count(radix)];
};

// Fills `out` in that order; `at(level, index)` gives one twiddle or where
// it lies.
template <int radix, class T, class At>
[[gnu::always_inline]] inline void gather(T* out, int R, uint64_t c, const At& at) {
    if constexpr (radix == 4) {
        // q is a quarter of the order 2^R, so moving the index by q multiplies the twiddle by w4.
        // R must be at least 2. R = 5, c = 3 gives q = 8 and reads (5, 3), (5, 11), (4, 3).
        const uint64_t q = uint64_t(1) << (R - 2);
        out[0] = at(R, c);
        out[1] = at(R, c + q);
        out[2] = at(R - 1, c);
    } else {
        // Here q is an eighth of the order, so k * q adds the factor w8^k; R must be at least 3. R
        // = 6, c = 5 gives q = 8 and reads level 6 at 5, 13, 21, 29, level 5 at 5, 13 and level 4
        // at 5.
        const uint64_t q = uint64_t(1) << (R - 3);
        for (int k = 0; k < 4; ++k) out[k] = at(R, c + k * q);
        out[4] = at(R - 1, c);
        out[5] = at(R - 1, c + q);
        out[6] = at(R - 2, c);
    }
}

// Leaves X0, X2 * w^2c, X1 * w^c, X3 * w^3c. No w^3c is needed in the table: G and H already carry
// w^c, and multiplying their difference by l = w^2c supplies the rest.
[[gnu::always_inline]] inline void fwd4_tw(const VstModulus& M, V4* x, const Twiddles<4>& w) {
    const V4 g = w.v[0], h = w.v[1], l = w.v[2];
    V4 s02 = add(x[0], x[2]);
    V4 s13 = add(x[1], x[3]);
    V4 G = M.mul(g, sub(x[0], x[2]));
    V4 H = M.mul(h, sub(x[1], x[3]));
    // This leg has no twiddle, so no multiplication reduces it; the sum of four incoming legs
    // needs an explicit reduce.
    x[0] = M.reduce(add(s02, s13));
    x[1] = M.mul(l, sub(s02, s13));
    x[2] = add(G, H);
    x[3] = M.mul(l, sub(G, H));
}

// Takes the legs in fwd4's output order and returns them in natural order. The outputs of fwd4 for
// 1, 2, 3, 4 give u = 8, v = -4, t = 12, z = -4, and so 4, 12, 8, 16 in y[0], y[2], y[1], y[3],
// four times the input.
[[gnu::always_inline]] inline void inv4(const VstModulus& M, V4* y, V4 w4i) {
    V4 u = M.reduce(add(y[0], y[1]));
    V4 v = M.reduce(add(y[2], y[3]));
    V4 z = M.mul(w4i, sub(y[2], y[3]));
    V4 t = M.reduce(sub(y[0], y[1]));
    y[0] = add(u, v);
    y[2] = sub(u, v);
    y[1] = add(z, t);
    y[3] = sub(t, z);
}

[[gnu::always_inline]] inline void inv4_tw(const VstModulus& M, V4* y, const Twiddles<4>& w) {
    const V4 e = w.v[0], f = w.v[1], d = w.v[2];
    // Undoes fwd4_tw's factors in two steps: d = w^-2c clears y[1] fully but leaves w^c on y[3],
    // the same factor y[2] has. Their sum and difference can then share one multiplication, by e
    // or by f, which also holds the inverse of w4.
    V4 A = M.mul(d, y[1]);
    V4 B = M.reduce(y[0]);
    V4 D = M.mul(d, y[3]);
    V4 F = M.mul(e, add(D, y[2]));
    V4 L = M.mul(f, sub(y[2], D));
    V4 AB = add(A, B);
    V4 BA = sub(B, A);
    y[0] = add(AB, F);
    y[2] = sub(AB, F);
    y[1] = add(BA, L);
    y[3] = sub(BA, L);
}

// Forward radix 8, no twiddles: legs X0, X4, X2, X6, X1, X5, X3, X7.
[[gnu::always_inline]] inline void fwd8(const VstModulus& M, V4* x, V4 w8, V4 w4, V4 w83) {
    // The first level pairs legs four apart. The sums go on to the even outputs X0, X4, X2, X6 and
    // the differences to the odd ones. The leg order holds for w4 = w8^2 and w83 = w8^3.
    V4 a04 = add(x[0], x[4]), a26 = add(x[2], x[6]), a15 = add(x[1], x[5]), a37 = add(x[3], x[7]);
    V4 D = M.reduce(add(a04, a26));
    V4 E = M.reduce(add(a15, a37));
    V4 F = M.reduce(sub(a04, a26));
    V4 H = M.mul(w4, sub(a15, a37));
    V4 I = M.mul(w4, sub(x[2], x[6]));
    V4 d04 = sub(x[0], x[4]);
    V4 K = M.reduce(add(d04, I));
    V4 P = M.reduce(sub(d04, I));
    V4 L = M.mul(w8, sub(x[1], x[5]));
    V4 Mm = M.mul(w83, sub(x[3], x[7]));
    V4 N = M.reduce(add(L, Mm));
    // One multiplication by w4 serves both odd legs of X3 and X7: w4 * w8 = w8^3, and -w4 * w8^3 =
    // -w8^5 = w8, since w8^4 = -1.
    V4 Q = M.mul(w4, sub(L, Mm));
    x[0] = add(D, E);
    x[1] = sub(D, E);
    x[2] = add(F, H);
    x[3] = sub(F, H);
    x[4] = add(K, N);
    x[5] = sub(K, N);
    x[6] = add(P, Q);
    x[7] = sub(P, Q);
}

[[gnu::always_inline]] inline void fwd8_tw(const VstModulus& M, V4* x, const Twiddles<8>& tw) {
    const struct {
        // Names for the seven entries in gather's order: t, o, m, l are w^c times w8^0 to w8^3, u
        // and v are w^2c and w^2c * w4, and z is w^4c.
        V4 t, o, m, l, u, v, z;
    } w{tw.v[0], tw.v[1], tw.v[2], tw.v[3], tw.v[4], tw.v[5], tw.v[6]};
    V4 a04 = add(x[0], x[4]), a26 = add(x[2], x[6]), a51 = add(x[5], x[1]), a37 = add(x[3], x[7]);
    V4 I = M.reduce(add(a04, a26));
    V4 J = M.reduce(add(a51, a37));
    V4 Mm = M.mul(w.u, sub(a04, a26));
    V4 O = M.mul(w.v, sub(a51, a37));
    V4 Q = M.mul(w.t, sub(x[0], x[4]));
    V4 T = M.mul(w.m, sub(x[2], x[6]));
    V4 S = M.mul(w.o, sub(x[1], x[5]));
    V4 U = M.mul(w.l, sub(x[3], x[7]));
    V4 QT = add(Q, T), SU = add(S, U);
    V4 Y = M.mul(w.u, sub(Q, T));
    V4 Z = M.mul(w.v, sub(S, U));
    x[0] = add(I, J);
    x[1] = M.mul(w.z, sub(I, J));
    x[2] = add(Mm, O);
    x[3] = M.mul(w.z, sub(Mm, O));
    // Xk ends up with the factor w^(k*c), built from successive products: X7 in x[7] gets w^c from
    // Q, T, S, U, w^2c from u and v, and w^4c from z. This leg sums four products with no
    // multiplication after them, hence the reduce.
    x[4] = M.reduce(add(QT, SU));
    x[5] = M.mul(w.z, sub(QT, SU));
    x[6] = add(Y, Z);
    x[7] = M.mul(w.z, sub(Y, Z));
}

// Expects fwd8's output order and returns natural order. The pairs are joined first, then the two
// halves; an output sums at most four reduced values, which keeps it in the range the next layer
// accepts.
[[gnu::always_inline]] inline void inv8(const VstModulus& M, V4* y, V4 w8i, V4 w4i, V4 w83i) {
    V4 B = M.reduce(add(y[0], y[1]));
    V4 C = M.reduce(add(y[2], y[3]));
    V4 D = M.reduce(add(y[4], y[5]));
    V4 E = M.reduce(add(y[6], y[7]));
    V4 F = M.mul(w4i, sub(y[2], y[3]));
    V4 G = M.reduce(sub(y[0], y[1]));
    V4 H = M.reduce(sub(y[4], y[5]));
    V4 I = M.mul(w4i, sub(y[6], y[7]));
    V4 K = M.mul(w8i, add(I, H));
    V4 L = M.mul(w4i, sub(D, E));
    V4 Mm = M.mul(w83i, sub(H, I));
    V4 BC = add(B, C), DE = add(D, E), FG = add(F, G), bc = sub(B, C), gf = sub(G, F);
    y[0] = add(BC, DE);
    y[4] = sub(BC, DE);
    y[1] = add(FG, K);
    y[5] = sub(FG, K);
    y[2] = add(bc, L);
    y[6] = sub(bc, L);
    y[3] = add(gf, Mm);
    y[7] = sub(gf, Mm);
}

[[gnu::always_inline]] inline void inv8_tw(const VstModulus& M, V4* y, const Twiddles<8>& tw) {
    const struct {
        // The same seven positions, read from the inverse tables: u, l, h, g undo w^c and the
        // powers of w8, o and t undo w^2c, and m undoes w^4c.
        V4 u, l, h, g, o, t, m;
    } w{tw.v[0], tw.v[1], tw.v[2], tw.v[3], tw.v[4], tw.v[5], tw.v[6]};
    V4 G = M.mul(w.m, y[1]);
    // y[0] is the one leg that passes through no multiplication on its way to the outputs, so it
    // is reduced here.
    V4 Y0 = M.reduce(y[0]);
    V4 I = add(G, Y0);
    V4 J = M.mul(w.m, y[3]);
    V4 L = M.mul(w.o, add(J, y[2]));
    V4 Mm = M.mul(w.m, y[5]);
    V4 O = M.mul(w.m, y[7]);
    V4 Q = M.mul(w.o, add(O, y[6]));
    V4 S = M.mul(w.u, add(add(Mm, y[4]), Q));
    V4 H = sub(Y0, G);
    V4 U = M.mul(w.t, sub(y[2], J));
    V4 V = M.mul(w.t, sub(y[6], O));
    V4 X = M.mul(w.l, add(sub(y[4], Mm), V));
    V4 Y = M.mul(w.h, sub(add(Mm, y[4]), Q));
    V4 Z = M.mul(w.g, sub(sub(y[4], Mm), V));
    V4 IL = add(I, L), il = sub(I, L), HU = add(H, U), hu = sub(H, U);
    y[0] = add(IL, S);
    y[4] = sub(IL, S);
    y[1] = add(HU, X);
    y[5] = sub(HU, X);
    y[2] = add(il, Y);
    y[6] = sub(il, Y);
    y[3] = add(hu, Z);
    y[7] = sub(hu, Z);
}

// The choice is made at compile time, so the dispatch adds no branch to the column loops.
template <int radix, bool inverse>
[[gnu::always_inline]] inline void butterfly_tw(const VstModulus& M, V4* x, const Twiddles<radix>& w) {
    if constexpr (radix == 4 && !inverse) fwd4_tw(M, x, w);
    if constexpr (radix == 4 && inverse) inv4_tw(M, x, w);
    if constexpr (radix == 8 && !inverse) fwd8_tw(M, x, w);
    if constexpr (radix == 8 && inverse) inv8_tw(M, x, w);
}

// All legs are loaded before any is stored, so the butterfly works in place. `at` is already
// advanced to vector i; i is passed on for the butterfly's own use, such as finding its twiddles.
template <int legs, class Butterfly>
[[gnu::always_inline]] inline void column_step(double* at, uint64_t leg_doubles, uint64_t i,
                                               const Butterfly& butterfly) {
    V4 x[legs];
    for (int k = 0; k < legs; ++k) x[k] = load(at + k * leg_doubles);
    butterfly(x, i);
    for (int k = 0; k < legs; ++k) lanes_store(at + k * leg_doubles, x[k]);
}

// Runs `butterfly(x, i)` over the `vectors` vectors of one column whose legs
// lie `leg` vectors apart; radix 4 walks two vectors a step. Butterflies are
// lambdas marked always_inline so that the loop keeps its twiddles in
// registers.
template <int legs, class Butterfly>
[[gnu::always_inline]] inline void run_column(double* column, uint64_t leg, uint64_t vectors,
                                              const Butterfly& butterfly) {
    // A vector is four doubles, and column_step counts in doubles.
    const uint64_t leg_doubles = leg * 4;
    uint64_t i = 0;
    if constexpr (legs == 4) {
        for (; i + 2 <= vectors; i += 2) {
            column_step<4>(column + i * 4, leg_doubles, i, butterfly);
            column_step<4>(column + i * 4 + 4, leg_doubles, i + 1, butterfly);
        }
    }
    // Handles the odd last vector of radix 4 and the whole column of radix 8. Five vectors at
    // radix 4 run as 0-1, 2-3 and then 4 here.
    for (; i < vectors; ++i) column_step<legs>(column + i * 4, leg_doubles, i, butterfly);
}

// The leaves a recursion runs on; `Leaves` supplies base4/base8 (whole
// transforms of log-size 2 or 3, strides in slots), columns4/columns8
// (column kernels, strides in vectors) and whether a row pass of log-size 2
// or 3 is one column-kernel call over all rows.
template <class Leaves>
struct Recursion {
    // Slots are blocks of kernel_stride vectors: slot 3 at a stride of 64 lies 3 * 64 * 4 = 768
    // doubles on.
    static double* slot(const VstLayout& layout, double* data, uint64_t slots) {
        return data + slots * layout.kernel_stride * 4;
    }

    // Transforms 2^a slots lying s apart, with twiddles from level R at index c. There is no base
    // for a below 2, so the split must leave at least two levels on both sides; a = 4 can only
    // split as 2 + 2.
    static void fwd(const VstPrimeRecord& rec, const VstLayout& layout, int a, uint64_t s, double* data, int R,
                    uint64_t c) {
        if (a == 2) return Leaves::template base<4, false>(rec, layout, data, s, R, c);
        if (a == 3) return Leaves::template base<8, false>(rec, layout, data, s, R, c);
        const int d = vst_layers_split(a);
        // Splitting a = 5 at d = 2 runs 8 columns of 4 slots with legs 8s apart, then 4 rows of 8
        // slots. The columns come first because their outputs are the rows' inputs. If c < 2^(R -
        // a) on entry, both passes keep that bound for their own sizes.
        fwd_columns(rec, layout, d, uint64_t(1) << (a - d), data, s << (a - d), s, R, c, R - a);
        fwd_rows(rec, layout, a - d, uint64_t(1) << d, data, s, R - d, c);
    }

    static void inv(const VstPrimeRecord& rec, const VstLayout& layout, int a, uint64_t s, double* data, int R,
                    uint64_t c) {
        if (a == 2) return Leaves::template base<4, true>(rec, layout, data, s, R, c);
        if (a == 3) return Leaves::template base<8, true>(rec, layout, data, s, R, c);
        const int d = vst_layers_split(a);
        // The mirror of fwd: the same split and arguments, but rows before columns, because the
        // last forward layers must be undone first.
        inv_rows(rec, layout, a - d, uint64_t(1) << d, data, s, R - d, c);
        inv_columns(rec, layout, d, uint64_t(1) << (a - d), data, s << (a - d), s, R, c, R - a);
    }

    template <bool inverse>
    static void columns(const VstPrimeRecord& rec, const VstLayout& layout, int d, uint64_t count, double* data,
                        uint64_t leg, uint64_t step, int R, uint64_t c, int e) {
        // The column kernels take strides in vectors, so the slot strides are scaled by the block
        // stride.
        const uint64_t B = layout.kernel_stride;
        if (d == 2) return Leaves::template columns<4, inverse>(rec, layout, count, data, leg * B, step * B, R, c,
                                                                uint64_t(1) << e);
        if (d == 3) return Leaves::template columns<8, inverse>(rec, layout, count, data, leg * B, step * B, R, c,
                                                                uint64_t(1) << e);
        // A column too tall for one kernel is a transform of its own, its slots `leg` apart.
        // Column m uses index c + m * 2^e: with a = 5, R = 7, c = 1, e is 2 and column 3 has index
        // 13.
        for (uint64_t m = 0; m < count; ++m) {
            double* column = slot(layout, data, m * step);
            if constexpr (inverse)
                inv(rec, layout, d, leg, column, R, c + (m << e));
            else
                fwd(rec, layout, d, leg, column, R, c + (m << e));
        }
    }

    template <bool inverse>
    static void rows(const VstPrimeRecord& rec, const VstLayout& layout, int a, uint64_t count, double* data,
                     uint64_t s, int R, uint64_t c) {
        // Matching slots of successive rows lie 2^a * s slots apart, so the rows can pass as the
        // columns of one kernel call. The index step is 0 because all rows use the same twiddle
        // index c.
        if constexpr (Leaves::rows_in_one_call) {
            const uint64_t B = layout.kernel_stride;
            if (a == 2) return Leaves::template columns<4, inverse>(rec, layout, count, data, s * B, (s * B) << a, R,
                                                                    c, 0);
            if (a == 3) return Leaves::template columns<8, inverse>(rec, layout, count, data, s * B, (s * B) << a, R,
                                                                    c, 0);
        }
        // Otherwise a row is finished before the next begins; row j starts at slot j * s * 2^a.
        for (uint64_t j = 0; j < count; ++j) {
            double* row = slot(layout, data, (j * s) << a);
            if constexpr (inverse)
                inv(rec, layout, a, s, row, R, c);
            else
                fwd(rec, layout, a, s, row, R, c);
        }
    }

    static void fwd_columns(const VstPrimeRecord& rec, const VstLayout& layout, int d, uint64_t count, double* data,
                            uint64_t leg, uint64_t step, int R, uint64_t c, int e) {
        columns<false>(rec, layout, d, count, data, leg, step, R, c, e);
    }
    static void inv_columns(const VstPrimeRecord& rec, const VstLayout& layout, int d, uint64_t count, double* data,
                            uint64_t leg, uint64_t step, int R, uint64_t c, int e) {
        columns<true>(rec, layout, d, count, data, leg, step, R, c, e);
    }
    static void fwd_rows(const VstPrimeRecord& rec, const VstLayout& layout, int a, uint64_t count, double* data,
                         uint64_t s, int R, uint64_t c) {
        rows<false>(rec, layout, a, count, data, s, R, c);
    }
    static void inv_rows(const VstPrimeRecord& rec, const VstLayout& layout, int a, uint64_t count, double* data,
                         uint64_t s, int R, uint64_t c) {
        rows<true>(rec, layout, a, count, data, s, R, c);
    }
};

}  // namespace kvp::vst_layers_detail
