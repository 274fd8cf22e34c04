#include "transforms/c17/kernels/c17_kernels_pow2.h"

#include "platform/vector/lane_doubles.h"
#include "platform/vector/lane_transposes.h"
#include "transforms/c17/kernels/c17_kernel_steps.h"

namespace kvp {
KVP_C17_LIFT_STEPS_BEGIN

// Named, not anonymous: the layer compiles its files in batches. Every
// slot's body is flattened: a step left out of line would pass its vectors
// through memory.
//
// Between its loads and stores a slot keeps every point as the exact double
// of its integer value (all stay well below 2^51): sums and differences are
// exact, a product needs no conversion on either side and a reduction is one
// rounded quotient. Lanes become integers only where the row is stored, or
// where the pointwise phase reads it.
namespace c17_pow2 {

using V = __m256i;
using D = __m256d;

// A twiddle as the exact double of its power, converted where it is loaded.
struct Tw {
    D w;
};
inline Tw as_tw(const C17Twiddle& t) { return {c17_to_double(t.w)}; }
inline Tw unit(const C17Unit& u) { return as_tw(c17_load_twiddle(u)); }
// The hints of one 192-byte piece of a packed row: every 64-byte line of it,
// whether the row sits on the 64- or only on the 32-byte grid.
inline void hint_piece(const void* base, int piece) {
    const int at = 192 * piece;
    c17_prefetch_l2(base, at + 31);
    c17_prefetch_l2(base, at + 95);
    c17_prefetch_l2(base, at + 127);
    c17_prefetch_l2(base, at + 191);
}

inline V add(V a, V b) { return lanes_add64(a, b); }
inline V sub(V a, V b) { return lanes_sub64(a, b); }
inline D add(D a, D b) { return lanes_add(a, b); }
inline D sub(D a, D b) { return lanes_sub(a, b); }

// The lane steps over one prime, with the prime's vectors loaded once.
struct Lanes {
    C17Lanes k;
    D round;  // 1.5 * 2^52

    explicit Lanes(const C17Prime* prime)
        : k(c17_record_lanes(prime)), round(lanes_load_doubles(c17_lane_constants.round52)) {}

    // A lane as loaded (within 2^51, junk above bit 51) to its double: its
    // low 52 bits with bit 51 flipped and 1.5 * 2^52's exponent on top read
    // as 1.5 * 2^52 + v, in one xor.
    D in(V v) const {
        const V low = lanes_and(v, lanes_load(c17_lane_constants.mask52));
        return sub(lanes_as_doubles(lanes_xor(low, lanes_as_ints(round))), round);
    }
    // A sign-extended lane (a product of the pointwise phase) to its double.
    D in_plain(V v) const { return sub(lanes_as_doubles(add(v, lanes_as_ints(round))), round); }
    // An integer double (|x| < 2^51) to its sign-extended lane.
    V out(D x) const { return sub(lanes_as_ints(add(x, round)), lanes_as_ints(round)); }
    // x (within 8p) times a twiddle, in (-p, p): the product split exactly
    // into hi + lo, only the quotient rounded.
    D mul(D x, const Tw& t) const {
        const D hi = lanes_mul(x, t.w);
        const D lo = lanes_fmsub(x, t.w, hi);
        const D q = sub(lanes_fmadd(hi, k.p_inverse, round), round);
        return add(lanes_fnmadd(q, k.p_double, hi), lo);
    }
    // x (within 8p) to its balanced residue, within p/2 + 1 of 0.
    D reduce(D x) const {
        const D q = sub(lanes_fmadd(x, k.p_inverse, round), round);
        return lanes_fnmadd(q, k.p_double, x);
    }
};

// The twiddles of the levels inside a row of 16 points, loaded once a pass.
struct RowTwiddles {
    Tw f3, f4a, f4b, iota;
    Tw i3, i4a, i4b, iota_inv;

    static RowTwiddles forward_only(const C17Prime* prime) {
        RowTwiddles t;
        t.f3 = unit(prime->vec_twiddles_fwd[3][0]);
        t.f4a = unit(prime->vec_twiddles_fwd[4][0]);
        t.f4b = unit(prime->vec_twiddles_fwd[4][1]);
        t.iota = as_tw(c17_w4(prime));
        return t;
    }
    // Loaded after the pointwise phase where the rows pass through memory,
    // so the forward levels have their registers to themselves.
    static RowTwiddles inverse_only(const C17Prime* prime) {
        RowTwiddles t{};
        return with_inverse(prime, t);
    }
    static RowTwiddles both(const C17Prime* prime) {
        RowTwiddles t = forward_only(prime);
        return with_inverse(prime, t);
    }
    static RowTwiddles with_inverse(const C17Prime* prime, RowTwiddles& t) {
        t.i3 = unit(prime->vec_twiddles_inv[3][0]);
        t.i4a = unit(prime->vec_twiddles_inv[4][0]);
        t.i4b = unit(prime->vec_twiddles_inv[4][1]);
        t.iota_inv = as_tw(c17_w4_inv(prime));
        return t;
    }
};

// Spans of 2 and 1 vectors of one row (values within 2p each); both sums
// reduced, the vectors of even index then balanced residues, the others
// products. Ahead of the pointwise phase the sum of the two products d + e
// stays as it is: within 2p, the lane stage leaves it within the phase's 8p.
// With Sums the row holds unreduced sums within 4p: the partial sums are
// reduced first, so the sums stay within 8p.
template <bool Sums, bool ToPointwise>
inline void forward_vectors(const Lanes& o, const RowTwiddles& t, D (&v)[4]) {
    D a = add(v[0], v[2]), b = add(v[1], v[3]);
    if constexpr (Sums) {
        a = o.reduce(a);
        b = o.reduce(b);
    }
    const D d = o.mul(sub(v[0], v[2]), t.f4a), e = o.mul(sub(v[1], v[3]), t.f4b);
    v[0] = o.reduce(add(a, b));
    v[1] = o.mul(sub(a, b), t.f3);
    if constexpr (ToPointwise) v[2] = add(d, e);
    else v[2] = o.reduce(add(d, e));
    v[3] = o.mul(sub(d, e), t.f3);
}

// Spans of 2 and 1 points inside the vectors, on the transposed row, which
// stays transposed; and back. Nothing reduced.
inline void forward_lanes(const Lanes& o, const RowTwiddles& t, D (&v)[4]) {
    lanes_transpose4x4(v[0], v[1], v[2], v[3]);
    const D e0 = add(v[0], v[2]), e2 = sub(v[0], v[2]);
    const D e1 = add(v[1], v[3]), e3 = o.mul(sub(v[1], v[3]), t.iota);
    v[0] = add(e0, e1);
    v[1] = sub(e0, e1);
    v[2] = add(e2, e3);
    v[3] = sub(e2, e3);
}
inline void inverse_lanes(const Lanes& o, const RowTwiddles& t, D (&v)[4]) {
    const D a = add(v[0], v[1]), b = add(v[2], v[3]);
    const D d = sub(v[0], v[1]), h = o.mul(sub(v[2], v[3]), t.iota_inv);
    v[0] = add(a, b);
    v[2] = sub(a, b);
    v[1] = add(d, h);
    v[3] = sub(d, h);
    lanes_transpose4x4(v[0], v[1], v[2], v[3]);
}

// Spans of 1 and 2 vectors, decimation in time; only vector 0 reduced:
// vector 2 (within 4p) meets a product and goes only into products, whose
// inputs may reach 8p.
inline void inverse_vectors(const Lanes& o, const RowTwiddles& t, D (&v)[4]) {
    const D z0 = o.reduce(v[0]), g1 = o.mul(v[1], t.i3);
    const D g3 = o.mul(v[3], t.i3);
    const D a = add(z0, g1), b = sub(z0, g1);
    const D h0 = o.mul(add(v[2], g3), t.i4a), h1 = o.mul(sub(v[2], g3), t.i4b);
    v[0] = add(a, h0);
    v[2] = sub(a, h0);
    v[1] = add(b, h1);
    v[3] = sub(b, h1);
}

// The pointwise phase over a spectrum of Vectors vectors left in memory by
// the forward levels (lazy, within [-8p, 8p)): the square, or the product
// with b's spectrum, each in [-p, p); with Keep the reduced factor is packed
// into `keep` row by row.
template <bool Square, bool Keep, int Vectors>
inline void pointwise(const Lanes& o, int64_t* a, const int64_t* b, int64_t* keep) {
    if constexpr (Square) c17_square_points<Vectors, Keep>(o.k, a, keep);
    else c17_multiply_points<Vectors, Keep>(o.k, a, b, keep);
}

// What the fused slots do to one row of the block on either side of the
// pointwise phase: the last forward levels, and the first inverse levels.
// Row 0 of the 32-point block comes as unreduced sums.
template <bool Sums>
inline void fused_row_forward(const Lanes& o, const RowTwiddles& t, D (&v)[4]) {
    forward_vectors<Sums, true>(o, t, v);
    forward_lanes(o, t, v);
}
inline void fused_row_inverse(const Lanes& o, const RowTwiddles& t, D (&v)[4]) {
    inverse_lanes(o, t, v);
    inverse_vectors(o, t, v);
}

// ---- 32 points: the span of 4 vectors straight-line on the whole row ----

struct Row32 {
    D v[2][4];

    void load_from(const Lanes& o, const int64_t* row) {
        for (int i = 0; i < 8; ++i) v[i / 4][i % 4] = o.in(lanes_load(row + 4 * i));
    }
    void load_products(const Lanes& o, const int64_t* row) {
        for (int i = 0; i < 8; ++i) v[i / 4][i % 4] = o.in_plain(lanes_load(row + 4 * i));
    }
    void store_to(const Lanes& o, int64_t* row) const {
        for (int i = 0; i < 8; ++i) lanes_store(row + 4 * i, o.out(v[i / 4][i % 4]));
    }
};

inline void forward_span4_32(const Lanes& o, const C17Prime* prime, Row32& r) {
    const C17Unit* f5 = prime->vec_twiddles_fwd[5];
    for (int j = 0; j < 4; ++j) {
        const D x = r.v[0][j], y = r.v[1][j];
        r.v[0][j] = add(x, y);
        r.v[1][j] = o.mul(sub(x, y), unit(f5[j]));
    }
}

inline void inverse_span4_32(const Lanes& o, const C17Prime* prime, Row32& r) {
    const C17Unit* i5 = prime->vec_twiddles_inv[5];
    for (int j = 0; j < 4; ++j) {
        const D x = r.v[0][j], n = o.mul(r.v[1][j], unit(i5[j]));
        r.v[0][j] = add(x, n);
        r.v[1][j] = sub(x, n);
    }
}

template <bool Hint>
[[gnu::flatten]] void forward_32(const C17Prime* prime, int64_t* row, const void* prefetch) {
    if constexpr (Hint) {
        c17_prefetch_l2(prefetch, 0);
        hint_piece(prefetch, 0);
    }
    const Lanes o(prime);
    const RowTwiddles t = RowTwiddles::forward_only(prime);
    Row32 r;
    r.load_from(o, row);
    forward_span4_32(o, prime, r);
    forward_vectors<true, false>(o, t, r.v[0]);
    forward_vectors<false, false>(o, t, r.v[1]);
    forward_lanes(o, t, r.v[0]);
    forward_lanes(o, t, r.v[1]);
    r.store_to(o, row);
}

// The halves of the fused slots on either side of the pointwise phase, the
// row passing through memory in between. `t` holds the twiddles of its half.
inline void fused_forward_32(const Lanes& o, const RowTwiddles& t, const C17Prime* prime, int64_t* row) {
    Row32 r;
    r.load_from(o, row);
    forward_span4_32(o, prime, r);
    fused_row_forward<true>(o, t, r.v[0]);
    fused_row_forward<false>(o, t, r.v[1]);
    r.store_to(o, row);
}
// With Hint, the packed rows at `hint_a` and (unless null) `hint_b`.
template <bool Hint>
inline void fused_inverse_32(const Lanes& o, const RowTwiddles& t, const C17Prime* prime, int64_t* row,
                             const void* hint_a, const void* hint_b) {
    Row32 r;
    r.load_products(o, row);
    fused_row_inverse(o, t, r.v[0]);
    fused_row_inverse(o, t, r.v[1]);
    if constexpr (Hint) {
        hint_piece(hint_a, 0);
        if (hint_b != nullptr) hint_piece(hint_b, 0);
    }
    inverse_span4_32(o, prime, r);
    r.store_to(o, row);
}

template <bool Square, bool Keep, bool Hint>
[[gnu::flatten]] void fused_32(const C17Prime* prime, int64_t* row, const int64_t* b, int64_t* keep, const void* prefetch) {
    const Lanes o(prime);
    const RowTwiddles t = RowTwiddles::both(prime);
    fused_forward_32(o, t, prime, row);
    pointwise<Square, Keep, 8>(o, row, b, keep);
    fused_inverse_32<Hint>(o, t, prime, row, prefetch, nullptr);
}

[[gnu::flatten]] void forward_f_32(const C17Prime* prime, int64_t* row, int64_t* spectrum) {
    forward_32<false>(prime, row, nullptr);
    c17_pack_spectrum<8>(c17_record_lanes(prime), row, spectrum);
}

template <bool Hint>
[[gnu::flatten]] void inverse_fsqr_32(const C17Prime* prime, int64_t* row, const int64_t* spectrum,
                                      const void* prefetch) {
    const Lanes o(prime);
    c17_square_kept<8>(o.k, row, spectrum);
    fused_inverse_32<Hint>(o, RowTwiddles::inverse_only(prime), prime, row, prefetch, nullptr);
}

template <bool Hint>
[[gnu::flatten]] void inverse_fmul_32(const C17Prime* prime, int64_t* scratch, int64_t* row, const int64_t* a,
                                      const int64_t* b, const void* prefetch_a, const void* prefetch_b) {
    const Lanes o(prime);
    c17_multiply_kept<8>(o.k, scratch, row, a, b);
    fused_inverse_32<Hint>(o, RowTwiddles::inverse_only(prime), prime, row, prefetch_a, prefetch_b);
}

template <bool Hint>
[[gnu::flatten]] void mul_rf_x_32(const C17Prime* prime, int64_t* scratch, int64_t* row, const int64_t* spectrum,
                                  const void* prefetch) {
    c17_prefetch_packed<8>(spectrum);
    const Lanes o(prime);
    const RowTwiddles t = RowTwiddles::both(prime);
    fused_forward_32(o, t, prime, row);
    c17_multiply_by_kept<8>(o.k, scratch, row, spectrum);
    fused_inverse_32<Hint>(o, t, prime, row, prefetch, nullptr);
}

// Runs body<Keep, Hint>, the two chosen once a call.
template <typename Body>
inline void with_variant(const int64_t* keep, const void* prefetch, Body body) {
    if (keep == nullptr) {
        if (prefetch == nullptr) body.template operator()<false, false>();
        else body.template operator()<false, true>();
    } else {
        if (prefetch == nullptr) body.template operator()<true, false>();
        else body.template operator()<true, true>();
    }
}

// ---- 64 and 128 points: the levels across rows of 16 points by columns ----

inline V* vec(int64_t* row, int v) { return reinterpret_cast<V*>(row) + v; }

// Spans of 32 and 16 points on column g of a 64-point row (vector 4r + g of
// row r): the sum half's sum reduced, the difference half's left plain. The
// column pass leaves doubles in the row for the row pass.
inline void forward_columns_64(const Lanes& o, const C17Prime* prime, int64_t* row, int g) {
    const C17Unit* f6 = prime->vec_twiddles_fwd[6];
    const Tw t5 = unit(prime->vec_twiddles_fwd[5][g]);
    const D x0 = o.in(lanes_load(vec(row, g))), x1 = o.in(lanes_load(vec(row, 4 + g)));
    const D x2 = o.in(lanes_load(vec(row, 8 + g))), x3 = o.in(lanes_load(vec(row, 12 + g)));
    const D u0 = add(x0, x2), u1 = add(x1, x3);
    const D d0 = o.mul(sub(x0, x2), unit(f6[g])), d1 = o.mul(sub(x1, x3), unit(f6[4 + g]));
    lanes_store(vec(row, g), o.reduce(add(u0, u1)));
    lanes_store(vec(row, 4 + g), o.mul(sub(u0, u1), t5));
    lanes_store(vec(row, 8 + g), add(d0, d1));
    lanes_store(vec(row, 12 + g), o.mul(sub(d0, d1), t5));
}

// Spans of 16 and 32 points back from the row pass's doubles; only row 0
// reduced.
inline void inverse_columns_64(const Lanes& o, const C17Prime* prime, int64_t* row, int g) {
    const C17Unit* i6 = prime->vec_twiddles_inv[6];
    const Tw t5 = unit(prime->vec_twiddles_inv[5][g]);
    const D x0 = lanes_load_doubles(vec(row, g)), x1 = lanes_load_doubles(vec(row, 4 + g)),
            x2 = lanes_load_doubles(vec(row, 8 + g)), x3 = lanes_load_doubles(vec(row, 12 + g));
    const D z0 = o.reduce(x0), g1 = o.mul(x1, t5);
    const D u0 = add(z0, g1), u1 = sub(z0, g1);
    const D g3 = o.mul(x3, t5);
    const D k0 = o.mul(add(x2, g3), unit(i6[g])), k1 = o.mul(sub(x2, g3), unit(i6[4 + g]));
    lanes_store(vec(row, g), o.out(add(u0, k0)));
    lanes_store(vec(row, 8 + g), o.out(sub(u0, k0)));
    lanes_store(vec(row, 4 + g), o.out(add(u1, k1)));
    lanes_store(vec(row, 12 + g), o.out(sub(u1, k1)));
}

// Spans of 64, 32 and 16 points on column g of a 128-point row: of the
// span-16 sums only the difference half's is reduced; its partial sums on
// the sum half are.
inline void forward_columns_128(const Lanes& o, const C17Prime* prime, int64_t* row, int g) {
    const C17Unit* f7 = prime->vec_twiddles_fwd[7];
    const C17Unit* f6 = prime->vec_twiddles_fwd[6];
    const Tw t5 = unit(prime->vec_twiddles_fwd[5][g]), t6a = unit(f6[g]), t6b = unit(f6[4 + g]);
    D u[4], d[4];
    for (int m = 0; m < 4; ++m) {
        const D x = o.in(lanes_load(vec(row, 4 * m + g))), y = o.in(lanes_load(vec(row, 4 * (m + 4) + g)));
        u[m] = add(x, y);
        d[m] = o.mul(sub(x, y), unit(f7[4 * m + g]));
    }
    const D r0 = o.reduce(add(u[0], u[2])), r1 = o.reduce(add(u[1], u[3]));
    const D e0 = o.mul(sub(u[0], u[2]), t6a), e1 = o.mul(sub(u[1], u[3]), t6b);
    const D s0 = add(d[0], d[2]), s1 = add(d[1], d[3]);
    const D h0 = o.mul(sub(d[0], d[2]), t6a), h1 = o.mul(sub(d[1], d[3]), t6b);
    lanes_store(vec(row, g), add(r0, r1));
    lanes_store(vec(row, 4 + g), o.mul(sub(r0, r1), t5));
    lanes_store(vec(row, 8 + g), add(e0, e1));
    lanes_store(vec(row, 12 + g), o.mul(sub(e0, e1), t5));
    lanes_store(vec(row, 16 + g), o.reduce(add(s0, s1)));
    lanes_store(vec(row, 20 + g), o.mul(sub(s0, s1), t5));
    lanes_store(vec(row, 24 + g), add(h0, h1));
    lanes_store(vec(row, 28 + g), o.mul(sub(h0, h1), t5));
}

// Spans of 16, 32 and 64 points back: only row 0 reduced.
inline void inverse_columns_128(const Lanes& o, const C17Prime* prime, int64_t* row, int g) {
    const C17Unit* i7 = prime->vec_twiddles_inv[7];
    const C17Unit* i6 = prime->vec_twiddles_inv[6];
    const Tw t5 = unit(prime->vec_twiddles_inv[5][g]), t6a = unit(i6[g]), t6b = unit(i6[4 + g]);
    D x[8];
    for (int r = 0; r < 8; ++r) x[r] = lanes_load_doubles(vec(row, 4 * r + g));
    const D z0 = o.reduce(x[0]), g1 = o.mul(x[1], t5);
    const D a0 = add(z0, g1), a1 = sub(z0, g1);
    const D g3 = o.mul(x[3], t5);
    const D a2 = add(x[2], g3), a3 = sub(x[2], g3);
    const D g5 = o.mul(x[5], t5);
    const D a4 = add(x[4], g5), a5 = sub(x[4], g5);
    const D g7 = o.mul(x[7], t5);
    const D a6 = add(x[6], g7), a7 = sub(x[6], g7);
    const D h2 = o.mul(a2, t6a), h3 = o.mul(a3, t6b), h6 = o.mul(a6, t6a), h7 = o.mul(a7, t6b);
    const D b[8] = {add(a0, h2), add(a1, h3), sub(a0, h2), sub(a1, h3),
                    add(a4, h6), add(a5, h7), sub(a4, h6), sub(a5, h7)};
    for (int m = 0; m < 4; ++m) {
        const D k = o.mul(b[m + 4], unit(i7[4 * m + g]));
        lanes_store(vec(row, 4 * m + g), o.out(add(b[m], k)));
        lanes_store(vec(row, 4 * (m + 4) + g), o.out(sub(b[m], k)));
    }
}

template <int K>
inline void forward_columns(const Lanes& o, const C17Prime* prime, int64_t* row, int g) {
    if constexpr (K == 7) forward_columns_128(o, prime, row, g);
    else forward_columns_64(o, prime, row, g);
}
template <int K>
inline void inverse_columns(const Lanes& o, const C17Prime* prime, int64_t* row, int g) {
    if constexpr (K == 7) inverse_columns_128(o, prime, row, g);
    else inverse_columns_64(o, prime, row, g);
}

// The packed row of 2^K points is 2^K / 32 pieces of 192 bytes; the forward
// hints them over its four columns, the fused slots over their row pairs.
template <int K, bool Hint>
[[gnu::flatten]] void forward_rows(const C17Prime* prime, int64_t* row, const void* prefetch) {
    constexpr int rows = (1 << K) / 16, pieces = (1 << K) / 32, columns_a_piece = 4 / pieces;
    const Lanes o(prime);
    if constexpr (Hint) c17_prefetch_l2(prefetch, 0);
    for (int g = 0; g < 4; ++g) {
        if constexpr (Hint)
            if (g % columns_a_piece == 0) hint_piece(prefetch, g / columns_a_piece);
        forward_columns<K>(o, prime, row, g);
    }
    const RowTwiddles t = RowTwiddles::forward_only(prime);
    for (int r = 0; r < rows; ++r) {
        D v[4];
        for (int i = 0; i < 4; ++i) v[i] = lanes_load_doubles(vec(row, 4 * r + i));
        forward_vectors<false, false>(o, t, v);
        forward_lanes(o, t, v);
        for (int i = 0; i < 4; ++i) lanes_store(vec(row, 4 * r + i), o.out(v[i]));
    }
}

// The halves of the fused slots on either side of the pointwise phase. With
// Hint the forward hints the packed row at `prefetch`, the inverse those at
// `hint_a` and (unless null) `hint_b`, over their row pairs.
template <int K, bool Hint>
inline void fused_forward_rows(const Lanes& o, const C17Prime* prime, int64_t* row, const void* prefetch) {
    constexpr int rows = (1 << K) / 16;
    for (int g = 0; g < 4; ++g) forward_columns<K>(o, prime, row, g);
    const RowTwiddles t = RowTwiddles::forward_only(prime);
    if constexpr (Hint) c17_prefetch_l2(prefetch, 0);
    for (int r = 0; r < rows; ++r) {
        if constexpr (Hint)
            if (r % 2 == 0) hint_piece(prefetch, r / 2);
        D v[4];
        for (int i = 0; i < 4; ++i) v[i] = lanes_load_doubles(vec(row, 4 * r + i));
        fused_row_forward<false>(o, t, v);
        for (int i = 0; i < 4; ++i) lanes_store(vec(row, 4 * r + i), o.out(v[i]));
    }
}
template <int K, bool Hint>
inline void fused_inverse_rows(const Lanes& o, const C17Prime* prime, int64_t* row, const void* hint_a,
                               const void* hint_b) {
    constexpr int rows = (1 << K) / 16;
    const RowTwiddles ti = RowTwiddles::inverse_only(prime);
    for (int r = 0; r < rows; ++r) {
        if constexpr (Hint)
            if (r % 2 == 0) {
                hint_piece(hint_a, r / 2);
                if (hint_b != nullptr) hint_piece(hint_b, r / 2);
            }
        D v[4];
        for (int i = 0; i < 4; ++i) v[i] = o.in_plain(lanes_load(vec(row, 4 * r + i)));
        fused_row_inverse(o, ti, v);
        for (int i = 0; i < 4; ++i) lanes_store(vec(row, 4 * r + i), v[i]);
    }
    for (int g = 0; g < 4; ++g) inverse_columns<K>(o, prime, row, g);
}

template <int K, bool Square, bool Keep, bool Hint>
[[gnu::flatten]] void fused_rows(const C17Prime* prime, int64_t* row, const int64_t* b, int64_t* keep, const void* prefetch) {
    const Lanes o(prime);
    fused_forward_rows<K, Hint>(o, prime, row, prefetch);
    pointwise<Square, Keep, (1 << K) / 4>(o, row, b, keep);
    fused_inverse_rows<K, false>(o, prime, row, nullptr, nullptr);
}

template <int K>
[[gnu::flatten]] void forward_f_rows(const C17Prime* prime, int64_t* row, int64_t* spectrum) {
    forward_rows<K, false>(prime, row, nullptr);
    c17_pack_spectrum<(1 << K) / 4>(c17_record_lanes(prime), row, spectrum);
}

template <int K, bool Hint>
[[gnu::flatten]] void inverse_fsqr_rows(const C17Prime* prime, int64_t* row, const int64_t* spectrum,
                                        const void* prefetch) {
    const Lanes o(prime);
    c17_square_kept<(1 << K) / 4>(o.k, row, spectrum);
    fused_inverse_rows<K, Hint>(o, prime, row, prefetch, nullptr);
}

template <int K, bool Hint>
[[gnu::flatten]] void inverse_fmul_rows(const C17Prime* prime, int64_t* scratch, int64_t* row, const int64_t* a,
                                        const int64_t* b, const void* prefetch_a, const void* prefetch_b) {
    const Lanes o(prime);
    c17_multiply_kept<(1 << K) / 4>(o.k, scratch, row, a, b);
    fused_inverse_rows<K, Hint>(o, prime, row, prefetch_a, prefetch_b);
}

template <int K, bool Hint>
[[gnu::flatten]] void mul_rf_x_rows(const C17Prime* prime, int64_t* scratch, int64_t* row, const int64_t* spectrum,
                                    const void* prefetch) {
    c17_prefetch_packed<(1 << K) / 4>(spectrum);
    const Lanes o(prime);
    fused_forward_rows<K, false>(o, prime, row, nullptr);
    c17_multiply_by_kept<(1 << K) / 4>(o.k, scratch, row, spectrum);
    fused_inverse_rows<K, Hint>(o, prime, row, prefetch, nullptr);
}

constinit const C17Kernel32 kernel_32{};
constinit const C17Kernel64 kernel_64{};
constinit const C17Kernel128 kernel_128{};

}  // namespace c17_pow2

template <>
void C17Kernel32::forward(const C17Prime* prime, int64_t* row, const void* prefetch) const {
    if (prefetch == nullptr) c17_pow2::forward_32<false>(prime, row, prefetch);
    else c17_pow2::forward_32<true>(prime, row, prefetch);
}
template <>
void C17Kernel32::fused_square(const C17Prime* prime, int64_t* row, int64_t* keep, const void* prefetch) const {
    c17_pow2::with_variant(keep, prefetch, [&]<bool Keep, bool Hint>() {
        c17_pow2::fused_32<true, Keep, Hint>(prime, row, nullptr, keep, prefetch);
    });
}
template <>
void C17Kernel32::fused_multiply(const C17Prime* prime, int64_t* row_a, const int64_t* row_b, int64_t* keep,
                                 const void* prefetch) const {
    c17_pow2::with_variant(keep, prefetch, [&]<bool Keep, bool Hint>() {
        c17_pow2::fused_32<false, Keep, Hint>(prime, row_a, row_b, keep, prefetch);
    });
}

template <>
void C17Kernel32::forward_f(const C17Prime* prime, int64_t* row, int64_t* spectrum) const {
    c17_pow2::forward_f_32(prime, row, spectrum);
}
template <>
void C17Kernel32::inverse_fsqr(const C17Prime* prime, int64_t* row, const int64_t* spectrum,
                               const void* prefetch) const {
    if (prefetch == nullptr) c17_pow2::inverse_fsqr_32<false>(prime, row, spectrum, prefetch);
    else c17_pow2::inverse_fsqr_32<true>(prime, row, spectrum, prefetch);
}
template <>
void C17Kernel32::inverse_fmul(const C17Prime* prime, int64_t* scratch, int64_t* row, const int64_t* spectrum_a,
                               const int64_t* spectrum_b, const void* prefetch_a, const void* prefetch_b) const {
    if (prefetch_a == nullptr)
        c17_pow2::inverse_fmul_32<false>(prime, scratch, row, spectrum_a, spectrum_b, prefetch_a, prefetch_b);
    else c17_pow2::inverse_fmul_32<true>(prime, scratch, row, spectrum_a, spectrum_b, prefetch_a, prefetch_b);
}
template <>
void C17Kernel32::mul_rf_x(const C17Prime* prime, int64_t* scratch, int64_t* row, const int64_t* spectrum,
                           const void* prefetch) const {
    if (prefetch == nullptr) c17_pow2::mul_rf_x_32<false>(prime, scratch, row, spectrum, prefetch);
    else c17_pow2::mul_rf_x_32<true>(prime, scratch, row, spectrum, prefetch);
}

const C17Kernel* c17_kernel_32() { return &c17_pow2::kernel_32; }

// The 64- and 128-point kernels differ only in their level count.
#define KVP_POW2_ROW_KERNEL(Kernel, Lg) \
template <> \
void Kernel::forward(const C17Prime* prime, int64_t* row, const void* prefetch) const { \
    if (prefetch == nullptr) c17_pow2::forward_rows<Lg, false>(prime, row, prefetch); \
    else c17_pow2::forward_rows<Lg, true>(prime, row, prefetch); \
} \
template <> \
void Kernel::fused_square(const C17Prime* prime, int64_t* row, int64_t* keep, const void* prefetch) const { \
    c17_pow2::with_variant(keep, prefetch, [&]<bool Keep, bool Hint>() { \
        c17_pow2::fused_rows<Lg, true, Keep, Hint>(prime, row, nullptr, keep, prefetch); \
    }); \
} \
template <> \
void Kernel::fused_multiply(const C17Prime* prime, int64_t* row_a, const int64_t* row_b, int64_t* keep, \
                        const void* prefetch) const { \
    c17_pow2::with_variant(keep, prefetch, [&]<bool Keep, bool Hint>() { \
        c17_pow2::fused_rows<Lg, false, Keep, Hint>(prime, row_a, row_b, keep, prefetch); \
    }); \
} \
template <> \
void Kernel::forward_f(const C17Prime* prime, int64_t* row, int64_t* spectrum) const { \
    c17_pow2::forward_f_rows<Lg>(prime, row, spectrum); \
} \
template <> \
void Kernel::inverse_fsqr(const C17Prime* prime, int64_t* row, const int64_t* spectrum, \
                        const void* prefetch) const { \
    if (prefetch == nullptr) c17_pow2::inverse_fsqr_rows<Lg, false>(prime, row, spectrum, prefetch); \
    else c17_pow2::inverse_fsqr_rows<Lg, true>(prime, row, spectrum, prefetch); \
} \
template <> \
void Kernel::inverse_fmul(const C17Prime* prime, int64_t* scratch, int64_t* row, const int64_t* spectrum_a, \
                        const int64_t* spectrum_b, const void* prefetch_a, const void* prefetch_b) const { \
    if (prefetch_a == nullptr) \
        c17_pow2::inverse_fmul_rows<Lg, false>(prime, scratch, row, spectrum_a, spectrum_b, prefetch_a, prefetch_b); \
    else c17_pow2::inverse_fmul_rows<Lg, true>(prime, scratch, row, spectrum_a, spectrum_b, prefetch_a, prefetch_b); \
} \
template <> \
void Kernel::mul_rf_x(const C17Prime* prime, int64_t* scratch, int64_t* row, const int64_t* spectrum, \
                        const void* prefetch) const { \
    if (prefetch == nullptr) c17_pow2::mul_rf_x_rows<Lg, false>(prime, scratch, row, spectrum, prefetch); \
    else c17_pow2::mul_rf_x_rows<Lg, true>(prime, scratch, row, spectrum, prefetch); \
}

KVP_POW2_ROW_KERNEL(C17Kernel64, 6)
const C17Kernel* c17_kernel_64() { return &c17_pow2::kernel_64; }

KVP_POW2_ROW_KERNEL(C17Kernel128, 7)
#undef KVP_POW2_ROW_KERNEL
const C17Kernel* c17_kernel_128() { return &c17_pow2::kernel_128; }

KVP_C17_LIFT_STEPS_END
}  // namespace kvp
