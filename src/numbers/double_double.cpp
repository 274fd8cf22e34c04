#include "numbers/double_double.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

#include "numbers/dd_parse.h"

namespace kvp {

namespace {

// Ties to even whatever the rounding mode.
double round_half_even(double x) {
    const double r = std::round(x);  // ties away from zero
    if (std::fabs(r - x) == 0.5 && std::fmod(r, 2.0) != 0.0) return std::copysign(r - std::copysign(1.0, x), x);
    return r;
}

// Stop bound of the series: a term below 2^-107 of the sum no longer counts.
constexpr double kTermBound = 0x1p107;

// 1/k for 1 <= k <= 67: the logarithm's series ends by k = 65.
constexpr int kReciprocals = 68;
// 1/i! for i < 32: the exponential's series ends by i = 23.
constexpr int kReciprocalFactorials = 32;

struct SeriesTables {
    DoubleDouble reciprocal[kReciprocals];
    DoubleDouble reciprocal_factorial[kReciprocalFactorials];

    SeriesTables() {
        reciprocal[0] = dd_from_double(0.0);  // never read
        for (int k = 1; k < kReciprocals; k++) reciprocal[k] = dd_reciprocal(dd_from_double(k));
        reciprocal_factorial[0] = dd_from_double(1.0);
        reciprocal_factorial[1] = dd_from_double(1.0);
        DoubleDouble factorial = dd_from_double(1.0);
        for (int i = 2; i < kReciprocalFactorials; i++) {
            factorial = dd_mul(factorial, dd_from_double(i));
            reciprocal_factorial[i] = dd_reciprocal(factorial);
        }
    }
};

const SeriesTables& series_tables() {
    static const SeriesTables tables;
    return tables;
}

DoubleDouble dd_neg(const DoubleDouble& x) { return {-x.lo, -x.hi}; }

// Scales both parts by 2^k; ldexp stays exact while a part is normal and
// rounds into the subnormals or to infinity where the double range ends.
DoubleDouble dd_ldexp(const DoubleDouble& x, int k) {
    const double hi = std::ldexp(x.hi, k);
    if (std::isinf(hi)) return dd_from_double(hi);
    return {std::ldexp(x.lo, k), hi};
}

}  // namespace

const DoubleDouble& dd_ln2() {
    static const DoubleDouble value = parse_dd_decimal("0.6931471805599453094172321214581765680755");
    return value;
}

const DoubleDouble& dd_log10_e() {
    static const DoubleDouble value = parse_dd_decimal("0.4342944819032518276511289189166050822944");
    return value;
}

const DoubleDouble& dd_words_per_nat() {
    static const DoubleDouble value = parse_dd_decimal("0.02254211001389005323999882314065456464729");
    return value;
}

const DoubleDouble& dd_nats_per_word() {
    static const DoubleDouble value = parse_dd_decimal("44.36141955583649980270285577332330035683");
    return value;
}

const DoubleDouble& dd_log2_e() {
    static const DoubleDouble value = parse_dd_decimal("1.442695040888963407359924681001892137427");
    return value;
}

const DoubleDouble& dd_stirling_c() {
    static const DoubleDouble value =
        parse_dd_decimal("0.081061466795327258219670263594382360138602526362217");
    return value;
}

DoubleDouble dd_divide(const DoubleDouble& a, const DoubleDouble& b) { return dd_mul(a, dd_reciprocal(b)); }

DoubleDouble dd_pow_int(const DoubleDouble& x, int32_t n) {
    // The magnitude as unsigned, so that -2^31 has one too.
    const uint32_t m = n < 0 ? 0u - static_cast<uint32_t>(n) : static_cast<uint32_t>(n);
    if (m == 0) return dd_from_double(1.0);
    int bit = std::bit_width(m) - 1;
    DoubleDouble result = x;
    for (bit--; bit >= 0; bit--) {
        result = dd_mul(result, result);
        if ((m >> bit) & 1) result = dd_mul(result, x);
    }
    return n < 0 ? dd_reciprocal(result) : result;
}

// ln x = ln y + c ln 2 with y = x 2^-c in (2/3, 4/3), where the series of
// ln(1 + g), |g| < 1/3, gains at least 1.58 bits a term.
DoubleDouble dd_log(const DoubleDouble& x) {
    constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
    if (std::isnan(x.hi) || x.hi < 0.0) return {kNaN, kNaN};
    if (x.hi == 0.0) return dd_from_double(-std::numeric_limits<double>::infinity());
    if (std::isinf(x.hi)) return dd_from_double(x.hi);

    // A subnormal high part is first made normal, else y would leave the
    // range where the series converges.
    DoubleDouble v = x;
    int c = 0;
    if (x.hi < std::numeric_limits<double>::min()) {
        v = dd_ldexp(x, 64);
        c = -64;
    }
    const uint64_t bits = std::bit_cast<uint64_t>(v.hi);
    const int field = static_cast<int>((bits >> 52) & 0x7FF);
    const uint64_t fraction = bits & ((uint64_t{1} << 52) - 1);
    const int shift = field - 1022 - (fraction <= 0x5555555555555 ? 1 : 0);
    const DoubleDouble y = shift == 0 ? v : dd_ldexp(v, -shift);
    c += shift;

    const SeriesTables& tables = series_tables();
    const DoubleDouble g = dd_sub(y, dd_from_double(1.0));
    const DoubleDouble minus_g = dd_neg(g);
    // power_k = -(-g)^k, so that term k is power_k / k.
    DoubleDouble power = g;
    DoubleDouble sum = g;
    DoubleDouble term = g;
    const double exact_halves[] = {0.0, 0.0, 0.5, 0.0, 0.25, 0.0, 0.0, 0.0, 0.125};
    for (int k = 2; k <= 8; k++) {
        power = dd_mul(power, minus_g);
        term = exact_halves[k] != 0.0 ? dd_mul(power, dd_from_double(exact_halves[k]))
                                      : dd_mul(power, tables.reciprocal[k]);
        sum = dd_add(sum, term);
    }
    for (int k = 9; k < kReciprocals && std::fabs(term.hi) * kTermBound > std::fabs(sum.hi); k++) {
        power = dd_mul(power, minus_g);
        term = dd_mul(power, tables.reciprocal[k]);
        sum = dd_add(sum, term);
    }
    return dd_add(sum, dd_mul(dd_from_double(c), dd_ln2()));
}

// e^x = 2^n e^r with r = x - n ln 2, |r| <= ln 2 / 2.
DoubleDouble dd_exp_helper(const DoubleDouble& x) {
    if (std::isnan(x.hi)) return {x.hi, x.hi};
    // Past these the result is +inf or rounds to 0; n must fit 32 bits.
    if (x.hi > 710.0) return dd_from_double(std::numeric_limits<double>::infinity());
    if (x.hi < -746.0) return dd_from_double(0.0);

    const int n = static_cast<int>(std::rint(x.hi * kBitsPerNat));
    const DoubleDouble r = dd_sub(x, dd_mul(dd_from_double(n), dd_ln2()));

    const SeriesTables& tables = series_tables();
    DoubleDouble power = dd_mul(r, r);
    DoubleDouble term = dd_mul(power, dd_from_double(0.5));
    DoubleDouble s = dd_add(dd_add(dd_from_double(1.0), r), term);
    for (int k = 3; k < kReciprocalFactorials && std::fabs(term.hi) * kTermBound > std::fabs(s.hi); k++) {
        power = dd_mul(power, r);
        term = dd_mul(power, tables.reciprocal_factorial[k]);
        s = dd_add(s, term);
    }
    return dd_ldexp(s, n);
}

DoubleDouble dd_log_gamma(const DoubleDouble& x) {
    const DoubleDouble t = dd_log(dd_add(x, dd_from_double(1.0)));
    const DoubleDouble product = dd_mul(dd_add(x, dd_from_double(0.5)), t);
    return dd_sub(dd_sub(product, x), dd_stirling_c());
}

// lo reaches 0.5 only when hi is already an integer of 2^53 or more.
DoubleDouble dd_round(const DoubleDouble& a) {
    if (std::fabs(a.lo) < 0.5) return {0.0, round_half_even(a.hi)};
    return {round_half_even(a.lo), a.hi};
}

int32_t dd_to_int32(const DoubleDouble& a) {
    const int64_t hi = std::llrint(a.hi);
    const int64_t lo = std::llrint(a.lo);
    return static_cast<int32_t>(static_cast<uint32_t>(hi) + static_cast<uint32_t>(lo));
}

int64_t dd_rint(const DoubleDouble& a) {
    const int64_t hi = std::llrint(a.hi);
    const int64_t lo = std::llrint(a.lo);
    return static_cast<int64_t>(static_cast<uint64_t>(hi) + static_cast<uint64_t>(lo));
}

void split_double(double x, uint32_t& sign, int64_t& exponent, uint64_t& mantissa) {
    const uint64_t bits = std::bit_cast<uint64_t>(x);
    const uint64_t field = (bits >> 52) & 0x7FF;
    const uint64_t fraction = bits & ((uint64_t{1} << 52) - 1);
    sign = static_cast<uint32_t>(bits >> 63);
    if (field != 0) {
        exponent = static_cast<int64_t>(field) - 1075;
        mantissa = fraction | (uint64_t{1} << 52);
    } else {
        exponent = -1074;
        mantissa = fraction;
    }
}

uint64_t parse_digits9(uint32_t& value, const char* text, uint64_t length) {
    const uint64_t count = length < 9 ? length : 9;
    uint32_t v = 0;
    for (uint64_t i = 0; i < count; i++) v = v * 10 + static_cast<uint32_t>(text[i] - '0');
    value = v;
    return count;
}

}  // namespace kvp
