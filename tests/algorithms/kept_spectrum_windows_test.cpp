// The kept-spectrum forms of BigFloat operands through the copy multiplier
// and through the start-up table.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <functional>
#include <random>
#include <vector>

#include "core/exceptions.h"
#include "multiply/copy_multiplier.h"
#include "support/word_types.h"
#include "transforms/transform_helper.h"
#include "transforms/transform_merges.h"
#include "numbers/compute_context.h"
#include "numbers/exact_fixture.h"
#include "numbers/residue.h"
#include "transforms/float_transform_frontends.h"
#include "transforms/kept_spectrum_fixture.h"

namespace kvp {
namespace {

using test::CopyTable;
using test::copy_stats;
using test::GuardedScratch;
using test::TableScope;
using namespace test::kept_spectrum;

KVP_WORD_TYPED_SUITE(TransformHelperTest);

// Every kept-spectrum form on operands with and without cuts, over whole
// products, top windows, inner windows and windows below the product,
// through the copy multiplier (exact over any window) and the start-up
// table's basecase/Karatsuba multiplier (whole products).
TYPED_TEST(TransformHelperTest, BigFloatKeptSpectrumWindowsMatchGmp) {
    using W = TypeParam;
    CopyTable<W> table;
    struct Case {
        uint64_t na, nb, nc;  // operand lengths
        uint64_t pa, pb, pc;  // their cuts
        int window;           // 0 whole, 1 top 12 words, 2 an inner window, 3 below the product
        bool startup;         // the start-up table instead of the copy multiplier
    };
    const std::vector<Case> cases = {
        {20, 15, 9, 100, 100, 100, 0, false},  // no cuts
        {40, 35, 30, 10, 20, 6, 1, false},     // every operand cut
        {40, 35, 30, 10, 20, 6, 2, false},
        {25, 3, 12, 30, 1, 4, 1, false},
        {8, 8, 8, 100, 100, 100, 3, false},
        {20, 15, 9, 100, 100, 100, 0, true},
        {40, 35, 30, 10, 20, 6, 0, true},
    };
    std::mt19937_64 rng(41);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.na << " " << c.nb << " " << c.nc << " window " << c.window
                                        << (c.startup ? " start-up table" : ""));
        std::unique_ptr<TableScope<W>> scope;
        if (!c.startup) scope = std::make_unique<TableScope<W>>(table.table);
        FloatStore<W> A(c.na, test::normalised_words<W>(rng, c.na, static_cast<int>(rng() % 4)), 3, 0);
        FloatStore<W> B(c.nb, test::normalised_words<W>(rng, c.nb, static_cast<int>(rng() % 4)), -4, 1);
        FloatStore<W> C(c.nc, test::normalised_words<W>(rng, c.nc, static_cast<int>(rng() % 4)), 1, 0);
        const Cut<W> a = cut(A.f, c.pa), b = cut(B.f, c.pb), cc = cut(C.f, c.pc);
        FloatStore<W> Z(200, {}, 0, 1);
        GuardedScratch scratch(1 << 18);
        const ComputeContext ctx = scratch.context();
        const uint64_t longest = std::max(a.words.size(), cc.words.size()) + b.words.size();
        TransformHelper<W> h(ctx, std::max<uint64_t>(longest, 2 * a.words.size()) + 6);
        SizedMultiplier& m = h.multiplier();
        // The window of an operand pair in absolute word positions.
        auto window = [&](const Cut<W>& x, const Cut<W>& y, int64_t& lo, int64_t& hi) {
            const int64_t d = x.exponent + y.exponent;
            const int64_t top = d + static_cast<int64_t>(x.words.size() + y.words.size());
            lo = c.window == 0 ? d - 5 : c.window == 1 ? top - 12 : c.window == 2 ? top - 14 : d - 9;
            hi = c.window == 0 || c.window == 1 ? top : c.window == 2 ? top - 3 : d - 1;
        };
        int64_t lo, hi;

        // A·B keeping B, then C·B by B's spectrum.
        BigFloatTransformR rb;
        window(a, b, lo, hi);
        copy_stats().reset();
        BigFloatTransformR::mul_rr_xf(h.context, m, h.work(ctx), Z.f, lo, hi, h.slot1(ctx), A.f, c.pa, h.slot2(ctx),
                                      B.f, c.pb, rb);
        expect_window("mul_rr_xf", Z.f, a, b, lo, hi);
        expect_record(rb, m, h.slot2(ctx), b);
        window(cc, b, lo, hi);
        BigFloatTransformR::mul_rf_xf(h.context, m, h.work(ctx), Z.f, lo, hi, h.slot1(ctx), C.f, c.pc, rb);
        expect_window("mul_rf_xf", Z.f, cc, b, lo, hi);
        // A forward-only fill, then the product of the two kept spectra: A's
        // is consumed, B's stays for another product.
        BigFloatTransformR ra;
        fill_kept_spectrum(ra, h.context, m, h.work(ctx), A.f, c.pa, h.slot1(ctx));
        expect_record(ra, m, h.slot1(ctx), a);
        window(a, b, lo, hi);
        BigFloatTransformR::inverse_fmul(ra, h.context, h.work(ctx), Z.f, lo, hi, rb);
        expect_window("inverse_fmul", Z.f, a, b, lo, hi);
        if (!Z.f.is_zero()) {
            EXPECT_EQ(ra.spectrum, nullptr);
        }
        window(cc, b, lo, hi);
        BigFloatTransformR::mul_rf_xf(h.context, m, h.work(ctx), Z.f, lo, hi, h.slot1(ctx), C.f, c.pc, rb);
        expect_window("mul_rf_xf after inverse_fmul", Z.f, cc, b, lo, hi);

        // A² keeping A, C·A by A's spectrum, then the square of the kept
        // spectrum.
        BigFloatTransformR rs;
        window(a, a, lo, hi);
        BigFloatTransformR::sqr_rx_xf(h.context, m, h.work(ctx), Z.f, lo, hi, h.slot2(ctx), A.f, c.pa,
                                      h.slot1(ctx), rs);
        expect_window("sqr_rx_xf", Z.f, a, a, lo, hi);
        expect_record(rs, m, h.slot1(ctx), a);
        window(cc, a, lo, hi);
        BigFloatTransformR::mul_rf_xf(h.context, m, h.work(ctx), Z.f, lo, hi, h.slot2(ctx), C.f, c.pc, rs);
        expect_window("mul_rf_xf by the square's spectrum", Z.f, cc, a, lo, hi);
        window(a, a, lo, hi);
        BigFloatTransformR::inverse_fsqr(rs, h.context, h.work(ctx), Z.f, lo, hi);
        expect_window("inverse_fsqr", Z.f, a, a, lo, hi);
        // Each operand is transformed once per form: B, A, C, A (fill), C,
        // A (square), C; below the product only the kept ones: B, A, A.
        if (c.startup) {
            EXPECT_STREQ(m.tag(), "BKT");
        } else {
            EXPECT_EQ(copy_stats().forwards, c.window == 3 ? 3u : 7u);
        }
        EXPECT_TRUE(scratch.guards_intact());
    }
}

}  // namespace
}  // namespace kvp
