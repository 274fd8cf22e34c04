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
            const Vec u = vst_load(x, v + t), w = vst_load(y, v + t);
            z[t] = mod.mul(vst_add(u, w), ta);
            z2[t] = mod.mul(vst_sub(u, w), tb);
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
            vst_store(x, v + t, vst_add(s, d));
            vst_store(y, v + t, vst_sub(s, d));
            ta = mod.mul(ta, step_a);
            tb = mod.mul(tb, step_b);
        }
    }
    _mm256_store_pd(ra.current.lane, ta);
    _mm256_store_pd(rb.current.lane, tb);
}

Vec broadcast_entry(const double* table, int j) { return _mm256_broadcast_sd(table + j); }

template <int radix, bool inverse>
void rows_leaf(const VstPrimeRecord& record, const VstLayout& layout, uint64_t count, double* data,
               uint64_t data_stride, char* packed, uint64_t packed_stride, RowTwiddleState* records) {
    const VstModulus mod(record);
    const uint64_t q = layout.kernel_vectors;
    const double* const* tables = inverse ? record.scalar_tables_inv : record.scalar_tables;
    const Vec w4 = radix == 4 ? broadcast_entry(tables[3], 2) : broadcast_entry(tables[2], 1);
    const Vec w8 = broadcast_entry(tables[3], 1), w8_3 = broadcast_entry(tables[3], 3);
    RowGroup g{data, data_stride * 4, packed, packed_stride * 32, records};
    for (uint64_t group = 0; group < count; ++group) {
        const uint64_t next = group + 1 < count ? radix * g.packed_stride : 0;
        double* e[radix];
        for (int r = 0; r < radix; ++r) e[r] = g.block(r);
        if constexpr (!inverse && radix == 4) {
            for (uint64_t v = 0; v < q; ++v) {
                const Vec x0 = vst_load(e[0], v), x1 = vst_load(e[1], v);
                const Vec x2 = vst_load(e[2], v), x3 = vst_load(e[3], v);
                vst_store(e[0], v, vst_add(x0, x2));
                vst_store(e[2], v, vst_sub(x0, x2));
                vst_store(e[1], v, vst_add(x1, x3));
                vst_store(e[3], v, mod.mul(vst_sub(x1, x3), w4));
            }
            twist_pack_pair(mod, q, g, 0, 1, 0, 1);
            twist_pack_pair(mod, q, g, 2, 3, 2, 3);
        } else if constexpr (!inverse) {
            for (uint64_t v = 0; v < q; ++v) {
                const Vec x0 = vst_load(e[0], v), x2 = vst_load(e[2], v);
                const Vec x4 = vst_load(e[4], v), x6 = vst_load(e[6], v);
                const Vec s = vst_add(x0, x4), d = vst_sub(x0, x4);
                const Vec s2 = vst_add(x2, x6), d2 = mod.mul(vst_sub(x2, x6), w4);
                vst_store(e[0], v, mod.reduce(vst_add(s, s2)));
                vst_store(e[2], v, mod.reduce(vst_sub(s, s2)));
                vst_store(e[4], v, mod.reduce(vst_add(d, d2)));
                vst_store(e[6], v, mod.reduce(vst_sub(d, d2)));
            }
            for (uint64_t v = 0; v < q; ++v) {
                const Vec x1 = vst_load(e[1], v), x3 = vst_load(e[3], v);
                const Vec x5 = vst_load(e[5], v), x7 = vst_load(e[7], v);
                const Vec s = vst_add(x1, x5), d = mod.mul(vst_sub(x1, x5), w8);
                const Vec s2 = vst_add(x3, x7), d2 = mod.mul(vst_sub(x3, x7), w8_3);
                vst_store(e[1], v, vst_add(s, s2));
                vst_store(e[3], v, mod.mul(vst_sub(s, s2), w4));
                vst_store(e[5], v, vst_add(d, d2));
                vst_store(e[7], v, mod.mul(vst_sub(d, d2), w4));
            }
            for (int pair = 0; pair < 8; pair += 2) twist_pack_pair(mod, q, g, pair, pair + 1, pair, pair + 1);
        } else if constexpr (radix == 4) {
            unpack_twist_pair(mod, q, g, 0, 1, 0, 1, next);
            unpack_twist_pair(mod, q, g, 2, 3, 2, 3, next);
            for (uint64_t v = 0; v < q; ++v) {
                const Vec x0 = vst_load(e[0], v), x1 = vst_load(e[1], v), x2 = vst_load(e[2], v);
                const Vec z = mod.mul(vst_load(e[3], v), w4);
                vst_store(e[0], v, vst_add(x0, x2));
                vst_store(e[2], v, vst_sub(x0, x2));
                vst_store(e[1], v, vst_add(x1, z));
                vst_store(e[3], v, vst_sub(x1, z));
            }
        } else {
            for (int pair = 0; pair < 8; pair += 2) unpack_twist_pair(mod, q, g, pair, pair + 1, pair, pair + 1, next);
            for (uint64_t v = 0; v < q; ++v) {
                const Vec x0 = vst_load(e[0], v), x2 = vst_load(e[2], v);
                const Vec x4 = vst_load(e[4], v), x6 = vst_load(e[6], v);
                const Vec s = mod.reduce(vst_add(x0, x2)), d = vst_sub(x0, x2);
                const Vec s2 = mod.reduce(vst_add(x4, x6)), d2 = mod.mul(vst_sub(x4, x6), w4);
                vst_store(e[0], v, vst_add(s, s2));
                vst_store(e[4], v, vst_sub(s, s2));
                vst_store(e[2], v, vst_add(d, d2));
                vst_store(e[6], v, vst_sub(d, d2));
            }
            for (uint64_t v = 0; v < q; ++v) {
                const Vec x1 = vst_load(e[1], v), x5 = vst_load(e[5], v);
                const Vec y = mod.mul(vst_load(e[3], v), w4), y2 = mod.mul(vst_load(e[7], v), w4);
                const Vec s = mod.reduce(vst_add(x1, y)), d = vst_sub(x1, y);
                const Vec s2 = vst_add(x5, y2), d2 = vst_sub(x5, y2);
                const Vec u = mod.mul(s2, w8), u2 = mod.mul(d2, w8_3);
                vst_store(e[1], v, vst_add(s, u));
                vst_store(e[5], v, vst_sub(s, u));
                vst_store(e[3], v, vst_add(d, u2));
                vst_store(e[7], v, vst_sub(d, u2));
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
