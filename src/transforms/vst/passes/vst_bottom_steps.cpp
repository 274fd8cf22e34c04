/*
 * Runs the two or three transform levels next to the block kernel, forward and inverse, over runs
 * of packed residue blocks. A run is 4 or 8 rows, and a row holds one packed block per prime. The
 * forward path unpacks a prime's blocks into the workspace, does the butterflies there and has the
 * block kernel write them back in place. The inverse path has the kernel square or multiply packed
 * blocks into the workspace, then joins them and packs the result. Primes and runs share one
 * workspace, so its contents last for one prime only.
 */
#include "transforms/vst/passes/vst_bottom_steps.h"

#include <immintrin.h>

#include "platform/vector/lane_doubles.h"
#include "transforms/vst/kernels/vst_block_kernel.h"
#include "transforms/vst/kernels/vst_layout.h"
#include "transforms/vst/kernels/vst_packed_form.h"
#include "transforms/vst/tables/vst_modular.h"
#include "transforms/vst/tables/vst_tables.h"

namespace kvp {

namespace {

using Bytes = unsigned char;

// A prefetch is a hint that changes no data and does not fault, so an address past the data costs
// at most a wasted request.
[[gnu::always_inline]] inline void prefetch_l2(const Bytes* p) {
    _mm_prefetch(reinterpret_cast<const char*>(p), _MM_HINT_T1);
}

// One run's shape: blocks of m vectors, workspace blocks `stride` doubles
// apart, packed blocks `block` bytes apart within a row of `row` bytes.
struct RunShape {
    // m must be a multiple of 4: a packed group takes four vectors, and the loops over m / 4
    // groups would drop a remainder.
    uint64_t m;
    uint64_t stride;
    uint64_t block;
    uint64_t row;

    // The layout counts four-double vectors and 32-byte words; the fields are in doubles and
    // bytes. With m = 16 a packed block is 4 groups or 384 bytes, so packed_block must be at least
    // 12.
    explicit RunShape(const VstLayout& layout)
        : m(layout.kernel_vectors),
          stride(layout.block_stride * 4),
          block(layout.packed_block * 32),
          row(layout.packed_row * 32) {}
};

// Where the next prime's (or run's) packed blocks lie: prime i + 1 of the
// run, prime 0 of the next run, or after the last run the workspace.
inline const Bytes* next_prime(const VstTables& tables, const RunShape& shape, const Bytes* run, int32_t i,
                               uint64_t j, uint64_t count, uint64_t run_bytes, const double* workspace) {
    // The result is the block in row 0; the other rows follow at shape.row. With 5 primes and 2
    // runs, prime 3 leads to prime 4, prime 4 of run 0 to run 1, and prime 4 of run 1 to the
    // workspace.
    if (i + 1 < tables.primes) return run + uint64_t(i + 1) * shape.block;
    if (j + 1 < count) return run + run_bytes;
    return reinterpret_cast<const Bytes*>(workspace);
}

// W_lo = x_lo + x_hi, W_hi = mul(x_lo - x_hi, twiddles[t]), one packed group
// of each per iteration; `each` runs after every group with its index.
template <typename Each>
[[gnu::always_inline]] inline void expand_pair(const VstModulus& M, const RunShape& shape, const Bytes* lo,
                                               const Bytes* hi, double* w_lo, double* w_hi,
                                               const VstVector* twiddles, Each each) {
    for (uint64_t g = 0; g < shape.m / 4; ++g) {
        __m256d a[4], b[4];
        vst_unpack_residue_group(lo + g * vst_group_bytes, a[0], a[1], a[2], a[3]);
        vst_unpack_residue_group(hi + g * vst_group_bytes, b[0], b[1], b[2], b[3]);
        for (int v = 0; v < 4; ++v) {
            const uint64_t t = 4 * g + uint64_t(v);
            // Unpacked residues lie within 2^47 in magnitude, so the sum stays within 2^48 and
            // needs no reduction yet.
            vst_store(w_lo + 4 * t, lanes_add(a[v], b[v]));
            vst_store(w_hi + 4 * t, M.mul(lanes_sub(a[v], b[v]), vst_load(twiddles[t])));
        }
        each(g);
    }
}

// D_lo = W_lo + u and D_hi = W_lo - u with u = mul(W_hi, twiddles[t]),
// reduced and packed group by group.
[[gnu::always_inline]] inline void pack_pair(const VstModulus& M, const RunShape& shape, const double* w_lo,
                                             const double* w_hi, const VstVector* twiddles, Bytes* lo, Bytes* hi) {
    // The sums go unreduced to vst_pack_residue_group, which reduces them itself but needs
    // integers below 2^51 in magnitude.
    for (uint64_t g = 0; g < shape.m / 4; ++g) {
        __m256d s[4], d[4];
        for (int v = 0; v < 4; ++v) {
            const uint64_t t = 4 * g + uint64_t(v);
            // The product comes before the add and subtract, the reverse of expand_pair. With
            // inverse twiddles, a + b and (a - b)w come back as 2a and 2b, so a level leaves a
            // factor of 2 in the data.
            const __m256d u = M.mul(vst_load(w_hi + 4 * t), vst_load(twiddles[t]));
            const __m256d x = vst_load(w_lo + 4 * t);
            s[v] = lanes_add(x, u);
            d[v] = lanes_sub(x, u);
        }
        vst_pack_residue_group(s[0], s[1], s[2], s[3], M.p, M.q, lo + g * vst_group_bytes);
        vst_pack_residue_group(d[0], d[1], d[2], d[3], M.p, M.q, hi + g * vst_group_bytes);
    }
}

// The first byte of each block, then during iteration i of a two-vector loop
// the byte 47 + 48 i: the m/2 iterations cover the block's 24m bytes.
template <bool Prefetch>
struct Lines {
    // The block in row 0; row r's lies r * row bytes further on. With Prefetch false the methods
    // below do nothing.
    const Bytes* target;
    uint64_t row;

    void start(int first, int count) const {
        if constexpr (Prefetch)
            for (int r = first; r < first + count; ++r) prefetch_l2(target + uint64_t(r) * row);
    }
    // Steps of 48 bytes are shorter than a 64-byte cache line, so no line is skipped. For m = 16,
    // iterations 0 to 7 touch bytes 47, 95 and so on up to 383, the last of the block.
    void line(int first, int count, uint64_t i) const {
        if constexpr (Prefetch)
            for (int r = first; r < first + count; ++r) prefetch_l2(target + uint64_t(r) * row + 47 + 48 * i);
    }
    // Offsets 31 and 95 of packed group g.
    void group(int r, uint64_t g) const {
        // Touches fall at 31, 95, 127, 191 and so on, never more than 64 bytes apart, so two hints
        // per 96-byte group reach every 64-byte line.
        if constexpr (Prefetch) {
            const Bytes* base = target + uint64_t(r) * row + g * vst_group_bytes;
            prefetch_l2(base + 31);
            prefetch_l2(base + 95);
        }
    }
};

// The distance between paired rows halves from level to level: radix 4 pairs (0,2) and (1,3), then
// (0,1) and (2,3), while radix 8 starts with (r, r + 4). The widest level is merged with the
// unpacking.
template <int Radix, bool Prefetch>
void forward_runs(const VstTables& tables, const VstLayout& layout, uint64_t count, double* workspace,
                  void* packed) {
    constexpr int levels = Radix == 4 ? 2 : 3;
    const RunShape shape(layout);
    const uint64_t run_bytes = shape.row << levels;
    const uint32_t k = layout.kernel_levels;
    double* W[Radix];
    for (int r = 0; r < Radix; ++r) W[r] = workspace + uint64_t(r) * shape.stride;
    auto* run = static_cast<Bytes*>(packed);
    for (uint64_t j = 0; j < count; ++j, run += run_bytes) {
        for (int32_t i = 0; i < tables.primes; ++i) {
            const VstPrimeRecord& rec = tables.prime_records[i];
            const VstModulus M(rec);
            // Table k + 1 serves neighbouring blocks and needs m twiddle vectors. Table k + 2 is
            // read up to 2m and k + 3 up to 4m, one stretch of m for each pair of rows.
            const VstVector* F1 = rec.vector_tables[k + 1];
            const VstVector* F2 = rec.vector_tables[k + 2];
            Bytes* x = run + uint64_t(i) * shape.block;
            const Lines<Prefetch> next{next_prime(tables, shape, run, i, j, count, run_bytes, workspace), shape.row};
            auto block = [&](int r) { return x + uint64_t(r) * shape.row; };

            if constexpr (Radix == 4) {
                // Hints for the next prime are spread over the work: row 0 during this pair, row 1
                // during the next, rows 2 and 3 in the loop after.
                next.start(0, 1);
                expand_pair(M, shape, block(0), block(2), W[0], W[2], F2, [&](uint64_t g) { next.group(0, g); });
                next.start(1, 1);
                expand_pair(M, shape, block(1), block(3), W[1], W[3], F2 + shape.m,
                            [&](uint64_t g) { next.group(1, g); });
                next.start(2, 2);
                // Two vectors per round match the 48 bytes between line() hints, since a packed
                // vector averages 24 bytes.
                for (uint64_t t = 0; t < shape.m; t += 2) {
                    for (uint64_t v = t; v < t + 2; ++v) {
                        const __m256d w = vst_load(F1[v]);
                        // Pairs (0,1) and (2,3) are separate two-block transforms with the same
                        // twiddle. W[0] ends as a sum of four residues, up to 2^49, and goes to
                        // the kernel unreduced.
                        for (int h = 0; h < 4; h += 2) {
                            const __m256d a = vst_load(W[h] + 4 * v), b = vst_load(W[h + 1] + 4 * v);
                            vst_store(W[h] + 4 * v, lanes_add(a, b));
                            vst_store(W[h + 1] + 4 * v, M.mul(lanes_sub(a, b), w));
                        }
                    }
                    next.line(2, 2, t / 2);
                }
            } else {
                const VstVector* F3 = rec.vector_tables[k + 3];
                for (int r = 0; r < 4; ++r)
                    expand_pair(M, shape, block(r), block(r + 4), W[r], W[r + 4], F3 + uint64_t(r) * shape.m,
                                [](uint64_t) {});
                // After the first level, rows 0-3 and 4-7 are independent four-block transforms,
                // so both halves use the same F2 and F1.
                for (int half = 0; half < 8; half += 4) {
                    double* const* a = W + half;
                    next.start(half, 4);
                    for (uint64_t t = 0; t < shape.m; t += 2) {
                        for (uint64_t v = t; v < t + 2; ++v) {
                            const uint64_t o = 4 * v;
                            const __m256d a0 = vst_load(a[0] + o), a1 = vst_load(a[1] + o);
                            const __m256d a2 = vst_load(a[2] + o), a3 = vst_load(a[3] + o);
                            // Two levels share one pass over memory: A to D finish pairs (0,2) and
                            // (1,3), and the stores below finish (0,1) and (2,3).
                            const __m256d A = lanes_add(a0, a2);
                            const __m256d B = M.mul(lanes_sub(a0, a2), vst_load(F2[v]));
                            const __m256d C = lanes_add(a1, a3);
                            const __m256d D = M.mul(lanes_sub(a1, a3), vst_load(F2[shape.m + v]));
                            const __m256d w = vst_load(F1[v]);
                            // In the first half this is a sum of eight residues, up to 2^50, so it
                            // is reduced here. The other slots hold a mul result or the sum of
                            // two.
                            vst_store(a[0] + o, M.reduce(lanes_add(A, C)));
                            vst_store(a[1] + o, M.mul(lanes_sub(A, C), w));
                            vst_store(a[2] + o, lanes_add(B, D));
                            vst_store(a[3] + o, M.mul(lanes_sub(B, D), w));
                        }
                        next.line(half, 4, t / 2);
                    }
                }
            }
            // All input blocks of this prime were unpacked above, so the kernel can overwrite the
            // rows they came from.
            for (int r = 0; r < Radix; ++r) layout.kernel->forward_store(rec, W[r], block(r));
        }
    }
}

// The square forms read S and write D; the multiply forms read A and B and
// write A (`out` == `a`, `b` the second operand).
template <int Radix, bool Multiply, bool Prefetch>
void inverse_runs(const VstTables& tables, const VstLayout& layout, uint64_t count, double* workspace, void* out,
                  const void* a, const void* b) {
    constexpr int levels = Radix == 4 ? 2 : 3;
    const RunShape shape(layout);
    const uint64_t run_bytes = shape.row << levels;
    const uint32_t k = layout.kernel_levels;
    // One slot more than there are blocks: the multiply form hands the kernel W[r + 1] beside
    // W[r], and for the last block that is W[Radix].
    double* W[Radix + 1];
    for (int r = 0; r <= Radix; ++r) W[r] = workspace + uint64_t(r) * shape.stride;
    auto* out_run = static_cast<Bytes*>(out);
    const auto* a_run = static_cast<const Bytes*>(a);
    const auto* b_run = static_cast<const Bytes*>(b);
    for (uint64_t j = 0; j < count; ++j, out_run += run_bytes, a_run += run_bytes, b_run += run_bytes) {
        for (int32_t i = 0; i < tables.primes; ++i) {
            const VstPrimeRecord& rec = tables.prime_records[i];
            const uint64_t offset = uint64_t(i) * shape.block;
            const Bytes* x = a_run + offset;
            const Bytes* y = b_run + offset;
            const Bytes* last_x = nullptr;
            const Bytes* last_y = nullptr;
            if constexpr (Prefetch) {
                last_x = next_prime(tables, shape, a_run, i, j, count, run_bytes, workspace);
                last_y = next_prime(tables, shape, b_run, i, j, count, run_bytes, workspace);
            }
            // Every block is read here, before the packing writes any.
            for (int r = 0; r < Radix; ++r) {
                const uint64_t at = uint64_t(r) * shape.row;
                const bool last = r + 1 == Radix;
                // Inside a run the hint is the same prime's block one row on, whatever Prefetch
                // says. With Radix 4 only r = 3 hints at the next prime, or null without Prefetch.
                const Bytes* hint_x = last ? last_x : x + at + shape.row;
                if constexpr (Multiply) {
                    const Bytes* hint_y = last ? last_y : y + at + shape.row;
                    // The butterflies below take block r from W[r]. Going up, W[r + 1] holds
                    // nothing needed yet; going down, it would be a finished block.
                    layout.kernel->inverse_fmul(rec, W[r + 1], W[r], x + at, y + at, hint_x, hint_y);
                } else {
                    layout.kernel->inverse_fsqr(rec, W[r], x + at, hint_x);
                }
            }

            const VstModulus M(rec);
            const VstVector* G1 = rec.vector_tables_inv[k + 1];
            const VstVector* G2 = rec.vector_tables_inv[k + 2];
            Bytes* d = out_run + offset;
            auto block = [&](int r) { return d + uint64_t(r) * shape.row; };
            if constexpr (Radix == 4) {
                // The forward order reversed: neighbours are joined first, then pack_pair joins
                // (0,2) and (1,3). An output is one kernel value plus or minus two mul results,
                // first reduced in the packing.
                for (uint64_t t = 0; t < shape.m; ++t) {
                    const __m256d w = vst_load(G1[t]);
                    for (int h = 0; h < 4; h += 2) {
                        const __m256d x0 = vst_load(W[h] + 4 * t);
                        const __m256d u = M.mul(vst_load(W[h + 1] + 4 * t), w);
                        vst_store(W[h] + 4 * t, lanes_add(x0, u));
                        vst_store(W[h + 1] + 4 * t, lanes_sub(x0, u));
                    }
                }
                pack_pair(M, shape, W[0], W[2], G2, block(0), block(2));
                pack_pair(M, shape, W[1], W[3], G2 + shape.m, block(1), block(3));
            } else {
                for (int half = 0; half < 8; half += 4) {
                    double* const* q = W + half;
                    for (uint64_t t = 0; t < shape.m; ++t) {
                        const uint64_t o = 4 * t;
                        const __m256d w = vst_load(G1[t]);
                        const __m256d a0 = vst_load(q[0] + o), a2 = vst_load(q[2] + o);
                        // u and v do the G1 level for pairs (0,1) and (2,3). R and T then take the
                        // G2 twiddles, R at t to join P and T at m + t to join Q.
                        const __m256d u = M.mul(vst_load(q[1] + o), w);
                        const __m256d P = lanes_add(a0, u), Q = lanes_sub(a0, u);
                        const __m256d v = M.mul(vst_load(q[3] + o), w);
                        const __m256d R = lanes_add(a2, v), T = lanes_sub(a2, v);
                        const __m256d wr = M.mul(R, vst_load(G2[t]));
                        const __m256d z = M.mul(T, vst_load(G2[shape.m + t]));
                        // Nothing is reduced here. After pack_pair an output is a kernel value
                        // plus or minus three mul results, and that total must stay below 2^51.
                        vst_store(q[0] + o, lanes_add(P, wr));
                        vst_store(q[1] + o, lanes_add(Q, z));
                        vst_store(q[2] + o, lanes_sub(P, wr));
                        vst_store(q[3] + o, lanes_sub(Q, z));
                    }
                }
                // The last level joins rows r and r + 4 with stretch r of the 4m twiddles; r = 2
                // uses vectors 2m to 3m - 1.
                const VstVector* G3 = rec.vector_tables_inv[k + 3];
                for (int r = 0; r < 4; ++r)
                    pack_pair(M, shape, W[r], W[r + 4], G3 + uint64_t(r) * shape.m, block(r), block(r + 4));
            }
        }
    }
}

// Levels 2 and 3 run their radix's form; the caller splits any other run.
template <typename Four, typename Eight, typename... Args>
bool by_levels(uint32_t levels, Four four, Eight eight, Args... args) {
    // Any other value, such as 1 or 4, returns false with no data read or written, so callers must
    // check the result.
    if (levels == 2) four(args...);
    else if (levels == 3) eight(args...);
    else return false;
    return true;
}

}  // namespace

bool vst_bottom_fwd(const VstTables& tables, const VstLayout& layout, uint32_t levels, uint64_t count,
                    double* workspace, void* packed) {
    return by_levels(levels, vst_bottom_fwd4, vst_bottom_fwd8, tables, layout, count, workspace, packed);
}

// levels must match the forward pass, because it fixes how many rows make a run.
bool vst_bottom_sqr_inv(const VstTables& tables, const VstLayout& layout, uint32_t levels, uint64_t count,
                        double* workspace, void* destination, const void* source) {
    return by_levels(levels, vst_bottom_sqr_inv4, vst_bottom_sqr_inv8, tables, layout, count, workspace, destination,
                     source);
}

bool vst_bottom_mul_inv(const VstTables& tables, const VstLayout& layout, uint32_t levels, uint64_t count,
                        double* workspace, void* a, const void* b) {
    return by_levels(levels, vst_bottom_mul_inv4, vst_bottom_mul_inv8, tables, layout, count, workspace, a, b);
}

// The bottom forms walk count runs and hint ahead across primes and runs; a count of 0 does
// nothing.
void vst_bottom_fwd4(const VstTables& tables, const VstLayout& layout, uint64_t count, double* workspace,
                     void* packed) {
    forward_runs<4, true>(tables, layout, count, workspace, packed);
}
void vst_bottom_fwd8(const VstTables& tables, const VstLayout& layout, uint64_t count, double* workspace,
                     void* packed) {
    forward_runs<8, true>(tables, layout, count, workspace, packed);
}
// The run forms handle all primes of the one run at packed, without hints for the next prime.
void vst_run_fwd4(const VstTables& tables, const VstLayout& layout, double* workspace, void* packed) {
    forward_runs<4, false>(tables, layout, 1, workspace, packed);
}
void vst_run_fwd8(const VstTables& tables, const VstLayout& layout, double* workspace, void* packed) {
    forward_runs<8, false>(tables, layout, 1, workspace, packed);
}

// source fills both operand slots, but the square form reads only the first.
void vst_bottom_sqr_inv4(const VstTables& tables, const VstLayout& layout, uint64_t count, double* workspace,
                         void* destination, const void* source) {
    inverse_runs<4, false, true>(tables, layout, count, workspace, destination, source, source);
}
void vst_bottom_sqr_inv8(const VstTables& tables, const VstLayout& layout, uint64_t count, double* workspace,
                         void* destination, const void* source) {
    inverse_runs<8, false, true>(tables, layout, count, workspace, destination, source, source);
}
void vst_run_sqr_inv4(const VstTables& tables, const VstLayout& layout, double* workspace, void* destination,
                      const void* source) {
    inverse_runs<4, false, false>(tables, layout, 1, workspace, destination, source, source);
}
void vst_run_sqr_inv8(const VstTables& tables, const VstLayout& layout, double* workspace, void* destination,
                      const void* source) {
    inverse_runs<8, false, false>(tables, layout, 1, workspace, destination, source, source);
}

// a is both output and first operand, so its old contents are lost; b is only read and must use
// the same row and block spacing.
void vst_bottom_mul_inv4(const VstTables& tables, const VstLayout& layout, uint64_t count, double* workspace, void* a,
                         const void* b) {
    inverse_runs<4, true, true>(tables, layout, count, workspace, a, a, b);
}
void vst_bottom_mul_inv8(const VstTables& tables, const VstLayout& layout, uint64_t count, double* workspace, void* a,
                         const void* b) {
    inverse_runs<8, true, true>(tables, layout, count, workspace, a, a, b);
}
void vst_run_mul_inv4(const VstTables& tables, const VstLayout& layout, double* workspace, void* a, const void* b) {
    inverse_runs<4, true, false>(tables, layout, 1, workspace, a, a, b);
}
void vst_run_mul_inv8(const VstTables& tables, const VstLayout& layout, double* workspace, void* a, const void* b) {
    inverse_runs<8, true, false>(tables, layout, 1, workspace, a, a, b);
}

}  // namespace kvp
