#include "core/text_parse.h"

#include <cmath>

namespace kvp {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Steps over the character that stopped the reading, but never over the NUL.
void step_past_stop(const char*& cursor) {
    if (*cursor != '\0') cursor++;
}

// Wrapping on purpose: the parsers never fail, and unsigned arithmetic keeps
// overlong inputs well defined.
uint64_t read_digits(const char*& p) {
    uint64_t x = 0;
    while (is_digit(*p)) x = x * 10 + static_cast<uint64_t>(*p++ - '0');
    return x;
}

}  // namespace

uint64_t parse_digits(const char*& cursor) {
    uint64_t x = read_digits(cursor);
    step_past_stop(cursor);
    return x;
}

int64_t parse_signed(const char*& cursor) {
    if (*cursor == '-') {
        cursor++;
        return static_cast<int64_t>(0 - parse_digits(cursor));
    }
    return static_cast<int64_t>(parse_digits(cursor));
}

uint64_t parse_unsigned(const char*& cursor) {
    uint64_t x = 0;
    for (;; cursor++) {
        char c = *cursor;
        if (is_digit(c)) {
            x = x * 10 + static_cast<uint64_t>(c - '0');
        } else if (c != ',') {
            break;
        }
    }
    step_past_stop(cursor);
    return x;
}

int64_t parse_size_with_suffix(const char* text) {
    uint64_t x = read_digits(text);
    switch (*text) {
        case 'K':
        case 'k':
            x *= 1000;
            break;
        case 'M':
        case 'm':
            x *= 1000000;
            break;
        case 'B':
        case 'b':
            x *= 1000000000;
            break;
        case 'T':
        case 't':
            x *= 1000000000000;
            break;
        default:
            break;
    }
    return static_cast<int64_t>(x);
}

BinarySizeParts parse_binary_size_parts(const char* text) {
    BinarySizeParts parts{read_digits(text), 0.0, -1};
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
    return parts;
}

uint64_t parse_binary_size(const char* text) {
    BinarySizeParts parts = parse_binary_size_parts(text);
    if (parts.shift < 0) return parts.whole;
    // The fraction is below 1 (barely above through rounding), so its scaled
    // ceiling stays far below 2^64 and converts without overflow.
    double scaled = std::ceil(std::ldexp(parts.fraction, parts.shift));
    return (parts.whole << parts.shift) + static_cast<uint64_t>(scaled);
}

}  // namespace kvp
