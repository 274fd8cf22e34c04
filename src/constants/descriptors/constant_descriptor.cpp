/*
 * Describes each constant from the moment it is chosen to the building of the object that computes
 * it. A descriptor comes from make_default_constant or read_constant_object; its argument is set
 * by a prompt, by command-line text or by the configuration reader, its algorithm by menu or by
 * key. The algorithm is an index, and tables, menus and the make_ram_algorithm and
 * make_swap_algorithm methods rely on one shared order. set_precision has to run before those two,
 * because they pass on precision_words and, for logarithms and gamma, values derived from it.
 * Custom constants need their reader and maker registered first.
 */
#include "constants/descriptors/constant_descriptor.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>

#include "config/object.h"
#include "constants/algorithms/constant_algorithm.h"
#include "constants/gamma/brent_mcmillan.h"
#include "core/assertion.h"
#include "core/console.h"
#include "core/console_input.h"
#include "core/console_printers.h"
#include "core/fatal.h"
#include "core/raise.h"
#include "core/text_format.h"
#include "numbers/dd_parse.h"
#include "series/planning/brent_series.h"

namespace kvp {

namespace {

// Accepts aliases beside the canonical keys, so three spellings lead to constant_zeta3.
// constant_key_list walks this same map, which means a new alias shows up in the error text of
// constant_id_from_key without further work.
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

// The index in each table below is what `algorithm` holds. The same order is repeated in the menu
// arrays and in the switches that build algorithm objects, so an entry inserted in the middle has
// to be inserted at the same place in all of them.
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

// The refined form is named with k - 1, matching the offset that gamma_algorithm_known plans with.
// For k = 14 index 0 reads " ( n = 2^13 )" and index 1 " ( n = 2^14 )". Any index other than 0
// gets the second name.
std::string gamma_algorithm_name(int32_t algorithm, uint32_t k) {
    if (algorithm == 0) {
        return gamma_algorithms[0].name + brent_parameter_text(static_cast<int64_t>(k) - 1);
    }
    return gamma_algorithms[1].name + brent_parameter_text(k);
}

// The final comparison is exact integer arithmetic; the double only proposes a candidate. Adding
// 0.5 before truncation matters when a root comes out slightly low: 2.9999 becomes 3 and not 2.
// With n = 10 the candidate is 3, and 9 differs from 10.
bool is_perfect_square(uint64_t n) {
    const auto s = static_cast<uint64_t>(std::sqrt(static_cast<double>(n)) + 0.5);
    return s * s == n;
}

// The suffix brings its own leading space, as the number is joined to it directly.
[[noreturn]] void throw_out_of_range(int64_t value, const char* suffix) {
    throw_invalid_parameters("", std::to_string(value) + suffix);
}

// The "Argument" of a configuration object is a signed 64-bit integer: a
// larger n could be computed but not written back, so it is out of range.
constexpr uint64_t sqrt_argument_limit = std::numeric_limits<int64_t>::max();

// The parameter text of a command-line constant: an optional '-', then
// digits and nothing else. Every refusal says what is wrong, then the valid
// range ("Valid arguments: <low> to <high>"): an empty text "Argument
// missing.", any other text that is not so "Invalid Parameter: <text>" and
// "It is not a whole number.", a negative value and one below `low`
// `too_small`, one above `high` "<value> is out of range.". A run too long
// for 64 bits is out of range as it stands, never wrapped into another value.
// A range that a run narrows says so after it (`narrowed`).
[[noreturn]] void refuse_parameter(const std::string& what, uint64_t low, uint64_t high, const char* narrowed) {
    // The range goes on a second line, so `what` needs no range of its own. With low 1 and high 63
    // that line starts "Valid arguments: 1 to 63", followed directly by `narrowed`, which must
    // bring its own punctuation.
    throw_invalid_parameters("", what + "\nValid arguments: " + to_string_commas(low) + " to " +
                                     to_string_commas(high) + narrowed);
}

uint64_t parse_parameter_value(const std::string& text, uint64_t low, uint64_t high, const char* too_small,
                               const char* narrowed = "") {
    // Calling this ends the parse, because refuse_parameter never returns. The steps below depend
    // on it: text[0] is read only once the text is known not to be empty.
    const auto refuse = [&](const std::string& what) { refuse_parameter(what, low, high, narrowed); };
    if (text.empty()) refuse("Argument missing.");
    // The sign is only remembered here, so that "-x" is reported as no number while "-5" and "-0"
    // are refused as too small.
    const bool negative = text[0] == '-';
    const size_t first = negative ? 1 : 0;
    const auto is_digit = [&](size_t i) { return i < text.size() && text[i] >= '0' && text[i] <= '9'; };
    size_t end = first;
    uint64_t value = 0;
    bool overflow = false;
    for (; is_digit(end); end++) {
        const uint64_t digit = static_cast<uint64_t>(text[end] - '0');
        // Once overflow is set, the short circuit stops the arithmetic and value no longer means
        // anything, but the loop goes on to find where the digits end. For 18446744073709551616
        // the multiplication still fits, giving 18446744073709551610, and adding the last 6 passes
        // the 64-bit limit. Text such as that number followed by "x" is therefore still reported
        // as not being a whole number.
        overflow = overflow || __builtin_mul_overflow(value, 10, &value) || __builtin_add_overflow(value, digit, &value);
    }
    // A number with more after it is no number: "2.5" must not become 2.
    if (end == first || end != text.size()) refuse("Invalid Parameter: " + text + "\nIt is not a whole number.");
    // Any negative value lies below every lower bound.
    if (negative || (!overflow && value < low)) refuse(too_small);
    // overflow has to be asked as well, since a wrapped value could fall inside the range.
    if (overflow || value > high) {
        // Leading zeros are dropped from the message but the last digit is kept: "0064" is
        // reported as "64 is out of range." The digits come from the text because value is
        // meaningless after an overflow.
        size_t start = first;
        while (start + 1 < end && text[start] == '0') start++;
        refuse(text.substr(start, end - start) + " is out of range.");
    }
    return value;
}

}  // namespace

// Gives the canonical key of an id, never an alias. There is no bounds test: id must be below
// constant_count, and the strings must follow the order of the id values.
const std::string& constant_key_from_id(ConstantId id) {
    static const std::string keys[constant_count] = {
        "sqrt", "goldenratio", "e", "pi", "log", "zeta3", "catalan", "lemniscate", "gamma", "brent", "custom",
    };
    return keys[id];
}

// An unknown key is answered with the whole list of accepted spellings. The match is exact, so
// "Pi" is refused where "pi" is accepted.
ConstantId constant_id_from_key(const std::string& key) {
    const auto& ids = constant_ids();
    const auto found = ids.find(key);
    if (found == ids.end()) {
        throw_invalid_parameters("", "Invalid Constant: " + key + "\nValid constants: " +
                                         join_texts(constant_key_list()));
    }
    return found->second;
}

std::vector<std::string> constant_key_list() {
    // By id, each id's canonical key before its aliases.
    std::vector<std::string> keys;
    // Aliases of one id follow in the map's sorted order: constant_zeta3 contributes "zeta3", then
    // "apery", then "zeta(3)". The test against the canonical key keeps it from being listed
    // twice, since the map holds that key too.
    for (ConstantId id = 0; id < constant_count; id++) {
        keys.push_back(constant_key_from_id(id));
        for (const auto& [key, of] : constant_ids()) {
            if (of == id && key != constant_key_from_id(id)) keys.push_back(key);
        }
    }
    return keys;
}

// Default for constants without a parameter: an empty text is accepted and changes nothing,
// anything else is refused. The overrides for square root, logarithm and the gamma override treat
// an empty text the other way and raise "Argument missing."
void ConstantDescriptor::parse_parameter(const std::string& text) {
    if (text.empty()) return;
    throw_invalid_parameters("", "Invalid Parameter: " + key() + ":" + text + "\nThe constant " + key() +
                                     " takes no parameter.");
}

// --- built-in constants ---------------------------------------------------

int32_t BuiltinConstant::algorithm_index_from_key(const std::string& text) const {
    // Accepts a key or its decimal index, so for the lemniscate "gauss" and "1" both give 1. The
    // index is compared as text, which rules out forms such as "+1" or "01".
    const auto table = algorithms();
    for (size_t i = 0; i < table.size(); i++) {
        if (text == table[i].key || text == std::to_string(i)) {
            return static_cast<int32_t>(i);
        }
    }
    // Built only on failure; each entry shows both accepted forms, such as "gauss (1)".
    std::vector<std::string> valid;
    for (size_t i = 0; i < table.size(); i++) {
        valid.push_back(std::string(table[i].key) + " (" + std::to_string(i) + ")");
    }
    throw_invalid_parameters("", "Invalid Algorithm: " + text + "\nValid algorithms of " + key() + ": " +
                                     join_texts(valid));
}

std::string BuiltinConstant::algorithm_key() const { return algorithms()[algorithm].key; }

std::string BuiltinConstant::algorithm_name() const { return algorithms()[algorithm].name; }

// The lookup raises before anything is assigned, so a refused text leaves the previous choice in
// place.
void BuiltinConstant::set_algorithm(const std::string& text) { algorithm = algorithm_index_from_key(text); }

std::unique_ptr<Object> make_constant_object(const std::string& comment) {
    return std::make_unique<Object>(comment);
}

// Stores the algorithm by key, so the written object does not depend on the table order. The
// "Constant" entry that read_constant_object looks for is not among the entries added here.
std::unique_ptr<Object> BuiltinConstant::write_constant() const {
    auto object = make_constant_object("Constant");
    if (has_argument()) {
        object->add_integer("Argument", argument_value());
    }
    object->add_string("Algorithm", algorithm_key());
    return object;
}

// Defines the small accessors that differ between the built-in constants only in their values.
// short_name is an expression evaluated inside the member function, so it may read fields:
// LogConstant with argument 10 gives "Log(10)". The table must be an array with static storage,
// because algorithms() returns a span over it.
#define KVP_BUILTIN_CONSTANT(Class, id_value, menu, color_letter, short_name, table)      \
    ConstantId Class::id() const { return id_value; }                                    \
    const char* Class::menu_id() const { return menu; }                                  \
    char Class::color() const { return color_letter; }                                   \
    std::string Class::name_short() const { return short_name; }                         \
    std::span<const AlgorithmEntry> Class::algorithms() const { return table; }

KVP_BUILTIN_CONSTANT(SqrtConstant, constant_sqrt, "Menu-Sqrt-Algorithms", 'P', "Sqrt(" + std::to_string(argument) + ")", newton_algorithms)
KVP_BUILTIN_CONSTANT(GoldenRatioConstant, constant_goldenratio, "Menu-Goldenratio-Algorithms", 'P', "Golden Ratio", newton_algorithms)
KVP_BUILTIN_CONSTANT(EConstant, constant_e, "Menu-E-Algorithms", 'P', "e", e_algorithms)
KVP_BUILTIN_CONSTANT(PiConstant, constant_pi, "Menu-Pi-Algorithms", 'G', "Pi", pi_algorithms)
KVP_BUILTIN_CONSTANT(LogConstant, constant_log, "Menu-Log-Algorithms", 'G', "Log(" + std::to_string(argument) + ")", log_algorithms)
KVP_BUILTIN_CONSTANT(Zeta3Constant, constant_zeta3, "Menu-Zeta3-Algorithms", 'G', "Zeta(3)", zeta3_algorithms)
KVP_BUILTIN_CONSTANT(CatalanConstant, constant_catalan, "Menu-Catalan-Algorithms", 'G', "Catalan", catalan_algorithms)
KVP_BUILTIN_CONSTANT(LemniscateConstant, constant_lemniscate, "Menu-Lemniscate-Algorithms", 'G', "Lemniscate", lemniscate_algorithms)
KVP_BUILTIN_CONSTANT(EulerGammaConstant, constant_gamma, "Menu-Brent-Algorithms", 'B', "Euler's Constant", gamma_algorithms)
KVP_BUILTIN_CONSTANT(EulerGammaOverrideConstant, constant_brent, "Menu-Brent-Algorithms", 'B', "Euler's Constant", gamma_algorithms)

#undef KVP_BUILTIN_CONSTANT

std::string LogConstant::algorithm_name() const {
    // The term count is known only after set_formulas has run. read_log stores just the argument,
    // so for a descriptor read from a configuration it is set_precision that brings the formulas
    // up to date.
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

// --- parameters ---------------------------------------------------------------

bool SqrtConstant::prompt_parameter() {
    // Repeats until the number is not a perfect square; 4 or 9 leads to another question. The
    // argument is stored before the test, so a rejected square stays in it until the next answer
    // replaces it.
    for (;;) {
        Console::println();
        Console::print("Square Root of n\n");
        const uint64_t n = Console::scan_int_range("n = ", 2, sqrt_argument_limit, 'T');
        argument = n;
        Console::println();
        if (!is_perfect_square(n)) return true;
        Console::println_color("This number is a perfect square.", 'Y');
        Console::println_color("Please choose something more interesting :)", 'Y');
        Console::set_color('w');
    }
}

void SqrtConstant::parse_parameter(const std::string& text) {
    // Both checks come before the assignment, so a refused text leaves the former argument
    // unchanged. Starting at 2 excludes 0 and 1, which are squares as well.
    const uint64_t n = parse_parameter_value(text, 2, sqrt_argument_limit, "Argument must be greater than 1.");
    if (is_perfect_square(n)) throw_invalid_parameters("", std::to_string(n) + " is a perfect square.");
    argument = n;
}

namespace {

// Finds both formulas for log(n) at a precision given in words, converted here to nats. A null
// result from derive_log_formulas means success; otherwise it is the error text, which is shown
// before the program is ended through fatal_error, as no usable formula would be left to return.
LogFormulaPair derive_or_end(uint64_t n, uint64_t words) {
    LogFormulaPair pair;
    if (const char* error = derive_log_formulas(pair, n, static_cast<double>(words) * log_nats_per_word)) {
        Console::print_label_value_line("Error", error, ' ');
        Console::println();
        Console::set_color('w');
        fatal_error("Please report this as a bug.");
    }
    return pair;
}

}  // namespace

// Derives into a local pair first and then stores the argument with both formulas, so the three
// always belong together. The formulas depend on precision_words too, which is read as it stands
// at the time of the call.
void LogConstant::set_formulas(uint64_t n) {
    const LogFormulaPair pair = derive_or_end(n, precision_words);
    argument = n;
    primary_formula = pair.primary;
    secondary_formula = pair.secondary;
}

bool LogConstant::prompt_parameter() {
    Console::println();
    Console::println_color("Log(n)", ' ');
    const uint64_t n = Console::scan_int_range("n = ", 2, 2147483647, 'T');
    Console::println();
    // These formulas fit the precision held at this moment; a later set_precision derives them
    // again for the same n.
    set_formulas(n);
    return true;
}

void LogConstant::parse_parameter(const std::string& text) {
    set_formulas(parse_parameter_value(text, 2, 2147483647, "Argument must be greater than 1."));
}

// The new word count must be stored before set_formulas, which reads it; in the other order the
// formulas would be derived for the old precision. This call also supplies the formulas for a
// logarithm read from a configuration, where only the argument was set.
void LogConstant::set_precision(uint64_t words) {
    precision_words = words;
    set_formulas(argument);
}

// Replaces the general menu because its lines are the formulas themselves, which depend on the
// argument and the precision. set_formulas must have run before, as prompt_parameter and
// parse_parameter both see to. The labels 0 and 1 are the indices of log_algorithms.
void LogConstant::algorithm_menu() {
    Console::println_color("Select an Algorithm:\n", ' ');
    Console::print("   0    ", 'w');
    Console::println_color(log_formula_print(argument, primary_formula, precision_words), 'T');
    Console::print("   1    ", 'w');
    Console::println_color(log_formula_print(argument, secondary_formula, precision_words), 'T');
    Console::set_color('w');
    Console::println();
    algorithm = static_cast<int32_t>(Console::scan_int_range("Algorithm: ", 0, 1, 'T'));
}

// --- algorithm menus --------------------------------------------------------

namespace {

// A name with a note is padded in the text itself, so the note lines up.
struct MenuOption {
    const char* name;
    const char* note;     // null: the name alone ends the line
    const char* formula;  // the lemniscate's own line under its option
};

// Both spans point into the constant arrays below, so returning this by value copies no text and
// leaves nothing dangling.
struct AlgorithmMenuText {
    std::span<const MenuOption> options;
    std::span<const char* const> explanation;
};

// Shared by the square root and the golden ratio, which differ only in the explanation printed
// under it.
constexpr MenuOption newton_menu[] = {{"1st order Newton's Method", nullptr, nullptr}};
// Works because sqrt(100*n) is 10 * sqrt(n): sqrt(2) is 1.41421... and sqrt(200) is 14.1421...
constexpr const char* sqrt_explanation[] = {
    "    There are no alternate formulas for square roots. To verify sqrt(n),",
    "    compute sqrt(100*n) instead. The digits will be the same, but shifted",
    "    over by one digit.",
};
// sqrt(125) equals 10 * phi - 5, that is 11.18033... against 16.18033..., so it is the digits
// after the decimal point that agree with those of the golden ratio moved by one place.
constexpr const char* goldenratio_explanation[] = {
    "    There is no alternate formula for Golden Ratio. However, a verification",
    "    can be done by computing sqrt(125) instead. The digits will be the same,",
    "    but shifted over by one digit.",
};
constexpr MenuOption e_menu[] = {
    {"Taylor Series of exp(1)", nullptr, nullptr},
    {"Taylor Series of exp(-1)    ", "(same speed)", nullptr},
};
// Entries 2 and 3 repeat the series of 0 and 1 with less memory. PiConstant relies on this pattern
// when it splits the index into a series and a memory choice.
constexpr MenuOption pi_menu[] = {
    {"Chudnovsky (1988)       ", "(fastest)", nullptr},
    {"Ramanujan (1910)        ", "(~40% slower)", nullptr},
    {"Chudnovsky (1988)       ", "(reduced memory)", nullptr},
    {"Ramanujan (1910)        ", "(reduced memory)", nullptr},
};
constexpr const char* pi_explanation[] = {
    "    Reduced memory algorithms use alternate parameters that require less",
    "    memory at the cost of decreased performance.",
};
constexpr MenuOption zeta3_menu[] = {
    {"Wedeniwski (1998)               ", "(fastest)", nullptr},
    {"Amdeberhan-Zeilberger (1997)    ", "(slightly slower)", nullptr},
};
// The notes and formulas carry a newline of their own on top of the one the line printing adds,
// which sets each formula apart by an empty line. BuiltinConstant::algorithm_menu has to allow for
// this spacing when it closes the list.
constexpr MenuOption lemniscate_menu[] = {
    {"AGM with Pi         ", "(Can be very slow on disk.)\n",
     "            Lemniscate = 2 Pi / AGM(1, sqrt(2))\n"},
    {"Gauss Formula       ", "(2x slower in ram, may be faster on disk)\n",
     "            Lemniscate = 8 * ArcSinlemn(1/2) + 4 * ArcSinLemn(7/23)\n"},
    {"Sebah's Formula     ", "(20% slower than Gauss)\n",
     "            Lemniscate = 8 * ArcSinlemn(2/3) - 4 * ArcSinLemn(7/137)\n"},
};
constexpr MenuOption catalan_menu[] = {
    {"Pilehrood (2010-short)      ", "(fastest)", nullptr},
    {"Guillera (2019)             ", "(1.3x slower)", nullptr},
    {"Pilehrood (2010-long)       ", "(1.5x slower)", nullptr},
    {"Guillera (2008)             ", "(1.8x slower)", nullptr},
    {"Lupas (2000)                ", "(3.8x slower)", nullptr},
    {"Huvent (2006)               ", "(4.3x slower)", nullptr},
};

// The Euler-Mascheroni names depend on k, so they are built per call.
AlgorithmMenuText algorithm_menu_text(ConstantId id) {
    // The logarithm has its own menu, and both gamma constants are handled before this is called,
    // so they need no case. Any other built-in constant must get one: an empty option list would
    // leave algorithm_menu with nothing to number.
    switch (id) {
        case constant_sqrt: return {newton_menu, sqrt_explanation};
        case constant_goldenratio: return {newton_menu, goldenratio_explanation};
        case constant_e: return {e_menu, {}};
        case constant_pi: return {pi_menu, pi_explanation};
        case constant_zeta3: return {zeta3_menu, {}};
        case constant_catalan: return {catalan_menu, {}};
        case constant_lemniscate: return {lemniscate_menu, {}};
        default: return {};
    }
}

void print_menu_label(size_t index) { Console::print("   " + std::to_string(index) + "    ", 'w'); }

}  // namespace

// Fallback for descriptors without a menu: it prints a notice and leaves the choice of algorithm
// alone.
void ConstantDescriptor::algorithm_menu() {
    Console::println_color(not_available_text("The algorithm menu of " + name_short()), ' ');
}

// Prints the numbered options, then the explanation if there is one, and stores the number typed
// in as the algorithm. The number is used as an index into algorithms(), so the options must be
// printed in table order.
void BuiltinConstant::algorithm_menu() {
    Console::println_color("Select an Algorithm:\n", ' ');
    size_t count = 0;
    // Set when the last printed option already ended with an empty line, so that a second one is
    // not added after the list.
    bool options_end_blank = false;
    std::span<const char* const> explanation;
    // These names contain an exponent that changes with the precision or the user's choice, so
    // they are built here and not taken from a constant array.
    if (id() == constant_gamma || id() == constant_brent) {
        for (int32_t index = 0; index < 2; index++) {
            print_menu_label(static_cast<size_t>(index));
            Console::println_color(gamma_algorithm_name(index, series_exponent()), 'T');
        }
        count = 2;
    } else {
        const AlgorithmMenuText text = algorithm_menu_text(id());
        for (const MenuOption& option : text.options) {
            // count serves as the label of this option and, after the loop, as the number of
            // options.
            print_menu_label(count++);
            if (option.note == nullptr) {
                Console::println_color(option.name, 'T');
            } else {
                Console::print(option.name, 'T');
                Console::println_color(option.note, 'Y');
            }
            if (option.formula != nullptr) {
                Console::println_color(option.formula, 'T');
                Console::println();
                options_end_blank = true;
            }
        }
        explanation = text.explanation;
    }
    Console::set_color('w');
    if (!options_end_blank) Console::println();
    if (!explanation.empty()) {
        for (const char* line : explanation) Console::println_color(line, ' ');
        Console::println();
    }
    // The upper bound is the last label: four options for pi allow 0 to 3, a single Newton option
    // just 0. count is unsigned and must be at least 1, or the subtraction would wrap to a huge
    // bound.
    algorithm = static_cast<int32_t>(Console::scan_int_range("Algorithm: ", 0, count - 1, 'T'));
}

bool EulerGammaOverrideConstant::prompt_parameter() {
    Console::println();
    Console::print("n = 2^k\n");
    // The range 1 to 63 is the same one that parse_parameter and read_brent apply. Whether k also
    // suits the precision is tested later, in gamma_algorithm_known.
    k = static_cast<uint32_t>(Console::scan_int_range("k = ", 1, 63, 'T'));
    Console::println();
    return true;
}

void EulerGammaOverrideConstant::parse_parameter(const std::string& text) {
    // Which k meet the target depends on the digits and the algorithm, given
    // after the constant: the run names that range.
    k = static_cast<uint32_t>(parse_parameter_value(
        text, 1, 63, "Argument must be greater than 0.",
        "; each size and algorithm takes a narrower range, which a refused run names"));
}

// Derives k from the precision, replacing any earlier value: the smallest exponent from 2 upward
// whose power of two reaches the bound. For 1000 words the bound is about 11.09 * 1000 + 10 =
// 11100; 2^13 = 8192 is too small and 2^14 = 16384 is enough, so k becomes 14. For 0 words the
// bound is 10 and k is 4.
void EulerGammaConstant::set_precision(uint64_t words) {
    // A quarter of the precision in nats, plus 10; 64 ln 2 parsed once.
    static const DoubleDouble nats_per_word = parse_dd_decimal("44.36141955583649980270285577332330035683");
    // The second field of a DoubleDouble holds the leading part, which is why plain constants are
    // written with 0.0 first. The quarter is exact in binary, so scaling by it adds no rounding
    // error of its own.
    DoubleDouble bound = dd_mul(dd_mul(nats_per_word, DoubleDouble{0.0, 0.25}), dd_from_u64(words));
    bound = dd_add(bound, DoubleDouble{0.0, 10.0});
    precision_words = words;
    uint32_t exponent = 2;
    // The comparison is strict, so a power equal to the bound ends the search. The cap keeps ldexp
    // finite, because 2^1023 is the largest power of two a double can hold.
    while (exponent < 1023 && dd_less(DoubleDouble{0.0, std::ldexp(1.0, static_cast<int>(exponent))}, bound)) {
        exponent++;
    }
    k = exponent;
}

// --- algorithm objects ----------------------------------------------------------

std::unique_ptr<ConstantAlgorithmB> ConstantDescriptor::make_ram_algorithm(uint64_t, int) const {
    // Default for a descriptor that provides no in-memory algorithm: it raises with the
    // algorithm's name. The overrides below instead return null for an algorithm index they do not
    // know, so a caller has to expect both outcomes.
    throw_not_available("", algorithm_name());
}

std::unique_ptr<ConstantAlgorithmS> ConstantDescriptor::make_swap_algorithm(const SwapSizingContext&, int) const {
    throw_not_available("", algorithm_name() + " (swap mode)");
}

// The caller owns the returned object and must test it for null, which stands for an index without
// an implementation. precision_words is passed on as it is now, so a precision set afterwards does
// not alter the argument given here.
std::unique_ptr<ConstantAlgorithmB> SqrtConstant::make_ram_algorithm(uint64_t tasks, int) const {
    if (algorithm != 0) return nullptr;
    return std::make_unique<SqrtAlgorithmB>(argument, precision_words, tasks);
}

std::unique_ptr<ConstantAlgorithmS> SqrtConstant::make_swap_algorithm(const SwapSizingContext& settings, int) const {
    if (algorithm != 0) return nullptr;
    return std::make_unique<SqrtAlgorithmS>(argument, settings, precision_words);
}

std::unique_ptr<ConstantAlgorithmB> GoldenRatioConstant::make_ram_algorithm(uint64_t tasks, int) const {
    if (algorithm != 0) return nullptr;
    return std::make_unique<GoldenRatioAlgorithmB>(precision_words, tasks);
}

std::unique_ptr<ConstantAlgorithmS> GoldenRatioConstant::make_swap_algorithm(const SwapSizingContext& settings,
                                                                             int) const {
    if (algorithm != 0) return nullptr;
    return std::make_unique<GoldenRatioAlgorithmS>(settings, precision_words);
}

// The index itself decides the flag: 0 selects the series of exp(1) and 1 the series of exp(-1),
// in the order of e_algorithms.
std::unique_ptr<ConstantAlgorithmB> EConstant::make_ram_algorithm(uint64_t tasks, int) const {
    if (algorithm != 0 && algorithm != 1) return nullptr;
    return std::make_unique<ExpAlgorithmB>(algorithm == 1, precision_words, tasks);
}

std::unique_ptr<ConstantAlgorithmS> EConstant::make_swap_algorithm(const SwapSizingContext& settings, int) const {
    if (algorithm != 0 && algorithm != 1) return nullptr;
    return std::make_unique<ExpAlgorithmS>(algorithm == 1, settings, precision_words);
}

// Splits the index in two: even or odd picks the series, and 2 or above picks reduced memory.
// Index 3 is thus Ramanujan with reduced memory. The range test comes first, since a negative even
// index would otherwise count as Chudnovsky.
std::unique_ptr<ConstantAlgorithmB> PiConstant::make_ram_algorithm(uint64_t tasks, int) const {
    if (algorithm < 0 || algorithm > 3) return nullptr;
    const auto formula = algorithm % 2 == 0 ? PiAlgorithmB::chudnovsky : PiAlgorithmB::ramanujan;
    return std::make_unique<PiAlgorithmB>(formula, algorithm >= 2, precision_words, tasks);
}

std::unique_ptr<ConstantAlgorithmS> PiConstant::make_swap_algorithm(const SwapSizingContext& settings, int) const {
    // Has to decode the index exactly as make_ram_algorithm does, so that one choice means the
    // same formula in both modes.
    if (algorithm < 0 || algorithm > 3) return nullptr;
    const auto formula = algorithm % 2 == 0 ? PiAlgorithmB::chudnovsky : PiAlgorithmB::ramanujan;
    return std::make_unique<PiAlgorithmS>(formula, algorithm >= 2, settings, precision_words);
}

// Hands over the formula derived last, so set_formulas must have run for the current argument and
// precision. The first text is a fixed short label, while algorithm_name() adds the term count of
// that same formula.
std::unique_ptr<ConstantAlgorithmB> LogConstant::make_ram_algorithm(uint64_t tasks, int) const {
    switch (algorithm) {
        case 0:
            return std::make_unique<LogAlgorithmB>("Machin (primary)", algorithm_name(), primary_formula,
                                                   precision_words, tasks);
        case 1:
            return std::make_unique<LogAlgorithmB>("Machin (secondary)", algorithm_name(), secondary_formula,
                                                   precision_words, tasks);
        default: return nullptr;
    }
}

std::unique_ptr<ConstantAlgorithmS> LogConstant::make_swap_algorithm(const SwapSizingContext& settings, int) const {
    switch (algorithm) {
        case 0:
            return std::make_unique<LogAlgorithmS>("Machin (primary)", algorithm_name(), primary_formula, settings,
                                                   precision_words);
        case 1:
            return std::make_unique<LogAlgorithmS>("Machin (secondary)", algorithm_name(), secondary_formula,
                                                   settings, precision_words);
        default: return nullptr;
    }
}

// Cases follow zeta3_algorithms, and both choices share one series class that is told which series
// to sum.
std::unique_ptr<ConstantAlgorithmB> Zeta3Constant::make_ram_algorithm(uint64_t tasks, int) const {
    switch (algorithm) {
        case 0: return std::make_unique<SeriesAlgorithmB>(SeriesAlgorithmB::wedeniwski, precision_words, tasks);
        case 1: return std::make_unique<SeriesAlgorithmB>(SeriesAlgorithmB::az, precision_words, tasks);
        default: return nullptr;
    }
}

std::unique_ptr<ConstantAlgorithmS> Zeta3Constant::make_swap_algorithm(const SwapSizingContext& settings, int) const {
    switch (algorithm) {
        case 0: return std::make_unique<SeriesAlgorithmS>(SeriesAlgorithmB::wedeniwski, settings, precision_words);
        case 1: return std::make_unique<SeriesAlgorithmS>(SeriesAlgorithmB::az, settings, precision_words);
        default: return nullptr;
    }
}

// The first five entries of catalan_algorithms are plain choices within SeriesAlgorithmB, while
// index 5 has a class of its own. make_swap_algorithm below must keep the same numbering.
std::unique_ptr<ConstantAlgorithmB> CatalanConstant::make_ram_algorithm(uint64_t tasks, int) const {
    switch (algorithm) {
        case 0: return std::make_unique<SeriesAlgorithmB>(SeriesAlgorithmB::pilehrood_short, precision_words, tasks);
        case 1: return std::make_unique<SeriesAlgorithmB>(SeriesAlgorithmB::guillera2019, precision_words, tasks);
        case 2: return std::make_unique<SeriesAlgorithmB>(SeriesAlgorithmB::pilehrood_long, precision_words, tasks);
        case 3: return std::make_unique<SeriesAlgorithmB>(SeriesAlgorithmB::guillera2008, precision_words, tasks);
        case 4: return std::make_unique<SeriesAlgorithmB>(SeriesAlgorithmB::lupas, precision_words, tasks);
        case 5: return std::make_unique<CatalanHuventAlgorithmB>(precision_words, tasks);
        default: return nullptr;
    }
}

std::unique_ptr<ConstantAlgorithmS> CatalanConstant::make_swap_algorithm(const SwapSizingContext& settings,
                                                                         int) const {
    const uint64_t p = precision_words;
    switch (algorithm) {
        case 0: return std::make_unique<SeriesAlgorithmS>(SeriesAlgorithmB::pilehrood_short, settings, p);
        case 1: return std::make_unique<SeriesAlgorithmS>(SeriesAlgorithmB::guillera2019, settings, p);
        case 2: return std::make_unique<SeriesAlgorithmS>(SeriesAlgorithmB::pilehrood_long, settings, p);
        case 3: return std::make_unique<SeriesAlgorithmS>(SeriesAlgorithmB::guillera2008, settings, p);
        case 4: return std::make_unique<SeriesAlgorithmS>(SeriesAlgorithmB::lupas, settings, p);
        case 5: return std::make_unique<CatalanHuventAlgorithmS>(settings, p);
        default: return nullptr;
    }
}

// Index 0 comes ready-made from a factory function, as it works through pi; the other two share a
// class that takes the chosen arcsine formula.
std::unique_ptr<ConstantAlgorithmB> LemniscateConstant::make_ram_algorithm(uint64_t tasks, int) const {
    switch (algorithm) {
        case 0: return FormulaAlgorithmB::agm_pi(precision_words, tasks);
        case 1: return std::make_unique<LemniscateAlgorithmB>(LemniscateAlgorithmB::gauss, precision_words, tasks);
        case 2: return std::make_unique<LemniscateAlgorithmB>(LemniscateAlgorithmB::sebah, precision_words, tasks);
        default: return nullptr;
    }
}

std::unique_ptr<ConstantAlgorithmS> LemniscateConstant::make_swap_algorithm(const SwapSizingContext& settings,
                                                                            int) const {
    const uint64_t p = precision_words;
    switch (algorithm) {
        case 0: return FormulaAlgorithmS::agm_pi(settings, p);
        case 1: return std::make_unique<LemniscateAlgorithmS>(LemniscateAlgorithmB::gauss, settings, p);
        case 2: return std::make_unique<LemniscateAlgorithmS>(LemniscateAlgorithmB::sebah, settings, p);
        default: return nullptr;
    }
}

namespace {

// The refined form plans with k - 1, the original with k; a k whose series
// would pass 2^62 terms (or 2n 64 bits) at this precision is out of range,
// refused with the range this size and form take (searched for `tasks`).
// Whether the algorithm index is one of the two.
bool gamma_algorithm_known(int32_t algorithm, uint32_t k, uint64_t precision_words, uint64_t tasks) {
    // An unknown index is answered with false, which the callers turn into a null pointer. A known
    // index with an unsuitable k is a different matter and is refused with an error.
    if (algorithm != 0 && algorithm != 1) return false;
    // With k = 10 the refined form is tested for exponent 9 and the original for 10. The name
    // shown by gamma_algorithm_name uses the same shift, so the two have to change together.
    const uint32_t offset = algorithm == 0 ? 1 : 0;
    // The refusal has to leave by raising, because true is returned right after it. The task count
    // is lifted to at least 1, so a count of 0 still gives the range search a task to work with.
    if (!brent_parameter_fits(k, offset, precision_words)) {
        brent_refuse_out_of_range(k, offset, precision_words, std::max<uint64_t>(tasks, 1));
    }
    return true;
}

// Checks first and builds second, so no algorithm object exists for a k that does not fit. k is
// passed unshifted, with a flag that tells whether the refined form is wanted.
std::unique_ptr<ConstantAlgorithmB> make_gamma_algorithm(int32_t algorithm, uint32_t k, uint64_t precision_words,
                                                         uint64_t tasks) {
    if (!gamma_algorithm_known(algorithm, k, precision_words, tasks)) return nullptr;
    return std::make_unique<EulerGammaAlgorithmB>(algorithm == 0, k, precision_words, tasks);
}

// Swap counterpart of make_gamma_algorithm; the task count for the check is taken from the
// settings, as there is no separate parameter for it.
std::unique_ptr<ConstantAlgorithmS> make_gamma_swap_algorithm(int32_t algorithm, uint32_t k, uint64_t precision_words,
                                                              const SwapSizingContext& settings) {
    if (!gamma_algorithm_known(algorithm, k, precision_words, settings.tasks)) return nullptr;
    return std::make_unique<EulerGammaAlgorithmS>(algorithm == 0, k, settings, precision_words);
}

}  // namespace

// Uses the k that set_precision derived, whereas EulerGammaOverrideConstant below passes the k
// given by the user. Both go through the same check against the precision.
std::unique_ptr<ConstantAlgorithmB> EulerGammaConstant::make_ram_algorithm(uint64_t tasks, int) const {
    return make_gamma_algorithm(algorithm, k, precision_words, tasks);
}

std::unique_ptr<ConstantAlgorithmB> EulerGammaOverrideConstant::make_ram_algorithm(uint64_t tasks, int) const {
    return make_gamma_algorithm(algorithm, k, precision_words, tasks);
}

std::unique_ptr<ConstantAlgorithmS> EulerGammaConstant::make_swap_algorithm(const SwapSizingContext& settings,
                                                                            int) const {
    return make_gamma_swap_algorithm(algorithm, k, precision_words, settings);
}

std::unique_ptr<ConstantAlgorithmS> EulerGammaOverrideConstant::make_swap_algorithm(
    const SwapSizingContext& settings, int) const {
    return make_gamma_swap_algorithm(algorithm, k, precision_words, settings);
}

// --- reading ----------------------------------------------------------------

namespace {

// Returns the concrete class and not the base, so that read_with_argument and its callers can
// still set fields such as argument or k.
template <class Class>
std::unique_ptr<Class> read_plain(const Object& object) {
    auto constant = std::make_unique<Class>();
    constant->set_algorithm(object.get_string("Algorithm"));
    return constant;
}

// "Argument" is read first but checked after the algorithm is looked up, so
// a bad algorithm key is reported first. A value outside [low, high] raises
// it followed by `suffix`.
template <class Class>
std::pair<std::unique_ptr<Class>, int64_t> read_with_argument(const Object& object, int64_t low, int64_t high,
                                                              const char* suffix) {
    // Kept as a signed 64-bit value until the range is checked, so negative or very large input is
    // seen as it was written.
    const int64_t value = object.get("Argument").expect_integer("").value();
    auto constant = read_plain<Class>(object);
    if (value < low || value > high) throw_out_of_range(value, suffix);
    return {std::move(constant), value};
}

std::unique_ptr<ConstantDescriptor> read_sqrt(const Object& object) {
    // The lower limit lets 1 through, but the next test refuses it as a perfect square, so 2 is
    // the smallest argument accepted.
    auto [constant, n] =
        read_with_argument<SqrtConstant>(object, 1, std::numeric_limits<int64_t>::max(), " is out of range.");
    if (is_perfect_square(static_cast<uint64_t>(n))) throw_out_of_range(n, " is a perfect square.");
    constant->argument = static_cast<uint64_t>(n);
    // std::move is needed because a structured binding is not moved from implicitly on return, and
    // a unique_ptr cannot be copied.
    return std::move(constant);
}

std::unique_ptr<ConstantDescriptor> read_log(const Object& object) {
    // Only the argument is stored; deriving the formulas is left to set_precision, since they
    // depend on a precision that this object does not supply.
    auto [constant, n] = read_with_argument<LogConstant>(object, 2, 2147483647, " is out of range.");
    constant->argument = static_cast<uint64_t>(n);
    return std::move(constant);
}

std::unique_ptr<ConstantDescriptor> read_brent(const Object& object) {
    auto [constant, k] = read_with_argument<EulerGammaOverrideConstant>(object, 1, 63, " is out of range.");
    // Narrowing loses nothing here, as the value has already been limited to 1 to 63.
    constant->k = static_cast<uint32_t>(k);
    return std::move(constant);
}

// Both hooks start as null and are shared by the whole process. They let custom constants be read
// and made without this code knowing their class.
CustomConstantReader custom_constant_reader = nullptr;
CustomConstantMaker custom_constant_maker = nullptr;

}  // namespace

void set_custom_constant_reader(CustomConstantReader reader) { custom_constant_reader = reader; }
void set_custom_constant_maker(CustomConstantMaker maker) { custom_constant_maker = maker; }

// Creates a descriptor with the initial values of its class; the parameter, algorithm and
// precision are set afterwards. An id outside the list gives null here, whereas
// read_constant_object raises an error for one.
std::unique_ptr<ConstantDescriptor> make_default_constant(ConstantId id) {
    switch (id) {
        case constant_sqrt: return std::make_unique<SqrtConstant>();
        case constant_goldenratio: return std::make_unique<GoldenRatioConstant>();
        case constant_e: return std::make_unique<EConstant>();
        case constant_pi: return std::make_unique<PiConstant>();
        case constant_log: return std::make_unique<LogConstant>();
        case constant_zeta3: return std::make_unique<Zeta3Constant>();
        case constant_catalan: return std::make_unique<CatalanConstant>();
        case constant_lemniscate: return std::make_unique<LemniscateConstant>();
        case constant_gamma: return std::make_unique<EulerGammaConstant>();
        case constant_brent: return std::make_unique<EulerGammaOverrideConstant>();
        case constant_custom:
            if (custom_constant_maker == nullptr)
                assertion_failure("make_default_constant()", "No maker of custom constants", "");
            return custom_constant_maker();
        default: return nullptr;
    }
}

// Returns the id together with the descriptor, which the caller then owns. Aliases have been
// resolved by then: an object with "phi" comes back with constant_goldenratio.
std::pair<ConstantId, std::unique_ptr<ConstantDescriptor>> read_constant_object(const ConfigNode& node) {
    const Object& object = node.expect_object("Constant");
    const ConstantId id = constant_id_from_key(object.get_string("Constant"));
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
            // Tested before the call, since calling through a null function pointer is undefined
            // behavior.
            if (custom_constant_reader == nullptr)
                assertion_failure("read_constant_object()", "No reader of custom constants", "");
            constant = custom_constant_reader(object);
            break;
        // Guards against an id that is added to constant_ids without a reader here; each id the
        // map yields now has its case above.
        default: throw_invalid_parameters("", "Invalid constant token.");
    }
    return {id, std::move(constant)};
}

}  // namespace kvp
