// What the tests of the swap-mode algorithm objects share: the reference far
// setup with a guarded I/O buffer, a sizing context over its far memory, the
// descriptors' objects at a precision, and the in-memory twin's result as the
// oracle of a far result.
#pragma once

#include <gtest/gtest.h>
#include <mpfr.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "algorithms/reference_far_setup.h"
#include "checkpoint/toy_far_number.h"
#include "constants/algorithms/constant_algorithm.h"
#include "constants/constants_fixture.h"
#include "constants/descriptors/constant_descriptor.h"
#include "numbers/swap_fixture.h"
#include "support/mpfr_number.h"

namespace kvp::test {

inline mpfr_prec_t far_oracle_bits(uint64_t p) { return static_cast<mpfr_prec_t>(64 * (p + 8)); }

class SwapAlgorithmTest : public CheckpointFolderTest {
protected:
    SwapAlgorithmTest() : compute_(constants_context(2)) {}

    SwapSizingContext sizing(uint64_t memory_limit = 0) const {
        return SwapSizingContext{&setup_.allocator, memory_limit, 2};
    }
    // A run context with a guarded I/O buffer of `bytes`, alive to the end
    // of the test.
    SwapContext context(uint64_t bytes) {
        SwapContext c = buffers_.with_buffer(setup_.context, bytes);
        c.tasks = 2;
        c.tables = compute_.tables;
        return c;
    }
    bool guards_intact() const { return buffers_.guards_intact(); }

    static std::unique_ptr<ConstantDescriptor> descriptor(ConstantId id, int32_t algorithm, uint64_t p) {
        auto constant = make_default_constant(id);
        dynamic_cast<BuiltinConstant&>(*constant).algorithm = algorithm;
        constant->set_precision(p);
        return constant;
    }

    // The in-memory twin's result in MPFR.
    void ram_result(const ConstantDescriptor& constant, Mpfr& out) const {
        const std::unique_ptr<ConstantAlgorithmB> object = constant.make_ram_algorithm(2, 0);
        ASSERT_TRUE(object);
        bool fresh = true;
        ConstantRun run(object->result_length(), object->scratch_bytes());
        object->run(fresh, compute_, nullptr, run.D.view, run.buffer());
        ASSERT_TRUE(run.intact());
        mpfr_of(out.v, run.D.view);
    }

    // The far result agrees with the in-memory one to all but the last of
    // p words.
    static ::testing::AssertionResult agrees(const SwapFloat<uint64_t>& got, const Mpfr& want, uint64_t p) {
        Mpfr g(mpfr_get_prec(want.v)), d(mpfr_get_prec(want.v));
        far_to_mpfr<uint64_t>(g.v, view_words(got), got.exp, got.sign);
        mpfr_sub(d.v, g.v, want.v, MPFR_RNDN);
        if (mpfr_zero_p(d.v)) return ::testing::AssertionSuccess();
        mpfr_div(d.v, d.v, want.v, MPFR_RNDN);
        const double e = double(mpfr_get_exp(d.v));
        if (e <= -64.0 * double(p - 1)) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "relative difference 2^" << e << " at " << p << " words";
    }

    // A far result of `object` fits its result length and agrees with the
    // in-memory twin's to p words; the buffers' guards are intact.
    void expect_twin_result(const SwapFloat<uint64_t>& got, const ConstantAlgorithmS& object,
                            const ConstantDescriptor& constant, uint64_t p) const {
        EXPECT_LE(got.L, object.result_words);
        Mpfr want(far_oracle_bits(p));
        ram_result(constant, want);
        EXPECT_TRUE(agrees(got, want, p));
        EXPECT_TRUE(guards_intact());
    }

    ComputeContext compute_;
    ReferenceFarSetup<uint64_t> setup_;
    GuardedBuffers buffers_;
};

}  // namespace kvp::test
