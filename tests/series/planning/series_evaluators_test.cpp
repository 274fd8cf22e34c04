// The fused series-and-evaluator objects of Zeta(3), Catalan's constant, the
// ArcCoth and ArcSinlemn terms on one-row product tables: the arguments each
// one hands its PSR_SeriesB, its figures against a record built apart, the
// checked coefficient products and the refusal of a power once the series
// part is built.
#include "series/planning/series_evaluators.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <memory>

#include "multiply/plan_tables.h"
#include "series/bsr_fixture.h"
#include "series/planning/evaluator_checks.h"

namespace kvp {
namespace {

using namespace test::evaluator_checks;

// ---- Zeta(3) and Catalan's constant ----

template <class S>
struct PlainKind {
    const char* name;
    SeriesCoefficients expected;

    void check(uint64_t target, uint64_t tds, int32_t power) const {
        SCOPED_TRACE(::testing::Message() << name << ", " << target << " words, " << tds << " tasks, power " << power);
        const auto fused = std::make_unique<FusedSeriesB<S, PsrEvaluatorB>>(power, target, tds);
        const Series& series = *fused;
        expect_arguments(fused->evaluator(), series, power, expected.coefP, expected.coefQ, expected.coefD, target);
        const S alone(target);
        EXPECT_EQ(series.terms, alone.terms);
        const PsrEvaluatorB record(alone, power, expected.coefP, expected.coefQ, expected.coefD, target, tds, false);
        expect_same_record(fused->evaluator(), record);
        // The halving belongs to Pi alone.
        EXPECT_EQ(fused->evaluator().division.p, target);
    }
};

TEST(FusedSeriesB, ZetaAndCatalanKindsPassTheirCoefficientsAndPower) {
    PlanTables<uint64_t> tables;
    const auto each = [](auto&& f) {
        f(PlainKind<Series_Zeta3AZ1>{"Zeta3AZ1", {1, 77, 64}});
        f(PlainKind<Series_Zeta3Wedeniwski>{"Zeta3Wedeniwski", {1, 12463, 10368}});
        f(PlainKind<Series_CatalanPilehroodShort>{"CatalanPilehroodShort", {1, 0, 2}});
        f(PlainKind<Series_CatalanPilehroodLong>{"CatalanPilehroodLong", {-1, 0, 2}});
        f(PlainKind<Series_CatalanGuillera2008>{"CatalanGuillera2008", {1, 2, 2}});
        f(PlainKind<Series_CatalanGuillera2019>{"CatalanGuillera2019", {-1, 0, 2}});
        f(PlainKind<Series_CatalanLupas>{"CatalanLupas", {1, 19, 18}});
    };
    for (const int32_t power : {1, -1}) {
        each([&](const auto& kind) { kind.check(1000, 1, power); });
    }
    each([](const auto& kind) { kind.check(50000, 3, 1); });
}

TEST(FusedSeriesB, OneObjectDeletedThroughEitherBase) {
    PlanTables<uint64_t> tables;
    auto* fused = new FusedZeta3AZ1B(1, 2000, 2);
    const Series* series = fused;
    const PsrEvaluatorB* evaluator = fused;
    EXPECT_EQ(evaluator->plan.series, series);
    // The series is the primary base: the object starts with it.
    EXPECT_EQ(static_cast<const void*>(series), static_cast<const void*>(fused));
    EXPECT_NE(static_cast<const void*>(evaluator), static_cast<const void*>(fused));
    delete evaluator;
    std::unique_ptr<Series> through_series = std::make_unique<FusedArcCothB>(7, 3, 1, 2000, 2);
    through_series.reset();
}

// ---- checked coefficient products ----

TEST(CheckedWordProduct, RaisesExactlyWhenTheProductLeavesASignedWord) {
    struct Case {
        uint64_t x;
        int64_t c;
        bool fits;
    };
    const uint64_t top = uint64_t(1) << 63;
    const Case cases[] = {
        {0, kMin, true},           {1, kMin, true},           {1, kMax, true},
        {7, kMax / 7, true},       {7, kMax / 7 + 1, false},  {7, kMin / 7, true},
        {7, kMin / 7 - 1, false},  {2, kMin / 2, true},       {2, kMin / 2 - 1, false},
        {top, -1, true},           {top, 1, false},           {top + 1, -1, false},
        {~uint64_t(0), 0, true},   {~uint64_t(0), -1, false}, {65535, kMin / 65535, true},
        {65535, kMin / 65535 - 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.x << " * " << c.c);
        if (c.fits) {
            const __int128 want = __int128(c.x) * __int128(c.c);
            EXPECT_EQ(arcsinlemn_coefficient(c.x, c.c), int64_t(want));
            EXPECT_EQ(checked_word_product(c.x, c.c, "f()", "m"), int64_t(want));
        } else {
            expect_invalid([&] { arcsinlemn_coefficient(c.x, c.c); }, "ArcSinlemn_Series_BigFloatR()",
                           "x * c does not fit into a machine word.");
            expect_invalid([&] { checked_word_product(c.x, c.c, "f()", "m"); }, "f()", "m");
        }
    }
}

// What was built before the failure is released on the way out; the
// sanitizer build reports anything left behind.
TEST(SeriesEvaluators, AFusedObjectRefusesItsPowerAfterItsSeries) {
    PlanTables<uint64_t> tables;
    // The evaluator part of a fused object refuses its power after the
    // series part is built.
    for (const int32_t power : {0, 2}) {
        expect_invalid([&] { std::make_unique<FusedZeta3AZ1B>(power, 3000, 1); }, "PSR_SeriesB()",
                       "Power must be 1 or -1.");
        expect_invalid([&] { std::make_unique<FusedArcCothB>(5, 1, power, 3000, 1); }, "PSR_SeriesB()",
                       "Power must be 1 or -1.");
        expect_invalid([&] { FusedArcSinlemnB(1, 2, 1, power, 3000, 1); }, "PSR_SeriesB()", "Power must be 1 or -1.");
    }
}

}  // namespace
}  // namespace kvp
