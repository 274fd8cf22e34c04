/*
 * Carries out the eight block operations, from plain transforms to squarings and products, on
 * blocks of 2^a rows. A block that fits goes to a single fused entry. A larger one is split:
 * column passes do its top levels, the smaller blocks left are run by the same code, which may
 * split them again, and inverse column passes finish the job where the operation has an inverse.
 * The Ntt64Tables methods only pack their arrays into Ntt64BlockArrays and name the operation, for
 * one block or for n in a row.
 */
#include "transforms/ntt64/ntt64_block_engines.h"

#include "core/assertion.h"
#include "transforms/ntt64/ntt64_conv_entries.h"
#include "transforms/ntt64/ntt64_pass_drivers.h"
#include "transforms/ntt64/ntt64_tables.h"

namespace kvp {
namespace ntt64_engine_detail {

// Expects a block that ntt64_block_fits has accepted. Which members of z are used depends on the
// operation: x by all, second by those with another operand or a kept result, scratch by
// mul_stored_b alone. The others may be null.
void engine_fused_entry(const Ntt64Tables& t, const Ntt64Layout& l, Ntt64BlockOp op, uint32_t a, uint64_t* data,
                        const Ntt64BlockArrays& z) {
    switch (op) {
    case Ntt64BlockOp::forward: ntt64_conv_entry_1(t, l, a, data, z.x); return;
    case Ntt64BlockOp::inverse_fsqr: ntt64_conv_entry_2(t, l, a, data, z.x, z.second); return;
    case Ntt64BlockOp::inverse_fmul: ntt64_conv_entry_3(t, l, a, data, z.x, z.second); return;
    case Ntt64BlockOp::sqr: ntt64_conv_entry_4(t, l, a, data, z.x); return;
    case Ntt64BlockOp::sqr_keep: ntt64_conv_entry_5(t, l, a, data, z.x, z.second); return;
    case Ntt64BlockOp::mul_stored_b: ntt64_conv_entry_6(t, l, a, data, z.scratch, z.x, z.second); return;
    case Ntt64BlockOp::mul: ntt64_conv_entry_7(t, l, a, data, z.x, z.second); return;
    case Ntt64BlockOp::mul_keep: ntt64_conv_entry_8(t, l, a, data, z.x, z.second); return;
    }
}

// One block: the fused entry, or the top e levels as column passes over
// the 2^(a - e) interleaved groups (the second operand's first) around the
// blocks form of the 2^e runs of 2^(a - e) rows.
void engine_one_block(const Ntt64Tables& t, const Ntt64Layout& l, Ntt64BlockOp op, uint32_t a, uint64_t* data,
                      const Ntt64BlockArrays& z, Ntt64TwiddleRow* twiddles) {
    // This test ends the recursion; it depends on the operation as well as on a, so the same size
    // may be split for one and not for another.
    if (ntt64_block_fits(l, op, a)) {
        engine_fused_entry(t, l, op, a, data, z);
        return;
    }
    // Below four levels the split would not shrink the block (mul at a = 2
    // recursing on itself) or would leave a column pass of one level.
    if (a < 4) assertion_failure(invalid_function_parameters_text, "", "");
    // With a = 10 and e = 4, G is 64: the passes run 16-point columns over 64 interleaved groups,
    // and 16 blocks of 64 rows remain.
    const uint32_t e = ntt64_block_top_levels(l, a);
    const uint64_t G = uint64_t(1) << (a - e);
    // Forward passes must be finished on every operand before the blocks run, since those multiply
    // the operands together. The passes work in place, so the second operand's old contents are
    // lost.
    if (ntt64_block_two_operand(op)) ntt64_passes_fwd_base(t, l, e, G, data, z.second, G, 1, a, 0, twiddles);
    if (ntt64_block_forward_x(op)) ntt64_passes_fwd_base(t, l, e, G, data, z.x, G, 1, a, 0, twiddles);
    // Comes back to engine_one_block with a - e levels. The same twiddle rows serve the passes and
    // the nested blocks, which is possible because these steps run one after another.
    ntt64_run_blocks(t, l, op, a - e, uint64_t(1) << e, data, z, twiddles);
    // Undoes the top levels last, the mirror of the forward order, because the blocks have by now
    // inverted the levels below.
    if (ntt64_block_inverse_x(op)) ntt64_passes_inv_base(t, l, e, G, data, z.x, G, 1, a, 0, twiddles);
}

// Lets a read-only operand fit the arrays struct, whose pointers are mutable. Use it only for
// operations that leave that operand unwritten.
uint64_t* engine_array(const uint64_t* p) { return const_cast<uint64_t*>(p); }

}  // namespace ntt64_engine_detail

using namespace ntt64_engine_detail;

void ntt64_run_blocks(const Ntt64Tables& tables, const Ntt64Layout& layout, Ntt64BlockOp op, uint32_t a, uint64_t n,
                      uint64_t* data, const Ntt64BlockArrays& arrays, Ntt64TwiddleRow* twiddles) {
    // Every block shares `data` and the twiddle rows; ntt64_block_arrays_at finds the arrays of
    // block i. With n = 0 nothing happens.
    for (uint64_t i = 0; i < n; ++i)
        engine_one_block(tables, layout, op, a, data, ntt64_block_arrays_at(layout, arrays, a, i), twiddles);
}

// The arrays the entries only read are never written here either: the
// column passes touch X and the operand of mul and mul_keep alone.
void Ntt64Tables::forward_block(const Ntt64Layout& layout, uint32_t a, uint64_t* data, uint64_t* X,
                                Ntt64TwiddleRow* twiddles) const {
    engine_one_block(*this, layout, Ntt64BlockOp::forward, a, data, {X, nullptr, nullptr}, twiddles);
}
void Ntt64Tables::inverse_fsqr_block(const Ntt64Layout& layout, uint32_t a, uint64_t* data, uint64_t* X,
                                     const uint64_t* F, Ntt64TwiddleRow* twiddles) const {
    // F sits in the second slot but gets no column pass, even when the block is split, so it must
    // already hold transformed values.
    engine_one_block(*this, layout, Ntt64BlockOp::inverse_fsqr, a, data, {X, engine_array(F), nullptr}, twiddles);
}
void Ntt64Tables::inverse_fmul_block(const Ntt64Layout& layout, uint32_t a, uint64_t* data, uint64_t* A,
                                     const uint64_t* B, Ntt64TwiddleRow* twiddles) const {
    // B is treated as F above: transformed beforehand and only read, while A is overwritten.
    engine_one_block(*this, layout, Ntt64BlockOp::inverse_fmul, a, data, {A, engine_array(B), nullptr}, twiddles);
}
void Ntt64Tables::sqr_block(const Ntt64Layout& layout, uint32_t a, uint64_t* data, uint64_t* X,
                            Ntt64TwiddleRow* twiddles) const {
    // Squaring has one operand, so both other slots stay null.
    engine_one_block(*this, layout, Ntt64BlockOp::sqr, a, data, {X, nullptr, nullptr}, twiddles);
}
void Ntt64Tables::sqr_keep_block(const Ntt64Layout& layout, uint32_t a, uint64_t* data, uint64_t* X, uint64_t* F,
                                 Ntt64TwiddleRow* twiddles) const {
    // F is mutable here, unlike in the inverse_fsqr form, and no column pass touches it.
    engine_one_block(*this, layout, Ntt64BlockOp::sqr_keep, a, data, {X, F, nullptr}, twiddles);
}
void Ntt64Tables::mul_stored_b_block(const Ntt64Layout& layout, uint32_t a, uint64_t* data, uint64_t* scratch,
                                     uint64_t* X, const uint64_t* F, Ntt64TwiddleRow* twiddles) const {
    // The scratch array comes before X in the parameters but last in the braces; mixing up the
    // order would compile without complaint.
    engine_one_block(*this, layout, Ntt64BlockOp::mul_stored_b, a, data, {X, engine_array(F), scratch}, twiddles);
}
void Ntt64Tables::mul_block(const Ntt64Layout& layout, uint32_t a, uint64_t* data, uint64_t* X, uint64_t* Y,
                            Ntt64TwiddleRow* twiddles) const {
    // Y is not preserved: a split block runs its forward column passes on Y in place.
    engine_one_block(*this, layout, Ntt64BlockOp::mul, a, data, {X, Y, nullptr}, twiddles);
}
void Ntt64Tables::mul_keep_block(const Ntt64Layout& layout, uint32_t a, uint64_t* data, uint64_t* X, uint64_t* F,
                                 Ntt64TwiddleRow* twiddles) const {
    // F is an input as well, and a split block overwrites it with its column passes.
    engine_one_block(*this, layout, Ntt64BlockOp::mul_keep, a, data, {X, F, nullptr}, twiddles);
}

void Ntt64Tables::forward_blocks(const Ntt64Layout& layout, uint32_t a, uint64_t n, uint64_t* data, uint64_t* X,
                                 Ntt64TwiddleRow* twiddles) const {
    // The n-block forms go through ntt64_run_blocks, where a is the size of one block, not of the
    // whole run, and each block is tested for fit by itself.
    ntt64_run_blocks(*this, layout, Ntt64BlockOp::forward, a, n, data, {X, nullptr, nullptr}, twiddles);
}
void Ntt64Tables::inverse_fsqr_blocks(const Ntt64Layout& layout, uint32_t a, uint64_t n, uint64_t* data, uint64_t* X,
                                      const uint64_t* F, Ntt64TwiddleRow* twiddles) const {
    ntt64_run_blocks(*this, layout, Ntt64BlockOp::inverse_fsqr, a, n, data, {X, engine_array(F), nullptr}, twiddles);
}
void Ntt64Tables::inverse_fmul_blocks(const Ntt64Layout& layout, uint32_t a, uint64_t n, uint64_t* data, uint64_t* A,
                                      const uint64_t* B, Ntt64TwiddleRow* twiddles) const {
    ntt64_run_blocks(*this, layout, Ntt64BlockOp::inverse_fmul, a, n, data, {A, engine_array(B), nullptr}, twiddles);
}
void Ntt64Tables::sqr_blocks(const Ntt64Layout& layout, uint32_t a, uint64_t n, uint64_t* data, uint64_t* X,
                             Ntt64TwiddleRow* twiddles) const {
    ntt64_run_blocks(*this, layout, Ntt64BlockOp::sqr, a, n, data, {X, nullptr, nullptr}, twiddles);
}
void Ntt64Tables::sqr_keep_blocks(const Ntt64Layout& layout, uint32_t a, uint64_t n, uint64_t* data, uint64_t* X,
                                  uint64_t* F, Ntt64TwiddleRow* twiddles) const {
    ntt64_run_blocks(*this, layout, Ntt64BlockOp::sqr_keep, a, n, data, {X, F, nullptr}, twiddles);
}
void Ntt64Tables::mul_stored_b_blocks(const Ntt64Layout& layout, uint32_t a, uint64_t n, uint64_t* data,
                                      uint64_t* scratch, uint64_t* X, const uint64_t* F,
                                      Ntt64TwiddleRow* twiddles) const {
    // Same slot order as the single-block form: X, then F, then scratch.
    ntt64_run_blocks(*this, layout, Ntt64BlockOp::mul_stored_b, a, n, data, {X, engine_array(F), scratch}, twiddles);
}
void Ntt64Tables::mul_blocks(const Ntt64Layout& layout, uint32_t a, uint64_t n, uint64_t* data, uint64_t* X,
                             uint64_t* Y, Ntt64TwiddleRow* twiddles) const {
    // X and Y must each hold n blocks, as both move on with the block index.
    ntt64_run_blocks(*this, layout, Ntt64BlockOp::mul, a, n, data, {X, Y, nullptr}, twiddles);
}
void Ntt64Tables::mul_keep_blocks(const Ntt64Layout& layout, uint32_t a, uint64_t n, uint64_t* data, uint64_t* X,
                                  uint64_t* F, Ntt64TwiddleRow* twiddles) const {
    ntt64_run_blocks(*this, layout, Ntt64BlockOp::mul_keep, a, n, data, {X, F, nullptr}, twiddles);
}

}  // namespace kvp
