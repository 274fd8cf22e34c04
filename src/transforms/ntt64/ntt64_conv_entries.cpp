/*
 * Fits the shared convolution entries to the 64-bit transform by specialising the steps they call:
 * the top pass each way, small blocks handled whole, and the block loop for one prime. The steps
 * hold no state and pass their arguments to this transform's own kernels. The shared templates
 * pick the kernel for an operation.
 */
#include "transforms/ntt64/ntt64_conv_entries.h"

#include "transforms/ntt64/ntt64_entry_kernels.h"
#include "transforms/ntt64/ntt64_fused_recursion.h"
#include "transforms/ntt64/ntt64_fused_rows.h"

namespace kvp {

template <>
void Ntt64EntryBase::top_forward(const Tables& t, const Layout& l, const Rec& r, const NttRowGroups& g,
                                 uint64_t* work, const uint64_t* data) {
    ntt64_fused_rows(t, l, r, g, work, data);
}
template <>
void Ntt64EntryBase::top_inverse(const Tables& t, const Layout& l, const Rec& r, const NttRowGroups& g,
                                 uint64_t* work, uint64_t* data) {
    ntt64_fused_rows_inv(t, l, r, g, work, data);
}

template <>
template <NttEntryOp op, class... A>
void Ntt64EntryBase::whole(const Tables& t, const Layout& l, uint32_t a, uint64_t* work, A... x) {
    // Kernels are matched to operations by position, so this list must keep the shared template's
    // order.
    ntt_entry_whole<op, ntt64_entry_leaf_forward, ntt64_entry_leaf_inverse_fsqr, ntt64_entry_leaf_inverse_fmul,
                    ntt64_entry_leaf_sqr, ntt64_entry_leaf_sqr_keep, ntt64_entry_leaf_mul_stored_b, ntt64_entry_leaf_mul,
                    ntt64_entry_leaf_mul_keep>(t, l, a, work, x...);
}

// The product of 6 takes its spare row first; the operand of 7 and 8 is the
// upper half of the work block. The loops that read the tables take them
// first.
template <>
template <NttEntryOp op, class... A>
void Ntt64EntryBase::blocks(const Tables& t, const Layout& l, const Rec& r, const NttEntryCut& k, uint64_t* work,
                            A... x) {
    ntt_entry_blocks<op, ntt64_fused_blocks_forward, ntt64_fused_blocks_inverse_fsqr, ntt64_fused_blocks_inverse_fmul,
                     ntt64_fused_blocks_sqr, ntt64_fused_blocks_sqr_keep, ntt64_fused_blocks_mul_stored_b,
                     ntt64_fused_blocks_mul, ntt64_fused_blocks_mul_keep, ntt64_fused_blocks_forward_in_place>(
        [&](auto& loop, auto... y) {
            // The loops have two signatures. The requires test depends on the loop's type, so a
            // loop that cannot take the tables falls to the record-first call instead of failing
            // to compile.
            if constexpr (requires { loop(t, l, r, k.rest, k.blocks, y...); }) loop(t, l, r, k.rest, k.blocks, y...);
            else loop(r, l, k.rest, k.blocks, y...);
        },
        work, x...);
}

// Must stay below the specialisations, which have to be declared before anything instantiates
// them.
template struct NttConvEntries<Ntt64EntrySteps>;

}  // namespace kvp
