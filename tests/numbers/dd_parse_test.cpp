// Decimal text to double-double: the stop rules and the precision of long
// texts against MPFR.
#include "numbers/dd_parse.h"

#include <gtest/gtest.h>
#include <mpfr.h>

#include <cmath>
#include <cstring>
#include <string>

namespace kvp {
namespace {

struct Case {
    const char* text;
    double hi;
};

TEST(DdParse, StopRulesAndShortTexts) {
    const Case cases[] = {
        {"", 0.0},     {"0", 0.0},   {"12.", 12.0},  {"0.5x", 0.5},  {"3e5", 3.0},
        {"-2.5", -2.5}, {".25", 0.25}, {"7-1", 7.0},  {"+4", 0.0},    {"1.5.5", 1.5},
    };
    for (const Case& c : cases) {
        const DoubleDouble v = parse_dd_decimal(c.text);
        EXPECT_EQ(v.hi, c.hi) << c.text;
        // Fractions come through a reciprocal: the low part may keep a
        // trace far below the high part's precision.
        EXPECT_LE(std::fabs(v.lo), std::ldexp(std::fabs(c.hi), -100)) << c.text;
    }
}

TEST(DdParse, LoneMinusIsNegativeZero) {
    const DoubleDouble v = parse_dd_decimal("-");
    EXPECT_EQ(v.hi, 0.0);
    EXPECT_TRUE(std::signbit(v.hi));
    EXPECT_TRUE(std::signbit(v.lo));
}

TEST(DdParse, NeverReadsPastTheLength) {
    const char text[] = "123.456";
    EXPECT_EQ(parse_dd_decimal(text, 2).hi, 12.0);
    EXPECT_EQ(parse_dd_decimal(text, 4).hi, 123.0);
    EXPECT_EQ(parse_dd_decimal(text, 5).hi, 123.4);
}

// |hi + lo - text| relative to the text's value, by MPFR at 400 bits.
double relative_error(const std::string& text, const DoubleDouble& v) {
    mpfr_t exact, got;
    mpfr_inits2(400, exact, got, static_cast<mpfr_ptr>(nullptr));
    mpfr_set_str(exact, text.c_str(), 10, MPFR_RNDN);
    mpfr_set_d(got, v.hi, MPFR_RNDN);
    mpfr_add_d(got, got, v.lo, MPFR_RNDN);
    mpfr_sub(got, got, exact, MPFR_RNDN);
    mpfr_div(got, got, exact, MPFR_RNDN);
    const double e = std::fabs(mpfr_get_d(got, MPFR_RNDN));
    mpfr_clears(exact, got, static_cast<mpfr_ptr>(nullptr));
    return e;
}

TEST(DdParse, LongTextsCarryAbout106Bits) {
    const std::string texts[] = {
        "9.632959861247398246839644631183776856582",
        "19.26591972249479649367928926236755371316",
        "0.6931471805599453094172321214581765680755",
        "44.36141955583649980270285577332330035683",
        "-1.442695040888963407359924681001892137427",
        "0.02254211001389005323999882314065456464729",
        "123456789012345678901234567890",
    };
    for (const std::string& t : texts) {
        const DoubleDouble v = parse_dd_decimal(t);
        EXPECT_LT(relative_error(t, v), 0x1p-100) << t;
        // Normalised: the low part is within half an ulp of the high part.
        EXPECT_LE(std::fabs(v.lo), std::ldexp(std::fabs(v.hi), -53)) << t;
    }
    // Integers up to 2^106 are exact.
    const DoubleDouble big = parse_dd_decimal("12345678901234567890123");
    EXPECT_EQ(relative_error("12345678901234567890123", big), 0.0);
}

TEST(DdParse, LongFractionsStayFinite) {
    std::string digits;
    for (int i = 0; i < 40; i++) digits += "1234567890";
    const std::string texts[] = {"0." + digits, "-3." + digits, "0." + std::string(100, '0') + digits.substr(0, 60)};
    for (const std::string& t : texts) {
        const DoubleDouble v = parse_dd_decimal(t);
        EXPECT_TRUE(std::isfinite(v.hi) && std::isfinite(v.lo)) << t;
        EXPECT_LT(relative_error(t, v), 0x1p-100) << t;
    }
}

}  // namespace
}  // namespace kvp
