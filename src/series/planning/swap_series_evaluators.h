// The swap-mode twins of the fused series objects (series_evaluators.h): a
// series (primary base) and its swap evaluator over it (second base), either
// a PSR_SeriesS or the Pi evaluator, built once for a target length in
// 64-bit words on a far-memory context. The evaluators expose four figures:
// words (the value's length), scratch_bytes (working memory, by maximum),
// peak_bytes (the largest step's far bytes with the numbers held meanwhile)
// and operand_bytes (the far numbers one step reads and writes at once); a
// PSR_SeriesS's words figure is that of its far division (target + 2).
//
// The coefficient tables and the checked product of the ArcSinlemn terms
// are the in-memory kinds'. Never copied or moved: the evaluator's series is
// the object itself; deleting it through either base frees all of it.
#pragma once

#include <cstdint>
#include <type_traits>

#include "numbers/swap_context.h"
#include "series/planning/psr_swap_plan.h"
#include "series/planning/series_evaluators.h"

namespace kvp {

using PsrEvaluatorS = PSR_SeriesS<SeriesForm::CommonP2B3>;

// The words a PSR_SeriesS delivers: its far division's.
inline uint64_t swap_series_words(const PsrEvaluatorS& S) { return S.division.result_words; }

template <class S, class E>
class FusedSeriesS : public S, public E, public fused_detail::Coefficient<fused_detail::term_kind<S>> {
    static constexpr bool pi_kind = fused_detail::pi_kind<S>;
    static constexpr bool plain_kind = fused_detail::plain_kind<S>;

public:
    // Zeta(3) and Catalan's constant with their coefficients.
    FusedSeriesS(const SwapContext& context, int32_t power, uint64_t target)
        requires(plain_kind)
        : S(target),
          E(context, series_of(this), power, series_coefficients<S>.coefP, series_coefficients<S>.coefQ,
            series_coefficients<S>.coefD, target, false) {}

    // Pi, or 1/Pi when `reciprocal`.
    FusedSeriesS(const SwapContext& context, bool reciprocal, uint64_t target, bool reduced)
        requires(pi_kind)
        : FusedSeriesS(context, reciprocal ? pi_rows<S>.reciprocal : pi_rows<S>.pi, target, reduced) {}

    // c ArcCoth(x) = c (1 + P/Q) / x.
    FusedSeriesS(const SwapContext& context, uint64_t x, int64_t c, int32_t power, uint64_t target)
        requires(std::is_same_v<S, Series_ArcCoth>)
        : S(x, target), E(context, series_of(this), power, c, c, x, target, false), fused_detail::Coefficient<true>{c} {}

    // c ArcSinlemn(x/y), finished with x c.
    FusedSeriesS(const SwapContext& context, uint64_t x, uint64_t y, int64_t c, int32_t power, uint64_t target)
        requires(std::is_same_v<S, Series_ArcSinlemn>)
        : S(x, y, target),
          E(context, series_of(this), power, arcsinlemn_coefficient(x, c), arcsinlemn_coefficient(x, c), y, target,
            false),
          fused_detail::Coefficient<true>{c} {}

    ~FusedSeriesS() override = default;
    FusedSeriesS(const FusedSeriesS&) = delete;
    FusedSeriesS& operator=(const FusedSeriesS&) = delete;

    // The evaluator part.
    const E& evaluator() const { return *this; }

private:
    FusedSeriesS(const SwapContext& context, const PiRow& row, uint64_t target, bool reduced)
        requires(pi_kind)
        : S(target),
          E(context, series_of(this), row.power, row.coefficients.coefP, row.coefficients.coefQ,
            row.coefficients.coefD, row.radical, target, reduced) {}

    // A conversion to the base already constructed (see FusedSeriesB).
    static const Series& series_of(const FusedSeriesS* object) { return static_cast<const S&>(*object); }
};

using FusedZeta3AZ1S = FusedSeriesS<Series_Zeta3AZ1, PsrEvaluatorS>;
using FusedZeta3WedeniwskiS = FusedSeriesS<Series_Zeta3Wedeniwski, PsrEvaluatorS>;
using FusedCatalanPilehroodShortS = FusedSeriesS<Series_CatalanPilehroodShort, PsrEvaluatorS>;
using FusedCatalanPilehroodLongS = FusedSeriesS<Series_CatalanPilehroodLong, PsrEvaluatorS>;
using FusedCatalanGuillera2008S = FusedSeriesS<Series_CatalanGuillera2008, PsrEvaluatorS>;
using FusedCatalanGuillera2019S = FusedSeriesS<Series_CatalanGuillera2019, PsrEvaluatorS>;
using FusedCatalanLupasS = FusedSeriesS<Series_CatalanLupas, PsrEvaluatorS>;
using FusedArcCothS = FusedSeriesS<Series_ArcCoth, PsrEvaluatorS>;
using FusedArcSinlemnS = FusedSeriesS<Series_ArcSinlemn, PsrEvaluatorS>;

}  // namespace kvp
