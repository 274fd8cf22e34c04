/*
 * Instantiates the shared Recursion template with radix-4 and radix-8 leaves whose twiddles are
 * one scalar for all lanes. A leaf picks the forward or inverse scalar tables, broadcasts the
 * twiddles of one column and runs one butterfly over that column's kernel_vectors vectors, with a
 * shorter path for column index 0. The free functions hold no state: they call either Recursion or
 * a leaf directly, with radix and direction fixed at compile time.
 */
#include "transforms/vst/passes/vst_layers.h"

#include "transforms/vst/passes/vst_layer_butterflies.h"

namespace kvp {

namespace vst_layers_detail {
namespace {

// Twiddles are scalars broadcast to four lanes, loaded once per column;
// legs lie `leg` vectors apart.
struct LayerLeaves {
    static constexpr bool rows_in_one_call = false;

    // Butterfly for column index 0, where the column twiddles are one and just the constants
    // inside the butterfly remain. Those sit at fixed low levels, so no R is needed: radix 4 reads
    // entry 1 of level 2, radix 8 reads entries 1, 2 and 3 of level 3. Entry 2 of level 3 is w8
    // squared, which is the radix-4 constant.
    template <int radix, bool inverse>
    static void plain(const VstPrimeRecord& rec, const VstLayout& layout, double* column, uint64_t leg) {
        const VstModulus M(rec);
        const double* const* tables = inverse ? rec.scalar_tables_inv : rec.scalar_tables;
        if constexpr (radix == 4) {
            const V4 w4 = splat(tables[2][1]);
            run_column<4>(column, leg, layout.kernel_vectors, [&](V4* x, uint64_t) __attribute__((always_inline)) {
                if constexpr (inverse)
                    inv4(M, x, w4);
                else
                    fwd4(M, x, w4);
            });
        } else {
            const V4 w8 = splat(tables[3][1]), w4 = splat(tables[3][2]), w83 = splat(tables[3][3]);
            run_column<8>(column, leg, layout.kernel_vectors, [&](V4* x, uint64_t) __attribute__((always_inline)) {
                if constexpr (inverse)
                    inv8(M, x, w8, w4, w83);
                else
                    fwd8(M, x, w8, w4, w83);
            });
        }
    }

    // Butterfly with column index c at level R. gather asks the lambda for table entries by level
    // and index and fills w.v, which butterfly_tw then reads, so the two must agree on the order.
    // The broadcasts happen once, ahead of run_column, because the same scalars serve every vector
    // of the column.
    template <int radix, bool inverse>
    static void twiddled(const VstPrimeRecord& rec, const VstLayout& layout, double* column, uint64_t leg, int R,
                         uint64_t c) {
        const VstModulus M(rec);
        const double* const* tables = inverse ? rec.scalar_tables_inv : rec.scalar_tables;
        Twiddles<radix> w;
        gather<radix>(w.v, R, c, [&](int L, uint64_t x) { return splat(tables[L][x]); });
        run_column<radix>(column, leg, layout.kernel_vectors,
                          [&](V4* x, uint64_t) __attribute__((always_inline)) { butterfly_tw<radix, inverse>(M, x, w); });
    }

    template <int radix, bool inverse>
    static void columns(const VstPrimeRecord& rec, const VstLayout& layout, uint64_t count, double* data,
                        uint64_t leg, uint64_t step, int R, uint64_t c, uint64_t c_step) {
        uint64_t m = 0;
        // The first column alone is tested for index 0, and count is checked because plain would
        // otherwise rewrite a column nobody asked for. With c = 0, c_step = 2 and count = 3,
        // column 0 runs plain and columns 1 and 2 run twiddled with indices 2 and 4.
        if (c == 0 && count != 0) {
            plain<radix, inverse>(rec, layout, data, leg);
            m = 1;
        }
        // step counts vectors while data counts doubles, hence the factor 4: with step = 10,
        // column 3 starts 120 doubles in. leg stays in vectors, the unit run_column takes.
        for (; m < count; ++m) twiddled<radix, inverse>(rec, layout, data + m * step * 4, leg, R, c + m * c_step);
    }

    // A whole transform run as a single column: s slots become s * kernel_stride vectors, and step
    // and c_step are 0 because no second column follows. Going through columns gives c = 0 the
    // untwiddled path.
    template <int radix, bool inverse>
    static void base(const VstPrimeRecord& rec, const VstLayout& layout, double* data, uint64_t s, int R,
                     uint64_t c) {
        columns<radix, inverse>(rec, layout, 1, data, s * layout.kernel_stride, 0, R, c, 0);
    }
};

using Layers = Recursion<LayerLeaves>;

}  // namespace
}  // namespace vst_layers_detail

void vst_layers_fwd(const VstPrimeRecord& record, const VstLayout& layout, int a, uint64_t s, double* data, int R,
                    uint64_t c) {
    vst_layers_detail::Layers::fwd(record, layout, a, s, data, R, c);
}
void vst_layers_inv(const VstPrimeRecord& record, const VstLayout& layout, int a, uint64_t s, double* data, int R,
                    uint64_t c) {
    vst_layers_detail::Layers::inv(record, layout, a, s, data, R, c);
}

void vst_layers_fwd_columns(const VstPrimeRecord& record, const VstLayout& layout, int d, uint64_t count, double* data,
                            uint64_t leg, uint64_t step, int R, uint64_t c, int e) {
    vst_layers_detail::Layers::fwd_columns(record, layout, d, count, data, leg, step, R, c, e);
}
void vst_layers_inv_columns(const VstPrimeRecord& record, const VstLayout& layout, int d, uint64_t count, double* data,
                            uint64_t leg, uint64_t step, int R, uint64_t c, int e) {
    vst_layers_detail::Layers::inv_columns(record, layout, d, count, data, leg, step, R, c, e);
}

void vst_layers_fwd_rows(const VstPrimeRecord& record, const VstLayout& layout, int a, uint64_t count, double* data,
                         uint64_t s, int R, uint64_t c) {
    vst_layers_detail::Layers::fwd_rows(record, layout, a, count, data, s, R, c);
}
void vst_layers_inv_rows(const VstPrimeRecord& record, const VstLayout& layout, int a, uint64_t count, double* data,
                         uint64_t s, int R, uint64_t c) {
    vst_layers_detail::Layers::inv_rows(record, layout, a, count, data, s, R, c);
}

// These enter below the recursion. c_step is the index difference itself, where the recursive
// column functions above take its log2, e.
void vst_columns_fwd4(const VstPrimeRecord& record, const VstLayout& layout, uint64_t count, double* data,
                      uint64_t leg, uint64_t step, int R, uint64_t c, uint64_t c_step) {
    vst_layers_detail::LayerLeaves::columns<4, false>(record, layout, count, data, leg, step, R, c, c_step);
}
void vst_columns_fwd8(const VstPrimeRecord& record, const VstLayout& layout, uint64_t count, double* data,
                      uint64_t leg, uint64_t step, int R, uint64_t c, uint64_t c_step) {
    vst_layers_detail::LayerLeaves::columns<8, false>(record, layout, count, data, leg, step, R, c, c_step);
}
void vst_columns_inv4(const VstPrimeRecord& record, const VstLayout& layout, uint64_t count, double* data,
                      uint64_t leg, uint64_t step, int R, uint64_t c, uint64_t c_step) {
    vst_layers_detail::LayerLeaves::columns<4, true>(record, layout, count, data, leg, step, R, c, c_step);
}
void vst_columns_inv8(const VstPrimeRecord& record, const VstLayout& layout, uint64_t count, double* data,
                      uint64_t leg, uint64_t step, int R, uint64_t c, uint64_t c_step) {
    vst_layers_detail::LayerLeaves::columns<8, true>(record, layout, count, data, leg, step, R, c, c_step);
}

// There is no R or c to pass: plain reads level 2 of the scalar tables, or level 3 for radix 8, so
// these four need no higher level.
void vst_base_fwd4(const VstPrimeRecord& record, const VstLayout& layout, double* data, uint64_t s) {
    vst_layers_detail::LayerLeaves::plain<4, false>(record, layout, data, s * layout.kernel_stride);
}
void vst_base_fwd8(const VstPrimeRecord& record, const VstLayout& layout, double* data, uint64_t s) {
    vst_layers_detail::LayerLeaves::plain<8, false>(record, layout, data, s * layout.kernel_stride);
}
void vst_base_inv4(const VstPrimeRecord& record, const VstLayout& layout, double* data, uint64_t s) {
    vst_layers_detail::LayerLeaves::plain<4, true>(record, layout, data, s * layout.kernel_stride);
}
void vst_base_inv8(const VstPrimeRecord& record, const VstLayout& layout, double* data, uint64_t s) {
    vst_layers_detail::LayerLeaves::plain<8, true>(record, layout, data, s * layout.kernel_stride);
}

// Always twiddled, also at c = 0.
void vst_base_fwd4_col(const VstPrimeRecord& record, const VstLayout& layout, double* data, uint64_t s, int R,
                       uint64_t c) {
    vst_layers_detail::LayerLeaves::twiddled<4, false>(record, layout, data, s * layout.kernel_stride, R, c);
}
// Calling twiddled directly skips the test for c = 0 that columns makes, so the tables must reach
// level R even then. For radix 8 the index stays below 2^(R-3): R = 5 allows c = 0 to 3.
void vst_base_fwd8_col(const VstPrimeRecord& record, const VstLayout& layout, double* data, uint64_t s, int R,
                       uint64_t c) {
    vst_layers_detail::LayerLeaves::twiddled<8, false>(record, layout, data, s * layout.kernel_stride, R, c);
}
void vst_base_inv4_col(const VstPrimeRecord& record, const VstLayout& layout, double* data, uint64_t s, int R,
                       uint64_t c) {
    vst_layers_detail::LayerLeaves::twiddled<4, true>(record, layout, data, s * layout.kernel_stride, R, c);
}
void vst_base_inv8_col(const VstPrimeRecord& record, const VstLayout& layout, double* data, uint64_t s, int R,
                       uint64_t c) {
    vst_layers_detail::LayerLeaves::twiddled<8, true>(record, layout, data, s * layout.kernel_stride, R, c);
}

}  // namespace kvp
