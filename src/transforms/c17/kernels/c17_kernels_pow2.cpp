#include "transforms/c17/kernels/c17_kernels_pow2.h"

#include <immintrin.h>

#include "transforms/c17/tables/c17_lanes.h"
#include "transforms/c17/tables/c17_prime_records.h"
#include "transforms/pending_algorithm.h"

namespace kvp {

namespace {

using V = __m256i;

// A twiddle and its quotient, both in four lanes.
struct Twiddle {
    V w;
    V q;
};

inline V load(const void* at) { return _mm256_load_si256(static_cast<const V*>(at)); }
inline void store(void* at, V v) { _mm256_store_si256(static_cast<V*>(at), v); }
inline Twiddle unit(const C17Unit& u) { return {load(u.value), load(u.quotient)}; }
inline Twiddle broadcast(const C17Pair& p) {
    return {_mm256_set1_epi64x(static_cast<int64_t>(p.value)), _mm256_set1_epi64x(static_cast<int64_t>(p.quotient))};
}
inline void hint(const void* base, int offset) {
    _mm_prefetch(static_cast<const char*>(base) + offset, _MM_HINT_T1);
}
// The hints of one 192-byte piece of a packed row: every 64-byte line of it,
// whether the row sits on the 64- or only on the 32-byte grid.
inline void hint_piece(const void* base, int piece) {
    const int at = 192 * piece;
    hint(base, at + 31);
    hint(base, at + 95);
    hint(base, at + 127);
    hint(base, at + 191);
}

inline V add(V a, V b) { return _mm256_add_epi64(a, b); }
inline V sub(V a, V b) { return _mm256_sub_epi64(a, b); }

// The lane steps over one prime, with the prime's vectors loaded once.
struct Lanes {
    C17Lanes k;
    V p7;

    explicit Lanes(const C17Prime* prime)
        : k(C17Lanes::load(prime->prime_x4)), p7(_mm256_sub_epi64(k.p_times_8, k.p)) {}

    V bias(V a) const { return add(a, k.p_times_8); }
    // a - b lifted by 8p, the form every difference takes into a product.
    V lazy(V a, V b) const { return sub(bias(a), b); }
    V mul(V u, Twiddle t) const { return c17_mul_twiddle(k, u, t.w, t.q); }
    // u of [0, 16p] to its balanced residue.
    V reduce(V u) const { return c17_reduce_balanced(k, u); }
    // The same plus 8p: non-negative for a following product.
    V reduce_up(V u) const { return add(c17_reduce(k, u), p7); }
    // A lazy value of [-8p, 8p) to its residue in [0, p).
    V residue(V x) const { return c17_normalize(k, c17_reduce_balanced(k, bias(x))); }
    // x * y for u = 8p + x and a residue y, the quotient of y formed here.
    V mul_residue(V u, V y) const { return c17_mul_twiddle(k, u, y, c17_twiddle_quotient(k, y)); }
};

// The twiddles of the levels inside a row of 16 points, loaded once a call.
struct RowTwiddles {
    Twiddle f3, f4a, f4b, iota;
    Twiddle i3, i4a, i4b, iota_inv;

    static RowTwiddles forward_only(const C17Prime* prime) {
        RowTwiddles t;
        t.f3 = unit(prime->vec_twiddles_fwd[3][0]);
        t.f4a = unit(prime->vec_twiddles_fwd[4][0]);
        t.f4b = unit(prime->vec_twiddles_fwd[4][1]);
        t.iota = broadcast(prime->pair_twiddles_fwd[2][1]);
        return t;
    }
    static RowTwiddles both(const C17Prime* prime) {
        RowTwiddles t = forward_only(prime);
        t.i3 = unit(prime->vec_twiddles_inv[3][0]);
        t.i4a = unit(prime->vec_twiddles_inv[4][0]);
        t.i4b = unit(prime->vec_twiddles_inv[4][1]);
        t.iota_inv = broadcast(prime->pair_twiddles_inv[2][1]);
        return t;
    }
};

// Lane l of c[j] becomes lane j of r[l].
inline void transpose4x4(V (&r)[4]) {
    const V lo02 = _mm256_permute2x128_si256(r[0], r[2], 0x20);
    const V lo13 = _mm256_permute2x128_si256(r[1], r[3], 0x20);
    const V hi02 = _mm256_permute2x128_si256(r[0], r[2], 0x31);
    const V hi13 = _mm256_permute2x128_si256(r[1], r[3], 0x31);
    r[0] = _mm256_unpacklo_epi64(lo02, lo13);
    r[1] = _mm256_unpackhi_epi64(lo02, lo13);
    r[2] = _mm256_unpacklo_epi64(hi02, hi13);
    r[3] = _mm256_unpackhi_epi64(hi02, hi13);
}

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
// stays transposed. Nothing reduced.
inline void forward_lanes(const Lanes& o, const RowTwiddles& t, V (&v)[4]) {
    transpose4x4(v);
    const V h = o.mul(o.lazy(v[1], v[3]), t.iota);
    const V s02 = add(v[0], v[2]), d02 = sub(v[0], v[2]), s13 = add(v[1], v[3]);
    v[0] = add(s02, s13);
    v[1] = sub(s02, s13);
    v[2] = add(d02, h);
    v[3] = sub(d02, h);
}

// The inverse of forward_lanes, transposing back. Nothing reduced.
inline void inverse_lanes(const Lanes& o, const RowTwiddles& t, V (&v)[4]) {
    const V a = add(v[0], v[1]), b = add(v[2], v[3]), d = sub(v[0], v[1]);
    const V h = o.mul(o.lazy(v[2], v[3]), t.iota_inv);
    v[0] = add(a, b);
    v[2] = sub(a, b);
    v[1] = add(d, h);
    v[3] = sub(d, h);
    transpose4x4(v);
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
inline void pointwise(const Lanes& o, V (&v)[4], const V* b, V* keep) {
    V y[4];
    for (int i = 0; i < 4; ++i) y[i] = o.residue(Square ? v[i] : load(b + i));
    if constexpr (Keep) {
        const C17Packed48 packed = c17_pack48(y[0], y[1], y[2], y[3]);
        for (int u = 0; u < 3; ++u) _mm256_stream_si256(keep + u, packed.w[u]);
    }
    for (int i = 0; i < 4; ++i) v[i] = o.mul_residue(o.bias(Square ? y[i] : v[i]), y[i]);
}

// What the fused slots do to one row of the block between the levels across
// rows: the last forward levels, the pointwise step and the first inverse
// levels. Row 0 of the 32-point block comes as unreduced sums.
template <bool Square, bool Keep, bool Sums>
inline void fused_row(const Lanes& o, const RowTwiddles& t, V (&v)[4], const V* b, V* keep) {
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
        hint(prefetch, 0);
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
    V* kv = reinterpret_cast<V*>(keep);
    Row32 r;
    r.load_from(row);
    forward_span4_32(o, prime, r);
    fused_row<Square, Keep, true>(o, t, r.v[0], bv, kv);
    fused_row<Square, Keep, false>(o, t, r.v[1], Square ? nullptr : bv + 4, Keep ? kv + 3 : nullptr);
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

}  // namespace

namespace c17_pow2 {

void UnwrittenSlots::forward_f(const C17Prime*, int64_t*, int64_t*) const {
    throw_not_available("C17Kernel::forward_f()", "Code 17 Experiment");
}
void UnwrittenSlots::inverse_fsqr(const C17Prime*, int64_t*, const int64_t*, const void*) const {
    throw_not_available("C17Kernel::inverse_fsqr()", "Code 17 Experiment");
}
void UnwrittenSlots::inverse_fmul(const C17Prime*, int64_t*, int64_t*, const int64_t*, const int64_t*, const void*,
                                  const void*) const {
    throw_not_available("C17Kernel::inverse_fmul()", "Code 17 Experiment");
}
void UnwrittenSlots::mul_rf_x(const C17Prime*, int64_t*, int64_t*, const int64_t*, const void*) const {
    throw_not_available("C17Kernel::mul_rf_x()", "Code 17 Experiment");
}

}  // namespace c17_pow2

void C17Kernel32::forward(const C17Prime* prime, int64_t* row, const void* prefetch) const {
    if (prefetch == nullptr) forward_32<false>(prime, row, prefetch);
    else forward_32<true>(prime, row, prefetch);
}
void C17Kernel32::fused_square(const C17Prime* prime, int64_t* row, int64_t* keep, const void* prefetch) const {
    with_variant(keep, prefetch, [&]<bool Keep, bool Hint>() {
        fused_32<true, Keep, Hint>(prime, row, nullptr, keep, prefetch);
    });
}
void C17Kernel32::fused_multiply(const C17Prime* prime, int64_t* row_a, const int64_t* row_b, int64_t* keep,
                                 const void* prefetch) const {
    with_variant(keep, prefetch, [&]<bool Keep, bool Hint>() {
        fused_32<false, Keep, Hint>(prime, row_a, row_b, keep, prefetch);
    });
}

const C17Kernel* c17_kernel_32() { return &kernel_32; }

}  // namespace kvp
