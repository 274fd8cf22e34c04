/*
 * Reads the configuration of series formulas, checks it, and builds the evaluators that sum them.
 * Each constructor takes the shared coefficients through read_coefficients and then its own
 * extras, such as polynomials or a power of two, so that a node which exists has passed the range
 * checks. The evaluator methods rely on this and convert or pass on the stored values without
 * testing them again. Series given by polynomials go to builder functions, while the named series
 * are chosen at compile time by a template parameter and take coefficients only.
 */
#include "formulas/series_nodes.h"

#include <set>
#include <string_view>
#include <utility>

#include "config/object.h"
#include "constants/e/e_evaluators.h"
#include "constants/series/node_evaluators.h"
#include "constants/series/user_series_evaluators.h"
#include "core/console.h"
#include "core/exceptions.h"
#include "core/raise.h"
#include "series/planning/builtin_series.h"

namespace kvp {

// The old content of out is dropped first and the array's order is kept. If an element raises an
// error, out is left holding the elements read before it.
void parse_polynomial_list(std::vector<int64_t>& out, const ConfigArrayNode& array, const std::string& context) {
    out.clear();
    out.reserve(array.size());
    for (const auto& element : array.elements()) out.push_back(element->expect_integer(context).value());
}

namespace Formulas {

namespace series_keys {

using Keys = std::set<std::string, std::less<>>;

// For keys that have no default; optional ones go through get_or_default instead.
int64_t required_integer(const Object& object, std::string_view key) {
    return object.get(key).expect_integer("").value();
}

// Power may be absent and then counts as 1. CoefficientQ may take any 64-bit value including zero,
// while P must be non-zero and D at least 1. The checks run in reading order, so with several bad
// values the first one met is reported.
SeriesCoefficients read_coefficients(const Object& object, const char* operation) {
    SeriesCoefficients c;
    const int64_t power = get_or_default(object, "Power", 1);
    if (power != 1 && power != -1) throw_invalid_parameters(operation, "Power must be 1 or -1.");
    // Lossless, since the value is 1 or -1 by now.
    c.power = static_cast<int32_t>(power);
    c.coefP = required_integer(object, "CoefficientP");
    c.coefQ = required_integer(object, "CoefficientQ");
    if (c.coefP == 0) throw_invalid_parameters(operation, "CoefficientP cannot be zero.");
    c.coefD = required_integer(object, "CoefficientD");
    // The evaluator methods cast CoefficientD to an unsigned type. This bound keeps the value
    // intact there; -3 would turn into 2^64 - 3.
    if (c.coefD < 1) throw_invalid_parameters(operation, "CoefficientD must be positive.");
    return c;
}

// The object of a node after its type and key checks.
const Object& checked_object(const ConfigNode& value, const char* name, const Keys& allowed) {
    const Object& object = value.expect_object(name);
    object.check_keys(name, allowed);
    return object;
}

Polynomials::CoefficientList read_polynomial(const Object& object, std::string_view key) {
    Polynomials::CoefficientList list;
    parse_polynomial_list(list, object.get(key).expect_array(""), "");
    return list;
}

// Counts coefficients, one more than the degree: 31 of them, degree 30, pass quietly and 32 bring
// the warning.
constexpr uint64_t high_degree_coefficients = 31;

// The warnings on long polynomials, then the length limit; R is null but
// for the hypergeometric form.
void check_degrees(const char* name, const Polynomials::CoefficientList& Q, const Polynomials::CoefficientList* R) {
    // A list of one coefficient is a constant polynomial, so this matches R(x) = 1 and R(x) = -1
    // only. It is advice: loading goes on with the form as given.
    if (R && R->size() == 1 && ((*R)[0] == 1 || (*R)[0] == -1)) {
        Console::print_warning("Warning: |R(x)| = 1. Consider using SeriesHyperdescent instead.");
    }
    if (Q.size() > high_degree_coefficients) {
        Console::print_warning("Warning: Q(x) is of very high degree. May take a while to process...");
    }
    if (R && R->size() > high_degree_coefficients) {
        Console::print_warning("Warning: R(x) is of very high degree. May take a while to process...");
    }
    // Comes after the warnings, so a list over the limit prints its high-degree warning before the
    // error is raised. Both lists share one limit.
    if (Q.size() > Polynomials::max_series_coefficients || (R && R->size() > Polynomials::max_series_coefficients)) {
        throw_invalid_parameters(name, "Polynomial degree limit is 62.");
    }
}

}  // namespace series_keys

SeriesETaylor::SeriesETaylor(FormulaNode* parent, const ConfigNode& value) : FormulaNode(parent) {
    const Object& object = series_keys::checked_object(
        value, "SeriesETaylor", {"Power", "CoefficientP", "CoefficientQ", "CoefficientD", "Alternating"});
    coefficients = series_keys::read_coefficients(object, "SeriesETaylor()");
    alternating = get_bool_or_default(object, "Alternating", false);
    int64_t q = 0;
    // The sum is tried once at load time, so an overflow stops the node from being built. With
    // CoefficientP = 2^62, for example, doubling already gives 2^63, one more than int64_t holds.
    if (!series_q(q)) throw_invalid_parameters("SeriesETaylor()", "CoefficientQ + 2 CoefficientP must fit in 64 bits.");
}

// The series object sums 1/k! from k = 2 on; the value of the node is that
// of the whole sum, so the 2 left out joins Q as 2 P. The alternating sum
// loses nothing: its first two terms cancel.
bool SeriesETaylor::series_q(int64_t& q) const {
    // With CoefficientP 3 and CoefficientQ 5, the plain series gets q = 5 + 2 * 3 = 11 and the
    // alternating one keeps 5. The builtins report overflow instead of running into undefined
    // signed arithmetic, and the addition is tried only if the doubling fitted.
    q = coefficients.coefQ;
    if (alternating) return true;
    int64_t twice = 0;
    return !__builtin_mul_overflow(coefficients.coefP, 2, &twice) && !__builtin_add_overflow(q, twice, &q);
}

std::unique_ptr<FormulaEvaluatorB> SeriesETaylor::make_evaluator_b(uint64_t n, uint64_t tds) const {
    const SeriesCoefficients& c = coefficients;
    int64_t q = 0;
    // The result can be ignored because the constructor refused coefficients for which it is
    // false. The stored coefQ stays as configured; the adjusted q exists only for the evaluator.
    series_q(q);
    return std::make_unique<SeriesETaylorNodeEvaluatorB>(alternating, c.power, c.coefP, q,
                                                         static_cast<uint64_t>(c.coefD), n, tds);
}

std::unique_ptr<FormulaEvaluatorS> SeriesETaylor::make_evaluator_s(const SwapContext& context, uint64_t n) const {
    const SeriesCoefficients& c = coefficients;
    int64_t q = 0;
    series_q(q);
    return std::make_unique<SeriesETaylorNodeEvaluatorS>(context, alternating, c.power, c.coefP, q,
                                                         static_cast<uint64_t>(c.coefD), n);
}

SeriesHyperdescent::SeriesHyperdescent(FormulaNode* parent, const ConfigNode& value) : FormulaNode(parent) {
    constexpr const char* name = "SeriesHyperdescent";
    const Object& object = series_keys::checked_object(
        value, name, {"Power", "CoefficientP", "CoefficientQ", "CoefficientD", "PolynomialP", "PolynomialQ"});
    coefficients = series_keys::read_coefficients(object, "SeriesHyperdescent()");
    Polynomials::CoefficientList P = series_keys::read_polynomial(object, "PolynomialP");
    Polynomials::CoefficientList Q = series_keys::read_polynomial(object, "PolynomialQ");
    // Must come before the next line, which moves Q away. The null pointer says that this form has
    // no R, which skips the tests on R.
    series_keys::check_degrees(name, Q, nullptr);
    data = Polynomials::SeriesHyperdescent_PolyData(std::move(P), std::move(Q));
}

// The node keeps its polynomial data and the method is const, so several evaluators can be built
// from one node.
std::unique_ptr<FormulaEvaluatorB> SeriesHyperdescent::make_evaluator_b(uint64_t n, uint64_t tds) const {
    const SeriesCoefficients& c = coefficients;
    return build_user_hyperdescent_evaluator_B(data, c.power, c.coefP, c.coefQ, c.coefD, n, tds);
}

std::unique_ptr<FormulaEvaluatorS> SeriesHyperdescent::make_evaluator_s(const SwapContext& context,
                                                                        uint64_t n) const {
    const SeriesCoefficients& c = coefficients;
    return build_user_hyperdescent_evaluator_S(context, data, c.power, c.coefP, c.coefQ, c.coefD, n);
}

SeriesBinaryBBP::SeriesBinaryBBP(FormulaNode* parent, const ConfigNode& value) : FormulaNode(parent) {
    constexpr const char* name = "SeriesBinaryBBP";
    constexpr const char* operation = "SeriesBinaryBBP()";
    const Object& object =
        series_keys::checked_object(value, name,
                                    {"Power", "CoefficientP", "CoefficientQ", "CoefficientD", "Alternating",
                                     "PowerCoef", "PowerShift", "PolynomialP", "PolynomialQ"});
    coefficients = series_keys::read_coefficients(object, operation);
    // Read without a default, unlike in SeriesETaylor, where a missing key means false.
    alternating = object.get_bool("Alternating");
    const int64_t power_coef = series_keys::required_integer(object, "PowerCoef");
    // The exponent is written as a negative number and stored as its magnitude: -10 becomes 10.
    // Testing the range first guarantees that the negation below gives 1 to 1024, so the unsigned
    // cast cannot wrap. PowerShift keeps its sign.
    if (power_coef < -1024 || power_coef > -1) throw_invalid_parameters(operation, "PowerCoef must be in [-1024, -1].");
    power_shift = series_keys::required_integer(object, "PowerShift");
    if (power_shift < -1023 || power_shift > 1023) {
        throw_invalid_parameters(operation, "PowerShift must be in [-1023, 1023].");
    }
    Polynomials::CoefficientList P = series_keys::read_polynomial(object, "PolynomialP");
    Polynomials::CoefficientList Q = series_keys::read_polynomial(object, "PolynomialQ");
    series_keys::check_degrees(name, Q, nullptr);
    data = Polynomials::SeriesBinaryBBP_PolyData(static_cast<uint64_t>(-power_coef), std::move(P), std::move(Q));
}

std::unique_ptr<FormulaEvaluatorB> SeriesBinaryBBP::make_evaluator_b(uint64_t n, uint64_t tds) const {
    const SeriesCoefficients& c = coefficients;
    return build_user_binary_bbp_evaluator_B(data, alternating, power_shift, c.power, c.coefP, c.coefQ, c.coefD, n,
                                             tds);
}

std::unique_ptr<FormulaEvaluatorS> SeriesBinaryBBP::make_evaluator_s(const SwapContext& context, uint64_t n) const {
    const SeriesCoefficients& c = coefficients;
    return build_user_binary_bbp_evaluator_S(context, data, alternating, power_shift, c.power, c.coefP, c.coefQ,
                                             c.coefD, n);
}

SeriesHypergeometric::SeriesHypergeometric(FormulaNode* parent, const ConfigNode& value) : FormulaNode(parent) {
    constexpr const char* name = "SeriesHypergeometric";
    const Object& object = series_keys::checked_object(
        value, name,
        {"Power", "CoefficientP", "CoefficientQ", "CoefficientD", "PolynomialP", "PolynomialQ", "PolynomialR"});
    coefficients = series_keys::read_coefficients(object, "SeriesHypergeometric()");
    Polynomials::CoefficientList P = series_keys::read_polynomial(object, "PolynomialP");
    Polynomials::CoefficientList Q = series_keys::read_polynomial(object, "PolynomialQ");
    Polynomials::CoefficientList R = series_keys::read_polynomial(object, "PolynomialR");
    // Passing R turns on its length tests and the hint for a constant R of 1 or -1. As in the
    // other constructors, the check reads the lists before they are moved into data.
    series_keys::check_degrees(name, Q, &R);
    data = Polynomials::SeriesHypergeometric_PolyData(std::move(P), std::move(Q), std::move(R));
}

std::unique_ptr<FormulaEvaluatorB> SeriesHypergeometric::make_evaluator_b(uint64_t n, uint64_t tds) const {
    const SeriesCoefficients& c = coefficients;
    return build_user_hypergeometric_evaluator_B(data, c.power, c.coefP, c.coefQ, c.coefD, n, tds);
}

std::unique_ptr<FormulaEvaluatorS> SeriesHypergeometric::make_evaluator_s(const SwapContext& context,
                                                                          uint64_t n) const {
    const SeriesCoefficients& c = coefficients;
    return build_user_hypergeometric_evaluator_S(context, data, c.power, c.coefP, c.coefQ, c.coefD, n);
}

// Common base of the named series. No polynomial keys are accepted, since the series itself is
// fixed by the derived type; key is the name that type goes by in the key check.
InternalSeriesHypergeometric::InternalSeriesHypergeometric(FormulaNode* parent, const ConfigNode& value,
                                                           const char* key)
    : FormulaNode(parent) {
    const Object& object = value.expect_object("InternalSeriesHypergeometric");
    object.check_keys(key, {"Power", "CoefficientP", "CoefficientQ", "CoefficientD"});
    coefficients = series_keys::read_coefficients(object, "InternalSeriesHypergeometric()");
}

namespace series_keys {

// The primary template is null, so a series type without a specialisation would still compile and
// hand a null name to the key check. Each type instantiated at the end of the file therefore needs
// its entry here, placed before the constructor template is instantiated.
template <class S>
inline constexpr const char* key_of = nullptr;
template <>
inline constexpr const char* key_of<Series_PiChudnovsky> = "SeriesPiChudnovsky";
template <>
inline constexpr const char* key_of<Series_PiRamanujan> = "SeriesPiRamanujan";
template <>
inline constexpr const char* key_of<Series_Zeta3Wedeniwski> = "SeriesZeta3Wedeniwski";
template <>
inline constexpr const char* key_of<Series_Zeta3AZ1> = "SeriesZeta3AZ1";
template <>
inline constexpr const char* key_of<Series_CatalanPilehroodShort> = "SeriesCatalanPilehoodShort";
template <>
inline constexpr const char* key_of<Series_CatalanPilehroodLong> = "SeriesCatalanPilehoodLong";
template <>
inline constexpr const char* key_of<Series_CatalanGuillera2008> = "SeriesCatalanGuillera2008";
template <>
inline constexpr const char* key_of<Series_CatalanGuillera2019> = "SeriesCatalanGuillera2019";

}  // namespace series_keys

// The derived class adds no state: the type S selects the key here and the evaluator class in the
// two methods below.
template <class S>
InternalSeries<S>::InternalSeries(FormulaNode* parent, const ConfigNode& value)
    : InternalSeriesHypergeometric(parent, value, series_keys::key_of<S>) {}

template <class S>
std::unique_ptr<FormulaEvaluatorB> InternalSeries<S>::make_evaluator_b(uint64_t n, uint64_t tds) const {
    const SeriesCoefficients& c = coefficients;
    // The cast keeps the value, because read_coefficients accepted only a CoefficientD of 1 or
    // more.
    return std::make_unique<SeriesEvaluatorB<S>>(c.power, c.coefP, c.coefQ, static_cast<uint64_t>(c.coefD), n, tds);
}

template <class S>
std::unique_ptr<FormulaEvaluatorS> InternalSeries<S>::make_evaluator_s(const SwapContext& context, uint64_t n) const {
    const SeriesCoefficients& c = coefficients;
    return std::make_unique<SeriesEvaluatorS<S>>(context, c.power, c.coefP, c.coefQ, static_cast<uint64_t>(c.coefD), n);
}

// The member templates are defined in this source file, so other files can link only against the
// types instantiated here. A new named series needs a line in this list as well as its key_of
// entry; with the line missing, its use elsewhere fails at link time.
template class InternalSeries<Series_PiChudnovsky>;
template class InternalSeries<Series_PiRamanujan>;
template class InternalSeries<Series_Zeta3Wedeniwski>;
template class InternalSeries<Series_Zeta3AZ1>;
template class InternalSeries<Series_CatalanPilehroodShort>;
template class InternalSeries<Series_CatalanPilehroodLong>;
template class InternalSeries<Series_CatalanGuillera2008>;
template class InternalSeries<Series_CatalanGuillera2019>;

}  // namespace Formulas

}  // namespace kvp
