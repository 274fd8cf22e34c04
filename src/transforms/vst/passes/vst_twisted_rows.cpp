/*
 * Does the last levels of a forward transform together with the twist and the packing, and the
 * first levels of an inverse together with unpacking and the twist. The pass functions choose a
 * radix-4 or radix-8 leaf for 2 or 3 levels; for more levels they go group by group through the
 * whole-transform functions, which do column layers on the doubles and call the pass functions
 * again for the remaining levels. Both leaves share one loop that owns the packed side, the twist
 * and the butterfly of neighbouring blocks, and take the other butterflies as a callable. Twiddle
 * records are consumed one per block in block order and are written back when a leaf has gone
 * through its vectors.
 */
#include "transforms/vst/passes/vst_twisted_rows.h"

#include <immintrin.h>

#include "platform/vector/lane_doubles.h"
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
    // Points at the group's own first record, so index r here matches block r on both sides.
    RowTwiddleState* records;

    double* block(int r) const { return data + r * data_stride; }
    char* packed_block(int r) const { return packed + r * packed_stride; }
};

// The twists of `n` consecutive blocks: each block's sequence is one chain
// of dependent products, so the chains of all the leaf's blocks run side by
// side to hide each product's latency.
template <int n>
struct TwistChains {
    RowTwiddleState* records;
    Vec step[n], current[n];

    // The chains are worked on in local copies, so the records keep their old values until store()
    // runs.
    explicit TwistChains(RowTwiddleState* first) : records(first) {
#pragma GCC unroll 8
        for (int k = 0; k < n; ++k) {
            step[k] = lanes_load_doubles(first[k].step.lane);
            current[k] = lanes_load_doubles(first[k].current.lane);
        }
    }
    // x times block k's twist for its next vector.
    [[gnu::always_inline]] Vec twist(const VstModulus& mod, int k, Vec x) {
        // The product takes the current twist before it advances, so vector 0 gets current itself.
        // Call this once per vector and block, in vector order: four calls use c, c·s, c·s^2 and
        // c·s^3, and leave c·s^4.
        const Vec z = mod.mul(x, current[k]);
        current[k] = mod.mul(current[k], step[k]);
        return z;
    }
    // Needed after the last vector; without it the next pass over these blocks would repeat the
    // same twists. The steps do not change and are not written.
    void store() const {
#pragma GCC unroll 8
        for (int k = 0; k < n; ++k) lanes_store(records[k].current.lane, current[k]);
    }
};

Vec broadcast_entry(const double* table, int j) { return lanes_broadcast_double(table + j); }

// One group's leaf with its twist: forward, the levels' butterflies (all but
// the last) of vector v give the pairs of each last butterfly, whose sum and
// difference are twisted and packed into blocks 2k and 2k + 1; the inverse
// unpacks and twists those blocks, takes the pairs' sums and differences
// and hands them to its butterflies. Vectors go in fours, one packed group.
template <int radix, bool inverse, class Butterflies>
void twisted_leaf(const VstModulus& mod, uint64_t q, const RowGroup& g, uint64_t next_group, Butterflies butterflies) {
    TwistChains<radix> chains(g.records);
    for (uint64_t v = 0; v < q; v += 4) {
        // One packed group for each block: four vectors, 16 residues, 96 packed bytes.
        Vec z[radix][4];
        if constexpr (!inverse) {
#pragma GCC unroll 8
            for (uint64_t t = 0; t < 4; ++t) {
                Vec e[radix];
                butterflies(v + t, e);
#pragma GCC unroll 8
                // The sum and difference go into the twist unreduced, and its multiply brings them
                // back below 1.5p. In radix 4, block 0 becomes x0 + x1 + x2 + x3 and block 1
                // becomes x0 - x1 + x2 - x3, which is output 2 in natural order, hence the
                // bit-reversed result.
                for (int k = 0; k < radix; k += 2) {
                    z[k][t] = chains.twist(mod, k, lanes_add(e[k], e[k + 1]));
                    z[k + 1][t] = chains.twist(mod, k + 1, lanes_sub(e[k], e[k + 1]));
                }
            }
#pragma GCC unroll 8
            // The 24 bytes per vector put successive groups 96 bytes apart, a multiple of 32, so
            // aligned blocks keep the stores aligned. Here mod.q is -1/p, while q is the number of
            // vectors.
            for (int k = 0; k < radix; ++k)
                vst_pack_residue_group(z[k][0], z[k][1], z[k][2], z[k][3], mod.p, mod.q, g.packed_block(k) + 24 * v);
        } else {
#pragma GCC unroll 8
            for (int k = 0; k < radix; ++k) {
                const char* in = g.packed_block(k) + 24 * v;
                // Zero marks the last group, with nothing after it to fetch. Two cache lines cover
                // the 96 bytes that the same block of the next group will need at this v.
                if (next_group != 0) {
                    _mm_prefetch(in + next_group, _MM_HINT_T1);
                    _mm_prefetch(in + next_group + 64, _MM_HINT_T1);
                }
                vst_unpack_residue_group(in, z[k][0], z[k][1], z[k][2], z[k][3]);
            }
#pragma GCC unroll 8
            for (uint64_t t = 0; t < 4; ++t) {
                Vec e[radix];
#pragma GCC unroll 8
                for (int k = 0; k < radix; k += 2) {
                    // The twist must come before the butterfly, the reverse of the forward order.
                    // Both directions multiply alike, so the inverse twiddles have to come from
                    // the records. Two products below 1.5p make each sum or difference below 3p.
                    const Vec s = chains.twist(mod, k, z[k][t]), d = chains.twist(mod, k + 1, z[k + 1][t]);
                    e[k] = lanes_add(s, d);
                    e[k + 1] = lanes_sub(s, d);
                }
                butterflies(v + t, e);
            }
        }
    }
    chains.store();
}

template <int radix, bool inverse>
void rows_leaf(const VstPrimeRecord& record, const VstLayout& layout, uint64_t count, double* data,
               uint64_t data_stride, char* packed, uint64_t packed_stride, RowTwiddleState* records) {
    const VstModulus mod(record);
    const uint64_t q = layout.kernel_vectors;
    const double* const* tables = inverse ? record.scalar_tables_inv : record.scalar_tables;
    const Vec w4 = radix == 4 ? broadcast_entry(tables[3], 2) : broadcast_entry(tables[2], 1);
    const Vec w8 = broadcast_entry(tables[3], 1), w8_3 = broadcast_entry(tables[3], 3);
    // Turns vectors into doubles (4 each) and 32-byte units into bytes, as RowGroup expects.
    RowGroup g{data, data_stride * 4, packed, packed_stride * 32, records};
    for (uint64_t group = 0; group < count; ++group) {
        // Distance in bytes from a block to the same block of the next group: 4 or 8 packed
        // strides, or zero in the last group so that no prefetch is made beyond the run.
        const uint64_t next = group + 1 < count ? radix * g.packed_stride : 0;
        double* e[radix];
        for (int r = 0; r < radix; ++r) e[r] = g.block(r);
        if constexpr (!inverse && radix == 4) {
            // Only the first layer is done here. It orders its results so that y[0], y[1] and
            // y[2], y[3] are the pairs that twisted_leaf joins in the second layer.
            twisted_leaf<4, false>(mod, q, g, next, [&](uint64_t v, Vec* y) {
                const Vec x0 = vst_load(e[0], v), x1 = vst_load(e[1], v);
                const Vec x2 = vst_load(e[2], v), x3 = vst_load(e[3], v);
                y[0] = lanes_add(x0, x2);
                y[2] = lanes_sub(x0, x2);
                y[1] = lanes_add(x1, x3);
                y[3] = mod.mul(lanes_sub(x1, x3), w4);
            });
        } else if constexpr (!inverse) {
            // All eight outputs and their chains at once would not fit the
            // registers: the butterflies go through the doubles, then each
            // half's four chains run side by side.
            for (uint64_t v = 0; v < q; ++v) {
                // Two layers on the even blocks, in place: blocks 0 and 4 meet, then 2 and 6, and
                // the results are the left members of the four last butterflies.
                const Vec x0 = vst_load(e[0], v), x2 = vst_load(e[2], v);
                const Vec x4 = vst_load(e[4], v), x6 = vst_load(e[6], v);
                const Vec s = lanes_add(x0, x4), d = lanes_sub(x0, x4);
                const Vec s2 = lanes_add(x2, x6), d2 = mod.mul(lanes_sub(x2, x6), w4);
                // No multiply follows these sums, so they are reduced here to keep the last
                // butterfly, which adds an odd block's value to them, small enough for the twist's
                // multiply.
                vst_store(e[0], v, mod.reduce(lanes_add(s, s2)));
                vst_store(e[2], v, mod.reduce(lanes_sub(s, s2)));
                vst_store(e[4], v, mod.reduce(lanes_add(d, d2)));
                vst_store(e[6], v, mod.reduce(lanes_sub(d, d2)));
            }
            for (uint64_t v = 0; v < q; ++v) {
                // The odd blocks get the same two layers with their twiddles folded in, giving the
                // right members of the pairs. Blocks 3 and 7 leave through a multiply; 1 and 5
                // stay plain sums, which the twist will reduce.
                const Vec x1 = vst_load(e[1], v), x3 = vst_load(e[3], v);
                const Vec x5 = vst_load(e[5], v), x7 = vst_load(e[7], v);
                const Vec s = lanes_add(x1, x5), d = mod.mul(lanes_sub(x1, x5), w8);
                const Vec s2 = lanes_add(x3, x7), d2 = mod.mul(lanes_sub(x3, x7), w8_3);
                vst_store(e[1], v, lanes_add(s, s2));
                vst_store(e[3], v, mod.mul(lanes_sub(s, s2), w4));
                vst_store(e[5], v, lanes_add(d, d2));
                vst_store(e[7], v, mod.mul(lanes_sub(d, d2), w4));
            }
            for (int half = 0; half < 8; half += 4) {
                // Each half takes its own four blocks and four records, 0 to 3 and then 4 to 7.
                // Both loops above must have finished, as each pair joins an even block with an
                // odd one. The callable only loads, because one layer is left.
                const RowGroup h{g.block(half), g.data_stride, g.packed_block(half), g.packed_stride, g.records + half};
                twisted_leaf<4, false>(mod, q, h, 0, [&](uint64_t v, Vec* y) {
#pragma GCC unroll 4
                    for (int k = 0; k < 4; ++k) y[k] = vst_load(h.block(k), v);
                });
            }
        } else if constexpr (radix == 4) {
            // Undoes the remaining layer after the pair butterflies. The y values are below 3p, so
            // the stored sums stay below 6p; they are neither reduced nor scaled, and whatever
            // reads the doubles next must accept that range.
            twisted_leaf<4, true>(mod, q, g, next, [&](uint64_t v, const Vec* y) {
                const Vec z = mod.mul(y[3], w4);
                vst_store(e[0], v, lanes_add(y[0], y[2]));
                vst_store(e[2], v, lanes_sub(y[0], y[2]));
                vst_store(e[1], v, lanes_add(y[1], z));
                vst_store(e[3], v, lanes_sub(y[1], z));
            });
        } else {
            twisted_leaf<8, true>(mod, q, g, next, [&](uint64_t v, const Vec* y) {
                // With y below 3p, adding four of them could reach 12p, so both partial sums are
                // reduced first and e[0] and e[4] end near p at most. The differences d go
                // unreduced: below 6p, plus a product below 1.5p, gives 7.5p, the largest value
                // this leaf stores.
                const Vec s = mod.reduce(lanes_add(y[0], y[2])), d = lanes_sub(y[0], y[2]);
                const Vec s2 = mod.reduce(lanes_add(y[4], y[6])), d2 = mod.mul(lanes_sub(y[4], y[6]), w4);
                vst_store(e[0], v, lanes_add(s, s2));
                vst_store(e[4], v, lanes_sub(s, s2));
                vst_store(e[2], v, lanes_add(d, d2));
                vst_store(e[6], v, lanes_sub(d, d2));
                // The odd outputs come from the pair differences. Here od stays below 4.5p and the
                // stored values below 6p, so only os is reduced.
                const Vec o = mod.mul(y[3], w4), o2 = mod.mul(y[7], w4);
                const Vec os = mod.reduce(lanes_add(y[1], o)), od = lanes_sub(y[1], o);
                const Vec os2 = lanes_add(y[5], o2), od2 = lanes_sub(y[5], o2);
                const Vec u = mod.mul(os2, w8), u2 = mod.mul(od2, w8_3);
                vst_store(e[1], v, lanes_add(os, u));
                vst_store(e[5], v, lanes_sub(os, u));
                vst_store(e[3], v, lanes_add(od, u2));
                vst_store(e[7], v, lanes_sub(od, u2));
            });
        }
        // Data, packed bytes and records move on together by one group, so `count` groups use
        // count * radix consecutive records.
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
    // The last g levels go to the rows and the a - g before them to columns. If a = 5 split at g =
    // 3, there would be 8 columns with legs 8 blocks apart, then 4 groups of 8 blocks. The split
    // must be smaller than a, because a g above 3 comes back here through vst_pass_fwd_rows.
    const int g = vst_packed_split(a);
    vst_layers_fwd_columns(record, layout, a - g, uint64_t(1) << g, data, data_stride << g, data_stride, a, 0, 0);
    vst_pass_fwd_rows(record, layout, g, uint64_t(1) << (a - g), data, data_stride, out, out_stride, records, context);
}

void vst_rows_transform_inv(const VstPrimeRecord& record, const VstLayout& layout, int a, double* data,
                            uint64_t data_stride, const void* in, uint64_t in_stride, RowTwiddleState* records,
                            void* context) {
    const int g = vst_packed_split(a);
    // Rows first: they fill the doubles from the packed blocks, and the column layers then finish
    // in place on those doubles.
    vst_pass_inv_rows(record, layout, g, uint64_t(1) << (a - g), data, data_stride, in, in_stride, records, context);
    vst_layers_inv_columns(record, layout, a - g, uint64_t(1) << g, data, data_stride << g, data_stride, a, 0, 0);
}

void vst_pass_fwd_rows(const VstPrimeRecord& record, const VstLayout& layout, int type, uint64_t count, double* data,
                       uint64_t data_stride, void* out, uint64_t out_stride, RowTwiddleState* records, void* context) {
    // The leaves want strides in vectors and 32-byte units. The recursive call below gets the
    // original block strides instead, since it converts them again on its way to a leaf.
    const uint64_t vectors = data_stride * layout.block_stride, units = out_stride * layout.packed_row;
    if (type == 2) return vst_rows_radix4_fwd(record, layout, count, data, vectors, out, units, records);
    if (type == 3) return vst_rows_radix8_fwd(record, layout, count, data, vectors, out, units, records);
    const uint64_t blocks = uint64_t(1) << type;
    // Each group is a whole transform with its own blocks and records: with type 4, group 1 starts
    // 16 blocks and 16 records in. The factors 4 and 32 give doubles and bytes.
    for (uint64_t i = 0; i < count; ++i)
        vst_rows_transform_fwd(record, layout, type, data + i * blocks * vectors * 4, data_stride,
                               static_cast<char*>(out) + i * blocks * units * 32, out_stride, records + i * blocks,
                               context);
}

void vst_pass_inv_rows(const VstPrimeRecord& record, const VstLayout& layout, int type, uint64_t count, double* data,
                       uint64_t data_stride, const void* in, uint64_t in_stride, RowTwiddleState* records,
                       void* context) {
    // Same conversion as the forward pass, with the packed side now the source and the doubles the
    // destination.
    const uint64_t vectors = data_stride * layout.block_stride, units = in_stride * layout.packed_row;
    if (type == 2) return vst_rows_radix4_inv(record, layout, count, data, vectors, in, units, records);
    if (type == 3) return vst_rows_radix8_inv(record, layout, count, data, vectors, in, units, records);
    const uint64_t blocks = uint64_t(1) << type;
    // Groups share no blocks or records, so each one is unpacked, untwisted and finished before
    // the next begins.
    for (uint64_t i = 0; i < count; ++i)
        vst_rows_transform_inv(record, layout, type, data + i * blocks * vectors * 4, data_stride,
                               static_cast<const char*>(in) + i * blocks * units * 32, in_stride, records + i * blocks,
                               context);
}

}  // namespace kvp
