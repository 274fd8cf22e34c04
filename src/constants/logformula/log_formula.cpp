/*
 * Keeps the sorted term lists, prices formulas and checks them exactly. On a cache miss
 * derive_log_formulas searches the primary formula and checks it with verify_log_formula, then
 * does the same for the secondary with the finished primary as reference, and stores the pair when
 * both passed. The printers turn a formula into text, and log_formula_verify runs the same search
 * and check over a range of n without the cache.
 */
#include "constants/logformula/log_formula.h"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <map>
#include <utility>

#include "constants/logformula/machin_tables.h"
#include "core/console.h"
#include "core/fatal.h"
#include "core/text_format.h"
#include "platform/system/stopwatch.h"

namespace kvp {

// Finds the first key not below the new one, then merges into it or shifts the tail up by one to
// insert. Merging works on a full list too, as it needs no slot. An entry that cancels to 0 stays
// and still takes up capacity.
bool TermList::add(uint64_t key, int64_t value, uint64_t capacity) {
    uint64_t i = 0;
    while (i < count && terms[i].first < key) {
        i++;
    }
    if (i < count && terms[i].first == key) {
        terms[i].second += value;
        return true;
    }
    if (count >= std::min(capacity, room)) {
        return false;
    }
    for (uint64_t j = count; j > i; j--) {
        terms[j] = terms[j - 1];
    }
    terms[i] = {key, value};
    count++;
    return true;
}

double arccoth_term_cost(uint64_t x, double precision) {
    // ln 1 = 0 would turn the estimate into inf - inf.
    if (x <= 1) return log_infeasible;
    constexpr double stirling_constant = 0.08106146679532726;  // 1 - ln(2 pi)/2
    // b is the power at which x^-b falls to e^-P, and s is ln(2^b * b!) by Stirling's formula. A
    // larger x gives a smaller b and so a cheaper term: at P = 230, b is about 209 for x = 3 and
    // about 71 for x = 26.
    const double b = precision / std::log(static_cast<double>(x));
    const double s = b * std::log(2.0) + ((b + 0.5) * std::log1p(b) - b - stirling_constant);
    const double t = s + precision;
    const double r = 2.0 * t + s;
    return r + 0.7813 * precision;
}

double log_formula_cost(const LogFormula& formula, double precision) {
    double cost = 0.0;
    for (uint64_t i = 0; i < formula.count; i++) {
        if (formula.terms[i].second != 0) cost += arccoth_term_cost(formula.terms[i].first, precision);
    }
    return cost;
}

namespace {

// Equal to TermList::room; a formula that brings in more distinct factors than this fails the
// check, since add refuses the entry.
constexpr uint64_t verify_capacity = 32;

// Adds the factors of a over the small primes, each scaled by multiplier, and
// the rest above them as one key; exponents are not doubled here.
bool factor_into_list(TermList& list, uint64_t a, int64_t multiplier) {
    for (uint64_t p : small_primes) {
        if (p > a) break;
        int64_t multiplicity = 0;
        while (a % p == 0) {
            a /= p;
            multiplicity++;
        }
        int64_t exponent = 0;
        if (multiplicity != 0) {
            if (__builtin_mul_overflow(multiplier, multiplicity, &exponent)) return false;
            if (!list.add(p, exponent, verify_capacity)) return false;
        }
    }
    // The rest need not be prime: the check multiplies keys raised to their exponents, so the
    // product stays exact either way.
    return a == 1 || list.add(a, multiplier, verify_capacity);
}

}  // namespace

// ArcCoth(x) is half of ln((x + 1)/(x - 1)), so the gathered exponents describe n^2 and must be
// even. For ln 2 = 2 ArcCoth(3), the factor 2 enters with -2 and 4 = 2^2 with +2, which leaves
// 2^(4 - 2); half of that exponent gives the product 2.
bool verify_log_formula(const LogFormula& formula, uint64_t n) {
    TermList list;
    for (uint64_t i = 0; i < formula.count; i++) {
        const auto [x, c] = formula.terms[i];
        // x - 1 = 0 or x + 1 wrapping to 0 has no factorisation.
        if (x <= 1 || x == UINT64_MAX || c == INT64_MIN) return false;
        if (!factor_into_list(list, x - 1, -c)) return false;
        if (!factor_into_list(list, x + 1, c)) return false;
    }
    uint64_t product = 1;
    for (uint64_t i = 0; i < list.count; i++) {
        const auto [p, e] = list.terms[i];
        if (e == 0) continue;
        if (e < 0 || e % 2 != 0) return false;
        for (int64_t j = 0; j < e / 2; j++) {
            // A product beyond 64 bits cannot equal n.
            if (__builtin_mul_overflow(product, p, &product)) return false;
        }
    }
    return product == n;
}

const char* derive_log_formulas(LogFormulaPair& pair, uint64_t n, double precision) {
    // Keyed by n and P exactly; only grows. Derivation runs on one thread.
    static std::map<std::pair<uint64_t, double>, LogFormulaPair> cache;
    const auto key = std::make_pair(n, precision);
    // A hit prints nothing. A failed derivation is not stored, so the next call with the same key
    // searches again.
    if (const auto found = cache.find(key); found != cache.end()) {
        pair = found->second;
        return nullptr;
    }
    struct Pass {
        const char* label;
        LogFormula* formula;
        const LogFormula* reference;
    };
    const Pass passes[] = {
        {"Generating Primary Formula...       ", &pair.primary, nullptr},
        {"Generating Secondary Formula...     ", &pair.secondary, &pair.primary},
    };
    for (const Pass& pass : passes) {
        const WallTime start = wall_clock_now();
        if (pass.reference == nullptr) Console::println();
        Console::print(pass.label);
        const double cost = log_formula_search(*pass.formula, n, pass.reference, precision);
        Console::print(to_string_fixed(3, wall_interval(start, wall_clock_now())));
        Console::print(" seconds\n");
        // The negated comparison also catches a cost that is not a number. The seconds printed
        // above cover the search but not the exact check.
        if (!(cost < log_infeasible)) return "Unable to derive formula.";
        if (!verify_log_formula(*pass.formula, n)) return "Unable to verify correctness of formula.";
    }
    cache.emplace(key, pair);
    return nullptr;
}

std::string log_formula_print(uint64_t n, const LogFormula& formula, uint64_t words) {
    std::string text = "Log[" + std::to_string(n) + "] = \n";
    for (uint64_t i = 0; i < formula.count; i++) {
        const auto [x, c] = formula.terms[i];
        text += std::string(20, ' ');
        // The magnitude of INT64_MIN needs the unsigned type.
        const uint64_t magnitude = c < 0 ? 0 - static_cast<uint64_t>(c) : static_cast<uint64_t>(c);
        text += c < 0 ? "- " : "+ ";
        text += std::to_string(magnitude) + " * ArcCoth[" + std::to_string(x) + "]\n";
    }
    const double cost = log_formula_cost(formula, static_cast<double>(words) * log_nats_per_word);
    text += "\n        Cost = " + to_string_double(0, cost) + "\r\n\n";
    return text;
}

namespace {

// A leading plus is left out: the terms (26, 18) and (4801, -2) give "18*ArcCoth[26] -
// 2*ArcCoth[4801]".
std::string one_line(const LogFormula& formula) {
    std::string text;
    for (uint64_t i = 0; i < formula.count; i++) {
        const auto [x, c] = formula.terms[i];
        const uint64_t magnitude = c < 0 ? 0 - static_cast<uint64_t>(c) : static_cast<uint64_t>(c);
        if (i == 0) {
            text += c < 0 ? "- " : "";
        } else {
            text += c < 0 ? " - " : " + ";
        }
        text += std::to_string(magnitude) + "*ArcCoth[" + std::to_string(x) + "]";
    }
    return text;
}

void print_search_line(double cost, uint64_t n, const LogFormula& formula) {
    // A failed search prints log_infeasible, which takes 31 digits, a point and 7 decimals, so 39
    // characters.
    char figure[64];
    std::snprintf(figure, sizeof(figure), "%.7f", cost);
    Console::print(std::string(figure) + "\tLog[" + std::to_string(n) + "] = " + one_line(formula) + "\n");
}

}  // namespace

// The lines are printed before the checks, so a formula that ends the program is already on the
// console. A failed search leaves its formula empty, and the empty product 1 cannot equal n, so it
// fails here too.
void log_formula_verify(uint64_t limit, double precision) {
    for (uint64_t n = 2; n <= limit; n++) {
        LogFormulaPair pair;
        print_search_line(log_formula_search(pair.primary, n, nullptr, precision), n, pair.primary);
        print_search_line(log_formula_search(pair.secondary, n, &pair.primary, precision), n, pair.secondary);
        if (!verify_log_formula(pair.primary, n)) fatal_error("Formula 0 failed to pass verification.");
        if (!verify_log_formula(pair.secondary, n)) fatal_error("Formula 1 failed to pass verification.");
    }
}

}  // namespace kvp
