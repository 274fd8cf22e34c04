/*
 * Maps constant names and algorithm names to the numbers the program works with, and turns a
 * configuration object into a descriptor of one constant. A key goes through constant_ids to an
 * id, read_constant_object picks a reader by that id, and the reader builds the descriptor, sets
 * its algorithm, then checks and stores an argument if the constant takes one. An algorithm is
 * kept as its index in the constant's table, and keys and names are looked up from that index
 * later. Custom constants go through a reader function that must be registered before such an
 * object is read.
 */
#include "constants/constant_descriptor.h"

#include <cmath>
#include <map>

#include "config/object.h"
#include "core/assertion.h"
#include "core/raise.h"

namespace kvp {

namespace {

// Sizes the key list in constant_key_of_id, so it has to grow together with that list.
constexpr ConstantId constant_count = 11;

// Several spellings may share one id, such as "phi" and "goldenratio", while constant_key_of_id
// gives back a single one. The lookup is case-sensitive. The function-local static is built on
// first use, so the map is ready even for a call made during static initialization.
const std::map<std::string, ConstantId, std::less<>>& constant_ids() {
    static const std::map<std::string, ConstantId, std::less<>> ids = {
        {"sqrt", constant_sqrt},       {"phi", constant_goldenratio},   {"goldenratio", constant_goldenratio},
        {"e", constant_e},             {"pi", constant_pi},             {"log", constant_log},
        {"apery", constant_zeta3},     {"zeta3", constant_zeta3},       {"zeta(3)", constant_zeta3},
        {"catalan", constant_catalan}, {"lemniscate", constant_lemniscate}, {"gamma", constant_gamma},
        {"brent", constant_brent},     {"custom", constant_custom},
    };
    return ids;
}

// The position in each of these tables is the value stored in `algorithm`, and algorithm_index_of
// also accepts it as text. Reordering entries would change what a stored number means.
constexpr AlgorithmEntry newton_algorithms[] = {{"newton", "Newton's Method"}};
constexpr AlgorithmEntry e_algorithms[] = {
    {"exp(1)", "Taylor Series of exp(1)"},
    {"exp(-1)", "Taylor Series of exp(-1)"},
};
constexpr AlgorithmEntry pi_algorithms[] = {
    {"chudnovsky", "Chudnovsky (1988)"},
    {"ramanujan", "Ramanujan (1910)"},
    {"chudnovsky-reduced", "Chudnovsky (1988) (reduced memory)"},
    {"ramanujan-reduced", "Ramanujan (1910) (reduced memory)"},
};
// The log names carry the term count of their formula; see algorithm_name.
constexpr AlgorithmEntry log_algorithms[] = {
    {"machin-primary", "Primary Machin-like Formula"},
    {"machin-secondary", "Secondary Machin-like Formula"},
};
constexpr AlgorithmEntry zeta3_algorithms[] = {
    {"wedeniwski", "Wedeniwski (1998)"},
    {"az", "Amdeberhan-Zeilberger (1997)"},
};
constexpr AlgorithmEntry lemniscate_algorithms[] = {
    {"agm-pi", "AGM-Pi"},
    {"gauss", "Gauss Formula"},
    {"sebah", "Sebah's formula"},
};
constexpr AlgorithmEntry catalan_algorithms[] = {
    {"pilehrood-short", "Pilehrood (2010-short)"}, {"guillera2019", "Guillera (2019)"},
    {"pilehrood-long", "Pilehrood (2010-long)"},   {"guillera2008", "Guillera (2008)"},
    {"lupas", "Lupas (2000)"},                     {"huvent", "Huvent (2006)"},
};
// The gamma names carry the series parameter; see algorithm_name.
constexpr AlgorithmEntry gamma_algorithms[] = {
    {"brent-refined", "Brent-McMillan with Refinement"},
    {"brent-original", "Brent-McMillan"},
};

// Index 0 shows an exponent one lower than k: k = 10 reads " ( n = 2^9 )" there and " ( n = 2^10
// )" in the other form. The widening cast comes before the subtraction, so k = 0 would give -1
// instead of wrapping to 4294967295.
std::string gamma_algorithm_name(int32_t algorithm, uint32_t k) {
    if (algorithm == 0) {
        return gamma_algorithms[0].name + brent_parameter_text(static_cast<int64_t>(k) - 1);
    }
    return gamma_algorithms[1].name + brent_parameter_text(k);
}

// Rounds the floating-point root to the nearest integer and squares it again in integers, so an
// inexact root cannot make a non-square pass. For 16 the root gives 4, and 4 * 4 matches; for 15
// the root 3.87 also rounds to 4, but 16 differs from 15.
bool is_perfect_square(uint64_t n) {
    const auto s = static_cast<uint64_t>(std::sqrt(static_cast<double>(n)) + 0.5);
    return s * s == n;
}

[[noreturn]] void throw_out_of_range(int64_t value, const char* suffix) {
    throw_invalid_parameters("", std::to_string(value) + suffix);
}

}  // namespace

// Indexes the list directly, without a range test, so id must lie below constant_count and the
// strings must stand in the order of the id values.
const std::string& constant_key_of_id(ConstantId id) {
    static const std::string keys[constant_count] = {
        "sqrt", "goldenratio", "e", "pi", "log", "zeta3", "catalan", "lemniscate", "gamma", "brent", "custom",
    };
    return keys[id];
}

ConstantId constant_id_of_key(const std::string& key) {
    const auto& ids = constant_ids();
    const auto found = ids.find(key);
    if (found == ids.end()) {
        throw_invalid_parameters("", "Invalid Constant: " + key);
    }
    return found->second;
}

std::string brent_parameter_text(int64_t x) { return " ( n = 2^" + std::to_string(x) + " )"; }

// --- built-in constants ---------------------------------------------------

int32_t BuiltinConstant::algorithm_index_of(const std::string& text) const {
    // The text may be a key or the plain decimal index: "ramanujan" and "1" both give 1 for pi.
    // Whole strings are compared, so "01" matches neither.
    const auto table = algorithms();
    for (size_t i = 0; i < table.size(); i++) {
        if (text == table[i].key || text == std::to_string(i)) {
            return static_cast<int32_t>(i);
        }
    }
    throw_invalid_parameters("", "Invalid Algorithm: " + text);
}

std::string BuiltinConstant::algorithm_key() const { return algorithms()[algorithm].key; }

std::string BuiltinConstant::algorithm_name() const { return algorithms()[algorithm].name; }

void BuiltinConstant::set_algorithm(const std::string& text) { algorithm = algorithm_index_of(text); }

// Writes the entries that the readers below look up, with the algorithm as its key rather than its
// index. The "Constant" entry that read_constant_object also needs is not added here.
std::unique_ptr<Object> BuiltinConstant::write_constant() const {
    auto object = Object::create();
    if (has_argument()) {
        object->add_integer("Argument", argument_value());
    }
    object->add_string("Algorithm", algorithm_key());
    return object;
}

// short_name is pasted into a member function body, so it may use fields of the class: a
// SqrtConstant with argument 2 yields "Sqrt(2)".
#define KVP_BUILTIN_CONSTANT(Class, id_value, color_letter, short_name, table)            \
    ConstantId Class::id() const { return id_value; }                                    \
    char Class::color() const { return color_letter; }                                   \
    std::string Class::name_short() const { return short_name; }                         \
    std::span<const AlgorithmEntry> Class::algorithms() const { return table; }

KVP_BUILTIN_CONSTANT(SqrtConstant, constant_sqrt, 'P', "Sqrt(" + std::to_string(argument) + ")", newton_algorithms)
KVP_BUILTIN_CONSTANT(GoldenRatioConstant, constant_goldenratio, 'P', "Golden Ratio", newton_algorithms)
KVP_BUILTIN_CONSTANT(EConstant, constant_e, 'P', "e", e_algorithms)
KVP_BUILTIN_CONSTANT(PiConstant, constant_pi, 'G', "Pi", pi_algorithms)
KVP_BUILTIN_CONSTANT(LogConstant, constant_log, 'G', "Log(" + std::to_string(argument) + ")", log_algorithms)
KVP_BUILTIN_CONSTANT(Zeta3Constant, constant_zeta3, 'G', "Zeta(3)", zeta3_algorithms)
KVP_BUILTIN_CONSTANT(CatalanConstant, constant_catalan, 'G', "Catalan", catalan_algorithms)
KVP_BUILTIN_CONSTANT(LemniscateConstant, constant_lemniscate, 'G', "Lemniscate", lemniscate_algorithms)
KVP_BUILTIN_CONSTANT(EulerGammaConstant, constant_gamma, 'B', "Euler's Constant", gamma_algorithms)
KVP_BUILTIN_CONSTANT(EulerGammaOverrideConstant, constant_brent, 'B', "Euler's Constant", gamma_algorithms)

#undef KVP_BUILTIN_CONSTANT

std::string LogConstant::algorithm_name() const {
    const uint64_t terms = algorithm == 0 ? primary_formula.count : secondary_formula.count;
    return std::string(log_algorithms[algorithm].name) + " (" + std::to_string(terms) + " terms)";
}

std::string Zeta3Constant::name_long() const { return "Zeta(3) - Apery's Constant"; }
std::string CatalanConstant::name_long() const { return "Catalan's Constant"; }
std::string LemniscateConstant::name_long() const { return "Lemniscate Constant"; }
std::string EulerGammaConstant::name_long() const { return "Euler-Mascheroni Constant"; }
std::string EulerGammaOverrideConstant::name_long() const { return "Euler-Mascheroni Constant (parameter override)"; }

std::string EulerGammaConstant::algorithm_name() const { return gamma_algorithm_name(algorithm, k); }
std::string EulerGammaOverrideConstant::algorithm_name() const { return gamma_algorithm_name(algorithm, k); }

// --- reading ----------------------------------------------------------------

namespace {

int64_t read_argument(const Object& object) { return object.get("Argument").expect_integer("").value(); }

// Serves the constants whose configuration holds no argument. If set_algorithm throws, the
// unique_ptr destroys the half-built descriptor.
template <class Class>
std::unique_ptr<ConstantDescriptor> read_plain(const Object& object) {
    auto constant = std::make_unique<Class>();
    constant->set_algorithm(object.get_string("Algorithm"));
    return constant;
}

// The algorithm is looked up before the argument is checked, so a bad key
// is reported first.
std::unique_ptr<ConstantDescriptor> read_sqrt(const Object& object) {
    const int64_t n = read_argument(object);
    auto constant = std::make_unique<SqrtConstant>();
    constant->set_algorithm(object.get_string("Algorithm"));
    // The range test has to come before the cast to unsigned, which would turn a negative n into a
    // huge positive one. The value 1 passes here but is a perfect square, so 2 is the smallest
    // accepted argument.
    if (n < 1) {
        throw_out_of_range(n, " is out of range.");
    }
    if (is_perfect_square(static_cast<uint64_t>(n))) {
        throw_out_of_range(n, " is a perfect square.");
    }
    constant->argument = static_cast<uint64_t>(n);
    return constant;
}

std::unique_ptr<ConstantDescriptor> read_log(const Object& object) {
    const int64_t n = read_argument(object);
    auto constant = std::make_unique<LogConstant>();
    constant->set_algorithm(object.get_string("Algorithm"));
    if (n < 2 || n > 2147483647) {
        throw_out_of_range(n, " is out of range.");
    }
    constant->argument = static_cast<uint64_t>(n);
    return constant;
}

std::unique_ptr<ConstantDescriptor> read_brent(const Object& object) {
    const int64_t k = read_argument(object);
    auto constant = std::make_unique<EulerGammaOverrideConstant>();
    constant->set_algorithm(object.get_string("Algorithm"));
    // Tested at 64 bits, before the narrowing below: 4294967297 would otherwise become 1 and be
    // accepted.
    if (k < 1 || k > 63) {
        throw_out_of_range(k, " is a out of range.");
    }
    constant->k = static_cast<uint32_t>(k);
    return constant;
}

// Null until set_custom_constant_reader is called; one pointer serves the whole process.
CustomConstantReader custom_constant_reader = nullptr;

}  // namespace

void set_custom_constant_reader(CustomConstantReader reader) { custom_constant_reader = reader; }

std::pair<ConstantId, std::unique_ptr<ConstantDescriptor>> read_constant_object(const ConfigNode& node) {
    const Object& object = node.expect_object("Constant");
    const ConstantId id = constant_id_of_key(object.get_string("Constant"));
    std::unique_ptr<ConstantDescriptor> constant;
    switch (id) {
        case constant_sqrt: constant = read_sqrt(object); break;
        case constant_goldenratio: constant = read_plain<GoldenRatioConstant>(object); break;
        case constant_e: constant = read_plain<EConstant>(object); break;
        case constant_pi: constant = read_plain<PiConstant>(object); break;
        case constant_log: constant = read_log(object); break;
        case constant_zeta3: constant = read_plain<Zeta3Constant>(object); break;
        case constant_catalan: constant = read_plain<CatalanConstant>(object); break;
        case constant_lemniscate: constant = read_plain<LemniscateConstant>(object); break;
        case constant_gamma: constant = read_plain<EulerGammaConstant>(object); break;
        case constant_brent: constant = read_brent(object); break;
        case constant_custom:
            if (custom_constant_reader == nullptr)
                assertion_failure("read_constant_object()", "No reader of custom constants", "");
            constant = custom_constant_reader(object);
            break;
        // constant_ids yields no id without a case above, so this is reached only if an id is
        // added to the map but not to this switch.
        default: throw_invalid_parameters("", "Invalid constant token.");
    }
    return {id, std::move(constant)};
}

}  // namespace kvp
