/*
 * Checks the built-in tables of logarithm formulas and prime relations, first record by record as
 * exact prime-exponent identities, then through the lookup functions. In a formula record the
 * bases are ArcCoth arguments; in a relation record slot 0 holds one argument and the slots after
 * it hold small primes with their exponents. Both kinds must balance to twice the logarithm of the
 * key. The lookups copy a record into TermLists, scaled by a multiplicity, and return its cost or
 * log_infeasible.
 */
#include <cmath>
#include <cstdint>
#include <map>
#include <set>
#include <vector>

#include <gtest/gtest.h>

#include "constants/logformula/machin_tables.h"
#include "constants/logformula/prime_exponents.h"

namespace {

using kvp::LogTableRecord;
using kvp::TermList;
using kvp::test::add_arccoth;
using kvp::test::add_factors;
using kvp::test::drop_zeros;
using kvp::test::Exponents;

bool is_prime(uint64_t n) {
    if (n < 2) return false;
    for (uint64_t q = 2; q * q <= n; q++) {
        if (n % q == 0) return false;
    }
    return true;
}

// Record 0 of a table is all zeros and holds no data, which is why the loops over records start at
// 1. The others are sorted by key, then by first base, with no duplicates.
void expect_sentinel_and_order(const std::vector<LogTableRecord>& table) {
    // A fatal check in a helper returns from the helper only; here it keeps table[0] from being
    // read in an empty table.
    ASSERT_FALSE(table.empty());
    const LogTableRecord& s = table[0];
    EXPECT_EQ(s.key, 0u);
    EXPECT_EQ(s.count, 0u);
    for (int i = 0; i < 10; i++) {
        EXPECT_EQ(s.bases[i], 0u);
        EXPECT_EQ(s.multipliers[i], 0);
    }
    for (size_t i = 2; i < table.size(); i++) {
        const auto& a = table[i - 1];
        const auto& b = table[i];
        EXPECT_TRUE(a.key < b.key || (a.key == b.key && a.bases[0] < b.bases[0])) << "record " << i;
    }
}

TEST(MachinTables, FormulaRecordsSatisfyTheirProductIdentity) {
    struct Case {
        const std::vector<LogTableRecord>& table;
        std::vector<uint64_t> keys;
    };
    const Case cases[] = {
        {kvp::log_formula_table_primary(), {2, 11, 17, 29, 31, 41, 47, 59, 67, 71, 127}},
        {kvp::log_formula_table_secondary(), {2, 3, 5, 7, 11, 23, 29, 31, 41, 47, 59, 61, 71}},
    };
    for (const Case& c : cases) {
        expect_sentinel_and_order(c.table);
        // One more than the keys, for the zero record.
        ASSERT_EQ(c.table.size(), c.keys.size() + 1);
        for (size_t i = 1; i < c.table.size(); i++) {
            const LogTableRecord& r = c.table[i];
            SCOPED_TRACE(r.key);
            EXPECT_EQ(r.key, c.keys[i - 1]);
            EXPECT_TRUE(is_prime(r.key));
            ASSERT_GE(r.count, 3u);
            ASSERT_LE(r.count, 6u);
            Exponents sum;
            double cost = 0.0;
            for (uint64_t t = 0; t < r.count; t++) {
                if (t > 0) {
                    EXPECT_LT(r.bases[t - 1], r.bases[t]);
                }
                add_arccoth(sum, r.bases[t], r.multipliers[t]);
                // The stored cost is the sum of 1/ln(x) and ignores the multipliers. For ln 2 with
                // 26, 4801 and 8749 it is 0.307 + 0.118 + 0.110, about 0.535.
                cost += 1.0 / std::log(static_cast<double>(r.bases[t]));
            }
            // Slots past count must be zero, so that a wrong count shows up here as a leftover
            // entry.
            for (uint64_t t = r.count; t < 10; t++) {
                EXPECT_EQ(r.bases[t], 0u);
                EXPECT_EQ(r.multipliers[t], 0);
            }
            // The ArcCoth terms went in as whole logarithms, double their value, so the key is
            // taken off twice.
            add_factors(sum, r.key, -2);
            drop_zeros(sum);
            EXPECT_TRUE(sum.empty());
            EXPECT_NEAR(r.cost, cost, cost * 1e-5);
        }
    }
}

// The small primes fill slots 1 to count in ascending order, so the one at index count is the
// largest and tells which basis the record needs. With count at most 9 the index stays within the
// ten slots.
uint64_t needed_prime(const LogTableRecord& r) { return r.bases[r.count]; }

TEST(MachinTables, RelationRecordsSatisfyTheirProductIdentity) {
    std::vector<uint64_t> primes;
    for (uint64_t p = 11; p <= 251; p++) {
        if (is_prime(p)) primes.push_back(p);
    }
    ASSERT_EQ(primes.size(), 50u);
    const std::set<uint64_t> small = {2, 3, 5, 7, 11, 13, 17, 19};
    const struct {
        const std::vector<LogTableRecord>& table;
        // Keys whose first record needs the prime 11; for the other keys the first record gets by
        // with primes up to 7.
        std::set<uint64_t> first_needs_11;
    } cases[] = {
        {kvp::prime_relation_table_primary(), {}},
        {kvp::prime_relation_table_secondary(), {181, 229, 233}},
    };
    for (const auto& c : cases) {
        expect_sentinel_and_order(c.table);
        std::map<uint64_t, int> per_key;
        for (size_t i = 1; i < c.table.size(); i++) {
            const LogTableRecord& r = c.table[i];
            SCOPED_TRACE(testing::Message() << r.key << " x=" << r.bases[0]);
            const uint64_t x = r.bases[0];
            const int64_t coefficient = r.multipliers[0];
            ASSERT_GE(r.count, 1u);
            ASSERT_LE(r.count, 9u);
            EXPECT_GT(x, 1u);
            EXPECT_LE(x, 0xFFFFFFFFu);
            // The key is an odd prime, so it divides only one of x + 1 and x - 1, and its exponent
            // there times the coefficient must be 2. It is therefore 1 or -1 where the key occurs
            // squared and 2 or -2 where it occurs once; a negative sign means that the key divides
            // x - 1.
            EXPECT_TRUE(coefficient == 2 || coefficient == 1 || coefficient == -1 || coefficient == -2);
            Exponents sum;
            add_arccoth(sum, x, coefficient);
            for (uint64_t t = 1; t <= r.count; t++) {
                // A relation may not use its own key, which matters for 11, 13, 17 and 19, as they
                // are both keys and small primes.
                EXPECT_TRUE(small.count(r.bases[t]) && r.bases[t] != r.key);
                if (t > 1) {
                    EXPECT_LT(r.bases[t - 1], r.bases[t]);
                }
                EXPECT_NE(r.multipliers[t], 0);
                add_factors(sum, r.bases[t], r.multipliers[t]);
            }
            for (uint64_t t = r.count + 1; t < 10; t++) {
                EXPECT_EQ(r.bases[t], 0u);
                EXPECT_EQ(r.multipliers[t], 0);
            }
            // For key 11 with x = 19601: 19602/19600 = 2^-3 3^4 5^-2 7^-2 11^2, and the stored
            // exponents 3, -4, 2, 2 leave 11^2, which this line cancels.
            add_factors(sum, r.key, -2);
            drop_zeros(sum);
            EXPECT_TRUE(sum.empty());
            EXPECT_NEAR(r.cost, 1.0 / std::log(static_cast<double>(x)), 1e-6);
            // The count is still 0 at the first record of a key, the one with the smallest x.
            if (per_key[r.key]++ == 0) {
                EXPECT_LE(needed_prime(r), c.first_needs_11.count(r.key) ? 11u : 7u);
            }
        }
        // The size has to be compared before the loop below, because per_key[p] creates an entry
        // for a missing prime.
        ASSERT_EQ(per_key.size(), primes.size());
        for (uint64_t p : primes) {
            EXPECT_GE(per_key[p], 1) << p;
            EXPECT_LE(per_key[p], 5) << p;
        }
    }
}

TEST(MachinTables, FormulaLookups) {
    const struct {
        uint64_t n;
        int64_t m;
        bool secondary;
        std::vector<std::pair<uint64_t, int64_t>> terms;
    } cases[] = {
        {2, 1, false, {{26, 18}, {4801, -2}, {8749, 8}}},
        {2, 3, false, {{26, 54}, {4801, -6}, {8749, 24}}},
        {2, 1, true, {{251, 144}, {449, 54}, {4801, -38}, {8749, 62}}},
        {3, 1, false, {}},
        {4, 1, false, {}},
        {13, 1, true, {}},
        {1000, 1, true, {}},
        {1, 1, false, {}},
        {128, 1, false, {}},
    };
    const double precision = 1e6;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.n);
        TermList terms;
        // The multiplicity scales the coefficients, 3 * 18 = 54, but leaves the cost alone, as the
        // expected sum below does not use it.
        const double cost = kvp::find_table_formula(terms, c.n, c.m, c.secondary, precision);
        ASSERT_EQ(terms.count, c.terms.size());
        double expected = c.terms.empty() ? kvp::log_infeasible : 0.0;
        for (size_t i = 0; i < c.terms.size(); i++) {
            EXPECT_EQ(terms.terms[i].first, c.terms[i].first);
            EXPECT_EQ(terms.terms[i].second, c.terms[i].second);
            expected += kvp::arccoth_term_cost(c.terms[i].first, precision);
        }
        EXPECT_EQ(cost, expected);
    }
    EXPECT_EQ(kvp::log_infeasible, std::ldexp(1.0, 100));
}

TEST(MachinTables, RelationLookupChoosesByBasis) {
    // basis size 4..8 -> largest basis prime 7, 11, 13, 17, 19; 0 = fails.
    const struct {
        uint64_t p;
        bool secondary;
        // A larger basis admits records with a larger, cheaper x. For 131, x = 1049 needs primes
        // up to 7 (1050 = 2 * 3 * 5^2 * 7, 1048 = 2^3 * 131), while 37729 needs 11 (37730 = 2 * 5
        // * 7^3 * 11) and so appears from size 5 on.
        uint64_t by_basis[5];
    } cases[] = {
        {11, false, {19601, 19601, 19601, 19601, 19601}},
        {11, true, {6049, 6049, 6049, 6049, 6049}},
        {131, false, {1049, 37729, 37729, 37729, 7703585}},
        {251, false, {126001, 126001, 745471, 745471, 5140981}},
        {241, true, {242, 116161, 116161, 270401, 4176049}},
        {7, false, {0, 0, 0, 0, 0}},
        {257, true, {0, 0, 0, 0, 0}},
        {2, true, {0, 0, 0, 0, 0}},
    };
    const double precision = 1e6;
    for (const auto& c : cases) {
        for (uint64_t b = 4; b <= 8; b++) {
            SCOPED_TRACE(testing::Message() << c.p << (c.secondary ? " secondary" : " primary") << " b=" << b);
            const uint64_t want = c.by_basis[b - 4];
            TermList terms;
            TermList logs;
            const double cost = kvp::find_prime_relation(terms, logs, c.p, 1, b, c.secondary, precision);
            if (want == 0) {
                EXPECT_EQ(cost, kvp::log_infeasible);
                // A failed lookup adds nothing to either list.
                EXPECT_TRUE(terms.count == 0);
                EXPECT_TRUE(logs.count == 0);
                continue;
            }
            ASSERT_EQ(terms.count, 1u);
            EXPECT_EQ(terms.terms[0].first, want);
            EXPECT_EQ(cost, kvp::arccoth_term_cost(want, precision));
        }
    }
}

TEST(MachinTables, RelationLookupNeedsBasisOfFirstRecord) {
    // The secondary first records of these keys need 11: a basis up to 7 fails.
    for (uint64_t p : {181u, 229u, 233u}) {
        TermList terms;
        TermList logs;
        EXPECT_EQ(kvp::find_prime_relation(terms, logs, p, 1, 4, true, 1e6), kvp::log_infeasible) << p;
        EXPECT_TRUE(terms.count == 0);
        // The same lists can be passed again because the failed call left them empty; basis size 5
        // adds the prime 11.
        EXPECT_LT(kvp::find_prime_relation(terms, logs, p, 1, 5, true, 1e6), kvp::log_infeasible) << p;
        EXPECT_EQ(terms.count, 1u);
    }
}

TEST(MachinTables, RelationLookupScalesByMultiplicity) {
    // ln 241 = -2 ArcCoth(242) + 5 ln 3; three times that, in half units 30.
    TermList terms;
    TermList logs;
    kvp::find_prime_relation(terms, logs, 241, 3, 4, true, 1e6);
    ASSERT_EQ(terms.count, 1u);
    // The record has x = 242 and coefficient -2, as 243/241 has the key below the line; three
    // times that is -6.
    EXPECT_EQ(terms.terms[0].second, -6);
    ASSERT_EQ(logs.count, 1u);
    EXPECT_EQ(logs.terms[0].first, 3u);
    EXPECT_EQ(logs.terms[0].second, 30);

    // ln 11 = ArcCoth(19601) + (3 ln 2 - 4 ln 3 + 2 ln 5 + 2 ln 7) / 2.
    TermList t11;
    TermList l11;
    kvp::find_prime_relation(t11, l11, 11, 1, 4, false, 1e6);
    ASSERT_EQ(l11.count, 4u);
    const int64_t exponents[] = {3, -4, 2, 2};
    const uint64_t bases[] = {2, 3, 5, 7};
    for (size_t i = 0; i < 4; i++) {
        EXPECT_EQ(l11.terms[i].first, bases[i]);
        // The logs list counts in halves of a logarithm, so that relations with odd exponents,
        // such as the 3 of ln 2 here, stay in integers.
        EXPECT_EQ(l11.terms[i].second, exponents[i]);
    }
}

TEST(MachinTables, TermListMergesAndRespectsCapacity) {
    TermList list;
    EXPECT_TRUE(list.add(10, 1, 2));
    EXPECT_TRUE(list.add(5, 2, 2));
    // The third argument caps the number of entries, not the number of calls: adding to an
    // argument already present works on a full list, while a new argument is refused and changes
    // nothing.
    EXPECT_TRUE(list.add(10, -1, 2));  // merges; a zero entry stays
    EXPECT_FALSE(list.add(7, 1, 2));
    ASSERT_EQ(list.count, 2u);
    EXPECT_EQ(list.terms[0].first, 5u);
    EXPECT_EQ(list.terms[1].first, 10u);
    EXPECT_EQ(list.terms[1].second, 0);
}

}  // namespace
