/*
 * Turns digits in NUL-terminated text into 64-bit numbers, with an optional sign, commas, decimal
 * multiplier or binary unit. read_digit_run does the digit reading for all the parsers here and
 * reports overflow as nullopt; units and signs are applied afterwards by scaled_by, binary_size_of
 * and apply_sign, which check the range again. The cursor forms tolerate whatever follows the
 * number, while the parse_whole_ forms compare the characters used with the length of the text.
 */
#include "core/text_parse.h"

#include <cmath>
#include <limits>

namespace kvp {

namespace {

constexpr uint64_t kMaxInt64 = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());

// Steps over the character that stopped the reading, but never over the NUL.
void step_past_stop(const char*& cursor) {
    if (*cursor != '\0') cursor++;
}

}  // namespace

// Every digit is read even after the number stopped fitting, so the cursor
// ends at the same place either way.
std::optional<uint64_t> read_digit_run(const char*& cursor, bool commas) {
    // Without a digit the result is 0, not nullopt, so a caller that needs a number has to test
    // for a digit itself, as took_whole_text does.
    uint64_t x = 0;
    bool fits = true;
    for (;; cursor++) {
        if (is_digit(*cursor)) {
            // Once fits is false the && chain stops calculating, so a wrapped x cannot pass for a
            // number later on. 18446744073709551615 still fits; with 6 as its last digit the
            // addition overflows.
            fits = fits && !__builtin_mul_overflow(x, uint64_t(10), &x) &&
                   !__builtin_add_overflow(x, static_cast<uint64_t>(*cursor - '0'), &x);
        } else if (!commas || *cursor != ',') {
            break;
        }
    }
    if (!fits) return std::nullopt;
    return x;
}

std::optional<uint64_t> parse_digits(const char*& cursor) {
    std::optional<uint64_t> x = read_digit_run(cursor, false);
    step_past_stop(cursor);
    return x;
}

std::optional<int64_t> parse_signed(const char*& cursor) {
    const bool negative = *cursor == '-';
    if (negative) cursor++;
    std::optional<uint64_t> magnitude = parse_digits(cursor);
    if (!magnitude) return std::nullopt;
    return apply_sign(negative, *magnitude);
}

std::optional<uint64_t> parse_unsigned(const char*& cursor) {
    std::optional<uint64_t> x = read_digit_run(cursor, true);
    step_past_stop(cursor);
    return x;
}

std::optional<uint64_t> scaled_by(std::optional<uint64_t> x, uint64_t factor) {
    uint64_t product = 0;
    if (!x || __builtin_mul_overflow(*x, factor, &product)) return std::nullopt;
    return product;
}

std::optional<int64_t> apply_sign(bool negative, uint64_t magnitude) {
    // The negative side reaches one further: 2^63 passes with a sign and becomes the lowest
    // int64_t, without one it is refused.
    if (magnitude > kMaxInt64 + (negative ? 1 : 0)) return std::nullopt;
    // Negated as unsigned: 2^63 has no positive signed form.
    return static_cast<int64_t>(negative ? 0 - magnitude : magnitude);
}

namespace {

uint64_t decimal_unit(char letter) {
    switch (letter) {
        case 'K': case 'k': return 1000;
        case 'M': case 'm': return 1000000;
        case 'B': case 'b': return 1000000000;
        case 'T': case 't': return 1000000000000;
        default: return 0;
    }
}

// parse_size_with_suffix, with the cursor left past the unit letter.
std::optional<uint64_t> read_size_with_suffix(const char*& cursor) {
    std::optional<uint64_t> x = read_digit_run(cursor, false);
    // A letter that is no multiplier stays unread: "12x" gives 12 with the cursor on "x", and
    // parse_whole_size_with_suffix then refuses the text because a character is left.
    const uint64_t unit = decimal_unit(*cursor);
    if (unit == 0) return x;
    cursor++;
    return scaled_by(x, unit);
}

}  // namespace

std::optional<uint64_t> parse_size_with_suffix(const char* text) { return read_size_with_suffix(text); }

BinarySizeParts parse_binary_size_parts(const char* text) {
    const char* const start = text;
    // The shift stays -1 unless a unit letter is found. "1.5 G" ends as whole 1, fraction 0.5,
    // shift 30 and used 5.
    BinarySizeParts parts{read_digit_run(text, false), 0.0, -1, 0};
    if (*text == '.') {
        text++;
        double factor = 0.1;
        while (is_digit(*text)) {
            parts.fraction += (*text++ - '0') * factor;
            factor *= 0.1;
        }
    }
    while (*text == ' ') text++;
    switch (*text) {
        case 'K': case 'k': parts.shift = 10; break;
        case 'M': case 'm': parts.shift = 20; break;
        case 'G': case 'g': parts.shift = 30; break;
        case 'T': case 't': parts.shift = 40; break;
        case 'P': case 'p': parts.shift = 50; break;
        case 'E': case 'e': parts.shift = 60; break;
        default: break;
    }
    if (parts.shift >= 0) text++;
    parts.used = static_cast<uint64_t>(text - start);
    return parts;
}

std::optional<uint64_t> binary_size_of(const BinarySizeParts& parts, bool round_up) {
    if (!parts.whole || parts.shift < 0) return parts.whole;
    // Refuses a whole part whose high bits the shift would drop: for E the limit is (2^64 - 1) >>
    // 60 = 15, so "16E" is no size.
    if (*parts.whole > std::numeric_limits<uint64_t>::max() >> parts.shift) return std::nullopt;
    // The fraction is below 1 (barely above through rounding), so its scaled
    // value stays far below 2^64 and converts without overflow.
    const double scaled = std::ldexp(parts.fraction, parts.shift);
    // "1.0001K" has a scaled fraction of about 0.1024: rounded up the size is 1025, to nearest it
    // is 1024.
    const auto rounded = static_cast<uint64_t>(round_up ? std::ceil(scaled) : std::round(scaled));
    uint64_t size = 0;
    // The fraction can still carry past the end: after 15E, a fraction rounded to 2^60 would make
    // 2^64.
    if (__builtin_add_overflow(*parts.whole << parts.shift, rounded, &size)) return std::nullopt;
    return size;
}

std::optional<uint64_t> parse_binary_size(const char* text) {
    return binary_size_of(parse_binary_size_parts(text), true);
}

bool took_whole_text(const std::string& text, uint64_t used) {
    // The length test also refuses a text with an embedded NUL, since the readers stop there and
    // used falls short. The digit test refuses "K", which would otherwise read as 0.
    return !text.empty() && is_digit(text[0]) && used == text.size();
}

std::optional<uint64_t> parse_whole_digits(const std::string& text) {
    const char* cursor = text.c_str();
    std::optional<uint64_t> x = read_digit_run(cursor, false);
    if (!took_whole_text(text, static_cast<uint64_t>(cursor - text.c_str()))) return std::nullopt;
    return x;
}

std::optional<uint64_t> parse_whole_size_with_suffix(const std::string& text) {
    const char* cursor = text.c_str();
    std::optional<uint64_t> x = read_size_with_suffix(cursor);
    if (!took_whole_text(text, static_cast<uint64_t>(cursor - text.c_str()))) return std::nullopt;
    return x;
}

std::optional<uint64_t> parse_whole_binary_size(const std::string& text) {
    const BinarySizeParts parts = parse_binary_size_parts(text.c_str());
    if (!took_whole_text(text, parts.used)) return std::nullopt;
    return binary_size_of(parts, true);
}

std::optional<int64_t> parse_whole_signed(const std::string& text) {
    const bool negative = text.starts_with('-');
    // Only one sign is taken off: "--5" leaves "-5" and "-" leaves an empty text, both refused for
    // not beginning with a digit.
    std::optional<uint64_t> magnitude = parse_whole_digits(negative ? text.substr(1) : text);
    if (!magnitude) return std::nullopt;
    return apply_sign(negative, *magnitude);
}

}  // namespace kvp
