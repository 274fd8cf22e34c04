/*
 * Runs the same recursion as the scalar layers, but with a twiddle for each point of a block, so
 * that each lane of a vector is multiplied by its own value. The leaf points at one block of
 * vector-table entries per twiddle and walks these blocks in step with the legs. The public
 * functions go through Recursion or call the leaf directly, with radix and direction fixed at
 * compile time.
 */
#include "transforms/vst/passes/vst_outer_transform.h"

#include "transforms/vst/passes/vst_layer_butterflies.h"

namespace kvp {

namespace vst_layers_detail {
namespace {

// Every butterfly is twiddled, also at column index 0: point t of column c
// sees index c * C + t at the root of order C * 2^R, vector c * V + i of the
// vector table of level kernel_levels + R (or ), so each step loads
// its twiddles at the same offset i as its legs.
struct OuterLeaves {
    static constexpr bool rows_in_one_call = true;

    // Runs one butterfly for each of count groups; count 0 does nothing. Index 0 gets no shortcut
    // because its twiddles still vary inside the block: point 0 sees one, point 1 does not.
    template <int radix, bool inverse>
    static void columns(const VstPrimeRecord& rec, const VstLayout& layout, uint64_t count, double* data,
                        uint64_t leg, uint64_t step, int R, uint64_t c, uint64_t c_step) {
        const VstModulus M(rec);
        const VstVector* const* tables = inverse ? rec.vector_tables_inv : rec.vector_tables;
        // Level L of the outer transform becomes table level K + L, because the points inside a
        // block multiply the order of the root by C = 2^K. With K = 10 and L = 3 the table is that
        // of level 13.
        const int K = int(layout.kernel_levels);
        const uint64_t vectors = layout.kernel_vectors;
        for (uint64_t g = 0; g < count; ++g) {
            const VstVector* rows[twiddle_count(radix)];
            // gather stores pointers here, not values. x * vectors skips x whole blocks, so with
            // 256 vectors per block index 3 starts at vector 768. The pointers stay fixed for the
            // group, and the loop below adds i.
            gather<radix>(rows, R, c + g * c_step, [&](int L, uint64_t x) { return tables[K + L] + x * vectors; });
            run_column<radix>(data + g * step * 4, leg, vectors, [&](V4* x, uint64_t i) __attribute__((always_inline)) {
                Twiddles<radix> w;
                // These loads sit inside the column loop because the twiddles change with i, so w
                // is refilled before each butterfly.
                for (int k = 0; k < twiddle_count(radix); ++k) w.v[k] = load(rows[k] + i);
                butterfly_tw<radix, inverse>(M, x, w);
            });
        }
    }

    // A transform of 4 or 8 blocks as one group, so step and c_step are 0, and s slots become s *
    // kernel_stride vectors.
    template <int radix, bool inverse>
    static void base(const VstPrimeRecord& rec, const VstLayout& layout, double* data, uint64_t s, int R,
                     uint64_t c) {
        columns<radix, inverse>(rec, layout, 1, data, s * layout.kernel_stride, 0, R, c, 0);
    }
};

using Outer = Recursion<OuterLeaves>;

}  // namespace
}  // namespace vst_layers_detail

// R is the level of the outer root alone, since the leaf adds kernel_levels itself. A call with R
// = a = 4 therefore needs vector tables up to level kernel_levels + 4.
void vst_transform_fwd(const VstPrimeRecord& record, const VstLayout& layout, int a, uint64_t s, double* data, int R,
                       uint64_t c) {
    vst_layers_detail::Outer::fwd(record, layout, a, s, data, R, c);
}
void vst_transform_inv(const VstPrimeRecord& record, const VstLayout& layout, int a, uint64_t s, double* data, int R,
                       uint64_t c) {
    vst_layers_detail::Outer::inv(record, layout, a, s, data, R, c);
}

void vst_transform_fwd_columns(const VstPrimeRecord& record, const VstLayout& layout, int d, uint64_t count,
                               double* data, uint64_t leg, uint64_t step, int R, uint64_t c, int e) {
    vst_layers_detail::Outer::fwd_columns(record, layout, d, count, data, leg, step, R, c, e);
}
void vst_transform_inv_columns(const VstPrimeRecord& record, const VstLayout& layout, int d, uint64_t count,
                               double* data, uint64_t leg, uint64_t step, int R, uint64_t c, int e) {
    vst_layers_detail::Outer::inv_columns(record, layout, d, count, data, leg, step, R, c, e);
}
void vst_transform_fwd_rows(const VstPrimeRecord& record, const VstLayout& layout, int a, uint64_t count, double* data,
                            uint64_t s, int R, uint64_t c) {
    vst_layers_detail::Outer::fwd_rows(record, layout, a, count, data, s, R, c);
}
void vst_transform_inv_rows(const VstPrimeRecord& record, const VstLayout& layout, int a, uint64_t count, double* data,
                            uint64_t s, int R, uint64_t c) {
    vst_layers_detail::Outer::inv_rows(record, layout, a, count, data, s, R, c);
}

void vst_outer_fwd4(const VstPrimeRecord& record, const VstLayout& layout, double* data, uint64_t s, int R, uint64_t c) {
    vst_layers_detail::OuterLeaves::base<4, false>(record, layout, data, s, R, c);
}
void vst_outer_fwd8(const VstPrimeRecord& record, const VstLayout& layout, double* data, uint64_t s, int R, uint64_t c) {
    vst_layers_detail::OuterLeaves::base<8, false>(record, layout, data, s, R, c);
}
void vst_outer_inv4(const VstPrimeRecord& record, const VstLayout& layout, double* data, uint64_t s, int R, uint64_t c) {
    vst_layers_detail::OuterLeaves::base<4, true>(record, layout, data, s, R, c);
}
void vst_outer_inv8(const VstPrimeRecord& record, const VstLayout& layout, double* data, uint64_t s, int R, uint64_t c) {
    vst_layers_detail::OuterLeaves::base<8, true>(record, layout, data, s, R, c);
}

// leg and step reach the leaf unchanged, in vectors, unlike s in vst_outer_fwd4 and its siblings,
// which base multiplies by kernel_stride.
void vst_outer_columns_fwd4(const VstPrimeRecord& record, const VstLayout& layout, uint64_t count, double* data,
                            uint64_t leg, uint64_t step, int R, uint64_t c, uint64_t c_step) {
    vst_layers_detail::OuterLeaves::columns<4, false>(record, layout, count, data, leg, step, R, c, c_step);
}
void vst_outer_columns_fwd8(const VstPrimeRecord& record, const VstLayout& layout, uint64_t count, double* data,
                            uint64_t leg, uint64_t step, int R, uint64_t c, uint64_t c_step) {
    vst_layers_detail::OuterLeaves::columns<8, false>(record, layout, count, data, leg, step, R, c, c_step);
}
void vst_outer_columns_inv4(const VstPrimeRecord& record, const VstLayout& layout, uint64_t count, double* data,
                            uint64_t leg, uint64_t step, int R, uint64_t c, uint64_t c_step) {
    vst_layers_detail::OuterLeaves::columns<4, true>(record, layout, count, data, leg, step, R, c, c_step);
}
void vst_outer_columns_inv8(const VstPrimeRecord& record, const VstLayout& layout, uint64_t count, double* data,
                            uint64_t leg, uint64_t step, int R, uint64_t c, uint64_t c_step) {
    vst_layers_detail::OuterLeaves::columns<8, true>(record, layout, count, data, leg, step, R, c, c_step);
}

}  // namespace kvp
