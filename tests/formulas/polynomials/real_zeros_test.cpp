// Real zero isolation: the fixed cases (bounds, probe order, exact zeros
// thrown and caught by the factor-list form), the failures of inconsistent
// or never-settling sequences, and random products of known linear factors
// whose zeros are known exactly.
#include "formulas/polynomials/real_zeros.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "core/exceptions.h"
#include "formulas/polynomials/polynomial_fixtures.h"

namespace kvp::Polynomials {
namespace real_zeros_test {
namespace {

using fixtures::P;
using fixtures::poly;
using fixtures::multiply;


// "(lo,hi]:count" for an interval, "[x]:count" for an exact zero.
std::string text(const RealZeroMap& map) {
    std::string s = "{";
    for (const auto& [key, count] : map) {
        if (s.size() > 1) s += " ";
        if (SimpleInt::compare(key.first, key.second) == 0) {
            s += "[" + key.first.to_string() + "]";
        } else {
            s += "(" + key.first.to_string() + "," + key.second.to_string() + "]";
        }
        s += ":" + std::to_string(count);
    }
    return s + "}";
}

std::string outcome(const std::function<RealZeroMap()>& run) {
    try {
        return text(run());
    } catch (const SimpleInt& x) {
        return "throws " + x.to_string();
    } catch (const AlgorithmFailedException& e) {
        return "AlgorithmFailedException " + e.function + " " + e.message;
    } catch (const InvalidParametersException& e) {
        return "InvalidParametersException " + e.function + " " + e.message;
    }
}

std::string all_zeros(const P& p) {
    const SturmSequence seq = SturmSequence::of_polynomial(p);
    return outcome([&] { return isolate_all_real_zeros(seq); });
}

std::string factor_zeros(std::vector<SquareFreeFactor> factors) {
    const std::string result = outcome([&] { return isolate_factor_real_zeros(factors); });
    return factors.empty() ? result : result + " (list not emptied)";
}

std::string factor_zeros_of(const P& p) { return factor_zeros(square_free_decomposition(p)); }

TEST(RealZeros, SingleSequenceCases) {
    struct Case {
        P p;
        const char* expected;
    };
    const Case cases[] = {
        {poly({1, 0, 1}), "{}"},                          // no real zero
        {poly({-2, 0, 1}), "{(-2,-1]:1 (1,2]:1}"},        // bounds -4 and 4
        {poly({1, -5, 6}), "{(0,1]:2}"},                  // 1/3 and 1/2 share a unit interval
        {poly({-1, -1, 0, 0, 0, 1}), "{(1,2]:1}"},        // x^5 - x - 1
        {poly({-1000001, 0, 1}), "{(-1001,-1000]:1 (1000,1001]:1}"},
        {poly({7}), "{}"},
        // Zeros close to the Cauchy bound, or tiny beside a large top.
        {poly({-1000, 3}), "{(333,334]:1}"},
        {poly({-(stype{1} << 62) - 1, 1 << 30}), "{(4294967296,4294967297]:1}"},
        {poly({-1, 0, stype{1} << 62}), "{(-1,0]:1 (0,1]:1}"},
        // Exact zeros leave as the thrown point: the first bound 1, bounds
        // -1 and 16 tried as such, then the probes 7, 3 and 5 in that order,
        // the lower half before the upper one.
        {poly({2, -3, 1}), "throws 1"},
        {poly({1, 1}), "throws -1"},
        {poly({-16, 1}), "throws 16"},
        {poly({16, 1}), "throws -16"},
        {multiply(poly({-5, 1}), poly({-7, 1})), "throws 7"},
        {multiply(poly({-5, 1}), poly({-3, 1})), "throws 3"},
        {poly({-5, 1}), "throws 5"},
        {multiply(poly({-3, 1}), poly({-11, 1})), "throws 3"},
        {poly({-(stype{1} << 62), 1}), "throws 4611686018427387904"},
    };
    for (const Case& c : cases) EXPECT_EQ(all_zeros(c.p), c.expected) << all_zeros(c.p);
}

TEST(RealZeros, EmptySequenceHasNoZeros) { EXPECT_EQ(text(isolate_all_real_zeros(SturmSequence())), "{}"); }

TEST(RealZeros, WithinGivenBounds) {
    const SturmSequence s2 = SturmSequence::of_polynomial(poly({-2, 0, 1}));
    EXPECT_EQ(text(isolate_real_zeros_in(s2, SimpleInt(0), SimpleInt(4))), "{(1,2]:1}");
    EXPECT_EQ(text(isolate_real_zeros_in(s2, SimpleInt(1), SimpleInt(2))), "{(1,2]:1}");
    EXPECT_EQ(text(isolate_real_zeros_in(s2, SimpleInt(2), SimpleInt(9))), "{}");
    // The midpoint of -3 and 0 rounds toward zero: -1 is probed before -2.
    const SturmSequence s12 = SturmSequence::of_polynomial(poly({2, 3, 1}));
    EXPECT_EQ(outcome([&] { return isolate_real_zeros_in(s12, SimpleInt(-3), SimpleInt(0)); }), "throws -1");
    // A zero at an end is thrown, the right end being evaluated first.
    EXPECT_EQ(outcome([&] { return isolate_real_zeros_in(s12, SimpleInt(-2), SimpleInt(-1)); }), "throws -1");
    EXPECT_EQ(outcome([&] { return isolate_real_zeros_in(s2, SimpleInt(4), SimpleInt(4)); }), "{}");
    EXPECT_EQ(outcome([&] { return isolate_real_zeros_in(s2, SimpleInt(4), SimpleInt(-4)); }),
              "InvalidParametersException isolate_real_zeros() The interval is empty.");
}

TEST(RealZeros, AddsToTheGivenMap) {
    const SturmSequence seq = SturmSequence::of_polynomial(poly({-2, 0, 1}));
    RealZeroMap map;
    map[RealZeroKey(SimpleInt(1), SimpleInt(2))] = 3;
    isolate_real_zeros(seq, map, SimpleInt(-4), 2, SimpleInt(4), 0);
    EXPECT_EQ(text(map), "{(-2,-1]:1 (1,2]:4}");
}

TEST(RealZeros, FactorListCases) {
    EXPECT_EQ(factor_zeros_of(poly({1, 0, 1})), "{}");
    EXPECT_EQ(factor_zeros_of(poly({-2, 0, 1})), "{(-2,-1]:1 (1,2]:1}");
    EXPECT_EQ(factor_zeros_of(poly({1, -5, 6})), "{(0,1]:2}");
    EXPECT_EQ(factor_zeros_of(poly({-1, -1, 0, 0, 0, 1})), "{(1,2]:1}");
    std::vector<SquareFreeFactor> x_minus_5;
    x_minus_5.emplace_back(2, poly({-5, 1}));
    EXPECT_EQ(factor_zeros(std::move(x_minus_5)), "{[5]:2}");
    // 1 is thrown at the first bound; the quotient x - 2 then throws 2.
    std::vector<SquareFreeFactor> two_ones;
    two_ones.emplace_back(3, poly({2, -3, 1}));
    EXPECT_EQ(factor_zeros(std::move(two_ones)), "{[1]:3 [2]:3}");
    // (x^2 - 2)(x - 3)^2 (x + 1)^3: exact and interval entries side by side.
    const P p = multiply(multiply(poly({-2, 0, 1}), multiply(poly({-3, 1}), poly({-3, 1}))),
                         multiply(poly({1, 1}), multiply(poly({1, 1}), poly({1, 1}))));
    EXPECT_EQ(factor_zeros_of(p), "{(-2,-1]:1 [-1]:3 (1,2]:1 [3]:2}");
    EXPECT_EQ(factor_zeros({}), "{}");
}

TEST(RealZeros, FactorsSharingAUnitIntervalAddTheirWeightedCounts) {
    std::vector<SquareFreeFactor> factors;
    factors.emplace_back(1, poly({-1, 3}));  // 1/3
    factors.emplace_back(2, poly({1, -5, 6}));  // 1/3 and 1/2
    EXPECT_EQ(factor_zeros(std::move(factors)), "{(0,1]:5}");
    // The same zeros by way of the decomposition of (3x - 1)^2 (2x - 1).
    EXPECT_EQ(factor_zeros_of(multiply(poly({-1, 3}), poly({1, -5, 6}))), "{(0,1]:3}");
}

TEST(RealZeros, InconsistentCountsFail) {
    const char* failure =
        "AlgorithmFailedException isolate_real_zeros() Sturm sequence returned inconsistent # of sign-flips.";
    const SturmSequence seq = SturmSequence::of_polynomial(poly({-2, 0, 1}));
    // Claimed counts 3 and 2 at -4 and 4, but 1 at the midpoint 0.
    RealZeroMap map;
    EXPECT_EQ(outcome([&] {
                  isolate_real_zeros(seq, map, SimpleInt(-4), 3, SimpleInt(4), 2);
                  return map;
              }),
              failure);
    // Counts that rise over a unit interval.
    EXPECT_EQ(outcome([&] {
                  isolate_real_zeros(seq, map, SimpleInt(1), 0, SimpleInt(2), 1);
                  return map;
              }),
              failure);
    // A sequence corrupted in a member: its counts rise from left to right.
    SturmSequence corrupted = seq;
    corrupted[1].negate();
    EXPECT_EQ(outcome([&] { return isolate_all_real_zeros(corrupted); }), failure);
}

TEST(RealZeros, BoundSearchStopsAtTheCauchyBound) {
    const char* failure =
        "AlgorithmFailedException isolate_all_real_zeros() Sturm sequence does not settle at the Cauchy bound.";
    // A member with a zero top coefficient gives a count at infinity that no
    // point ever reaches: above zero for 1 + 0 x, below zero for 1 + 0 x + 0 x^2.
    for (size_t size : {2, 3}) {
        SturmSequence seq;
        seq.push_back(poly({0, 1}));
        P one(size);
        one[0] = SimpleInt(1);
        seq.push_back(one);
        EXPECT_EQ(outcome([&] { return isolate_all_real_zeros(seq); }), failure) << size;
    }
    // Counts meeting only beyond the bound of the first member (its zero is
    // 0, a later member changes sign at 1000).
    SturmSequence late;
    late.push_back(poly({0, 1}));
    late.push_back(poly({-1000, 1}));
    EXPECT_EQ(outcome([&] { return isolate_all_real_zeros(late); }), failure);
}

TEST(RealZeros, FactorText) {
    const SquareFreeFactor twice(2, poly({-2, 0, 1}));
    EXPECT_EQ(twice.to_string(2),
              "  ( -2 + 0 x^1 + 1 x^2 )^2\r\n"
              "      Sturm Sequence:\r\n"
              "          -2 + 0 x^1 + 1 x^2\r\n"
              "          0 + 1 x^1\r\n"
              "          1\r\n");
    const SquareFreeFactor once(1, poly({-5, 1}));
    EXPECT_EQ(once.to_string(0),
              "( -5 + 1 x^1 )\r\n"
              "    Sturm Sequence:\r\n"
              "        -5 + 1 x^1\r\n"
              "        1\r\n");
}

// Products of a x - b with small a > 0 and b, some repeated: every zero b / a
// is known, an integer one exactly, any other in (floor, floor + 1].
TEST(RealZeros, RandomProductsOfLinearFactors) {
    std::mt19937_64 rng(20261219);
    for (int round = 0; round < 200; round++) {
        const int count = 1 + static_cast<int>(rng() % 6);
        const stype range = round % 4 == 0 ? 100000 : 12;
        P p = poly({1});
        std::map<std::pair<stype, stype>, uint64_t> expected;
        std::string factors;
        for (int i = 0; i < count; i++) {
            const stype a = 1 + static_cast<stype>(rng() % 4);
            const stype b = static_cast<stype>(rng() % (2 * range + 1)) - range;
            const int repeat = rng() % 4 == 0 ? 2 : 1;
            for (int r = 0; r < repeat; r++) {
                p = multiply(p, poly({-b, a}));
                factors += "(" + std::to_string(a) + "x-" + std::to_string(b) + ")";
                if (b % a == 0) {
                    expected[{b / a, b / a}]++;
                } else {
                    const stype floor = b >= 0 ? b / a : -((-b + a - 1) / a);
                    expected[{floor, floor + 1}]++;
                }
            }
        }
        std::string want = "{";
        for (const auto& [key, n] : expected) {
            if (want.size() > 1) want += " ";
            want += key.first == key.second ? "[" + std::to_string(key.first) + "]"
                                            : "(" + std::to_string(key.first) + "," + std::to_string(key.second) + "]";
            want += ":" + std::to_string(n);
        }
        want += "}";
        ASSERT_EQ(factor_zeros_of(p), want) << factors;
    }
}

}  // namespace
}  // namespace real_zeros_test
}  // namespace kvp::Polynomials
