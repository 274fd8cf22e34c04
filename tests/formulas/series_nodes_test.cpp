// The series nodes as a formula file writes them: one table of their key
// checks with the exact error and the warnings printed; what a node keeps of
// what it read; the integer lists; and their values in memory against MPFR.
#include "formulas/series_value_oracles.h"
#include "formulas/series_nodes.h"

#include <gtest/gtest.h>
#include <mpfr.h>

#include <climits>
#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "config/object.h"
#include "config/object_parser.h"
#include "constants/constants_fixture.h"
#include "constants/series/node_evaluators.h"
#include "core/exceptions.h"
#include "formulas/formula_actions.h"
#include "formulas/load_outcome.h"
#include "support/console_capture.h"

namespace kvp {
namespace series_nodes_test {
namespace {

using test::ConstantRun;
using test::MpfrValue;

// Passed both to the context and to the evaluators below, which keeps the two in agreement.
constexpr uint64_t tds = 2;

// Holds both how a load ended and what it printed on the way, so one comparison covers a failure
// together with the warnings that came before it.
struct Outcome {
    std::string kind;  // "" when it loads
    // Compared literally, so "SeriesETaylor" and "SeriesETaylor()" are different outcomes: the
    // first comes from the check of the allowed keys, the second from the checks of the
    // coefficients.
    std::string function;
    std::string message;
    std::vector<std::string> warnings;  // the console's non-empty lines
    // The warnings are compared as a list, so their order and number count as well as their text.
    bool operator==(const Outcome&) const = default;
};

// Lets a failed comparison show the whole outcome, warnings included, instead of raw bytes.
std::ostream& operator<<(std::ostream& os, const Outcome& o) {
    os << "{" << o.kind << ", \"" << o.function << "\", \"" << o.message << "\", [";
    for (const std::string& w : o.warnings) os << "\"" << w << "\" ";
    return os << "]}";
}

Outcome load_outcome(const std::string& text) {
    // The capture spans the load and the reading of its output, so a warning printed just before
    // an exception is still found.
    test::ConsoleCapture console("", false);
    Outcome o;
    try {
        // The tree is dropped at once. An exception of a type not caught below leaves this
        // function and fails the test.
        test::load_formula_text(text);
    } catch (const InvalidParametersException& e) {
        // Assigning the whole outcome resets the warnings too, which is why they are collected
        // after the handlers and not before.
        o = {"Invalid", e.function, e.message, {}};
    } catch (const KeyNotFoundException& e) {
        o = {"KeyNotFound", e.function, e.message, {}};
    } catch (const ParseException& e) {
        o = {"Parse", e.function, e.message, {}};
    }
    for (const std::string& line : test::printed_lines(console.output())) {
        // Blank lines are skipped, so the spacing around a warning is not pinned by the tests.
        if (!line.empty()) o.warnings.push_back(line);
    }
    return o;
}

// An array of `count` integers: all 0 but the top one, top x^(count - 1).
std::string monomial(uint64_t count, int top = 1) {
    // The lowest coefficient comes first: monomial(3, 2) gives "[0 0 2]", which is 2 x^2. The
    // degree is one less than the count, so 64 coefficients make degree 63.
    std::string text = "[";
    // Written as i + 1 < count because count - 1 would wrap around for a count of 0. Counts of 0
    // and 1 both give a single coefficient.
    for (uint64_t i = 0; i + 1 < count; i++) text += "0 ";
    return text + std::to_string(top) + "]";
}

// The neutral wrapper (1 * S + 0) / 1, which returns the series' own value. The space at the end
// lets a test append further keys directly.
const std::string kWrap = "CoefficientP : 1 CoefficientQ : 0 CoefficientD : 1 ";

std::string e_taylor(const std::string& keys) { return "{SeriesETaylor : {" + keys + "}}"; }
// By default P = 1 and Q = x, whose products over k are the factorials. Cases that leave out a
// polynomial or vary P write the whole object themselves.
std::string hyperdescent(const std::string& keys, const std::string& Q = "[0 1]") {
    return "{SeriesHyperdescent : {" + keys + " PolynomialP : [1] PolynomialQ : " + Q + "}}";
}
// The two power keys come as one piece of text, so a case can drop either of them. Alternating is
// fixed to "false" here; cases with another value, or without the key, spell out the object.
std::string bbp(const std::string& keys, const std::string& powers = "PowerCoef : -1 PowerShift : 0",
                const std::string& Q = "[0 1]") {
    return "{SeriesBinaryBBP : {" + keys + " Alternating : \"false\" " + powers +
           " PolynomialP : [1] PolynomialQ : " + Q + "}}";
}
// The default Q = 2 x^2 has a higher degree than R = x, so the terms shrink and the convergence
// check passes. A case that changes one of them has to keep this in mind.
std::string hyper(const std::string& keys, const std::string& Q = "[0 0 2]", const std::string& R = "[0 1]") {
    return "{SeriesHypergeometric : {" + keys + " PolynomialP : [1] PolynomialQ : " + Q + " PolynomialR : " + R + "}}";
}
// The built-in series bring their own polynomials, so the name and the wrapper keys are all they
// take.
std::string internal(const std::string& name, const std::string& keys) { return "{" + name + " : {" + keys + "}}"; }

// The text is matched to the last character. It is printed from 32 coefficients on, that is from
// degree 31, and 31 coefficients stay silent.
const std::string kQWarning = "Warning: Q(x) is of very high degree. May take a while to process...";
const std::string kRWarning = "Warning: R(x) is of very high degree. May take a while to process...";
// Printed for the constant lists [1] and [-1], but not for [2]: the absolute value decides, not
// the degree alone.
const std::string kRIsOne = "Warning: |R(x)| = 1. Consider using SeriesHyperdescent instead.";

// The warnings default to none, so a case that omits them also states that nothing was printed
// before the failure.
Outcome invalid(const std::string& function, const std::string& message, std::vector<std::string> warnings = {}) {
    return {"Invalid", function, message, std::move(warnings)};
}
// Parse errors are expected with an empty function name; the message alone tells where they arose.
Outcome parse(const std::string& message) { return {"Parse", "", message, {}}; }
// A missing key is reported with the bare key as its message.
Outcome missing(const std::string& key) { return {"KeyNotFound", "", key, {}}; }

// A loader stops at its first fault, so a text with two faults shows which check runs first. An
// object with the foreign key PowerCoef and Power : 5 fails on the key, so the allowed keys are
// checked before the values. Reordering the checks in a node changes the outcomes here.
TEST(SeriesNodes, EachObjectLoadsOrFailsWithItsExactErrorAndWarnings) {
    struct Case {
        std::string text;
        Outcome outcome;
    };
    // All fields are empty: no exception and no warning either.
    const Outcome loads{};
    const std::string power_must = "Power must be 1 or -1.";
    const std::string coefD_must = "CoefficientD must be positive.";
    const std::string coefP_zero = "CoefficientP cannot be zero.";
    // For the non-alternating SeriesETaylor, 2 P must itself fit in 64 bits, and then Q + 2 P. P =
    // 2^62 - 1 with Q = 1 gives 2^63 - 1 and loads; P = 2^62 is refused even with Q = -1. At the
    // other end P = -2^62 gives -2^63, which fits with Q = 0 and not with Q = -1. The alternating
    // series begins with 1 - 1 = 0, adds nothing to Q and accepts the largest P.
    const std::vector<Case> cases = {
        // Only the required keys.
        {e_taylor(kWrap), loads},
        {hyperdescent(kWrap), loads},
        {bbp(kWrap), loads},
        {hyper(kWrap), loads},
        {internal("SeriesZeta3AZ1", kWrap), loads},
        // Power.
        {e_taylor("Power : -1 " + kWrap), loads},
        {e_taylor("Power : 0 " + kWrap), invalid("SeriesETaylor()", power_must)},
        {hyperdescent("Power : 2 " + kWrap), invalid("SeriesHyperdescent()", power_must)},
        {bbp("Power : 0 " + kWrap), invalid("SeriesBinaryBBP()", power_must)},
        {hyper("Power : 2 " + kWrap), invalid("SeriesHypergeometric()", power_must)},
        {internal("SeriesPiChudnovsky", "Power : 2 " + kWrap), invalid("InternalSeriesHypergeometric()", power_must)},
        {internal("SeriesPiRamanujan", "Power : -1 " + kWrap), loads},
        {e_taylor("Power : \"1\" " + kWrap), parse("Expected Integer, got String.")},
        // The coefficients.
        {e_taylor("CoefficientP : 1 CoefficientQ : 0 CoefficientD : 0"), invalid("SeriesETaylor()", coefD_must)},
        {hyper("CoefficientP : 1 CoefficientQ : 0 CoefficientD : -1"), invalid("SeriesHypergeometric()", coefD_must)},
        {internal("SeriesZeta3Wedeniwski", "CoefficientP : 1 CoefficientQ : 0 CoefficientD : 0"),
         invalid("InternalSeriesHypergeometric()", coefD_must)},
        {hyperdescent("CoefficientP : 1 CoefficientQ : -5 CoefficientD : 1"), loads},
        {bbp("CoefficientP : -9223372036854775808 CoefficientQ : -9223372036854775808 CoefficientD : "
             "9223372036854775807"),
         loads},
        {bbp("CoefficientP : 0 CoefficientQ : 0 CoefficientD : 1"), invalid("SeriesBinaryBBP()", coefP_zero)},
        {internal("SeriesCatalanGuillera2008", "CoefficientP : 0 CoefficientQ : 0 CoefficientD : 1"),
         invalid("InternalSeriesHypergeometric()", coefP_zero)},
        // A zero P is refused only after Q was read, D only after P.
        {e_taylor("CoefficientP : 0 CoefficientD : 1"), missing("CoefficientQ")},
        {internal("SeriesCatalanPilehoodLong", "CoefficientP : 0 CoefficientD : 1"), missing("CoefficientQ")},
        {hyperdescent("CoefficientP : 0 CoefficientQ : 0"), invalid("SeriesHyperdescent()", coefP_zero)},
        {hyperdescent("CoefficientP : 1 CoefficientQ : 0"), missing("CoefficientD")},
        {internal("SeriesZeta3AZ1", "CoefficientQ : 0 CoefficientD : 1"), missing("CoefficientP")},
        // PowerCoef and PowerShift.
        {bbp(kWrap, "PowerCoef : -1024 PowerShift : -1023"), loads},
        {bbp(kWrap, "PowerCoef : -1 PowerShift : 1023"), loads},
        {bbp(kWrap, "PowerCoef : -1025 PowerShift : 0"),
         invalid("SeriesBinaryBBP()", "PowerCoef must be in [-1024, -1].")},
        {bbp(kWrap, "PowerCoef : 0 PowerShift : 0"), invalid("SeriesBinaryBBP()", "PowerCoef must be in [-1024, -1].")},
        {bbp(kWrap, "PowerCoef : 1 PowerShift : 0"), invalid("SeriesBinaryBBP()", "PowerCoef must be in [-1024, -1].")},
        {bbp(kWrap, "PowerCoef : -1 PowerShift : -1024"),
         invalid("SeriesBinaryBBP()", "PowerShift must be in [-1023, 1023].")},
        {bbp(kWrap, "PowerCoef : -1 PowerShift : 1024"),
         invalid("SeriesBinaryBBP()", "PowerShift must be in [-1023, 1023].")},
        {bbp(kWrap, "PowerShift : 0"), missing("PowerCoef")},
        {bbp(kWrap, "PowerCoef : -1"), missing("PowerShift")},
        // PowerCoef is checked before the polynomials are read.
        {"{SeriesBinaryBBP : {" + kWrap + " Alternating : \"true\" PowerCoef : 0 PowerShift : 0 PolynomialP : 5}}",
         invalid("SeriesBinaryBBP()", "PowerCoef must be in [-1024, -1].")},
        // The series leaves out 1 + 1, which joins Q as 2 P: it must fit.
        {e_taylor("CoefficientP : 4611686018427387903 CoefficientQ : 1 CoefficientD : 1"), loads},
        {e_taylor("CoefficientP : 4611686018427387904 CoefficientQ : -1 CoefficientD : 1"),
         invalid("SeriesETaylor()", "CoefficientQ + 2 CoefficientP must fit in 64 bits.")},
        {e_taylor("CoefficientP : -4611686018427387904 CoefficientQ : 0 CoefficientD : 1"), loads},
        {e_taylor("CoefficientP : -4611686018427387904 CoefficientQ : -1 CoefficientD : 1"),
         invalid("SeriesETaylor()", "CoefficientQ + 2 CoefficientP must fit in 64 bits.")},
        {e_taylor("CoefficientP : 9223372036854775807 CoefficientQ : 0 CoefficientD : 1 Alternating : \"true\""),
         loads},
        // Alternating.
        {e_taylor(kWrap + "Alternating : \"true\""), loads},
        {e_taylor(kWrap + "Alternating : 1"), parse("Expected String, got Integer.")},
        {e_taylor(kWrap + "Alternating : \"yes\""), parse("Expected true or false.")},
        {"{SeriesBinaryBBP : {" + kWrap + " Alternating : 0 PowerCoef : -1 PowerShift : 0}}",
         parse("Expected String, got Integer.")},
        {"{SeriesBinaryBBP : {" + kWrap + " Alternating : \"True\" PowerCoef : -1 PowerShift : 0}}",
         parse("Expected true or false.")},
        {"{SeriesBinaryBBP : {" + kWrap + " PowerCoef : -1 PowerShift : 0 PolynomialP : [1] PolynomialQ : [0 1]}}",
         missing("Alternating")},
        // The keys allowed, checked first, in the object's order.
        {"{SeriesHyperdescent : {PolynomialR : [1] Power : \"x\" " + kWrap + " PolynomialP : [1] PolynomialQ : [0 1]}}",
         invalid("SeriesHyperdescent", "Invalid Key: PolynomialR")},
        {e_taylor("Power : 5 PowerCoef : -1 Cofficient : 1 " + kWrap),
         invalid("SeriesETaylor", "Invalid Key: PowerCoef")},
        {hyper("Alternating : \"false\" " + kWrap), invalid("SeriesHypergeometric", "Invalid Key: Alternating")},
        {bbp("PolynomialR : [1] " + kWrap), invalid("SeriesBinaryBBP", "Invalid Key: PolynomialR")},
        {internal("SeriesZeta3AZ1", "PolynomialP : [1] Power : 9 " + kWrap),
         invalid("SeriesZeta3AZ1", "Invalid Key: PolynomialP")},
        {internal("SeriesCatalanPilehoodShort", kWrap + "Alternating : \"true\""),
         invalid("SeriesCatalanPilehoodShort", "Invalid Key: Alternating")},
        // Not an object.
        {"{SeriesETaylor : 1}", parse("SeriesETaylor: Expected Object, got Integer.")},
        {"{SeriesHyperdescent : [1]}", parse("SeriesHyperdescent: Expected Object, got Array.")},
        {"{SeriesBinaryBBP : \"x\"}", parse("SeriesBinaryBBP: Expected Object, got String.")},
        {"{SeriesHypergeometric : 2}", parse("SeriesHypergeometric: Expected Object, got Integer.")},
        {"{SeriesCatalanGuillera2019 : [1]}", parse("InternalSeriesHypergeometric: Expected Object, got Array.")},
        // The polynomials.
        {"{SeriesHyperdescent : {" + kWrap + " PolynomialP : 1 PolynomialQ : [0 1]}}",
         parse("Expected Array, got Integer.")},
        {"{SeriesHyperdescent : {" + kWrap + " PolynomialP : [1 \"2\"] PolynomialQ : [0 1]}}",
         parse("Expected Integer, got String.")},
        {"{SeriesHyperdescent : {" + kWrap + " PolynomialP : [1]}}", missing("PolynomialQ")},
        {"{SeriesHypergeometric : {" + kWrap + " PolynomialP : [1] PolynomialQ : [0 0 2]}}", missing("PolynomialR")},
        // An empty list passes the node; the polynomial data refuses it.
        {hyperdescent(kWrap, "[]"),
         invalid("SeriesHyperdescent_PolyData()", "Polynomial Q(x) must be degree 1 or higher.")},
        {"{SeriesHypergeometric : {" + kWrap + " PolynomialP : [1] PolynomialQ : [0 0 2] PolynomialR : []}}",
         invalid("SeriesHypergeometric_PolyData()", "Polynomial R(x) is zero.")},
        // The degree warnings and limit.
        {hyperdescent(kWrap, monomial(31)), loads},
        {hyperdescent(kWrap, monomial(32)), {"", "", "", {kQWarning}}},
        {hyperdescent(kWrap, monomial(63)), {"", "", "", {kQWarning}}},
        {hyperdescent(kWrap, monomial(64)),
         invalid("SeriesHyperdescent", "Polynomial degree limit is 62.", {kQWarning})},
        {bbp(kWrap, "PowerCoef : -1 PowerShift : 0", monomial(32)), {"", "", "", {kQWarning}}},
        {bbp(kWrap, "PowerCoef : -1 PowerShift : 0", monomial(64)),
         invalid("SeriesBinaryBBP", "Polynomial degree limit is 62.", {kQWarning})},
        // The node's limit comes before the data's checks (P is empty here).
        {"{SeriesHyperdescent : {" + kWrap + " PolynomialP : [] PolynomialQ : " + monomial(64) + "}}",
         invalid("SeriesHyperdescent", "Polynomial degree limit is 62.", {kQWarning})},
        {"{SeriesHyperdescent : {" + kWrap + " PolynomialP : " + monomial(64) + " PolynomialQ : [0 1]}}",
         invalid("SeriesHyperdescent_PolyData()", "Polynomial degree limit is 62.")},
        {hyper(kWrap, monomial(32, 2), "[0 1]"), {"", "", "", {kQWarning}}},
        {hyper(kWrap, monomial(33, 2), monomial(32)), {"", "", "", {kQWarning, kRWarning}}},
        {hyper(kWrap, monomial(31), monomial(32)),
         invalid("SeriesHypergeometric_PolyData::enforce_convergence()", "", {kRWarning})},
        {hyper(kWrap, monomial(63), monomial(64)),
         invalid("SeriesHypergeometric", "Polynomial degree limit is 62.", {kQWarning, kRWarning})},
        {hyper(kWrap, monomial(64), "[1]"),
         invalid("SeriesHypergeometric", "Polynomial degree limit is 62.", {kRIsOne, kQWarning})},
        // |R(x)| = 1.
        {hyper(kWrap, "[0 2]", "[1]"), {"", "", "", {kRIsOne}}},
        {hyper(kWrap, "[0 2]", "[-1]"), {"", "", "", {kRIsOne}}},
        {hyper(kWrap, "[0 4]", "[2]"), loads},
        {hyper(kWrap, "[0 4]", "[1 0]"),
         invalid("SeriesHypergeometric_PolyData()", "Polynomial R(x) has a zero top coefficient.")},
        // The family's keys are spelled without the r; the series classes with it.
        {internal("SeriesCatalanPilehroodShort", kWrap),
         invalid("load_function()", "Unknown function: SeriesCatalanPilehroodShort")},
        {internal("SeriesCatalanPilehroodLong", kWrap),
         invalid("load_function()", "Unknown function: SeriesCatalanPilehroodLong")},
    };
    for (const Case& c : cases) {
        // Not const, because the message may have to be blanked before the comparison.
        Outcome got = load_outcome(c.text);
        // The convergence message carries the failing point; its start is
        // the data's, checked by its own tests.
        if (c.outcome.function == "SeriesHypergeometric_PolyData::enforce_convergence()" && c.outcome.message.empty()) {
            // An empty expected message stands for whatever text the convergence check produced.
            // The kind, the function and the warnings are still compared in full.
            got.message.clear();
        }
        // The text is added to the failure, since it is what identifies a row of the table.
        EXPECT_EQ(got, c.outcome) << c.text;
    }
}

TEST(SeriesNodes, TheNodesKeepWhatTheyRead) {
    // One capture serves all the blocks below, and the check at the end requires that none of
    // these loads printed anything.
    test::ConsoleCapture console("", false);
    {
        // Power and Alternating are left out, so this block also pins their defaults: 1 and false.
        // The three coefficients differ from each other, so a mix-up between them would show.
        const auto node = test::load_formula_text(e_taylor("CoefficientP : -3 CoefficientQ : 7 CoefficientD : 5"));
        const auto& e = dynamic_cast<const Formulas::SeriesETaylor&>(*node);
        EXPECT_EQ(e.coefficients.power, 1);
        EXPECT_EQ(e.coefficients.coefP, -3);
        EXPECT_EQ(e.coefficients.coefQ, 7);
        EXPECT_EQ(e.coefficients.coefD, 5);
        EXPECT_FALSE(e.alternating);
        EXPECT_EQ(e.depth, 0u);
    }
    {
        // The keys stand in nearly the reverse of the usual order, which shows that they are found
        // by name and not by position.
        const auto node = test::load_formula_text(
            "{SeriesBinaryBBP : {Alternating : \"true\" Power : -1 CoefficientD : 9 CoefficientQ : -2 CoefficientP : 4 "
            "PowerShift : -7 PowerCoef : -1024 PolynomialQ : [3 0 5] PolynomialP : [-1 2]}}");
        const auto& b = dynamic_cast<const Formulas::SeriesBinaryBBP&>(*node);
        EXPECT_TRUE(b.alternating);
        EXPECT_EQ(b.coefficients.power, -1);
        EXPECT_EQ(b.coefficients.coefP, 4);
        EXPECT_EQ(b.coefficients.coefQ, -2);
        EXPECT_EQ(b.coefficients.coefD, 9);
        // The shift keeps its sign, unlike the power below.
        EXPECT_EQ(b.power_shift, -7);
        // PowerCoef is given as a negative number, and the data keeps its magnitude: -1024 becomes
        // 1024.
        EXPECT_EQ(b.data.power(), 1024u);
        EXPECT_EQ(b.data.P(), (std::vector<int64_t>{-1, 2}));
        // The zero in the middle must survive, because the position in the list is the degree:
        // this is 3 + 5 x^2.
        EXPECT_EQ(b.data.Q(), (std::vector<int64_t>{3, 0, 5}));
    }
    {
        // A full set of polynomials with coefficients beyond 32 bits. R factors as -(2x - 1)(6x -
        // 1)(6x - 5), which has the constant term 5 and the top coefficient -72, so signs and
        // order can be verified by hand.
        const auto node = test::load_formula_text(
            "{SeriesHypergeometric : {CoefficientP : 2 CoefficientQ : 3 CoefficientD : 4 PolynomialP : [13591409 "
            "545140134] PolynomialQ : [0 0 0 10939058860032000] PolynomialR : [5 -46 108 -72]}}");
        const auto& h = dynamic_cast<const Formulas::SeriesHypergeometric&>(*node);
        EXPECT_EQ(h.data.P(), (std::vector<int64_t>{13591409, 545140134}));
        EXPECT_EQ(h.data.Q(), (std::vector<int64_t>{0, 0, 0, 10939058860032000}));
        EXPECT_EQ(h.data.R(), (std::vector<int64_t>{5, -46, 108, -72}));
        EXPECT_EQ(h.coefficients.coefD, 4);
    }
    {
        // The two ends of the 64-bit range as coefficients: both must come through the parser
        // without rounding or overflow.
        const auto node = test::load_formula_text(hyperdescent("Power : -1 CoefficientP : 1 CoefficientQ : 0 CoefficientD : 1",
                                                 "[-9223372036854775808 9223372036854775807]"));
        const auto& h = dynamic_cast<const Formulas::SeriesHyperdescent&>(*node);
        EXPECT_EQ(h.coefficients.power, -1);
        EXPECT_EQ(h.data.P(), (std::vector<int64_t>{1}));
        EXPECT_EQ(h.data.Q(), (std::vector<int64_t>{INT64_MIN, INT64_MAX}));
    }
    {
        // The built-in series read their wrapper by name as well: here the keys come in reverse
        // order, with Power last.
        const auto node = test::load_formula_text(internal("SeriesZeta3Wedeniwski",
                                             "CoefficientD : 10368 CoefficientQ : 12463 "
                                             "CoefficientP : -1 Power : -1"));
        const auto& z = dynamic_cast<const Formulas::SeriesZeta3Wedeniwski&>(*node);
        EXPECT_EQ(z.coefficients.power, -1);
        EXPECT_EQ(z.coefficients.coefP, -1);
        EXPECT_EQ(z.coefficients.coefQ, 12463);
        EXPECT_EQ(z.coefficients.coefD, 10368);
    }
    // None of the polynomials above reaches 32 coefficients and no R is 1 or -1, so there is no
    // reason for a warning.
    EXPECT_EQ(console.output(), "");
}

// Every key of the family builds its own class.
TEST(SeriesNodes, EachBuiltInSeriesKeyBuildsItsClass) {
    // Each key is paired with a test of the built node's dynamic type. The pointer form of
    // dynamic_cast gives null for another class, so a key wired to a sibling series fails under
    // its own name instead of throwing. A new series of the family needs its row here.
    const std::vector<std::pair<std::string, std::function<bool(const FormulaNode&)>>> keys = {
        {"SeriesPiChudnovsky",
         [](const FormulaNode& n) { return dynamic_cast<const Formulas::SeriesPiChudnovsky*>(&n) != nullptr; }},
        {"SeriesPiRamanujan",
         [](const FormulaNode& n) { return dynamic_cast<const Formulas::SeriesPiRamanujan*>(&n) != nullptr; }},
        {"SeriesZeta3Wedeniwski",
         [](const FormulaNode& n) { return dynamic_cast<const Formulas::SeriesZeta3Wedeniwski*>(&n) != nullptr; }},
        {"SeriesZeta3AZ1",
         [](const FormulaNode& n) { return dynamic_cast<const Formulas::SeriesZeta3AZ1*>(&n) != nullptr; }},
        {"SeriesCatalanPilehoodShort",
         [](const FormulaNode& n) { return dynamic_cast<const Formulas::SeriesCatalanPilehoodShort*>(&n) != nullptr; }},
        {"SeriesCatalanPilehoodLong",
         [](const FormulaNode& n) { return dynamic_cast<const Formulas::SeriesCatalanPilehoodLong*>(&n) != nullptr; }},
        {"SeriesCatalanGuillera2008",
         [](const FormulaNode& n) { return dynamic_cast<const Formulas::SeriesCatalanGuillera2008*>(&n) != nullptr; }},
        {"SeriesCatalanGuillera2019",
         [](const FormulaNode& n) { return dynamic_cast<const Formulas::SeriesCatalanGuillera2019*>(&n) != nullptr; }},
    };
    for (const auto& [key, is_its_class] : keys) {
        // The temporary node lives until the end of the full expression, long enough for the
        // predicate to look at it.
        EXPECT_TRUE(is_its_class(*test::load_formula_text(internal(key, kWrap)))) << key;
    }
}

TEST(SeriesNodes, IntegerListsAreReadInOrderIntoAnEmptiedList) {
    // List C has an array as its second element, so reading it fails only after one good integer.
    const std::unique_ptr<ConfigNode> doc =
        parse_config_document("{A : [5 -9223372036854775808 0 7] B : [] C : [1 [2]]}");
    // The reference points into doc, which has to stay alive for the rest of the test.
    const Object& object = doc->expect_object("");
    // Filled beforehand, so that a reader which appended to the list instead of replacing its
    // content would be noticed.
    std::vector<int64_t> out = {99, 98};
    parse_polynomial_list(out, object.get("A").expect_array(""), "");
    // The order of the text is kept, and the smallest 64-bit integer arrives unchanged.
    EXPECT_EQ(out, (std::vector<int64_t>{5, INT64_MIN, 0, 7}));
    // An empty list is no error at this level: it empties the output. Whether a polynomial may be
    // empty is decided by the polynomial data.
    parse_polynomial_list(out, object.get("B").expect_array(""), "");
    EXPECT_TRUE(out.empty());
    try {
        // The third argument is a label for the error. With "NUMA nodes" the message starts "NUMA
        // nodes: ", while the polynomials of the table above are reported without a prefix.
        parse_polynomial_list(out, object.get("C").expect_array(""), "NUMA nodes");
        ADD_FAILURE();
    } catch (const ParseException& e) {
        EXPECT_EQ(e.message, "NUMA nodes: Expected Integer, got Array.");
    }
}

// ---- values ----

// (p S + q) / d, or its reciprocal.
constexpr auto wrap = test::wrap_series_value;
using test::set_e;

// Pairs a formula with an independent way to compute its value, so that a fault in the series
// cannot hide in the reference.
struct ValueCase {
    std::string text;
    // Writes the reference value into the number it is given, at the precision that number already
    // has. It must not change that precision, which the caller chose.
    std::function<void(mpfr_ptr)> want;
};

// 10^4 digits.
constexpr uint64_t kWords = 10000 * 10 / 192 + 4;

// Runs the loaded formula in exactly its figures.
void expect_value(const ValueCase& c) {
    // The trace names the formula in a failure, because many cases share these checks.
    SCOPED_TRACE(c.text);
    const ComputeContext parameters = test::constants_context(tds);
    const std::unique_ptr<FormulaNode> node = test::load_formula_text(c.text);
    // kWords is 520 + 4 = 524 words of 64 bits, about 10095 decimal digits. It is the precision
    // asked for; the evaluator states for itself how many words its result may take.
    const std::unique_ptr<FormulaEvaluatorB> e = node->make_evaluator_b(kWords, tds);
    // Result and workspace get exactly the sizes that the evaluator declares, so figures that are
    // too small show up here and not in a larger computation.
    ConstantRun run(e->result_words, e->workspace_bytes);
    bool separated = true;
    // These formulas contain no variables, so an empty table is enough.
    const VariableTableB scope;
    e->run(separated, parameters, nullptr, scope, run.D.view, run.buffer());
    EXPECT_TRUE(run.intact());
    MpfrValue want(test::oracle_bits(kWords));
    // Called after the reference number was created, as the oracles take their working precision
    // from it.
    c.want(want);
    // One word less than the precision asked for, 523 of 524, leaves room for rounding in the last
    // word.
    EXPECT_TRUE(test::agrees_to(run.D.view, want, kWords - 1));
}

TEST(SeriesNodeValues, ETaylorGivesEAndExpMinusOneWithItsWrapper) {
    // The node's sum is the whole of e, or of exp(-1) when alternating, with the two leading terms
    // already put back. That is why the neutral wrapper gives e. With P = -3, Q = 7 and D = 5 the
    // result is (7 - 3e) / 5, about -0.231, a negative value from a positive series. Alternating
    // with Power -1 is 1 / exp(-1), which is e again.
    const std::vector<ValueCase> cases = {
        {e_taylor(kWrap), set_e},
        {e_taylor(kWrap + "Alternating : \"true\""),
         [](mpfr_ptr r) {
             // The alternating sum of 1/k! is exp(-1), about 0.3679, computed here without the
             // series.
             mpfr_set_si(r, -1, MPFR_RNDN);
             mpfr_exp(r, r, MPFR_RNDN);
         }},
        {e_taylor(kWrap + "Alternating : \"true\" Power : -1"), set_e},
        {e_taylor("Power : -1 " + kWrap), [](mpfr_ptr r) { set_e(r), mpfr_ui_div(r, 1, r, MPFR_RNDN); }},
        // A negative P and Q on both powers.
        {e_taylor("CoefficientP : -3 CoefficientQ : 7 CoefficientD : 5"),
         [](mpfr_ptr r) { set_e(r), wrap(r, -3, 7, 5, false); }},
        {e_taylor("Power : -1 CoefficientP : 3 CoefficientQ : -7 CoefficientD : 5"),
         [](mpfr_ptr r) { set_e(r), wrap(r, 3, -7, 5, true); }},
        // The extremes of the coefficients.
        {e_taylor("Alternating : \"true\" CoefficientP : -9223372036854775808 CoefficientQ : 9223372036854775807 "
                  "CoefficientD : 9223372036854775807"),
         [](mpfr_ptr r) {
             // Near the limits the quotient is about 1 - 0.3679 = 0.632, because P and Q have
             // opposite signs. LONG_MIN and LONG_MAX have to equal the limits written in the text,
             // so long must have 64 bits.
             mpfr_set_si(r, -1, MPFR_RNDN), mpfr_exp(r, r, MPFR_RNDN);
             wrap(r, LONG_MIN, LONG_MAX, LONG_MAX, false);
         }},
        {e_taylor("Power : -1 Alternating : \"true\" CoefficientP : -9223372036854775808 CoefficientQ : "
                  "-9223372036854775808 CoefficientD : 9223372036854775807"),
         [](mpfr_ptr r) {
             // Here P and Q are both -2^63, so their contributions add up: the wrapped value is
             // about -1.368, and its reciprocal about -0.731.
             mpfr_set_si(r, -1, MPFR_RNDN), mpfr_exp(r, r, MPFR_RNDN);
             wrap(r, LONG_MIN, LONG_MIN, LONG_MAX, true);
         }},
    };
    for (const ValueCase& c : cases) expect_value(c);
}

// MPFR's own function at the precision of r, so the reference shares no series code with the node.
void set_zeta3(mpfr_ptr r) { mpfr_zeta_ui(r, 3, MPFR_RNDN); }
void set_catalan(mpfr_ptr r) { mpfr_const_catalan(r, MPFR_RNDN); }
// pi / sqrt(radical)
void set_pi_over_root(mpfr_ptr r, unsigned long radical) {
    // The root gets the precision of r, so that it does not limit the accuracy of the quotient.
    MpfrValue root(mpfr_get_prec(r));
    mpfr_sqrt_ui(root, radical, MPFR_RNDN);
    // Overwrites r, which is safe at this point because the precision was read before and the
    // radical is a separate argument.
    mpfr_const_pi(r, MPFR_RNDN);
    mpfr_div(r, r, root, MPFR_RNDN);
}

// The coefficients with which the built-in constants finish each series.
TEST(SeriesNodeValues, BuiltInSeriesWithTheConstantsCoefficientsGiveTheConstants) {
    // The series leave out their leading part, which Q puts back. For SeriesZeta3AZ1 the value is
    // (S + 77) / 64, so S is 64 * 1.2020569 - 77, about -0.068. The two Pi series yield Pi without
    // its square root: 426880 / 13591409 is already 0.031408, close to Pi / sqrt(10005). They need
    // Power -1, as the sum stands in the denominator.
    const std::vector<ValueCase> cases = {
        {internal("SeriesZeta3AZ1", "CoefficientP : 1 CoefficientQ : 77 CoefficientD : 64"), set_zeta3},
        {internal("SeriesZeta3Wedeniwski", "CoefficientP : 1 CoefficientQ : 12463 CoefficientD : 10368"), set_zeta3},
        {internal("SeriesCatalanPilehoodShort", "CoefficientP : 1 CoefficientQ : 0 CoefficientD : 2"), set_catalan},
        {internal("SeriesCatalanPilehoodLong", "CoefficientP : -1 CoefficientQ : 0 CoefficientD : 2"), set_catalan},
        {internal("SeriesCatalanGuillera2008", "CoefficientP : 1 CoefficientQ : 2 CoefficientD : 2"), set_catalan},
        {internal("SeriesCatalanGuillera2019", "CoefficientP : -1 CoefficientQ : 0 CoefficientD : 2"), set_catalan},
        // Pi = 426880 sqrt(10005) / (S + 13591409) and 9801 sqrt(2) / (4 S + 4412).
        {internal("SeriesPiChudnovsky", "Power : -1 CoefficientP : 1 CoefficientQ : 13591409 CoefficientD : 426880"),
         [](mpfr_ptr r) { set_pi_over_root(r, 10005); }},
        {internal("SeriesPiRamanujan", "Power : -1 CoefficientP : 4 CoefficientQ : 4412 CoefficientD : 9801"),
         [](mpfr_ptr r) { set_pi_over_root(r, 2); }},
        // The reciprocal and a wrapper of another sign.
        {internal("SeriesZeta3AZ1", "Power : -1 CoefficientP : 1 CoefficientQ : 77 CoefficientD : 64"),
         [](mpfr_ptr r) { set_zeta3(r), mpfr_ui_div(r, 1, r, MPFR_RNDN); }},
        {internal("SeriesZeta3AZ1",
                  "CoefficientP : -9223372036854775808 CoefficientQ : -9223372036854775808 "
                  "CoefficientD : 9223372036854775807"),
         [](mpfr_ptr r) {
             // S = 64 Zeta(3) - 77
             set_zeta3(r), mpfr_mul_ui(r, r, 64, MPFR_RNDN), mpfr_sub_ui(r, r, 77, MPFR_RNDN);
             // The subtraction before this brings about 76.93 down to -0.068 and so cancels some
             // ten leading bits, which the reference's precision must have to spare.
             wrap(r, LONG_MIN, LONG_MIN, LONG_MAX, false);
         }},
        {internal("SeriesCatalanPilehoodShort", "CoefficientP : -3 CoefficientQ : 5 CoefficientD : 7"),
         [](mpfr_ptr r) {
             // S = 2 G
             set_catalan(r), mpfr_mul_ui(r, r, 2, MPFR_RNDN), wrap(r, -3, 5, 7, false);
         }},
    };
    // The cases are independent; a mismatch in one is recorded and the loop goes on.
    for (const ValueCase& c : cases) expect_value(c);
}

// Natural logarithm of num / den. Both must be positive; for 2 and 3 the result is negative, about
// -0.405.
void set_log(mpfr_ptr r, long num, long den) {
    mpfr_set_si(r, num, MPFR_RNDN);
    // The quotient is rounded at the precision of r before the logarithm is taken, so the error
    // stays near the last bits.
    mpfr_div_si(r, r, den, MPFR_RNDN);
    mpfr_log(r, r, MPFR_RNDN);
}

TEST(SeriesNodeValues, UserSeriesGiveTheirSums) {
    // The sums start at k = 1. A shift of 1 doubles each term, which turns ln 2 into 2 ln 2 = ln
    // 4. For Pi the missing term at k = 0 is 4 - 2/4 - 1/5 - 1/6 = 47/15, which Q = 47 over D = 15
    // restores. The term at k = 1 is 318 / 2457 / 16, about 0.00809, and brings 3.13333 to
    // 3.14142.
    const std::vector<ValueCase> cases = {
        // e - 1 = the sum of 1/k!, wrapped to e.
        {hyperdescent("CoefficientP : 1 CoefficientQ : 1 CoefficientD : 1"), set_e},
        {hyperdescent("Power : -1 CoefficientP : 1 CoefficientQ : 1 CoefficientD : 1"),
         [](mpfr_ptr r) { set_e(r), mpfr_ui_div(r, 1, r, MPFR_RNDN); }},
        // ln 2 = the sum of 1/(k 2^k); alternating, ln(2/3); shifted by 1, 2 ln 2.
        {bbp(kWrap), [](mpfr_ptr r) { set_log(r, 2, 1); }},
        {"{SeriesBinaryBBP : {" + kWrap +
             " Alternating : \"true\" PowerCoef : -1 PowerShift : 0 PolynomialP : [1] PolynomialQ : [0 1]}}",
         [](mpfr_ptr r) { set_log(r, 2, 3); }},
        {bbp(kWrap, "PowerCoef : -1 PowerShift : 1"), [](mpfr_ptr r) { set_log(r, 4, 1); }},
        // Pi = (15 S + 47) / 15, the BBP series from its second term.
        {"{SeriesBinaryBBP : {CoefficientP : 15 CoefficientQ : 47 CoefficientD : 15 Alternating : \"false\" "
         "PowerCoef : -4 PowerShift : 0 PolynomialP : [47 151 120] PolynomialQ : [15 194 712 1024 512]}}",
         [](mpfr_ptr r) { mpfr_const_pi(r, MPFR_RNDN); }},
        {"{SeriesBinaryBBP : {Power : -1 CoefficientP : 15 CoefficientQ : 47 CoefficientD : 15 Alternating : "
         "\"false\" PowerCoef : -4 PowerShift : 0 PolynomialP : [47 151 120] PolynomialQ : [15 194 712 1024 512]}}",
         [](mpfr_ptr r) { mpfr_const_pi(r, MPFR_RNDN), mpfr_ui_div(r, 1, r, MPFR_RNDN); }},
        // J0(2) = 1 + S: the terms (-1)^k / (k!)^2.
        {"{SeriesHyperdescent : {CoefficientP : 1 CoefficientQ : 1 CoefficientD : 1 PolynomialP : [1] "
         "PolynomialQ : [0 0 -1]}}",
         [](mpfr_ptr r) {
             // Q is -x^2, so the product of its values up to k is (-1)^k (k!)^2, sign included.
             // The first term is -1 and the second 1/4; with the 1 added by the wrapper the sum
             // tends to 0.2239.
             mpfr_set_ui(r, 2, MPFR_RNDN);
             mpfr_j0(r, r, MPFR_RNDN);
         }},
        // arctan(1/5) = (1 + S) / 5.
        {"{SeriesHypergeometric : {CoefficientP : 1 CoefficientQ : 1 CoefficientD : 5 PolynomialP : [1] "
         "PolynomialQ : [25 50] PolynomialR : [1 -2]}}",
         [](mpfr_ptr r) {
             // The terms are products of R(j) / Q(j) = (1 - 2j) / (25 (2j + 1)). At k = 1 that is
             // -1/75, and at k = 2 it is 3 / 9375 = 1/3125, which are the second and third terms
             // of the arctangent series after its factor 1/5 is taken out.
             mpfr_set_ui(r, 1, MPFR_RNDN), mpfr_div_ui(r, r, 5, MPFR_RNDN);
             mpfr_atan(r, r, MPFR_RNDN);
         }},
        // Pi / sqrt(10005) = 426880 / (13591409 + S) by Chudnovsky's terms.
        {"{SeriesHypergeometric : {Power : -1 CoefficientP : 1 CoefficientQ : 13591409 CoefficientD : 426880 "
         "PolynomialP : [13591409 545140134] PolynomialQ : [0 0 0 10939058860032000] PolynomialR : [5 -46 108 -72]}}",
         [](mpfr_ptr r) { set_pi_over_root(r, 10005); }},
        // Zeta(3) = (5 S + 5) / 4 by Apery's series.
        {"{SeriesHypergeometric : {CoefficientP : 5 CoefficientQ : 5 CoefficientD : 4 PolynomialP : [1] "
         "PolynomialQ : [2 8 10 4] PolynomialR : [0 0 0 -1]}}",
         set_zeta3},
    };
    // Each formula is loaded from its text again, so these cases exercise the whole path from the
    // keys to the finished number.
    for (const ValueCase& c : cases) expect_value(c);
}

}  // namespace
}  // namespace series_nodes_test
}  // namespace kvp
