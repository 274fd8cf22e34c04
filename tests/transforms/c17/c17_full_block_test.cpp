#include "transforms/c17/layers/c17_full_block.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "transforms/c17/c17_block_walk_rig.h"

namespace kvp {
namespace {

using namespace c17_block_walk;

constexpr C17Op kFullOps[] = {C17Op::forward_full, C17Op::square_full, C17Op::multiply_full};

// Every operation at a = 2 .. 8 on rows of 32 and 48 points, on the
// reference kernel and on the program's class.
class C17FullBlock : public test::C17OpCaseTest {
protected:
    const C17Kernel* kernel = kernels.get(c.kind);
    uint64_t seed() const { return 131 * c.a + uint64_t(c.op) * 17 + c.k; }
    void SetUp() override { ASSERT_NE(kernel, nullptr) << "no class of this length"; }
};

// The twiddled layer at row a, column 0 with the slot on every point, one
// block and three in a row (c17_layer_repeat for the forward).
TEST_P(C17FullBlock, IsTheTwiddledLayerAndTheSlotPerPoint) {
    test::c17_expect_composed_forms(r, c.op, c.a, kernel, seed());
}

// The sums across the points: the spectrum in the reference's kept order,
// the square and product in natural order, 2^a L times.
TEST_P(C17FullBlock, IsTheTransformAcrossThePoints) {
    const bool reference = c.kind == C17KernelKind::reference;
    test::c17_expect_sums(r, c.op, c.a, 1, C17Form::single, kernel, reference, seed());
    test::c17_expect_sums(r, c.op, c.a, 2, C17Form::repeat, kernel, reference, seed() + 2);
}

TEST_P(C17FullBlock, ZeroBlocksStayZero) { test::c17_expect_zero(r, c.op, c.a, 2, C17Form::repeat, kernel); }

INSTANTIATE_TEST_SUITE_P(C17, C17FullBlock,
                         testing::ValuesIn(test::c17_op_cases(kFullOps, {C17KernelKind::reference,
                                                                         C17KernelKind::program})),
                         test::c17_op_case_name);

// Slots in point order, the other operand's point beside each, no hints;
// block i of a repeat 2^a points on.
TEST(C17FullBlockCalls, CallTheSlotInPointOrder) {
    for (const C17Op op : kFullOps)
        for (uint32_t a = 2; a <= 8; ++a) {
            SCOPED_TRACE(std::string(test::c17_op_name(op)) + " a " + std::to_string(a));
            C17BlockRig r(1, 5, a);
            test::c17_expect_calls(r, op, a, 1, C17Form::single);
            test::c17_expect_calls(r, op, a, 3, C17Form::repeat);
        }
}

class C17FullBlockLeaves : public testing::TestWithParam<C17Op> {};

// The radix-4 and radix-8 leaves and the dispatch copies at types 2 and 3
// are the operation of 4 and 8 points.
TEST_P(C17FullBlockLeaves, LeavesAndDispatchAreTheOperation) { test::c17_expect_leaves(1, 5, GetParam(), 60); }

TEST_P(C17FullBlockLeaves, DispatchOfOtherTypesTouchesNothing) {
    test::c17_expect_other_types_refused(3, 4, GetParam());
}

INSTANTIATE_TEST_SUITE_P(C17, C17FullBlockLeaves, testing::ValuesIn(kFullOps), test::c17_op_param_name);

// A repeat of one block is the operation itself, word for word.
TEST(C17FullBlockRepeat, OfOneBlockIsTheOperation) {
    C17BlockRig r(3, 4, 6);
    test::c17_expect_repeats_of_one(r, kFullOps, {2, 3, 6});
}

// multiply_full by the block's own spectrum (from forward_full) is
// square_full, and the spectrum is only read; on both kernels.
TEST(C17FullBlockSelf, ProductWithItsOwnSpectrumIsTheSquare) {
    for (const uint32_t a : {2u, 5u, 7u}) {
        C17BlockRig r(1, 5, a);
        const C17CaseKernel kernels(r);
        for (const C17KernelKind kind : {C17KernelKind::reference, C17KernelKind::program}) {
            const C17Kernel* kernel = kernels.get(kind);
            ASSERT_NE(kernel, nullptr);
            SCOPED_TRACE("a " + std::to_string(a) + (kind == C17KernelKind::program ? " program" : ""));
            test::C17OpRun sqr(r, C17Op::square_full, a, 1), mul(r, C17Op::multiply_full, a, 1);
            sqr.prepare(9, false, kernel);
            mul.prepare(9, false, kernel);
            mul.copy_work_to_second();
            r.plan.kernel = kernel;
            C17Layer::forward_full(r.prime(), &r.plan, a, mul.second.slot(0));
            const test::C17Snapshot before(mul);
            sqr.run(C17Form::single, kernel);
            mul.run(C17Form::single, kernel);
            test::expect_residues(mul.work.residues(0, mul.N), sqr.work.residues(0, sqr.N), "product with itself");
            ASSERT_TRUE(test::C17Snapshot::same(mul.second.rows.storage, before.second)) << "spectrum written";
        }
    }
}

}  // namespace
}  // namespace kvp
