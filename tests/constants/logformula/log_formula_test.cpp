/*
 * Checks formulas that write ln n as a sum of integer multiples of ArcCoth(x): their cost,
 * printing, exact verification, search, caching and console screen. Since 2 ArcCoth(x) =
 * ln((x+1)/(x-1)), a correct list of (x, c) pairs multiplies out to exactly n^2, which
 * formula_residue confirms by trial division, apart from verify_log_formula. A search takes two
 * calls in a fixed order: the primary formula with a null pointer, then the secondary one with the
 * finished primary passed in. Code that may end the process runs in a child.
 */
#include "constants/logformula/log_formula.h"

#include <gtest/gtest.h>
#include <mpfr.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "constants/logformula/log_formula_screen.h"
#include "constants/logformula/machin_tables.h"
#include "constants/logformula/prime_exponents.h"
#include "support/child_process.h"
#include "support/console_capture.h"

namespace kvp {
namespace {

using test::add_arccoth;
using test::add_factors;
using test::drop_zeros;
using test::Exponents;

// Precisions passed to the cost and search functions are in nats, so word and digit counts are
// first multiplied by the nats in one unit.
const double million_words = 1000000 * log_nats_per_word;

LogFormula log_formula_of(std::vector<std::pair<uint64_t, int64_t>> terms) {
    LogFormula f;
    for (const auto& [x, c] : terms) f.add(x, c, TermList::room);
    return f;
}

// Sum of c * ln((x+1)/(x-1)) minus 2 ln n, as exponents: empty when the
// formula is ln n.
Exponents formula_residue(const LogFormula& f, uint64_t n) {
    // Each ArcCoth enters as the whole logarithm ln((x+1)/(x-1)), twice its value, hence the -2
    // for n. Primes that cancel stay in the map with exponent 0, so without drop_zeros a correct
    // formula would not come out empty.
    Exponents e;
    for (uint64_t i = 0; i < f.count; i++) add_arccoth(e, f.terms[i].first, f.terms[i].second);
    add_factors(e, n, -2);
    drop_zeros(e);
    return e;
}

// Worked through: (27/25)^18 = 3^54 5^-36, (4802/4800)^-2 = 2^10 3^2 5^4 7^-8 and (8750/8748)^8 =
// 2^-8 3^-56 5^32 7^8. The powers of 3, 5 and 7 cancel and 2^2 is left, which is 2 ln 2.
const LogFormula log2_primary_table = log_formula_of({{26, 18}, {4801, -2}, {8749, 8}});

TEST(LogFormula, TermCostsAtAMillionWords) {
    const struct {
        uint64_t x;
        double cost;
    } cases[] = {{26, 7.81835e8}, {4801, 3.61456e8}, {8749, 3.44713e8}};
    // The expected costs are rounded to a step of 1000, so they can be off by 500; the tolerance
    // of 1000 covers that.
    for (const auto& c : cases) {
        EXPECT_NEAR(arccoth_term_cost(c.x, million_words), c.cost, 1e3) << c.x;
    }
    // The cost of a formula is the sum of its term costs, whatever the size of the nonzero
    // coefficients: 7.81835e8 + 3.61456e8 + 3.44713e8 gives about 1.488e9.
    EXPECT_NEAR(log_formula_cost(log2_primary_table, million_words), 1.488005e9, 1e3);
    // Larger arguments converge faster.
    EXPECT_LT(arccoth_term_cost(1000, 1e5), arccoth_term_cost(10, 1e5));
    // ArcCoth(1) has no series: its cost is the infeasible one, not NaN.
    EXPECT_EQ(arccoth_term_cost(1, million_words), log_infeasible);
    EXPECT_EQ(arccoth_term_cost(0, million_words), log_infeasible);
    EXPECT_EQ(log_infeasible, std::ldexp(1.0, 100));
    // Entries with coefficient 0 count nothing.
    EXPECT_EQ(log_formula_cost(log_formula_of({{26, 0}}), million_words), 0.0);
}

TEST(LogFormula, PrintsTheLog2Formula) {
    const std::string blanks(20, ' ');
    // The last argument is a size in words, unlike the nats of the cost functions. The cost
    // 1.488005e9 is shown with one digit, as 1e+09.
    EXPECT_EQ(log_formula_print(2, log2_primary_table, 1000000),
              "Log[2] = \n" + blanks + "+ 18 * ArcCoth[26]\n" + blanks + "- 2 * ArcCoth[4801]\n" + blanks +
                  "+ 8 * ArcCoth[8749]\n" + "\n        Cost = 1e+09\r\n\n");
    // Printing does not verify: an empty list is printed for 5 with cost 0, although it stands for
    // ln 1.
    EXPECT_EQ(log_formula_print(5, LogFormula{}, 10), "Log[5] = \n\n        Cost = 0\r\n\n");
}

// A formula passes only if its product is exactly n^2. For ArcCoth(3) the ratio is 4/2 = 2, so
// coefficient 126 gives 2^126 = (2^63)^2, the largest power of two that n can hold. In the last
// row x + 1 would be 2^64, which does not fit in 64 bits.
TEST(LogFormula, VerificationIsExact) {
    const struct {
        LogFormula formula;
        uint64_t n;
        bool passes;
    } cases[] = {
        {log2_primary_table, 2, true},
        {log2_primary_table, 3, false},
        {log2_primary_table, 4, false},
        {LogFormula{}, 1, true},
        {LogFormula{}, 2, false},
        // ArcCoth(3) = ln(2)/2: 126 of them are ln 2^63.
        {log_formula_of({{3, 126}}), uint64_t{1} << 63, true},
        // 2^70 does not fit: the product stops instead of wrapping to 2^70 mod 2^64 = 0.
        {log_formula_of({{3, 140}}), 0, false},
        {log_formula_of({{3, 1}}), 2, false},  // odd exponent: sqrt 2
        {log_formula_of({{3, -2}}), 2, false},  // ln 1/2
        {log_formula_of({{1, 2}}), 2, false},  // no ArcCoth(1)
        {log_formula_of({{UINT64_MAX, 2}}), 2, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.n);
        EXPECT_EQ(verify_log_formula(c.formula, c.n), c.passes);
    }
    // A factor list beyond 32 entries fails: these x - 1 and x + 1 have 35 distinct factors.
    LogFormula wide;
    for (uint64_t x : {258u, 264u, 270u, 272u, 278u, 282u, 284u, 294u, 308u, 312u, 314u, 318u, 332u, 338u,
                       348u, 350u, 354u, 360u, 372u, 380u}) {
        wide.add(x, 2, TermList::room);
    }
    EXPECT_FALSE(verify_log_formula(wide, 2));
}

TEST(LogFormula, BaseFormulasInvertTheirExponentMatrices) {
    // The row for a prime holds one coefficient for each base argument, in the order of
    // base.arguments; a number outside the basis gives a null pointer.
    const int64_t* row = base_formula(4, false).coefficients_for(2);
    ASSERT_NE(row, nullptr);
    // Rows belong to the primes 2, 3, 5 and 7, columns to the arguments. The row for 2 is half of
    // 144, 54, -38, 62, the coefficients of the secondary table formula for ln 2, because these
    // rows yield ln(p)/2.
    const int64_t expected[4][4] = {{72, 27, -19, 31}, {114, 43, -30, 49}, {167, 63, -44, 72}, {202, 76, -53, 87}};
    const uint64_t base_primes[] = {2, 3, 5, 7, 11, 13, 17, 19};
    for (int p = 0; p < 4; p++) {
        for (int i = 0; i < 4; i++) {
            EXPECT_EQ(base_formula(4, false).coefficients_for(base_primes[p])[i], expected[p][i]);
        }
    }
    for (bool secondary : {false, true}) {
        for (uint64_t k = 3; k <= 8; k++) {
            const BaseFormula& base = base_formula(k, secondary);
            SCOPED_TRACE(testing::Message() << k << (secondary ? " secondary" : " primary"));
            ASSERT_EQ(base.size, k);
            // 23 lies past 19, the last prime of the largest basis. The next check asks for 6, 8,
            // 12, 14, 18 and 20 as k grows: even numbers just above the last basis prime, so a
            // lookup that rounds to a neighbour would be caught.
            EXPECT_EQ(base.coefficients_for(23), nullptr);
            EXPECT_EQ(base.coefficients_for(base_primes[k - 1] + 1), nullptr);
            for (uint64_t p = 0; p < k; p++) {
                // sum of row[i] * ArcCoth(x_i) = ln(p)/2, i.e. the exponents add to those of p.
                Exponents e;
                for (uint64_t i = 0; i < k; i++) add_arccoth(e, base.arguments[i], base.coefficients_for(base_primes[p])[i]);
                // Only 1 is taken off here, not the 2 of formula_residue, as the row sums to half
                // the logarithm.
                e[base_primes[p]] -= 1;
                drop_zeros(e);
                EXPECT_TRUE(e.empty()) << base_primes[p];
            }
        }
    }
}

TEST(LogFormula, SearchFindsVerifiedFormulasUpTo2000) {
    test::ConsoleCapture capture;
    // The cheapest formula depends on the precision, so the whole range is searched at a large and
    // at a small one.
    for (double precision : {million_words, 1000 * log_nats_per_digit}) {
        for (uint64_t n = 2; n <= 2000; n++) {
            SCOPED_TRACE(n);
            LogFormulaPair pair;
            // The null pointer asks for a primary formula; the next call needs the primary already
            // filled in, as the two must differ.
            const double c1 = log_formula_search(pair.primary, n, nullptr, precision);
            const double c2 = log_formula_search(pair.secondary, n, &pair.primary, precision);
            ASSERT_LT(c1, log_infeasible);
            ASSERT_LT(c2, log_infeasible);
            // Exact equality of doubles is intended: the search has to return the very figure that
            // log_formula_cost computes for the list it leaves behind.
            EXPECT_EQ(c1, log_formula_cost(pair.primary, precision));
            EXPECT_EQ(c2, log_formula_cost(pair.secondary, precision));
            EXPECT_TRUE(formula_residue(pair.primary, n).empty());
            EXPECT_TRUE(formula_residue(pair.secondary, n).empty());
            EXPECT_TRUE(verify_log_formula(pair.primary, n));
            EXPECT_TRUE(verify_log_formula(pair.secondary, n));
            for (const LogFormula* f : {&pair.primary, &pair.secondary}) {
                EXPECT_GT(f->count, 0u);
                for (uint64_t i = 0; i < f->count; i++) {
                    EXPECT_NE(f->terms[i].second, 0);
                    EXPECT_GT(f->terms[i].first, 1u);
                    // Arguments stay within 32 bits, which also keeps the trial division in
                    // formula_residue to divisors of at most 65536.
                    EXPECT_LE(f->terms[i].first, 0xFFFFFFFFu);
                    // Strictly ascending arguments mean that no x occurs twice. They also make the
                    // term-by-term comparison of the two formulas below a true test of equality.
                    if (i > 0) {
                        EXPECT_LT(f->terms[i - 1].first, f->terms[i].first);
                    }
                }
            }
            // The two formulas are meant to confirm each other.
            bool same = pair.primary.count == pair.secondary.count;
            for (uint64_t i = 0; same && i < pair.primary.count; i++) {
                same = pair.primary.terms[i] == pair.secondary.terms[i];
            }
            EXPECT_FALSE(same);
        }
    }
}

TEST(LogFormula, SearchAgreesWithMpfrLogarithms) {
    test::ConsoleCapture capture;
    mpfr_t sum, term, expected;
    // The variable list of mpfr_inits2 and mpfr_clears is variadic and ends at a null mpfr_ptr, so
    // the cast has to stay.
    mpfr_inits2(256, sum, term, expected, static_cast<mpfr_ptr>(nullptr));
    for (uint64_t n : {2u, 3u, 10u, 1999u, 65536u, 2147483647u}) {
        LogFormulaPair pair;
        log_formula_search(pair.primary, n, nullptr, million_words);
        log_formula_search(pair.secondary, n, &pair.primary, million_words);
        for (const LogFormula* f : {&pair.primary, &pair.secondary}) {
            mpfr_set_zero(sum, 1);
            for (uint64_t i = 0; i < f->count; i++) {
                mpfr_set_ui(term, f->terms[i].first, MPFR_RNDN);
                // ArcCoth(x) is computed as atanh(1/x).
                mpfr_ui_div(term, 1, term, MPFR_RNDN);
                mpfr_atanh(term, term, MPFR_RNDN);
                mpfr_mul_si(term, term, f->terms[i].second, MPFR_RNDN);
                mpfr_add(sum, sum, term, MPFR_RNDN);
            }
            mpfr_set_ui(expected, n, MPFR_RNDN);
            mpfr_log(expected, expected, MPFR_RNDN);
            mpfr_sub(sum, sum, expected, MPFR_RNDN);
            // An exponent below -200 means a difference under 2^-201, leaving over 50 of the 256
            // bits for rounding that the coefficients magnify. Zero has no exponent in MPFR, so an
            // exact match is given -1000 instead of being passed to mpfr_get_exp.
            EXPECT_LT(mpfr_get_d(sum, MPFR_RNDN) == 0 ? -1000 : mpfr_get_exp(sum), -200) << n;
        }
    }
    mpfr_clears(sum, term, expected, static_cast<mpfr_ptr>(nullptr));
}

TEST(LogFormula, SearchOfOneAndZero) {
    // ln 1 needs no terms: the search returns cost 0 and does not clear the list, so a caller that
    // reuses a list still finds its old terms.
    LogFormula untouched = log_formula_of({{7, 3}});
    EXPECT_EQ(log_formula_search(untouched, 1, nullptr, million_words), 0.0);
    EXPECT_EQ(untouched.count, 1u);
    // The search for 0 prints an error and exits with code 1, which would take the test program
    // down if it ran here.
    const test::ChildResult child = test::run_in_child([] {
        LogFormula f;
        log_formula_search(f, 0, nullptr, million_words);
    });
    EXPECT_EQ(child.exit_code, 1);
    EXPECT_NE(child.output.find("Error: Log(0)"), std::string::npos) << child.output;
}

TEST(LogFormula, SearchReplacesATableFormulaOnlyWhenCheaper) {
    test::ConsoleCapture capture("", false);
    const std::string warning = "The heuristic has found a better formula than the table entry.";
    const auto count = [&](const std::string& text) {
        size_t found = 0;
        // Stepping `at` by one past each match lets find go on to the next occurrence.
        for (size_t at = 0; (at = text.find(warning, at)) != std::string::npos; at++) found++;
        return found;
    };
    // ln 2: the table formula stands, silently.
    LogFormulaPair two;
    EXPECT_EQ(log_formula_search(two.primary, 2, nullptr, million_words),
              log_formula_cost(log2_primary_table, million_words));
    EXPECT_EQ(two.primary.count, 3u);
    EXPECT_EQ(two.primary.terms[0], (std::pair<uint64_t, int64_t>{26, 18}));
    // take() also empties the capture, so each later count covers just the search made since the
    // previous take().
    EXPECT_EQ(count(capture.take()), 0u);
    // ln 61 and ln 71 at a million words: a searched formula beats one table formula each.
    for (uint64_t n : {61u, 71u}) {
        SCOPED_TRACE(n);
        LogFormulaPair pair;
        const double c1 = log_formula_search(pair.primary, n, nullptr, million_words);
        const size_t primary_warnings = count(capture.take());
        const double c2 = log_formula_search(pair.secondary, n, &pair.primary, million_words);
        const size_t secondary_warnings = count(capture.take());
        LogFormula table1, table2;
        const double t1 = find_table_formula(table1, n, 1, false, million_words);
        const double t2 = find_table_formula(table2, n, 1, true, million_words);
        // The warning needs a table entry to beat. The primary table has no record for 61, so t1
        // is infeasible and the primary search stays silent although c1 is lower; the one warning
        // for 61 must then come from the secondary search.
        EXPECT_EQ(primary_warnings > 0, c1 < t1 && t1 < log_infeasible);
        EXPECT_EQ(secondary_warnings > 0, c2 < t2);
        EXPECT_EQ(primary_warnings + secondary_warnings, 1u);
        EXPECT_LE(c1, t1);
        EXPECT_LE(c2, t2);
    }
}

TEST(LogFormula, SelfTestPassesUpTo2000) {
    const test::ChildResult child = test::run_in_child([] { log_formula_verify(2000, million_words); });
    EXPECT_EQ(child.exit_code, 0) << child.output.substr(0, 2000);
    size_t lines = 0;
    for (size_t at = 0; (at = child.output.find("\tLog[", at)) != std::string::npos; at++) lines++;
    // Two formulas for each n from 2 to 2000, which is 1999 numbers.
    EXPECT_EQ(lines, 2u * 1999u);
    EXPECT_NE(child.output.find("\tLog[2] = 18*ArcCoth[26] - 2*ArcCoth[4801] + 8*ArcCoth[8749]\n"),
              std::string::npos);
    EXPECT_EQ(child.output.find("failed"), std::string::npos);
}

TEST(LogFormula, DerivationIsCachedPerSize) {
    test::ConsoleCapture capture;
    // No other test here uses this number or precision, so the first call cannot be answered from
    // the cache by an earlier test in the same process.
    const double precision = 12345 * log_nats_per_word;
    LogFormulaPair first;
    // A null return means success.
    EXPECT_EQ(derive_log_formulas(first, 1234567, precision), nullptr);
    const std::string shown = capture.take();
    // rfind with position 0 matches only at the start of the text, so this is a prefix test.
    EXPECT_EQ(shown.rfind("\nGenerating Primary Formula...       ", 0), 0u) << shown;
    EXPECT_NE(shown.find(" seconds\nGenerating Secondary Formula...     "), std::string::npos) << shown;
    LogFormulaPair again;
    EXPECT_EQ(derive_log_formulas(again, 1234567, precision), nullptr);
    // The second call with the same number and precision prints nothing, which shows that the
    // formulas were not generated again.
    EXPECT_EQ(capture.take(), "");
    ASSERT_EQ(again.primary.count, first.primary.count);
    for (uint64_t i = 0; i < first.primary.count; i++) EXPECT_EQ(again.primary.terms[i], first.primary.terms[i]);
    EXPECT_TRUE(verify_log_formula(again.secondary, 1234567));
}

TEST(LogFormula, GeneratorScreenPrintsBothFormulas) {
    // The scripted input answers the two prompts: the number 2, then 100 decimal digits.
    test::ConsoleCapture capture("2\n100\n", false);
    log_formula_screen();
    const std::string out = capture.output();
    // 100 digits are 5 words; the costs are shown at 5 words.
    LogFormulaPair pair;
    // The derivation uses the exact precision of 100 digits, while printing takes whole words. The
    // screen's output was copied before this call, so nothing printed here can mix with it.
    ASSERT_EQ(derive_log_formulas(pair, 2, 100 * log_nats_per_digit), nullptr);
    const std::string primary = "Primary Formula:\n\n        " + log_formula_print(2, pair.primary, 5);
    const std::string secondary = "Secondary Formula:\n\n        " + log_formula_print(2, pair.secondary, 5);
    EXPECT_NE(out.find(primary + secondary), std::string::npos) << out;
    EXPECT_NE(out.find("\nDecimal Digits\n"), std::string::npos) << out;
}

}  // namespace
}  // namespace kvp
