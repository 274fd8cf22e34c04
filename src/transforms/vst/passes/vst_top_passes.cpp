/*
 * Runs the outermost levels of a transform in place on packed blocks, one prime after another,
 * through a workspace of doubles. Runs of 4 or 8 blocks unpack whole into the workspace, and one
 * twisted leaf then does the levels; larger runs split into column levels and twisted rows that
 * meet in the workspace. The forward twists after its last butterflies and the inverse before its
 * first, so the twiddle states go to the row step alone. Since the primes share the workspace, one
 * prime must be written back before the next begins.
 */
#include "transforms/vst/passes/vst_top_passes.h"

#include "platform/vector/lanes.h"
#include "transforms/vst/kernels/vst_layout.h"
#include "transforms/vst/kernels/vst_packed_form.h"
#include "transforms/vst/passes/vst_conv_entries.h"
#include "transforms/vst/passes/vst_packed_passes.h"
#include "transforms/vst/passes/vst_row_twiddles.h"
#include "transforms/vst/passes/vst_twisted_rows.h"
#include "transforms/vst/tables/vst_prime_tables.h"
#include "transforms/vst/tables/vst_tables.h"

namespace kvp {

namespace {

// Prime i's block 0 of the run.
char* prime_run(const VstLayout& layout, void* first, uint32_t i) {
    // packed_block counts 32-byte units, hence the factor 32 on a char pointer.
    return static_cast<char*>(first) + i * layout.packed_block * 32;
}

// The kernels are the twisted rows' radix leaves on one group, with the
// unpacking (forward) or packing (inverse) of the run's blocks around them.
template <int radix, bool inverse>
void top_kernel(const VstTables& tables, const VstLayout& layout, double* workspace, void* first, uint64_t stride,
                const RowTwiddleTable& table) {
    const uint64_t q = layout.kernel_vectors;
    // Stays in 32-byte units because the row leaves scale it to bytes themselves; the loops here
    // that address the run directly multiply by 32 on the spot.
    const uint64_t packed_stride = stride * layout.packed_row;
    for (uint32_t i = 0; i < uint32_t(tables.primes); ++i) {
        const VstPrimeRecord& record = tables.prime_records[i];
        RowTwiddleState* const states = RowTwiddleTable::rows_of(table, i);
        char* const run = prime_run(layout, first, i);
        if constexpr (!inverse) {
            // All blocks are unpacked before the leaf starts, because the leaf packs its results
            // over the same run and each output block depends on all the input blocks.
            for (int r = 0; r < radix; ++r) {
                const char* in = run + r * packed_stride * 32;
                double* out = workspace + r * layout.block_stride * 4;
                // Four vectors hold 16 residues, packed into 96 bytes at 6 bytes each, so v = 4
                // reads at byte 96 and writes at double 16. The step of 4 needs q to be a multiple
                // of 4.
                for (uint64_t v = 0; v < q; v += 4) {
                    __m256d x0, x1, x2, x3;
                    vst_unpack_residue_group(in + 24 * v, x0, x1, x2, x3);
                    lanes_store(out + 4 * v, x0);
                    lanes_store(out + 4 * v + 4, x1);
                    lanes_store(out + 4 * v + 8, x2);
                    lanes_store(out + 4 * v + 12, x3);
                }
            }
            if constexpr (radix == 4)
                vst_rows_radix4_fwd(record, layout, 1, workspace, layout.block_stride, run, packed_stride, states);
            else vst_rows_radix8_fwd(record, layout, 1, workspace, layout.block_stride, run, packed_stride, states);
        } else {
            // The inverse leaf reads the packed run and leaves its sums in the workspace, so the
            // run can be overwritten only after the leaf returns.
            if constexpr (radix == 4)
                vst_rows_radix4_inv(record, layout, 1, workspace, layout.block_stride, run, packed_stride, states);
            else vst_rows_radix8_inv(record, layout, 1, workspace, layout.block_stride, run, packed_stride, states);
            // The leaf's last sums and differences are stored without a reduction, so the packer
            // is given the modulus along with the values.
            const __m256d p = lanes_load_doubles(record.prime.lane),
                          neg_inverse = lanes_load_doubles(record.neg_inverse.lane);
            for (int r = 0; r < radix; ++r) {
                const double* in = workspace + r * layout.block_stride * 4;
                char* out = run + r * packed_stride * 32;
                for (uint64_t v = 0; v < q; v += 4)
                    vst_pack_residue_group(lanes_load_doubles(in + 4 * v), lanes_load_doubles(in + 4 * v + 4),
                                           lanes_load_doubles(in + 4 * v + 8), lanes_load_doubles(in + 4 * v + 12), p,
                                           neg_inverse, out + 24 * v);
            }
        }
    }
}

}  // namespace

void vst_top_kernel4_fwd(const VstTables& tables, const VstLayout& layout, double* workspace, void* first,
                         uint64_t stride, const RowTwiddleTable& table) {
    top_kernel<4, false>(tables, layout, workspace, first, stride, table);
}
void vst_top_kernel8_fwd(const VstTables& tables, const VstLayout& layout, double* workspace, void* first,
                         uint64_t stride, const RowTwiddleTable& table) {
    top_kernel<8, false>(tables, layout, workspace, first, stride, table);
}
void vst_top_kernel4_inv(const VstTables& tables, const VstLayout& layout, double* workspace, void* first,
                         uint64_t stride, const RowTwiddleTable& table) {
    top_kernel<4, true>(tables, layout, workspace, first, stride, table);
}
void vst_top_kernel8_inv(const VstTables& tables, const VstLayout& layout, double* workspace, void* first,
                         uint64_t stride, const RowTwiddleTable& table) {
    top_kernel<8, true>(tables, layout, workspace, first, stride, table);
}

namespace {

template <bool inverse>
bool top_kernel_of(const VstTables& tables, const VstLayout& layout, int type, double* workspace, void* first,
                   uint64_t stride, const RowTwiddleTable& table) {
    // The type counts levels, so the radix is 2^type. The false return comes before anything is
    // touched, which lets pass_top fall through to its general path.
    if (type == 2) top_kernel<4, inverse>(tables, layout, workspace, first, stride, table);
    else if (type == 3) top_kernel<8, inverse>(tables, layout, workspace, first, stride, table);
    else return false;
    return true;
}

// The forward does the column levels first, the inverse the row levels.
template <bool inverse>
void pass_top(const VstTables& tables, const VstLayout& layout, uint32_t a, double* workspace, void* first,
              uint64_t stride, const RowTwiddleTable& table) {
    if (top_kernel_of<inverse>(tables, layout, int(a), workspace, first, stride, table)) return;
    // The first d levels run down columns and the other a - d along rows. If a = 5 split at d = 2,
    // there would be 8 columns of 4 blocks, legs 8 blocks apart, then 4 groups of 8 consecutive
    // blocks.
    const int d = vst_conv_split(int(a));
    const uint64_t columns = uint64_t(1) << (a - d), groups = uint64_t(1) << d;
    for (uint32_t i = 0; i < uint32_t(tables.primes); ++i) {
        const VstPrimeRecord& record = tables.prime_records[i];
        char* const run = prime_run(layout, first, i);
        RowTwiddleState* const states = RowTwiddleTable::rows_of(table, i);
        if constexpr (!inverse) {
            // Takes the packed blocks into the workspace, legs `columns` blocks apart and
            // neighbouring columns one apart, which leaves each row group consecutive for the next
            // step.
            vst_packed_layer_columns_fwd(tables, record, layout, d, columns, workspace, columns, 1, run,
                                         stride * columns, stride, int(a), 0, 0);
            // The groups use up one state per block in block order, 2^a in total, and this step
            // alone writes the packed run.
            vst_pass_fwd_rows(record, layout, int(a) - d, groups, workspace, 1, run, stride, states, nullptr);
        } else {
            // The mirror order: the rows must come first, since they untwist the packed blocks and
            // fill the workspace from which the columns write the run back.
            vst_pass_inv_rows(record, layout, int(a) - d, groups, workspace, 1, run, stride, states, nullptr);
            vst_packed_layer_columns_inv(tables, record, layout, d, columns, workspace, columns, 1, run,
                                         stride * columns, stride, int(a), 0, 0);
        }
    }
}

}  // namespace

bool vst_top_kernel_fwd(const VstTables& tables, const VstLayout& layout, int type, double* workspace, void* first,
                        uint64_t stride, const RowTwiddleTable& table) {
    return top_kernel_of<false>(tables, layout, type, workspace, first, stride, table);
}
bool vst_top_kernel_inv(const VstTables& tables, const VstLayout& layout, int type, double* workspace, void* first,
                        uint64_t stride, const RowTwiddleTable& table) {
    return top_kernel_of<true>(tables, layout, type, workspace, first, stride, table);
}

void vst_pass_fwd_top(const VstTables& tables, const VstLayout& layout, uint32_t a, double* workspace, void* first,
                      uint64_t stride, const RowTwiddleTable& table) {
    pass_top<false>(tables, layout, a, workspace, first, stride, table);
}
void vst_pass_inv_top(const VstTables& tables, const VstLayout& layout, uint32_t a, double* workspace, void* first,
                      uint64_t stride, const RowTwiddleTable& table) {
    pass_top<true>(tables, layout, a, workspace, first, stride, table);
}

}  // namespace kvp
