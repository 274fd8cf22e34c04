// The shared pieces of the Newton functions: cutting, plan checks, residual
// classification with its reports, perturbation, status items, the scratch
// check of a driver's product and spawning from an aligned block.
#include "functions/newton/newton_framework.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "algorithms/algorithm_registrations.h"
#include "core/exceptions.h"
#include "functions/capturing_status.h"
#include "functions/newton/newton_fixture.h"
#include "platform/memory/aligned_buffer.h"
#include "support/word_types.h"
#include "transforms/fft/fft_constants.h"

namespace kvp {
namespace {

using test::failure;

// Feeds small hand-built inputs to the building blocks of the Newton functions and compares the
// outcome with exact words, pointers and message texts. Residual and perturbation tests wrap a
// word vector as a float and look at what the call leaves in it. Refusals go through `failure`,
// which turns an exception into its function and message, so the wording and the order of the
// checks are part of what is tested. Typed tests run once per word type, hence sizes derived from
// `sizeof(W)`.
KVP_WORD_TYPED_SUITE(NewtonFramework);

template <typename W>
constexpr W kOnes = static_cast<W>(~W(0));

TYPED_TEST(NewtonFramework, CutsWholeLinesBottomUp) {
    using W = TypeParam;
    constexpr uint64_t line = 64 / sizeof(W);
    std::vector<W> space(4 * line);
    LinearWordBuffer<W> buffer(space.data(), space.size());
    const BigFloat<W> a = buffer.cut_from_bottom(1);
    // One word more than a line takes two whole lines. With the line cut before it, three of the
    // four are gone, so `b` starts one line in and one line is left.
    const BigFloat<W> b = buffer.cut_from_bottom(line + 1);
    EXPECT_EQ(a.buffer, space.data());
    EXPECT_EQ(a.words, a.buffer);
    EXPECT_EQ(a.capacity, line);
    EXPECT_EQ(a.length, 0u);
    EXPECT_EQ(b.buffer, space.data() + line);
    EXPECT_EQ(b.capacity, 2 * line);
    EXPECT_EQ(buffer.left(), line);
    // The refusal reports the words left and the request after rounding up: `line + 1` is shown as
    // `2 * line`.
    EXPECT_EQ(failure([&] { buffer.cut_from_bottom(line + 1); }),
              "LinearWordBuffer::cut_from_bottom(): " + std::to_string(line) + " " + std::to_string(2 * line));
    // A failed cut takes nothing.
    EXPECT_EQ(buffer.cut_from_bottom(line).capacity, line);
    EXPECT_EQ(buffer.left(), 0u);
}

// The first call breaks both limits, 4 tasks against a plan for 3 and precision 11 against 10, and
// must name the tasks. The last two calls show that both limits are inclusive, even at precision
// 0.
TEST(NewtonPlan, TasksAreCheckedBeforePrecision) {
    ComputeContext ctx;
    ctx.tasks = 4;
    EXPECT_EQ(failure([&] { check_newton_plan("F::run()", ctx, 3, 10, 11); }),
              "F::run(): tds is larger than plan.");
    EXPECT_EQ(failure([&] { check_newton_plan("F::run()", ctx, 4, 10, 11); }),
              "F::run(): p is larger than plan.");
    EXPECT_EQ(failure([&] { check_newton_plan("F::run()", ctx, 4, 10, 10); }), "none");
    EXPECT_EQ(failure([&] { check_newton_plan("F::run()", ctx, 9, 0, 0); }), "none");
}

// words low to high at exponent e.
template <typename W>
BigFloat<W> view(std::vector<W>& w, int64_t e) {
    // Sign 1 is positive. The view borrows the vector's storage, so `w` must outlive it and must
    // not be resized while it is in use.
    return BigFloat<W>{w.data(), w.size(), e, 1, w.data(), w.size()};
}

TYPED_TEST(NewtonFramework, KernelResiduals) {
    using W = TypeParam;
    const ComputeContext& ctx = default_context();
    const ResidualForm kernel{0, true, 0};
    {
        // P = 1 - 3·W^-3: ones at -1, -2, then W - 3 at -3.
        std::vector<W> w{static_cast<W>(kOnes<W> - 2), kOnes<W>, kOnes<W>};
        BigFloat<W> P = view(w, -3);
        // 1 - P is 3·W^-3, whose magnitude (exponent plus length) is -2. That is exactly the bound
        // 2 - h for h = 4, so it is still accepted.
        EXPECT_EQ(extract_residual("K::run()", ctx, P, kernel, 4), NewtonEstimate::under);
        ASSERT_EQ(P.length, 1u);
        EXPECT_EQ(P.exponent, -3);
        EXPECT_EQ(P.words[0], W(3));
    }
    {
        // P = 1 + 7·W^-4 + 2·W^-5: r = P - 1.
        std::vector<W> w{2, 7, 0, 0, 0, 1};
        BigFloat<W> P = view(w, -5);
        EXPECT_EQ(extract_residual("K::run()", ctx, P, kernel, 5), NewtonEstimate::over);
        // The leading 1 and the three zero words below it are gone, leaving {2, 7} at exponent -5:
        // magnitude -5 + 2 = -3, again exactly 2 - h.
        EXPECT_EQ(P.length, 2u);
        EXPECT_EQ(P.magnitude(), -3);
    }
    {
        // Exactly one: r = 0.
        std::vector<W> w{1};
        BigFloat<W> P = view(w, 0);
        EXPECT_EQ(extract_residual("K::run()", ctx, P, kernel, 1), NewtonEstimate::over);
        EXPECT_EQ(P.length, 0u);
    }
    {
        // The word at position 0 is 2. An estimate near one has 0 or 1 there, so this is reported
        // as a bad top word and not as an over-estimate.
        std::vector<W> w{5, 2};
        BigFloat<W> P = view(w, -1);
        EXPECT_EQ(failure([&] { extract_residual("K::run()", ctx, P, kernel, 3); }),
                  "K::run(): Convergence Failure:\n    top = 2");
    }
    {
        // 1 - P has its top at -1, above 2 - h for h = 4.
        std::vector<W> w{9, 0x1234};
        // The reported maximum is -h = -4, while the limit applied is 2 - h = -2. The actual error
        // is the residual's magnitude, 0 here.
        BigFloat<W> P = view(w, -2);
        EXPECT_EQ(failure([&] { extract_residual("K::run()", ctx, P, kernel, 4); }),
                  "K::run(): Under-Estimate -> Convergence Failure:\n    Maximum Error = -4\n    Actual Error  = 0");
    }
    {
        std::vector<W> w{9, 3, 1};
        BigFloat<W> P = view(w, -2);
        EXPECT_EQ(failure([&] { extract_residual("K::run()", ctx, P, kernel, 4); }),
                  "K::run(): Over-Estimate -> Convergence Failure:\n    Maximum Error = -4\n    Actual Error  = 0");
        // The accepted bound is 2 - h.
        std::vector<W> v{9, 3, 1};
        // The same value as above passes with h = 2, since its residual's magnitude 0 equals 2 -
        // 2. It gets its own vector because the call rewrites its argument.
        BigFloat<W> Q = view(v, -2);
        EXPECT_EQ(extract_residual("K::run()", ctx, Q, kernel, 2), NewtonEstimate::over);
    }
}

TYPED_TEST(NewtonFramework, DriverResiduals) {
    using W = TypeParam;
    const ComputeContext& ctx = default_context();
    // Window [-12, -4): sentinel at -5; h = 6 (bound -4).
    const ResidualForm driver{-5, false, -4};
    {
        // Ones at -5 and -6, then a zero word that stays part of 1 - P.
        std::vector<W> w{4, 0, kOnes<W>, kOnes<W>};
        BigFloat<W> P = view(w, -8);
        EXPECT_EQ(extract_residual("D::run()", ctx, P, driver, 6), NewtonEstimate::under);
        // W^-6 - (4·W^-8) = (W - 1)·W^-7 + (W - 4)·W^-8.
        ASSERT_EQ(P.length, 2u);
        EXPECT_EQ(P.exponent, -8);
        // The unsigned subtraction wraps to W - 4. The borrow it causes turns the zero word above
        // it into all ones, which is why that word has to stay in the residual.
        EXPECT_EQ(P.words[0], static_cast<W>(0) - W(4));
        EXPECT_EQ(P.words[1], kOnes<W>);
    }
    {
        // An over-estimate has no word at the sentinel position: P ends at -7 and is itself the
        // residual, kept at both words.
        std::vector<W> w{4, 3};
        BigFloat<W> P = view(w, -8);
        EXPECT_EQ(extract_residual("D::run()", ctx, P, driver, 6), NewtonEstimate::over);
        EXPECT_EQ(P.length, 2u);
        EXPECT_EQ(P.magnitude(), -6);
    }
    {
        // The word at -5 is 1, neither the all-ones of an under-estimate nor the zero of an
        // over-estimate.
        std::vector<W> w{4, 3, 0, 1};
        BigFloat<W> P = view(w, -8);
        EXPECT_EQ(failure([&] { extract_residual("D::run()", ctx, P, driver, 6); }),
                  "D::run(): Convergence Failure:\n    top = 1");
    }
    {
        // Only one word of ones: what remains starts at the sentinel.
        std::vector<W> w{4, 3, kOnes<W>};
        BigFloat<W> P = view(w, -7);
        EXPECT_EQ(failure([&] { extract_residual("D::run()", ctx, P, driver, 8); }),
                  "D::run(): Under-Estimate -> Convergence Failure:\n    Maximum Error = -8\n    Actual Error  = -5");
    }
}

TYPED_TEST(NewtonFramework, PerturbsOnlyLongResults) {
    using W = TypeParam;
    std::vector<W> w{kOnes<W>, 2, 0};
    BigFloat<W> T{w.data(), 2, -2, 1, w.data(), 3};
    // A length equal to the precision is left alone. With precision 1 the two-word result gets one
    // added to its lowest word, and the carry turns {ones, 2} into {0, 3}.
    newton_perturb(T, 2);
    EXPECT_EQ(w[0], kOnes<W>);
    newton_perturb(T, 1);
    EXPECT_EQ(w[0], W(0));
    EXPECT_EQ(w[1], W(3));
    std::vector<W> v{kOnes<W>, kOnes<W>, 0};
    // The carry runs through both words into a new third one, so the buffer needs a word of
    // capacity beyond the length.
    BigFloat<W> U{v.data(), 2, -2, 1, v.data(), 3};
    newton_perturb(U, 1);
    EXPECT_EQ(U.length, 3u);
    EXPECT_EQ(v[2], W(1));
}

TEST(NewtonStatusItems, FramesShowAndRemoveTheirItems) {
    test::CapturingStatusNode node;
    {
        NewtonStatus outer(&node, ColorString{'G', "0"});
        {
            // A step adds two items, its label and its digit count, to the outer frame's one.
            // Leaving the scope takes back just those two.
            NewtonStatus step(&node, " 0M ", product_digits<uint64_t>(1000));
            EXPECT_EQ(node.line.size(), 3u);
        }
        EXPECT_EQ(node.line.size(), 1u);
        // Unwinding must remove the step's items as well, or the line would not be empty at the
        // end.
        try {
            NewtonStatus step(&node, " U1M ", product_digits<uint32_t>(7));
            throw std::runtime_error("leave");
        } catch (const std::runtime_error&) {
        }
    }
    EXPECT_TRUE(node.line.empty());
    // Three redraws for three frames: adding items redraws, removing them does not. The counts are
    // decimal digits: 1000 words of 64 bits give 64000·log10(2) ≈ 19265.9, shown as 19,266, and 7
    // words of 32 bits give about 67.4, shown as 67.
    const std::vector<std::string> expected{"G:0", "G:0|T: 0M |Y:( 19,266 )", "G:0|T: U1M |Y:( 67 )"};
    EXPECT_EQ(node.redraws, expected);
    EXPECT_EQ(node.forced, 0);
    NewtonStatus none(nullptr, " 0M ", 5);  // no node: nothing happens
}

class NewtonProductScratch : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        build_fft_constants();
        register_multiplication_algorithms();
    }
};

TEST_F(NewtonProductScratch, NeedsKBuffersAndTheMultipliersScratch) {
    ComputeContext ctx;
    // Built without any scratch, only to read the sizes of one spectrum and of the multiplier's
    // work area.
    TransformHelper<uint64_t> probe(ctx, 40);
    const uint64_t L = probe.spectrum_bytes(), S = probe.work_bytes();
    // The memory holds three buffers plus the work area, but the context declares room for two.
    // The third buffer is therefore refused on the declared size, while the unchecked product's
    // pointers still lie inside the vector.
    std::vector<unsigned char> scratch(3 * L + S);
    ctx.scratch = scratch.data();
    ctx.scratch_bytes = 2 * L + S;
    NewtonProduct<uint64_t> two(ctx, 40, 2);
    EXPECT_EQ(two.buffer(0), scratch.data());
    EXPECT_EQ(two.buffer(1), scratch.data() + L);
    EXPECT_EQ(two.work(), scratch.data() + 2 * L);
    EXPECT_EQ(failure([&] { NewtonProduct<uint64_t> three(ctx, 40, 3); }),
              "TransformHelper::TransformHelper(): " + std::to_string(2 * L + S) + " " + std::to_string(3 * L + S));
    // Passing false skips the size check but not the layout: the work area still follows the last
    // buffer.
    NewtonProduct<uint64_t> unchecked(ctx, 40, 3, false);
    EXPECT_EQ(unchecked.work(), scratch.data() + 3 * L);
}

TYPED_TEST(NewtonFramework, SpawnsTheWorkspaceAndGivesTheRestAsScratch) {
    using W = TypeParam;
    alignas(64) static unsigned char block[1024];
    ComputeContext ctx;
    ctx.tasks = 3;
    ctx.scratch = nullptr;
    ComputeContext run;
    const uint64_t words = 256 / sizeof(W);
    // The workspace takes the first 256 bytes and the remaining 1000 - 256 = 744 become the
    // scratch of `run`, which otherwise takes its task count from `ctx`.
    W* workspace = spawn_workspace<W>(AlignedBufferC{block, 1000}, words, ctx, run);
    EXPECT_EQ(static_cast<void*>(workspace), static_cast<void*>(block));
    EXPECT_EQ(run.scratch, static_cast<void*>(block + 256));
    EXPECT_EQ(run.scratch_bytes, 744u);
    EXPECT_EQ(run.tasks, 3u);
    EXPECT_EQ(failure([&] { spawn_workspace<W>(AlignedBufferC{block, 255}, words, ctx, run); }),
              "AlignedBufferC::spawn_words(): 255 256");
    // A workspace that is not whole lines is refused whatever the block.
    EXPECT_EQ(failure(
                  [&] { spawn_workspace<W>(AlignedBufferC{block, 1024}, 96 / sizeof(W), ctx, run); }),
              "AlignedBufferC::spawn_words(): Size is misaligned.");
    // This block is too small as well, yet the misalignment is what gets reported, so that check
    // comes before the size check. 96 bytes are one and a half lines for either word size.
    EXPECT_EQ(failure(
                  [&] { spawn_workspace<W>(AlignedBufferC{block, 8}, 96 / sizeof(W), ctx, run); }),
              "AlignedBufferC::spawn_words(): Size is misaligned.");
}

}  // namespace
}  // namespace kvp
