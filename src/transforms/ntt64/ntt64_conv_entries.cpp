#include "transforms/ntt64/ntt64_conv_entries.h"

#include "transforms/ntt64/ntt64_entry_kernels.h"
#include "transforms/ntt64/ntt64_fused_recursion.h"
#include "transforms/ntt64/ntt64_fused_rows.h"

namespace kvp {

namespace {

// The top pass as the entries call it: the whole block, row 0 at offset 0.
void entry_rows(const Ntt64Tables& t, const Ntt64Layout& l, const Ntt64PrimeRecord& rec, const NttEntryCut& k,
                uint64_t* work, const uint64_t* data) {
    ntt64_fused_rows(t, l, rec, NttRowGroups::of(k), work, data);
}
void entry_rows_inv(const Ntt64Tables& t, const Ntt64Layout& l, const Ntt64PrimeRecord& rec, const NttEntryCut& k,
                    uint64_t* work, uint64_t* data) {
    ntt64_fused_rows_inv(t, l, rec, NttRowGroups::of(k), work, data);
}

struct ForwardSteps {
    uint64_t* data;
    int32_t leaf(const Ntt64Tables& t, const Ntt64Layout& l, uint32_t a, uint64_t* work) const {
        return ntt64_entry_leaf_forward(t, l, a, work, data);
    }
    void run(const Ntt64Tables& t, const Ntt64Layout& l, const Ntt64PrimeRecord& rec, const NttEntryCut& k,
             uint64_t* work, uint64_t words) const {
        entry_rows(t, l, rec, k, work, data + words);
        ntt64_fused_blocks_forward(t, l, rec, k.rest, k.blocks, work, data + words);
    }
};

// Operations 2 and 3 (inverse_fsqr, inverse_fmul): the blocks square the stored rows or multiply them by
// the stored `data`, the inverse top pass writes the result into `data`.
template <bool Fmul>
struct InverseSteps {
    uint64_t* data;
    const uint64_t* spectrum;
    int32_t leaf(const Ntt64Tables& t, const Ntt64Layout& l, uint32_t a, uint64_t* work) const {
        return (Fmul ? ntt64_entry_leaf_inverse_fmul : ntt64_entry_leaf_inverse_fsqr)(t, l, a, work, data, spectrum);
    }
    void run(const Ntt64Tables& t, const Ntt64Layout& l, const Ntt64PrimeRecord& rec, const NttEntryCut& k,
             uint64_t* work, uint64_t words) const {
        if constexpr (Fmul)
            ntt64_fused_blocks_inverse_fmul(t, l, rec, k.rest, k.blocks, work, data + words, spectrum + words);
        else
            ntt64_fused_blocks_inverse_fsqr(t, l, rec, k.rest, k.blocks, work, spectrum + words);
        entry_rows_inv(t, l, rec, k, work, data + words);
    }
};

// Operations 4 to 6 (sqr, sqr_keep, mul_stored_b): down the top pass, the blocks' round trip with the
// pointwise step, up the top pass, all on `data`'s rows.
template <typename Leaf, typename Blocks>
struct RoundTripSteps {
    uint64_t* data;
    Leaf leaf_of;
    Blocks blocks_of;
    int32_t leaf(const Ntt64Tables& t, const Ntt64Layout& l, uint32_t a, uint64_t* work) const {
        return leaf_of(t, l, a, work);
    }
    void run(const Ntt64Tables& t, const Ntt64Layout& l, const Ntt64PrimeRecord& rec, const NttEntryCut& k,
             uint64_t* work, uint64_t words) const {
        entry_rows(t, l, rec, k, work, data + words);
        blocks_of(t, l, rec, k, work, words);
        entry_rows_inv(t, l, rec, k, work, data + words);
    }
};
template <typename Leaf, typename Blocks>
RoundTripSteps<Leaf, Blocks> round_trip(uint64_t* data, Leaf leaf, Blocks blocks) {
    return {data, leaf, blocks};
}

// Operations 7 and 8 (mul, mul_keep): the operand's spectrum finished in the upper half of
// the work block before `data` is read; `keep` (null for 7: the operand
// stays as it is) receives it.
struct TwoOperandSteps {
    uint64_t* data;
    const uint64_t* operand;
    uint64_t* keep;
    int32_t leaf(const Ntt64Tables& t, const Ntt64Layout& l, uint32_t a, uint64_t* work) const {
        return keep != nullptr ? ntt64_entry_leaf_mul_keep(t, l, a, work, data, keep)
                               : ntt64_entry_leaf_mul(t, l, a, work, data, operand);
    }
    void run(const Ntt64Tables& t, const Ntt64Layout& l, const Ntt64PrimeRecord& rec, const NttEntryCut& k,
             uint64_t* work, uint64_t words) const {
        uint64_t* upper = work + (uint64_t(l.block_stride) << k.levels) * 4;
        const uint32_t s = k.rest;
        entry_rows(t, l, rec, k, upper, operand + words);
        ntt64_fused_blocks_forward_in_place(rec, l, s, k.blocks, upper);
        entry_rows(t, l, rec, k, work, data + words);
        if (keep != nullptr)
            ntt64_fused_blocks_mul_keep(t, l, rec, s, k.blocks, work, upper, keep + words);
        else
            ntt64_fused_blocks_mul(rec, l, s, k.blocks, work, upper);
        entry_rows_inv(t, l, rec, k, work, data + words);
    }
};

}  // namespace

void ntt64_conv_forward(const Ntt64Tables& tables, const Ntt64Layout& layout, uint32_t a, uint64_t* work,
                        uint64_t* data) {
    ntt64_entry_frame(tables, layout, a, work, ForwardSteps{data});
}

void ntt64_conv_inverse_fsqr(const Ntt64Tables& tables, const Ntt64Layout& layout, uint32_t a, uint64_t* work,
                             uint64_t* data, const uint64_t* spectrum) {
    ntt64_entry_frame(tables, layout, a, work, InverseSteps<false>{data, spectrum});
}

void ntt64_conv_inverse_fmul(const Ntt64Tables& tables, const Ntt64Layout& layout, uint32_t a, uint64_t* work,
                             uint64_t* data, const uint64_t* spectrum) {
    ntt64_entry_frame(tables, layout, a, work, InverseSteps<true>{data, spectrum});
}

void ntt64_conv_sqr(const Ntt64Tables& tables, const Ntt64Layout& layout, uint32_t a, uint64_t* work,
                    uint64_t* data) {
    ntt64_entry_frame(
        tables, layout, a, work,
        round_trip(
            data,
            [data](const Ntt64Tables& t, const Ntt64Layout& l, uint32_t levels, uint64_t* w) {
                return ntt64_entry_leaf_sqr(t, l, levels, w, data);
            },
            [](const Ntt64Tables&, const Ntt64Layout& l, const Ntt64PrimeRecord& rec, const NttEntryCut& k,
               uint64_t* w, uint64_t) { ntt64_fused_blocks_sqr(rec, l, k.rest, k.blocks, w); }));
}

void ntt64_conv_sqr_keep(const Ntt64Tables& tables, const Ntt64Layout& layout, uint32_t a, uint64_t* work,
                         uint64_t* data, uint64_t* keep) {
    ntt64_entry_frame(
        tables, layout, a, work,
        round_trip(
            data,
            [data, keep](const Ntt64Tables& t, const Ntt64Layout& l, uint32_t levels, uint64_t* w) {
                return ntt64_entry_leaf_sqr_keep(t, l, levels, w, data, keep);
            },
            [keep](const Ntt64Tables& t, const Ntt64Layout& l, const Ntt64PrimeRecord& rec, const NttEntryCut& k,
                   uint64_t* w, uint64_t words) {
                ntt64_fused_blocks_sqr_keep(t, l, rec, k.rest, k.blocks, w, keep + words);
            }));
}

void ntt64_conv_mul_stored_b(const Ntt64Tables& tables, const Ntt64Layout& layout, uint32_t a, uint64_t* work,
                             uint64_t* spare_row, uint64_t* data, const uint64_t* spectrum) {
    ntt64_entry_frame(
        tables, layout, a, work,
        round_trip(
            data,
            [=](const Ntt64Tables& t, const Ntt64Layout& l, uint32_t levels, uint64_t* w) {
                return ntt64_entry_leaf_mul_stored_b(t, l, levels, w, spare_row, data, spectrum);
            },
            [=](const Ntt64Tables& t, const Ntt64Layout& l, const Ntt64PrimeRecord& rec, const NttEntryCut& k,
                uint64_t* w, uint64_t words) {
                ntt64_fused_blocks_mul_stored_b(t, l, rec, k.rest, k.blocks, spare_row, w, spectrum + words);
            }));
}

void ntt64_conv_mul(const Ntt64Tables& tables, const Ntt64Layout& layout, uint32_t a, uint64_t* work,
                    uint64_t* data, const uint64_t* operand) {
    ntt64_entry_frame(tables, layout, a, work, TwoOperandSteps{data, operand, nullptr});
}

void ntt64_conv_mul_keep(const Ntt64Tables& tables, const Ntt64Layout& layout, uint32_t a, uint64_t* work,
                         uint64_t* data, uint64_t* operand) {
    ntt64_entry_frame(tables, layout, a, work, TwoOperandSteps{data, operand, operand});
}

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
