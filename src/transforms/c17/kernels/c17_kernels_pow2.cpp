#include "transforms/c17/kernels/c17_kernels_pow2.h"

#include <immintrin.h>

#include "transforms/c17/kernels/c17_kernel_steps.h"

namespace kvp {

// Named, not anonymous: the layer compiles its files in batches.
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
    V reduce(V u) const { return c17_reduce_balanced(k, u); }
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
void forward_32(const C17Prime* prime, int64_t* row, const void* prefetch) {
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
void fused_32(const C17Prime* prime, int64_t* row, const int64_t* b, int64_t* keep, const void* prefetch) {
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

constinit const C17Kernel32 kernel_32{};

}  // namespace c17_pow2

void C17Kernel32::forward(const C17Prime* prime, int64_t* row, const void* prefetch) const {
    if (prefetch == nullptr) c17_pow2::forward_32<false>(prime, row, prefetch);
    else c17_pow2::forward_32<true>(prime, row, prefetch);
}
void C17Kernel32::fused_square(const C17Prime* prime, int64_t* row, int64_t* keep, const void* prefetch) const {
    c17_pow2::with_variant(keep, prefetch, [&]<bool Keep, bool Hint>() {
        c17_pow2::fused_32<true, Keep, Hint>(prime, row, nullptr, keep, prefetch);
    });
}
void C17Kernel32::fused_multiply(const C17Prime* prime, int64_t* row_a, const int64_t* row_b, int64_t* keep,
                                 const void* prefetch) const {
    c17_pow2::with_variant(keep, prefetch, [&]<bool Keep, bool Hint>() {
        c17_pow2::fused_32<false, Keep, Hint>(prime, row_a, row_b, keep, prefetch);
    });
}

const C17Kernel* c17_kernel_32() { return &c17_pow2::kernel_32; }

}  // namespace kvp
