// Complex zero isolation: the fixed cases (exact Gaussian integers met on
// mid lines, zeros on shared grid lines, the real axis), the counting
// failures, the high-degree warning, and random products of factors whose
// rational zeros are known, so the expected boxes follow exactly.
#include "formulas/polynomials/complex_zeros.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "core/exceptions.h"
#include "support/console_capture.h"
#include "formulas/polynomials/polynomial_fixtures.h"

namespace kvp::Polynomials {
namespace complex_zeros_test {
namespace {

using fixtures::P;
using fixtures::poly;
using fixtures::multiply;


// Turns box maps into one-line strings, so that a test compares a whole result, counts and order
// included, in one expectation. A box x0,x1,y0,y1 has equal bounds in a direction where the zero's
// coordinate is an integer, and a conjugate pair appears once, through its upper member. Fixed
// tables and random products go through the factor-list form, which takes square-free factors with
// their multiplicities. Other tests call the square-free form and its counting helpers directly;
// exact zeros and failures leave those as exceptions, which the tests catch and inspect.
std::string text(const ZeroBoxMap& map) {
    std::string s = "{";
    for (const auto& [k, count] : map) {
        if (s.size() > 1) s += " ";
        s += "(" + k.x0.to_string() + "," + k.x1.to_string() + "," + k.y0.to_string() + "," + k.y1.to_string() +
             "):" + std::to_string(count);
    }
    return s + "}";
}

// Runs the factor-list form on a single factor and folds a failure into the returned text, so a
// table row can be compared either way. The multiplicity becomes the count of each box: x^2 + 1
// with 3 gives (0,0,1,1):3.
std::string factor_zeros(const P& p, int64_t multiplicity = 1) {
    std::vector<SquareFreeFactor> list;
    list.emplace_back(multiplicity, p);
    try {
        std::string s = text(isolate_factor_zeros(list));
        // The call consumes its argument: on success the list must come back empty. Nothing is
        // claimed about the list after a failure.
        EXPECT_TRUE(list.empty());
        return s;
    } catch (const AlgorithmFailedException& e) {
        return "AlgorithmFailedException " + e.function + " " + e.message;
    }
}

TEST(ComplexZeros, FixedCases) {
    // Several rows are products chosen to mix kinds of zeros. 4x^4 + 37x^2 + 9 is (4x^2 + 1)(x^2 +
    // 9), so i/2 gives the unit segment (0,0,0,1) and 3i the point (0,0,3,3). x^3 - 2x^2 + x - 2
    // is (x - 2)(x^2 + 1), giving the points 2 and i. An irrational real zero such as the square
    // root of 2 gives (1,2,0,0), flat on the real axis. A constant has no zeros and yields an
    // empty map.
    const struct {
        P p;
        int64_t m;
        const char* want;
    } cases[] = {
        {poly({1, 0, 1}), 3, "{(0,0,1,1):3}"},
        {poly({4, 0, 1}), 1, "{(0,0,2,2):1}"},
        {poly({-2, 0, 1}), 1, "{(-2,-1,0,0):1 (1,2,0,0):1}"},
        {poly({-2, 1, -2, 1}), 1, "{(0,0,1,1):1 (2,2,0,0):1}"},
        {poly({9, 0, 37, 0, 4}), 1, "{(0,0,0,1):1 (0,0,3,3):1}"},
        {poly({25, 0, 104, 0, 16}), 1, "{(0,0,0,1):1 (0,0,2,3):1}"},
        {poly({-1, -1, 0, 0, 0, 1}), 1, "{(-1,0,0,1):1 (0,1,1,2):1 (1,2,0,0):1}"},
        {poly({5, -2, 1}), 2, "{(1,1,2,2):2}"},
        {poly({1, 1, 1}), 1, "{(-1,0,0,1):1}"},
        {poly({7}), 1, "{}"},
        {poly({3, 2}), 1, "{(-2,-1,0,0):1}"},
        {poly({0, 1}), 1, "{(0,0,0,0):1}"},
    };
    for (const auto& c : cases) EXPECT_EQ(factor_zeros(c.p, c.m), c.want) << c.want;
}

// A zero with integer coordinates is thrown, not stored: a non-real one as ComplexInt, a real one
// as SimpleInt. A caller of this form must therefore be ready to catch both types.
TEST(ComplexZeros, SquareFreeFormThrowsExactZeros) {
    ZeroBoxMap map;
    try {
        isolate_zeros_square_free(map, poly({1, 0, 1}));
        ADD_FAILURE() << "no throw";
    } catch (const ComplexInt& z) {
        // Of the pair i and -i, the upper one is reported.
        EXPECT_EQ(z.re.to_string() + " " + z.im.to_string(), "0 1");
    }
    try {
        isolate_zeros_square_free(map, poly({6, -5, 1}));  // zeros 2 and 3
        ADD_FAILURE() << "no throw";
    } catch (const SimpleInt& x) {
        // Which of the two integer zeros is met first depends on the search order, so the test
        // accepts either.
        const std::string s = x.to_string();
        EXPECT_TRUE(s == "2" || s == "3") << s;
    }
    // The map is emptied first.
    isolate_zeros_square_free(map, poly({-2, 0, 1}));
    EXPECT_EQ(text(map), "{(-2,-1,0,0):1 (1,2,0,0):1}");
    // The zeros are i/2 and its conjugate, which are not Gaussian integers, so the call returns
    // normally. The map still holds the two boxes of x^2 - 2 at this point; finding one box
    // afterwards shows that they were dropped.
    isolate_zeros_square_free(map, poly({1, 0, 4}));
    EXPECT_EQ(text(map), "{(0,0,0,1):1}");
}

TEST(ComplexZeros, CountsInRectangles) {
    const P p = poly({1, 0, 4});  // +-i/2
    // The bounds are passed as x0, x1, y0, y1. The rectangle rests on the real axis and holds i/2
    // but not its conjugate, hence 1 and not 2.
    EXPECT_EQ(count_zeros_in_rectangle(p, SimpleInt(-1), SimpleInt(1), SimpleInt(0), SimpleInt(1)), 1u);
    EXPECT_EQ(count_zeros_in_rectangle(p, SimpleInt(1), SimpleInt(2), SimpleInt(0), SimpleInt(1)), 0u);
    // Wide enough in x, but it starts at y = 1, above i/2.
    EXPECT_EQ(count_zeros_in_rectangle(p, SimpleInt(-3), SimpleInt(3), SimpleInt(1), SimpleInt(2)), 0u);
    // x^5 - x - 1: one zero in the upper half near 0.18 + 1.08i.
    const P q = poly({-1, -1, 0, 0, 0, 1});
    EXPECT_EQ(count_zeros_in_rectangle(q, SimpleInt(0), SimpleInt(1), SimpleInt(1), SimpleInt(2)), 1u);
    // This polynomial also has a real zero near 1.17, which lies on the bottom edge y = 0. It is
    // left out of the count, so the 2 are the two upper non-real zeros.
    EXPECT_EQ(count_zeros_in_rectangle(q, SimpleInt(-2), SimpleInt(2), SimpleInt(0), SimpleInt(2)), 2u);
    // The polynomial x^2 - 2 taken along the real axis: its imaginary part is zero there, written
    // as the empty polynomial. Without bounds both real zeros are counted; from 0 to 5 the
    // positive one alone remains.
    const ComplexLine axis(P(poly({-2, 0, 1})), P());
    EXPECT_EQ(count_complex_zeros_inside(axis), 2u);
    EXPECT_EQ(count_complex_zeros_inside(axis, SimpleInt(0), SimpleInt(5)), 1u);
}

TEST(ComplexZeros, FirstBoxDoublesUntilItHoldsThePairs) {
    // The second argument is the number of conjugate pairs the box has to hold. The width starts
    // at 2, which already holds i.
    EXPECT_EQ(first_box_half_width(poly({1, 0, 1}), 1).to_string(), "2");
    EXPECT_EQ(first_box_half_width(poly({4, 0, 1}), 1).to_string(), "4");  // 2i on the top edge of the first
    // 10i lies outside the boxes of half width 2, 4 and 8, so 16 is the first that holds it.
    EXPECT_EQ(first_box_half_width(poly({100, 0, 1}), 1).to_string(), "16");
}

// Asking for more zeros than exist stands for a count that never settles:
// the search must give up at the Cauchy bound instead of doubling forever.
TEST(ComplexZeros, BoxSearchStopsAtTheCauchyBound) {
    // Each row asks for one pair more than the polynomial has: x^2 + 1 and x^2 + 100 have one, x^6
    // + 1 has three.
    const struct {
        P p;
        uint64_t pairs;
    } cases[] = {{poly({1, 0, 1}), 2}, {poly({100, 0, 1}), 2}, {poly({1, 0, 0, 0, 0, 0, 1}), 4}};
    for (const auto& c : cases) {
        try {
            first_box_half_width(c.p, c.pairs);
            ADD_FAILURE() << "no failure";
        } catch (const AlgorithmFailedException& e) {
            // The failure carries the name of the isolation function even though the helper is
            // called directly here.
            EXPECT_EQ(e.function, "isolate_zeros_square_free()");
            EXPECT_EQ(e.message, "The zero count does not settle at the Cauchy bound.");
        }
    }
}

TEST(ComplexZeros, InsideCountFailures) {
    // The order of the checks matters. In the first two rows the index less the edge zeros is -1,
    // which is odd, yet the odd-difference failure is not the one expected: the earlier checks
    // must win. The last row reaches it with 3 - 0 = 3.
    const struct {
        int64_t index, edges;
        const char* want;
    } cases[] = {
        {-1, 0, "Cauchy Index is negative."},
        {1, 2, "Cauchy Index is larger than edge zeros."},
        {3, 0, "Adjusted Cauchy Index is not a multiple of 2."},
    };
    for (const auto& c : cases) {
        try {
            compute_inside_zeros(c.index, c.edges);
            ADD_FAILURE() << c.want;
        } catch (const AlgorithmFailedException& e) {
            EXPECT_EQ(e.function, "compute_inside_zeros()");
            EXPECT_EQ(e.message, c.want);
        }
    }
    // Edge zeros are taken off the index and the rest is halved: (5 - 1) / 2 = 2.
    EXPECT_EQ(compute_inside_zeros(5, 1), 2u);
    EXPECT_EQ(compute_inside_zeros(0, 0), 0u);
}

TEST(ComplexZeros, HighDegreeWarnsOnce) {
    const std::string warning = "Unusual high order polynomial. May take time to process...";
    // Captures the console for one call at a time, so the count belongs to that polynomial alone.
    // The search resumes one character past each hit, so a repeated warning would be counted too.
    auto count_warnings = [&](const P& p) {
        kvp::test::ConsoleCapture capture;
        ZeroBoxMap map;
        isolate_zeros_square_free(map, p);
        const std::string out = capture.output();
        size_t n = 0;
        for (size_t at = out.find(warning); at != std::string::npos; at = out.find(warning, at + 1)) n++;
        return n;
    };
    // x^16 + 3 and x^15 + 3 sit on either side of the warning threshold; 17 coefficients mean
    // degree 16. Their zeros have absolute values 3^(1/16) and 3^(1/15), which no Gaussian integer
    // has, so the square-free form throws no exact zero and the lambda reaches its count.
    P x16(17);
    x16[0] = SimpleInt(3);
    x16[16] = SimpleInt(1);
    P x15(16);
    x15[0] = SimpleInt(3);
    x15[15] = SimpleInt(1);
    EXPECT_EQ(count_warnings(x16), 1u);
    EXPECT_EQ(count_warnings(x15), 0u);
}

// The rational zero (p + s i) / q with s >= 0.
struct Zero {
    // q must be positive. The fraction need not be in lowest terms: p = 2, s = 4, q = 2 stands for
    // 1 + 2i, and the divisibility tests below still see it as an integer point.
    int64_t p, s, q;
};

// Integer division truncates toward zero, so a quotient with a remainder and operands of opposite
// sign is lowered by one: -5 / 3 is -1 and becomes -2, while -6 / 3 stays -2.
int64_t floor_div(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0)) ? 1 : 0); }

// Builds x0, x1, y0, y1 from the floors, widening by one in a direction where the coordinate is
// not an integer. For (3 + 2i) / 2 the real part 1.5 gives 1,2 and the imaginary part 1 gives 1,1.
// For -5/3 the result is (-2,-1,0,0).
std::tuple<int64_t, int64_t, int64_t, int64_t> expected_key(const Zero& z) {
    const bool re_int = z.p % z.q == 0;
    const bool im_int = z.s % z.q == 0;
    const int64_t fr = floor_div(z.p, z.q), fi = floor_div(z.s, z.q);
    if (z.s == 0) return re_int ? std::tuple{fr, fr, 0L, 0L} : std::tuple{fr, fr + 1, 0L, 0L};
    if (re_int && im_int) return {fr, fr, fi, fi};
    if (im_int) return {fr, fr + 1, fi, fi};         // real part in (x0, x0 + 1]
    if (re_int) return {fr, fr, fi, fi + 1};         // imaginary part in (y0, y0 + 1]
    return {fr, fr + 1, fi, fi + 1};
}

TEST(ComplexZeros, RandomProductsOfKnownZeros) {
    std::mt19937_64 rng(60118);
    for (int round = 0; round < 40; round++) {
        P product = poly({1});
        std::map<std::tuple<int64_t, int64_t, int64_t, int64_t>, uint64_t> want;
        std::vector<Zero> zeros;
        int degree = 0;
        // The target is 2 to 10, and the last factor may overshoot it: a repeated quadratic added
        // at degree 9 gives 13, still below the degree that warns.
        const int target = 2 + static_cast<int>(rng() % 9);
        while (degree < target) {
            // The braces evaluate the three draws from left to right, so a seed gives the same
            // zeros with any compiler.
            Zero z{static_cast<int64_t>(rng() % 13) - 6, static_cast<int64_t>(rng() % 7),
                   1 + static_cast<int64_t>(rng() % 3)};
            if (rng() % 3 == 0) z.s = 0;
            const int repeat = rng() % 4 == 0 ? 2 : 1;
            for (int k = 0; k < repeat; k++) {
                if (z.s == 0) {
                    product = multiply(product, poly({-z.p, z.q}));
                    degree += 1;
                } else {
                    // This is (qx - p)^2 + s^2, whose zeros are the conjugate pair (p + si) / q
                    // and (p - si) / q. For (1 + 2i) / 3 it is 9x^2 - 6x + 5.
                    product = multiply(product, poly({z.p * z.p + z.s * z.s, -2 * z.p * z.q, z.q * z.q}));
                    degree += 2;
                }
                // Recorded once per repetition, so the expected count includes the multiplicity; a
                // conjugate pair adds one entry, since its lower member is not listed.
                zeros.push_back(z);
            }
        }
        std::string want_text = "{";
        for (const Zero& z : zeros) want[expected_key(z)]++;
        // The tuple keys iterate in lexicographic order of x0, x1, y0, y1. Comparing as text
        // relies on ZeroBoxMap iterating in the same order.
        for (const auto& [k, n] : want) {
            if (want_text.size() > 1) want_text += " ";
            want_text += "(" + std::to_string(std::get<0>(k)) + "," + std::to_string(std::get<1>(k)) + "," +
                         std::to_string(std::get<2>(k)) + "," + std::to_string(std::get<3>(k)) +
                         "):" + std::to_string(n);
        }
        want_text += "}";
        auto factors = square_free_decomposition(product);
        EXPECT_EQ(text(isolate_factor_zeros(factors)), want_text) << "round " << round;
    }
}

// Made by complex_zero_boxes.py beside this file: random polynomials of
// degree up to 16, some with Gaussian-integer, integer or repeated zeros,
// their boxes found from 50-digit numeric zeros.
TEST(ComplexZeros, RandomPolynomialsMatchNumericZeros) {
    // Coefficients run from the lowest degree up. 16x^4 + 32x^3 - 40x^2 - 56x + 49 is (4x^2 + 4x -
    // 7)^2, with zeros near -1.91 and 0.91, hence a count of 2 in both boxes. Counts on the real
    // axis plus twice the others must add up to the degree: the last row has 3 + 2 * 1 = 5.
    const struct {
        std::vector<stype> coefficients;
        const char* want;
    } cases[] = {
        {{-5, 0, 1}, "{(-3,-2,0,0):1 (2,3,0,0):1}"},
        {{-24, 16, 29, -8, -2, 19, -6, -4, -15, 4, 3},
         "{(-3,-3,0,0):1 (-1,0,0,1):1 (-1,0,1,2):1 (0,1,0,0):1 (0,1,0,1):1 (1,2,0,0):2}"},
        {{0, -1, -9, 6, -1, -2, -7, 4}, "{(-1,0,0,0):1 (-1,0,0,1):1 (0,0,0,0):1 (0,1,0,1):1 (2,3,0,0):1}"},
        {{0, -1, -8, 8, -7, 8, 6, 7, -3, -1, -13, -3, -6, 7, 2, 1, 3},
         "{(-2,-1,0,0):1 (-1,0,0,0):1 (-1,0,0,1):2 (0,0,0,0):1 (0,0,1,1):1 (0,1,0,1):2 (0,1,1,2):1 "
         "(1,1,0,0):1}"},
        {{-2, 10, -17, 14, -7, -2, 1, 2, 1}, "{(-3,-2,0,0):1 (-2,-1,1,2):1 (0,1,0,0):2 (0,1,0,1):1 (1,1,0,0):1}"},
        {{-64, -16, 56, 46, 9, -3, 49, -71, -10, 14, -5, 8, -20, 17, -6, 1},
         "{(-2,-1,0,0):1 (-1,0,0,0):1 (-1,0,0,1):1 (-1,0,1,2):1 (0,1,0,0):1 (0,1,1,2):2 (1,2,0,0):2 "
         "(2,2,2,2):1}"},
        {{9, 9, 4, 7, 4, 8, 9, 2}, "{(-4,-3,0,0):1 (-2,-1,0,0):1 (-1,-1,0,0):1 (-1,0,1,2):1 (0,1,0,1):1}"},
        {{25, -25, 16, -22, 0, -48, -12, 28, 60, 45, -28, 31, 9, 14, 2, 1},
         "{(-2,-1,0,0):1 (-1,-1,2,2):1 (-1,0,0,1):2 (-1,0,3,4):1 (0,1,0,1):3}"},
        {{-32, 80, 30, -28, 4}, "{(-2,-1,0,0):1 (0,1,0,0):1 (4,4,0,0):2}"},
        {{-91, -2, 1, 2}, "{(-2,-2,3,3):1 (3,4,0,0):1}"},
        {{49, -56, -40, 32, 16}, "{(-2,-1,0,0):2 (0,1,0,0):2}"},
        {{0, -120, 104, 62, -140, -15, -53, -205, -173, -139, 101, 76, 7, 7, 2},
         "{(-5,-4,0,0):1 (-2,-2,0,0):1 (-1,0,0,1):1 (-1,0,1,2):1 (0,0,0,0):1 (0,1,0,1):2 (1,1,3,3):1 "
         "(1,2,0,0):1}"},
        {{-56, -100, 29, 67, -35, -59, -88, -20, -32, 58, -24, -11, -3, 1},
         "{(-2,-2,2,2):1 (-1,0,0,1):2 (-1,0,1,2):1 (0,1,0,1):1 (1,2,0,1):1 (5,6,0,0):1}"},
        {{-9, 5, 4, 7, 9, 0, 2}, "{(-2,-1,0,0):1 (-1,0,1,2):1 (0,1,0,0):1 (0,1,2,3):1}"},
        {{81, -18, 9, 16, 27, 2, 3}, "{(-2,-1,1,2):1 (0,0,3,3):1 (0,1,0,1):1}"},
        {{1, 1, -8, 0, 0, 5}, "{(-1,0,0,0):1 (-1,0,1,2):1 (0,1,0,0):1 (1,2,0,0):1}"},
        {{-25, 35, 33, -57, 36, 3, -45, 61, 19, -64, 14, 50, 4, -4, -8, 4},
         "{(-1,-1,0,0):1 (-1,0,0,0):1 (-1,0,0,1):1 (-1,0,1,2):1 (0,1,0,0):1 (0,1,0,1):3 (2,2,1,1):1}"},
        {{0, 4, -9, 1, -9, 0, 9, 2, -2, 9, -1, 1, 2, 2},
         "{(-2,-1,1,2):1 (-1,0,0,1):2 (0,0,0,0):1 (0,1,0,0):2 (0,1,0,1):1 (0,1,1,2):1}"},
        {{-60, -136, -26, -196, 68, 23, -13, -1, 1},
         "{(-3,-3,1,1):1 (-1,0,0,0):1 (0,1,0,1):1 (2,3,1,2):1 (3,3,0,0):1}"},
        {{-5, -7, 2, -7, -8, 0, -1, -3, -4, -5, 2}, "{(-1,0,0,0):1 (-1,0,0,1):1 (-1,0,1,2):1 (0,1,0,1):2 (3,4,0,0):1}"},
        {{30, -39, 8, 0, 22, -17, 4}, "{(-1,0,0,1):1 (0,1,0,1):1 (2,2,1,1):1}"},
        {{40, -84, 61, -76, -1, 57, -68, 82, 7, -13, 5},
         "{(-3,-2,0,0):1 (-2,-1,0,0):1 (-1,0,0,1):1 (0,1,0,0):2 (0,1,0,1):1 (2,2,2,2):1}"},
        {{4, 2, -10, -7, 4, 3}, "{(-2,-1,0,0):1 (-1,-1,0,0):2 (0,1,0,0):1 (1,2,0,0):1}"},
        {{0, 0, 9, 0, 0, 3, -3, -8, -7, -8, -5, 7, 2},
         "{(-4,-3,0,0):1 (-2,-1,0,0):1 (-1,0,0,1):1 (-1,0,1,2):1 (0,0,0,0):2 (0,1,0,0):1 (0,1,0,1):1 "
         "(1,2,0,0):1}"},
        {{64, -80, -39, 88, -14, -24, 9}, "{(-2,-1,0,0):2 (1,2,0,1):2}"},
        {{234, -225, 7, 281, 148, -80, -173, 8, 100, 153, -214, -55, 167, 1, -21, 5},
         "{(-2,-2,0,0):1 (-2,-1,0,0):2 (-1,0,0,1):2 (0,1,0,1):2 (1,2,0,1):1 (3,3,2,2):1}"},
        {{35, 11, 32, -29, -25, -23, 51, -15, 40, -32, 35, -42, -14, -39, 17, -11, 1},
         "{(-1,0,0,1):4 (0,1,0,0):1 (0,1,0,1):1 (0,1,1,2):1 (1,1,2,2):1 (9,10,0,0):1}"},
        {{6, -1, 8, 9, 2, -2, 1, -7, -7, 0, -7, 3, -4, -7, 2},
         "{(-2,-1,0,1):1 (-1,0,0,1):1 (-1,0,1,2):1 (0,1,0,0):1 (0,1,0,1):3 (3,4,0,0):1}"},
        {{0, -468, -441, 131, -171, 104, -4, -3, 2},
         "{(-4,-4,0,0):1 (-1,0,0,0):1 (-1,0,1,2):1 (0,0,0,0):1 (2,2,3,3):1 (2,3,0,0):1}"},
        {{-117, -28, 68, -7, 39, 60, 74, 40, 49, 45, -37, -139, -6, 28, 10, 1},
         "{(-6,-5,0,0):1 (-3,-3,2,2):1 (-1,0,0,0):1 (-1,0,0,1):2 (0,1,0,0):1 (0,1,0,1):2 (1,2,0,0):2}"},
        {{175, -405, 482, -221, -249, 563, -559, 270, -114, 312, -278, 37, 187, -232, 135, -40, 5},
         "{(-2,-1,0,0):1 (-1,0,0,0):1 (-1,0,0,1):1 (0,1,0,1):3 (0,1,1,2):1 (2,2,1,1):2}"},
        {{30, -18, -36, -8, -2, 2}, "{(-2,-1,0,0):1 (-1,-1,2,2):1 (0,1,0,0):1 (3,4,0,0):1}"},
    };
    kvp::test::ConsoleCapture capture;  // degree 16 warns
    for (const auto& c : cases) {
        P p;
        for (stype w : c.coefficients) p.emplace_back(w);
        // Some rows have repeated zeros, so the polynomial is split into square-free factors
        // first; the multiplicities come back as weights on the counts.
        auto factors = square_free_decomposition(p);
        EXPECT_EQ(text(isolate_factor_zeros(factors)), c.want) << c.want;
    }
}

}  // namespace
}  // namespace complex_zeros_test
}  // namespace kvp::Polynomials
