/*
 * Computes overflow-checked finishing coefficients and instantiates the fused series objects that
 * the header declares extern; a new fused kind of that sort needs a line in both places.
 */
#include "series/planning/series_evaluators.h"

#include "core/raise.h"

namespace kvp {

int64_t checked_word_product(uint64_t x, int64_t c, const char* function, const char* message) {
    int64_t product;
    // The builtin judges the exact product of the unsigned x and the signed c, so x = 2^63 passes
    // with c = -1 but raises with c = 1.
    if (__builtin_mul_overflow(x, c, &product)) throw_invalid_parameters(function, message);
    return product;
}

int64_t arcsinlemn_coefficient(uint64_t x, int64_t c) {
    return checked_word_product(x, c, "ArcSinlemn_Series_BigFloatR()", "x * c does not fit into a machine word.");
}

template class FusedSeriesB<Series_Zeta3AZ1, PsrEvaluatorB>;
template class FusedSeriesB<Series_Zeta3Wedeniwski, PsrEvaluatorB>;
template class FusedSeriesB<Series_CatalanPilehroodShort, PsrEvaluatorB>;
template class FusedSeriesB<Series_CatalanPilehroodLong, PsrEvaluatorB>;
template class FusedSeriesB<Series_CatalanGuillera2008, PsrEvaluatorB>;
template class FusedSeriesB<Series_CatalanGuillera2019, PsrEvaluatorB>;
template class FusedSeriesB<Series_CatalanLupas, PsrEvaluatorB>;
template class FusedSeriesB<Series_CatalanHuvent, PSR_SeriesB<SeriesForm::BinaryBBP>>;
template class FusedSeriesB<Series_ArcCoth, PsrEvaluatorB>;
template class FusedSeriesB<Series_ArcSinlemn, PsrEvaluatorB>;

}  // namespace kvp
