/*
 * Carries one prime's block of rows through an operation by one shared recursion; each operation
 * is a small struct with its pointers, its leaf call and its `down` and `up` flags. An entry
 * function wraps its arguments in such a struct and calls `recurse`, which runs the outer forward
 * levels, gives the sub-blocks to `blocks`, then runs the outer inverse levels, as the flags
 * allow. `blocks` calls `recurse` on each sub-block and steps the pointers, until `dispatch` meets
 * four or eight rows. The second operand of a multiplication must have been through the in-place
 * forward entries first.
 */
#include "transforms/ntt64/ntt64_fused_recursion.h"

#include <cstdint>

#include "core/assertion.h"
#include "transforms/ntt64/ntt64_incache.h"
#include "transforms/ntt64/ntt64_layout.h"
#include "transforms/ntt64/ntt64_leaf_kernels.h"

namespace kvp {

namespace {

// Distance in 64-bit words between blocks of 2^s rows in the work block: strides count vectors,
// and a vector is four words. With `block_stride` 10 and s = 3 this is 80 vectors, so 320 words.
uint64_t work_step(const Ntt64Layout& l, uint32_t s) { return (l.block_stride << s) * 4; }
// The same distance in a dense array. Using one step for the other would miss the right rows from
// the second block on wherever the two strides differ.
uint64_t dense_step(const Ntt64Layout& l, uint32_t s) { return (l.stored_row << s) * 4; }

// One operation's pointers into the current block, its leaves, and which of
// the outer parts it runs: `down` the forward levels before the blocks, `up`
// the inverse ones after.
struct ForwardOp {
    static constexpr bool down = true, up = false;
    const Ntt64Tables* tables;
    uint64_t* work;
    // Reached by the leaves alone: the outer levels work on `work`, so the input has to be there
    // before the recursion starts.
    uint64_t* data;
    // `dispatch` instantiates this with 2 and 3 only; any A other than 2 would select the
    // eight-row kernel.
    template <uint32_t A>
    void leaf(const Ntt64PrimeRecord& rec, const Ntt64Layout& l) const {
        (A == 2 ? ntt64_leaf4_forward : ntt64_leaf8_forward)(*tables, l, rec, work, data);
    }
    // Moves the struct's own pointers, so it is called on the copy that `blocks` holds and never
    // on the caller's struct.
    void advance(const Ntt64Layout& l, uint32_t s) { work += work_step(l, s), data += dense_step(l, s); }
};

// With `down` false no outer level runs before the leaves: they bring the spectrum into `work`,
// and the inverse levels then join finished blocks there.
struct InverseFsqrOp {
    static constexpr bool down = false, up = true;
    const Ntt64Tables* tables;
    uint64_t* work;
    const uint64_t* spectrum;
    template <uint32_t A>
    void leaf(const Ntt64PrimeRecord& rec, const Ntt64Layout& l) const {
        (A == 2 ? ntt64_leaf4_inverse_fsqr : ntt64_leaf8_inverse_fsqr)(*tables, l, rec, work, spectrum);
    }
    void advance(const Ntt64Layout& l, uint32_t s) { work += work_step(l, s), spectrum += dense_step(l, s); }
};

// Both spectra are read through const pointers and the result stays in `work`; moving it to a
// dense array is left to the caller.
struct InverseFmulOp {
    static constexpr bool down = false, up = true;
    const Ntt64Tables* tables;
    uint64_t* work;
    const uint64_t* data;
    const uint64_t* spectrum;
    template <uint32_t A>
    void leaf(const Ntt64PrimeRecord& rec, const Ntt64Layout& l) const {
        (A == 2 ? ntt64_leaf4_inverse_fmul : ntt64_leaf8_inverse_fmul)(*tables, l, rec, work, data, spectrum);
    }
    // Both spectra take the same dense step, so a leaf is always given matching rows of the two.
    void advance(const Ntt64Layout& l, uint32_t s) {
        work += work_step(l, s), data += dense_step(l, s), spectrum += dense_step(l, s);
    }
};

// No dense array is involved, so neither tables nor a second pointer is needed: all three parts
// happen in `work`.
struct SqrOp {
    static constexpr bool down = true, up = true;
    uint64_t* work;
    template <uint32_t A>
    void leaf(const Ntt64PrimeRecord& rec, const Ntt64Layout& l) const {
        (A == 2 ? ntt64_leaf4_sqr : ntt64_leaf8_sqr)(rec, l, work);
    }
    void advance(const Ntt64Layout& l, uint32_t s) { work += work_step(l, s); }
};

struct SqrKeepOp {
    static constexpr bool down = true, up = true;
    const Ntt64Tables* tables;
    uint64_t* work;
    // Filled leaf by leaf between the two outer parts. The inverse levels that follow write to
    // `work`, so `keep` must not overlap it.
    uint64_t* keep;
    template <uint32_t A>
    void leaf(const Ntt64PrimeRecord& rec, const Ntt64Layout& l) const {
        (A == 2 ? ntt64_leaf4_sqr_keep : ntt64_leaf8_sqr_keep)(*tables, l, rec, work, keep);
    }
    void advance(const Ntt64Layout& l, uint32_t s) { work += work_step(l, s), keep += dense_step(l, s); }
};

struct MulStoredOp {
    static constexpr bool down = true, up = true;
    const Ntt64Tables* tables;
    // Comes before `work` in the brace lists below, and both are plain `uint64_t*`, so swapping
    // them would still compile.
    uint64_t* spare_row;
    uint64_t* work;
    const uint64_t* spectrum;
    template <uint32_t A>
    void leaf(const Ntt64PrimeRecord& rec, const Ntt64Layout& l) const {
        (A == 2 ? ntt64_leaf4_mul_stored_b : ntt64_leaf8_mul_stored_b)(*tables, l, rec, spare_row, work, spectrum);
    }
    // `spare_row` takes no step: each leaf gets the same row, so nothing in it can be counted on
    // from one leaf to the next.
    void advance(const Ntt64Layout& l, uint32_t s) { work += work_step(l, s), spectrum += dense_step(l, s); }
};

struct MulOp {
    static constexpr bool down = true, up = true;
    uint64_t* work;
    // The outer levels run on `work` only, so this operand must arrive with its own forward levels
    // done, as `ForwardInPlaceOp` does them for the same number of rows.
    const uint64_t* operand_work;
    template <uint32_t A>
    void leaf(const Ntt64PrimeRecord& rec, const Ntt64Layout& l) const {
        (A == 2 ? ntt64_leaf4_mul : ntt64_leaf8_mul)(rec, l, work, operand_work);
    }
    // Both operands lie in the work layout, so both move by the work step and stay on matching
    // rows.
    void advance(const Ntt64Layout& l, uint32_t s) { work += work_step(l, s), operand_work += work_step(l, s); }
};

struct MulKeepOp {
    static constexpr bool down = true, up = true;
    const Ntt64Tables* tables;
    uint64_t* work;
    const uint64_t* operand_work;
    // Uses the dense step while the two work pointers use the work step; it receives the operand's
    // spectrum, not that of `work`.
    uint64_t* keep;
    template <uint32_t A>
    void leaf(const Ntt64PrimeRecord& rec, const Ntt64Layout& l) const {
        (A == 2 ? ntt64_leaf4_mul_keep : ntt64_leaf8_mul_keep)(*tables, l, rec, work, operand_work, keep);
    }
    void advance(const Ntt64Layout& l, uint32_t s) {
        work += work_step(l, s), operand_work += work_step(l, s), keep += dense_step(l, s);
    }
};

// Leaves the spectrum in the work rows, in the block order in which `MulOp` and `MulKeepOp` later
// walk `operand_work`.
struct ForwardInPlaceOp {
    static constexpr bool down = true, up = false;
    uint64_t* work;
    template <uint32_t A>
    void leaf(const Ntt64PrimeRecord& rec, const Ntt64Layout& l) const {
        (A == 2 ? ntt64_leaf4_forward_in_place : ntt64_leaf8_forward_in_place)(rec, l, work);
    }
    void advance(const Ntt64Layout& l, uint32_t s) { work += work_step(l, s); }
};

// Turns the run-time `a` into the template argument of the leaf. The comma runs the leaf, which
// returns nothing, and then yields 1; a 0 means that nothing was touched.
template <typename Op>
int32_t dispatch(const Ntt64PrimeRecord& rec, const Ntt64Layout& layout, uint32_t a, const Op& op) {
    if (a == 2) return op.template leaf<2>(rec, layout), 1;
    if (a == 3) return op.template leaf<3>(rec, layout), 1;
    return 0;
}

template <typename Op>
void recurse(const Ntt64PrimeRecord& rec, const Ntt64Layout& layout, uint32_t a, const Op& op);

// Takes `op` by value: the steps below move this copy, while the caller's pointers stay at the
// start of the whole block, where its inverse levels need them.
template <typename Op>
void blocks(const Ntt64PrimeRecord& rec, const Ntt64Layout& layout, uint32_t s, uint64_t count, Op op) {
    for (uint64_t j = 0; j < count; ++j) {
        // The index j is not passed down, as each block is a complete transform with its own top
        // level s and offset 0.
        recurse(rec, layout, s, op);
        op.advance(layout, s);
    }
}

// Depth first: a block of 2^(a - d) rows is finished before the next starts.
template <typename Op>
void recurse(const Ntt64PrimeRecord& rec, const Ntt64Layout& layout, uint32_t a, const Op& op) {
#ifndef NDEBUG
    // With a = 1 the split would give d = 0 and a single block of the same size, so the recursion
    // would call itself without end.
    if (a < 2) invalid_function_parameters();
#endif
    if (dispatch(rec, layout, a, op) != 0) return;
    // For a = 7, d is 3: 16 interleaved groups of 8 rows, then 8 blocks of 16 rows. Each of those
    // splits again with d = 2 into 4 blocks of 4 rows, which are leaves.
    const uint32_t d = ntt64_outer_split(a);
    const uint64_t groups = uint64_t(1) << (a - d);
    // Has to come before the blocks: these levels combine rows that lie `groups` apart, one from
    // each block, and only afterwards can a block be finished without the others.
    if constexpr (Op::down) ntt64_transform_fwd_interleaved(rec, layout, d, groups, op.work, groups, 1, a, 0, 0);
    blocks(rec, layout, a - d, uint64_t(1) << d, op);
    // Mirrors the forward call with the same arguments, and must wait until all blocks are done,
    // since each group takes a row from each of them.
    if constexpr (Op::up) ntt64_transform_inv_interleaved(rec, layout, d, groups, op.work, groups, 1, a, 0, 0);
}

}  // namespace

// ------------------------------------------------------------ op 1 forward

void ntt64_fused_forward(const Ntt64Tables& tables, const Ntt64Layout& layout, const Ntt64PrimeRecord& rec,
                         uint32_t a, uint64_t* work, uint64_t* data) {
    recurse(rec, layout, a, ForwardOp{&tables, work, data});
}
// The blocks are not joined by any level here: s = 4 and `count` = 3 cover 48 rows as three
// separate transforms, and levels across them are the caller's part.
void ntt64_fused_blocks_forward(const Ntt64Tables& tables, const Ntt64Layout& layout, const Ntt64PrimeRecord& rec,
                                uint32_t s, uint64_t count, uint64_t* work, uint64_t* data) {
    blocks(rec, layout, s, count, ForwardOp{&tables, work, data});
}
// The return value must be checked when `a` may exceed 3, since a 0 leaves `data` unwritten.
int32_t ntt64_leaf_forward(const Ntt64Tables& tables, const Ntt64Layout& layout, const Ntt64PrimeRecord& rec,
                           uint32_t a, uint64_t* work, uint64_t* data) {
    return dispatch(rec, layout, a, ForwardOp{&tables, work, data});
}

// ----------------------------------------------------- op 2 inverse_fsqr

void ntt64_fused_inverse_fsqr(const Ntt64Tables& tables, const Ntt64Layout& layout, const Ntt64PrimeRecord& rec,
                              uint32_t a, uint64_t* work, const uint64_t* spectrum) {
    // The result is in `work` on return, as `spectrum` is only read.
    recurse(rec, layout, a, InverseFsqrOp{&tables, work, spectrum});
}
void ntt64_fused_blocks_inverse_fsqr(const Ntt64Tables& tables, const Ntt64Layout& layout, const Ntt64PrimeRecord& rec,
                                     uint32_t s, uint64_t count, uint64_t* work, const uint64_t* spectrum) {
    blocks(rec, layout, s, count, InverseFsqrOp{&tables, work, spectrum});
}
int32_t ntt64_leaf_inverse_fsqr(const Ntt64Tables& tables, const Ntt64Layout& layout, const Ntt64PrimeRecord& rec,
                                uint32_t a, uint64_t* work, const uint64_t* spectrum) {
    return dispatch(rec, layout, a, InverseFsqrOp{&tables, work, spectrum});
}

// ----------------------------------------------------- op 3 inverse_fmul

void ntt64_fused_inverse_fmul(const Ntt64Tables& tables, const Ntt64Layout& layout, const Ntt64PrimeRecord& rec,
                              uint32_t a, uint64_t* work, const uint64_t* data, const uint64_t* spectrum) {
    recurse(rec, layout, a, InverseFmulOp{&tables, work, data, spectrum});
}
void ntt64_fused_blocks_inverse_fmul(const Ntt64Tables& tables, const Ntt64Layout& layout, const Ntt64PrimeRecord& rec,
                                     uint32_t s, uint64_t count, uint64_t* work, const uint64_t* data,
                                     const uint64_t* spectrum) {
    blocks(rec, layout, s, count, InverseFmulOp{&tables, work, data, spectrum});
}
int32_t ntt64_leaf_inverse_fmul(const Ntt64Tables& tables, const Ntt64Layout& layout, const Ntt64PrimeRecord& rec,
                                uint32_t a, uint64_t* work, const uint64_t* data, const uint64_t* spectrum) {
    return dispatch(rec, layout, a, InverseFmulOp{&tables, work, data, spectrum});
}

// ------------------------------------------------------------- op 4 sqr

void ntt64_fused_sqr(const Ntt64PrimeRecord& rec, const Ntt64Layout& layout, uint32_t a, uint64_t* work) {
    // Overwrites its operand: `work` goes in as the input rows and comes out as the unscaled
    // square.
    recurse(rec, layout, a, SqrOp{work});
}
void ntt64_fused_blocks_sqr(const Ntt64PrimeRecord& rec, const Ntt64Layout& layout, uint32_t s, uint64_t count,
                            uint64_t* work) {
    blocks(rec, layout, s, count, SqrOp{work});
}
int32_t ntt64_leaf_sqr(const Ntt64PrimeRecord& rec, const Ntt64Layout& layout, uint32_t a, uint64_t* work) {
    return dispatch(rec, layout, a, SqrOp{work});
}

// -------------------------------------------------------- op 5 sqr_keep

void ntt64_fused_sqr_keep(const Ntt64Tables& tables, const Ntt64Layout& layout, const Ntt64PrimeRecord& rec,
                          uint32_t a, uint64_t* work, uint64_t* keep) {
    // `work` ends as the square while `keep` holds the operand's spectrum, so a later
    // multiplication can skip that forward part.
    recurse(rec, layout, a, SqrKeepOp{&tables, work, keep});
}
void ntt64_fused_blocks_sqr_keep(const Ntt64Tables& tables, const Ntt64Layout& layout, const Ntt64PrimeRecord& rec,
                                 uint32_t s, uint64_t count, uint64_t* work, uint64_t* keep) {
    blocks(rec, layout, s, count, SqrKeepOp{&tables, work, keep});
}
int32_t ntt64_leaf_sqr_keep(const Ntt64Tables& tables, const Ntt64Layout& layout, const Ntt64PrimeRecord& rec,
                            uint32_t a, uint64_t* work, uint64_t* keep) {
    return dispatch(rec, layout, a, SqrKeepOp{&tables, work, keep});
}

// ---------------------------------------------------- op 6 mul_stored_b

void ntt64_fused_mul_stored_b(const Ntt64Tables& tables, const Ntt64Layout& layout, const Ntt64PrimeRecord& rec,
                              uint32_t a, uint64_t* spare_row, uint64_t* work, const uint64_t* spectrum) {
    recurse(rec, layout, a, MulStoredOp{&tables, spare_row, work, spectrum});
}
void ntt64_fused_blocks_mul_stored_b(const Ntt64Tables& tables, const Ntt64Layout& layout, const Ntt64PrimeRecord& rec,
                                     uint32_t s, uint64_t count, uint64_t* spare_row, uint64_t* work,
                                     const uint64_t* spectrum) {
    // `count` blocks share the one `spare_row`, so calls running at the same time would each need
    // their own.
    blocks(rec, layout, s, count, MulStoredOp{&tables, spare_row, work, spectrum});
}
int32_t ntt64_leaf_mul_stored_b(const Ntt64Tables& tables, const Ntt64Layout& layout, const Ntt64PrimeRecord& rec,
                                uint32_t a, uint64_t* spare_row, uint64_t* work, const uint64_t* spectrum) {
    return dispatch(rec, layout, a, MulStoredOp{&tables, spare_row, work, spectrum});
}

// ------------------------------------------------------------- op 7 mul

void ntt64_fused_mul(const Ntt64PrimeRecord& rec, const Ntt64Layout& layout, uint32_t a, uint64_t* work,
                     const uint64_t* operand_work) {
    // `operand_work` must have come from `ntt64_fused_forward_in_place` with the same `a`; `work`
    // must still be untransformed.
    recurse(rec, layout, a, MulOp{work, operand_work});
}
void ntt64_fused_blocks_mul(const Ntt64PrimeRecord& rec, const Ntt64Layout& layout, uint32_t s, uint64_t count,
                            uint64_t* work, const uint64_t* operand_work) {
    blocks(rec, layout, s, count, MulOp{work, operand_work});
}
int32_t ntt64_leaf_mul(const Ntt64PrimeRecord& rec, const Ntt64Layout& layout, uint32_t a, uint64_t* work,
                       const uint64_t* operand_work) {
    return dispatch(rec, layout, a, MulOp{work, operand_work});
}

// -------------------------------------------------------- op 8 mul_keep

void ntt64_fused_mul_keep(const Ntt64Tables& tables, const Ntt64Layout& layout, const Ntt64PrimeRecord& rec,
                          uint32_t a, uint64_t* work, const uint64_t* operand_work, uint64_t* keep) {
    recurse(rec, layout, a, MulKeepOp{&tables, work, operand_work, keep});
}
void ntt64_fused_blocks_mul_keep(const Ntt64Tables& tables, const Ntt64Layout& layout, const Ntt64PrimeRecord& rec,
                                 uint32_t s, uint64_t count, uint64_t* work, const uint64_t* operand_work,
                                 uint64_t* keep) {
    // For the block loop, the operand must have been prepared with the same s, or its rows would
    // not match the order reached in `work`.
    blocks(rec, layout, s, count, MulKeepOp{&tables, work, operand_work, keep});
}
int32_t ntt64_leaf_mul_keep(const Ntt64Tables& tables, const Ntt64Layout& layout, const Ntt64PrimeRecord& rec,
                            uint32_t a, uint64_t* work, const uint64_t* operand_work, uint64_t* keep) {
    return dispatch(rec, layout, a, MulKeepOp{&tables, work, operand_work, keep});
}

// ------------------------------------ the second operand of ops 7 and 8

void ntt64_fused_forward_in_place(const Ntt64PrimeRecord& rec, const Ntt64Layout& layout, uint32_t a,
                                  uint64_t* work) {
    // Runs before the matching `mul` or `mul_keep` call, on the second operand's rows.
    recurse(rec, layout, a, ForwardInPlaceOp{work});
}
void ntt64_fused_blocks_forward_in_place(const Ntt64PrimeRecord& rec, const Ntt64Layout& layout, uint32_t s,
                                         uint64_t count, uint64_t* work) {
    blocks(rec, layout, s, count, ForwardInPlaceOp{work});
}
int32_t ntt64_leaf_forward_in_place(const Ntt64PrimeRecord& rec, const Ntt64Layout& layout, uint32_t a,
                                    uint64_t* work) {
    return dispatch(rec, layout, a, ForwardInPlaceOp{work});
}

}  // namespace kvp
