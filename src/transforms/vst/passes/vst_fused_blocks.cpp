/*
 * Joins reading or writing of number blocks to the lowest and highest levels of one column group
 * of 2^c rows. On the way forward, rows come from the input stage into the working column, are
 * twisted unless the transform is cyclic, and leave packed with their row twiddles applied; the
 * inverse runs the same path backwards. Groups of four and eight rows take BaseBlock in one step,
 * while larger ones are split between a row pass and a packed pass. The working column holds the
 * blocks of every prime side by side in each row, so the stages work by rows and the leaves by
 * primes.
 */
#include "transforms/vst/passes/vst_fused_blocks.h"

#include <immintrin.h>

#include "core/assertion.h"
#include "platform/vector/lanes.h"
#include "transforms/ntt/stages.h"
#include "transforms/vst/kernels/vst_layout.h"
#include "transforms/vst/passes/vst_packed_passes.h"
#include "transforms/vst/passes/vst_row_passes.h"
#include "transforms/vst/passes/vst_row_twiddles.h"
#include "transforms/vst/passes/vst_twisted_rows.h"
#include "transforms/vst/tables/vst_modular.h"
#include "transforms/vst/tables/vst_prime_tables.h"
#include "transforms/vst/tables/vst_tables.h"

namespace kvp {
namespace {

// A call over 2^levels rows, twisted or not. Per prime it is one group of
// the twisted rows' leaf, which already joins the last butterfly level to
// the row twiddles and the packing (the first level and the unpacking on
// the inverse side).
template <int levels, bool twisted>
struct BaseBlock {
    // The leaf is called with a single group, so this is also the number of working rows that
    // `data` must hold.
    static constexpr int rows = 1 << levels;

    // Row j of the prime's segment times table[j], two vectors a turn; row 0's
    // factor is 1.
    static void twist(const VstPrimeRecord& record, const VstLayout& layout, double* segment, const double* table) {
        const VstModulus M(record);
        const uint64_t vectors = layout.kernel_vectors;
        // Starting at 1 skips the multiplication by one. The same factor covers a whole row, so it
        // is broadcast once per row: with levels = 3 rows 1 to 7 take table[1] to table[7].
        for (int j = 1; j < rows; ++j) {
            const __m256d w = lanes_broadcast_double(table + j);
            double* row = segment + j * layout.row_stride * 4;
            // Two vectors a turn require an even kernel_vectors; an odd count would run one vector
            // past the row's block.
            for (uint64_t v = 0; v < vectors; v += 2) {
                lanes_store(row + v * 4, M.mul(lanes_load_doubles(row + v * 4), w));
                lanes_store(row + v * 4 + 4, M.mul(lanes_load_doubles(row + v * 4 + 4), w));
            }
        }
    }

    // The packed rows of one prime's call, ahead of its decoding.
    static void prefetch(const VstLayout& layout, const char* rows_at, uint64_t row_step) {
        // Packed sizes count units of 32 bytes while prefetching goes by 64-byte cache lines. A
        // packed block of 96 units is 3072 bytes, hence 48 hints per row.
        const uint64_t bytes = layout.packed_block * 32;
        for (int k = 0; k < rows; ++k) {
            const char* block = rows_at + k * row_step * layout.packed_row * 32;
            for (uint64_t line = 0; line < bytes; line += 64) {
                // The branch is settled at compile time, so each variant carries one kind of hint.
                if constexpr (twisted)
                    _mm_prefetch(block + line, _MM_HINT_NTA);
                else
                    _mm_prefetch(block + line, _MM_HINT_T1);
            }
        }
    }

    // Reads by rows, then transforms by primes. The first loop has to finish before the second
    // starts, because the leaf of even the first prime combines all the rows.
    static void forward(const VstTables& tables, const VstLayout& layout, InputStage& stage, uint64_t first_row,
                        double* data, void* scratch, void* dest, uint64_t row_step, RowTwiddleTable& table) {
        for (int j = 0; j < rows; ++j) {
            // The stage is told which row follows so that it can prepare for it. With first_row =
            // 5, row_step = 16 and four rows, the calls read 5, 21, 37 and 53, and the last gets
            // no_next_block.
            const uint64_t next = j + 1 < rows ? first_row + uint64_t(j + 1) * row_step : no_next_block;
            stage.read_block(data + j * layout.row_stride * 4, first_row + uint64_t(j) * row_step, scratch, next);
        }
        for (int32_t i = 0; i < tables.primes; ++i) {
            const VstPrimeRecord& record = tables.prime_records[i];
            // Within a row, prime i starts block_stride vectors after prime i - 1; the leaf finds
            // the other rows by row_stride.
            double* segment = data + uint64_t(i) * layout.block_stride * 4;
            // The twist has to precede the butterflies, as its factor depends on the input row j,
            // which the leaf mixes. The table index is levels + 1: table 3 for four rows, table 4
            // for eight.
            if constexpr (twisted) twist(record, layout, segment, record.scalar_tables[levels + 1]);
            const auto leaf = levels == 2 ? vst_rows_radix4_fwd : vst_rows_radix8_fwd;
            leaf(record, layout, 1, segment, layout.row_stride,
                 static_cast<char*>(dest) + uint64_t(i) * layout.packed_block * 32, row_step * layout.packed_row,
                 RowTwiddleTable::rows_of(table, uint32_t(i)));
        }
    }

    // Transforms by primes, then writes by rows. Bits are only added to `accumulator`, so the
    // caller has to clear it first.
    static void inverse(const VstTables& tables, const VstLayout& layout, uint64_t& accumulator, OutputStage& stage,
                        uint64_t first_row, double* data, void* scratch, const void* src, uint64_t row_step,
                        RowTwiddleTable& table) {
        const char* packed = static_cast<const char*>(src);
        const uint64_t prime_bytes = layout.packed_block * 32;
        for (int32_t i = 0; i < tables.primes; ++i) {
            const VstPrimeRecord& record = tables.prime_records[i];
            const char* rows_at = packed + uint64_t(i) * prime_bytes;
            // While prime i is worked on, the rows of prime i + 1 are fetched. With three primes
            // the turns name primes 1, 2 and 2: the last has no successor and falls back to its
            // own rows, which keeps the address inside the packed data.
            prefetch(layout, i + 1 < tables.primes ? rows_at + prime_bytes : rows_at, row_step);
            double* segment = data + uint64_t(i) * layout.block_stride * 4;
            const auto leaf = levels == 2 ? vst_rows_radix4_inv : vst_rows_radix8_inv;
            leaf(record, layout, 1, segment, layout.row_stride, rows_at, row_step * layout.packed_row,
                 RowTwiddleTable::rows_of(table, uint32_t(i)));
            // Mirrors the forward order: the inverse factors go on after the butterflies, when row
            // j stands alone again.
            if constexpr (twisted) twist(record, layout, segment, record.scalar_tables_inv[levels + 1]);
        }
        // A row can be written only when the blocks of all its primes are finished, hence the
        // separate loop. OR keeps whatever bits any row reports, so a later zero cannot hide an
        // earlier result.
        for (int j = 0; j < rows; ++j)
            accumulator |= stage.write_block(data + j * layout.row_stride * 4, first_row + uint64_t(j) * row_step,
                                             scratch);
    }
};

}  // namespace

// The suffix _a marks the forms without a twist, used for cyclic transforms, and _b the twisted
// ones.
void vst_rowbase_fwd4_a(const VstTables& tables, const VstLayout& layout, InputStage& stage, uint64_t first_row,
                        double* data, void* scratch, void* dest, uint64_t row_step, RowTwiddleTable& table) {
    BaseBlock<2, false>::forward(tables, layout, stage, first_row, data, scratch, dest, row_step, table);
}
void vst_rowbase_fwd8_a(const VstTables& tables, const VstLayout& layout, InputStage& stage, uint64_t first_row,
                        double* data, void* scratch, void* dest, uint64_t row_step, RowTwiddleTable& table) {
    BaseBlock<3, false>::forward(tables, layout, stage, first_row, data, scratch, dest, row_step, table);
}
void vst_rowbase_fwd4_b(const VstTables& tables, const VstLayout& layout, InputStage& stage, uint64_t first_row,
                        double* data, void* scratch, void* dest, uint64_t row_step, RowTwiddleTable& table) {
    BaseBlock<2, true>::forward(tables, layout, stage, first_row, data, scratch, dest, row_step, table);
}
// The twisted forward step for eight rows, which does for c = 3 what vst_rowbase_fwd4_b does for c
// = 2.
void vst_fused_kernel(const VstTables& tables, const VstLayout& layout, InputStage& stage, uint64_t first_row,
                      double* data, void* scratch, void* dest, uint64_t row_step, RowTwiddleTable& table) {
    BaseBlock<3, true>::forward(tables, layout, stage, first_row, data, scratch, dest, row_step, table);
}

// The inverse forms take the accumulator by reference and return nothing; vst_fused_dispatch_inv
// turns it into a return value.
void vst_rowbase_inv4_a(const VstTables& tables, const VstLayout& layout, uint64_t& accumulator,
                        OutputStage& stage, uint64_t first_row, double* data, void* scratch, const void* src,
                        uint64_t row_step, RowTwiddleTable& table) {
    BaseBlock<2, false>::inverse(tables, layout, accumulator, stage, first_row, data, scratch, src, row_step, table);
}
void vst_rowbase_inv8_a(const VstTables& tables, const VstLayout& layout, uint64_t& accumulator,
                        OutputStage& stage, uint64_t first_row, double* data, void* scratch, const void* src,
                        uint64_t row_step, RowTwiddleTable& table) {
    BaseBlock<3, false>::inverse(tables, layout, accumulator, stage, first_row, data, scratch, src, row_step, table);
}
void vst_rowbase_inv4_b(const VstTables& tables, const VstLayout& layout, uint64_t& accumulator,
                        OutputStage& stage, uint64_t first_row, double* data, void* scratch, const void* src,
                        uint64_t row_step, RowTwiddleTable& table) {
    BaseBlock<2, true>::inverse(tables, layout, accumulator, stage, first_row, data, scratch, src, row_step, table);
}
// The twisted inverse for eight rows, the counterpart of vst_fused_kernel.
void vst_fused_kernel_b(const VstTables& tables, const VstLayout& layout, uint64_t& accumulator,
                        OutputStage& stage, uint64_t first_row, double* data, void* scratch, const void* src,
                        uint64_t row_step, RowTwiddleTable& table) {
    BaseBlock<3, true>::inverse(tables, layout, accumulator, stage, first_row, data, scratch, src, row_step, table);
}

// ---------------------------------------------------------------------------
// The fused step of one column group

namespace {

// Valid for k below 64; the 64-bit one keeps larger shifts from being done in int.
constexpr uint64_t bit(uint32_t k) { return uint64_t(1) << k; }

// Prime i's block within a working row, and within a packed row.
double* row_prime_block(double* row, const VstLayout& layout, int32_t prime) {
    // block_stride counts vectors of four doubles, so the factor 4 gives a step in doubles.
    return row + 4 * uint64_t(prime) * layout.block_stride;
}
// Packed addresses step in bytes, 32 per unit of packed_block, and not by the working stride.
void* prime_packed(void* packed, const VstLayout& layout, int32_t prime) {
    return static_cast<char*>(packed) + uint64_t(prime) * layout.packed_block * 32;
}

}  // namespace

// Handles one column group of 2^c rows, which start at row `first` and lie `stride` apart.
// `column` is the working area for the group; for c of 2 and 3 `row` serves only as the input
// stage's scratch.
void vst_fused_dispatch_fwd(const VstTables& tables, const VstLayout& layout, bool cyclic, InputStage& input,
                            uint64_t first, uint32_t c, double* column, double* row, void* packed, uint64_t stride,
                            RowTwiddleTable& table) {
    // Four rows are the smallest group there is a leaf for.
    if (c < 2) assertion_failure(invalid_function_parameters_text, "", "");
    if (c == 2) {
        if (cyclic)
            vst_rowbase_fwd4_a(tables, layout, input, first, column, row, packed, stride, table);
        else
            vst_rowbase_fwd4_b(tables, layout, input, first, column, row, packed, stride, table);
        return;
    }
    if (c == 3) {
        if (cyclic)
            vst_rowbase_fwd8_a(tables, layout, input, first, column, row, packed, stride, table);
        else
            vst_fused_kernel(tables, layout, input, first, column, row, packed, stride, table);
        return;
    }
    // Group block t = t_hi * 2^h + t_lo: the outer c - h levels per t_lo land
    // in working rows t_lo + j * 2^h; the inner h levels run over 2^h
    // consecutive rows each.
    const int h = vst_packed_split(int(c));
    // If c = 5 splits with h = 2, the outer 3 levels run over 8 rows that are 4 * stride apart,
    // once for each of the 4 values of t_lo. In the column these rows lie 4 apart, so afterwards
    // the inner levels find their 4 rows next to each other.
    vst_row_pass_fwd(tables, layout, cyclic, input, first, stride << h, stride, int(c) - h, bit(uint32_t(h)), column,
                     bit(uint32_t(h)), 1, int(c), 0, 0, row);
    // The row pass has handled the primes together by now; the remaining h levels go prime by
    // prime over 2^(c - h) groups and pack the result. The step of tables.primes passes over the
    // other primes' blocks between neighbouring rows.
    for (int32_t i = 0; i < tables.primes; ++i)
        vst_pass_fwd_rows(tables.prime_records[i], layout, h, bit(c - uint32_t(h)), row_prime_block(column, layout, i),
                          uint64_t(tables.primes), prime_packed(packed, layout, i), stride,
                          RowTwiddleTable::rows_of(table, uint32_t(i)), nullptr);
}

// Takes the steps of the forward dispatch in reverse and returns the bits collected while the rows
// were written. The split must come from the same vst_packed_split(c) as there, or the levels
// would not match.
uint64_t vst_fused_dispatch_inv(const VstTables& tables, const VstLayout& layout, bool cyclic, OutputStage& output,
                                uint64_t first, uint32_t c, double* column, double* row, void* packed,
                                uint64_t stride, RowTwiddleTable& table) {
    if (c < 2) assertion_failure(invalid_function_parameters_text, "", "");
    // Starts at zero because the four-row and eight-row forms only OR into it.
    uint64_t check = 0;
    if (c == 2) {
        if (cyclic)
            vst_rowbase_inv4_a(tables, layout, check, output, first, column, row, packed, stride, table);
        else
            vst_rowbase_inv4_b(tables, layout, check, output, first, column, row, packed, stride, table);
        return check;
    }
    if (c == 3) {
        if (cyclic)
            vst_rowbase_inv8_a(tables, layout, check, output, first, column, row, packed, stride, table);
        else
            vst_fused_kernel_b(tables, layout, check, output, first, column, row, packed, stride, table);
        return check;
    }
    const int m = vst_packed_split(int(c));
    // The inner levels of every prime must be complete before the row pass below, which writes
    // whole rows to the output stage.
    for (int32_t i = 0; i < tables.primes; ++i)
        vst_pass_inv_rows(tables.prime_records[i], layout, m, bit(c - uint32_t(m)), row_prime_block(column, layout, i),
                          uint64_t(tables.primes), prime_packed(packed, layout, i), stride,
                          RowTwiddleTable::rows_of(table, uint32_t(i)), nullptr);
    // On this path the result comes straight from the row pass, and `check` stays unused.
    return vst_row_pass_inv(tables, layout, cyclic, output, first, stride << m, stride, int(c) - m, bit(uint32_t(m)),
                            column, bit(uint32_t(m)), 1, int(c), 0, 0, row);
}

}  // namespace kvp
