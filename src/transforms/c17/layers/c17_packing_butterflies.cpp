#include "transforms/c17/layers/c17_packing_butterflies.h"

#include "platform/vector/lane_doubles.h"
#include "transforms/c17/kernels/c17_kernel_steps.h"
#include "transforms/c17/layers/c17_butterfly_steps.h"
#include "transforms/c17/layers/c17_packed_steps.h"
#include "transforms/c17/layers/c17_twiddle_contexts.h"

namespace kvp {
KVP_C17_LIFT_STEPS_BEGIN
// Named, not anonymous: the layer's files compile in batches.
namespace c17_packing_detail {

using namespace c17_butterfly_detail;

// A product's (-p, p) into [0, p).
inline __m256d canon(const DArith& m, __m256d x) {
    return lanes_add(x, lanes_and(lanes_less(x, lanes_zero_doubles()), m.k.p_double));
}
inline __m256d mul_canon(const DArith& m, __m256d x, __m256d w) { return canon(m, m.mul(x, w)); }

// One row's running twiddle. The step's powers up to the fourth are formed
// once, so each group of four vectors puts one product on the chain from
// one group to the next; residues are unique, so this gives the very
// values that stepping one vector at a time would.
struct Running {
    C17TwiddleEntry* entry;
    __m256d t, s1, s2, s3, s4;

    void start(const DArith& m, C17TwiddleEntry* e) {
        entry = e;
        t = DArith::in_canonical(lanes_load(e->current));
        s1 = DArith::in_canonical(lanes_load(e->step));
        s2 = mul_canon(m, s1, s1);
        s3 = mul_canon(m, s2, s1);
        s4 = mul_canon(m, s2, s2);
    }
    // The twiddles of the next four vectors; the running one moves past them.
    void next(const DArith& m, __m256d (&tw)[4]) {
        tw[0] = t;
        tw[1] = mul_canon(m, t, s1);
        tw[2] = mul_canon(m, t, s2);
        tw[3] = mul_canon(m, t, s3);
        t = mul_canon(m, t, s4);
    }
    void write_back() const { lanes_store(entry->current, lanes_double_to_unsigned(t)); }
};

inline void stream_group(int64_t* at, const __m256d (&y)[4]) {
    c17_stream_packed(at, lanes_double_to_unsigned(y[0]), lanes_double_to_unsigned(y[1]),
                      lanes_double_to_unsigned(y[2]), lanes_double_to_unsigned(y[3]));
}

// Every line of group g of a packed row, once over the row.
inline void prefetch_l2_group(const int64_t* row, uint64_t g) {
    c17_prefetch_l2(row, static_cast<int64_t>(96 * g));
    c17_prefetch_l2(row, static_cast<int64_t>(96 * g + 95));
}
inline void prefetch_nta_group(const int64_t* row, uint64_t g) {
    const char* at = reinterpret_cast<const char*>(row) + 96 * g;
    _mm_prefetch(at, _MM_HINT_NTA);
    _mm_prefetch(at + 95, _MM_HINT_NTA);
}

// Block b's rows.
template <int R, class P>
struct Block {
    int64_t* w[R];
    P* d[R];
    C17TwiddleEntry* e[R];
    Block(int64_t* work, uint64_t xs, P* packed, uint64_t ys, C17TwiddleEntry* entries, uint64_t b) {
        for (int r = 0; r < R; ++r) {
            w[r] = work + 4 * (b * R + r) * xs;
            d[r] = packed + 4 * (b * R + r) * ys;
            e[r] = entries + b * R + r;
        }
    }
};

// Rows i and j of a radix-4 block after its first stage: their sum and
// difference times the rows' running twiddles, canonical, packed.
void fwd_pair(const DArith& m, uint64_t Q, const int64_t* wi, const int64_t* wj, int64_t* di, int64_t* dj,
              C17TwiddleEntry* ei, C17TwiddleEntry* ej) {
    Running ti, tj;
    ti.start(m, ei);
    tj.start(m, ej);
    for (uint64_t g = 0; g < Q / 4; ++g) {
        __m256d twi[4], twj[4], yi[4], yj[4];
        ti.next(m, twi);
        tj.next(m, twj);
        for (int i = 0; i < 4; ++i) {
            const __m256d a = lanes_load_doubles(wi + 4 * (4 * g + i)), b = lanes_load_doubles(wj + 4 * (4 * g + i));
            yi[i] = mul_canon(m, DArith::add(a, b), twi[i]);
            yj[i] = mul_canon(m, DArith::sub(a, b), twj[i]);
        }
        stream_group(di + 12 * g, yi);
        stream_group(dj + 12 * g, yj);
    }
    ti.write_back();
    tj.write_back();
}

void fwd_pack4(const C17Prime* record, const C17Plan* plan, uint64_t count, int64_t* work, uint64_t xs,
               int64_t* packed, uint64_t ys, C17TwiddleEntry* entries) {
    const DArith m(record);
    const uint64_t Q = plan->row_vecs;
    const Tw w4 = pair_at(record->pair_twiddles_fwd[3], 2);
    for (uint64_t b = 0; b < count; ++b) {
        const Block<4, int64_t> k(work, xs, packed, ys, entries, b);
        // The first stage in place, as doubles the pair passes read back.
        for (uint64_t v = 0; v < Q; ++v) {
            const __m256d x0 = m.in(lanes_load(k.w[0] + 4 * v)), x1 = m.in(lanes_load(k.w[1] + 4 * v));
            const __m256d x2 = m.in(lanes_load(k.w[2] + 4 * v)), x3 = m.in(lanes_load(k.w[3] + 4 * v));
            lanes_store(k.w[0] + 4 * v, DArith::add(x0, x2));
            lanes_store(k.w[2] + 4 * v, DArith::sub(x0, x2));
            lanes_store(k.w[1] + 4 * v, DArith::add(x1, x3));
            lanes_store(k.w[3] + 4 * v, m.mul(DArith::sub(x1, x3), w4));
        }
        fwd_pair(m, Q, k.w[0], k.w[1], k.d[0], k.d[1], k.e[0], k.e[1]);
        fwd_pair(m, Q, k.w[2], k.w[3], k.d[2], k.d[3], k.e[2], k.e[3]);
    }
}

// The eight-point step of one vector, each result times its twiddle, in
// (-p, p); outputs in bit-reversed order of X.
inline void fwd8_step(const DArith& m, __m256d (&x)[8], const __m256d (&t)[8], Tw w8, Tw w4, Tw w83) {
    const __m256d s0 = DArith::add(x[0], x[4]), s1 = DArith::add(x[1], x[5]);
    const __m256d s2 = DArith::add(x[2], x[6]), s3 = DArith::add(x[3], x[7]);
    const __m256d E = m.redb(DArith::add(s0, s2)), O = m.redb(DArith::add(s1, s3));
    const __m256d e2 = m.redb(DArith::sub(s0, s2)), o2 = m.mul(DArith::sub(s1, s3), w4);
    const __m256d m1 = m.mul(DArith::sub(x[1], x[5]), w8), m3 = m.mul(DArith::sub(x[3], x[7]), w83);
    const __m256d m2 = m.mul(DArith::sub(x[2], x[6]), w4);
    const __m256d h = DArith::sub(x[0], x[4]);
    const __m256d e1 = DArith::add(h, m2), e3 = DArith::sub(h, m2);
    const __m256d o1 = DArith::add(m1, m3), o3 = m.mul(DArith::sub(m1, m3), w4);
    x[0] = m.mul(DArith::add(E, O), t[0]);
    x[1] = m.mul(DArith::sub(E, O), t[1]);
    x[2] = m.mul(DArith::add(e2, o2), t[2]);
    x[3] = m.mul(DArith::sub(e2, o2), t[3]);
    x[4] = m.mul(DArith::add(e1, o1), t[4]);
    x[5] = m.mul(DArith::sub(e1, o1), t[5]);
    x[6] = m.mul(DArith::add(e3, o3), t[6]);
    x[7] = m.mul(DArith::sub(e3, o3), t[7]);
}

void fwd_pack8(const C17Prime* record, const C17Plan* plan, uint64_t count, int64_t* work, uint64_t xs,
               int64_t* packed, uint64_t ys, C17TwiddleEntry* entries) {
    const DArith m(record);
    const uint64_t Q = plan->row_vecs;
    const C17Pair* level = record->pair_twiddles_fwd[3];
    const Tw w8 = pair_at(level, 1), w4 = pair_at(level, 2), w83 = pair_at(level, 3);
    for (uint64_t b = 0; b < count; ++b) {
        const Block<8, int64_t> k(work, xs, packed, ys, entries, b);
        Running t[8];
        for (int r = 0; r < 8; ++r) t[r].start(m, k.e[r]);
        // The whole step and the twiddles, one pass; the products stay
        // doubles in the working rows until the packing pass.
        for (uint64_t g = 0; g < Q / 4; ++g) {
            __m256d tw[8][4];
            for (int r = 0; r < 8; ++r) t[r].next(m, tw[r]);
            for (int i = 0; i < 4; ++i) {
                const uint64_t v = 4 * g + i;
                __m256d x[8], ti[8];
                for (int r = 0; r < 8; ++r) {
                    x[r] = m.in(lanes_load(k.w[r] + 4 * v));
                    ti[r] = tw[r][i];
                }
                fwd8_step(m, x, ti, w8, w4, w83);
                for (int r = 0; r < 8; ++r) lanes_store(k.w[r] + 4 * v, x[r]);
            }
        }
        for (int r = 0; r < 8; ++r) t[r].write_back();
        for (int r = 0; r < 8; ++r)
            for (uint64_t g = 0; g < Q / 4; ++g) {
                __m256d y[4];
                for (int i = 0; i < 4; ++i) y[i] = canon(m, lanes_load_doubles(k.w[r] + 4 * (4 * g + i)));
                stream_group(k.d[r] + 12 * g, y);
            }
    }
}

// Packed rows i and j of a radix-4 block times their running twiddles, then
// their sum and difference as doubles in working rows i and j; the next
// block's rows pf (nf of them) asked for meanwhile.
void inv_pair(const DArith& m, uint64_t Q, int64_t* wi, int64_t* wj, const int64_t* si, const int64_t* sj,
              C17TwiddleEntry* ei, C17TwiddleEntry* ej, const int64_t* const* pf, int nf) {
    Running ti, tj;
    ti.start(m, ei);
    tj.start(m, ej);
    for (uint64_t g = 0; g < Q / 4; ++g) {
        for (int f = 0; f < nf; ++f) prefetch_l2_group(pf[f], g);
        __m256d twi[4], twj[4], ui[4], uj[4];
        ti.next(m, twi);
        tj.next(m, twj);
        load_group(si + 12 * g, ui);
        load_group(sj + 12 * g, uj);
        for (int i = 0; i < 4; ++i) {
            const __m256d bi = m.mul(ui[i], twi[i]), bj = m.mul(uj[i], twj[i]);
            lanes_store(wi + 4 * (4 * g + i), DArith::add(bi, bj));
            lanes_store(wj + 4 * (4 * g + i), DArith::sub(bi, bj));
        }
    }
    ti.write_back();
    tj.write_back();
}

void inv_unpack4(const C17Prime* record, const C17Plan* plan, uint64_t count, int64_t* work, uint64_t xs,
                 const int64_t* packed, uint64_t ys, C17TwiddleEntry* entries) {
    const DArith m(record);
    const uint64_t Q = plan->row_vecs;
    const Tw w4 = pair_at(record->pair_twiddles_inv[3], 2);
    for (uint64_t b = 0; b < count; ++b) {
        const Block<4, const int64_t> k(work, xs, packed, ys, entries, b);
        // The next block's rows; in the last block its own first row.
        const int64_t* next[4];
        for (int r = 0; r < 4; ++r) next[r] = b + 1 < count ? k.d[r] + 4 * 4 * ys : k.d[0];
        inv_pair(m, Q, k.w[0], k.w[1], k.d[0], k.d[1], k.e[0], k.e[1], next, 1);
        inv_pair(m, Q, k.w[2], k.w[3], k.d[2], k.d[3], k.e[2], k.e[3], next + 1, 2);
        for (uint64_t g = 0; g < Q / 4; ++g) {
            prefetch_l2_group(next[3], g);
            for (uint64_t v = 4 * g; v < 4 * g + 4; ++v) {
                const __m256d r0 = lanes_load_doubles(k.w[0] + 4 * v), r1 = lanes_load_doubles(k.w[1] + 4 * v);
                const __m256d r2 = lanes_load_doubles(k.w[2] + 4 * v),
                              t = m.mul(lanes_load_doubles(k.w[3] + 4 * v), w4);
                lanes_store(k.w[0] + 4 * v, m.out(DArith::add(r0, r2)));
                lanes_store(k.w[2] + 4 * v, m.out(DArith::sub(r0, r2)));
                lanes_store(k.w[1] + 4 * v, m.out(DArith::add(r1, t)));
                lanes_store(k.w[3] + 4 * v, m.out(DArith::sub(r1, t)));
            }
        }
    }
}

// The inverse eight-point step of one vector on the twiddled rows B.
inline void inv8_step(const DArith& m, const __m256d (&B)[8], __m256d (&y)[8], Tw w8, Tw w4, Tw w83) {
    const __m256d a01 = DArith::add(B[0], B[1]), a23 = DArith::add(B[2], B[3]);
    const __m256d a45 = DArith::add(B[4], B[5]), a67 = DArith::add(B[6], B[7]);
    const __m256d lo = m.redb(DArith::add(a01, a23)), hi = m.redb(DArith::add(a45, a67));
    y[0] = DArith::add(lo, hi);
    y[4] = DArith::sub(lo, hi);
    const __m256d mm = m.mul(DArith::sub(B[2], B[3]), w4), n = m.mul(DArith::sub(B[6], B[7]), w4);
    const __m256d d01 = DArith::sub(B[0], B[1]), d45 = DArith::sub(B[4], B[5]);
    const __m256d e1 = DArith::add(d01, mm), e3 = DArith::sub(d01, mm);
    const __m256d o1 = m.mul(DArith::add(d45, n), w8), o3 = m.mul(DArith::sub(d45, n), w83);
    y[1] = DArith::add(e1, o1);
    y[5] = DArith::sub(e1, o1);
    y[3] = DArith::add(e3, o3);
    y[7] = DArith::sub(e3, o3);
    const __m256d e2 = m.redb(DArith::sub(a01, a23)), o2 = m.mul(DArith::sub(a45, a67), w4);
    y[2] = DArith::add(e2, o2);
    y[6] = DArith::sub(e2, o2);
}

void inv_unpack8(const C17Prime* record, const C17Plan* plan, uint64_t count, int64_t* work, uint64_t xs,
                 const int64_t* packed, uint64_t ys, C17TwiddleEntry* entries) {
    const DArith m(record);
    const uint64_t Q = plan->row_vecs;
    const C17Pair* level = record->pair_twiddles_inv[3];
    const Tw w8 = pair_at(level, 1), w4 = pair_at(level, 2), w83 = pair_at(level, 3);
    for (uint64_t b = 0; b < count; ++b) {
        const Block<8, const int64_t> k(work, xs, packed, ys, entries, b);
        // The next block's rows, asked for while this block's products run,
        // so that its unpacking finds them near; the last block has none.
        const bool has_next = b + 1 < count;
        const int64_t* next[8];
        for (int r = 0; r < 8; ++r) next[r] = has_next ? k.d[r] + 4 * 8 * ys : k.d[r];
        // Unpacked row by row, the next row of the block asked for meanwhile.
        for (int r = 0; r < 8; ++r)
            for (uint64_t g = 0; g < Q / 4; ++g) {
                if (r < 7) prefetch_nta_group(k.d[r + 1], g);
                __m256d u[4];
                load_group(k.d[r] + 12 * g, u);
                for (int i = 0; i < 4; ++i) lanes_store(k.w[r] + 4 * (4 * g + i), u[i]);
            }
        Running t[8];
        for (int r = 0; r < 8; ++r) t[r].start(m, k.e[r]);
        for (uint64_t g = 0; g < Q / 4; ++g) {
            if (has_next)
                for (int r = 0; r < 8; ++r) prefetch_l2_group(next[r], g);
            __m256d tw[8][4];
            for (int r = 0; r < 8; ++r) t[r].next(m, tw[r]);
            for (int i = 0; i < 4; ++i) {
                const uint64_t v = 4 * g + i;
                __m256d B[8], y[8];
                for (int r = 0; r < 8; ++r) B[r] = m.mul(lanes_load_doubles(k.w[r] + 4 * v), tw[r][i]);
                inv8_step(m, B, y, w8, w4, w83);
                for (int r = 0; r < 8; ++r) lanes_store(k.w[r] + 4 * v, m.out(y[r]));
            }
        }
        for (int r = 0; r < 8; ++r) t[r].write_back();
    }
}

}  // namespace c17_packing_detail

void c17_radix4_fwd_pack(const C17Prime* record, const C17Plan* plan, uint64_t count, int64_t* work, uint64_t xs,
                         int64_t* packed, uint64_t ys, C17TwiddleEntry* entries) {
    c17_packing_detail::fwd_pack4(record, plan, count, work, xs, packed, ys, entries);
}
void c17_radix8_fwd_pack(const C17Prime* record, const C17Plan* plan, uint64_t count, int64_t* work, uint64_t xs,
                         int64_t* packed, uint64_t ys, C17TwiddleEntry* entries) {
    c17_packing_detail::fwd_pack8(record, plan, count, work, xs, packed, ys, entries);
}
void c17_radix4_inv_unpack(const C17Prime* record, const C17Plan* plan, uint64_t count, int64_t* work, uint64_t xs,
                           const int64_t* packed, uint64_t ys, C17TwiddleEntry* entries) {
    c17_packing_detail::inv_unpack4(record, plan, count, work, xs, packed, ys, entries);
}
void c17_radix8_inv_unpack(const C17Prime* record, const C17Plan* plan, uint64_t count, int64_t* work, uint64_t xs,
                           const int64_t* packed, uint64_t ys, C17TwiddleEntry* entries) {
    c17_packing_detail::inv_unpack8(record, plan, count, work, xs, packed, ys, entries);
}

KVP_C17_LIFT_STEPS_END
}  // namespace kvp
