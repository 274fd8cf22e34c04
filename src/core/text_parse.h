// Number parsers that never fail: they read while the text fits and stop at
// the first character that does not. Arithmetic wraps modulo 2^64.
#pragma once

#include <cstdint>

namespace kvp {

// The cursor points into a NUL-terminated text. It ends one past the first
// character that stops the reading, except that it never steps over the
// terminating NUL (it stays on it), so a caller may keep reading safely.
uint64_t parse_digits(const char*& cursor);
int64_t parse_signed(const char*& cursor);
// Like parse_digits, but "," among the digits is skipped ("1,000" is 1000).
uint64_t parse_unsigned(const char*& cursor);

// Digits, then one optional multiplier letter: K/k 10^3, M/m 10^6, B/b 10^9,
// T/t 10^12. Nothing after the letter is looked at.
int64_t parse_size_with_suffix(const char* text);

// Digits, an optional "." with fraction digits, optional blanks, then an
// optional unit K, M, G, T, P, E (either case) for 2^10 ... 2^60. With a unit
// the fraction is scaled and rounded up; without one it is dropped.
uint64_t parse_binary_size(const char* text);

// The pieces of such a size before rounding: integer part, fraction, and the
// unit's shift (-1 when no unit letter follows). Readers that round the
// fraction differently share this grammar.
struct BinarySizeParts {
    uint64_t whole;
    double fraction;
    int shift;
};
BinarySizeParts parse_binary_size_parts(const char* text);

}  // namespace kvp
