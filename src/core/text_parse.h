// Number parsers that never fail on the text itself: they read while the text
// fits the grammar and stop at the first character that does not. A number too
// large for the result is no number at all: the readers give nullopt then,
// never a wrapped value. The parse_whole_ forms are what outside input goes
// through: there a text with anything left after its number is no number, so
// a typo is refused instead of changing what was asked for.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace kvp {

constexpr bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The cursor points into a NUL-terminated text. It ends one past the first
// character that stops the reading, except that it never steps over the
// terminating NUL (it stays on it), so a caller may keep reading safely. A
// number that does not fit still moves the cursor past all its digits.
std::optional<uint64_t> parse_digits(const char*& cursor);
std::optional<int64_t> parse_signed(const char*& cursor);
// Like parse_digits, but "," among the digits is skipped ("1,000" is 1000).
std::optional<uint64_t> parse_unsigned(const char*& cursor);

// Digits, and "," among them when `commas`; unlike the parsers above the
// cursor stays on the character that stopped the reading.
std::optional<uint64_t> read_digit_run(const char*& cursor, bool commas);

// x times factor; nullopt when x is nullopt or the product does not fit.
std::optional<uint64_t> scaled_by(std::optional<uint64_t> x, uint64_t factor);

// -magnitude or magnitude, when that lies in the signed 64-bit range.
std::optional<int64_t> apply_sign(bool negative, uint64_t magnitude);

// Digits, then one optional multiplier letter: K/k 10^3, M/m 10^6, B/b 10^9,
// T/t 10^12. Nothing after the letter is looked at.
std::optional<uint64_t> parse_size_with_suffix(const char* text);

// Digits, an optional "." with fraction digits, optional blanks, then an
// optional unit K, M, G, T, P, E (either case) for 2^10 ... 2^60. With a unit
// the fraction is scaled and rounded up; without one it is dropped.
std::optional<uint64_t> parse_binary_size(const char* text);

// The pieces of such a size before rounding: integer part (nullopt when its
// digits do not fit), fraction, and the unit's shift (-1 when no unit letter
// follows). Readers that round the fraction differently share this grammar.
struct BinarySizeParts {
    std::optional<uint64_t> whole;
    double fraction;
    int shift;
    uint64_t used;  // characters the grammar took, the unit letter included
};
BinarySizeParts parse_binary_size_parts(const char* text);
// The size of the parts, the scaled fraction rounded up or to nearest;
// nullopt when it does not fit.
std::optional<uint64_t> binary_size_of(const BinarySizeParts& parts, bool round_up);

// The grammars above over the whole text, which begins with a digit; nullopt
// for anything else (an empty text, a sign, a blank in front, a character
// after the number) as for a number that does not fit.
std::optional<uint64_t> parse_whole_digits(const std::string& text);
std::optional<uint64_t> parse_whole_size_with_suffix(const std::string& text);
std::optional<uint64_t> parse_whole_binary_size(const std::string& text);
// An optional "-" and then digits only, in the signed 64-bit range.
std::optional<int64_t> parse_whole_signed(const std::string& text);
// Whether a grammar that took `used` characters of the text read all of it
// and the text begins with a digit.
bool took_whole_text(const std::string& text, uint64_t used);

}  // namespace kvp
