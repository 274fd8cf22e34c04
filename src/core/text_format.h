// Text of numbers, sizes, durations and small composite labels.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace kvp {

// A colour letter with its UTF-8 text; status labels are built from these.
struct ColorString {
    char color = ' ';
    std::string text;
};

// Size styles for to_string_int and to_string_bytes:
//   1  decimal with "," separators
//   2  binary units with three significant digits
//   3  style 1, then " (", style 2, ")"
//   anything else: plain decimal
std::string to_string_int(int64_t x, int style);
std::string to_string_bytes(uint64_t x, int style);

// Style 2 without its leading blanks, for a size within a sentence.
std::string to_string_size_words(uint64_t x);

std::string to_string_commas(uint64_t x);
std::string to_string_commas_signed(int64_t x);

// Exactly four characters before the unit (" KiB" ... " EiB"); below 1000 bytes
// the number is followed by " bytes".
std::string to_string_units(uint64_t bytes);
std::string to_string_units_signed(int64_t bytes);

// Appends to_string_int(x, 1).
void to_string_sep_into(std::string& text, int64_t x);

// Digits as a standard output stream writes them with this precision, in
// default notation and in fixed notation respectively.
std::string to_string_double(int precision, double x);
std::string to_string_fixed(int precision, double x);

// "90.000 seconds  ( 1.500 minutes )"; hours from 7200 s, days from 172800 s.
std::string to_string_duration(double seconds);

ColorString to_string_paren(char color, int64_t x);
ColorString to_string_ratio(char color, uint64_t a, uint64_t b);
// done * 100 wraps in 64 bits; total must be positive.
ColorString format_progress_percent(char color, uint64_t done, uint64_t total);

// Left-aligned in `width` columns: blanks added after a shorter text.
std::string pad_right(std::string text, size_t width);

// "? words" for 0, "1 word", otherwise the count with separators and "s".
std::string to_string_count_noun(std::string_view word, int64_t count);

// The residue folded once modulo 2^61 - 1.
std::string hash61_to_string(uint64_t residue);

// "1, 2, 3"; empty text for no values.
std::string join_u64(std::span<const uint64_t> values);

// The texts (strings or C strings) with the separator between them:
// "a, b, c"; empty text for none.
template <class Texts>
std::string join_texts(const Texts& texts, std::string_view separator = ", ") {
    std::string out;
    bool first = true;
    for (const auto& text : texts) {
        if (!first) out += separator;
        out += text;
        first = false;
    }
    return out;
}

// Inclusive (first, last) pairs: "0-3, 8, 10-11"; "(none)" when empty.
std::string to_string_ranges(std::span<const std::pair<uint64_t, uint64_t>> ranges);

// A core mask of byte_size bytes (a multiple of 8): bit i of words[i / 64] is core i.
std::string to_string_core_mask(uint64_t byte_size, const uint64_t* words);

}  // namespace kvp
