/*
 * Runs the outermost transform levels over rows that come from an input stage or go to an output
 * stage, four or eight rows to a step. The recursion entries and the pass functions call each
 * other: a recursion of more than three levels gives its outer levels to a pass, which runs one
 * smaller recursion per interleaved subset of rows, and does its inner levels in memory. Forward
 * work goes stage, twist, butterflies, inner levels; the inverse runs that chain backwards. The
 * results of the stage writes are OR-ed upwards through the inverse calls into one value.
 */
#include "transforms/vst/passes/vst_row_passes.h"

#include "platform/vector/lanes.h"
#include "transforms/ntt/stages.h"
#include "transforms/vst/kernels/vst_layout.h"
#include "transforms/vst/passes/vst_layers.h"
#include "transforms/vst/passes/vst_stage_layers.h"
#include "transforms/vst/tables/vst_modular.h"
#include "transforms/vst/tables/vst_prime_tables.h"
#include "transforms/vst/tables/vst_tables.h"

namespace kvp {

namespace {

// Row j of prime i's segment times table[t + j * s], two vectors a turn;
// row 0 is skipped at t = 0, where its factor is 1.
void twist_rows(const VstPrimeRecord& record, const VstLayout& layout, double* segment, uint64_t row_doubles,
                int rows, const double* table, uint64_t t, uint64_t s) {
    const VstModulus M(record);
    const uint64_t vectors = layout.kernel_vectors;
    // For t above 0, row 0 has the factor table[t] and must be included; at t = 0 it stays exactly
    // as it was, without passing through the modular product.
    for (int j = t == 0 ? 1 : 0; j < rows; ++j) {
        const __m256d w = lanes_set_double(table[t + j * s]);
        double* row = segment + j * row_doubles;
        uint64_t v = 0;
        for (; v + 2 <= vectors; v += 2) {
            __m256d a = lanes_load_doubles(row + v * 4), b = lanes_load_doubles(row + v * 4 + 4);
            lanes_store(row + v * 4, M.mul(a, w));
            lanes_store(row + v * 4 + 4, M.mul(b, w));
        }
        // An odd vector count leaves one over: with 5 vectors the loop handles 0 to 3 and stops at
        // v = 4, which is done here.
        if (v < vectors) lanes_store(row + v * 4, M.mul(lanes_load_doubles(row + v * 4), w));
    }
}

// Table distance between the twist factors of neighbouring rows of a step: 2^level entries divided
// by the row count. For level 5 and four rows it is 8, so column 3 uses entries 3, 11, 19 and 27.
// The level must be at least 2 for four rows and 3 for eight, or the shift count is negative.
template <int rows>
uint64_t twist_spread(int level) {
    return uint64_t(1) << (level - (rows == 4 ? 2 : 3));
}

// Loads every row first, since the butterflies combine all rows of the step. The twist comes
// before the butterflies because they mix the rows its factors belong to. A row count other than 4
// takes the radix-8 kernel, so the template fits 4 and 8 only.
template <int rows, bool twisted>
void step_fwd(const VstTables& tables, const VstLayout& layout, InputStage& stage, uint64_t first_row,
              uint64_t row_step, double* data, uint64_t spacing, int level, uint64_t column, void* scratch) {
    // Row distance in vectors; the factor 4 in the addresses turns vectors into doubles.
    const uint64_t leg = spacing * layout.row_stride;
    for (int j = 0; j < rows; ++j) {
        // Names the row the next turn will ask for. With first_row 2, row_step 4 and four rows,
        // the reads are 2, 6, 10 and 14, announced along with 6, 10, 14 and no_next_block.
        const uint64_t next = j + 1 < rows ? first_row + uint64_t(j + 1) * row_step : no_next_block;
        stage.read_block(data + j * leg * 4, first_row + uint64_t(j) * row_step, scratch, next);
    }
    for (int32_t i = 0; i < tables.primes; ++i) {
        const VstPrimeRecord& record = tables.prime_records[i];
        double* segment = data + uint64_t(i) * layout.block_stride * 4;
        if constexpr (twisted)
            twist_rows(record, layout, segment, leg * 4, rows, record.scalar_tables[level + 1], column,
                       twist_spread<rows>(level));
        if constexpr (rows == 4)
            vst_columns_fwd4(record, layout, 1, segment, leg, 0, level, column, 0);
        else
            vst_columns_fwd8(record, layout, 1, segment, leg, 0, level, column, 0);
    }
}

// Mirror of step_fwd: butterflies, then the inverse twist, then the stage. The writes wait until
// the loop over the primes is done, because a stage call gets the address of a whole row, which
// holds the blocks of all primes. The caller has to initialise the accumulator before the first
// step.
template <int rows, bool twisted>
void step_inv(const VstTables& tables, const VstLayout& layout, uint64_t& accumulator, OutputStage& stage,
              uint64_t first_row, uint64_t row_step, double* data, uint64_t spacing, int level, uint64_t column,
              void* scratch) {
    const uint64_t leg = spacing * layout.row_stride;
    for (int32_t i = 0; i < tables.primes; ++i) {
        const VstPrimeRecord& record = tables.prime_records[i];
        double* segment = data + uint64_t(i) * layout.block_stride * 4;
        if constexpr (rows == 4)
            vst_columns_inv4(record, layout, 1, segment, leg, 0, level, column, 0);
        else
            vst_columns_inv8(record, layout, 1, segment, leg, 0, level, column, 0);
        if constexpr (twisted)
            twist_rows(record, layout, segment, leg * 4, rows, record.scalar_tables_inv[level + 1], column,
                       twist_spread<rows>(level));
    }
    for (int j = 0; j < rows; ++j)
        accumulator |= stage.write_block(data + j * leg * 4, first_row + uint64_t(j) * row_step, scratch);
}

}  // namespace

// The wrappers from here on fix the row count and the twist flag of the templates, giving the
// recursion plain functions to choose between at run time. A cyclic four-row step has no wrapper,
// as the recursion takes the vst_stage_radix4 functions for it.
void vst_row_step8_fwd(const VstTables& tables, const VstLayout& layout, InputStage& stage, uint64_t first_row,
                       uint64_t row_step, double* data, uint64_t spacing, int level, uint64_t column, void* scratch) {
    step_fwd<8, false>(tables, layout, stage, first_row, row_step, data, spacing, level, column, scratch);
}
void vst_row_step8_inv(const VstTables& tables, const VstLayout& layout, uint64_t& accumulator, OutputStage& stage,
                       uint64_t first_row, uint64_t row_step, double* data, uint64_t spacing, int level,
                       uint64_t column, void* scratch) {
    step_inv<8, false>(tables, layout, accumulator, stage, first_row, row_step, data, spacing, level, column, scratch);
}
void vst_row_step4_fwd_twisted(const VstTables& tables, const VstLayout& layout, InputStage& stage,
                               uint64_t first_row, uint64_t row_step, double* data, uint64_t spacing, int level,
                               uint64_t column, void* scratch) {
    step_fwd<4, true>(tables, layout, stage, first_row, row_step, data, spacing, level, column, scratch);
}
void vst_row_step8_fwd_twisted(const VstTables& tables, const VstLayout& layout, InputStage& stage,
                               uint64_t first_row, uint64_t row_step, double* data, uint64_t spacing, int level,
                               uint64_t column, void* scratch) {
    step_fwd<8, true>(tables, layout, stage, first_row, row_step, data, spacing, level, column, scratch);
}
void vst_row_step4_inv_twisted(const VstTables& tables, const VstLayout& layout, uint64_t& accumulator,
                               OutputStage& stage, uint64_t first_row, uint64_t row_step, double* data,
                               uint64_t spacing, int level, uint64_t column, void* scratch) {
    step_inv<4, true>(tables, layout, accumulator, stage, first_row, row_step, data, spacing, level, column, scratch);
}
void vst_row_step8_inv_twisted(const VstTables& tables, const VstLayout& layout, uint64_t& accumulator,
                               OutputStage& stage, uint64_t first_row, uint64_t row_step, double* data,
                               uint64_t spacing, int level, uint64_t column, void* scratch) {
    step_inv<8, true>(tables, layout, accumulator, stage, first_row, row_step, data, spacing, level, column, scratch);
}

void vst_row_rec_fwd(const VstTables& tables, const VstLayout& layout, bool cyclic, InputStage& stage,
                     uint64_t first_row, uint64_t row_step, int levels, double* data, uint64_t spacing, int level,
                     uint64_t column, void* scratch) {
    if (levels == 2) {
        // Both candidates need the same parameter list, or the conditional has no common function
        // pointer type; a change to one signature has to reach the other.
        const auto step = cyclic ? vst_stage_radix4_fwd : vst_row_step4_fwd_twisted;
        return step(tables, layout, stage, first_row, row_step, data, spacing, level, column, scratch);
    }
    if (levels == 3) {
        const auto step = cyclic ? vst_row_step8_fwd : vst_row_step8_fwd_twisted;
        return step(tables, layout, stage, first_row, row_step, data, spacing, level, column, scratch);
    }
    // The h outer levels go through the stage, the d inner ones stay in memory. The split has to
    // leave h at least 2 and below levels, or the recursion would not end in a step of 2 or 3
    // levels. With levels = 5 and h = 3, d is 2: four outer calls take eight rows each, call i the
    // rows i, i + 4 and so on up to i + 28.
    const int h = vst_layers_split(levels), d = levels - h;
    // Call i works at column + i * 2^(level - levels), so level must not be below levels. For
    // level = levels = 5, h = 3 and column 0, a twisted call multiplies row j of call i by table
    // entry i + 4j, which is that row's index in the whole transform.
    vst_row_pass_fwd(tables, layout, cyclic, stage, first_row, row_step << d, row_step, h, uint64_t(1) << d, data,
                     spacing << d, spacing, level, column, level - levels, scratch);
    // In that example there are eight groups of four rows, group g starting at row 4g. The level
    // drops by h because the outer levels are done. The cyclic flag is not needed here: where a
    // twist applies, each row had it in the step that read it.
    const uint64_t group = (spacing * layout.row_stride) << d;
    for (uint64_t g = 0; g < uint64_t(1) << h; ++g)
        for (int32_t i = 0; i < tables.primes; ++i)
            vst_layers_fwd(tables.prime_records[i], layout, d, spacing * uint64_t(tables.primes),
                           data + (g * group + uint64_t(i) * layout.block_stride) * 4, level - h, column);
}

uint64_t vst_row_rec_inv(const VstTables& tables, const VstLayout& layout, bool cyclic, OutputStage& stage,
                         uint64_t first_row, uint64_t row_step, int levels, double* data, uint64_t spacing,
                         int level, uint64_t column, void* scratch) {
    // Has to start from zero, because the steps below OR into it without clearing it.
    uint64_t result = 0;
    if (levels == 2) {
        const auto step = cyclic ? vst_stage_radix4_inv : vst_row_step4_inv_twisted;
        step(tables, layout, result, stage, first_row, row_step, data, spacing, level, column, scratch);
        return result;
    }
    if (levels == 3) {
        const auto step = cyclic ? vst_row_step8_inv : vst_row_step8_inv_twisted;
        step(tables, layout, result, stage, first_row, row_step, data, spacing, level, column, scratch);
        return result;
    }
    // The inner levels come first here: the steps inside the row pass write the rows out, so each
    // group must have its inner levels undone before that pass begins.
    const int h = vst_layers_split(levels), d = levels - h;
    const uint64_t group = (spacing * layout.row_stride) << d;
    for (uint64_t g = 0; g < uint64_t(1) << h; ++g)
        for (int32_t i = 0; i < tables.primes; ++i)
            vst_layers_inv(tables.prime_records[i], layout, d, spacing * uint64_t(tables.primes),
                           data + (g * group + uint64_t(i) * layout.block_stride) * 4, level - h, column);
    return vst_row_pass_inv(tables, layout, cyclic, stage, first_row, row_step << d, row_step, h, uint64_t(1) << d,
                            data, spacing << d, spacing, level, column, level - levels, scratch);
}

void vst_row_pass_fwd(const VstTables& tables, const VstLayout& layout, bool cyclic, InputStage& stage,
                      uint64_t first_row, uint64_t row_step_out, uint64_t row_step_in, int levels, uint64_t count,
                      double* data, uint64_t spacing_out, uint64_t spacing_in, int level, uint64_t column,
                      int column_shift, void* scratch) {
    uint64_t i = 0;
    // The body runs before the test, so a count of 0 would still process one recursion; the
    // recursion entries pass 2^d, which is at least 1.
    do {
        vst_row_rec_fwd(tables, layout, cyclic, stage, first_row + i * row_step_in, row_step_out, levels,
                        data + i * spacing_in * layout.row_stride * 4, spacing_out, level,
                        column + (i << column_shift), scratch);
    } while (++i < count);
}

uint64_t vst_row_pass_inv(const VstTables& tables, const VstLayout& layout, bool cyclic, OutputStage& stage,
                          uint64_t first_row, uint64_t row_step_out, uint64_t row_step_in, int levels,
                          uint64_t count, double* data, uint64_t spacing_out, uint64_t spacing_in, int level,
                          uint64_t column, int column_shift, void* scratch) {
    uint64_t result = 0;
    uint64_t i = 0;
    do {
        // A non-zero result does not end the loop: the remaining rows still go to the stage, and
        // the caller sees the combined bits at the end.
        result |= vst_row_rec_inv(tables, layout, cyclic, stage, first_row + i * row_step_in, row_step_out, levels,
                                  data + i * spacing_in * layout.row_stride * 4, spacing_out, level,
                                  column + (i << column_shift), scratch);
    } while (++i < count);
    return result;
}

}  // namespace kvp
