// Restrictions of integer polynomials to lines: fixed cases, then random
// polynomials and offsets against a Gaussian-integer evaluation in GMP at
// points of each line.
#include "formulas/polynomials/complex_lines.h"

#include <gmp.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core/exceptions.h"
#include "formulas/polynomials/polynomial_fixtures.h"

namespace kvp::Polynomials {
namespace complex_lines_test {
namespace {

using fixtures::P;
using fixtures::poly;
using fixtures::text;


// Checks the restriction of a polynomial P to four lines through an offset c: up is P(c + it),
// down P(c - it), right P(t + ic) and left P(-t + ic), each split into real and imaginary
// polynomials in t. Fixed cases compare printed results or refusals as text. Random cases evaluate
// both parts at small integers t and compare them with a direct Gaussian-integer evaluation of P
// at the same point. The forms that return the real part alone are then held to the full
// restrictions, including for unsigned offsets.
std::string pair(const LineParts& parts) { return "R=" + text(parts.real) + " I=" + text(parts.imag); }

// Turns a refusal into text, so that a table row can expect an exception just as it expects a
// value. Other exception types pass through and fail the test.
std::string outcome(const std::function<std::string()>& run) {
    try {
        return run();
    } catch (const InvalidParametersException& e) {
        return "InvalidParametersException " + e.function + " " + e.message;
    }
}

// Reads decimal digits, which lets a test make values beyond the range of a signed word, such as
// 2^64 - 1.
SimpleInt big(const char* digits) {
    SimpleInt v;
    v.from_string(digits);
    return v;
}

struct Case {
    const char* name;
    // Deferred, so that an exception arises inside outcome() and not while the table is being
    // built.
    std::function<std::string()> run;
    std::string expected;
};

TEST(ComplexLines, FixedCases) {
    const P x2p1 = poly({1, 0, 1});
    const SimpleInt zero;
    const SimpleInt one(1);
    // 64 coefficients mean degree 63, one past the highest degree the binomials of the restriction
    // accept.
    P too_long(64, SimpleInt(1));
    const std::vector<Case> cases = {
        {"x^2+1 up at 0", [&] { return pair(vertical_line_up(x2p1, zero)); }, "R=1 + 0 x^1 + -1 x^2 I=0"},
        {"x^2+1 down at 0", [&] { return pair(vertical_line_down(x2p1, zero)); }, "R=1 + 0 x^1 + -1 x^2 I=0"},
        {"x^2+1 right at 1", [&] { return pair(horizontal_line_right(x2p1, one)); }, "R=0 + 0 x^1 + 1 x^2 I=0 + 2 x^1"},
        {"x^2+1 left at 1", [&] { return pair(horizontal_line_left(x2p1, one)); }, "R=0 + 0 x^1 + 1 x^2 I=0 + -2 x^1"},
        // (2 + it)^3 - 1 = 7 - 6t^2 + i(12t - t^3); downward conjugates.
        {"x^3-1 up at 2", [] { return pair(vertical_line_up(poly({-1, 0, 0, 1}), SimpleInt(2))); },
         "R=7 + 0 x^1 + -6 x^2 I=0 + 12 x^1 + 0 x^2 + -1 x^3"},
        {"x^3-1 down at 2", [] { return pair(vertical_line_down(poly({-1, 0, 0, 1}), SimpleInt(2))); },
         "R=7 + 0 x^1 + -6 x^2 I=0 + -12 x^1 + 0 x^2 + 1 x^3"},
        {"constant up", [] { return pair(vertical_line_up(poly({-7}), SimpleInt(5))); }, "R=-7 I=0"},
        {"constant down", [] { return pair(vertical_line_down(poly({-7}), SimpleInt(-5))); }, "R=-7 I=0"},
        {"constant right", [] { return pair(horizontal_line_right(poly({-7}), SimpleInt(3))); }, "R=-7 I=0"},
        {"constant left", [] { return pair(horizontal_line_left(poly({-7}), SimpleInt(-3))); }, "R=-7 I=0"},
        {"zero polynomial", [] { return pair(horizontal_line_right(P(), SimpleInt(3))); }, "R=0 I=0"},
        {"zero polynomial up", [] { return pair(vertical_line_up(P(), SimpleInt(3))); }, "R=0 I=0"},
        {"real part horizontal at 0", [] { return text(horizontal_line_real_part(poly({3, -1, 0, 2}), SimpleInt())); },
         "3 + -1 x^1 + 0 x^2 + 2 x^3"},
        {"real part horizontal at 0 keeps zero tops", [] { return text(horizontal_line_real_part(poly({3, 0}), 0)); },
         "3 + 0 x^1"},
        {"real part horizontal x^2+1 at 1", [&] { return text(horizontal_line_real_part(x2p1, 1)); }, "0 + 0 x^1 + 1 x^2"},
        {"real part vertical at 0", [] { return text(vertical_line_real_part(poly({1, 5, 1, 5, 1}), SimpleInt())); },
         "1 + 0 x^1 + -1 x^2 + 0 x^3 + 1 x^4"},
        {"real part vertical x^3-1 at 2", [] { return text(vertical_line_real_part(poly({-1, 0, 0, 1}), 2)); },
         "7 + 0 x^1 + -6 x^2"},
        {"64 coefficients", [&] { return pair(vertical_line_up(too_long, one)); },
         "InvalidParametersException binomial_coefficient_u64() Cannot go beyond degree 62."},
        {"64 coefficients right", [&] { return pair(horizontal_line_right(too_long, one)); },
         "InvalidParametersException binomial_coefficient_u64() Cannot go beyond degree 62."},
        {"C(0,0)", [] { return cached_binomial_coefficient(0, 0).to_string(); }, "1"},
        {"C(1,1)", [] { return cached_binomial_coefficient(1, 1).to_string(); }, "1"},
        {"C(7,3)", [] { return cached_binomial_coefficient(7, 3).to_string(); }, "35"},
        {"C(7,5)", [] { return cached_binomial_coefficient(7, 5).to_string(); }, "21"},
        {"C(7,7)", [] { return cached_binomial_coefficient(7, 7).to_string(); }, "1"},
        {"C(62,31)", [] { return cached_binomial_coefficient(62, 31).to_string(); }, "465428353255261088"},
        {"C(100,50)", [] { return cached_binomial_coefficient(100, 50).to_string(); },
         "100891344545564193334812497256"},
        {"C(3,4)", [] { return cached_binomial_coefficient(3, 4).to_string(); },
         "InvalidParametersException cached_binomial_coefficient() The index is beyond the degree."},
    };
    for (const Case& c : cases) EXPECT_EQ(outcome(c.run), c.expected) << c.name;
}

TEST(ComplexLines, CachedBinomialStaysInPlace) {
    // Callers may keep the returned reference, so the entry must not move as the cache grows. The
    // loop asks for rows 41 to 119 to force that growth.
    const SimpleInt* first = &cached_binomial_coefficient(40, 13);
    for (uint64_t n = 41; n < 120; n++) cached_binomial_coefficient(n, n / 3);
    EXPECT_EQ(&cached_binomial_coefficient(40, 13), first);
    // C(40,27) equals C(40,13) because 27 = 40 - 13, and both must come from the same stored
    // entry.
    EXPECT_EQ(&cached_binomial_coefficient(40, 27), first);
    EXPECT_EQ(first->to_string(), "12033222880");
}

// GMP integers, converted through decimal text.
class Z {
public:
    Z() { mpz_init(v_); }
    explicit Z(const SimpleInt& s) { mpz_init_set_str(v_, s.to_string().c_str(), 10); }
    explicit Z(long s) { mpz_init_set_si(v_, s); }
    // An mpz_t owns its limbs through a pointer, so a copy needs its own initialised number; a
    // memberwise copy would have both destructors clear the same memory.
    Z(const Z& o) { mpz_init_set(v_, o.v_); }
    Z& operator=(const Z& o) {
        mpz_set(v_, o.v_);
        return *this;
    }
    ~Z() { mpz_clear(v_); }
    mpz_t v_;
    // With a null buffer GMP allocates the string through its current allocator, so it must go
    // back through the matching release function, which also expects the size including the
    // terminating zero.
    std::string str() const {
        char* s = mpz_get_str(nullptr, 10, v_);
        std::string r(s);
        void (*release)(void*, size_t);
        mp_get_memory_functions(nullptr, nullptr, &release);
        release(s, r.size() + 1);
        return r;
    }
};

// P(x + i y) by Horner steps over the Gaussian integers.
void gaussian_value(const P& p, const Z& x, const Z& y, Z& re, Z& im) {
    mpz_set_ui(re.v_, 0);
    mpz_set_ui(im.v_, 0);
    // Both products need the old real and imaginary parts, so the new ones are gathered here
    // before either is overwritten.
    Z a, b;
    for (size_t k = p.size(); k-- > 0;) {
        mpz_mul(a.v_, re.v_, x.v_);
        mpz_submul(a.v_, im.v_, y.v_);
        mpz_mul(b.v_, re.v_, y.v_);
        mpz_addmul(b.v_, im.v_, x.v_);
        mpz_add(re.v_, a.v_, Z(p[k]).v_);
        mpz_set(im.v_, b.v_);
    }
}

// Horner evaluation at an integer t. An empty polynomial gives "0", which fits a part whose
// coefficients have all been trimmed away.
std::string real_value(const P& p, long t) {
    Z r;
    for (size_t k = p.size(); k-- > 0;) {
        mpz_mul_si(r.v_, r.v_, t);
        mpz_add(r.v_, r.v_, Z(p[k]).v_);
    }
    return r.str();
}

// Mixes sizes on purpose: one draw in five is zero, one lies from -5 to 5, one is a full word, and
// the other two are a word multiplied by up to two more words.
SimpleInt random_value(std::mt19937_64& rng) {
    switch (rng() % 5) {
        case 0: return SimpleInt();
        // The cast comes before the subtraction, which in unsigned arithmetic would wrap for
        // remainders below 5.
        case 1: return SimpleInt(static_cast<stype>(rng() % 11) - 5);
        case 2: return SimpleInt(static_cast<stype>(rng()));
        default: {
            SimpleInt v(static_cast<stype>(rng()));
            const uint64_t words = rng() % 3;
            // Setting the low bit keeps the factor odd and therefore nonzero, so a product cannot
            // collapse to zero here.
            for (uint64_t w = 0; w < words; w++) v.mul(SimpleInt(static_cast<stype>(rng() | 1)));
            return v;
        }
    }
}

TEST(ComplexLines, RandomRestrictionsMatchGaussianValues) {
    // A fixed seed repeats the same polynomials on every run, so the round number in a failure is
    // enough to find the case again.
    std::mt19937_64 rng(1190);
    enum Line { up, down, right, left };
    for (int round = 0; round < 150; round++) {
        // One to 20 coefficients, well inside the degree limit that the fixed cases probe.
        P p(1 + rng() % 20);
        for (SimpleInt& c : p) c = random_value(rng);
        // Every third round has a nonzero leading coefficient for certain. In the others it may be
        // drawn as zero, which exercises the trimming of the parts.
        if (round % 3 == 0) p.back() = SimpleInt(1);
        // Every fourth round takes an offset from -3 to 3, so that zero and other small offsets
        // turn up often.
        const SimpleInt offset = round % 4 == 0 ? SimpleInt(static_cast<stype>(rng() % 7) - 3) : random_value(rng);
        const Z off(offset);
        for (Line line : {up, down, right, left}) {
            const LineParts parts = line == up     ? vertical_line_up(p, offset)
                                    : line == down ? vertical_line_down(p, offset)
                                    : line == right ? horizontal_line_right(p, offset)
                                                    : horizontal_line_left(p, offset);
            const std::string where = "round " + std::to_string(round) + " line " + std::to_string(line);
            // A part is either empty, meaning zero, or ends in a nonzero coefficient, and neither
            // part may have more coefficients than P.
            ASSERT_TRUE(parts.real.empty() || !parts.real.back().is_zero()) << where;
            ASSERT_TRUE(parts.imag.empty() || !parts.imag.back().is_zero()) << where;
            ASSERT_LE(parts.real.size(), p.size()) << where;
            ASSERT_LE(parts.imag.size(), p.size()) << where;
            for (long t = -3; t <= 3; t++) {
                const Z tz(t);
                // Down and left run their line backwards, so parameter t stands for the point at
                // -t on the matching axis.
                Z neg_t;
                mpz_neg(neg_t.v_, tz.v_);
                Z re, im;
                switch (line) {
                    case up: gaussian_value(p, off, tz, re, im); break;
                    case down: gaussian_value(p, off, neg_t, re, im); break;
                    case right: gaussian_value(p, tz, off, re, im); break;
                    case left: gaussian_value(p, neg_t, off, re, im); break;
                }
                // Both sides are exact integers, so their decimal texts must be identical, with no
                // tolerance.
                ASSERT_EQ(real_value(parts.real, t), re.str()) << where << " t=" << t;
                ASSERT_EQ(real_value(parts.imag, t), im.str()) << where << " t=" << t;
            }
            if (line == up) {
                EXPECT_EQ(text(vertical_line_real_part(p, offset)), text(parts.real)) << where;
            }
            if (line == right) {
                P expected = parts.real;
                // At offset 0 the real part alone is the polynomial as given, zero tops included,
                // while parts.real has been trimmed. The two texts would differ whenever P ends in
                // a zero coefficient.
                if (offset.is_zero()) expected = p;
                EXPECT_EQ(text(horizontal_line_real_part(p, offset)), text(expected)) << where;
            }
        }
    }
}

// The unsigned forms reach offsets of 2^63 and above.
TEST(ComplexLines, UnsignedOffsetsMatchSignedForms) {
    std::mt19937_64 rng(6401);
    // The values sit on both sides of the signed limit, 2^63 - 1 and 2^63, and at the largest
    // word, 2^64 - 1.
    const std::vector<uint64_t> fixed = {1, 2, (uint64_t{1} << 63) - 1, uint64_t{1} << 63, ~uint64_t{0}};
    for (int round = 0; round < 40; round++) {
        P p(2 + rng() % 12);
        for (SimpleInt& c : p) c = random_value(rng);
        // The top coefficient is from 1 to 9, never zero, so the polynomial has its full degree in
        // every round.
        p.back() = SimpleInt(static_cast<stype>(rng() % 9) + 1);
        // The first five rounds walk through the fixed values, so this bound must follow the
        // length of that list; later rounds draw at random.
        const uint64_t v = round < 5 ? fixed[round] : rng();
        // Goes through decimal text because half of the unsigned range does not fit a signed word.
        const SimpleInt sv = big(std::to_string(v).c_str());
        EXPECT_EQ(text(vertical_line_real_part(p, v)), text(vertical_line_up(p, sv).real)) << v;
        EXPECT_EQ(text(horizontal_line_real_part(p, v)), text(horizontal_line_right(p, sv).real)) << v;
    }
}

}  // namespace
}  // namespace complex_lines_test
}  // namespace kvp::Polynomials
