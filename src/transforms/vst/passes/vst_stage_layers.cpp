/*
 * Performs the cyclic four-row step next to a stage: forward reads four rows and then transforms
 * each prime's blocks across them, while the inverse transforms first and writes the rows last.
 * The inverse picks its butterfly by column.
 */
#include "transforms/vst/passes/vst_stage_layers.h"

#include "transforms/ntt/stages.h"
#include "transforms/vst/kernels/vst_layout.h"
#include "transforms/vst/passes/vst_layer_butterflies.h"
#include "transforms/vst/passes/vst_layers.h"
#include "transforms/vst/tables/vst_tables.h"

namespace kvp {

namespace vst_layers_detail {
namespace {

// The twiddled inverse butterfly with y0 left unreduced: the stage reduces
// what it is handed anyway, so the reduction would be spent for nothing.
void inv4_stage(const VstPrimeRecord& rec, const VstLayout& layout, double* column, uint64_t leg, int R,
                uint64_t c) {
    const VstModulus M(rec);
    const double* const* tables = rec.scalar_tables_inv;
    Twiddles<4> w;
    gather<4>(w.v, R, c, [&](int L, uint64_t x) { return splat(tables[L][x]); });
    // Factor d serves the first layer, on the pairs (0, 1) and (2, 3); e and f serve the second,
    // on (0, 2) and (1, 3).
    const V4 e = w.v[0], f = w.v[1], d = w.v[2];
    run_column<4>(column, leg, layout.kernel_vectors, [&](V4* y, uint64_t) __attribute__((always_inline)) {
        // To follow the flow, take all three factors as 1 and y as 1, 2, 3, 4: A = 2, D = 4, F =
        // 7, L = -1, AB = 3 and BA = -1, so y becomes 10, -2, -4, 0.
        V4 A = M.mul(d, y[1]);
        V4 D = M.mul(d, y[3]);
        V4 F = M.mul(e, add(D, y[2]));
        V4 L = M.mul(f, sub(y[2], D));
        V4 AB = add(y[0], A);
        V4 BA = sub(y[0], A);
        y[0] = add(AB, F);
        y[2] = sub(AB, F);
        y[1] = add(BA, L);
        y[3] = sub(BA, L);
    });
}

}  // namespace
}  // namespace vst_layers_detail

void vst_stage_radix4_fwd(const VstTables& tables, const VstLayout& layout, InputStage& input, uint64_t first,
                          uint64_t step, double* workspace, uint64_t s, int R, uint64_t c, void* scratch) {
    const uint64_t leg = s * layout.row_stride;
    for (uint64_t k = 0; k < 4; ++k)
        input.read_block(workspace + k * leg * 4, first + k * step, scratch,
                         k < 3 ? first + (k + 1) * step : no_next_block);
    for (int32_t i = 0; i < tables.primes; ++i)
        vst_columns_fwd4(tables.prime_records[i], layout, 1, workspace + i * layout.block_stride * 4, leg, 0, R, c,
                         0);
}

void vst_stage_radix4_inv(const VstTables& tables, const VstLayout& layout, uint64_t& check, OutputStage& output,
                          uint64_t first, uint64_t step, double* workspace, uint64_t s, int R, uint64_t c,
                          void* buffer) {
    const uint64_t leg = s * layout.row_stride;
    for (int32_t i = 0; i < tables.primes; ++i) {
        double* column = workspace + i * layout.block_stride * 4;
        // Column 0 needs no twiddle factors, whereas inv4_stage would load and multiply by all
        // three.
        if (c == 0)
            vst_columns_inv4(tables.prime_records[i], layout, 1, column, leg, 0, R, 0, 0);
        else
            vst_layers_detail::inv4_stage(tables.prime_records[i], layout, column, leg, R, c);
    }
    // Waits for the loop over the primes, since each row handed over holds the blocks of all of
    // them.
    for (uint64_t k = 0; k < 4; ++k) check |= output.write_block(workspace + k * leg * 4, first + k * step, buffer);
}

}  // namespace kvp
