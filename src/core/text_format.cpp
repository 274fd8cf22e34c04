/*
 * Turns numbers into text for display: digits with commas, binary units, durations, ranges and
 * core lists. The signed comma and unit writers put a minus sign before the magnitude and leave
 * the rest to the unsigned ones, and to_string_styled chooses between the two forms. The functions
 * share no state beyond the constant unit names.
 */
#include "core/text_format.h"

#include <algorithm>
#include <cmath>
#include <sstream>

#include "core/sizes.h"

namespace kvp {

namespace {

const char* const UNIT_TEXT[] = {"", " KiB", " MiB", " GiB", " TiB", " PiB", " EiB"};

// The digits come out lowest first, so they are collected and then written backwards. The loop
// runs at least once, so 0 gives "0", and it fills up to the width with zeros: 5 at width 2 gives
// "05".
void append_digits(std::string& out, uint64_t x, int width) {
    char buffer[24];
    int n = 0;
    do {
        buffer[n++] = static_cast<char>('0' + x % 10);
        x /= 10;
    } while (x != 0 || n < width);
    while (n > 0) out += buffer[--n];
}

}  // namespace

std::string to_string_commas(uint64_t x) {
    std::string digits = std::to_string(x);
    size_t n = digits.size();
    std::string out;
    out.reserve(n + n / 3);
    // Length of the first group, 1 to 3: 7 digits give (7 + 2) % 3 + 1 = 1, as in 1,234,567, and 6
    // digits give 3.
    size_t first = (n + 2) % 3 + 1;
    out.append(digits, 0, first);
    for (size_t i = first; i < n; i += 3) {
        out += ',';
        out.append(digits, i, 3);
    }
    return out;
}

std::string to_string_commas_signed(int64_t x) {
    if (x < 0) return std::string("-").append(to_string_commas(magnitude_of(x)));
    return to_string_commas(static_cast<uint64_t>(x));
}

std::string to_string_units(uint64_t a) {
    std::string out;
    if (a <= 999) {
        if (a < 10) out += ' ';
        append_digits(out, a, 1);
        out += " bytes";
        return out;
    }
    int unit = 1;
    // Leaves at most 1023999, just under 1000 of the unit, so three digits are enough. UINT64_MAX
    // takes five shifts and ends at unit 6, the last name in the table.
    while (a > 1023999) {
        a >>= 10;
        unit++;
    }
    // Thousandths of the unit, rounded down: 1536 bytes give 1500, then d = 150 and the text "1.50
    // KiB".
    uint64_t b = a * 1000 / 1024;
    if (a * 1000 <= 1023999) {
        uint64_t d = (b + 5) / 10;
        // Rounding can carry into one more digit, as 1023 bytes do with b = 999 and d = 100; each
        // branch writes that case out to keep the number four characters wide.
        if (d == 100) {
            out = "1.00";
        } else {
            out = "0.";
            append_digits(out, d, 2);
        }
    } else if (b <= 9999) {
        uint64_t d = (b + 5) / 10;
        if (d == 1000) {
            out = "10.0";
        } else {
            append_digits(out, d / 100, 1);
            out += '.';
            append_digits(out, d % 100, 2);
        }
    } else if (b <= 99999) {
        uint64_t f = (b + 50) / 100;
        if (f == 1000) {
            out = " 100";
        } else {
            append_digits(out, f / 10, 2);
            out += '.';
            append_digits(out, f % 10, 1);
        }
    } else {
        uint64_t g = (b + 500) / 1000;
        if (g == 1000) {
            // 1000 of this unit is 1000 / 1024 = 0.98 of the next.
            out = "0.98";
            unit++;
        } else {
            out = " ";
            append_digits(out, g, 3);
        }
    }
    out += UNIT_TEXT[unit];
    return out;
}

std::string to_string_units_signed(int64_t x) {
    if (x < 0) return std::string("-").append(to_string_units(magnitude_of(x)));
    return to_string_units(static_cast<uint64_t>(x));
}

namespace {

// Style 1 commas, 2 units, 3 both, else plain digits.
template <typename T>
std::string to_string_styled(T x, int style, std::string (*commas)(T), std::string (*units)(T)) {
    switch (style) {
        case 1:
            return commas(x);
        case 2:
            return units(x);
        case 3:
            return commas(x) + " (" + units(x) + ")";
        default:
            return std::to_string(x);
    }
}

}  // namespace

std::string to_string_int(int64_t x, int style) {
    return to_string_styled<int64_t>(x, style, to_string_commas_signed, to_string_units_signed);
}

std::string to_string_bytes(uint64_t x, int style) {
    return to_string_styled<uint64_t>(x, style, to_string_commas, to_string_units);
}

std::string to_string_size_words(uint64_t x) {
    std::string text = to_string_bytes(x, 2);
    // Drops the padding in front: " 5 bytes" becomes "5 bytes".
    text.erase(0, std::min(text.find_first_not_of(' '), text.size()));
    return text;
}

void to_string_sep_into(std::string& text, int64_t x) { text += to_string_int(x, 1); }

// Precision counts significant digits here and decimals in to_string_fixed: at 3, 1234.5 gives
// "1.23e+03" here and "1234.500" there.
std::string to_string_double(int precision, double x) {
    std::ostringstream stream;
    stream.precision(precision);
    stream << x;
    return stream.str();
}

std::string to_string_fixed(int precision, double x) {
    std::ostringstream stream;
    stream.precision(precision);
    stream << std::fixed << x;
    return stream.str();
}

std::string to_string_duration(double x) {
    std::string out = to_string_fixed(3, x);
    out += " seconds  ( ";
    double m = std::fabs(x);
    // The larger unit starts at two of it: 5400 seconds read as 90.000 minutes, 7200 as 2.000
    // hours.
    if (m < 7200) {
        out += to_string_fixed(3, x / 60);
        out += " minutes )";
    } else if (m < 172800) {
        out += to_string_fixed(3, x / 3600);
        out += " hours )";
    } else {
        out += to_string_fixed(3, x / 86400);
        out += " days )";
    }
    return out;
}

ColorString to_string_paren(char color, int64_t x) {
    return {color, "( " + to_string_int(x, 1) + " )"};
}

ColorString to_string_ratio(char color, uint64_t a, uint64_t b) {
    return {color, std::string("(").append(std::to_string(a)).append(" / ").append(std::to_string(b)).append(")")};
}

ColorString format_progress_percent(char color, uint64_t done, uint64_t total) {
    // Rounds down, so 199 of 200 shows 99%.
    return {color, std::to_string(done * 100 / total) + "%"};
}

std::string pad_right(std::string text, size_t width) {
    if (text.size() < width) text.append(width - text.size(), ' ');
    return text;
}

std::string to_string_count_noun(std::string_view word, int64_t count) {
    std::string out;
    // A count of 0 shows as a question mark, not as a number.
    if (count == 0) {
        out = "? ";
        out += word;
        out += 's';
    } else if (count == 1) {
        out = "1 ";
        out += word;
    } else {
        out = to_string_int(count, 1);
        out += ' ';
        out += word;
        out += 's';
    }
    return out;
}

std::string hash61_to_string(uint64_t v) {
    const uint64_t p = (uint64_t(1) << 61) - 1;
    // 2^61 leaves remainder 1 when divided by p, so the top three bits can be added to the low 61;
    // a sum of p itself stands for 0.
    uint64_t r = (v >> 61) + (v & p);
    if (r == p) r = 0;
    return std::to_string(r);
}

std::string join_u64(std::span<const uint64_t> values) {
    std::string out;
    for (size_t i = 0; i < values.size(); i++) {
        if (i != 0) out += ", ";
        out += std::to_string(values[i]);
    }
    return out;
}

std::string to_string_ranges(std::span<const std::pair<uint64_t, uint64_t>> ranges) {
    if (ranges.empty()) return "(none)";
    std::string out;
    for (size_t i = 0; i < ranges.size(); i++) {
        if (i != 0) out += ", ";
        out += std::to_string(ranges[i].first);
        if (ranges[i].second != ranges[i].first) {
            out += '-';
            out += std::to_string(ranges[i].second);
        }
    }
    return out;
}

std::string to_string_core_mask(uint64_t byte_size, const uint64_t* words) {
    uint64_t word_count = byte_size / 8;
    uint64_t total = 0;
    std::string cores;
    for (uint64_t w = 0; w < word_count; w++) {
        uint64_t bits = words[w];
        total += static_cast<uint64_t>(__builtin_popcountll(bits));
        while (bits != 0) {
            cores += std::to_string(w * 64 + static_cast<uint64_t>(__builtin_ctzll(bits)));
            cores += ' ';
            // Clears the lowest set bit, so cores come out in rising order; bit 3 of word 1 is
            // core 67.
            bits &= bits - 1;
        }
    }
    return "Total: " + std::to_string(total) + " - Cores: " + cores;
}

}  // namespace kvp
