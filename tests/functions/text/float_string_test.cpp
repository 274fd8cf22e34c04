// Decimal text of integers against GMP and of floats against MPFR's
// digits, each in a buffer and scratch of exactly the stated sizes between
// guards.
#include "functions/text/float_string.h"

#include <gmp.h>
#include <gtest/gtest.h>
#include <mpfr.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "core/exceptions.h"
#include "functions/roots/roots_fixture.h"
#include "multiply/copy_multiplier.h"
#include "support/child_process.h"
#include "support/word_types.h"

namespace kvp {
namespace {

using test::GuardedBlock;
using test::wbits;

KVP_WORD_TYPED_SUITE(FloatText);

// The text an entry leaves in a buffer of exactly buffer_bytes with a
// scratch area of exactly scratch_bytes, or "(null)".
template <class Entry>
std::string text_of(uint64_t buffer_bytes, uint64_t scratch_bytes, uint64_t tasks, Entry entry) {
    GuardedBlock buffer(buffer_bytes), scratch(scratch_bytes);
    char* result = nullptr;
    EXPECT_EQ(entry(test::roots_context(scratch, tasks), &result, buffer.words<char>()), 0);
    EXPECT_TRUE(buffer.guards_intact());
    EXPECT_TRUE(scratch.guards_intact());
    return result == nullptr ? "(null)" : result;
}

template <typename W>
std::string integer_text(const BigInt<W>& x, uint64_t tasks = 2) {
    uint64_t buffer_bytes = 0, scratch_bytes = 0;
    FloatString::integer_sizes<W>(x.length, tasks, buffer_bytes, scratch_bytes);
    return text_of(buffer_bytes, scratch_bytes, tasks, [&](const ComputeContext& c, char** result, char* buffer) {
        return float_string_integer<W>(c, result, buffer, x);
    });
}

template <typename W>
std::string float_text(const BigFloat<W>& x, uint64_t n, uint64_t tasks = 2) {
    uint64_t buffer_bytes = 0, scratch_bytes = 0;
    FloatString::float_sizes<W>(n, tasks, buffer_bytes, scratch_bytes);
    return text_of(buffer_bytes, scratch_bytes, tasks, [&](const ComputeContext& c, char** result, char* buffer) {
        return float_string_float<W>(c, result, buffer, x, n);
    });
}

template <typename W>
BigInt<W> int_of(std::vector<W>& w, uint8_t sign) {
    return BigInt<W>{w.data(), w.size(), w.empty() ? uint8_t(1) : sign, w.data(), w.size()};
}

TYPED_TEST(FloatText, IntegersMatchGmp) {
    using W = TypeParam;
    std::mt19937_64 rng(sizeof(W) * 5 + 11);
    std::vector<std::vector<W>> values;
    for (const uint64_t n : {1u, 2u, 3u, 7u, 40u, 300u}) {
        for (int i = 0; i < (n <= 3 ? 60 : 3); i++) values.push_back(test::random_float_words<W>(rng, n, i % 3));
    }
    values.push_back(test::random_float_words<W>(rng, 30, 1));
    values.push_back({W(~W(0))});
    values.push_back({1});
    values.push_back({9});
    // 10^k and 10^k - 1: digit tails of zeros and nines.
    for (const unsigned long k : {1ul, 19ul, 20ul, 100ul, 1000ul}) {
        mpz_t p;
        mpz_init(p);
        mpz_ui_pow_ui(p, 10, k);
        for (int minus = 0; minus < 2; minus++) {
            if (minus) mpz_sub_ui(p, p, 1);
            std::vector<W> w((mpz_sizeinbase(p, 2) + wbits<W> - 1) / wbits<W>);
            mpz_export(w.data(), nullptr, -1, sizeof(W), 0, 0, p);
            values.push_back(w);
        }
        mpz_clear(p);
    }
    for (std::vector<W>& w : values) {
        for (const uint8_t sign : {uint8_t(1), uint8_t(0)}) {
            mpz_t z;
            mpz_init(z);
            mpz_import(z, w.size(), -1, sizeof(W), 0, 0, w.data());
            if (sign == 0) mpz_neg(z, z);
            char* want = mpz_get_str(nullptr, 10, z);
            EXPECT_EQ(integer_text<W>(int_of(w, sign)), std::string(want)) << w.size() << " words";
            free(want);
            mpz_clear(z);
        }
    }
    std::vector<W> none;
    EXPECT_EQ(integer_text<W>(int_of(none, 1)), "0");
}

// |x| below one word: the digits are exact, so the text is MPFR's
// expansion cut (not rounded) to n significant digits within D * b places.
TYPED_TEST(FloatText, FloatsBelowOneWordMatchMpfrDigits) {
    using W = TypeParam;
    constexpr uint64_t D = sizeof(W) == 8 ? 19 : 9;
    std::mt19937_64 rng(sizeof(W) * 5 + 12);
    struct Case {
        uint64_t length;
        int64_t exponent;
        uint64_t n;
    };
    const Case cases[] = {{1, 0, 30}, {2, -1, 5},  {3, -2, 40}, {1, -1, 1},   {4, -5, 12},
                          {6, -3, 100}, {2, -1, 19}, {1, -6, 10}, {40, -40, 300}};
    for (const Case& c : cases) {
        for (const uint8_t sign : {uint8_t(1), uint8_t(0)}) {
            SCOPED_TRACE(testing::Message() << c.length << " words at " << c.exponent << ", " << c.n << " digits");
            std::vector<W> w = test::random_float_words<W>(rng, c.length);
            const BigFloat<W> x = test::view_of(w, c.exponent, sign);
            const uint64_t places = D * (c.n / D + 2);
            // floor(|x| 10^places) exactly: integer part and places digits.
            test::Mpfr v;
            test::mpfr_of(v.v, x);
            mpfr_abs(v.v, v.v, MPFR_RNDN);
            mpz_t z, ip;
            mpz_inits(z, ip, nullptr);
            mpfr_t t;
            mpfr_init2(t, mpfr_get_prec(v.v) + 4 * static_cast<mpfr_prec_t>(places));
            mpfr_set(t, v.v, MPFR_RNDN);
            mpfr_get_z(ip, t, MPFR_RNDZ);
            mpfr_mul_ui(t, t, 1, MPFR_RNDN);
            mpz_t ten;
            mpz_init(ten);
            mpz_ui_pow_ui(ten, 10, places);
            mpfr_mul_z(t, t, ten, MPFR_RNDN);
            mpfr_get_z(z, t, MPFR_RNDZ);
            mpz_mod(z, z, ten);
            char* fs = mpz_get_str(nullptr, 10, z);
            std::string frac(fs);
            free(fs);
            frac = std::string(places - frac.size(), '0') + frac;
            std::string whole = mpz_sgn(ip) == 0 ? std::string() : std::string(mpz_get_str(nullptr, 10, ip));
            // Cut to n significant digits.
            std::string all = whole + frac;
            uint64_t lead = 0;
            while (lead + 1 < all.size() && all[lead] == '0') lead++;
            const uint64_t keep = std::min<uint64_t>(all.size(), lead + c.n);
            std::string kept = all.substr(0, keep);
            std::string want;
            if (whole.size() > c.n) {
                want = kept.substr(0, 1) + "." + kept.substr(1) + " *10^ " + std::to_string(whole.size() - 1);
            } else {
                const std::string before = whole.empty() ? "0" : whole;
                want = before + "." + kept.substr(whole.size());
            }
            if (sign == 0) want = "-" + want;
            EXPECT_EQ(float_text<W>(x, c.n), want);
            mpfr_clear(t);
            mpz_clears(z, ip, ten, nullptr);
        }
    }
}

// |x| of a word or more is scaled by a power of ten: the text is a cut of
// x to n significant digits, within one unit of the last digit.
TYPED_TEST(FloatText, ScaledFloatsAreCutsOfTheValue) {
    using W = TypeParam;
    std::mt19937_64 rng(sizeof(W) * 5 + 13);
    struct Case {
        uint64_t length;
        int64_t exponent;
        uint64_t n;
    };
    // The last: 2^(w 2^42) has a decimal exponent past 2^48 bits' reach
    // of a double product.
    const Case cases[] = {{1, 1, 10},      {2, 0, 60}, {3, 2, 25}, {10, 5, 200}, {50, -10, 1000},
                          {5, 40, 30}, {1, (int64_t(1) << 42) + 3, 15}};
    const mpfr_exp_t emax = mpfr_get_emax();
    mpfr_set_emax(mpfr_get_emax_max());
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.length << " words at " << c.exponent << ", " << c.n << " digits");
        std::vector<W> w = test::random_float_words<W>(rng, c.length);
        const BigFloat<W> x = test::view_of(w, c.exponent, 1);
        const std::string text = float_text<W>(x, c.n);
        test::Mpfr v;
        test::mpfr_of(v.v, x);
        const long digits = static_cast<long>(mpfr_get_exp(v.v) * 0.30102999566398120) + 1;
        // The text's value: the mantissa and the " *10^ " exponent.
        std::string mantissa = text;
        long e10 = 0;
        const size_t star = text.find(" *10^ ");
        if (star != std::string::npos) {
            mantissa = text.substr(0, star);
            e10 = std::stol(text.substr(star + 6));
        }
        uint64_t sig = 0;
        for (char ch : mantissa) sig += ch >= '0' && ch <= '9' ? 1 : 0;
        EXPECT_EQ(sig, c.n) << text;
        // Scientific exactly when the integer part has more than n digits.
        EXPECT_EQ(star != std::string::npos, digits > static_cast<long>(c.n) || mantissa.find('.') > c.n) << text;
        mpfr_t got, diff, ulp;
        const mpfr_prec_t prec = mpfr_get_prec(v.v) + 4 * static_cast<mpfr_prec_t>(c.n) + 64;
        mpfr_inits2(prec, got, diff, ulp, nullptr);
        ASSERT_EQ(mpfr_set_str(got, mantissa.c_str(), 10, MPFR_RNDN), 0) << text;
        mpfr_set_si(diff, 10, MPFR_RNDN);
        mpfr_pow_si(diff, diff, e10, MPFR_RNDN);
        mpfr_mul(got, got, diff, MPFR_RNDN);
        mpfr_sub(diff, v.v, got, MPFR_RNDN);
        // One unit of the n-th significant digit.
        mpfr_set_si(ulp, 10, MPFR_RNDN);
        mpfr_pow_si(ulp, ulp, static_cast<long>(std::string(mantissa).find('.')) + e10 - static_cast<long>(c.n),
                    MPFR_RNDN);
        mpfr_abs(diff, diff, MPFR_RNDN);
        EXPECT_LT(mpfr_cmp(diff, ulp), 0) << text;
        mpfr_clears(got, diff, ulp, nullptr);
    }
    mpfr_set_emax(emax);
}

// x of a word or more is scaled by 10^-k to below one word. A product that
// comes out a word too large (a failing multiplier: here the top word of
// x·10^-k's window set, the last product of a 300-digit text) ends the
// program rather than printing digits of the wrong magnitude. The window
// reaches word 1 when 10^-k's top word stands above x's reciprocal's, as it
// does for x just above a power of two at some of the exponents tried.
TYPED_TEST(FloatText, AScaleOfTheWrongMagnitudeEndsTheProgram) {
    using W = TypeParam;
    const test::ChildResult r = test::run_in_child([] {
        test::CopyTable<W> table;
        test::TableScope<W> scope(table.table);
        std::mt19937_64 rng(2471);
        std::vector<W> w = test::random_float_words<W>(rng, 5);
        w.back() = 1;
        uint64_t products = 0, target = 0;
        test::copy_stats().tamper = [&](uint32_t* out, uint64_t s, uint64_t e, uint64_t, uint64_t) {
            if (++products == target) out[e - s - 1] = 1;
        };
        for (int64_t exponent = 1; exponent < 40; exponent++) {
            // A first run counts the products, the second has its last set.
            products = target = 0;
            float_text<W>(test::view_of(w, exponent, 1), 300);
            target = products;
            products = 0;
            float_text<W>(test::view_of(w, exponent, 1), 300);
        }
    });
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.output.find("Impossible Functional Result:   to_string_dec()\n\nMagnitude Normalization Failed"),
              std::string::npos)
        << r.output;
}

// Word positions past +-(2^61 - 1), and decimal exponents past 2^62, are
// refused before anything is written.
TYPED_TEST(FloatText, ExponentsOutOfRange) {
    using W = TypeParam;
    std::vector<W> one{1};
    constexpr int64_t limit = (int64_t(1) << 61) - 1;
    const int64_t digits_limit = static_cast<int64_t>(4.611686018427388e18 / (wbits<W> * 0.30102999566398120));
    struct Case {
        int64_t exponent, value, limit;
    };
    const int64_t far = int64_t(1) << 62, near = int64_t(1) << 60;
    for (const Case& c : {Case{far, far, limit}, Case{-far, -far, -limit}, Case{near, near + 1, digits_limit}}) {
        try {
            float_text<W>(test::view_of(one, c.exponent, 1), 10);
            ADD_FAILURE() << c.exponent;
        } catch (const ExponentOverflowException& e) {
            EXPECT_EQ(e.function, "to_string_dec()");
            EXPECT_EQ(e.value, c.value);
            EXPECT_EQ(e.limit, c.limit);
        }
    }
}

TYPED_TEST(FloatText, ShapesOfTheText) {
    using W = TypeParam;
    std::vector<W> none, one{1}, w1{W(1) << (wbits<W> - 2)};
    // 0 and 0.; one word is written first, then its fraction digits.
    EXPECT_EQ(float_text<W>(test::view_of(none, 0, 1), 10), "0.");
    EXPECT_EQ(float_text<W>(test::view_of(one, 0, 0), 5), "-1.0000");
    // A quarter: "0." and its digits, cut.
    EXPECT_EQ(float_text<W>(test::view_of(w1, -1, 1), 3), "0.250");
    // W^2 = 2^(2 w) has more integer digits than 5.
    EXPECT_EQ(float_text<W>(test::view_of(one, 2, 1), 5),
              sizeof(W) == 8 ? "3.4028 *10^ 38" : "1.8446 *10^ 19");
    EXPECT_EQ(float_text<W>(test::view_of(one, 1, 1), 30), sizeof(W) == 8 ? "18446744073709551616.0000000000"
                                                                             : "4294967296.00000000000000000000");
}

TEST(FloatStringSteps, RoundingCarriesAndRefusals) {
    char buffer[32] = "...99951";
    FloatString s;
    s.base = buffer;
    s.size = sizeof(buffer);
    s.cursor = buffer + 3;
    s.count = 5;
    s.exponent = -2;  // 999.51
    s.round(0, '5', '9');
    EXPECT_EQ(std::string(s.cursor, s.count), "1000");
    EXPECT_EQ(s.exponent, 0);
    s.apply_dot(2);
    EXPECT_EQ(std::string(s.cursor, s.count), "10.00");
    EXPECT_EQ(s.exponent, 2);
    try {
        s.round(0, '5', '9');
        ADD_FAILURE();
    } catch (const StringException& e) {
        EXPECT_EQ(e.function, "FloatString::round()");
        EXPECT_EQ(e.message, "Cannot truncate after dot.");
    }
    FloatString t = s;
    t.dot_applied = 0;
    t.formatted = 1;
    try {
        t.set_scientific(" *10^ ", 3);
        ADD_FAILURE();
    } catch (const StringException& e) {
        EXPECT_EQ(e.message, "Formatting has already been set.");
    }
    FloatString u = s;
    u.dot_applied = 0;
    u.cursor = u.base;
    try {
        u.apply_dot(1);
        ADD_FAILURE();
    } catch (const StringException& e) {
        EXPECT_EQ(e.message, "ptr <= base_ptr");
    }
    try {
        u.apply_dot(u.count + 1);
        ADD_FAILURE();
    } catch (const StringException& e) {
        EXPECT_EQ(e.message, "Cannot apply dot after end of string.");
    }
}

// The text `digits` scaled by 10^exponent with `front` free bytes before it
// and `back` after it in the buffer.
struct StepText {
    std::vector<char> buffer;
    FloatString s;

    StepText(const std::string& digits, int64_t exponent, bool positive = true, uint64_t front = 3,
             uint64_t back = 16)
        : buffer(front + digits.size() + back, '#') {
        std::memcpy(buffer.data() + front, digits.data(), digits.size());
        s.base = buffer.data();
        s.size = buffer.size();
        s.cursor = buffer.data() + front;
        s.count = digits.size();
        s.exponent = exponent;
        s.sign = positive ? 1 : 0;
    }
    std::string text() const { return std::string(s.cursor, s.count); }
    std::string bytes() const { return std::string(buffer.begin(), buffer.end()); }
};

// Runs `step` expecting the refusal (function, message), and the buffer
// and the text's place unchanged.
template <class Step>
void expect_refused(StepText& t, Step step, const std::string& function, const std::string& message) {
    const std::string before = t.bytes();
    const char* cursor = t.s.cursor;
    const uint64_t count = t.s.count;
    const int64_t exponent = t.s.exponent;
    try {
        step(t.s);
        ADD_FAILURE() << "not refused: " << message;
    } catch (const StringException& e) {
        EXPECT_EQ(e.function, function);
        EXPECT_EQ(e.message, message);
    }
    EXPECT_EQ(t.bytes(), before);
    EXPECT_EQ(t.s.cursor, cursor);
    EXPECT_EQ(t.s.count, count);
    EXPECT_EQ(t.s.exponent, exponent);
}

TEST(FloatStringSteps, RoundingTable) {
    struct Case {
        const char* digits;
        int64_t exponent, to;
        const char* text;
        int64_t result_exponent;
    };
    const Case cases[] = {
        {"1999", 0, 2, "20", 2},      // 19|99 rounds up, the carry stops at the 1
        {"999", 0, 1, "100", 1},      // the carry runs past the first digit
        {"1249", 0, 2, "12", 2},      // 4 is below the round-up digit
        {"1250", 0, 2, "13", 2},      // 5 rounds up
        {"314", -3, 0, "0", 0},       // nothing kept, below a half
        {"714", -3, 0, "1", 0},       // nothing kept, a carry
        {"314", -3, 1, "0", -3},      // past the text: 0, the exponent as it was
        {"314", -3, 40, "0", -3},
        {"314", -3, -3, "314", -3},   // already there
        {"314", -3, -9, "314", -3},
        {"10", 5, 6, "1", 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.digits << " e" << c.exponent << " to " << c.to);
        StepText t(c.digits, c.exponent);
        t.s.round(c.to, '5', '9');
        EXPECT_EQ(t.text(), c.text);
        EXPECT_EQ(t.s.exponent, c.result_exponent);
    }
}

TEST(FloatStringSteps, CarryWithoutRoomIsRefusedBeforeAnyChange) {
    StepText t("999", 0, true, 0);
    expect_refused(t, [](FloatString& s) { s.round(1, '5', '9'); }, "FloatString::round()", "ptr <= base_ptr");
    // A carry that stops inside the text needs no room.
    StepText u("1999", 0, true, 0);
    u.s.round(2, '5', '9');
    EXPECT_EQ(u.text(), "20");
}

TEST(FloatStringSteps, StripLeadingZerosTable) {
    const std::pair<const char*, const char*> cases[] = {
        {"0", "0"}, {"000", "0"}, {"0.5", "0.5"}, {"00.5", "0.5"}, {"007", "7"}, {"100", "100"},
    };
    for (const auto& [in, out] : cases) {
        StepText t(in, 0);
        t.s.strip_lzs();
        EXPECT_EQ(t.text(), out) << in;
    }
}

TEST(FloatStringSteps, SignOnceAndOnlyWithRoom) {
    StepText none("5", 0, false, 0);
    expect_refused(none, [](FloatString& s) { s.apply_sign(); }, "FloatString::apply_sign()", "ptr <= base_ptr");
    EXPECT_EQ(none.s.sign_applied, 0);

    StepText t("5", 0, false);
    t.s.apply_sign();
    EXPECT_EQ(t.text(), "-5");
    expect_refused(t, [](FloatString& s) { s.apply_sign(); }, "FloatString::apply_sign()",
                   "Sign has already been applied.");
    expect_refused(t, [](FloatString& s) { s.round(1, '5', '9'); }, "FloatString::round()",
                   "Cannot truncate after sign.");

    // A positive number gets no character, but the step has run.
    StepText p("5", 0, true, 0);
    p.s.apply_sign();
    EXPECT_EQ(p.text(), "5");
    expect_refused(p, [](FloatString& s) { s.apply_sign(); }, "FloatString::apply_sign()",
                   "Sign has already been applied.");
}

TEST(FloatStringSteps, StepsOutOfOrderAreRefused) {
    using Step = void (*)(FloatString&);
    struct Case {
        Step before, step;
        const char *function, *message;
    };
    const Step dot = [](FloatString& s) { s.apply_dot(1); };
    const Step sign = [](FloatString& s) { s.apply_sign(); };
    const Step exp = [](FloatString& s) { s.apply_exp(" *10^ "); };
    const Step round = [](FloatString& s) { s.round(1, '5', '9'); };
    const Step cut = [](FloatString& s) { s.truncate(1); };
    const Step strip = [](FloatString& s) { s.strip_lzs(); };
    const Case cases[] = {
        {dot, round, "FloatString::round()", "Cannot truncate after dot."},
        {exp, round, "FloatString::round()", "Cannot truncate after exp."},
        {dot, cut, "FloatString::truncate()", "Cannot truncate after dot."},
        {sign, cut, "FloatString::truncate()", "Cannot truncate after sign."},
        {exp, cut, "FloatString::truncate()", "Cannot truncate after exp."},
        {dot, dot, "FloatString::apply_dot()", "Dot has already been applied."},
        {sign, dot, "FloatString::apply_dot()", "Cannot apply dot after sign."},
        {exp, dot, "FloatString::apply_dot()", "Cannot apply dot after exp."},
        {sign, strip, "FloatString::strip_lzs()", "Cannot strip zeros after applying sign."},
        {exp, strip, "FloatString::strip_lzs()", "Cannot strip zeros after applying exp."},
    };
    // Exponent 0 and a nonzero one: exp applied is set either way.
    for (const int64_t exponent : {int64_t(0), int64_t(-2)}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.message << ", exponent " << exponent);
            StepText t("0012", exponent, false);
            c.before(t.s);
            expect_refused(t, c.step, c.function, c.message);
        }
    }
}

TEST(FloatStringSteps, ExponentSuffix) {
    StepText zero("314", 0);
    const std::string before = zero.bytes();
    zero.s.apply_exp(" *10^ ");
    EXPECT_EQ(zero.bytes(), before);
    EXPECT_EQ(zero.s.count, 3u);
    EXPECT_EQ(zero.s.exponent_applied, 1);

    StepText t("314", -12);
    t.s.apply_exp(" *10^ ");
    EXPECT_EQ(t.text(), "314 *10^ -12");

    // " *10^ -12" and the NUL take 10 bytes: 9 behind the text are too few.
    StepText small("314", -12, true, 3, 9);
    const std::string untouched = small.bytes();
    try {
        small.s.apply_exp(" *10^ ");
        ADD_FAILURE();
    } catch (const BufferTooSmallException& e) {
        EXPECT_EQ(e.function, "FloatString::apply_exp()");
        EXPECT_EQ(e.buffer_size, 9u);
        EXPECT_EQ(e.required_size, 10u);
    }
    EXPECT_EQ(small.bytes(), untouched);
    EXPECT_EQ(small.s.count, 3u);
    StepText exact("314", -12, true, 3, 10);
    exact.s.set_scientific(" *10^ ", 10);
    EXPECT_STREQ(exact.s.cursor, "3.14 *10^ -10");
}

TEST(FloatStringSteps, ScientificFormOnce) {
    StepText t("000314", 5, false);
    t.s.set_scientific(" *10^ ", 2);
    EXPECT_STREQ(t.s.cursor, "-3.1 *10^ 7");
    EXPECT_EQ(t.s.result(), t.s.cursor);
    expect_refused(t, [](FloatString& s) { s.set_scientific(" *10^ ", 2); }, "FloatString::set_scientific()",
                   "Formatting has already been set.");
}

// The finished texts of the digits 314 at several exponents.
TEST(FloatStringSteps, FinishedTextTable) {
    struct Case {
        const char* digits;
        int64_t exponent;
        bool positive;
        uint64_t n;
        const char* text;
    };
    const Case cases[] = {
        {"314", -3, true, 10, "0.314"},
        {"314", -1, true, 10, "31.4"},
        {"314", 0, true, 10, "314."},
        {"314", -6, true, 10, "3.14 *10^ -4"},
        {"314", 5, true, 10, "3.14 *10^ 7"},
        {"314", -3, false, 10, "-0.314"},
        {"314159", -5, true, 3, "3.14"},       // cut, not rounded
        {"000314", -6, true, 2, "0.00031"},
        {"0000", -2, true, 5, "0.00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.digits << " e" << c.exponent << ", " << c.n << " digits");
        StepText t(c.digits, c.exponent, c.positive);
        t.s.finish_float(c.n);
        EXPECT_STREQ(t.s.cursor, c.text);
        EXPECT_EQ(t.s.result(), t.s.cursor);
    }
    const std::pair<const char*, const char*> integers[] = {
        {"0031449", "314"}, {"99950", "1000"}, {"0000", "0"}, {"0049", "0"},
    };
    for (const auto& [digits, text] : integers) {
        StepText t(digits, -2, true);
        t.s.finish_integer();
        EXPECT_STREQ(t.s.cursor, text) << digits;
    }
    StepText minus("12345", -1, false);
    minus.s.finish_integer();
    EXPECT_STREQ(minus.s.cursor, "-1235");
}

TEST(FloatStringSteps, LeadingZeroNeedsRoomForItAndThePoint) {
    StepText t("314", -3, true, 1);
    expect_refused(t, [](FloatString& s) { s.finish_float(10); }, "FloatString::set_float()", "ptr <= base_ptr");
}

}  // namespace
}  // namespace kvp
