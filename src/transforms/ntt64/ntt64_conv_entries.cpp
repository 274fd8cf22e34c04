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
    using enum NttEntryOp;
    if constexpr (op == forward) ntt64_entry_leaf_forward(t, l, a, work, x...);
    if constexpr (op == inverse_fsqr) ntt64_entry_leaf_inverse_fsqr(t, l, a, work, x...);
    if constexpr (op == inverse_fmul) ntt64_entry_leaf_inverse_fmul(t, l, a, work, x...);
    if constexpr (op == sqr) ntt64_entry_leaf_sqr(t, l, a, work, x...);
    if constexpr (op == sqr_keep) ntt64_entry_leaf_sqr_keep(t, l, a, work, x...);
    if constexpr (op == mul_spectrum) ntt64_entry_leaf_mul_stored_b(t, l, a, work, x...);
    if constexpr (op == mul) ntt64_entry_leaf_mul(t, l, a, work, x...);
    if constexpr (op == mul_keep) ntt64_entry_leaf_mul_keep(t, l, a, work, x...);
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

int32_t ntt64_entry_leaf_forward(const Ntt64Tables& tables, const Ntt64Layout& layout, uint32_t a, uint64_t* work,
                                 uint64_t* data) {
    return ntt_entry_leaf(a, ntt64_entry4_forward, ntt64_entry8_forward, tables, layout, work, data);
}
int32_t ntt64_entry_leaf_inverse_fsqr(const Ntt64Tables& tables, const Ntt64Layout& layout, uint32_t a,
                                      uint64_t* work, uint64_t* data, const uint64_t* spectrum) {
    return ntt_entry_leaf(a, ntt64_entry4_inverse_fsqr, ntt64_entry8_inverse_fsqr, tables, layout, work, data, spectrum);
}
int32_t ntt64_entry_leaf_inverse_fmul(const Ntt64Tables& tables, const Ntt64Layout& layout, uint32_t a,
                                      uint64_t* work, uint64_t* data, const uint64_t* spectrum) {
    return ntt_entry_leaf(a, ntt64_entry4_inverse_fmul, ntt64_entry8_inverse_fmul, tables, layout, work, data, spectrum);
}
int32_t ntt64_entry_leaf_sqr(const Ntt64Tables& tables, const Ntt64Layout& layout, uint32_t a, uint64_t* work,
                             uint64_t* data) {
    return ntt_entry_leaf(a, ntt64_entry4_sqr, ntt64_entry8_sqr, tables, layout, work, data);
}
int32_t ntt64_entry_leaf_sqr_keep(const Ntt64Tables& tables, const Ntt64Layout& layout, uint32_t a, uint64_t* work,
                                  uint64_t* data, uint64_t* keep) {
    return ntt_entry_leaf(a, ntt64_entry4_sqr_keep, ntt64_entry8_sqr_keep, tables, layout, work, data, keep);
}
int32_t ntt64_entry_leaf_mul_stored_b(const Ntt64Tables& tables, const Ntt64Layout& layout, uint32_t a,
                                      uint64_t* work, uint64_t* spare_row, uint64_t* data, const uint64_t* spectrum) {
    return ntt_entry_leaf(a, ntt64_entry4_mul_stored_b, ntt64_entry8_mul_stored_b, tables, layout, work, spare_row, data,
                      spectrum);
}
int32_t ntt64_entry_leaf_mul(const Ntt64Tables& tables, const Ntt64Layout& layout, uint32_t a, uint64_t* work,
                             uint64_t* data, const uint64_t* operand) {
    return ntt_entry_leaf(a, ntt64_entry4_mul, ntt64_entry8_mul, tables, layout, work, data, operand);
}
int32_t ntt64_entry_leaf_mul_keep(const Ntt64Tables& tables, const Ntt64Layout& layout, uint32_t a, uint64_t* work,
                                  uint64_t* data, uint64_t* operand) {
    return ntt_entry_leaf(a, ntt64_entry4_mul_keep, ntt64_entry8_mul_keep, tables, layout, work, data, operand);
}

}  // namespace kvp
