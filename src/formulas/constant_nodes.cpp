/*
 * Turns configuration objects for mathematical constants into validated formula nodes, and builds
 * evaluators from those nodes. Each constructor does all the checking and throws on a bad setting,
 * so a finished node holds only values in range. The make_evaluator methods then forward the
 * stored fields without testing them again, and rely on the constructors' bounds when they cast
 * arguments to unsigned.
 */
#include "formulas/constant_nodes.h"

#include <cstdint>
#include <limits>
#include <string>

#include "config/object.h"
#include "constants/pi/pi_evaluator.h"
#include "constants/series/constant_node_evaluators.h"
#include "constants/zeta3/zeta3_catalan_evaluators.h"
#include "core/raise.h"

namespace kvp::Formulas {

namespace {

// The value is compared at 64 bits and narrowed only afterwards, so 4294967297 is refused instead
// of being cut down to 1.
int32_t read_constant_power(const Object& object, const char* function) {
    const int64_t power = get_or_default(object, "Power", 1);
    if (power != 1 && power != -1) throw_invalid_parameters(function, "Power must be 1 or -1.");
    return static_cast<int32_t>(power);
}

// True for `first` (the default), false for `second`; the names match
// exactly, letter case included.
bool read_constant_algorithm(const Object& object, const char* function, const char* first, const char* second) {
    const std::string name = object.get_string_or("Algorithm", first);
    if (name == first) return true;
    if (name == second) return false;
    // No return follows, so this relies on throw_invalid_parameters not coming back.
    throw_invalid_parameters(function, std::string("Algorithm must be \"") + first + "\" or \"" + second + "\".");
}

// Supplies no default, unlike the readers of Power and Coefficient, and checks no range: the
// caller must bound the result before using it.
int64_t read_required_integer(const Object& object, const char* key) {
    return object.get(key).expect_integer("").value();
}

// The series' finishing coefficient x c must be a signed word whose
// magnitude is one too: 0 would make the reciprocal a division by zero.
int64_t read_term_coefficient(const Object& object, const char* function, int64_t x) {
    const int64_t c = get_or_default(object, "Coefficient", 1);
    if (c == 0) throw_invalid_parameters(function, "Coefficient must not be 0.");
    int64_t product;
    // The minimum needs its own test because it does not overflow, yet its magnitude, 2^63, has no
    // signed form. With x = 2, a coefficient of -4611686018427387904 gives exactly that and is
    // refused, while -4611686018427387903 passes.
    if (__builtin_mul_overflow(x, c, &product) || product == std::numeric_limits<int64_t>::min()) {
        throw_invalid_parameters(function, "x * Coefficient doesn't fit into a machine word: " + std::to_string(x) +
                                               " * " + std::to_string(c));
    }
    // The product serves only the check; the evaluators receive x and the coefficient separately.
    return c;
}

// x^4 fits a word exactly for these.
constexpr int64_t kArcSinlemnMax = 65535;
// x^2 fits a word exactly for these.
constexpr int64_t kArcCothMax = 4294967295;

// These labels go into error reports only; the key checks use the plain names without arguments.
constexpr const char* kArcSinlemnName = "ArcSinlemn(x/y)";
constexpr const char* kArcCothName = "ArcCoth(x)";

void check_arcsinlemn_argument(int64_t v, const char* which) {
    if (v < 1) throw_invalid_parameters(kArcSinlemnName, "Argument for ArcSinlemn is invalid: " + std::to_string(v));
    // The word meant here is unsigned: 65535^4 lies below 2^64 but above the signed maximum, and
    // 65536^4 is exactly 2^64.
    if (v > kArcSinlemnMax) {
        throw_invalid_parameters(kArcSinlemnName,
                                 std::string(which) + "^4 doesn't fit into a machine word: " + std::to_string(v));
    }
}

}  // namespace

PiNode::PiNode(FormulaNode* parent, const ConfigNode& value) : FormulaNode(parent) {
    const Object& object = value.expect_object("Pi");
    object.check_keys("Pi", {"Power", "Algorithm"});
    power = read_constant_power(object, "Pi");
    chudnovsky = read_constant_algorithm(object, "Pi", "chudnovsky", "ramanujan");
}

// The node keeps no evaluation state, so each call yields a new, independent evaluator owned by
// the caller.
std::unique_ptr<FormulaEvaluatorB> PiNode::make_evaluator_b(uint64_t n, uint64_t tds) const {
    return std::make_unique<PiEvaluatorB>(chudnovsky, power, n, tds);
}

std::unique_ptr<FormulaEvaluatorS> PiNode::make_evaluator_s(const SwapContext& context, uint64_t n) const {
    return std::make_unique<PiEvaluatorS>(context, chudnovsky, power, n);
}

Zeta3Node::Zeta3Node(FormulaNode* parent, const ConfigNode& value) : FormulaNode(parent) {
    const Object& object = value.expect_object("Zeta3");
    object.check_keys("Zeta3", {"Power", "Algorithm"});
    power = read_constant_power(object, "Zeta3");
    wedeniwski = read_constant_algorithm(object, "Zeta3", "wedeniwski", "az");
}

std::unique_ptr<FormulaEvaluatorB> Zeta3Node::make_evaluator_b(uint64_t n, uint64_t tds) const {
    // The algorithm flag comes before the power here, while the ArcSinlemn and ArcCoth evaluators
    // take the power first. bool and int32_t convert to each other implicitly, so the compiler may
    // not catch swapped arguments.
    return std::make_unique<Zeta3EvaluatorB>(wedeniwski, power, n, tds);
}

std::unique_ptr<FormulaEvaluatorS> Zeta3Node::make_evaluator_s(const SwapContext& context, uint64_t n) const {
    return std::make_unique<Zeta3EvaluatorS>(context, wedeniwski, power, n);
}

CatalanNode::CatalanNode(FormulaNode* parent, const ConfigNode& value) : FormulaNode(parent) {
    const Object& object = value.expect_object("Catalan");
    object.check_keys("Catalan", {"Power", "Algorithm"});
    power = read_constant_power(object, "Catalan");
    // True selects "pilehrood-short", which also applies when the key is absent.
    short_form = read_constant_algorithm(object, "Catalan", "pilehrood-short", "pilehrood-long");
}

std::unique_ptr<FormulaEvaluatorB> CatalanNode::make_evaluator_b(uint64_t n, uint64_t tds) const {
    return std::make_unique<CatalanEvaluatorB>(short_form, power, n, tds);
}

std::unique_ptr<FormulaEvaluatorS> CatalanNode::make_evaluator_s(const SwapContext& context, uint64_t n) const {
    return std::make_unique<CatalanEvaluatorS>(context, short_form, power, n);
}

// x and y are each bounded to 1..65535 before they are compared, so the division and the products
// 4 * x and 3 * y below can neither divide by zero nor overflow.
ArcSinlemn::ArcSinlemn(FormulaNode* parent, const ConfigNode& value) : FormulaNode(parent) {
    const Object& object = value.expect_object("ArcSinlemn");
    object.check_keys("ArcSinlemn", {"Power", "Coefficient", "x", "y"});
    x = read_required_integer(object, "x");
    check_arcsinlemn_argument(x, "x");
    y = read_required_integer(object, "y");
    check_arcsinlemn_argument(y, "y");
    if (x >= y) throw_invalid_parameters(kArcSinlemnName, "x must be less than y or series won't converge.");
    // This catches only the steepest ratios, and the integer test below sets the real limit. 19/20
    // stops here; 15/16 equals 0.9375 exactly, passes, and is refused below since 60 > 48; 3/4 is
    // accepted because 12 > 12 is false.
    if (static_cast<double>(x) / static_cast<double>(y) > 0.9375) {
        throw_invalid_parameters(kArcSinlemnName, "x/y is too close to 1.0. Series converges too slowly.");
    }
    // The series refuses the rest when it is built; say so while loading.
    if (4 * x > 3 * y) throw_invalid_parameters(kArcSinlemnName, "x/y must be at most 3/4 or series converges too slowly.");
    // Needs the checked x: as x is at least 1, the product can be zero only if the coefficient is.
    coefficient = read_term_coefficient(object, kArcSinlemnName, x);
    power = read_constant_power(object, kArcSinlemnName);
}

std::unique_ptr<FormulaEvaluatorB> ArcSinlemn::make_evaluator_b(uint64_t n, uint64_t tds) const {
    // The casts keep the values because both arguments are known to be positive; the coefficient
    // stays signed since it may be negative.
    return std::make_unique<ArcSinlemnNodeEvaluatorB>(power, static_cast<uint64_t>(x), static_cast<uint64_t>(y),
                                                      coefficient, n, tds);
}

std::unique_ptr<FormulaEvaluatorS> ArcSinlemn::make_evaluator_s(const SwapContext& context, uint64_t n) const {
    return std::make_unique<ArcSinlemnNodeEvaluatorS>(context, power, static_cast<uint64_t>(x),
                                                      static_cast<uint64_t>(y), coefficient, n);
}

ArcCoth::ArcCoth(FormulaNode* parent, const ConfigNode& value) : FormulaNode(parent) {
    const Object& object = value.expect_object("ArcCoth");
    object.check_keys("ArcCoth", {"Power", "Coefficient", "x"});
    x = read_required_integer(object, "x");
    // At x = 1 the inverse hyperbolic cotangent is infinite and its series diverges, so 2 is the
    // smallest usable integer.
    if (x < 2) throw_invalid_parameters(kArcCothName, "Argument must be greater than 1: x = " + std::to_string(x));
    // 4294967295 squared is 18446744065119617025, just under 2^64; the next integer squared is
    // 2^64 itself.
    if (x > kArcCothMax) throw_invalid_parameters(kArcCothName, "Argument is too large: x = " + std::to_string(x));
    // The larger x is, the less room remains: at x = 4294967295 the coefficient may reach
    // 2147483648 in magnitude, and one more overflows.
    coefficient = read_term_coefficient(object, kArcCothName, x);
    power = read_constant_power(object, kArcCothName);
}

std::unique_ptr<FormulaEvaluatorB> ArcCoth::make_evaluator_b(uint64_t n, uint64_t tds) const {
    return std::make_unique<ArcCothNodeEvaluatorB>(power, static_cast<uint64_t>(x), coefficient, n, tds);
}

std::unique_ptr<FormulaEvaluatorS> ArcCoth::make_evaluator_s(const SwapContext& context, uint64_t n) const {
    return std::make_unique<ArcCothNodeEvaluatorS>(context, power, static_cast<uint64_t>(x), coefficient, n);
}

}  // namespace kvp::Formulas
