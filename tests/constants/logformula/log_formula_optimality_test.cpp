// The formula search against an exhaustive walk of the same tree, written
// here from the rules alone: every factoring, reduction and neighbour step,
// for every base size, with no bound, each leaf priced by its own term-cost
// estimate. The search prunes by its bound; it must still find the cheapest
// leaf. The program's tables are read as data only.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "constants/logformula/log_formula.h"
#include "constants/logformula/machin_tables.h"
#include "support/console_capture.h"

namespace kvp {
namespace {
namespace exhaustive_walk {

constexpr double none = std::numeric_limits<double>::infinity();
constexpr uint64_t list_capacity = 16;
constexpr uint64_t largest_argument = 0xFFFFFFFFu;

// Sorted (key, value) pairs holding at most list_capacity keys; a key whose
// value becomes 0 keeps its place.
struct Pairs {
    std::array<std::pair<uint64_t, int64_t>, list_capacity> items{};
    uint64_t count = 0;

    const std::pair<uint64_t, int64_t>* begin() const { return items.data(); }
    const std::pair<uint64_t, int64_t>* end() const { return items.data() + count; }

    bool add(uint64_t key, int64_t value) {
        uint64_t at = 0;
        while (at < count && items[at].first < key) at++;
        if (at < count && items[at].first == key) {
            items[at].second += value;
            return true;
        }
        if (count == list_capacity) return false;
        for (uint64_t i = count; i > at; i--) items[i] = items[i - 1];
        items[at] = {key, value};
        count++;
        return true;
    }
};

// The estimate of one ArcCoth(x) series at P nats: three times the bits of
// the terms' denominators (Stirling's log-gamma), plus 2.7813 P.
double term_cost(uint64_t x, double P) {
    if (x <= 1) return none;
    const double b = P / std::log(static_cast<double>(x));
    const double g = 0.0810614667953272582;
    const double S = b * std::log(2.0) + ((b + 0.5) * std::log1p(b) - b - g);
    const double t = S + P;
    return (2 * t + S) + 0.7813 * P;
}

double formula_cost(const Pairs& f, double P) {
    double cost = 0;
    for (const auto& [x, c] : f)
        if (c != 0) cost += term_cost(x, P);
    return cost;
}

std::vector<uint64_t> first_primes(uint64_t count) {
    std::vector<uint64_t> primes;
    for (uint64_t q = 2; primes.size() < count; q++) {
        bool prime = true;
        for (uint64_t p : primes) prime = prime && q % p != 0;
        if (prime) primes.push_back(q);
    }
    return primes;
}

const std::vector<uint64_t> primes = first_primes(54);

const LogTableRecord* record_of(const std::vector<LogTableRecord>& table, uint64_t key) {
    for (size_t i = 1; i < table.size(); i++)
        if (table[i].key == key) return &table[i];
    return nullptr;
}

struct Walk {
    bool secondary;
    const Pairs* reference;  // the primary formula, for the secondary walk
    uint64_t k;              // base size
    double P;
    double best = none;

    uint64_t limit() const { return primes[k - 1]; }

    // A complete formula: its cost when it is the cheapest yet.
    void leaf(const Pairs& formula) { best = std::min(best, formula_cost(formula, P)); }

    // Completes a formula whose remaining value is the prime list.
    void finish(Pairs formula, const Pairs& logs) {
        if (logs.count == 0) return leaf(formula);
        const uint64_t g = logs.items[logs.count - 1].first;
        ASSERT_LE(g, limit());
        if (logs.count == 1 && logs.items[0].second % 2 == 0) {
            const auto& table = secondary ? log_formula_table_secondary() : log_formula_table_primary();
            if (const LogTableRecord* r = record_of(table, logs.items[0].first)) {
                Pairs whole = formula;
                bool fits = true;
                for (uint64_t i = 0; i < r->count; i++)
                    fits = fits && whole.add(r->bases[i], logs.items[0].second / 2 * r->multipliers[i]);
                if (fits) return leaf(whole);
            }
        }
        const uint64_t size = g <= 7 ? 4 : g <= 11 ? 5 : g <= 13 ? 6 : g <= 17 ? 7 : 8;
        const BaseFormula& base = base_formula(size, secondary);
        for (const auto& [p, e] : logs) {
            const uint64_t index = std::find(primes.begin(), primes.end(), p) - primes.begin();
            for (uint64_t i = 0; i < size; i++)
                if (!formula.add(base.arguments[i], e * base.coefficients[index][i])) return;
        }
        if (reference != nullptr)
            for (const auto& term : formula)
                for (const auto& used : *reference)
                    if (term == used) return;
        leaf(formula);
    }

    // ln m = ln(next) + c ArcCoth(x) for the four neighbours.
    void steps(const Pairs& formula, const Pairs& logs, uint64_t m) {
        const struct {
            uint64_t x, next;
            int64_t c;
        } neighbours[] = {{2 * m + 1, m + 1, -2}, {2 * m - 1, m - 1, 2}, {m + 1, m + 2, -2}, {m - 1, m - 2, 2}};
        for (const auto& s : neighbours) {
            if (s.x <= 1 || s.x > largest_argument) continue;
            if (reference != nullptr &&
                std::any_of(reference->begin(), reference->end(),
                            [&](const auto& used) { return used.first == s.x; }))
                continue;
            Pairs extended = formula;
            if (!extended.add(s.x, s.c)) continue;
            factor(extended, logs, s.next);
            reduce(extended, logs, s.next);
        }
    }

    // Divides the base primes out of m.
    void factor(const Pairs& formula, Pairs logs, uint64_t m) {
        uint64_t q = m;
        for (uint64_t i = 0; i < k && q >= primes[i]; i++) {
            int64_t times = 0;
            while (q % primes[i] == 0) q /= primes[i], times++;
            if (times != 0 && !logs.add(primes[i], 2 * times)) return;
        }
        if (q == m) return;
        if (q == 1) return finish(formula, logs);
        steps(formula, logs, q);
        reduce(formula, logs, q);
    }

    // Rewrites the primes from the (k+1)-th to 251 that divide m by their
    // relations; a relation that does not fit leaves its prime in m.
    void reduce(Pairs formula, Pairs logs, uint64_t m) {
        const auto& table = secondary ? prime_relation_table_secondary() : prime_relation_table_primary();
        uint64_t q = m;
        for (uint64_t i = k; i < primes.size() && primes[i] <= q; i++) {
            const uint64_t p = primes[i];
            if (q % p != 0) continue;
            uint64_t power = 1;
            int64_t times = 0;
            while ((q / power) % p == 0) power *= p, times++;
            // The last record of p, in table order, before the first that
            // needs a prime above the base limit.
            const LogTableRecord* chosen = nullptr;
            for (size_t r = 1; r < table.size(); r++) {
                if (table[r].key != p) continue;
                if (table[r].bases[table[r].count] > limit()) break;
                if (table[r].bases[0] <= largest_argument) chosen = &table[r];
            }
            if (chosen == nullptr) continue;
            Pairs f = formula, l = logs;
            bool fits = f.add(chosen->bases[0], times * chosen->multipliers[0]);
            for (uint64_t j = 1; fits && j <= chosen->count; j++)
                fits = l.add(chosen->bases[j], times * chosen->multipliers[j]);
            if (!fits) continue;
            formula = f, logs = l;
            q /= power;
        }
        if (q == m) return;
        if (q == 1) return finish(formula, logs);
        steps(formula, logs, q);
    }
};

// The cheapest formula of ln n over the table formula and every leaf of
// every base size.
double exhaustive(uint64_t n, const Pairs* reference, double P) {
    const bool secondary = reference != nullptr;
    double best = none;
    const auto& table = secondary ? log_formula_table_secondary() : log_formula_table_primary();
    if (const LogTableRecord* r = record_of(table, n)) {
        double cost = 0;
        for (uint64_t i = 0; i < r->count; i++) cost += term_cost(r->bases[i], P);
        best = cost;
    }
    for (uint64_t k = 4; k <= 8; k++) {
        Walk walk{secondary, reference, k, P};
        const Pairs empty;
        walk.factor(empty, empty, n);
        walk.reduce(empty, empty, n);
        walk.steps(empty, empty, n);
        best = std::min(best, walk.best);
    }
    return best;
}

}  // namespace exhaustive_walk

TEST(LogFormulaSearch, FindsTheCheapestFormulaOfItsTree) {
    test::ConsoleCapture capture;
    for (double P : {1000000 * log_nats_per_word, 1000 * log_nats_per_digit}) {
        for (uint64_t n = 2; n <= 1000; n++) {
            SCOPED_TRACE(testing::Message() << "n " << n << " P " << P);
            LogFormulaPair pair;
            const double c1 = log_formula_search(pair.primary, n, nullptr, P);
            EXPECT_NEAR(c1, exhaustive_walk::exhaustive(n, nullptr, P), c1 * 1e-12) << "primary";
            exhaustive_walk::Pairs reference;
            for (uint64_t i = 0; i < pair.primary.count; i++)
                ASSERT_TRUE(reference.add(pair.primary.terms[i].first, pair.primary.terms[i].second));
            const double c2 = log_formula_search(pair.secondary, n, &pair.primary, P);
            EXPECT_NEAR(c2, exhaustive_walk::exhaustive(n, &reference, P), c2 * 1e-12) << "secondary";
        }
    }
}

}  // namespace
}  // namespace kvp
