// Zeta(3) by both series and Catalan's constant by all six, each finished
// with its own coefficients by the series runner, against MPFR (zeta(3)
// through the GMP oracle held to MPFR's); the power -1 of the formula
// functions; the title of each form.
#include <gtest/gtest.h>
#include <mpfr.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "constants/constants_fixture.h"
#include "functions/capturing_sink.h"
#include "series/planning/series_evaluators.h"
#include "support/zeta3_oracle.h"

namespace kvp {
namespace {

using test::ConstantRun;
using test::MpfrValue;

// A planned algorithm: its figures and run, whichever form it has.
struct Algorithm {
    uint64_t result_words;
    uint64_t scratch_bytes;
    std::function<void(const ComputeContext&, ConsoleStatus*, BigFloat64&, const AlignedBufferC&)> run;
    std::shared_ptr<void> owner;
};

template <class Fused>
Algorithm plan(int32_t power, uint64_t words, uint64_t tds) {
    auto fused = std::make_shared<Fused>(power, words, tds);
    const auto& e = fused->evaluator();
    return {e.result_words, e.scratch_bytes,
            [&e](const ComputeContext& c, ConsoleStatus* s, BigFloat64& D, const AlignedBufferC& w) {
                e.run(c, s, D, w);
            },
            fused};
}

struct SeriesCase {
    const char* key;
    bool zeta3;
    Algorithm (*make)(int32_t, uint64_t, uint64_t);
};
const SeriesCase kSeriesCases[] = {
    {"az", true, plan<FusedZeta3AZ1B>},
    {"wedeniwski", true, plan<FusedZeta3WedeniwskiB>},
    {"pilehrood-short", false, plan<FusedCatalanPilehroodShortB>},
    {"pilehrood-long", false, plan<FusedCatalanPilehroodLongB>},
    {"guillera2008", false, plan<FusedCatalanGuillera2008B>},
    {"guillera2019", false, plan<FusedCatalanGuillera2019B>},
    {"lupas", false, plan<FusedCatalanLupasB>},
    {"huvent", false, plan<FusedCatalanHuventB>},
};

// The oracle of zeta(3) is MPFR's to the last bit at 1,000 words.
TEST(Zeta3Oracle, EqualsMpfrZeta3) {
    MpfrValue ours(test::oracle_bits(1000)), mpfr(test::oracle_bits(1000));
    test::set_zeta3(ours);
    mpfr_zeta_ui(mpfr, 3, MPFR_RNDN);
    EXPECT_EQ(mpfr_cmp(ours, mpfr), 0);
}

class Zeta3Catalan : public ::testing::TestWithParam<uint64_t> {};
INSTANTIATE_TEST_SUITE_P(Targets, Zeta3Catalan, ::testing::ValuesIn(test::kConstantTargets),
                         [](const auto& info) { return std::to_string(info.param) + "words"; });

// Power 1 gives the constant, power -1 its reciprocal (the formula
// functions'), every algorithm in exactly its planned memory.
TEST_P(Zeta3Catalan, EveryAlgorithmGivesTheConstant) {
    const uint64_t words = GetParam(), tds = 2;
    const ComputeContext ctx = test::constants_context(tds);
    MpfrValue zeta3(test::oracle_bits(words)), catalan(test::oracle_bits(words));
    test::set_zeta3(zeta3);
    mpfr_const_catalan(catalan, MPFR_RNDN);
    for (const SeriesCase& c : kSeriesCases) {
        for (int32_t power : {1, -1}) {
            SCOPED_TRACE(std::string(c.key) + " power " + std::to_string(power));
            Algorithm a = c.make(power, words, tds);
            const auto run = std::make_unique<ConstantRun>(a.result_words, a.scratch_bytes);
            a.run(ctx, nullptr, run->D.view, run->buffer());
            EXPECT_TRUE(run->intact());
            EXPECT_EQ(run->D.view.sign, 1);
            MpfrValue want(test::oracle_bits(words));
            mpfr_set(want, c.zeta3 ? zeta3 : catalan, MPFR_RNDN);
            if (power < 0) mpfr_ui_div(want, 1, want, MPFR_RNDN);
            EXPECT_TRUE(test::agrees_to(run->D.view, want, words));
        }
    }
}

TEST(Zeta3CatalanSteps, TitleOfEachForm) {
    const uint64_t words = 100, tds = 1;
    const ComputeContext ctx = test::constants_context(tds);
    for (const SeriesCase& c : {kSeriesCases[1], kSeriesCases[7]}) {
        SCOPED_TRACE(c.key);
        const Algorithm a = c.make(1, words, tds);
        ConstantRun run(a.result_words, a.scratch_bytes);
        test::CapturingSink sink;
        a.run(ctx, &sink, run.D.view, run.buffer());
        ASSERT_EQ(sink.titles.size(), 2u);
        const std::string form = std::string(c.key) == "huvent" ? "Series BinaryBBP...  " : "Series CommonP2B3...  ";
        EXPECT_EQ(sink.titles[0].rfind(form, 0), 0u) << sink.titles[0];
        EXPECT_NE(sink.titles[0].find(" terms  (Expansion Factor = "), std::string::npos);
        EXPECT_EQ(sink.titles[1], "Large Division...");
    }
}

}  // namespace
}  // namespace kvp
