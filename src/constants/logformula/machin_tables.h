// Fixed knowledge of the Machin-like logarithm formula generator: complete
// formulas for the logarithms of some primes, relations that rewrite the
// logarithm of a prime from 11 to 251 as one ArcCoth term plus logarithms of
// primes up to 19, and the base formulas over the first k primes. Built at
// start-up, read-only afterwards.
#pragma once

#include <cstdint>
#include <vector>

#include "constants/logformula/log_formula.h"

namespace kvp {

struct LogTableRecord {
    uint64_t key;             // n (formula) or p (relation)
    uint64_t count;           // ArcCoth terms (formula) or small primes (relation)
    uint64_t bases[10];       // x_1..x_k, or x followed by the small primes
    int64_t multipliers[10];  // c_1..c_k, or c followed by the half-unit exponents
    double cost;              // informational only
};

// Index 0 of every table is an all-zero sentinel; keys ascend from index 1.
const std::vector<LogTableRecord>& log_formula_table_primary();
const std::vector<LogTableRecord>& log_formula_table_secondary();
const std::vector<LogTableRecord>& prime_relation_table_primary();
const std::vector<LogTableRecord>& prime_relation_table_secondary();

// Builds the four tables in their fixed order (start-up only).
void build_machin_tables();

// A base formula of size k: k arguments x_i whose x_i - 1 and x_i + 1 have
// only the first k primes as factors, and for each of those primes p a row
// with sum of row[i] * ArcCoth(x_i) = 1/2 ln p.
struct BaseFormula {
    uint64_t size = 0;
    uint64_t arguments[8] = {};
    int64_t coefficients[8][8] = {};  // by prime index, then argument
    // The row of a prime of the base; null for any other value.
    const int64_t* coefficients_for(uint64_t p) const;
};

// Sizes 3 to 8; the search picks 4 to 8.
const BaseFormula& base_formula(uint64_t size, bool secondary);

// Adds the table formula of n, scaled by m, to `terms` (capacity 16); the
// result is the sum of the term costs, or log_infeasible on a miss or a full
// list, which leaves `terms` as it was.
double find_table_formula(TermList& terms, uint64_t n, int64_t m, bool secondary, double precision);

// Rewrites m * ln p by the best relation that fits the base of the first
// `basis_size` primes: adds (x, m * c) to `terms` and (p_i, m * e_i) to
// `logs`. The result is the cost of the ArcCoth term, or log_infeasible, and
// then both lists are as they were.
double find_prime_relation(TermList& terms, TermList& logs, uint64_t p, int64_t m, uint64_t basis_size,
                           bool secondary, double precision);

// The first 54 primes, 2 to 251.
extern const uint64_t small_primes[54];

}  // namespace kvp
