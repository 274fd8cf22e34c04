// The branch-and-bound search for Machin-like formulas of ln n: factor n over
// a base of small primes, rewrite primes from 11 to 251 by the relation
// tables, and step to a neighbouring number through one new ArcCoth term.
#include <algorithm>
#include <cstdint>

#include "constants/logformula/log_formula.h"
#include "constants/logformula/machin_tables.h"
#include "core/console.h"
#include "core/fatal.h"

namespace kvp {

namespace {

// Limit on both the terms and the pending primes of a branch, below the 32 entries a TermList has
// room for. A branch that needs a 17th entry is given up.
constexpr uint64_t search_capacity = 16;
// With x = 2m + 1 this admits m up to 2^31 - 1, where x is exactly 2^32 - 1.
constexpr uint64_t max_argument = 0xFFFFFFFFu;

// Fixed for one search: the reference (secondary mode when present), the
// base size and the precision.
struct Search {
    const LogFormula* reference;
    // Number of leading entries of small_primes in the base. The search uses 4 to 8, so
    // base_limit() runs from 7 to 19.
    uint64_t base_size;
    double precision;

    bool secondary() const { return reference != nullptr; }
    uint64_t base_limit() const { return small_primes[base_size - 1]; }

    // The methods below share one invariant: ln n = sum of c * ArcCoth(x) over terms + half the
    // sum of e * ln p over primes + ln m. They return the full cost of a finished formula or
    // log_infeasible, and in the second case `out` may hold a half-built list that callers must
    // ignore.
    double expand(LogFormula& out, const LogFormula& terms, const TermList& primes, uint64_t m, double cost,
                  double bound) const;
    double factor(LogFormula& out, const LogFormula& terms, const TermList& primes, uint64_t m, double cost,
                  double bound) const;
    double reduce(LogFormula& out, const LogFormula& terms, const TermList& primes, uint64_t m, double cost,
                  double bound) const;
    double children(LogFormula& out, const LogFormula& terms, const TermList& primes, uint64_t m, double cost,
                    double bound, bool with_reduce) const;
    double step(int kind, LogFormula& out, const LogFormula& terms, const TermList& primes, uint64_t m,
                double cost, double bound) const;
    double finish(LogFormula& out, const TermList& primes) const;
};

// The cofactor of n after dividing out the base primes, each added with its
// doubled multiplicity; 0 when the list is full.
uint64_t factor_over_base(TermList& list, uint64_t n, uint64_t base_size) {
    for (uint64_t i = 0; i < base_size; i++) {
        const uint64_t p = small_primes[i];
        // Smaller primes are already divided out, so a value below p can only be 1. With base size
        // 4, 60 gives (2, 4), (3, 2), (5, 2) and returns 1, while 22 gives (2, 2) and returns 11.
        if (n < p) return n;
        int64_t multiplicity = 0;
        while (n % p == 0) {
            n /= p;
            multiplicity++;
        }
        if (multiplicity != 0 && !list.add(p, 2 * multiplicity, search_capacity)) return 0;
    }
    return n;
}

// Lower-bound search, which relies on the key order that TermList::add keeps.
bool has_argument(const LogFormula& formula, uint64_t x) {
    uint64_t lo = 0;
    uint64_t hi = formula.count;
    while (lo < hi) {
        const uint64_t mid = (lo + hi) / 2;
        if (formula.terms[mid].first < x) {
            lo = mid + 1;
        } else {
            hi = mid;
        }
    }
    return lo < formula.count && formula.terms[lo].first == x;
}

// Some entry with the same argument and coefficient in both.
bool formulas_share_term(const LogFormula& a, const LogFormula& b) {
    // Walks both sorted lists in step. The same argument with different coefficients is not a
    // match.
    uint64_t i = 0;
    uint64_t j = 0;
    while (i < a.count && j < b.count) {
        if (a.terms[i].first < b.terms[j].first) {
            i++;
        } else if (a.terms[i].first > b.terms[j].first) {
            j++;
        } else {
            if (a.terms[i].second == b.terms[j].second) return true;
            i++;
            j++;
        }
    }
    return false;
}

double Search::finish(LogFormula& out, const TermList& primes) const {
    if (primes.count == 0) return log_formula_cost(out, precision);
    // Keys are sorted, so the last one is the largest and decides which base is needed.
    const uint64_t largest = primes.terms[primes.count - 1].first;
    if (largest > base_limit()) fatal_error("Non-base prime found in queue.");
    // The limits lie between the primes: up to 7 takes size 4, 11 takes 5, 13 takes 6, 17 takes 7
    // and 19 takes 8. The size can be smaller than base_size when the larger base primes did not
    // occur.
    const uint64_t size = largest <= 10 ? 4 : largest <= 12 ? 5 : largest <= 16 ? 6 : largest <= 18 ? 7 : 8;
    // A single prime with a whole multiple of its logarithm can use a complete table formula: the
    // entry (2, 6) stands for 3 ln 2. A miss leaves `out` unchanged, so the base formula can still
    // be added.
    if (primes.count == 1 && primes.terms[0].second % 2 == 0 &&
        find_table_formula(out, primes.terms[0].first, primes.terms[0].second / 2, secondary(), precision) <
            log_infeasible) {
        return log_formula_cost(out, precision);
    }
    const BaseFormula& base = base_formula(size, secondary());
    for (uint64_t e = 0; e < primes.count; e++) {
        const int64_t* row = base.coefficients_for(primes.terms[e].first);
        for (uint64_t i = 0; i < size; i++) {
            // A row sums to half of ln p and the exponents count halves, so they multiply
            // directly. Zero products take a slot as well, but log_formula_cost skips them.
            if (!out.add(base.arguments[i], primes.terms[e].second * row[i], search_capacity)) return log_infeasible;
        }
    }
    if (reference != nullptr && formulas_share_term(out, *reference)) return log_infeasible;
    return log_formula_cost(out, precision);
}

// Kinds 0 to 3: ln m = ln(m + 1) - 2 ArcCoth(2m + 1), ln(m - 1) + 2 ArcCoth(2m - 1),
// ln(m + 2) - 2 ArcCoth(m + 1), ln(m - 2) + 2 ArcCoth(m - 1).
double Search::step(int kind, LogFormula& out, const LogFormula& terms, const TermList& primes, uint64_t m,
                    double cost, double bound) const {
    static constexpr int64_t coefficients[4] = {-2, 2, -2, 2};
    uint64_t x = 0;
    uint64_t next = 0;
    // For m = 23 the kinds give x = 47 with next 24, x = 45 with next 22, x = 24 with next 25, and
    // x = 22 with next 21.
    switch (kind) {
        case 0: x = 2 * m + 1, next = m + 1; break;
        case 1: x = 2 * m - 1, next = m - 1; break;
        case 2: x = m + 1, next = m + 2; break;
        default: x = m - 1, next = m - 2; break;
    }
    // m is at least 2 here (smaller numbers never get past factoring), so
    // nothing wraps; x = 1 has no series.
    if (x <= 1 || x > max_argument) return log_infeasible;
    // Stricter than formulas_share_term: an argument of the reference is refused here whatever its
    // coefficient.
    if (reference != nullptr && has_argument(*reference, x)) return log_infeasible;
    // Works on a copy, because the sibling steps start from the same unextended terms.
    LogFormula extended = terms;
    if (!extended.add(x, coefficients[kind], search_capacity)) return log_infeasible;
    // The running cost counts a repeated x again, although add merges it; finish prices the merged
    // list afresh.
    return expand(out, extended, primes, next, cost + arccoth_term_cost(x, precision), bound);
}

// Tries the new m both ways, by base primes first and by relations second. The relation result
// goes to its own list, so it replaces the first one only when strictly cheaper and below the
// bound.
double Search::expand(LogFormula& out, const LogFormula& terms, const TermList& primes, uint64_t m, double cost,
                      double bound) const {
    if (cost > bound) return log_infeasible;
    double r = factor(out, terms, primes, m, cost, bound);
    if (r > bound) r = log_infeasible;
    LogFormula reduced;
    const double u = reduce(reduced, terms, primes, m, cost, bound);
    if (u < r && u < bound) {
        out = reduced;
        return u;
    }
    return r;
}

// Children (a) to (d) on m, and (e) the reduction when asked: the first two
// under the caller's bound, the rest under the best found so far.
double Search::children(LogFormula& out, const LogFormula& terms, const TermList& primes, uint64_t m,
                        double cost, double bound, bool with_reduce) const {
    // Child 0 writes straight into `out`; the later ones use `found`, so a losing candidate cannot
    // overwrite the best.
    double best = cost > bound ? log_infeasible : step(0, out, terms, primes, m, cost, bound);
    if (best > bound) best = log_infeasible;
    double current = bound;
    for (int child = 1; child <= (with_reduce ? 4 : 3); child++) {
        if (child >= 2) current = std::min(bound, best);
        // The partial cost already exceeds what is left to beat, so the branch is cut before any
        // recursion.
        if (cost > current) continue;
        LogFormula found;
        const double c = child == 4 ? reduce(found, terms, primes, m, cost, current)
                                    : step(child, found, terms, primes, m, cost, current);
        if (c < best && c < current) {
            out = found;
            best = c;
        }
    }
    return best;
}

double Search::factor(LogFormula& out, const LogFormula& terms, const TermList& primes, uint64_t m, double cost,
                      double bound) const {
    TermList factored = primes;
    const uint64_t q = factor_over_base(factored, m, base_size);
    // q = 0: the prime list is full.
    if (q == m || q == 0) return log_infeasible;
    if (q == 1) {
        out = terms;
        return finish(out, factored);
    }
    return children(out, terms, factored, q, cost, bound, true);
}

// Replaces prime factors above the base by relations, working on copies of both lists. A prime
// without a fitting relation stays in q, as do base primes that were not divided out before the
// call.
double Search::reduce(LogFormula& out, const LogFormula& terms, const TermList& primes, uint64_t m, double cost,
                      double bound) const {
    LogFormula new_terms = terms;
    TermList new_primes = primes;
    uint64_t q = m;
    double added = 0.0;
    if (base_size <= 53) {
        for (uint64_t i = base_size; i < 54 && small_primes[i] <= q; i++) {
            const uint64_t p = small_primes[i];
            if (q % p != 0) continue;
            uint64_t power = 1;
            int64_t multiplicity = 0;
            // Collects the full power before asking for a relation: for q = 242 and p = 11 it ends
            // at power 121 with multiplicity 2. q is divided only once the relation has been
            // found.
            while ((q / power) % p == 0) {
                power *= p;
                multiplicity++;
            }
            const double c = find_prime_relation(new_terms, new_primes, p, multiplicity, base_size, secondary(),
                                                 precision);
            if (c < log_infeasible) {
                q /= power;
                added += c;
            }
        }
    }
    const double reached = cost + added;
    if (q == m || reached > bound) return log_infeasible;
    if (q == 1) {
        out = new_terms;
        return finish(out, new_primes);
    }
    // The relations have just been applied to q, so the children do not try them on it again.
    return children(out, new_terms, new_primes, q, reached, bound, false);
}

double search_with_base(LogFormula& out, uint64_t n, uint64_t base_size, const LogFormula* reference,
                        double precision) {
    const Search search{reference, base_size, precision};
    const LogFormula none;
    const TermList no_primes;
    // Factoring fails when no base prime divides n, as for n = 23, so the loop below also tries
    // the relations and the four steps on n itself. Each branch gets the best cost so far as its
    // bound.
    double best = search.factor(out, none, no_primes, n, 0.0, log_infeasible);
    for (int branch = 0; branch < 5; branch++) {
        LogFormula found;
        const double c = branch == 0 ? search.reduce(found, none, no_primes, n, 0.0, best)
                                     : search.step(branch - 1, found, none, no_primes, n, 0.0, best);
        if (c < best) {
            out = found;
            best = c;
        }
    }
    return best;
}

}  // namespace

// Starts from the table formula if there is one and lets bases of 4 to 8 primes compete with it.
// Only a strictly lower cost replaces the best, so the table wins a tie, and otherwise the smaller
// base does.
double log_formula_search(LogFormula& out, uint64_t n, const LogFormula* reference, double precision) {
    if (n == 1) return 0.0;
    if (n == 0) fatal_error("Error: Log(0)");
    out = LogFormula{};
    const double table = find_table_formula(out, n, 1, reference != nullptr, precision);
    double best = table;
    for (uint64_t k = 4; k <= 8; k++) {
        LogFormula found;
        const double c = search_with_base(found, n, k, reference, precision);
        if (c < best) {
            // Tests the table's own cost rather than `best`, so nothing is printed for an n
            // without a table entry.
            if (table < log_infeasible) {
                Console::print_warning("The heuristic has found a better formula than the table entry.");
            }
            out = found;
            best = c;
        }
    }
    // Drops cancelled terms in place while keeping the order. has_argument needs that order when
    // this formula later serves as reference, and a leftover zero term would block its argument
    // for no reason.
    uint64_t kept = 0;
    for (uint64_t i = 0; i < out.count; i++) {
        if (out.terms[i].second != 0) out.terms[kept++] = out.terms[i];
    }
    for (uint64_t i = kept; i < out.count; i++) out.terms[i] = {};
    out.count = kept;
    return best;
}

}  // namespace kvp
