#include "transforms/ntt64/ntt64_conv_entries.h"

#include <tuple>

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
    ntt_entry_whole<op, ntt64_entry_leaf_forward, ntt64_entry_leaf_inverse_fsqr, ntt64_entry_leaf_inverse_fmul,
                    ntt64_entry_leaf_sqr, ntt64_entry_leaf_sqr_keep, ntt64_entry_leaf_mul_stored_b, ntt64_entry_leaf_mul,
                    ntt64_entry_leaf_mul_keep>(t, l, a, work, x...);
}

// The product of 6 takes its spare row first; the operand of 7 and 8 is the
// upper half of the work block.
template <>
template <NttEntryOp op, class... A>
void Ntt64EntryBase::blocks(const Tables& t, const Layout& l, const Rec& r, const NttEntryCut& k, uint64_t* work,
                            A... x) {
    using enum NttEntryOp;
    const uint32_t s = k.rest;
    if constexpr (op == forward) ntt64_fused_blocks_forward(t, l, r, s, k.blocks, work, x...);
    if constexpr (op == inverse_fsqr) ntt64_fused_blocks_inverse_fsqr(t, l, r, s, k.blocks, work, x...);
    if constexpr (op == inverse_fmul) ntt64_fused_blocks_inverse_fmul(t, l, r, s, k.blocks, work, x...);
    if constexpr (op == sqr) ntt64_fused_blocks_sqr(r, l, s, k.blocks, work);
    if constexpr (op == sqr_keep) ntt64_fused_blocks_sqr_keep(t, l, r, s, k.blocks, work, x...);
    if constexpr (op == mul_spectrum) {
        const auto [spare, spectrum] = std::tuple{x...};
        ntt64_fused_blocks_mul_stored_b(t, l, r, s, k.blocks, spare, work, spectrum);
    }
    if constexpr (op == operand) ntt64_fused_blocks_forward_in_place(r, l, s, k.blocks, work);
    if constexpr (op == mul) ntt64_fused_blocks_mul(r, l, s, k.blocks, work, x...);
    if constexpr (op == mul_keep) ntt64_fused_blocks_mul_keep(t, l, r, s, k.blocks, work, x...);
}

template struct NttConvEntries<Ntt64EntrySteps>;

}  // namespace kvp
