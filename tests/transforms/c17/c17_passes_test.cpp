#include "transforms/c17/layers/c17_passes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "transforms/c17/c17_block_walk_rig.h"

namespace kvp {
namespace {

using namespace c17_block_walk;

constexpr C17Op kPassOps[] = {C17Op::forward,     C17Op::inverse_square,  C17Op::inverse_multiply,
                              C17Op::square_keep, C17Op::multiply_packed, C17Op::multiply_keep};

// Every pass at a = 2 .. 8 (leaves; splits 2+2, 2+3, 3+3, 3+4, 3+5) on rows
// of 32 and 48 points.
class C17Passes : public test::C17OpCaseTest {
protected:
    uint64_t seed() const { return 977 * c.a + uint64_t(c.op) * 31 + c.k; }
};

// A pass is the twiddled layer and the slot point by point, one block and
// three blocks in a row; on the reference kernel and on the program's class.
TEST_P(C17Passes, IsTheTwiddledLayerAndTheSlotPerPoint) {
    for (const C17KernelKind kind : {C17KernelKind::reference, C17KernelKind::program}) {
        SCOPED_TRACE(kind == C17KernelKind::reference ? "reference" : "program");
        ASSERT_NE(kernels.get(kind), nullptr);
        test::c17_expect_composed_forms(r, c.op, c.a, kernels.get(kind), seed());
    }
}

// And the sums across the points with the reference rows in their kept
// order: spectra where the pass writes them, the block in natural order;
// on the program's class the block in natural order.
TEST_P(C17Passes, IsTheTransformAcrossThePoints) {
    test::c17_expect_sums(r, c.op, c.a, 1, C17Form::single, kernels.reference, true, seed());
    test::c17_expect_sums(r, c.op, c.a, 2, C17Form::repeat, kernels.reference, true, seed() + 2);
    ASSERT_NE(kernels.program, nullptr);
    test::c17_expect_sums(r, c.op, c.a, 2, C17Form::repeat, kernels.program, false, seed() + 3);
}

// The slot is called in point order with its buffers: hints null at the
// end of a leaf group of a single pass, running on across the blocks of a
// batched repeat; inverse_multiply's scratch the next work point; one temp
// for every multiply_packed call; packed pointers advancing by P a point.
TEST_P(C17Passes, CallsTheSlotInPointOrder) {
    test::c17_expect_calls(r, c.op, c.a, 1, C17Form::single);
    test::c17_expect_calls(r, c.op, c.a, 1, C17Form::repeat);
    test::c17_expect_calls(r, c.op, c.a, 3, C17Form::repeat);
}

TEST_P(C17Passes, ZeroBlocksStayZero) {
    test::c17_expect_zero(r, c.op, c.a, 2, C17Form::repeat, kernels.reference);
}

INSTANTIATE_TEST_SUITE_P(C17, C17Passes, testing::ValuesIn(test::c17_op_cases(kPassOps, {C17KernelKind::reference})),
                         test::c17_op_case_name);

// The leaves and the choices at a = 2 and 3 are the single pass; other
// types touch nothing.
class C17PassLeaves : public testing::TestWithParam<C17Op> {};

TEST_P(C17PassLeaves, LeavesAndChoicesAreTheSinglePass) { test::c17_expect_leaves(3, 4, GetParam(), 40); }

TEST_P(C17PassLeaves, OtherTypesTouchNothing) { test::c17_expect_other_types_refused(1, 5, GetParam()); }

INSTANTIATE_TEST_SUITE_P(C17, C17PassLeaves, testing::ValuesIn(kPassOps), test::c17_op_param_name);

// A repeat of one block is the single pass, word for word.
TEST(C17PassRepeat, OfOneBlockIsTheSinglePass) {
    C17BlockRig r(1, 5, 5);
    test::c17_expect_repeats_of_one(r, kPassOps, {2, 3, 5});
}

// What the fused passes keep and reuse: square_keep keeps the forward
// pass's spectrum; multiply_packed with that spectrum is square_keep and
// leaves it as it was; multiply_keep keeps the second operand's spectrum.
TEST(C17PassKept, FusedPassesKeepAndReuseTheForwardSpectrum) {
    for (const uint32_t a : {3u, 6u}) {
        SCOPED_TRACE("a " + std::to_string(a));
        C17BlockRig r(3, 4, a);
        const C17CaseKernel kernels(r);
        const C17Kernel* ref = kernels.reference;
        test::C17OpRun fwd(r, C17Op::forward, a, 1), sqr(r, C17Op::square_keep, a, 1),
            mul(r, C17Op::multiply_packed, a, 1);
        fwd.prepare(7, false, ref);
        sqr.prepare(7, false, ref);
        mul.prepare(7, false, ref);
        fwd.run(C17Form::single, ref);
        sqr.run(C17Form::single, ref);
        _mm_sfence();
        ASSERT_TRUE(sqr.A.same_as(fwd.A)) << "square_keep's keep is not the forward spectrum";

        // the block's own spectrum as the kept one
        std::memcpy(mul.A.rows.data(), fwd.A.rows.data(), 32 * fwd.A.rows.vectors);
        mul.run(C17Form::single, ref);
        _mm_sfence();
        test::expect_residues(mul.work.residues(0, mul.N), sqr.work.residues(0, sqr.N), "product with itself");
        ASSERT_TRUE(mul.A.same_as(fwd.A)) << "kept spectrum written";

        // multiply_keep with the block as its own second operand
        test::C17OpRun keep(r, C17Op::multiply_keep, a, 1);
        keep.prepare(7, false, ref);
        keep.copy_work_to_second();
        keep.y = keep.second.residues(0, keep.N);
        C17Layer::forward_twiddled(r.prime(), &r.plan, a, 1, keep.second.slot(0), a, 0);
        for (uint64_t j = 0; j < keep.N; ++j) ref->forward(r.prime(), keep.second.slot(j), nullptr);
        const test::C17Snapshot before(keep);
        keep.run(C17Form::single, ref);
        _mm_sfence();
        ASSERT_TRUE(keep.A.same_as(fwd.A)) << "multiply_keep keeps the second's spectrum";
        ASSERT_TRUE(test::C17Snapshot::same(keep.second.rows.storage, before.second));
        test::expect_residues(keep.work.residues(0, keep.N), sqr.work.residues(0, sqr.N), "product with itself");
    }
}

// a = 12 splits 6 + 6, each half 3 + 3: the passes are still their
// compositions.
TEST(C17PassLarge, TwelveLevelsAreTheComposition) {
    C17BlockRig r(1, 5, 12);
    const C17CaseKernel kernels(r);
    for (const C17Op op : {C17Op::forward, C17Op::inverse_multiply, C17Op::square_keep}) {
        SCOPED_TRACE(test::c17_op_name(op));
        test::c17_expect_composition(r, op, 12, 1, C17Form::single, kernels.reference, 12);
        test::c17_expect_calls(r, op, 12, 1, C17Form::single);
    }
}

}  // namespace
}  // namespace kvp
