#include "transforms/vst/passes/vst_twisted_rows.h"

#include <immintrin.h>

#include "transforms/vst/kernels/vst_layout.h"
#include "transforms/vst/kernels/vst_packed_form.h"
#include "transforms/vst/passes/vst_layers.h"
#include "transforms/vst/passes/vst_packed_passes.h"
#include "transforms/vst/passes/vst_row_twiddles.h"
#include "transforms/vst/tables/vst_modular.h"
#include "transforms/vst/tables/vst_prime_tables.h"

namespace kvp {
namespace {

using Vec = __m256d;

[[gnu::always_inline]] inline Vec load(const double* block, uint64_t v) { return _mm256_load_pd(block + 4 * v); }
[[gnu::always_inline]] inline void store(double* block, uint64_t v, Vec x) { _mm256_store_pd(block + 4 * v, x); }
[[gnu::always_inline]] inline Vec add(Vec a, Vec b) { return _mm256_add_pd(a, b); }
[[gnu::always_inline]] inline Vec sub(Vec a, Vec b) { return _mm256_sub_pd(a, b); }

// One group of blocks: block r of the doubles, packed block r and record r.
struct RowGroup {
    double* data;
    uint64_t data_stride;  // doubles
    char* packed;
    uint64_t packed_stride;  // bytes
    RowTwiddleState* records;

    double* block(int r) const { return data + r * data_stride; }
    char* packed_block(int r) const { return packed + r * packed_stride; }
};

// The last butterfly of blocks lo and hi, twisted by records a and b and
// packed: the sum into packed block a, the difference into packed block b.
void twist_pack_pair(const VstModulus& mod, uint64_t q, const RowGroup& g, int lo, int hi, int a, int b) {
    const double* x = g.block(lo);
    const double* y = g.block(hi);
    char* out_a = g.packed_block(a);
    char* out_b = g.packed_block(b);
    RowTwiddleState& ra = g.records[a];
    RowTwiddleState& rb = g.records[b];
    const Vec step_a = _mm256_load_pd(ra.step.lane), step_b = _mm256_load_pd(rb.step.lane);
    Vec ta = _mm256_load_pd(ra.current.lane), tb = _mm256_load_pd(rb.current.lane);
    for (uint64_t v = 0; v < q; v += 4) {
        Vec z[4], z2[4];
        for (uint64_t t = 0; t < 4; ++t) {
            const Vec u = load(x, v + t), w = load(y, v + t);
            z[t] = mod.mul(add(u, w), ta);
            z2[t] = mod.mul(sub(u, w), tb);
            ta = mod.mul(ta, step_a);
            tb = mod.mul(tb, step_b);
        }
        vst_pack_residue_group(z[0], z[1], z[2], z[3], mod.p, mod.q, out_a + 24 * v);
        vst_pack_residue_group(z2[0], z2[1], z2[2], z2[3], mod.p, mod.q, out_b + 24 * v);
    }
    _mm256_store_pd(ra.current.lane, ta);
    _mm256_store_pd(rb.current.lane, tb);
}

// The inverse: packed blocks a and b unpacked and twisted by their records,
// their sum into block lo and difference into block hi. The lines of the
// next group's same packed blocks are fetched on the way, when there is one.
void unpack_twist_pair(const VstModulus& mod, uint64_t q, const RowGroup& g, int a, int b, int lo, int hi,
                       uint64_t next_group) {
    double* x = g.block(lo);
    double* y = g.block(hi);
    const char* in_a = g.packed_block(a);
    const char* in_b = g.packed_block(b);
    RowTwiddleState& ra = g.records[a];
    RowTwiddleState& rb = g.records[b];
    const Vec step_a = _mm256_load_pd(ra.step.lane), step_b = _mm256_load_pd(rb.step.lane);
    Vec ta = _mm256_load_pd(ra.current.lane), tb = _mm256_load_pd(rb.current.lane);
    for (uint64_t v = 0; v < q; v += 4) {
        if (next_group != 0) {
            for (const char* line : {in_a + next_group + 24 * v, in_b + next_group + 24 * v}) {
                _mm_prefetch(line, _MM_HINT_T1);
                _mm_prefetch(line + 64, _MM_HINT_T1);
            }
        }
        Vec u[4], w[4];
        vst_unpack_residue_group(in_a + 24 * v, u[0], u[1], u[2], u[3]);
        vst_unpack_residue_group(in_b + 24 * v, w[0], w[1], w[2], w[3]);
        for (uint64_t t = 0; t < 4; ++t) {
            const Vec s = mod.mul(u[t], ta), d = mod.mul(w[t], tb);
            store(x, v + t, add(s, d));
            store(y, v + t, sub(s, d));
            ta = mod.mul(ta, step_a);
            tb = mod.mul(tb, step_b);
        }
    }
    _mm256_store_pd(ra.current.lane, ta);
    _mm256_store_pd(rb.current.lane, tb);
}

Vec broadcast(const double* table, int j) { return _mm256_broadcast_sd(table + j); }

template <int radix, bool inverse>
void rows_leaf(const VstPrimeRecord& record, const VstLayout& layout, uint64_t count, double* data,
               uint64_t data_stride, char* packed, uint64_t packed_stride, RowTwiddleState* records) {
    const VstModulus mod(record);
    const uint64_t q = layout.kernel_vectors;
    const double* const* tables = inverse ? record.scalar_tables_inv : record.scalar_tables;
    const Vec w4 = radix == 4 ? broadcast(tables[3], 2) : broadcast(tables[2], 1);
    const Vec w8 = broadcast(tables[3], 1), w8_3 = broadcast(tables[3], 3);
    RowGroup g{data, data_stride * 4, packed, packed_stride * 32, records};
    for (uint64_t group = 0; group < count; ++group) {
        const uint64_t next = group + 1 < count ? radix * g.packed_stride : 0;
        double* e[radix];
        for (int r = 0; r < radix; ++r) e[r] = g.block(r);
        if constexpr (!inverse && radix == 4) {
            for (uint64_t v = 0; v < q; ++v) {
                const Vec x0 = load(e[0], v), x1 = load(e[1], v), x2 = load(e[2], v), x3 = load(e[3], v);
                store(e[0], v, add(x0, x2));
                store(e[2], v, sub(x0, x2));
                store(e[1], v, add(x1, x3));
                store(e[3], v, mod.mul(sub(x1, x3), w4));
            }
            twist_pack_pair(mod, q, g, 0, 1, 0, 1);
            twist_pack_pair(mod, q, g, 2, 3, 2, 3);
        } else if constexpr (!inverse) {
            for (uint64_t v = 0; v < q; ++v) {
                const Vec x0 = load(e[0], v), x2 = load(e[2], v), x4 = load(e[4], v), x6 = load(e[6], v);
                const Vec s = add(x0, x4), d = sub(x0, x4), s2 = add(x2, x6), d2 = mod.mul(sub(x2, x6), w4);
                store(e[0], v, mod.reduce(add(s, s2)));
                store(e[2], v, mod.reduce(sub(s, s2)));
                store(e[4], v, mod.reduce(add(d, d2)));
                store(e[6], v, mod.reduce(sub(d, d2)));
            }
            for (uint64_t v = 0; v < q; ++v) {
                const Vec x1 = load(e[1], v), x3 = load(e[3], v), x5 = load(e[5], v), x7 = load(e[7], v);
                const Vec s = add(x1, x5), d = mod.mul(sub(x1, x5), w8);
                const Vec s2 = add(x3, x7), d2 = mod.mul(sub(x3, x7), w8_3);
                store(e[1], v, add(s, s2));
                store(e[3], v, mod.mul(sub(s, s2), w4));
                store(e[5], v, add(d, d2));
                store(e[7], v, mod.mul(sub(d, d2), w4));
            }
            for (int pair = 0; pair < 8; pair += 2) twist_pack_pair(mod, q, g, pair, pair + 1, pair, pair + 1);
        } else if constexpr (radix == 4) {
            unpack_twist_pair(mod, q, g, 0, 1, 0, 1, next);
            unpack_twist_pair(mod, q, g, 2, 3, 2, 3, next);
            for (uint64_t v = 0; v < q; ++v) {
                const Vec x0 = load(e[0], v), x1 = load(e[1], v), x2 = load(e[2], v);
                const Vec z = mod.mul(load(e[3], v), w4);
                store(e[0], v, add(x0, x2));
                store(e[2], v, sub(x0, x2));
                store(e[1], v, add(x1, z));
                store(e[3], v, sub(x1, z));
            }
        } else {
            for (int pair = 0; pair < 8; pair += 2) unpack_twist_pair(mod, q, g, pair, pair + 1, pair, pair + 1, next);
            for (uint64_t v = 0; v < q; ++v) {
                const Vec x0 = load(e[0], v), x2 = load(e[2], v), x4 = load(e[4], v), x6 = load(e[6], v);
                const Vec s = mod.reduce(add(x0, x2)), d = sub(x0, x2);
                const Vec s2 = mod.reduce(add(x4, x6)), d2 = mod.mul(sub(x4, x6), w4);
                store(e[0], v, add(s, s2));
                store(e[4], v, sub(s, s2));
                store(e[2], v, add(d, d2));
                store(e[6], v, sub(d, d2));
            }
            for (uint64_t v = 0; v < q; ++v) {
                const Vec x1 = load(e[1], v), x5 = load(e[5], v);
                const Vec y = mod.mul(load(e[3], v), w4), y2 = mod.mul(load(e[7], v), w4);
                const Vec s = mod.reduce(add(x1, y)), d = sub(x1, y);
                const Vec s2 = add(x5, y2), d2 = sub(x5, y2);
                const Vec u = mod.mul(s2, w8), u2 = mod.mul(d2, w8_3);
                store(e[1], v, add(s, u));
                store(e[5], v, sub(s, u));
                store(e[3], v, add(d, u2));
                store(e[7], v, sub(d, u2));
            }
        }
        g.data += radix * g.data_stride;
        g.packed += radix * g.packed_stride;
        g.records += radix;
    }
}

}  // namespace

void vst_rows_radix4_fwd(const VstPrimeRecord& record, const VstLayout& layout, uint64_t count, double* data,
                         uint64_t data_stride, void* packed, uint64_t packed_stride, RowTwiddleState* records) {
    rows_leaf<4, false>(record, layout, count, data, data_stride, static_cast<char*>(packed), packed_stride, records);
}
void vst_rows_radix8_fwd(const VstPrimeRecord& record, const VstLayout& layout, uint64_t count, double* data,
                         uint64_t data_stride, void* packed, uint64_t packed_stride, RowTwiddleState* records) {
    rows_leaf<8, false>(record, layout, count, data, data_stride, static_cast<char*>(packed), packed_stride, records);
}
// The inverse leaves only read the packed side.
void vst_rows_radix4_inv(const VstPrimeRecord& record, const VstLayout& layout, uint64_t count, double* data,
                         uint64_t data_stride, const void* packed, uint64_t packed_stride, RowTwiddleState* records) {
    rows_leaf<4, true>(record, layout, count, data, data_stride, static_cast<char*>(const_cast<void*>(packed)),
                       packed_stride, records);
}
void vst_rows_radix8_inv(const VstPrimeRecord& record, const VstLayout& layout, uint64_t count, double* data,
                         uint64_t data_stride, const void* packed, uint64_t packed_stride, RowTwiddleState* records) {
    rows_leaf<8, true>(record, layout, count, data, data_stride, static_cast<char*>(const_cast<void*>(packed)),
                       packed_stride, records);
}

void vst_rows_transform_fwd(const VstPrimeRecord& record, const VstLayout& layout, int a, double* data,
                            uint64_t data_stride, void* out, uint64_t out_stride, RowTwiddleState* records,
                            void* context) {
    const int g = vst_packed_split(a);
    vst_layers_fwd_columns(record, layout, a - g, uint64_t(1) << g, data, data_stride << g, data_stride, a, 0, 0);
    vst_pass_fwd_rows(record, layout, g, uint64_t(1) << (a - g), data, data_stride, out, out_stride, records, context);
}

void vst_rows_transform_inv(const VstPrimeRecord& record, const VstLayout& layout, int a, double* data,
                            uint64_t data_stride, const void* in, uint64_t in_stride, RowTwiddleState* records,
                            void* context) {
    const int g = vst_packed_split(a);
    vst_pass_inv_rows(record, layout, g, uint64_t(1) << (a - g), data, data_stride, in, in_stride, records, context);
    vst_layers_inv_columns(record, layout, a - g, uint64_t(1) << g, data, data_stride << g, data_stride, a, 0, 0);
}

void vst_pass_fwd_rows(const VstPrimeRecord& record, const VstLayout& layout, int type, uint64_t count, double* data,
                       uint64_t data_stride, void* out, uint64_t out_stride, RowTwiddleState* records, void* context) {
    const uint64_t vectors = data_stride * layout.block_stride, units = out_stride * layout.packed_row;
    if (type == 2) return vst_rows_radix4_fwd(record, layout, count, data, vectors, out, units, records);
    if (type == 3) return vst_rows_radix8_fwd(record, layout, count, data, vectors, out, units, records);
    const uint64_t blocks = uint64_t(1) << type;
    for (uint64_t i = 0; i < count; ++i)
        vst_rows_transform_fwd(record, layout, type, data + i * blocks * vectors * 4, data_stride,
                               static_cast<char*>(out) + i * blocks * units * 32, out_stride, records + i * blocks,
                               context);
}

void vst_pass_inv_rows(const VstPrimeRecord& record, const VstLayout& layout, int type, uint64_t count, double* data,
                       uint64_t data_stride, const void* in, uint64_t in_stride, RowTwiddleState* records,
                       void* context) {
    const uint64_t vectors = data_stride * layout.block_stride, units = in_stride * layout.packed_row;
    if (type == 2) return vst_rows_radix4_inv(record, layout, count, data, vectors, in, units, records);
    if (type == 3) return vst_rows_radix8_inv(record, layout, count, data, vectors, in, units, records);
    const uint64_t blocks = uint64_t(1) << type;
    for (uint64_t i = 0; i < count; ++i)
        vst_rows_transform_inv(record, layout, type, data + i * blocks * vectors * 4, data_stride,
                               static_cast<const char*>(in) + i * blocks * units * 32, in_stride, records + i * blocks,
                               context);
}

}  // namespace kvp
