// The in-memory evaluators of the series constants (those of Pi, the
// lemniscate constant and logarithms are with their constants): each holds
// its series objects and their PSR_SeriesB records, built once for a target length in
// 64-bit words and a task count, and exposes the two figures its owner
// reserves memory from: result_words (the capacity of the buffer receiving
// the result) and scratch_bytes (the working memory beside it). Nothing is
// evaluated here.
//
// A fused object (FusedSeriesB) is both a series and its evaluator (the
// evaluator's series is the object itself), so one allocation holds both and
// deleting it through either base frees all of it. It must never be copied or
// moved. The fused objects are those of Zeta(3) and Catalan's constant with
// their finishing coefficients, of Huvent's series (the BinaryBBP form) and of
// the ArcCoth and ArcSinlemn terms; beside them, the rows of the Pi series and
// the checked coefficient products.
//
// A constructor that raises part-way releases what it has built, in reverse
// order, and lets the exception pass.
#pragma once

#include <cstdint>
#include <type_traits>

#include "functions/newton/invsqrt.h"
#include "functions/newton/newton_layout.h"
#include "series/planning/builtin_series.h"
#include "series/planning/psr_plan.h"

namespace kvp {

class ConsoleStatus;
struct AlignedBufferC;

using PsrEvaluatorB = PSR_SeriesB<SeriesForm::CommonP2B3>;

// x c as a signed word; InvalidParametersException(function, message) when
// the product does not fit.
int64_t checked_word_product(uint64_t x, int64_t c, const char* function, const char* message);

// The coefficient of the term c ArcSinlemn(x/y) that its evaluator is
// finished with: x c, checked ("ArcSinlemn_Series_BigFloatR()").
int64_t arcsinlemn_coefficient(uint64_t x, int64_t c);

// The finishing coefficients (coefP P + coefQ Q) / (coefD Q) of the series
// whose evaluator applies them with the power asked for.
struct SeriesCoefficients {
    int64_t coefP;
    int64_t coefQ;
    uint64_t coefD;
};

// Zeta(3) and Catalan's constant.
template <class S>
inline constexpr SeriesCoefficients series_coefficients = {};
template <> inline constexpr SeriesCoefficients series_coefficients<Series_Zeta3AZ1>{1, 77, 64};
template <> inline constexpr SeriesCoefficients series_coefficients<Series_Zeta3Wedeniwski>{1, 12463, 10368};
template <> inline constexpr SeriesCoefficients series_coefficients<Series_CatalanPilehroodShort>{1, 0, 2};
template <> inline constexpr SeriesCoefficients series_coefficients<Series_CatalanPilehroodLong>{-1, 0, 2};
template <> inline constexpr SeriesCoefficients series_coefficients<Series_CatalanGuillera2008>{1, 2, 2};
template <> inline constexpr SeriesCoefficients series_coefficients<Series_CatalanGuillera2019>{-1, 0, 2};
template <> inline constexpr SeriesCoefficients series_coefficients<Series_CatalanLupas>{1, 19, 18};
template <> inline constexpr SeriesCoefficients series_coefficients<Series_CatalanHuvent>{1334025, 469137217,
                                                                                        512265600};

// Pi (or 1/Pi) = radical^(-1/2) times the series value delivered with
// `power`: the power applies to the series sum, so Pi takes -1.
struct PiRow {
    int32_t power;
    SeriesCoefficients coefficients;
    uint64_t radical;
};

struct PiRows {
    PiRow pi;
    PiRow reciprocal;
};

// 4270934400 = 426880 10005.
template <class S>
inline constexpr PiRows pi_rows = {};
template <> inline constexpr PiRows pi_rows<Series_PiChudnovsky>{{-1, {1, 13591409, 4270934400}, 10005},
                                                                 {1, {1, 13591409, 426880}, 10005}};
template <> inline constexpr PiRows pi_rows<Series_PiRamanujan>{{-1, {1, 1103, 9801}, 8}, {1, {4, 4412, 9801}, 2}};

namespace fused_detail {
template <bool>
struct Coefficient {};
// The multiplier c of the term c f(x) the object stands for.
template <>
struct Coefficient<true> {
    int64_t coefficient = 0;
};

template <class S>
inline constexpr bool term_kind = std::is_same_v<S, Series_ArcCoth> || std::is_same_v<S, Series_ArcSinlemn>;
template <class S>
inline constexpr bool pi_kind = std::is_same_v<S, Series_PiChudnovsky> || std::is_same_v<S, Series_PiRamanujan>;
template <class S>
inline constexpr bool plain_kind =
    std::is_same_v<S, Series_Zeta3AZ1> || std::is_same_v<S, Series_Zeta3Wedeniwski> ||
    std::is_same_v<S, Series_CatalanPilehroodShort> || std::is_same_v<S, Series_CatalanPilehroodLong> ||
    std::is_same_v<S, Series_CatalanGuillera2008> || std::is_same_v<S, Series_CatalanGuillera2019> ||
    std::is_same_v<S, Series_CatalanLupas>;
// The one series of the BinaryBBP form.
template <class S>
inline constexpr bool bbp_kind = std::is_same_v<S, Series_CatalanHuvent>;
}  // namespace fused_detail

// The series S (primary base) with its evaluator E (second base) over it.
// The one-term kinds of ArcCoth and ArcSinlemn carry their coefficient.
template <class S, class E>
class FusedSeriesB : public S, public E, public fused_detail::Coefficient<fused_detail::term_kind<S>> {
    static constexpr bool term_kind = fused_detail::term_kind<S>;
    static constexpr bool pi_kind = fused_detail::pi_kind<S>;
    static constexpr bool plain_kind = fused_detail::plain_kind<S>;
    static constexpr bool bbp_kind = fused_detail::bbp_kind<S>;

public:
    // Zeta(3) and Catalan's constant with their coefficients.
    FusedSeriesB(int32_t power, uint64_t target, uint64_t tds)
        requires(plain_kind)
        : S(target),
          E(series_of(this), power, series_coefficients<S>.coefP, series_coefficients<S>.coefQ, series_coefficients<S>.coefD,
            target, tds, false) {}

    FusedSeriesB(int32_t power, uint64_t target, uint64_t tds)
        requires(bbp_kind)
        : S(target),
          E(series_of(this), power, series_coefficients<S>.coefP, series_coefficients<S>.coefQ, series_coefficients<S>.coefD,
            target, tds) {}

    // Pi, or 1/Pi when `reciprocal`.
    FusedSeriesB(bool reciprocal, uint64_t target, uint64_t tds, bool reduced)
        requires(pi_kind)
        : FusedSeriesB(reciprocal ? pi_rows<S>.reciprocal : pi_rows<S>.pi, target, tds, reduced) {}

    // c ArcCoth(x) = c (1 + P/Q) / x.
    FusedSeriesB(uint64_t x, int64_t c, int32_t power, uint64_t target, uint64_t tds)
        requires(std::is_same_v<S, Series_ArcCoth>)
        : S(x, target), E(series_of(this), power, c, c, x, target, tds, false), fused_detail::Coefficient<true>{c} {}

    // c ArcSinlemn(x/y), finished with x c; the product is checked once the
    // series has checked x and y.
    FusedSeriesB(uint64_t x, uint64_t y, int64_t c, int32_t power, uint64_t target, uint64_t tds)
        requires(std::is_same_v<S, Series_ArcSinlemn>)
        : S(x, y, target),
          E(series_of(this), power, arcsinlemn_coefficient(x, c), arcsinlemn_coefficient(x, c), y, target, tds, false),
          fused_detail::Coefficient<true>{c} {}

    ~FusedSeriesB() override = default;
    FusedSeriesB(const FusedSeriesB&) = delete;
    FusedSeriesB& operator=(const FusedSeriesB&) = delete;

    // The evaluator part.
    const E& evaluator() const { return *this; }

private:
    FusedSeriesB(const PiRow& row, uint64_t target, uint64_t tds, bool reduced)
        requires(pi_kind)
        : S(target),
          E(series_of(this), row.power, row.coefficients.coefP, row.coefficients.coefQ, row.coefficients.coefD, row.radical,
            target, tds, reduced) {}

    // The series part while the evaluator part is built: a conversion to a
    // base already constructed, not a member call on an object under
    // construction.
    static const Series& series_of(const FusedSeriesB* object) { return static_cast<const S&>(*object); }
};

using FusedZeta3AZ1B = FusedSeriesB<Series_Zeta3AZ1, PsrEvaluatorB>;
using FusedZeta3WedeniwskiB = FusedSeriesB<Series_Zeta3Wedeniwski, PsrEvaluatorB>;
using FusedCatalanPilehroodShortB = FusedSeriesB<Series_CatalanPilehroodShort, PsrEvaluatorB>;
using FusedCatalanPilehroodLongB = FusedSeriesB<Series_CatalanPilehroodLong, PsrEvaluatorB>;
using FusedCatalanGuillera2008B = FusedSeriesB<Series_CatalanGuillera2008, PsrEvaluatorB>;
using FusedCatalanGuillera2019B = FusedSeriesB<Series_CatalanGuillera2019, PsrEvaluatorB>;
using FusedCatalanLupasB = FusedSeriesB<Series_CatalanLupas, PsrEvaluatorB>;
using FusedCatalanHuventB = FusedSeriesB<Series_CatalanHuvent, PSR_SeriesB<SeriesForm::BinaryBBP>>;
using FusedArcCothB = FusedSeriesB<Series_ArcCoth, PsrEvaluatorB>;
using FusedArcSinlemnB = FusedSeriesB<Series_ArcSinlemn, PsrEvaluatorB>;

extern template class FusedSeriesB<Series_Zeta3AZ1, PsrEvaluatorB>;
extern template class FusedSeriesB<Series_Zeta3Wedeniwski, PsrEvaluatorB>;
extern template class FusedSeriesB<Series_CatalanPilehroodShort, PsrEvaluatorB>;
extern template class FusedSeriesB<Series_CatalanPilehroodLong, PsrEvaluatorB>;
extern template class FusedSeriesB<Series_CatalanGuillera2008, PsrEvaluatorB>;
extern template class FusedSeriesB<Series_CatalanGuillera2019, PsrEvaluatorB>;
extern template class FusedSeriesB<Series_CatalanLupas, PsrEvaluatorB>;
extern template class FusedSeriesB<Series_CatalanHuvent, PSR_SeriesB<SeriesForm::BinaryBBP>>;
extern template class FusedSeriesB<Series_ArcCoth, PsrEvaluatorB>;
extern template class FusedSeriesB<Series_ArcSinlemn, PsrEvaluatorB>;

}  // namespace kvp
