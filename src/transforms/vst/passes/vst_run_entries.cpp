/*
 * Transforms a run for one prime after another in two halves, one over columns and one over rows,
 * with a shared workspace between them. Forward reads the packed area by columns and writes it by
 * rows; the inverse entries read by rows, form the products there and write by columns. Both
 * halves of a prime must finish before the next prime starts, as it overwrites the same workspace.
 */
#include "transforms/vst/passes/vst_run_entries.h"

#include "transforms/vst/kernels/vst_layout.h"
#include "transforms/vst/passes/vst_bottom_steps.h"
#include "transforms/vst/passes/vst_conv_entries.h"
#include "transforms/vst/passes/vst_incache.h"
#include "transforms/vst/passes/vst_packed_passes.h"
#include "transforms/vst/tables/vst_tables.h"

namespace kvp {
namespace {

// Calls `step(record, b, n, g, offset)` for every prime in order, offset in
// bytes from an area's start to the prime's block 0.
template <typename Step>
void each_prime(const VstTables& tables, const VstLayout& layout, uint32_t a, Step step) {
    // With a = 7 and a split of b = 3 there are n = 16 columns and g = 8 groups of 16 blocks.
    const int b = vst_conv_split(int(a));
    const uint64_t n = uint64_t(1) << (int(a) - b);
    const uint64_t g = uint64_t(1) << b;
    for (int32_t i = 0; i < tables.primes; ++i)
        step(tables.prime_records[i], b, n, g, uint64_t(i) * layout.packed_block * 32);
}

unsigned char* at(void* area, uint64_t offset) { return static_cast<unsigned char*>(area) + offset; }
const unsigned char* at(const void* area, uint64_t offset) {
    return static_cast<const unsigned char*>(area) + offset;
}

}  // namespace

void vst_run_fwd(const VstTables& tables, const VstLayout& layout, uint32_t a, double* workspace, void* s) {
    // The two smallest sizes bypass the split and the loop over primes, so the whole tables object
    // is handed on.
    if (a == 2) return vst_run_fwd4(tables, layout, workspace, s);
    if (a == 3) return vst_run_fwd8(tables, layout, workspace, s);
    each_prime(tables, layout, a, [&](const VstPrimeRecord& record, int b, uint64_t n, uint64_t g, uint64_t off) {
        vst_packed_columns_fwd(record, layout, b, n, workspace, n, 1, at(s, off), n, 1, int(a), 0, 0, nullptr);
        vst_incache_store_rows(record, layout, int(a) - b, g, workspace, at(s, off));
    });
}

void vst_run_sqr_inv(const VstTables& tables, const VstLayout& layout, uint32_t a, double* workspace, void* d,
                     const void* s) {
    if (a == 2) return vst_run_sqr_inv4(tables, layout, workspace, d, s);
    if (a == 3) return vst_run_sqr_inv8(tables, layout, workspace, d, s);
    each_prime(tables, layout, a, [&](const VstPrimeRecord& record, int b, uint64_t n, uint64_t g, uint64_t off) {
        // The rows half takes in all of this prime's blocks of s before the columns half writes to
        // d, which is what lets both be the same area.
        vst_incache_inv_sqr_rows(record, layout, int(a) - b, g, workspace, at(s, off));
        vst_packed_columns_inv(record, layout, b, n, workspace, n, 1, at(d, off), n, 1, int(a), 0, 0, nullptr);
    });
}

void vst_run_mul_inv(const VstTables& tables, const VstLayout& layout, uint32_t a, double* workspace, void* a_area,
                     const void* b_area) {
    if (a == 2) return vst_run_mul_inv4(tables, layout, workspace, a_area, b_area);
    if (a == 3) return vst_run_mul_inv8(tables, layout, workspace, a_area, b_area);
    each_prime(tables, layout, a, [&](const VstPrimeRecord& record, int b, uint64_t n, uint64_t g, uint64_t off) {
        // The blocks of a_area are consumed into the workspace here, before the column pass stores
        // the result over them.
        vst_incache_inv_mul_rows(record, layout, int(a) - b, g, workspace, at(a_area, off), at(b_area, off));
        vst_packed_columns_inv(record, layout, b, n, workspace, n, 1, at(a_area, off), n, 1, int(a), 0, 0, nullptr);
    });
}

}  // namespace kvp
