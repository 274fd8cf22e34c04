#include "numbers/dd_parse.h"

namespace kvp {

namespace {

constexpr double kPowersOfTen[10] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9};

bool is_digit(char c) { return c >= '0' && c <= '9'; }

DoubleDouble dd_of(double x) { return DoubleDouble{0.0, x}; }

// count decimal digits, nine at a time, each run exact in a double.
DoubleDouble dd_digit_run(const char* chars, uint64_t count) {
    uint32_t v = 0;
    uint64_t used = parse_digits9(v, chars, count);
    DoubleDouble result = dd_of(static_cast<double>(v));
    while (used < count) {
        uint32_t w = 0;
        const uint64_t k = parse_digits9(w, chars + used, count - used);
        used += k;
        result = dd_add(dd_mul(result, dd_of(kPowersOfTen[k])), dd_of(static_cast<double>(w)));
    }
    return result;
}

// One Newton step on the double reciprocal.
DoubleDouble dd_reciprocal(const DoubleDouble& x) {
    const double v = 1.0 / x.hi;
    const DoubleDouble r = dd_sub(dd_mul(x, dd_of(v)), dd_of(1.0));
    return dd_sub(dd_of(v), dd_mul(r, dd_of(v)));
}

// x^n for n >= 0, left-to-right binary powering.
DoubleDouble dd_pow_uint(const DoubleDouble& x, uint64_t n) {
    if (n == 0) return dd_of(1.0);
    int bit = 63;
    while (((n >> bit) & 1) == 0) bit--;
    DoubleDouble result = x;
    for (bit--; bit >= 0; bit--) {
        result = dd_mul(result, result);
        if ((n >> bit) & 1) result = dd_mul(result, x);
    }
    return result;
}

}  // namespace

DoubleDouble parse_dd_decimal(const char* text, uint64_t length) {
    if (length == 0) return dd_of(0.0);
    uint64_t pos = 0;
    const bool negative = text[0] == '-';
    if (negative) pos++;

    const uint64_t int_start = pos;
    while (pos < length && is_digit(text[pos])) pos++;
    DoubleDouble result = dd_digit_run(text + int_start, pos - int_start);

    if (pos < length && text[pos] == '.') {
        pos++;
        const uint64_t frac_start = pos;
        while (pos < length && is_digit(text[pos])) pos++;
        const uint64_t i = pos - frac_start;
        if (i > 0) {
            const DoubleDouble fraction =
                dd_mul(dd_digit_run(text + frac_start, i), dd_reciprocal(dd_pow_uint(dd_of(10.0), i)));
            result = dd_add(result, fraction);
        }
    }
    if (negative) {
        result.hi = -result.hi;
        result.lo = -result.lo;
    }
    return result;
}

}  // namespace kvp
