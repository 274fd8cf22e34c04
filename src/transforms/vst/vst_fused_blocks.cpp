/*
 * Carries blocks of four or eight rows between the input or output stage and their packed form, in
 * one call. The forward direction reads the rows from the stage, then for each prime applies the
 * optional twist and calls a leaf that ends in packed rows. The inverse runs these steps
 * backwards: leaf, twist, then writing the rows to the output stage. Both share one working buffer
 * in which a row holds the segments of all primes side by side. The exported functions at the end
 * choose the row count and the twist at compile time.
 */
#include "transforms/vst/vst_fused_blocks.h"

#include <immintrin.h>

#include "transforms/ntt/stages.h"
#include "transforms/vst/vst_layout.h"
#include "transforms/vst/vst_modular.h"
#include "transforms/vst/vst_prime_tables.h"
#include "transforms/vst/vst_row_twiddles.h"
#include "transforms/vst/vst_tables.h"
#include "transforms/vst/vst_twisted_rows.h"

namespace kvp {
namespace {

// A call over 2^levels rows, twisted or not. Per prime it is one group of
// the twisted rows' leaf, which already joins the last butterfly level to
// the row twiddles and the packing (the first level and the unpacking on
// the inverse side).
template <int levels, bool twisted>
struct BaseBlock {
    static constexpr int rows = 1 << levels;

    // Row j of the prime's segment times table[j], two vectors a turn; row 0's
    // factor is 1.
    static void twist(const VstPrimeRecord& record, const VstLayout& layout, double* segment, const double* table) {
        // Strides count vectors of four doubles, hence the factor 4 on each offset. The segment
        // must be 32-byte aligned for the aligned loads and stores.
        const VstModulus M(record);
        const uint64_t vectors = layout.kernel_vectors;
        for (int j = 1; j < rows; ++j) {
            const __m256d w = _mm256_broadcast_sd(table + j);
            double* row = segment + j * layout.row_stride * 4;
            // Two vectors a turn assumes an even kernel_vectors; an odd count would also multiply
            // the spare vector that ends each block.
            for (uint64_t v = 0; v < vectors; v += 2) {
                _mm256_store_pd(row + v * 4, M.mul(_mm256_load_pd(row + v * 4), w));
                _mm256_store_pd(row + v * 4 + 4, M.mul(_mm256_load_pd(row + v * 4 + 4), w));
            }
        }
    }

    // The packed rows of one prime's call, ahead of its decoding.
    static void prefetch(const VstLayout& layout, const char* rows_at, uint64_t row_step) {
        // One packed block is packed_block units of 32 bytes. With 32 kernel vectors that is 24
        // units or 768 bytes, so 12 cache lines are requested for each row.
        const uint64_t bytes = layout.packed_block * 32;
        for (int k = 0; k < rows; ++k) {
            const char* block = rows_at + k * row_step * layout.packed_row * 32;
            for (uint64_t line = 0; line < bytes; line += 64) {
                // The choice depends on the template flag alone: twisted blocks ask for the
                // non-temporal hint, the others for the second cache level.
                if constexpr (twisted)
                    _mm_prefetch(block + line, _MM_HINT_NTA);
                else
                    _mm_prefetch(block + line, _MM_HINT_T1);
            }
        }
    }

    // first_row is used only for the stage's row numbers. dest must already point at the first
    // row's packed data, since no offset for first_row is added to it.
    static void forward(const VstTables& tables, const VstLayout& layout, InputStage& stage, uint64_t first_row,
                        double* data, void* scratch, void* dest, uint64_t row_step, RowTwiddleTable& table) {
        // All rows are read before any prime is processed, because one read_block fills a whole
        // row with the segments of every prime, while the loop below works on one prime across all
        // rows.
        for (int j = 0; j < rows; ++j) {
            // The stage is told which row comes next; the last row passes no_next_block, as this
            // call does not know what follows.
            const uint64_t next = j + 1 < rows ? first_row + uint64_t(j + 1) * row_step : no_next_block;
            stage.read_block(data + j * layout.row_stride * 4, first_row + uint64_t(j) * row_step, scratch, next);
        }
        for (int32_t i = 0; i < tables.primes; ++i) {
            const VstPrimeRecord& record = tables.prime_records[i];
            // With 4 primes and 32 kernel vectors, block_stride is 33 and row_stride is 132, so
            // row 1 of prime 2 starts at (132 + 66) * 4 = 792 doubles.
            double* segment = data + uint64_t(i) * layout.block_stride * 4;
            // The twist comes ahead of the leaf because the leaf also packs its result, after
            // which the working rows are no longer what is kept. Four rows use table 3 and eight
            // rows use table 4.
            if constexpr (twisted) twist(record, layout, segment, record.scalar_tables[levels + 1]);
            const auto leaf = levels == 2 ? vst_rows_radix4_fwd : vst_rows_radix8_fwd;
            // The segment step counts vectors and the packed step counts 32-byte units, so the two
            // strides are not interchangeable.
            leaf(record, layout, 1, segment, layout.row_stride,
                 static_cast<char*>(dest) + uint64_t(i) * layout.packed_block * 32, row_step * layout.packed_row,
                 RowTwiddleTable::rows_of(table, uint32_t(i)));
        }
    }

    // accumulator is only ever ORed into, so the caller sets its starting value and can collect
    // several calls in it.
    static void inverse(const VstTables& tables, const VstLayout& layout, uint64_t& accumulator, OutputStage& stage,
                        uint64_t first_row, double* data, void* scratch, const void* src, uint64_t row_step,
                        RowTwiddleTable& table) {
        const char* packed = static_cast<const char*>(src);
        const uint64_t prime_bytes = layout.packed_block * 32;
        for (int32_t i = 0; i < tables.primes; ++i) {
            const VstPrimeRecord& record = tables.prime_records[i];
            const char* rows_at = packed + uint64_t(i) * prime_bytes;
            // While one prime is decoded the rows of the next are fetched. The last prime has no
            // successor and names its own rows again, which keeps the addresses inside the packed
            // data.
            prefetch(layout, i + 1 < tables.primes ? rows_at + prime_bytes : rows_at, row_step);
            double* segment = data + uint64_t(i) * layout.block_stride * 4;
            const auto leaf = levels == 2 ? vst_rows_radix4_inv : vst_rows_radix8_inv;
            leaf(record, layout, 1, segment, layout.row_stride, rows_at, row_step * layout.packed_row,
                 RowTwiddleTable::rows_of(table, uint32_t(i)));
            // The inverse factors are applied after the leaf, mirroring the forward order, and
            // come from the inverse tables at the same index.
            if constexpr (twisted) twist(record, layout, segment, record.scalar_tables_inv[levels + 1]);
        }
        // Writing waits until the last prime is done, since write_block needs the finished
        // segments of all primes of a row. A bit returned for any row stays set in accumulator.
        for (int j = 0; j < rows; ++j)
            accumulator |= stage.write_block(data + j * layout.row_stride * 4, first_row + uint64_t(j) * row_step,
                                             scratch);
    }
};

}  // namespace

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
// Despite the different name, this is the eight-row twisted member of the forward set.
void vst_fused_kernel(const VstTables& tables, const VstLayout& layout, InputStage& stage, uint64_t first_row,
                      double* data, void* scratch, void* dest, uint64_t row_step, RowTwiddleTable& table) {
    BaseBlock<3, true>::forward(tables, layout, stage, first_row, data, scratch, dest, row_step, table);
}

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
// The eight-row twisted inverse, the counterpart of vst_fused_kernel.
void vst_fused_kernel_b(const VstTables& tables, const VstLayout& layout, uint64_t& accumulator,
                        OutputStage& stage, uint64_t first_row, double* data, void* scratch, const void* src,
                        uint64_t row_step, RowTwiddleTable& table) {
    BaseBlock<3, true>::inverse(tables, layout, accumulator, stage, first_row, data, scratch, src, row_step, table);
}

}  // namespace kvp
