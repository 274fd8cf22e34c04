// Fixed knowledge of the Machin-like logarithm formula generator: complete
// formulas for the logarithms of some primes, and relations that rewrite the
// logarithm of a prime from 11 to 251 as one ArcCoth term plus logarithms of
// primes up to 19. Built at start-up, read-only afterwards.
#pragma once

#include <cstdint>
#include <vector>

namespace kalvenor {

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

// A sorted list of (base, multiplier) pairs: ArcCoth terms, or logarithms
// still to be expressed (multiplier in half units).
struct TermList {
    struct Term {
        uint64_t base;
        int64_t multiplier;
    };
    std::vector<Term> terms;  // ascending base

    // Adds to an entry of the same base (one that reaches 0 stays), else
    // inserts in base order; false, list unchanged, when `capacity` is full.
    bool add(uint64_t base, int64_t multiplier, uint64_t capacity);
};

// Cost estimate of one ArcCoth(x) series at the precision P (natural-log units).
double arccoth_term_cost(uint64_t x, double precision);

// The cost a lookup yields when it has no formula: 2^100.
inline constexpr double no_formula_cost = 1267650600228229401496703205376.0;

// Adds the table formula of n, scaled by m, to `terms`; the result is the sum
// of the term costs, or no_formula_cost on a miss or a full list.
double find_table_formula(TermList& terms, uint64_t n, int64_t m, bool secondary, double precision);

// Rewrites m·ln p by the best relation that fits the basis of the first
// `basis_size` primes (the generator uses 4 to 8): adds (x, m·c) to `terms` and (p_i, m·e_i) to
// `logs`. The result is the cost of the ArcCoth term, or no_formula_cost.
double find_prime_relation(TermList& terms, TermList& logs, uint64_t p, int64_t m, uint64_t basis_size,
                           bool secondary, double precision);

}  // namespace kalvenor
