// The series nodes of formulas: e's Taylor series and the three series whose
// terms the user gives as integer polynomials, each with a linear wrapper
// (CoefficientP S + CoefficientQ) / CoefficientD or its reciprocal; and the
// built-in hypergeometric series of Pi, Zeta(3) and Catalan's constant with
// the same wrapper. The nodes check their keys and hold the checked
// polynomial data; the series evaluators they build point into it, so a node
// outlives its evaluators, in memory and in swap mode alike.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "formulas/formula_node.h"
#include "formulas/polynomials/series_poly_data.h"

namespace kvp {

class ConfigArrayNode;
class Series_PiChudnovsky;
class Series_PiRamanujan;
class Series_Zeta3Wedeniwski;
class Series_Zeta3AZ1;
class Series_CatalanPilehroodShort;
class Series_CatalanPilehroodLong;
class Series_CatalanGuillera2008;
class Series_CatalanGuillera2019;

// The integers of an array in order, each read with the integer check of
// the configuration objects under `context`; `out` is emptied first.
void parse_polynomial_list(std::vector<int64_t>& out, const ConfigArrayNode& array, const std::string& context);

namespace Formulas {

// The wrapper every series node reads: Power, then CoefficientP and
// CoefficientQ (a zero P refused only after Q was read), then CoefficientD.
struct SeriesCoefficients {
    int32_t power = 1;  // 1 or -1
    int64_t coefP = 0;  // not 0
    int64_t coefQ = 0;
    int64_t coefD = 1;  // at least 1
};

class SeriesETaylor final : public FormulaNode {
public:
    SeriesCoefficients coefficients;
    bool alternating = false;

    // A Q with which 2 P does not fit 64 bits in the non-alternating series
    // is refused: InvalidParametersException "SeriesETaylor()".
    SeriesETaylor(FormulaNode* parent, const ConfigNode& value);
    std::unique_ptr<FormulaEvaluatorB> make_evaluator_b(uint64_t n, uint64_t tds) const override;
    std::unique_ptr<FormulaEvaluatorS> make_evaluator_s(const SwapContext& context, uint64_t n) const override;

private:
    // The Q handed to the series, false when it does not fit.
    bool series_q(int64_t& q) const;
};

class SeriesHyperdescent final : public FormulaNode {
public:
    SeriesCoefficients coefficients;
    Polynomials::SeriesHyperdescent_PolyData data;

    SeriesHyperdescent(FormulaNode* parent, const ConfigNode& value);
    std::unique_ptr<FormulaEvaluatorB> make_evaluator_b(uint64_t n, uint64_t tds) const override;
    std::unique_ptr<FormulaEvaluatorS> make_evaluator_s(const SwapContext& context, uint64_t n) const override;
};

class SeriesBinaryBBP final : public FormulaNode {
public:
    bool alternating = false;
    SeriesCoefficients coefficients;
    int64_t power_shift = 0;  // -1023 ... 1023
    Polynomials::SeriesBinaryBBP_PolyData data;

    SeriesBinaryBBP(FormulaNode* parent, const ConfigNode& value);
    std::unique_ptr<FormulaEvaluatorB> make_evaluator_b(uint64_t n, uint64_t tds) const override;
    std::unique_ptr<FormulaEvaluatorS> make_evaluator_s(const SwapContext& context, uint64_t n) const override;
};

class SeriesHypergeometric final : public FormulaNode {
public:
    SeriesCoefficients coefficients;
    Polynomials::SeriesHypergeometric_PolyData data;

    SeriesHypergeometric(FormulaNode* parent, const ConfigNode& value);
    std::unique_ptr<FormulaEvaluatorB> make_evaluator_b(uint64_t n, uint64_t tds) const override;
    std::unique_ptr<FormulaEvaluatorS> make_evaluator_s(const SwapContext& context, uint64_t n) const override;
};

// One built-in series with the user's wrapper; `key` is the formula key
// that names it.
class InternalSeriesHypergeometric : public FormulaNode {
public:
    SeriesCoefficients coefficients;

protected:
    InternalSeriesHypergeometric(FormulaNode* parent, const ConfigNode& value, const char* key);
};

// The classes of the family, one per series; S is the series class of the
// series layer, built by the evaluator for the target length.
template <class S>
class InternalSeries final : public InternalSeriesHypergeometric {
public:
    InternalSeries(FormulaNode* parent, const ConfigNode& value);
    std::unique_ptr<FormulaEvaluatorB> make_evaluator_b(uint64_t n, uint64_t tds) const override;
    std::unique_ptr<FormulaEvaluatorS> make_evaluator_s(const SwapContext& context, uint64_t n) const override;
};

using SeriesPiChudnovsky = InternalSeries<Series_PiChudnovsky>;
using SeriesPiRamanujan = InternalSeries<Series_PiRamanujan>;
using SeriesZeta3Wedeniwski = InternalSeries<Series_Zeta3Wedeniwski>;
using SeriesZeta3AZ1 = InternalSeries<Series_Zeta3AZ1>;
using SeriesCatalanPilehoodShort = InternalSeries<Series_CatalanPilehroodShort>;
using SeriesCatalanPilehoodLong = InternalSeries<Series_CatalanPilehroodLong>;
using SeriesCatalanGuillera2008 = InternalSeries<Series_CatalanGuillera2008>;
using SeriesCatalanGuillera2019 = InternalSeries<Series_CatalanGuillera2019>;

}  // namespace Formulas

}  // namespace kvp
