/*
 * Runs transform levels between packed residues in memory and unpacked vectors of doubles. A
 * transform of a levels is cut by vst_packed_split into f column levels, which touch the packed
 * side, and a - f row levels, which work on unpacked data alone. The column driver calls the
 * transform again for its f levels until f is 2, where a radix-4 leaf does the unpacking or
 * packing inside its butterflies. Forward runs the columns first and the rows after; inverse runs
 * the rows first and packs last, overwriting its unpacked data on the way.
 */
#include "transforms/vst/vst_packed_passes.h"

#include <immintrin.h>

#include "transforms/vst/vst_layout.h"
#include "transforms/vst/vst_modular.h"
#include "transforms/vst/vst_outer_transform.h"
#include "transforms/vst/vst_packed_form.h"
#include "transforms/vst/vst_prime_tables.h"

namespace kvp {

namespace {

using V4 = __m256d;

// Strides and steps of the packed side count units of 32 bytes, those of the unpacked side count
// vectors of four doubles; hence the factors unit_bytes and 4 in the address sums below.
constexpr uint64_t unit_bytes = 32;
// Four vectors of four residues at 48 bits each: 16 * 6 = 96 bytes, against 128 bytes unpacked.
constexpr uint64_t group_bytes = 96;

// The aligned forms fault on an address that is not a multiple of 32, so data blocks and twiddle
// tables must keep that alignment.
[[gnu::always_inline]] inline V4 load(const double* at) { return _mm256_load_pd(at); }
[[gnu::always_inline]] inline V4 load(const VstVector* at) { return _mm256_load_pd(at->lane); }
[[gnu::always_inline]] inline void store(double* at, V4 x) { _mm256_store_pd(at, x); }

// The packed block of the next column goes to the second-level cache while
// this column works; `offset` walks it a piece per step.
[[gnu::always_inline]] inline void prefetch_next(const char* block, uint64_t offset) {
    _mm_prefetch(block + offset, _MM_HINT_T1);
}

// Twiddle block T_L[x] (or U_L[x]) of q vectors.
[[gnu::always_inline]] inline const VstVector* twiddle_block(const VstVector* const* tables, const VstLayout& layout,
                                                             int L, uint64_t x) {
    // Example: with kernel_vectors = 16, block x = 3 begins at vector 48 of the table for level L.
    return tables[layout.kernel_levels + L] + x * layout.kernel_vectors;
}

// One pair of a forward leaf: out_a = xa + xb, out_b = (xa - xb) * w, the
// inputs unpacked a group at a time.
[[gnu::always_inline]] inline void fwd_pair(const VstModulus& M, uint64_t groups, const char* in_a, const char* in_b,
                                            double* out_a, double* out_b, const VstVector* w, const char* next) {
    // The callers pass q / 4 groups, so kernel_vectors has to be a multiple of 4; a remainder
    // would be left out without notice.
    for (uint64_t g = 0; g < groups; ++g) {
        if (next) {
            // A group of 96 bytes spans more than one 64-byte cache line, so two requests are made
            // for it. Groups 0 and 1 ask at offsets 0, 64, 96 and 160, which leaves no line out.
            prefetch_next(next, g * group_bytes);
            prefetch_next(next, g * group_bytes + 64);
        }
        V4 a[4], b[4];
        vst_unpack_residue_group(in_a + g * group_bytes, a[0], a[1], a[2], a[3]);
        vst_unpack_residue_group(in_b + g * group_bytes, b[0], b[1], b[2], b[3]);
        for (int v = 0; v < 4; ++v) {
            const uint64_t i = 4 * g + uint64_t(v);
            // The sum is stored without reduction, and only the difference passes through a
            // modular product. The following level adds such sums again, so its sum can reach four
            // times the size of an unpacked residue.
            store(out_a + i * 4, _mm256_add_pd(a[v], b[v]));
            store(out_b + i * 4, M.mul(_mm256_sub_pd(a[v], b[v]), load(w + i)));
        }
    }
}

// One pair of an inverse leaf: z = d_b * w, packed d_a + z and d_a - z.
[[gnu::always_inline]] inline void inv_pair(const VstModulus& M, uint64_t groups, const double* d_a,
                                            const double* d_b, char* out_sum, char* out_difference,
                                            const VstVector* w) {
    for (uint64_t g = 0; g < groups; ++g) {
        V4 s[4], t[4];
        for (int v = 0; v < 4; ++v) {
            const uint64_t i = 4 * g + uint64_t(v);
            const V4 a = load(d_a + i * 4);
            // The twiddle is applied before the butterfly here and after it in the forward leaf,
            // which is what makes one undo the other. The plain sums are left to the packing step,
            // which is given the modulus for it.
            const V4 z = M.mul(load(d_b + i * 4), load(w + i));
            s[v] = _mm256_add_pd(a, z);
            t[v] = _mm256_sub_pd(a, z);
        }
        vst_pack_residue_group(s[0], s[1], s[2], s[3], M.p, M.q, out_sum + g * group_bytes);
        vst_pack_residue_group(t[0], t[1], t[2], t[3], M.p, M.q, out_difference + g * group_bytes);
    }
}

}  // namespace

// Two forward levels, L and then L - 1, on `count` columns of four blocks. Level L pairs legs 0
// and 2 and legs 1 and 3, level L - 1 pairs 0 with 1 and 2 with 3. L must be at least 2. Example:
// L = 5 gives quarter = 8, so legs 0 and 2 use twiddle block j of level 5, legs 1 and 3 block j +
// 8, and both pairs of the second level block j of level 4.
void vst_packed_radix4_fwd(const VstPrimeRecord& record, const VstLayout& layout, uint64_t count, double* data,
                           uint64_t data_stride, uint64_t data_step, const void* packed, uint64_t packed_stride,
                           uint64_t packed_step, int L, uint64_t j, uint64_t j_step) {
    const VstModulus M(record);
    const uint64_t q = layout.kernel_vectors;
    const uint64_t quarter = uint64_t(1) << (L - 2);
    const uint64_t leg = data_stride * 4;
    const uint64_t packed_leg = packed_stride * unit_bytes;
    const char* src = static_cast<const char*>(packed);
    // Data, packed source and twiddle index move together, so column n uses j + n * j_step.
    for (uint64_t n = 0; n < count; ++n, data += data_step * 4, src += packed_step * unit_bytes, j += j_step) {
        // Null on the last column, so nothing past the final block is prefetched.
        const char* next = n + 1 < count ? src + packed_step * unit_bytes : nullptr;
        double* e0 = data;
        double* e1 = data + leg;
        double* e2 = data + 2 * leg;
        double* e3 = data + 3 * leg;
        fwd_pair(M, q / 4, src, src + 2 * packed_leg, e0, e2,
                 twiddle_block(record.vector_tables, layout, L, j), next);
        // The two pair calls prefetch legs 0 and 1 of the next column; the loop below takes legs 2
        // and 3. Spreading the requests keeps them from coming in one burst.
        fwd_pair(M, q / 4, src + packed_leg, src + 3 * packed_leg, e1, e3,
                 twiddle_block(record.vector_tables, layout, L, j + quarter), next ? next + packed_leg : nullptr);
        const VstVector* w = twiddle_block(record.vector_tables, layout, L - 1, j);
        for (uint64_t i = 0; i < q; ++i) {
            if (next) {
                // A vector takes 24 bytes packed, so i * 24 walks the packed leg at the pace of
                // this loop.
                prefetch_next(next + 2 * packed_leg, i * 24);
                prefetch_next(next + 3 * packed_leg, i * 24);
            }
            const V4 t = load(w + i);
            // All four legs are loaded before any is stored, since the level works in place.
            const V4 x0 = load(e0 + i * 4), x1 = load(e1 + i * 4);
            const V4 x2 = load(e2 + i * 4), x3 = load(e3 + i * 4);
            store(e0 + i * 4, _mm256_add_pd(x0, x1));
            store(e1 + i * 4, M.mul(_mm256_sub_pd(x0, x1), t));
            store(e2 + i * 4, _mm256_add_pd(x2, x3));
            store(e3 + i * 4, M.mul(_mm256_sub_pd(x2, x3), t));
        }
    }
}

// Mirror of the forward leaf: level L - 1 is undone in place in `data`, then level L is undone on
// the way into the packed destination. `data` holds intermediate values afterwards. No scaling by
// the transform length is done here.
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
            const V4 t = load(w + i);
            const V4 x0 = load(d0 + i * 4), x2 = load(d2 + i * 4);
            // Legs 1 and 3 share the twiddle, just as both forward pairs of this level did.
            const V4 y1 = M.mul(load(d1 + i * 4), t), y3 = M.mul(load(d3 + i * 4), t);
            store(d0 + i * 4, _mm256_add_pd(x0, y1));
            store(d1 + i * 4, _mm256_sub_pd(x0, y1));
            store(d2 + i * 4, _mm256_add_pd(x2, y3));
            store(d3 + i * 4, _mm256_sub_pd(x2, y3));
        }
        // Legs 0 and 2 must have both been through the loop above, as must 1 and 3; the packed
        // result goes to the same legs the forward leaf reads.
        inv_pair(M, q / 4, d0, d2, dst, dst + 2 * packed_leg, twiddle_block(record.vector_tables_inv, layout, L, j));
        inv_pair(M, q / 4, d1, d3, dst + packed_leg, dst + 3 * packed_leg,
                 twiddle_block(record.vector_tables_inv, layout, L, j + quarter));
    }
}

// Runs `type` levels on `count` columns, column i with twiddle index j + (i << shift). `context`
// is only passed along.
void vst_packed_columns_fwd(const VstPrimeRecord& record, const VstLayout& layout, int type, uint64_t count,
                            double* dst, uint64_t dst_stride, uint64_t dst_step, const void* src,
                            uint64_t src_stride, uint64_t src_step, int L, uint64_t j, int shift, void* context) {
    const uint64_t B = layout.block_stride;
    const uint64_t P = layout.packed_row;
    // The leaf counts in vectors and packed units, so block strides are multiplied by B and P
    // here. The loop below multiplies only its start addresses, because the nested transform takes
    // strides in blocks and scales them itself.
    if (type == 2)
        return vst_packed_radix4_fwd(record, layout, count, dst, dst_stride * B, dst_step * B, src, src_stride * P,
                                     src_step * P, L, j, uint64_t(1) << shift);
    const char* packed = static_cast<const char*>(src);
    for (uint64_t i = 0; i < count; ++i)
        vst_packed_transform_fwd(record, layout, type, dst + i * dst_step * B * 4, dst_stride,
                                 packed + i * src_step * P * unit_bytes, src_stride, L, j + (i << shift), context);
}

void vst_packed_columns_inv(const VstPrimeRecord& record, const VstLayout& layout, int type, uint64_t count,
                            double* data, uint64_t data_stride, uint64_t data_step, void* dst, uint64_t dst_stride,
                            uint64_t dst_step, int L, uint64_t j, int shift, void* context) {
    const uint64_t B = layout.block_stride;
    const uint64_t P = layout.packed_row;
    // Ends the recursion as in the forward direction, so vst_packed_split has to lead down to 2
    // from every size in use.
    if (type == 2)
        return vst_packed_radix4_inv(record, layout, count, data, data_stride * B, data_step * B, dst,
                                     dst_stride * P, dst_step * P, L, j, uint64_t(1) << shift);
    char* packed = static_cast<char*>(dst);
    for (uint64_t i = 0; i < count; ++i)
        vst_packed_transform_inv(record, layout, type, data + i * data_step * B * 4, data_stride,
                                 packed + i * dst_step * P * unit_bytes, dst_stride, L, j + (i << shift), context);
}

// Example: a = 5, f = 2, L = 7 gives 8 columns whose four legs lie 8 strides apart, column 3 using
// twiddle index j + (3 << 2) = j + 12; then 3 levels run on each of the 4 rows at level 5. L must
// not be below a, since L - a is a shift count.
void vst_packed_transform_fwd(const VstPrimeRecord& record, const VstLayout& layout, int a, double* dst,
                              uint64_t dst_stride, const void* src, uint64_t src_stride, int L, uint64_t j,
                              void* context) {
    const int f = vst_packed_split(a);
    vst_packed_columns_fwd(record, layout, f, uint64_t(1) << (a - f), dst, dst_stride << (a - f), dst_stride, src,
                           src_stride << (a - f), src_stride, L, j, L - a, context);
    vst_transform_fwd_rows(record, layout, a - f, uint64_t(1) << f, dst, dst_stride, L - f, j);
}

// Takes the forward steps in reverse: the a - f row levels are undone in `data` first, because the
// column step packs its results into `dst` and leaves nothing to work on unpacked.
void vst_packed_transform_inv(const VstPrimeRecord& record, const VstLayout& layout, int a, double* data,
                              uint64_t data_stride, void* dst, uint64_t dst_stride, int L, uint64_t j,
                              void* context) {
    const int f = vst_packed_split(a);
    vst_transform_inv_rows(record, layout, a - f, uint64_t(1) << f, data, data_stride, L - f, j);
    vst_packed_columns_inv(record, layout, f, uint64_t(1) << (a - f), data, data_stride << (a - f), data_stride, dst,
                           dst_stride << (a - f), dst_stride, L, j, L - a, context);
}

}  // namespace kvp
