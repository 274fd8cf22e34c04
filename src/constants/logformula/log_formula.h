// Machin-like formulas for logarithms: ln n as a sum of c * ArcCoth(x) terms.
// Here: the term list, term costs, the search (log_formula_search.cpp), the
// exact check, the primary and secondary formulas of a run derived once per
// (n, precision), the printer, and the self-test that searches, prints and
// checks every n up to a limit.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <utility>

namespace kvp {

// The cost of a formula that cannot be had: 2^100.
inline constexpr double log_infeasible = 1267650600228229401496703205376.0;

// Sorted (key, value) pairs: a formula's (ArcCoth argument x, coefficient c), or a prime list.
struct TermList {
    static constexpr uint64_t room = 32;
    uint64_t count = 0;
    std::array<std::pair<uint64_t, int64_t>, room> terms{};
    // Adds value to the entry of key, else inserts it in key order; false (unchanged) when a new entry
    // is needed and `capacity` entries are held.
    bool add(uint64_t key, int64_t value, uint64_t capacity);
};

using LogFormula = TermList;

struct LogFormulaPair {
    LogFormula primary;
    LogFormula secondary;
};

// Precision conversions to nats: per 64-bit word (64 ln 2) and per decimal digit (ln 10).
inline constexpr double log_nats_per_word = 44.3614195558365;
inline constexpr double log_nats_per_digit = 2.302585092994046;

// Estimated cost of one ArcCoth(x) series at the precision P in nats;
// x <= 1 has no series and costs log_infeasible.
double arccoth_term_cost(uint64_t x, double precision);
// The sum of the term costs of the entries with a nonzero coefficient.
double log_formula_cost(const LogFormula& formula, double precision);

// The cheapest formula found for ln n at P in `out`, and its cost, or
// log_infeasible. With a reference (the primary formula) the secondary
// tables are used and the search keeps clear of the reference's terms.
// n = 1 costs 0 and leaves `out` alone; n = 0 ends the program.
double log_formula_search(LogFormula& out, uint64_t n, const LogFormula* reference, double precision);

// Exact check that the formula sums to ln n: the product of
// ((x + 1)/(x - 1))^c must be n^2.
bool verify_log_formula(const LogFormula& formula, uint64_t n);

// Both formulas of ln n at P, searched and verified once per (n, P) of the
// run; null on success, else the error text. The caller clears `pair` first.
const char* derive_log_formulas(LogFormulaPair& pair, uint64_t n, double precision);

// "Log[n] = " with one line per term and the cost at `words` 64-bit words.
std::string log_formula_print(uint64_t n, const LogFormula& formula, uint64_t words);

// Searches, prints and checks both formulas of every n from 2 to `limit`.
void log_formula_verify(uint64_t limit, double precision);

}  // namespace kvp
