/*
 * Builds a double-double from decimal text by treating runs of digits as integers. A run is
 * gathered in groups of up to nine digits, which fit a uint32_t, and joined by multiply and add.
 * The fraction is read as such an integer too, scaled by a reciprocal power of ten and added to
 * the integer part, and the sign comes last.
 */
#include "numbers/dd_parse.h"

#include <algorithm>

#include "core/text_parse.h"

namespace kvp {

namespace {

constexpr double kPowersOfTen[10] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9};

// 10^-288 still has a normal low part, so the scale keeps its 106 bits.
constexpr uint64_t kMaxFractionDigits = 288;

}  // namespace

DoubleDouble dd_digit_run(const char* chars, uint64_t count) {
    uint32_t v = 0;
    uint64_t used = parse_digits9(v, chars, count);
    DoubleDouble result = dd_from_double(static_cast<double>(v));
    // Each group moves the earlier digits up by its own length: 12345678901 gives 123456789, then
    // k = 2 and 123456789 * 100 + 1.
    while (used < count) {
        uint32_t w = 0;
        const uint64_t k = parse_digits9(w, chars + used, count - used);
        used += k;
        result = dd_add(dd_mul(result, dd_from_double(kPowersOfTen[k])), dd_from_double(static_cast<double>(w)));
    }
    return result;
}

DoubleDouble parse_dd_decimal(const char* text, uint64_t length) {
    if (length == 0) return dd_from_double(0.0);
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
        const uint64_t i = std::min(pos - frac_start, kMaxFractionDigits);
        if (i > 0) {
            const DoubleDouble scale = dd_reciprocal(dd_pow_int(dd_from_double(10.0), static_cast<int32_t>(i)));
            const DoubleDouble fraction = dd_mul(dd_digit_run(text + frac_start, i), scale);
            result = dd_add(result, fraction);
        }
    }
    if (negative) {
        // Both parts change sign because the value is their sum.
        result.hi = -result.hi;
        result.lo = -result.lo;
    }
    return result;
}

}  // namespace kvp
