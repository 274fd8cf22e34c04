// The far-memory golden ratio and its reciprocal over the reference far
// transform, held against MPFR with I/O buffers that make the inverse square
// root of 5 run one or two Newton levels in far memory; the two forms' shared
// fractional words, the release of temporaries and the two titled steps.
#include <gtest/gtest.h>
#include <mpfr.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "algorithms/reference_far_setup.h"
#include "functions/capturing_sink.h"
#include "functions/newton/newton_fixture.h"
#include "platform/system/event_log.h"
#include "support/mpfr_number.h"
#include "support/word_types.h"
#include "swap/far_levels.h"
#include "swap/far_newton_fixture.h"
#include "swap/swap_golden_ratio.h"

namespace kvp {
namespace {

template <typename W>
class SwapGoldenRatioTest : public test::FarNewtonTest<W> {
protected:
    using Base = test::FarNewtonTest<W>;
    using Base::word_bits;
    using Base::setup_;

    // A buffer that makes the root of 5 at p run `levels` far levels.
    static uint64_t buffer(uint64_t p, int levels) {
        return test::far_levels_buffer(&test::invsqrt_word_bytes<W>, p, levels);
    }
    // The operation without a least buffer: the reference transform uses
    // none of the memory it asks for.
    static GoldenRatio_Newton_SwapFloatO<W> operation(const SwapContext& ctx, uint64_t p, bool reciprocal) {
        GoldenRatio_Newton_SwapFloatO<W> o(ctx, p, reciprocal);
        o.invsqrt.min_workspace_bytes = 0;
        return o;
    }

    // y against (1 + sqrt 5)/2, or (sqrt 5 - 1)/2, within a few units of
    // its p-th word.
    static void expect_golden(const SwapFloatO<W>& y, uint64_t p, bool reciprocal) {
        const mpfr_prec_t prec = (p + y.L + 8) * word_bits;
        test::Mpfr want(prec), got(prec), d(prec);
        mpfr_sqrt_ui(want.v, 5, MPFR_RNDN);
        if (reciprocal) {
            mpfr_sub_ui(want.v, want.v, 1, MPFR_RNDN);
        } else {
            mpfr_add_ui(want.v, want.v, 1, MPFR_RNDN);
        }
        mpfr_div_2ui(want.v, want.v, 1, MPFR_RNDN);
        test::far_to_mpfr<W>(got.v, test::view_words(static_cast<const SwapFloat<W>&>(y)), y.exp, y.sign);
        mpfr_sub(d.v, got.v, want.v, MPFR_RNDN);
        mpfr_div(d.v, d.v, want.v, MPFR_RNDN);
        if (!mpfr_zero_p(d.v)) {
            EXPECT_LT(double(mpfr_get_exp(d.v)), 4.0 - double(p * word_bits));
        }
        EXPECT_EQ(y.sign, 1);
        ASSERT_GT(y.L, 0u);
        EXPECT_EQ(y.mag(), reciprocal ? 0 : 1);
        EXPECT_LE(y.L, p + 3);
    }
};
using test::WordTypes;
TYPED_TEST_SUITE(SwapGoldenRatioTest, WordTypes);

TYPED_TEST(SwapGoldenRatioTest, BothFormsAgreeWithMpfrOverFarLevels) {
    using W = TypeParam;
    int ran = 0;
    for (uint64_t p : test::far_precisions) {
        for (int levels : {0, 1, 2}) {
            const uint64_t bytes = this->buffer(p, levels);
            if (bytes == 0) continue;
            SCOPED_TRACE(testing::Message() << "p " << p << ", " << levels << " far levels");
            const SwapContext ctx = this->context(bytes);
            const size_t products = this->setup_.algorithm.built.size();
            const SwapFloatO<W> phi = TestFixture::operation(ctx, p, false).run(ctx, nullptr);
            const SwapFloatO<W> inv = TestFixture::operation(ctx, p, true).run(ctx, nullptr);
            TestFixture::expect_golden(phi, p, false);
            TestFixture::expect_golden(inv, p, true);
            EXPECT_TRUE(this->guards_intact());
            // Far levels take far products; the in-memory root takes none.
            EXPECT_EQ(this->setup_.algorithm.built.size() > products, levels > 0);

            // The same words below the units word; phi adds the unit 1.
            ASSERT_EQ(phi.exp, inv.exp);
            std::vector<W> fraction = test::view_words(static_cast<const SwapFloat<W>&>(phi));
            ASSERT_EQ(fraction.back(), W(1));
            fraction.pop_back();
            while (!fraction.empty() && fraction.back() == 0) fraction.pop_back();
            EXPECT_EQ(fraction, test::view_words(static_cast<const SwapFloat<W>&>(inv)));

            uint64_t held = 0;
            for (const SwapFloatO<W>* y : {&phi, &inv}) held += y->storage ? y->storage->size() : 0;
            EXPECT_EQ(this->setup_.allocator.bytes_in_use(), held);
            if (levels > 0) ran++;
        }
    }
    EXPECT_GT(ran, 10);
}

TYPED_TEST(SwapGoldenRatioTest, TheRootAndTheFinishingAreTitledSteps) {
    using W = TypeParam;
    const uint64_t p = 200;
    SwapContext ctx = this->context(this->buffer(p, 1));
    EventLog log;
    ctx.event_log = &log;
    for (bool reciprocal : {false, true}) {
        SCOPED_TRACE(reciprocal ? "1/phi" : "phi");
        test::CapturingSink sink;
        const SwapFloatO<W> y = TestFixture::operation(ctx, p, reciprocal).run(ctx, &sink);
        TestFixture::expect_golden(y, p, reciprocal);
        EXPECT_EQ(sink.titles, (std::vector<std::string>{"InvSqrt(5)...", "Finishing..."}));
        EXPECT_EQ(sink.ended, 2);
        ASSERT_EQ(sink.nodes.size(), 2u);
        const test::CapturingStatusNode& finishing = *sink.nodes[1];
        EXPECT_TRUE(finishing.line.empty());
        std::vector<std::string> shown;
        for (const std::string& r : finishing.redraws)
            if (shown.empty() || shown.back() != r) shown.push_back(r);
        EXPECT_TRUE(finishing.saw("w:Multiplying: ")) << testing::PrintToString(shown);
        EXPECT_TRUE(finishing.saw("w:Shifting: ")) << testing::PrintToString(shown);
    }
    EXPECT_EQ(test::log_lines(log),
              (std::vector<std::string>{"InvSqrt(5)...", "Finishing", "InvSqrt(5)...", "Finishing"}));

    // Without sink and log: the same words, nothing shown.
    SwapContext quiet = ctx;
    quiet.event_log = nullptr;
    const SwapFloatO<W> a = TestFixture::operation(ctx, p, false).run(quiet, nullptr);
    test::CapturingSink sink;
    const SwapFloatO<W> b = TestFixture::operation(ctx, p, false).run(ctx, &sink);
    EXPECT_EQ(test::view_words(static_cast<const SwapFloat<W>&>(a)),
              test::view_words(static_cast<const SwapFloat<W>&>(b)));
    EXPECT_EQ(test::log_lines(log).size(), 6u);
}

// The long length in 64-bit words alone: a few seconds of reference products.
class SwapGoldenRatioLongTest : public SwapGoldenRatioTest<uint64_t> {};

TEST_F(SwapGoldenRatioLongTest, AHundredThousandWordsOverTwoFarLevels) {
    const uint64_t p = 100000;
    setup_.algorithm.extra_words = 4096;
    const SwapContext ctx = context(buffer(p, 2));
    const SwapFloatO<uint64_t> inv = operation(ctx, p, true).run(ctx, nullptr);
    expect_golden(inv, p, true);
    EXPECT_FALSE(setup_.algorithm.built.empty());
    EXPECT_TRUE(guards_intact());
}

}  // namespace
}  // namespace kvp
