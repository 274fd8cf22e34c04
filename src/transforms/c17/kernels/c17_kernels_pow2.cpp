#include "transforms/c17/kernels/c17_kernels_pow2.h"

#include <immintrin.h>

#include "transforms/c17/kernels/c17_kernel_steps.h"

namespace kvp {
KVP_C17_LIFT_STEPS_BEGIN

// Named, not anonymous: the layer compiles its files in batches. Every
// slot's body is flattened: a step left out of line would pass its vectors
// through memory.
namespace c17_pow2 {

using V = __m256i;

inline V load(const void* at) { return _mm256_load_si256(static_cast<const V*>(at)); }
inline void store(void* at, V v) { _mm256_store_si256(static_cast<V*>(at), v); }
inline C17Twiddle unit(const C17Unit& u) { return c17_load_twiddle(u); }
// The hints of one 192-byte piece of a packed row: every 64-byte line of it,
// whether the row sits on the 64- or only on the 32-byte grid.
inline void hint_piece(const void* base, int piece) {
    const int at = 192 * piece;
    c17_prefetch_l2(base, at + 31);
    c17_prefetch_l2(base, at + 95);
    c17_prefetch_l2(base, at + 127);
    c17_prefetch_l2(base, at + 191);
}

inline V add(V a, V b) { return _mm256_add_epi64(a, b); }
inline V sub(V a, V b) { return _mm256_sub_epi64(a, b); }

// The lane steps over one prime, with the prime's vectors loaded once.
struct Lanes {
    C17Lanes k;

    explicit Lanes(const C17Prime* prime) : k(c17_record_lanes(prime)) {}

    V bias(V a) const { return add(a, k.p_times_8); }
    // a - b lifted by 8p, the form every difference takes into a product.
    V lazy(V a, V b) const { return sub(bias(a), b); }
    V mul(V u, const C17Twiddle& t) const { return c17_mul_tw(k, u, t); }
    // u of [0, 16p] to its balanced residue.
    V reduce(V u) const {
        KVP_C17_CHECK_LIFTED(k, u);
        return c17_reduce_balanced(k, u);
    }
    // The same plus 8p: non-negative for a following product.
    V reduce_up(V u) const { return c17_reduce_lifted(k, u); }
    // A lazy value of [-8p, 8p) to its residue in [0, p).
    V residue(V x) const { return c17_residue(k, x); }
    // x * y for u = 8p + x and a residue y, the quotient of y formed here.
    V mul_residue(V u, V y) const { return c17_mul_general(k, u, y); }
};

// The twiddles of the levels inside a row of 16 points, loaded once a call.
struct RowTwiddles {
    C17Twiddle f3, f4a, f4b, iota;
    C17Twiddle i3, i4a, i4b, iota_inv;

    static RowTwiddles forward_only(const C17Prime* prime) {
        RowTwiddles t;
        t.f3 = unit(prime->vec_twiddles_fwd[3][0]);
        t.f4a = unit(prime->vec_twiddles_fwd[4][0]);
        t.f4b = unit(prime->vec_twiddles_fwd[4][1]);
        t.iota = c17_w4(prime);
        return t;
    }
    static RowTwiddles both(const C17Prime* prime) {
        RowTwiddles t = forward_only(prime);
        t.i3 = unit(prime->vec_twiddles_inv[3][0]);
        t.i4a = unit(prime->vec_twiddles_inv[4][0]);
        t.i4b = unit(prime->vec_twiddles_inv[4][1]);
        t.iota_inv = c17_w4_inv(prime);
        return t;
    }
};

// Spans of 2 and 1 vectors of one row (values within 2p each); both sums
// reduced, the vectors of even index then balanced residues, the others
// products.
inline void forward_vectors(const Lanes& o, const RowTwiddles& t, V (&v)[4]) {
    const V a = add(v[0], v[2]), b = add(v[1], v[3]);
    const V d = o.mul(o.lazy(v[0], v[2]), t.f4a), e = o.mul(o.lazy(v[1], v[3]), t.f4b);
    v[0] = o.reduce(add(o.bias(a), b));
    v[1] = o.mul(o.lazy(a, b), t.f3);
    v[2] = o.reduce(add(o.bias(d), e));
    v[3] = o.mul(o.lazy(d, e), t.f3);
}

// The same for a row of unreduced sums within 4p: the partial sums are
// reduced first, so the biased sums stay below 16p.
inline void forward_vectors_of_sums(const Lanes& o, const RowTwiddles& t, V (&v)[4]) {
    const V a = o.reduce(add(o.bias(v[0]), v[2])), b = o.reduce(add(o.bias(v[1]), v[3]));
    const V d = o.mul(o.lazy(v[0], v[2]), t.f4a), e = o.mul(o.lazy(v[1], v[3]), t.f4b);
    v[0] = o.reduce(add(o.bias(a), b));
    v[1] = o.mul(o.lazy(a, b), t.f3);
    v[2] = o.reduce(add(o.bias(d), e));
    v[3] = o.mul(o.lazy(d, e), t.f3);
}

// Spans of 2 and 1 points inside the vectors, on the transposed row, which
// stays transposed; and back. Nothing reduced.
inline void forward_lanes(const Lanes& o, const RowTwiddles& t, V (&v)[4]) {
    c17_forward_lanes4(o.k, v[0], v[1], v[2], v[3], t.iota);
}
inline void inverse_lanes(const Lanes& o, const RowTwiddles& t, V (&v)[4]) {
    c17_inverse_lanes4(o.k, v[0], v[1], v[2], v[3], t.iota_inv);
}

// Spans of 1 and 2 vectors, decimation in time; the even inputs reduced,
// the second of them lifted by 8p for the product that follows.
inline void inverse_vectors(const Lanes& o, const RowTwiddles& t, V (&v)[4]) {
    const V z0 = o.reduce(o.bias(v[0])), g1 = o.mul(o.bias(v[1]), t.i3);
    const V z2 = o.reduce_up(o.bias(v[2])), g3 = o.mul(o.bias(v[3]), t.i3);
    const V a = add(z0, g1), b = sub(z0, g1);
    const V h0 = o.mul(add(z2, g3), t.i4a), h1 = o.mul(sub(z2, g3), t.i4b);
    v[0] = add(a, h0);
    v[2] = sub(a, h0);
    v[1] = add(b, h1);
    v[3] = sub(b, h1);
}

// The pointwise step of one row of the spectrum: the square of v, or v
// times b's row; the factor reduced to [0, p) is packed into `keep` when
// Keep.
template <bool Square, bool Keep>
inline void pointwise(const Lanes& o, V (&v)[4], const V* b, int64_t* keep) {
    V y[4];
    for (int i = 0; i < 4; ++i) y[i] = o.residue(Square ? v[i] : load(b + i));
    if constexpr (Keep) c17_stream_packed(keep, y[0], y[1], y[2], y[3]);
    for (int i = 0; i < 4; ++i) v[i] = o.mul_residue(o.bias(Square ? y[i] : v[i]), y[i]);
}

// What the fused slots do to one row of the block between the levels across
// rows: the last forward levels, the pointwise step and the first inverse
// levels. Row 0 of the 32-point block comes as unreduced sums.
template <bool Square, bool Keep, bool Sums>
inline void fused_row(const Lanes& o, const RowTwiddles& t, V (&v)[4], const V* b, int64_t* keep) {
    if constexpr (Sums) forward_vectors_of_sums(o, t, v);
    else forward_vectors(o, t, v);
    forward_lanes(o, t, v);
    pointwise<Square, Keep>(o, v, b, keep);
    inverse_lanes(o, t, v);
    inverse_vectors(o, t, v);
}

// ---- 32 points: the span of 4 vectors straight-line on the whole row ----

struct Row32 {
    V v[2][4];

    void load_from(const int64_t* row) {
        for (int i = 0; i < 8; ++i) v[i / 4][i % 4] = load(row + 4 * i);
    }
    void store_to(int64_t* row) const {
        for (int i = 0; i < 8; ++i) store(row + 4 * i, v[i / 4][i % 4]);
    }
};

inline void forward_span4_32(const Lanes& o, const C17Prime* prime, Row32& r) {
    const C17Unit* f5 = prime->vec_twiddles_fwd[5];
    for (int j = 0; j < 4; ++j) {
        const V x = r.v[0][j], y = r.v[1][j];
        r.v[0][j] = add(x, y);
        r.v[1][j] = o.mul(o.lazy(x, y), unit(f5[j]));
    }
}

inline void inverse_span4_32(const Lanes& o, const C17Prime* prime, Row32& r) {
    const C17Unit* i5 = prime->vec_twiddles_inv[5];
    for (int j = 0; j < 4; ++j) {
        const V x = r.v[0][j], n = o.mul(o.bias(r.v[1][j]), unit(i5[j]));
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
    r.load_from(row);
    forward_span4_32(o, prime, r);
    forward_vectors_of_sums(o, t, r.v[0]);
    forward_vectors(o, t, r.v[1]);
    forward_lanes(o, t, r.v[0]);
    forward_lanes(o, t, r.v[1]);
    r.store_to(row);
}

template <bool Square, bool Keep, bool Hint>
[[gnu::flatten]] void fused_32(const C17Prime* prime, int64_t* row, const int64_t* b, int64_t* keep, const void* prefetch) {
    const Lanes o(prime);
    const RowTwiddles t = RowTwiddles::both(prime);
    const V* bv = reinterpret_cast<const V*>(b);
    Row32 r;
    r.load_from(row);
    forward_span4_32(o, prime, r);
    fused_row<Square, Keep, true>(o, t, r.v[0], bv, keep);
    fused_row<Square, Keep, false>(o, t, r.v[1], Square ? nullptr : bv + 4, Keep ? keep + 12 : nullptr);
    if constexpr (Hint) hint_piece(prefetch, 0);
    inverse_span4_32(o, prime, r);
    r.store_to(row);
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
// row r): the sum half's sum reduced, the difference half's left plain.
inline void forward_columns_64(const Lanes& o, const C17Prime* prime, int64_t* row, int g) {
    const C17Unit* f6 = prime->vec_twiddles_fwd[6];
    const C17Twiddle t5 = unit(prime->vec_twiddles_fwd[5][g]);
    const V x0 = load(vec(row, g)), x1 = load(vec(row, 4 + g)), x2 = load(vec(row, 8 + g)), x3 = load(vec(row, 12 + g));
    const V u0 = add(x0, x2), u1 = add(x1, x3);
    const V d0 = o.mul(o.lazy(x0, x2), unit(f6[g])), d1 = o.mul(o.lazy(x1, x3), unit(f6[4 + g]));
    store(vec(row, g), o.reduce(add(o.bias(u0), u1)));
    store(vec(row, 4 + g), o.mul(o.lazy(u0, u1), t5));
    store(vec(row, 8 + g), add(d0, d1));
    store(vec(row, 12 + g), o.mul(o.lazy(d0, d1), t5));
}

// Spans of 16 and 32 points back; only row 0 reduced, row 2 only lifted.
inline void inverse_columns_64(const Lanes& o, const C17Prime* prime, int64_t* row, int g) {
    const C17Unit* i6 = prime->vec_twiddles_inv[6];
    const C17Twiddle t5 = unit(prime->vec_twiddles_inv[5][g]);
    const V x0 = load(vec(row, g)), x1 = load(vec(row, 4 + g)), x2 = load(vec(row, 8 + g)), x3 = load(vec(row, 12 + g));
    const V z0 = o.reduce(o.bias(x0)), g1 = o.mul(o.bias(x1), t5);
    const V u0 = add(z0, g1), u1 = sub(z0, g1);
    const V g3 = o.mul(o.bias(x3), t5), x2b = o.bias(x2);
    const V k0 = o.mul(add(x2b, g3), unit(i6[g])), k1 = o.mul(sub(x2b, g3), unit(i6[4 + g]));
    store(vec(row, g), add(u0, k0));
    store(vec(row, 8 + g), sub(u0, k0));
    store(vec(row, 4 + g), add(u1, k1));
    store(vec(row, 12 + g), sub(u1, k1));
}

// Spans of 64, 32 and 16 points on column g of a 128-point row: of the
// span-16 sums only the difference half's is reduced; its partial sums on
// the sum half are.
inline void forward_columns_128(const Lanes& o, const C17Prime* prime, int64_t* row, int g) {
    const C17Unit* f7 = prime->vec_twiddles_fwd[7];
    const C17Unit* f6 = prime->vec_twiddles_fwd[6];
    const C17Twiddle t5 = unit(prime->vec_twiddles_fwd[5][g]), t6a = unit(f6[g]), t6b = unit(f6[4 + g]);
    V u[4], d[4];
    for (int m = 0; m < 4; ++m) {
        const V x = load(vec(row, 4 * m + g)), y = load(vec(row, 4 * (m + 4) + g));
        u[m] = add(x, y);
        d[m] = o.mul(o.lazy(x, y), unit(f7[4 * m + g]));
    }
    const V r0 = o.reduce(add(o.bias(u[0]), u[2])), r1 = o.reduce(add(o.bias(u[1]), u[3]));
    const V e0 = o.mul(o.lazy(u[0], u[2]), t6a), e1 = o.mul(o.lazy(u[1], u[3]), t6b);
    const V s0 = add(d[0], d[2]), s1 = add(d[1], d[3]);
    const V h0 = o.mul(o.lazy(d[0], d[2]), t6a), h1 = o.mul(o.lazy(d[1], d[3]), t6b);
    store(vec(row, g), add(r0, r1));
    store(vec(row, 4 + g), o.mul(o.lazy(r0, r1), t5));
    store(vec(row, 8 + g), add(e0, e1));
    store(vec(row, 12 + g), o.mul(o.lazy(e0, e1), t5));
    store(vec(row, 16 + g), o.reduce(add(o.bias(s0), s1)));
    store(vec(row, 20 + g), o.mul(o.lazy(s0, s1), t5));
    store(vec(row, 24 + g), add(h0, h1));
    store(vec(row, 28 + g), o.mul(o.lazy(h0, h1), t5));
}

// Spans of 16, 32 and 64 points back: only row 0 reduced; rows 2 and 6
// lifted, row 4 taken as it is, and the span-32 results of the upper half
// lifted for the last products.
inline void inverse_columns_128(const Lanes& o, const C17Prime* prime, int64_t* row, int g) {
    const C17Unit* i7 = prime->vec_twiddles_inv[7];
    const C17Unit* i6 = prime->vec_twiddles_inv[6];
    const C17Twiddle t5 = unit(prime->vec_twiddles_inv[5][g]), t6a = unit(i6[g]), t6b = unit(i6[4 + g]);
    V x[8];
    for (int r = 0; r < 8; ++r) x[r] = load(vec(row, 4 * r + g));
    const V z0 = o.reduce(o.bias(x[0])), g1 = o.mul(o.bias(x[1]), t5);
    const V a0 = add(z0, g1), a1 = sub(z0, g1);
    const V g3 = o.mul(o.bias(x[3]), t5), x2 = o.bias(x[2]);
    const V a2 = add(x2, g3), a3 = sub(x2, g3);
    const V g5 = o.mul(o.bias(x[5]), t5);
    const V a4 = add(x[4], g5), a5 = sub(x[4], g5);
    const V g7 = o.mul(o.bias(x[7]), t5), x6 = o.bias(x[6]);
    const V a6 = add(x6, g7), a7 = sub(x6, g7);
    const V h2 = o.mul(a2, t6a), h3 = o.mul(a3, t6b), h6 = o.mul(a6, t6a), h7 = o.mul(a7, t6b);
    const V b[8] = {add(a0, h2), add(a1, h3), sub(a0, h2), sub(a1, h3),
                    o.bias(add(a4, h6)), o.bias(add(a5, h7)), o.bias(sub(a4, h6)), o.bias(sub(a5, h7))};
    for (int m = 0; m < 4; ++m) {
        const V k = o.mul(b[m + 4], unit(i7[4 * m + g]));
        store(vec(row, 4 * m + g), add(b[m], k));
        store(vec(row, 4 * (m + 4) + g), sub(b[m], k));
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
        V v[4];
        for (int i = 0; i < 4; ++i) v[i] = load(vec(row, 4 * r + i));
        forward_vectors(o, t, v);
        forward_lanes(o, t, v);
        for (int i = 0; i < 4; ++i) store(vec(row, 4 * r + i), v[i]);
    }
}

template <int K, bool Square, bool Keep, bool Hint>
[[gnu::flatten]] void fused_rows(const C17Prime* prime, int64_t* row, const int64_t* b, int64_t* keep, const void* prefetch) {
    constexpr int rows = (1 << K) / 16;
    const Lanes o(prime);
    for (int g = 0; g < 4; ++g) forward_columns<K>(o, prime, row, g);
    const RowTwiddles t = RowTwiddles::both(prime);
    const V* bv = reinterpret_cast<const V*>(b);
    if constexpr (Hint) c17_prefetch_l2(prefetch, 0);
    for (int r = 0; r < rows; ++r) {
        if constexpr (Hint)
            if (r % 2 == 0) hint_piece(prefetch, r / 2);
        V v[4];
        for (int i = 0; i < 4; ++i) v[i] = load(vec(row, 4 * r + i));
        fused_row<Square, Keep, false>(o, t, v, Square ? nullptr : bv + 4 * r, Keep ? keep + 12 * r : nullptr);
        for (int i = 0; i < 4; ++i) store(vec(row, 4 * r + i), v[i]);
    }
    for (int g = 0; g < 4; ++g) inverse_columns<K>(o, prime, row, g);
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

const C17Kernel* c17_kernel_32() { return &c17_pow2::kernel_32; }

template <>
void C17Kernel64::forward(const C17Prime* prime, int64_t* row, const void* prefetch) const {
    if (prefetch == nullptr) c17_pow2::forward_rows<6, false>(prime, row, prefetch);
    else c17_pow2::forward_rows<6, true>(prime, row, prefetch);
}
template <>
void C17Kernel64::fused_square(const C17Prime* prime, int64_t* row, int64_t* keep, const void* prefetch) const {
    c17_pow2::with_variant(keep, prefetch, [&]<bool Keep, bool Hint>() {
        c17_pow2::fused_rows<6, true, Keep, Hint>(prime, row, nullptr, keep, prefetch);
    });
}
template <>
void C17Kernel64::fused_multiply(const C17Prime* prime, int64_t* row_a, const int64_t* row_b, int64_t* keep,
                                 const void* prefetch) const {
    c17_pow2::with_variant(keep, prefetch, [&]<bool Keep, bool Hint>() {
        c17_pow2::fused_rows<6, false, Keep, Hint>(prime, row_a, row_b, keep, prefetch);
    });
}

const C17Kernel* c17_kernel_64() { return &c17_pow2::kernel_64; }

template <>
void C17Kernel128::forward(const C17Prime* prime, int64_t* row, const void* prefetch) const {
    if (prefetch == nullptr) c17_pow2::forward_rows<7, false>(prime, row, prefetch);
    else c17_pow2::forward_rows<7, true>(prime, row, prefetch);
}
template <>
void C17Kernel128::fused_square(const C17Prime* prime, int64_t* row, int64_t* keep, const void* prefetch) const {
    c17_pow2::with_variant(keep, prefetch, [&]<bool Keep, bool Hint>() {
        c17_pow2::fused_rows<7, true, Keep, Hint>(prime, row, nullptr, keep, prefetch);
    });
}
template <>
void C17Kernel128::fused_multiply(const C17Prime* prime, int64_t* row_a, const int64_t* row_b, int64_t* keep,
                                  const void* prefetch) const {
    c17_pow2::with_variant(keep, prefetch, [&]<bool Keep, bool Hint>() {
        c17_pow2::fused_rows<7, false, Keep, Hint>(prime, row_a, row_b, keep, prefetch);
    });
}

const C17Kernel* c17_kernel_128() { return &c17_pow2::kernel_128; }

KVP_C17_LIFT_STEPS_END
}  // namespace kvp
