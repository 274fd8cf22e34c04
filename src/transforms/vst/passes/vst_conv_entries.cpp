/*
 * Binds the shared convolution entries to this transform's own routines. Runs of four and eight
 * rows go through whole to single kernel calls; longer ones go through top_forward, then blocks,
 * then top_inverse, with the workspace holding the data in between. The bodies are specialisations
 * of VstEntryBase members, which the instantiation at the end picks up.
 */
#include "transforms/vst/passes/vst_conv_entries.h"

#include "transforms/ntt/ntt_conv_entry.h"
#include "transforms/vst/kernels/vst_layout.h"
#include "transforms/vst/passes/vst_bottom_steps.h"
#include "transforms/vst/passes/vst_conv_kernels.h"
#include "transforms/vst/passes/vst_incache.h"
#include "transforms/vst/passes/vst_packed_passes.h"
#include "transforms/vst/tables/vst_tables.h"

namespace kvp {

uint32_t VstEntrySteps::primes(const VstTables& t) { return uint32_t(t.primes); }
const VstPrimeRecord& VstEntrySteps::record(const VstTables& t, uint32_t i) { return t.prime_records[i]; }

template <>
void VstEntryBase::top_forward(const Tables&, const Layout& l, const Rec& r, const NttRowGroups& g, double* work,
                               const void* area) {
    // Reads the packed area and fills work; top_inverse takes the same group geometry and goes the
    // other way, so the two calls must keep their arguments in step.
    vst_packed_columns_fwd(r, l, int(g.levels), g.count, work, g.work_spacing, g.work_step, area, g.data_spacing,
                           g.data_step, int(g.top_level), g.offset_base, int(g.offset_shift), nullptr);
}
template <>
void VstEntryBase::top_inverse(const Tables&, const Layout& l, const Rec& r, const NttRowGroups& g, double* work,
                               void* area) {
    vst_packed_columns_inv(r, l, int(g.levels), g.count, work, g.work_spacing, g.work_step, area, g.data_spacing,
                           g.data_step, int(g.top_level), g.offset_base, int(g.offset_shift), nullptr);
}

template <>
template <NttEntryOp op, class... A>
void VstEntryBase::whole(const Tables& t, const Layout& l, uint32_t a, double* work, A... x) {
    // Position alone ties a pair to its operation, and the four-row routine comes first in each.
    // vst_run_fwd4 and vst_conv_sqr4 have the same signature, so exchanged pairs could go
    // unnoticed by the compiler.
    ntt_entry_whole<op, ntt_entry_leaf_of<vst_run_fwd4, vst_run_fwd8>,
                    ntt_entry_leaf_of<vst_run_sqr_inv4, vst_run_sqr_inv8>,
                    ntt_entry_leaf_of<vst_run_mul_inv4, vst_run_mul_inv8>, ntt_entry_leaf_of<vst_conv_sqr4, vst_conv_sqr8>,
                    ntt_entry_leaf_of<vst_conv_sqr_keep4, vst_conv_sqr_keep8>,
                    ntt_entry_leaf_of<vst_conv_mul_spectrum4, vst_conv_mul_spectrum8>,
                    ntt_entry_leaf_of<vst_conv_mul4, vst_conv_mul8>,
                    ntt_entry_leaf_of<vst_conv_mul_keep4, vst_conv_mul_keep8>>(t, l, a, work, x...);
}

// The products take B's spectrum from the second half of the workspace; B's
// packed blocks were read before, so its kept spectrum may replace them.
template <>
template <NttEntryOp op, class... A>
void VstEntryBase::blocks(const Tables&, const Layout& l, const Rec& r, const NttEntryCut& k, double* work,
                          A... x) {
    // The lambda puts the arguments common to the rows forms in front of those that depend on the
    // operation. For a = 8, vst_conv_split gives 4 column levels, which leaves 4 for these
    // recursions.
    ntt_entry_blocks<op, vst_incache_store_rows, vst_incache_inv_sqr_rows, vst_incache_inv_mul_rows,
                     vst_incache_sqr_rows, vst_incache_sqr_keep_rows, vst_incache_mul_spectrum_rows,
                     vst_incache_mul_rows, vst_incache_mul_keep_rows, vst_incache_fwd_rows>(
        [&](auto& rows, auto... y) { rows(r, l, int(k.rest), k.blocks, y...); }, work, x...);
}

// Matches the extern template in the header and has to stay below the specialisations it uses.
template struct NttConvEntries<VstEntrySteps>;

}  // namespace kvp
