#include "transforms/c17/layers/c17_packed_butterflies.h"

#include "platform/vector/lanes.h"
#include "transforms/c17/kernels/c17_kernel_steps.h"
#include "transforms/c17/layers/c17_butterfly_steps.h"
#include "transforms/c17/layers/c17_packed_steps.h"
#include "transforms/c17/tables/c17_kernel.h"
#include "transforms/c17/tables/c17_tables.h"

namespace kvp {
// Named, not anonymous: the layer's files compile in batches, and nothing
// here may meet a neighbour's helpers.
namespace c17_packed_detail {

using namespace c17_butterfly_detail;

// The units of level `level` serving column `col`: vector v reads unit v.
inline const C17Unit* column_units(const C17Unit* level, uint64_t col, uint64_t Q) { return level + col * Q; }

// Radix 4, one column: every group read packed, both levels, stored to the
// working rows. The schedule is the layers' forward radix-4 one, so it
// gives their residues; only the inputs differ (canonical, unpacked here).
void fwd_load4(const DArith& arith, const C17Unit* const* levels, uint64_t Q, int32_t e, uint64_t f,
               int64_t* const (&w)[4], const int64_t* const (&s)[4], const int64_t* const (&pf)[4]) {
    const DArith m = arith;  // a copy of its own: the stores below cannot reach it
    const C17Unit* a = column_units(levels[e], f, Q);
    const C17Unit* b = column_units(levels[e], f + (uint64_t{1} << (e - 2)), Q);
    const C17Unit* c = column_units(levels[e - 1], f, Q);
    for (int r = 0; r < 4; ++r) prefetch_start(pf[r]);
    for (uint64_t g = 0; g < Q / 4; ++g) {
        for (int r = 0; r < 4; ++r) prefetch_group(pf[r], g);
        __m256d u[4][4];
        for (int r = 0; r < 4; ++r) load_group(s[r] + 12 * g, u[r]);
        for (int i = 0; i < 4; ++i) {
            const uint64_t v = 4 * g + i;
            __m256d x[4] = {u[0][i], u[1][i], u[2][i], u[3][i]};
            fwd4(m, x, unit_at(c + v), unit_at(a + v), unit_at(b + v));
            for (int r = 0; r < 4; ++r) lanes_store(w[r] + 4 * v, m.out(x[r]));
        }
    }
}

// Radix 4 inverse, one column: x0 is not reduced before the sums, each
// result is the canonical residue of its whole sum, packed and streamed.
void inv_store4(const DArith& arith, const C17Unit* const* levels, uint64_t Q, int32_t e, uint64_t f,
                const int64_t* const (&w)[4], int64_t* const (&d)[4]) {
    const DArith m = arith;  // a copy of its own: the stores below cannot reach it
    const C17Unit* a = column_units(levels[e], f, Q);
    const C17Unit* b = column_units(levels[e], f + (uint64_t{1} << (e - 2)), Q);
    const C17Unit* c = column_units(levels[e - 1], f, Q);
    for (uint64_t g = 0; g < Q / 4; ++g) {
        __m256i y[4][4];
        for (int i = 0; i < 4; ++i) {
            const uint64_t v = 4 * g + i;
            // Every input is within 8p: each is converted once, as the integer form lifts it.
            const __m256d x0 = m.in(lanes_load(w[0] + 4 * v)), x1 = m.in(lanes_load(w[1] + 4 * v));
            const __m256d x2 = m.in(lanes_load(w[2] + 4 * v)), x3 = m.in(lanes_load(w[3] + 4 * v));
            const Tw C = unit_at(c + v);
            const __m256d t1 = m.mul(x1, C), t3 = m.mul(x3, C);
            const __m256d sa = m.mul(DArith::add(x2, t3), unit_at(a + v));
            const __m256d sb = m.mul(DArith::sub(x2, t3), unit_at(b + v));
            const __m256d p0 = DArith::add(x0, t1), p1 = DArith::sub(x0, t1);
            y[0][i] = m.nm(DArith::add(p0, sa));
            y[2][i] = m.nm(DArith::sub(p0, sa));
            y[1][i] = m.nm(DArith::add(p1, sb));
            y[3][i] = m.nm(DArith::sub(p1, sb));
        }
        for (int r = 0; r < 4; ++r) c17_stream_packed(d[r] + 12 * g, y[r][0], y[r][1], y[r][2], y[r][3]);
    }
}

// What a two-row pass leaves in its working rows: the doubles the next pass
// of the same column reads back (the rows are this column's own until its
// last pass), stored lanes, or stored lanes with the sum reduced where the
// pass ends a row's levels.
enum class Out { doubles, lanes, lanes_reduced };

// A forward two-row pass over whole rows: (x, y) -> (x + y, (x - y) t).
// Packed passes read both rows from the packed block; the others read the
// doubles an earlier pass left and prefetch one next row.
template <bool packed, Out out>
void fwd_pass(const DArith& arith, uint64_t Q, int64_t* wi, int64_t* wj, const int64_t* si, const int64_t* sj,
              const C17Unit* t, const int64_t* pf) {
    const DArith m = arith;  // a copy of its own: the stores below cannot reach it
    if constexpr (!packed) prefetch_start(pf);
    for (uint64_t g = 0; g < Q / 4; ++g) {
        __m256d a[4], b[4];
        if constexpr (packed) {
            load_group(si + 12 * g, a);
            load_group(sj + 12 * g, b);
        } else {
            prefetch_group(pf, g);
            for (int i = 0; i < 4; ++i) {
                a[i] = lanes_load_doubles(wi + 4 * (4 * g + i));
                b[i] = lanes_load_doubles(wj + 4 * (4 * g + i));
            }
        }
        for (int i = 0; i < 4; ++i) {
            const uint64_t v = 4 * g + i;
            const __m256d hi = m.mul(DArith::sub(a[i], b[i]), unit_at(t + v));
            const __m256d lo = DArith::add(a[i], b[i]);
            if constexpr (out == Out::doubles) {
                lanes_store(wi + 4 * v, lo);
                lanes_store(wj + 4 * v, hi);
            } else {
                lanes_store(wi + 4 * v, m.out(out == Out::lanes_reduced ? m.redb(lo) : lo));
                lanes_store(wj + 4 * v, m.out(hi));
            }
        }
    }
}

// An inverse two-row pass: (x, y) -> (x + y t, x - y t), from stored lanes
// (each row's first pass; every input is within 8p) or an earlier pass's
// doubles, into doubles or as canonical residues streamed into the packed
// rows.
template <bool lanes_in, bool packed>
void inv_pass(const DArith& arith, uint64_t Q, int64_t* wi, int64_t* wj, int64_t* di, int64_t* dj, const C17Unit* t) {
    const DArith m = arith;  // a copy of its own: the stores below cannot reach it
    for (uint64_t g = 0; g < Q / 4; ++g) {
        __m256i lo_r[4], hi_r[4];
        for (int i = 0; i < 4; ++i) {
            const uint64_t v = 4 * g + i;
            const __m256d x = lanes_in ? m.in(lanes_load(wi + 4 * v)) : lanes_load_doubles(wi + 4 * v);
            const __m256d y =
                m.mul(lanes_in ? m.in(lanes_load(wj + 4 * v)) : lanes_load_doubles(wj + 4 * v), unit_at(t + v));
            const __m256d lo = DArith::add(x, y), hi = DArith::sub(x, y);
            if constexpr (packed) {
                lo_r[i] = m.nm(lo);
                hi_r[i] = m.nm(hi);
            } else {
                lanes_store(wi + 4 * v, lo);
                lanes_store(wj + 4 * v, hi);
            }
        }
        if constexpr (packed) {
            c17_stream_packed(di + 12 * g, lo_r[0], lo_r[1], lo_r[2], lo_r[3]);
            c17_stream_packed(dj + 12 * g, hi_r[0], hi_r[1], hi_r[2], hi_r[3]);
        }
    }
}

// The twiddle columns of a radix-8 column at index f: level e at f + t 2^(e-3),
// level e - 1 at f and f + 2^(e-3), level e - 2 at f.
struct Column8 {
    const C17Unit* A[4];
    const C17Unit* B0;
    const C17Unit* B1;
    const C17Unit* C;
    Column8(const C17Unit* const* levels, uint64_t Q, int32_t e, uint64_t f) {
        const uint64_t h = uint64_t{1} << (e - 3);
        for (uint64_t t = 0; t < 4; ++t) A[t] = column_units(levels[e], f + t * h, Q);
        B0 = column_units(levels[e - 1], f, Q);
        B1 = column_units(levels[e - 1], f + h, Q);
        C = column_units(levels[e - 2], f, Q);
    }
};

// Radix 8 as twelve two-row passes. The sum of all eight inputs reaches row
// 0 unreduced before pass 8: canonical inputs keep it below 8p.
void fwd_load8(const DArith& m, const C17Unit* const* levels, uint64_t Q, int32_t e, uint64_t f,
               int64_t* const (&w)[8], const int64_t* const (&s)[8], const int64_t* const (&pf)[8]) {
    const Column8 c(levels, Q, e, f);
    const C17Unit* const(&A)[4] = c.A;
    const C17Unit *B0 = c.B0, *B1 = c.B1, *C = c.C;
    constexpr Out dbl = Out::doubles, lanes = Out::lanes, reduced = Out::lanes_reduced;
    fwd_pass<true, dbl>(m, Q, w[0], w[4], s[0], s[4], A[0], nullptr);
    fwd_pass<true, dbl>(m, Q, w[2], w[6], s[2], s[6], A[2], nullptr);
    fwd_pass<false, dbl>(m, Q, w[0], w[2], nullptr, nullptr, B0, pf[0]);
    fwd_pass<false, dbl>(m, Q, w[4], w[6], nullptr, nullptr, B0, pf[1]);
    fwd_pass<true, dbl>(m, Q, w[1], w[5], s[1], s[5], A[1], nullptr);
    fwd_pass<true, dbl>(m, Q, w[3], w[7], s[3], s[7], A[3], nullptr);
    fwd_pass<false, dbl>(m, Q, w[1], w[3], nullptr, nullptr, B1, pf[2]);
    fwd_pass<false, reduced>(m, Q, w[0], w[1], nullptr, nullptr, C, pf[3]);
    fwd_pass<false, lanes>(m, Q, w[2], w[3], nullptr, nullptr, C, pf[4]);
    fwd_pass<false, dbl>(m, Q, w[5], w[7], nullptr, nullptr, B1, pf[5]);
    fwd_pass<false, reduced>(m, Q, w[4], w[5], nullptr, nullptr, C, pf[6]);
    fwd_pass<false, lanes>(m, Q, w[6], w[7], nullptr, nullptr, C, pf[7]);
}

// The mirror; rows 0 and 4 take every product of their chain before the
// first reduction, which the input bounds (|x0| <= 5p, |x4| <= 6p) allow.
void inv_store8(const DArith& m, const C17Unit* const* levels, uint64_t Q, int32_t e, uint64_t f,
                int64_t* const (&w)[8], int64_t* const (&d)[8]) {
    const Column8 c(levels, Q, e, f);
    const C17Unit* const(&A)[4] = c.A;
    const C17Unit *B0 = c.B0, *B1 = c.B1, *C = c.C;
    inv_pass<true, false>(m, Q, w[0], w[1], nullptr, nullptr, C);
    inv_pass<true, false>(m, Q, w[2], w[3], nullptr, nullptr, C);
    inv_pass<false, false>(m, Q, w[0], w[2], nullptr, nullptr, B0);
    inv_pass<false, false>(m, Q, w[1], w[3], nullptr, nullptr, B1);
    inv_pass<true, false>(m, Q, w[4], w[5], nullptr, nullptr, C);
    inv_pass<true, false>(m, Q, w[6], w[7], nullptr, nullptr, C);
    inv_pass<false, false>(m, Q, w[4], w[6], nullptr, nullptr, B0);
    inv_pass<false, true>(m, Q, w[0], w[4], d[0], d[4], A[0]);
    inv_pass<false, true>(m, Q, w[2], w[6], d[2], d[6], A[2]);
    inv_pass<false, false>(m, Q, w[5], w[7], nullptr, nullptr, B1);
    inv_pass<false, true>(m, Q, w[1], w[5], d[1], d[5], A[1]);
    inv_pass<false, true>(m, Q, w[3], w[7], d[3], d[7], A[3]);
}

template <int R>
void fwd_load_column(const DArith& m, const C17Unit* const* levels, uint64_t Q, int32_t e, uint64_t f,
                     int64_t* const (&w)[R], const int64_t* const (&s)[R], const int64_t* const (&pf)[R]) {
    if constexpr (R == 4) fwd_load4(m, levels, Q, e, f, w, s, pf);
    else fwd_load8(m, levels, Q, e, f, w, s, pf);
}
template <int R>
void inv_store_column(const DArith& m, const C17Unit* const* levels, uint64_t Q, int32_t e, uint64_t f,
                      int64_t* const (&w)[R], int64_t* const (&d)[R]) {
    if constexpr (R == 4) inv_store4(m, levels, Q, e, f, w, d);
    else inv_store8(m, levels, Q, e, f, w, d);
}

template <int R>
void fwd_load(const C17Prime* record, const C17Plan* plan, uint64_t count, int64_t* W, uint64_t w_row, uint64_t w_col,
              const int64_t* S, uint64_t s_row, uint64_t s_col, int32_t e, uint64_t f, uint64_t f_step) {
    const DArith m(record);
    const C17Unit* const* levels = record->vec_twiddles_fwd + plan->row_log;
    for (uint64_t j = 0; j < count; ++j) {
        int64_t* w[R];
        const int64_t* s[R];
        const int64_t* pf[R];
        // The last column has no next one: its hints fall on its own first working row.
        const bool last = j + 1 == count;
        for (int r = 0; r < R; ++r) {
            w[r] = W + 4 * (j * w_col + r * w_row);
            s[r] = S + 4 * (j * s_col + r * s_row);
            pf[r] = last ? W + 4 * j * w_col : S + 4 * ((j + 1) * s_col + r * s_row);
        }
        fwd_load_column<R>(m, levels, plan->row_vecs, e, f + j * f_step, w, s, pf);
    }
}

template <int R>
void inv_store(const C17Prime* record, const C17Plan* plan, uint64_t count, int64_t* W, uint64_t w_row, uint64_t w_col,
               int64_t* S, uint64_t s_row, uint64_t s_col, int32_t e, uint64_t f, uint64_t f_step) {
    const DArith m(record);
    const C17Unit* const* levels = record->vec_twiddles_inv + plan->row_log;
    for (uint64_t j = 0; j < count; ++j) {
        int64_t* w[R];
        int64_t* d[R];
        for (int r = 0; r < R; ++r) {
            w[r] = W + 4 * (j * w_col + r * w_row);
            d[r] = S + 4 * (j * s_col + r * s_row);
        }
        inv_store_column<R>(m, levels, plan->row_vecs, e, f + j * f_step, w, d);
    }
}

constexpr int32_t log2_of(int R) { return R == 4 ? 2 : 3; }

// Packed row r of prime i in block b of a leaf's blocks.
inline uint64_t leaf_row(const C17Plan* plan, int R, uint64_t b, int r, uint64_t i) {
    return 4 * ((b * R + r) * plan->packed_row + i * plan->packed_prime);
}

template <int R>
void fwd_leaf(const C17Tables* tables, const C17Plan* plan, uint64_t n, int64_t* w, int64_t* x) {
    const uint64_t primes = tables->prime_count;
    for (uint64_t b = 0; b < n; ++b)
        for (uint64_t i = 0; i < primes; ++i) {
            const C17Prime* record = tables->records + i;
            const DArith m(record);
            // The same rows of the next prime, or of the next block's first; the work rows at the very end.
            const bool last_prime = i + 1 == primes, last = last_prime && b + 1 == n;
            const uint64_t nb = last_prime ? b + 1 : b, ni = last_prime ? 0 : i + 1;
            int64_t* rows[R];
            const int64_t* src[R];
            const int64_t* pf[R];
            for (int r = 0; r < R; ++r) {
                rows[r] = w + 4 * r * plan->prime_stride;
                src[r] = x + leaf_row(plan, R, b, r, i);
                pf[r] = last ? rows[r] : x + leaf_row(plan, R, nb, r, ni);
            }
            fwd_load_column<R>(m, record->vec_twiddles_fwd + plan->row_log, plan->row_vecs, log2_of(R), 0, rows, src,
                               pf);
            for (int r = 0; r < R; ++r) plan->kernel->forward_f(record, rows[r], x + leaf_row(plan, R, b, r, i));
        }
}

// Where a leaf's slot call reads (word offset of its packed row) and where
// the call after it reads; none after the very last call.
struct LeafStep {
    uint64_t at, next;
    bool last;
};

// The inverse leaves' one walk: block after block, prime after prime, the
// slot on each of the R rows (the hints running on in visiting order: next
// row, next prime, next block), then the inverse levels 2 or 3 at column 0
// into D. `slot(record, row, step)` fills working row r, which starts at
// W + r * `prime_stride`.
template <int R, class Slot>
void inverse_leaf(const C17Tables* tables, const C17Plan* plan, uint64_t n, int64_t* W, int64_t* D, Slot slot) {
    const uint64_t primes = tables->prime_count;
    for (uint64_t b = 0; b < n; ++b)
        for (uint64_t i = 0; i < primes; ++i) {
            const C17Prime* record = tables->records + i;
            int64_t* rows[R];
            int64_t* dst[R];
            for (int r = 0; r < R; ++r) {
                rows[r] = W + 4 * r * plan->prime_stride;
                dst[r] = D + leaf_row(plan, R, b, r, i);
            }
            for (int r = 0; r < R; ++r) {
                LeafStep step{leaf_row(plan, R, b, r, i), 0, false};
                if (r + 1 < R) step.next = leaf_row(plan, R, b, r + 1, i);
                else if (i + 1 < primes) step.next = leaf_row(plan, R, b, 0, i + 1);
                else if (b + 1 < n) step.next = leaf_row(plan, R, b + 1, 0, 0);
                else step.last = true;
                slot(record, rows[r], step);
            }
            inv_store_column<R>(DArith(record), record->vec_twiddles_inv + plan->row_log, plan->row_vecs, log2_of(R),
                                0, rows, dst);
        }
}

// After the very last row the hints fall on the work area, which is in cache.
template <int R>
void square_leaf(const C17Tables* tables, const C17Plan* plan, uint64_t n, int64_t* W, int64_t* D, const int64_t* S) {
    inverse_leaf<R>(tables, plan, n, W, D, [&](const C17Prime* record, int64_t* row, const LeafStep& s) {
        plan->kernel->inverse_fsqr(record, row, S + s.at, s.last ? W : S + s.next);
    });
}

// Row r's scratch is working row r + 1, which the next call rebuilds as its
// row; the last row's is the work point after the block. Every row of a
// prime is read before the store writes first, so second may be first.
template <int R>
void mul_leaf(const C17Tables* tables, const C17Plan* plan, uint64_t n, int64_t* W, int64_t* first,
              const int64_t* second) {
    const uint64_t V = 4 * plan->prime_stride;
    inverse_leaf<R>(tables, plan, n, W, first, [&](const C17Prime* record, int64_t* row, const LeafStep& s) {
        plan->kernel->inverse_fmul(record, row + V, row, first + s.at, second + s.at, s.last ? W : first + s.next,
                                   s.last ? W : second + s.next);
    });
}

}  // namespace c17_packed_detail

void c17_radix4_fwd_load(const C17Prime* record, const C17Plan* plan, uint64_t count, int64_t* W, uint64_t w_row,
                         uint64_t w_col, const int64_t* S, uint64_t s_row, uint64_t s_col, int32_t e, uint64_t f,
                         uint64_t f_step) {
    c17_packed_detail::fwd_load<4>(record, plan, count, W, w_row, w_col, S, s_row, s_col, e, f, f_step);
}
void c17_radix8_fwd_load(const C17Prime* record, const C17Plan* plan, uint64_t count, int64_t* W, uint64_t w_row,
                         uint64_t w_col, const int64_t* S, uint64_t s_row, uint64_t s_col, int32_t e, uint64_t f,
                         uint64_t f_step) {
    c17_packed_detail::fwd_load<8>(record, plan, count, W, w_row, w_col, S, s_row, s_col, e, f, f_step);
}
void c17_radix4_inv_store(const C17Prime* record, const C17Plan* plan, uint64_t count, int64_t* W, uint64_t w_row,
                          uint64_t w_col, int64_t* S, uint64_t s_row, uint64_t s_col, int32_t e, uint64_t f,
                          uint64_t f_step) {
    c17_packed_detail::inv_store<4>(record, plan, count, W, w_row, w_col, S, s_row, s_col, e, f, f_step);
}
void c17_radix8_inv_store(const C17Prime* record, const C17Plan* plan, uint64_t count, int64_t* W, uint64_t w_row,
                          uint64_t w_col, int64_t* S, uint64_t s_row, uint64_t s_col, int32_t e, uint64_t f,
                          uint64_t f_step) {
    c17_packed_detail::inv_store<8>(record, plan, count, W, w_row, w_col, S, s_row, s_col, e, f, f_step);
}

void c17_radix4_fwd_leaf(const C17Tables* tables, const C17Plan* plan, uint64_t n, int64_t* w, int64_t* x) {
    c17_packed_detail::fwd_leaf<4>(tables, plan, n, w, x);
}
void c17_radix8_fwd_leaf(const C17Tables* tables, const C17Plan* plan, uint64_t n, int64_t* w, int64_t* x) {
    c17_packed_detail::fwd_leaf<8>(tables, plan, n, w, x);
}
void c17_radix4_square_leaf(const C17Tables* tables, const C17Plan* plan, uint64_t n, int64_t* W, int64_t* D,
                            const int64_t* S) {
    c17_packed_detail::square_leaf<4>(tables, plan, n, W, D, S);
}
void c17_radix8_square_leaf(const C17Tables* tables, const C17Plan* plan, uint64_t n, int64_t* W, int64_t* D,
                            const int64_t* S) {
    c17_packed_detail::square_leaf<8>(tables, plan, n, W, D, S);
}
void c17_radix4_mul_leaf(const C17Tables* tables, const C17Plan* plan, uint64_t n, int64_t* W, int64_t* first,
                         const int64_t* second) {
    c17_packed_detail::mul_leaf<4>(tables, plan, n, W, first, second);
}
void c17_radix8_mul_leaf(const C17Tables* tables, const C17Plan* plan, uint64_t n, int64_t* W, int64_t* first,
                         const int64_t* second) {
    c17_packed_detail::mul_leaf<8>(tables, plan, n, W, first, second);
}

}  // namespace kvp
