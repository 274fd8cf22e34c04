// Zeta(3) and Catalan's constant in swap mode: each fused series of the
// CommonP2B3 form, run by its PSR_SeriesS with far parts, against MPFR and
// the in-memory fused series.
#include <gtest/gtest.h>
#include <mpfr.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "constants/swap_constants_fixture.h"
#include "series/planning/series_evaluators.h"
#include "series/planning/swap_series_evaluators.h"

namespace kvp {
namespace {

using test::MpfrValue;

// 800 words of 64 bits are 51,200 bits, about 15,400 decimal digits.
constexpr uint64_t kSwapZetaWords = 800;

// The fixture's helpers are protected, and the case template below is not derived from it, so this
// layer makes the two it needs public.
class Zeta3CatalanSwapBase : public test::SwapConstantsTest {
public:
    SwapContext plan_context() { return context(); }
    // Asks for three blocks. The series is replanned in place, and the buffer is the largest of
    // its scratch need before replanning and the needs afterwards.
    SwapContext parts_context(PsrEvaluatorS& psr) { return far_parts({&psr}, 3, psr.scratch_bytes); }
};

template <class S>
struct SwapSeriesCase {
    static void check(Zeta3CatalanSwapBase& fixture, const ComputeContext& compute, bool zeta) {
        // Planned first for the default buffer, then changed by parts_context. The run must
        // therefore use the context returned there, not the planning one.
        FusedSeriesS<S, PsrEvaluatorS> swap(fixture.plan_context(), 1, kSwapZetaWords);
        const SwapContext ctx = fixture.parts_context(swap);
        NullManager none;
        const SwapFloatO<uint64_t> value = swap.evaluator().run(ctx, none, nullptr);
        MpfrValue want(test::oracle_bits(kSwapZetaWords));
        if (zeta) {
            mpfr_zeta_ui(want, 3, MPFR_RNDN);
        } else {
            mpfr_const_catalan(want, MPFR_RNDN);
        }
        EXPECT_TRUE(test::far_agrees_to(value, want, kSwapZetaWords));
        // The last argument matches the compute context of the fixture, which is also made with 1.
        const FusedSeriesB<S, PsrEvaluatorB> memory(1, kSwapZetaWords, 1);
        test::ConstantRun run(memory.result_words, memory.scratch_bytes);
        memory.evaluator().run(compute, nullptr, run.D.view, run.buffer());
        // Agreement is relative, within 2^(-64 * 799), so the last word may differ between the two
        // runs.
        EXPECT_TRUE(test::same_value(value, run.D.view, kSwapZetaWords));
    }
};

class Zeta3CatalanSwap : public Zeta3CatalanSwapBase {
protected:
    // The flag chooses the reference constant, zeta(3) or Catalan's; a wrong flag fails the
    // comparison with MPFR but not the one with the in-memory run.
    template <class S>
    void check(const char* name, bool zeta) {
        SCOPED_TRACE(name);
        SwapSeriesCase<S>::check(*this, compute_, zeta);
    }
};

TEST_F(Zeta3CatalanSwap, EverySeriesEqualsMpfrAndItsInMemoryRun) {
    check<Series_Zeta3AZ1>("az", true);
    check<Series_Zeta3Wedeniwski>("wedeniwski", true);
    check<Series_CatalanPilehroodShort>("pilehrood-short", false);
    check<Series_CatalanPilehroodLong>("pilehrood-long", false);
    check<Series_CatalanGuillera2008>("guillera2008", false);
    check<Series_CatalanGuillera2019>("guillera2019", false);
    check<Series_CatalanLupas>("lupas", false);
    // One check at the end is enough, because the buffers of all the contexts stay alive until the
    // test ends.
    EXPECT_TRUE(buffers_intact());
}

}  // namespace
}  // namespace kvp
