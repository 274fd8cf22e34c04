/*
 * Transforms one prime's data while moving it between packed residue rows and arrays of doubles:
 * unpacking shares a pass with the first forward butterfly layer, packing with the last inverse
 * one. Larger transforms split into columns, which touch the packed side, and rows, which run in
 * place on the doubles; columns and whole transforms call each other until a leaf is reached. One
 * family reads a twiddle per point from the vector tables, the other broadcasts scalars per
 * column. The forward leaves its packed source unchanged, while the inverse uses its double array
 * as scratch.
 */
#include "transforms/vst/passes/vst_packed_passes.h"

#include <immintrin.h>

#include <type_traits>

#include "platform/vector/lane_doubles.h"
#include "transforms/vst/kernels/vst_layout.h"
#include "transforms/vst/kernels/vst_packed_form.h"
#include "transforms/vst/passes/vst_layers.h"
#include "transforms/vst/passes/vst_outer_transform.h"
#include "transforms/vst/tables/vst_modular.h"
#include "transforms/vst/tables/vst_prime_tables.h"

namespace kvp {

namespace {

using V4 = __m256d;

// Packed strides count units of 32 bytes, so a leg of 5 units lies 160 bytes further on. Byte
// pointers advance by stride * unit_bytes, double pointers by vectors * 4.
constexpr uint64_t unit_bytes = 32;

// The packed block of the next column goes to the second-level cache while
// this column works; `offset` walks it a piece per step.
[[gnu::always_inline]] inline void prefetch_next(const char* block, uint64_t offset) {
    _mm_prefetch(block + offset, _MM_HINT_T1);
}

// Twiddle block T_L[x] (or U_L[x]) of q vectors.
[[gnu::always_inline]] inline const VstVector* twiddle_block(const VstVector* const* tables, const VstLayout& layout,
                                                             int L, uint64_t x) {
    return tables[layout.kernel_levels + L] + x * layout.kernel_vectors;
}

// One pair of a forward leaf: out_a = xa + xb, out_b = scale(xa - xb, i),
// the inputs unpacked a group at a time.
template <class Scale>
[[gnu::always_inline]] inline void fwd_pair(uint64_t groups, const char* in_a, const char* in_b, double* out_a,
                                            double* out_b, const Scale& scale, const char* next) {
    // Callers pass q / 4 groups, so q must be a multiple of 4 or its last vectors would be left
    // out. Group g holds vectors 4g to 4g + 3, and scale gets that running index i to find the
    // matching twiddle.
    for (uint64_t g = 0; g < groups; ++g) {
        if (next) {
            prefetch_next(next, g * vst_group_bytes);
            prefetch_next(next, g * vst_group_bytes + 64);
        }
        V4 a[4], b[4];
        vst_unpack_residue_group(in_a + g * vst_group_bytes, a[0], a[1], a[2], a[3]);
        vst_unpack_residue_group(in_b + g * vst_group_bytes, b[0], b[1], b[2], b[3]);
        for (int v = 0; v < 4; ++v) {
            const uint64_t i = 4 * g + uint64_t(v);
            // The sum is stored unreduced, so out_a can reach twice the size of an unpacked value.
            vst_store(out_a + i * 4, lanes_add(a[v], b[v]));
            vst_store(out_b + i * 4, scale(lanes_sub(a[v], b[v]), i));
        }
    }
}

// One pair of an inverse leaf: z = scale(d_b, i), packed lead(d_a) + z and
// lead(d_a) - z.
template <class Lead, class Scale>
[[gnu::always_inline]] inline void inv_pair(const VstModulus& M, uint64_t groups, const double* d_a,
                                            const double* d_b, char* out_sum, char* out_difference, const Lead& lead,
                                            const Scale& scale) {
    // Mirrors fwd_pair: the twiddle goes onto the second leg before the sum and difference, not
    // after. lead treats the first leg alone, which lets a caller reduce it when earlier unreduced
    // additions have made it grow.
    for (uint64_t g = 0; g < groups; ++g) {
        V4 s[4], t[4];
        for (int v = 0; v < 4; ++v) {
            const uint64_t i = 4 * g + uint64_t(v);
            const V4 a = lead(vst_load(d_a + i * 4));
            const V4 z = scale(vst_load(d_b + i * 4), i);
            s[v] = lanes_add(a, z);
            t[v] = lanes_sub(a, z);
        }
        vst_pack_residue_group(s[0], s[1], s[2], s[3], M.p, M.q, out_sum + g * vst_group_bytes);
        vst_pack_residue_group(t[0], t[1], t[2], t[3], M.p, M.q, out_difference + g * vst_group_bytes);
    }
}

// Scalings of a leg: by twiddle block w (one vector per step), by one
// broadcast twiddle, reduced only, or left alone.
struct ByBlock {
    // The modulus is held by reference, here and in the structs below, so a scaling must not
    // outlive the M it was built from.
    const VstModulus& M;
    const VstVector* w;
    [[gnu::always_inline]] V4 operator()(V4 x, uint64_t i) const { return M.mul(x, vst_load(w, i)); }
};
struct ByScalar {
    const VstModulus& M;
    V4 w;
    [[gnu::always_inline]] V4 operator()(V4 x, uint64_t) const { return M.mul(x, w); }
};
struct Reduced {
    const VstModulus& M;
    // The default index lets this serve both as lead, called with the value alone, and as scale,
    // called with value and index. Unchanged does the same.
    [[gnu::always_inline]] V4 operator()(V4 x, uint64_t = 0) const { return M.reduce(x); }
};
struct Unchanged {
    [[gnu::always_inline]] V4 operator()(V4 x, uint64_t = 0) const { return x; }
};

}  // namespace

// Two radix-2 layers per column. The first pairs legs 0 with 2 and 1 with 3 while unpacking, the
// second pairs 0 with 1 and 2 with 3 on the doubles just written. The result is in bit-reversed
// order: legs 0, 1, 2, 3 hold outputs 0, 2, 1, 3.
void vst_packed_radix4_fwd(const VstPrimeRecord& record, const VstLayout& layout, uint64_t count, double* data,
                           uint64_t data_stride, uint64_t data_step, const void* packed, uint64_t packed_stride,
                           uint64_t packed_step, int L, uint64_t j, uint64_t j_step) {
    const VstModulus M(record);
    const uint64_t q = layout.kernel_vectors;
    // A quarter of the 2^L indices, which adds a factor of the fourth root to a twiddle; L must be
    // at least 2 for the shift to be valid. With L = 5 it is 8, so j = 3 reads blocks 3 and 11 of
    // level 5 and block 3 of level 4.
    const uint64_t quarter = uint64_t(1) << (L - 2);
    const uint64_t leg = data_stride * 4;
    const uint64_t packed_leg = packed_stride * unit_bytes;
    const char* src = static_cast<const char*>(packed);
    for (uint64_t n = 0; n < count; ++n, data += data_step * 4, src += packed_step * unit_bytes, j += j_step) {
        const char* next = n + 1 < count ? src + packed_step * unit_bytes : nullptr;
        double* e0 = data;
        double* e1 = data + leg;
        double* e2 = data + 2 * leg;
        double* e3 = data + 3 * leg;
        fwd_pair(q / 4, src, src + 2 * packed_leg, e0, e2,
                 ByBlock{M, twiddle_block(record.vector_tables, layout, L, j)}, next);
        fwd_pair(q / 4, src + packed_leg, src + 3 * packed_leg, e1, e3,
                 ByBlock{M, twiddle_block(record.vector_tables, layout, L, j + quarter)},
                 next ? next + packed_leg : nullptr);
        // After the first layer both halves are shorter transforms one level down with the same
        // index j, so one block serves both pairs.
        const VstVector* w = twiddle_block(record.vector_tables, layout, L - 1, j);
        for (uint64_t i = 0; i < q; ++i) {
            // Rows 0 and 1 of the next column were prefetched during the two unpacking passes;
            // rows 2 and 3 follow here. Steps of 24 bytes are shorter than a 64-byte cache line,
            // so no line is skipped.
            if (next) {
                prefetch_next(next + 2 * packed_leg, i * 24);
                prefetch_next(next + 3 * packed_leg, i * 24);
            }
            const V4 t = vst_load(w, i);
            const V4 x0 = vst_load(e0 + i * 4), x1 = vst_load(e1 + i * 4);
            const V4 x2 = vst_load(e2 + i * 4), x3 = vst_load(e3 + i * 4);
            // Sums stay unreduced: leg 0 ends as the sum of four unpacked values, up to four times
            // their size.
            vst_store(e0 + i * 4, lanes_add(x0, x1));
            vst_store(e1 + i * 4, M.mul(lanes_sub(x0, x1), t));
            vst_store(e2 + i * 4, lanes_add(x2, x3));
            vst_store(e3 + i * 4, M.mul(lanes_sub(x2, x3), t));
        }
    }
}

// Undoes the forward's layers in opposite order: legs 0 with 1 and 2 with 3 first, back into data,
// then 0 with 2 and 1 with 3 into the packed rows. data is left holding intermediate values, and
// no step divides by 4.
void vst_packed_radix4_inv(const VstPrimeRecord& record, const VstLayout& layout, uint64_t count, double* data,
                           uint64_t data_stride, uint64_t data_step, void* packed, uint64_t packed_stride,
                           uint64_t packed_step, int L, uint64_t j, uint64_t j_step) {
    const VstModulus M(record);
    const uint64_t q = layout.kernel_vectors;
    const uint64_t quarter = uint64_t(1) << (L - 2);
    const uint64_t leg = data_stride * 4;
    const uint64_t packed_leg = packed_stride * unit_bytes;
    char* dst = static_cast<char*>(packed);
    for (uint64_t n = 0; n < count; ++n, data += data_step * 4, dst += packed_step * unit_bytes, j += j_step) {
        double* d0 = data;
        double* d1 = data + leg;
        double* d2 = data + 2 * leg;
        double* d3 = data + 3 * leg;
        const VstVector* w = twiddle_block(record.vector_tables_inv, layout, L - 1, j);
        for (uint64_t i = 0; i < q; ++i) {
            const V4 t = vst_load(w, i);
            const V4 x0 = vst_load(d0 + i * 4), x2 = vst_load(d2 + i * 4);
            const V4 y1 = M.mul(vst_load(d1 + i * 4), t), y3 = M.mul(vst_load(d3 + i * 4), t);
            vst_store(d0 + i * 4, lanes_add(x0, y1));
            vst_store(d1 + i * 4, lanes_sub(x0, y1));
            vst_store(d2 + i * 4, lanes_add(x2, y3));
            vst_store(d3 + i * 4, lanes_sub(x2, y3));
        }
        inv_pair(M, q / 4, d0, d2, dst, dst + 2 * packed_leg, Unchanged{},
                 ByBlock{M, twiddle_block(record.vector_tables_inv, layout, L, j)});
        inv_pair(M, q / 4, d1, d3, dst + packed_leg, dst + 3 * packed_leg, Unchanged{},
                 ByBlock{M, twiddle_block(record.vector_tables_inv, layout, L, j + quarter)});
    }
}

// type is the log-size of each column. Type 2 goes to the radix-4 leaf with all columns in one
// call, which lets the leaf prefetch from one column to the next. Other types go column by column
// through vst_packed_transform_fwd, which calls back here, so the recursion ends once
// vst_packed_split yields 2.
void vst_packed_columns_fwd(const VstPrimeRecord& record, const VstLayout& layout, int type, uint64_t count,
                            double* dst, uint64_t dst_stride, uint64_t dst_step, const void* src,
                            uint64_t src_stride, uint64_t src_step, int L, uint64_t j, int shift, void* context) {
    // The leaf wants vectors and 32-byte units, so its strides are multiplied by B and P. The
    // recursive call gets dst_stride and src_stride as they are, because they are converted
    // further down; converting them here as well would count B and P twice.
    const uint64_t B = layout.block_stride;
    const uint64_t P = layout.packed_row;
    if (type == 2)
        return vst_packed_radix4_fwd(record, layout, count, dst, dst_stride * B, dst_step * B, src, src_stride * P,
                                     src_step * P, L, j, uint64_t(1) << shift);
    const char* packed = static_cast<const char*>(src);
    // The column index grows by 2^shift: with j = 1 and shift = 2, columns 0, 1 and 2 get 1, 5 and
    // 9.
    for (uint64_t i = 0; i < count; ++i)
        vst_packed_transform_fwd(record, layout, type, dst + i * dst_step * B * 4, dst_stride,
                                 packed + i * src_step * P * unit_bytes, src_stride, L, j + (i << shift), context);
}

void vst_packed_columns_inv(const VstPrimeRecord& record, const VstLayout& layout, int type, uint64_t count,
                            double* data, uint64_t data_stride, uint64_t data_step, void* dst, uint64_t dst_stride,
                            uint64_t dst_step, int L, uint64_t j, int shift, void* context) {
    const uint64_t B = layout.block_stride;
    const uint64_t P = layout.packed_row;
    if (type == 2)
        return vst_packed_radix4_inv(record, layout, count, data, data_stride * B, data_step * B, dst,
                                     dst_stride * P, dst_step * P, L, j, uint64_t(1) << shift);
    char* packed = static_cast<char*>(dst);
    for (uint64_t i = 0; i < count; ++i)
        vst_packed_transform_inv(record, layout, type, data + i * data_step * B * 4, data_stride,
                                 packed + i * dst_step * P * unit_bytes, dst_stride, L, j + (i << shift), context);
}

// Splits the a levels into f for the columns and a - f for the rows. If a = 4 splits with f = 2,
// at dst_stride 1 there are 4 columns, the first on blocks 0, 4, 8 and 12, followed by 4 rows of 4
// neighbouring blocks.
void vst_packed_transform_fwd(const VstPrimeRecord& record, const VstLayout& layout, int a, double* dst,
                              uint64_t dst_stride, const void* src, uint64_t src_stride, int L, uint64_t j,
                              void* context) {
    const int f = vst_packed_split(a);
    // L must be at least a, or the shift L - a would be negative. With L = 6 and a = 4,
    // neighbouring columns differ by 4 in index.
    vst_packed_columns_fwd(record, layout, f, uint64_t(1) << (a - f), dst, dst_stride << (a - f), dst_stride, src,
                           src_stride << (a - f), src_stride, L, j, L - a, context);
    // The columns have used up f levels, so the rows run at level L - f, all with index j. Every
    // row takes one element from each column, so all columns must be finished first.
    vst_transform_fwd_rows(record, layout, a - f, uint64_t(1) << f, dst, dst_stride, L - f, j);
}

void vst_packed_transform_inv(const VstPrimeRecord& record, const VstLayout& layout, int a, double* data,
                              uint64_t data_stride, void* dst, uint64_t dst_stride, int L, uint64_t j,
                              void* context) {
    const int f = vst_packed_split(a);
    // Rows come first here, the opposite of the forward, because its last stage has to be undone
    // first. They rewrite data in place, and the columns then pack from it into dst.
    vst_transform_inv_rows(record, layout, a - f, uint64_t(1) << f, data, data_stride, L - f, j);
    vst_packed_columns_inv(record, layout, f, uint64_t(1) << (a - f), data, data_stride << (a - f), data_stride, dst,
                           dst_stride << (a - f), dst_stride, L, j, L - a, context);
}

namespace {

[[gnu::always_inline]] inline V4 broadcast(const double* const* tables, int L, uint64_t x) {
    return lanes_set_double(tables[L][x]);
}

// The legs of one column of a layer leaf: double elements and packed rows.
template <int radix, class Packed>
struct Legs {
    double* e[radix];
    Packed* x[radix];
    Packed* next[radix];  // the next column's packed rows, or null

    // leg counts vectors, packed_leg and packed_step count 32-byte units. The next pointers are
    // either all set or all null, which is why a leaf can test one of them and then use two.
    Legs(double* data, uint64_t leg, Packed* packed, uint64_t packed_leg, bool has_next, uint64_t packed_step) {
        for (int k = 0; k < radix; ++k) {
            e[k] = data + k * leg * 4;
            x[k] = packed + k * packed_leg * unit_bytes;
            next[k] = has_next ? x[k] + packed_step * unit_bytes : nullptr;
        }
    }
};

// Forward radix-4 over one column with index j (untwiddled when 0).
void layer_fwd4(const VstModulus& M, const double* const* fw, uint64_t q, const Legs<4, const char>& c, int R,
                uint64_t j) {
    double* const* e = c.e;
    // At index 0 the column twiddles are one and just the fourth root remains, read as fw[2][1]
    // whatever R is. Otherwise that root is folded into entry j + 2^(R-2): with R = 6 and j = 3,
    // the entries are 3 and 19 of level 6 and 3 of level 5.
    const bool plain = j == 0;
    if (plain) {
        fwd_pair(q / 4, c.x[0], c.x[2], e[0], e[2], Unchanged{}, c.next[0]);
        fwd_pair(q / 4, c.x[1], c.x[3], e[1], e[3], ByScalar{M, broadcast(fw, 2, 1)}, c.next[1]);
    } else {
        fwd_pair(q / 4, c.x[0], c.x[2], e[0], e[2], ByScalar{M, broadcast(fw, R, j)}, c.next[0]);
        fwd_pair(q / 4, c.x[1], c.x[3], e[1], e[3], ByScalar{M, broadcast(fw, R, j + (uint64_t(1) << (R - 2)))},
                 c.next[1]);
    }
    // The 1.0 is a filler that keeps level R - 1 from being read; when plain, the selects below
    // skip the multiplication.
    const V4 w = plain ? lanes_set_double(1.0) : broadcast(fw, R - 1, j);
    for (uint64_t i = 0; i < q; ++i) {
        if (c.next[2]) {
            prefetch_next(c.next[2], i * 24);
            prefetch_next(c.next[3], i * 24);
        }
        const V4 x0 = vst_load(e[0] + i * 4), x1 = vst_load(e[1] + i * 4);
        const V4 x2 = vst_load(e[2] + i * 4), x3 = vst_load(e[3] + i * 4);
        const V4 d01 = lanes_sub(x0, x1), d23 = lanes_sub(x2, x3);
        vst_store(e[0] + i * 4, lanes_add(x0, x1));
        vst_store(e[1] + i * 4, plain ? d01 : M.mul(d01, w));
        vst_store(e[2] + i * 4, lanes_add(x2, x3));
        vst_store(e[3] + i * 4, plain ? d23 : M.mul(d23, w));
    }
}

// Forward radix-8 over one column with index j (untwiddled when 0).
void layer_fwd8(const VstModulus& M, const double* const* fw, uint64_t q, const Legs<8, const char>& c, int R,
                uint64_t j) {
    // Three radix-2 layers in two passes: pairs four legs apart while unpacking, then the last two
    // layers together on each half of the legs. Legs 0 to 7 end up holding outputs 0, 4, 2, 6, 1,
    // 5, 3, 7.
    double* const* e = c.e;
    const bool plain = j == 0;
    // An eighth of the 2^R indices, so R must be at least 3. With R = 6 and j = 5, Q is 8 and the
    // four pairs read entries 5, 13, 21 and 29 of level 6.
    const uint64_t Q = uint64_t(1) << (R - 3);
    for (int k = 0; k < 4; ++k) {
        if (plain && k == 0)
            fwd_pair(q / 4, c.x[0], c.x[4], e[0], e[4], Unchanged{}, c.next[0]);
        else
            fwd_pair(q / 4, c.x[k], c.x[k + 4], e[k], e[k + 4],
                     ByScalar{M, plain ? broadcast(fw, 3, uint64_t(k)) : broadcast(fw, R, j + k * Q)}, c.next[k]);
    }
    // When plain, t1 alone is used, as the fourth root; t2 and t3 just copy it so that the lower
    // levels are not read. Otherwise t1 and t2 serve the second layer and t3 the third.
    const V4 t1 = plain ? broadcast(fw, 3, 2) : broadcast(fw, R - 1, j);
    const V4 t2 = plain ? t1 : broadcast(fw, R - 1, j + Q);
    const V4 t3 = plain ? t1 : broadcast(fw, R - 2, j);
    // Both halves are four-leg transforms at level R - 1 with the same index, so they share the
    // twiddles. The next column's rows 0 to 3 were prefetched above; h = 0 fetches rows 4 and 5, h
    // = 1 rows 6 and 7.
    for (int h = 0; h < 2; ++h) {
        double* const* a = e + 4 * h;
        const char* next_a = c.next[4 + 2 * h];
        const char* next_b = c.next[5 + 2 * h];
        for (uint64_t i = 0; i < q; ++i) {
            if (next_a) {
                prefetch_next(next_a, i * 24);
                prefetch_next(next_b, i * 24);
            }
            const V4 a0 = vst_load(a[0] + i * 4), a1 = vst_load(a[1] + i * 4);
            const V4 a2 = vst_load(a[2] + i * 4), a3 = vst_load(a[3] + i * 4);
            if (plain) {
                // The loaded legs can be unreduced sums, and with no column twiddles to bring them
                // down, three of the four combinations are reduced explicitly. Each stored value
                // is then a sum or difference of two results of reduce or mul.
                const V4 r = M.reduce(lanes_add(a0, a2)), r1 = M.reduce(lanes_add(a1, a3));
                const V4 d = M.reduce(lanes_sub(a0, a2)), d1 = M.mul(lanes_sub(a1, a3), t1);
                vst_store(a[0] + i * 4, lanes_add(r, r1));
                vst_store(a[1] + i * 4, lanes_sub(r, r1));
                vst_store(a[2] + i * 4, lanes_add(d, d1));
                vst_store(a[3] + i * 4, lanes_sub(d, d1));
            } else {
                const V4 s = lanes_add(a0, a2), s1 = lanes_add(a1, a3);
                const V4 d = M.mul(lanes_sub(a0, a2), t1), d1 = M.mul(lanes_sub(a1, a3), t2);
                // In the first half this is a sum of eight unpacked values, and it gets no
                // twiddle, so it needs its own reduce. Legs 1 and 3 of the half are brought down
                // by mul.
                vst_store(a[0] + i * 4, M.reduce(lanes_add(s, s1)));
                vst_store(a[1] + i * 4, M.mul(lanes_sub(s, s1), t3));
                vst_store(a[2] + i * 4, lanes_add(d, d1));
                vst_store(a[3] + i * 4, M.mul(lanes_sub(d, d1), t3));
            }
        }
    }
}

// Inverse radix-4 over one column with index j (untwiddled when 0).
void layer_inv4(const VstModulus& M, const double* const* iw, uint64_t q, const Legs<4, char>& c, int R,
                uint64_t j) {
    // The forward's second layer is undone first, in place in e, and the pairs two legs apart are
    // then combined and packed by inv_pair.
    double* const* e = c.e;
    const bool plain = j == 0;
    const V4 w = plain ? lanes_set_double(1.0) : broadcast(iw, R - 1, j);
    for (uint64_t i = 0; i < q; ++i) {
        const V4 x0 = vst_load(e[0] + i * 4), x1 = vst_load(e[1] + i * 4);
        const V4 x2 = vst_load(e[2] + i * 4), x3 = vst_load(e[3] + i * 4);
        const V4 g = plain ? x1 : M.mul(x1, w), g1 = plain ? x3 : M.mul(x3, w);
        vst_store(e[0] + i * 4, lanes_add(x0, g));
        vst_store(e[1] + i * 4, lanes_sub(x0, g));
        vst_store(e[2] + i * 4, lanes_add(x2, g1));
        vst_store(e[3] + i * 4, lanes_sub(x2, g1));
    }
    // When plain, the loop above added the inputs without any multiplication, so both legs of each
    // pair are reduced or multiplied before the last addition. With twiddles, legs 1 and 3 went
    // through mul already and the first leg of each pair is taken as it is.
    if (plain) {
        inv_pair(M, q / 4, e[0], e[2], c.x[0], c.x[2], Reduced{M}, Reduced{M});
        inv_pair(M, q / 4, e[1], e[3], c.x[1], c.x[3], Reduced{M}, ByScalar{M, broadcast(iw, 2, 1)});
    } else {
        inv_pair(M, q / 4, e[0], e[2], c.x[0], c.x[2], Unchanged{}, ByScalar{M, broadcast(iw, R, j)});
        inv_pair(M, q / 4, e[1], e[3], c.x[1], c.x[3], Unchanged{},
                 ByScalar{M, broadcast(iw, R, j + (uint64_t(1) << (R - 2)))});
    }
}

// Inverse radix-8 over one column with index j (untwiddled when 0).
void layer_inv8(const VstModulus& M, const double* const* iw, uint64_t q, const Legs<8, char>& c, int R,
                uint64_t j) {
    // Runs the forward's layers backwards: the two inner layers on each half of the legs, in
    // place, then the pairs four legs apart while packing. Nothing divides by 8 here.
    double* const* e = c.e;
    const bool plain = j == 0;
    const uint64_t Q = uint64_t(1) << (R - 3);
    // t2 belongs to the innermost layer at level R - 2, t1 and t1q to the next one at level R - 1.
    // When plain, t2 alone is used, as the inverse fourth root from level 3, and the other two are
    // copies.
    const V4 t2 = plain ? broadcast(iw, 3, 2) : broadcast(iw, R - 2, j);
    const V4 t1 = plain ? t2 : broadcast(iw, R - 1, j);
    const V4 t1q = plain ? t2 : broadcast(iw, R - 1, j + Q);
    for (int h = 0; h < 2; ++h) {
        double* const* a = e + 4 * h;
        for (uint64_t i = 0; i < q; ++i) {
            const V4 a0 = vst_load(a[0] + i * 4), a1 = vst_load(a[1] + i * 4);
            const V4 a2 = vst_load(a[2] + i * 4), a3 = vst_load(a[3] + i * 4);
            if (plain) {
                // Reducing at this point leaves each stored leg a sum or difference of two results
                // of reduce or mul. The packing pass below relies on that when it takes legs 0 and
                // 4 unchanged.
                const V4 r = M.reduce(lanes_add(a0, a1)), r1 = M.reduce(lanes_add(a2, a3));
                const V4 d = M.reduce(lanes_sub(a0, a1)), n = M.mul(lanes_sub(a2, a3), t2);
                vst_store(a[0] + i * 4, lanes_add(r, r1));
                vst_store(a[2] + i * 4, lanes_sub(r, r1));
                vst_store(a[1] + i * 4, lanes_add(d, n));
                vst_store(a[3] + i * 4, lanes_sub(d, n));
            } else {
                const V4 g = M.mul(a1, t2), g1 = M.mul(a3, t2);
                const V4 u0 = lanes_add(a0, g), u1 = lanes_sub(a0, g);
                const V4 u2 = lanes_add(a2, g1), u3 = lanes_sub(a2, g1);
                const V4 l = M.mul(u2, t1), n = M.mul(u3, t1q);
                vst_store(a[0] + i * 4, lanes_add(u0, l));
                vst_store(a[2] + i * 4, lanes_sub(u0, l));
                vst_store(a[1] + i * 4, lanes_add(u1, n));
                vst_store(a[3] + i * 4, lanes_sub(u1, n));
            }
        }
    }
    // Last layer. With R = 5 and j = 2, Q is 4 and the pairs read entries 2, 6, 10 and 14 of level
    // 5; at index 0 the first pair needs no factor and the others read entries 1 to 3 of level 3.
    for (int k = 0; k < 4; ++k) {
        if (plain && k == 0)
            inv_pair(M, q / 4, e[0], e[4], c.x[0], c.x[4], Unchanged{}, Unchanged{});
        else
            inv_pair(M, q / 4, e[k], e[k + 4], c.x[k], c.x[k + 4], Unchanged{},
                     ByScalar{M, plain ? broadcast(iw, 3, uint64_t(k)) : broadcast(iw, R, j + k * Q)});
    }
}

// Runs one leaf over count columns, with data strides in vectors and packed strides in 32-byte
// units. Every column's own index is tested, so each one with index 0 takes the untwiddled path,
// not just the first.
template <int radix, bool inverse>
void layer_leaf(const VstPrimeRecord& record, const VstLayout& layout, uint64_t count, double* data,
                uint64_t data_stride, uint64_t data_step, std::conditional_t<inverse, void*, const void*> packed,
                uint64_t packed_stride, uint64_t packed_step, int R, uint64_t c, uint64_t c_step) {
    using Packed = std::conditional_t<inverse, char, const char>;
    const VstModulus M(record);
    const uint64_t q = layout.kernel_vectors;
    auto* rows = static_cast<Packed*>(packed);
    for (uint64_t n = 0; n < count; ++n, data += data_step * 4, rows += packed_step * unit_bytes, c += c_step) {
        // The inverse leaves prefetch nothing.
        const Legs<radix, Packed> legs(data, data_stride, rows, packed_stride, !inverse && n + 1 < count,
                                       packed_step);
        if constexpr (radix == 4 && !inverse) layer_fwd4(M, record.scalar_tables, q, legs, R, c);
        if constexpr (radix == 8 && !inverse) layer_fwd8(M, record.scalar_tables, q, legs, R, c);
        if constexpr (radix == 4 && inverse) layer_inv4(M, record.scalar_tables_inv, q, legs, R, c);
        if constexpr (radix == 8 && inverse) layer_inv8(M, record.scalar_tables_inv, q, legs, R, c);
    }
}

}  // namespace

void vst_packed_layer_leaf_fwd4(const VstPrimeRecord& record, const VstLayout& layout, uint64_t count, double* data,
                                uint64_t data_stride, uint64_t data_step, const void* packed, uint64_t packed_stride,
                                uint64_t packed_step, int R, uint64_t c, uint64_t c_step) {
    layer_leaf<4, false>(record, layout, count, data, data_stride, data_step, packed, packed_stride, packed_step, R,
                         c, c_step);
}
void vst_packed_layer_leaf_fwd8(const VstPrimeRecord& record, const VstLayout& layout, uint64_t count, double* data,
                                uint64_t data_stride, uint64_t data_step, const void* packed, uint64_t packed_stride,
                                uint64_t packed_step, int R, uint64_t c, uint64_t c_step) {
    layer_leaf<8, false>(record, layout, count, data, data_stride, data_step, packed, packed_stride, packed_step, R,
                         c, c_step);
}
void vst_packed_layer_leaf_inv4(const VstPrimeRecord& record, const VstLayout& layout, uint64_t count, double* data,
                                uint64_t data_stride, uint64_t data_step, void* packed, uint64_t packed_stride,
                                uint64_t packed_step, int R, uint64_t c, uint64_t c_step) {
    layer_leaf<4, true>(record, layout, count, data, data_stride, data_step, packed, packed_stride, packed_step, R,
                        c, c_step);
}
void vst_packed_layer_leaf_inv8(const VstPrimeRecord& record, const VstLayout& layout, uint64_t count, double* data,
                                uint64_t data_stride, uint64_t data_step, void* packed, uint64_t packed_stride,
                                uint64_t packed_step, int R, uint64_t c, uint64_t c_step) {
    layer_leaf<8, true>(record, layout, count, data, data_stride, data_step, packed, packed_stride, packed_step, R,
                        c, c_step);
}

// The untwiddled forms need no level: they read fw(2, 1) and fw(3, k) only.
void vst_packed_layer_base_fwd4(const VstPrimeRecord& record, const VstLayout& layout, double* data,
                                uint64_t data_stride, const void* packed, uint64_t packed_stride) {
    vst_packed_layer_base_fwd4_col(record, layout, data, data_stride, packed, packed_stride, 2, 0);
}
void vst_packed_layer_base_fwd8(const VstPrimeRecord& record, const VstLayout& layout, double* data,
                                uint64_t data_stride, const void* packed, uint64_t packed_stride) {
    // R = 3 is not arbitrary: the leaf computes Q = 1 << (R - 3) even at index 0, and a smaller R
    // would shift by a negative count.
    vst_packed_layer_base_fwd8_col(record, layout, data, data_stride, packed, packed_stride, 3, 0);
}
void vst_packed_layer_base_inv4(const VstPrimeRecord& record, const VstLayout& layout, double* data,
                                uint64_t data_stride, void* packed, uint64_t packed_stride) {
    vst_packed_layer_base_inv4_col(record, layout, data, data_stride, packed, packed_stride, 2, 0);
}
void vst_packed_layer_base_inv8(const VstPrimeRecord& record, const VstLayout& layout, double* data,
                                uint64_t data_stride, void* packed, uint64_t packed_stride) {
    vst_packed_layer_base_inv8_col(record, layout, data, data_stride, packed, packed_stride, 3, 0);
}
void vst_packed_layer_base_fwd4_col(const VstPrimeRecord& record, const VstLayout& layout, double* data,
                                    uint64_t data_stride, const void* packed, uint64_t packed_stride, int R,
                                    uint64_t c) {
    // Strides are converted here: data_stride = 2 with block_stride = 260 puts the legs 520
    // vectors apart. Both steps and the index step are 0 because there is one column.
    layer_leaf<4, false>(record, layout, 1, data, data_stride * layout.block_stride, 0, packed,
                         packed_stride * layout.packed_row, 0, R, c, 0);
}
void vst_packed_layer_base_fwd8_col(const VstPrimeRecord& record, const VstLayout& layout, double* data,
                                    uint64_t data_stride, const void* packed, uint64_t packed_stride, int R,
                                    uint64_t c) {
    layer_leaf<8, false>(record, layout, 1, data, data_stride * layout.block_stride, 0, packed,
                         packed_stride * layout.packed_row, 0, R, c, 0);
}
void vst_packed_layer_base_inv4_col(const VstPrimeRecord& record, const VstLayout& layout, double* data,
                                    uint64_t data_stride, void* packed, uint64_t packed_stride, int R, uint64_t c) {
    layer_leaf<4, true>(record, layout, 1, data, data_stride * layout.block_stride, 0, packed,
                        packed_stride * layout.packed_row, 0, R, c, 0);
}
void vst_packed_layer_base_inv8_col(const VstPrimeRecord& record, const VstLayout& layout, double* data,
                                    uint64_t data_stride, void* packed, uint64_t packed_stride, int R, uint64_t c) {
    layer_leaf<8, true>(record, layout, 1, data, data_stride * layout.block_stride, 0, packed,
                        packed_stride * layout.packed_row, 0, R, c, 0);
}

// Types 2 and 3 go to a leaf with all columns in one call; other types go column by column through
// vst_packed_layers_fwd, which splits again. tables is handed down and not read here.
void vst_packed_layer_columns_fwd(const VstTables& tables, const VstPrimeRecord& record, const VstLayout& layout,
                                  int type, uint64_t count, double* dst, uint64_t dst_stride, uint64_t dst_step,
                                  const void* src, uint64_t src_stride, uint64_t src_step, int R, uint64_t c,
                                  int shift) {
    const uint64_t B = layout.block_stride;
    const uint64_t P = layout.packed_row;
    if (type == 2 || type == 3)
        return (type == 2 ? vst_packed_layer_leaf_fwd4 : vst_packed_layer_leaf_fwd8)(
            record, layout, count, dst, dst_stride * B, dst_step * B, src, src_stride * P, src_step * P, R, c,
            uint64_t(1) << shift);
    const char* packed = static_cast<const char*>(src);
    for (uint64_t i = 0; i < count; ++i)
        vst_packed_layers_fwd(tables, record, layout, type, dst + i * dst_step * B * 4, dst_stride,
                              packed + i * src_step * P * unit_bytes, src_stride, R, c + (i << shift));
}

void vst_packed_layer_columns_inv(const VstTables& tables, const VstPrimeRecord& record, const VstLayout& layout,
                                  int type, uint64_t count, double* data, uint64_t data_stride, uint64_t data_step,
                                  void* dst, uint64_t dst_stride, uint64_t dst_step, int R, uint64_t c, int shift) {
    const uint64_t B = layout.block_stride;
    const uint64_t P = layout.packed_row;
    // Both paths must give column i the index c + i * 2^shift: the leaf adds 1 << shift per
    // column, while the loop computes i << shift.
    if (type == 2 || type == 3)
        return (type == 2 ? vst_packed_layer_leaf_inv4 : vst_packed_layer_leaf_inv8)(
            record, layout, count, data, data_stride * B, data_step * B, dst, dst_stride * P, dst_step * P, R, c,
            uint64_t(1) << shift);
    char* packed = static_cast<char*>(dst);
    for (uint64_t i = 0; i < count; ++i)
        vst_packed_layers_inv(tables, record, layout, type, data + i * data_step * B * 4, data_stride,
                              packed + i * dst_step * P * unit_bytes, dst_stride, R, c + (i << shift));
}

void vst_packed_layers_fwd(const VstTables& tables, const VstPrimeRecord& record, const VstLayout& layout, int a,
                           double* dst, uint64_t dst_stride, const void* src, uint64_t src_stride, int R,
                           uint64_t c) {
    // Log-sizes 2 and 3 are a single leaf and end the recursion.
    if (a == 2) return vst_packed_layer_base_fwd4_col(record, layout, dst, dst_stride, src, src_stride, R, c);
    if (a == 3) return vst_packed_layer_base_fwd8_col(record, layout, dst, dst_stride, src, src_stride, R, c);
    // With a = 5 and R = 7, a split of f = 2 gives 8 columns of 4 blocks with indices c, c + 4, c
    // + 8 and so on, then 4 rows of 8 blocks at level 5, all with index c. R must be at least a.
    const int f = vst_packed_split(a);
    vst_packed_layer_columns_fwd(tables, record, layout, f, uint64_t(1) << (a - f), dst, dst_stride << (a - f),
                                 dst_stride, src, src_stride << (a - f), src_stride, R, c, R - a);
    vst_layers_fwd_rows(record, layout, a - f, uint64_t(1) << f, dst, dst_stride, R - f, c);
}

void vst_packed_layers_inv(const VstTables& tables, const VstPrimeRecord& record, const VstLayout& layout, int a,
                           double* data, uint64_t data_stride, void* dst, uint64_t dst_stride, int R, uint64_t c) {
    if (a == 2) return vst_packed_layer_base_inv4_col(record, layout, data, data_stride, dst, dst_stride, R, c);
    if (a == 3) return vst_packed_layer_base_inv8_col(record, layout, data, data_stride, dst, dst_stride, R, c);
    const int f = vst_packed_split(a);
    // The forward ran the rows last, so they are undone first, in place in data. The columns then
    // read that result to fill dst, which is complete once the second call returns.
    vst_layers_inv_rows(record, layout, a - f, uint64_t(1) << f, data, data_stride, R - f, c);
    vst_packed_layer_columns_inv(tables, record, layout, f, uint64_t(1) << (a - f), data, data_stride << (a - f),
                                 data_stride, dst, dst_stride << (a - f), dst_stride, R, c, R - a);
}

}  // namespace kvp
