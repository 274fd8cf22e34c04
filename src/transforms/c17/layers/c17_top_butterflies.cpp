#include "transforms/c17/layers/c17_top_butterflies.h"

#include "core/assertion.h"
#include "platform/vector/lanes.h"
#include "transforms/c17/kernels/c17_kernel_steps.h"
#include "transforms/c17/layers/c17_butterfly_steps.h"
#include "transforms/c17/layers/c17_packed_steps.h"

namespace kvp {
KVP_C17_LIFT_STEPS_BEGIN
// Named, not anonymous: the layer's files compile in batches, and nothing
// here may meet a neighbour's helpers.
namespace c17_top_detail {

using namespace c17_butterfly_detail;

// The pairs one column reads, broadcast. Radix 4: A = level n - 1 at j,
// B = level n at j, C = level n at j + N/4. Radix 8: D_m = level n at
// j + m N/8 (t[0..3]), E_0, E_1 = level n - 1 at j, j + N/8 (t[4], t[5]),
// F = level n - 2 at j (t[6]). At j = 0 only the fixed roots: t[0] = w_4
// (radix 4), t[m] = w_8^m (radix 8).
struct Pairs {
    Tw t[7];
};

template <int R>
Pairs general_pairs(const C17Pair* const* levels, int32_t n, uint64_t j) {
    Pairs w{};
    if constexpr (R == 4) {
        w.t[0] = pair_at(levels[n - 1], j);
        w.t[1] = pair_at(levels[n], j);
        w.t[2] = pair_at(levels[n], j + (uint64_t{1} << (n - 2)));
    } else {
        const uint64_t eighth = uint64_t{1} << (n - 3);
        for (uint64_t m = 0; m < 4; ++m) w.t[m] = pair_at(levels[n], j + m * eighth);
        w.t[4] = pair_at(levels[n - 1], j);
        w.t[5] = pair_at(levels[n - 1], j + eighth);
        w.t[6] = pair_at(levels[n - 2], j);
    }
    return w;
}

template <int R>
Pairs first_pairs(const C17Pair* const* levels) {
    Pairs w{};
    if constexpr (R == 4) w.t[0] = pair_at(levels[2], 1);
    else
        for (uint64_t m = 1; m < 4; ++m) w.t[m] = pair_at(levels[3], m);
    return w;
}

// One column's rows: scratch w, stored spectrum s, and the next column's
// stored rows to hint at (its own first scratch row for the last column).
template <int R, class P>
struct Rows {
    int64_t* w[R];
    P* s[R];
    const int64_t* pf[R];
};

// ---- forward ----

// Radix 4 in one sweep over the packed groups.
template <bool first>
void fwd4_column(const DArith& arith, uint64_t Q, const Pairs& t, const Rows<4, const int64_t>& c) {
    const DArith m = arith;  // a copy of its own: the stores below cannot reach it
    const Tw A = t.t[0], B = t.t[1], C = t.t[2];
    for (int r = 0; r < 4; ++r) prefetch_start(c.pf[r]);
    for (uint64_t g = 0; g < Q / 4; ++g) {
        for (int r = 0; r < 4; ++r) prefetch_group(c.pf[r], g);
        __m256d u[4][4];
        for (int r = 0; r < 4; ++r) load_group(c.s[r] + 12 * g, u[r]);
        for (int i = 0; i < 4; ++i) {
            __m256d x[4] = {u[0][i], u[1][i], u[2][i], u[3][i]};
            if constexpr (first) col0_rows4<true>(m, x, A);
            else fwd4(m, x, A, B, C);
            for (int r = 0; r < 4; ++r) lanes_store(c.w[r] + 4 * (4 * g + i), m.out(x[r]));
        }
    }
}

// Radix 8, level N: packed rows k and k + 4 into their sum and their
// difference times D_k (left as it is when `plain`), kept as doubles for
// the quartet sweeps; with `hint`, one next row is hinted at.
template <bool plain, bool hint>
void fwd_pair(const DArith& arith, uint64_t Q, int64_t* wk, int64_t* wk4, const int64_t* sk, const int64_t* sk4, Tw D,
              const int64_t* pf) {
    const DArith m = arith;  // a copy of its own: the stores below cannot reach it
    if constexpr (hint) prefetch_start(pf);
    for (uint64_t g = 0; g < Q / 4; ++g) {
        if constexpr (hint) prefetch_group(pf, g);
        __m256d a[4], b[4];
        load_group(sk + 12 * g, a);
        load_group(sk4 + 12 * g, b);
        for (int i = 0; i < 4; ++i) {
            const uint64_t v = 4 * (4 * g + i);
            const __m256d d = DArith::sub(a[i], b[i]);
            lanes_store(wk + v, DArith::add(a[i], b[i]));
            lanes_store(wk4 + v, plain ? d : m.mul(d, D));
        }
    }
}

// Levels N/2 and N/4 on a quartet, in place, two vectors a step: the
// general schedule (F, E_0, E_1), or at j = 0 with w_4 only. The first
// column's upper quartet reduces all four rows; its lower one reduces the
// difference of rows 0 and 2 before w_4's product meets it, so that no row
// passes 2p.
enum class Quartet { general, first_upper, first_lower };

template <Quartet kind, int hints>
void fwd_quartet(const DArith& arith, uint64_t Q, int64_t* const* y, const Pairs& t, const int64_t* const* pf) {
    const DArith m = arith;  // a copy of its own: the stores below cannot reach it
    const Tw F = t.t[6], E0 = t.t[4], E1 = t.t[5], r4 = t.t[2];
    for (int r = 0; r < hints; ++r) prefetch_start(pf[r]);
    for (uint64_t i = 0; i < Q / 2; ++i) {
        for (int r = 0; r < hints; ++r) c17_prefetch_l2(pf[r], static_cast<int64_t>(48 * i + 47));
        for (uint64_t u = 0; u < 2; ++u) {
            const uint64_t v = 4 * (2 * i + u);
            __m256d x[4] = {lanes_load_doubles(y[0] + v), lanes_load_doubles(y[1] + v), lanes_load_doubles(y[2] + v),
                            lanes_load_doubles(y[3] + v)};
            if constexpr (kind == Quartet::general) {
                fwd4(m, x, F, E0, E1);
            } else {
                const __m256d e0 = DArith::add(x[0], x[2]), e1 = DArith::add(x[1], x[3]);
                const __m256d f = m.mul(DArith::sub(x[1], x[3]), r4);
                const __m256d g = kind == Quartet::first_lower ? m.redb(DArith::sub(x[0], x[2]))
                                                               : DArith::sub(x[0], x[2]);
                x[0] = m.redb(DArith::add(e0, e1));
                x[1] = m.redb(DArith::sub(e0, e1));
                x[2] = DArith::add(g, f);
                x[3] = DArith::sub(g, f);
                if constexpr (kind == Quartet::first_upper) {
                    x[2] = m.redb(x[2]);
                    x[3] = m.redb(x[3]);
                }
            }
            for (int r = 0; r < 4; ++r) lanes_store(y[r] + v, m.out(x[r]));
        }
    }
}

// Six sweeps: four pair sweeps reading the packed rows, then the quartets.
// The general form hints at the next column's rows 0-3 during the upper
// quartet and 4-7 during the lower; the first column at one row per pair
// sweep and two per quartet.
template <bool first>
void fwd8_column(const DArith& m, uint64_t Q, const Pairs& t, const Rows<8, const int64_t>& c) {
    int64_t* const* w = c.w;
    const int64_t* const* s = c.s;
    if constexpr (first) {
        fwd_pair<true, true>(m, Q, w[0], w[4], s[0], s[4], t.t[0], c.pf[0]);
        for (int k = 1; k < 4; ++k) fwd_pair<false, true>(m, Q, w[k], w[k + 4], s[k], s[k + 4], t.t[k], c.pf[k]);
        fwd_quartet<Quartet::first_upper, 2>(m, Q, w, t, c.pf + 4);
        fwd_quartet<Quartet::first_lower, 2>(m, Q, w + 4, t, c.pf + 6);
    } else {
        for (int k = 0; k < 4; ++k) fwd_pair<false, false>(m, Q, w[k], w[k + 4], s[k], s[k + 4], t.t[k], nullptr);
        fwd_quartet<Quartet::general, 4>(m, Q, w, t, c.pf);
        fwd_quartet<Quartet::general, 4>(m, Q, w + 4, t, c.pf + 4);
    }
}

// ---- inverse ----

// Radix 4 in one sweep; every result canonical, packed and streamed.
template <bool first>
void inv4_column(const DArith& arith, uint64_t Q, const Pairs& t, const Rows<4, int64_t>& c) {
    const DArith m = arith;  // a copy of its own: the stores below cannot reach it
    const Tw A = t.t[0], B = t.t[1], C = t.t[2];
    for (uint64_t g = 0; g < Q / 4; ++g) {
        __m256i y[4][4];
        for (int i = 0; i < 4; ++i) {
            const uint64_t v = 4 * (4 * g + i);
            __m256d x[4] = {m.in(lanes_load(c.w[0] + v)), m.in(lanes_load(c.w[1] + v)), m.in(lanes_load(c.w[2] + v)),
                            m.in(lanes_load(c.w[3] + v))};
            if constexpr (first) col0_rows4<false>(m, x, A);
            else inv4(m, x, A, B, C);
            for (int r = 0; r < 4; ++r) y[r][i] = m.nm(x[r]);
        }
        for (int r = 0; r < 4; ++r) c17_stream_packed(c.s[r] + 12 * g, y[r][0], y[r][1], y[r][2], y[r][3]);
    }
}

// Levels N/4 and N/2 on a quartet of stored lanes, two vectors a step,
// left as doubles for the pair sweeps.
template <bool first>
void inv_quartet(const DArith& arith, uint64_t Q, int64_t* const* y, const Pairs& t) {
    const DArith m = arith;  // a copy of its own: the stores below cannot reach it
    const Tw F = t.t[6], E0 = t.t[4], E1 = t.t[5], r4 = t.t[2];
    for (uint64_t i = 0; i < Q / 2; ++i)
        for (uint64_t u = 0; u < 2; ++u) {
            const uint64_t v = 4 * (2 * i + u);
            __m256d x[4] = {m.in(lanes_load(y[0] + v)), m.in(lanes_load(y[1] + v)), m.in(lanes_load(y[2] + v)),
                            m.in(lanes_load(y[3] + v))};
            if constexpr (first) col0_rows4<false>(m, x, r4);
            else inv4(m, x, F, E0, E1);
            for (int r = 0; r < 4; ++r) lanes_store(y[r] + v, x[r]);
        }
}

// Level N: rows k and k + 4 as b + c D_k and b - c D_k (c itself when
// `plain`), canonical, packed and streamed.
template <bool plain>
void inv_pair(const DArith& arith, uint64_t Q, const int64_t* wk, const int64_t* wk4, int64_t* dk, int64_t* dk4,
              Tw D) {
    const DArith m = arith;  // a copy of its own: the stores below cannot reach it
    for (uint64_t g = 0; g < Q / 4; ++g) {
        __m256i lo[4], hi[4];
        for (int i = 0; i < 4; ++i) {
            const uint64_t v = 4 * (4 * g + i);
            const __m256d b = lanes_load_doubles(wk + v), c = lanes_load_doubles(wk4 + v);
            const __m256d h = plain ? c : m.mul(c, D);
            lo[i] = m.nm(DArith::add(b, h));
            hi[i] = m.nm(DArith::sub(b, h));
        }
        c17_stream_packed(dk + 12 * g, lo[0], lo[1], lo[2], lo[3]);
        c17_stream_packed(dk4 + 12 * g, hi[0], hi[1], hi[2], hi[3]);
    }
}

template <bool first>
void inv8_column(const DArith& m, uint64_t Q, const Pairs& t, const Rows<8, int64_t>& c) {
    inv_quartet<first>(m, Q, c.w, t);
    inv_quartet<first>(m, Q, c.w + 4, t);
    inv_pair<first>(m, Q, c.w[0], c.w[4], c.s[0], c.s[4], t.t[0]);
    for (int k = 1; k < 4; ++k) inv_pair<false>(m, Q, c.w[k], c.w[k + 4], c.s[k], c.s[k + 4], t.t[k]);
}

// ---- the column loop ----

template <int R, bool forward, bool first, class P>
void column(const DArith& m, uint64_t Q, const Pairs& t, const Rows<R, P>& c) {
    if constexpr (forward) {
        if constexpr (R == 4) fwd4_column<first>(m, Q, t, c);
        else fwd8_column<first>(m, Q, t, c);
    } else {
        if constexpr (R == 4) inv4_column<first>(m, Q, t, c);
        else inv8_column<first>(m, Q, t, c);
    }
}

template <int R, bool forward, class P>
void top(const C17Prime* rec, const C17Plan* plan, uint64_t count, int64_t* scratch, uint64_t sp, uint64_t sc,
         P* packed, uint64_t pp, uint64_t pc, int32_t n, uint64_t first_col, uint64_t col_step) {
    // The layers never ask for a lone column 0: a count that small is a miscount.
    if (first_col == 0 && count < 2)
        assertion_failure(invalid_function_parameters_text, "Code 17 top levels", "one column from column 0");
    const DArith m(rec);
    const uint64_t Q = plan->row_vecs;
    const C17Pair* const* levels = pair_levels<forward>(rec);
    for (uint64_t k = 0; k < count; ++k) {
        Rows<R, P> c;
        const bool last = k + 1 == count;
        for (int r = 0; r < R; ++r) {
            c.w[r] = scratch + 4 * (k * sc + r * sp);
            c.s[r] = packed + 4 * (k * pc + r * pp);
            c.pf[r] = last ? scratch + 4 * k * sc : packed + 4 * ((k + 1) * pc + r * pp);
        }
        if (k == 0 && first_col == 0) column<R, forward, true>(m, Q, first_pairs<R>(levels), c);
        else column<R, forward, false>(m, Q, general_pairs<R>(levels, n, first_col + k * col_step), c);
    }
}

}  // namespace c17_top_detail

void c17_radix4_fwd_top(const C17Prime* rec, const C17Plan* plan, uint64_t count, int64_t* scratch,
                        uint64_t scratch_point_stride, uint64_t scratch_col_stride, const int64_t* packed,
                        uint64_t packed_point_stride, uint64_t packed_col_stride, int32_t log_n, uint64_t first_col,
                        uint64_t col_step) {
    c17_top_detail::top<4, true>(rec, plan, count, scratch, scratch_point_stride, scratch_col_stride, packed,
                                 packed_point_stride, packed_col_stride, log_n, first_col, col_step);
}
void c17_radix8_fwd_top(const C17Prime* rec, const C17Plan* plan, uint64_t count, int64_t* scratch,
                        uint64_t scratch_point_stride, uint64_t scratch_col_stride, const int64_t* packed,
                        uint64_t packed_point_stride, uint64_t packed_col_stride, int32_t log_n, uint64_t first_col,
                        uint64_t col_step) {
    c17_top_detail::top<8, true>(rec, plan, count, scratch, scratch_point_stride, scratch_col_stride, packed,
                                 packed_point_stride, packed_col_stride, log_n, first_col, col_step);
}
void c17_radix4_inv_top(const C17Prime* rec, const C17Plan* plan, uint64_t count, int64_t* scratch,
                        uint64_t scratch_point_stride, uint64_t scratch_col_stride, int64_t* packed,
                        uint64_t packed_point_stride, uint64_t packed_col_stride, int32_t log_n, uint64_t first_col,
                        uint64_t col_step) {
    c17_top_detail::top<4, false>(rec, plan, count, scratch, scratch_point_stride, scratch_col_stride, packed,
                                  packed_point_stride, packed_col_stride, log_n, first_col, col_step);
}
void c17_radix8_inv_top(const C17Prime* rec, const C17Plan* plan, uint64_t count, int64_t* scratch,
                        uint64_t scratch_point_stride, uint64_t scratch_col_stride, int64_t* packed,
                        uint64_t packed_point_stride, uint64_t packed_col_stride, int32_t log_n, uint64_t first_col,
                        uint64_t col_step) {
    c17_top_detail::top<8, false>(rec, plan, count, scratch, scratch_point_stride, scratch_col_stride, packed,
                                  packed_point_stride, packed_col_stride, log_n, first_col, col_step);
}

KVP_C17_LIFT_STEPS_END
}  // namespace kvp
