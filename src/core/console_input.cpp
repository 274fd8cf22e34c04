#include "core/console_input.h"

#include <cmath>

#include "core/console.h"
#include "core/console_io.h"
#include "core/fatal.h"
#include "core/text_parse.h"
#include "core/unicode.h"

namespace kvp::Console {

namespace {

// A range reader must not ask forever once nothing more can be typed.
constexpr const char* kEndOfInput = "Unexpected end of input.";

char prompt_color(char echo) { return echo == ' ' ? ' ' : 'w'; }

void restore_after_read(char echo) {
    if (echo != ' ') set_color('w');
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

void give_up_if_input_ended() {
    if (ConsoleIO::backend().input_ended()) fatal_error(kEndOfInput);
}

// The prompt in the prompt colour, then one reading.
int64_t prompted(std::string_view prompt, char echo, int64_t (*read)(char)) {
    print(prompt, prompt_color(echo));
    const int64_t value = read(echo);
    restore_after_read(echo);
    return value;
}

// Asks until the answer (as T) lies in [lo, hi].
template <typename T>
T scan_range(std::string_view prompt, T lo, T hi, char echo, int64_t (*read)(char)) {
    for (;;) {
        const auto value = static_cast<T>(prompted(prompt, echo, read));
        if (lo <= value && value <= hi) {
            restore_after_read(echo);
            return value;
        }
        give_up_if_input_ended();
    }
}

}  // namespace

std::string read_line(char echo) {
    ConsoleIO::Backend& in = ConsoleIO::backend();
    if (in.input_is_wide()) return utf32_to_utf8(read_wide_line(echo));
    set_color(echo);
    std::string line = in.read_line();
    restore_after_read(echo);
    return line;
}

std::wstring read_wide_line(char echo) {
    ConsoleIO::Backend& in = ConsoleIO::backend();
    if (!in.input_is_wide()) return utf8_to_wstring(read_line(echo));
    set_color(echo);
    std::wstring line = in.read_wide_line();
    restore_after_read(echo);
    return line;
}

std::string prompt_line(std::string& label, char echo) {
    label += ": ";
    print(label, prompt_color(echo));
    return read_line(echo);
}

std::string prompt_line(std::string_view label, char echo) {
    std::string text(label);
    return prompt_line(text, echo);
}

int64_t read_int(char echo) {
    std::string line = read_line(echo);
    const char* cursor = line.c_str();
    return parse_signed(cursor);
}

int64_t prompt_int(std::string_view prompt, char echo) { return prompted(prompt, echo, read_int); }

uint64_t scan_int_range(std::string_view prompt, uint64_t lo, uint64_t hi, char echo) {
    return scan_range<uint64_t>(prompt, lo, hi, echo, read_int);
}

int64_t scan_int_range_signed(std::string_view prompt, int64_t lo, int64_t hi, char echo) {
    return scan_range<int64_t>(prompt, lo, hi, echo, read_int);
}

int64_t read_size(char echo) {
    std::string line = read_line(echo);
    const char* p = line.c_str();
    bool negative = false;
    if (*p == '-') {
        negative = true;
        p++;
    }
    uint64_t x = 0;
    for (;; p++) {
        if (is_digit(*p)) {
            x = x * 10 + static_cast<uint64_t>(*p - '0');
        } else if (*p != ',') {
            break;
        }
    }
    while (*p == ' ') p++;
    if (negative) x = 0 - x;
    switch (*p) {
        case 'K': x *= uint64_t(1) << 10; break;
        case 'M': x *= uint64_t(1) << 20; break;
        case 'G': x *= uint64_t(1) << 30; break;
        case 'T': x *= uint64_t(1) << 40; break;
        case 'P': x *= uint64_t(1) << 50; break;
        case 'E': x *= uint64_t(1) << 60; break;
        case 'm': x *= 1000000ull; break;
        case 'b': x *= 1000000000ull; break;
        case 't': x *= 1000000000000ull; break;
        default: break;
    }
    return static_cast<int64_t>(x);
}

int64_t prompt_size_int(std::string_view prompt, char echo) { return prompted(prompt, echo, read_size); }

uint64_t scan_size_range(std::string_view prompt, uint64_t lo, uint64_t hi, char echo) {
    return scan_range<uint64_t>(prompt, lo, hi, echo, read_size);
}

uint64_t read_size_decimal(char echo) {
    std::string line = read_line(echo);
    // Same grammar as parse_binary_size, but the fraction rounds to nearest.
    BinarySizeParts parts = parse_binary_size_parts(line.c_str());
    if (parts.shift < 0) return parts.whole;
    double scaled = std::round(std::ldexp(parts.fraction, parts.shift));
    return (parts.whole << parts.shift) + static_cast<uint64_t>(scaled);
}

uint64_t prompt_size(std::string_view prompt, char echo) {
    print(prompt, prompt_color(echo));
    return read_size_decimal(echo);
}

}  // namespace kvp::Console
