#include "core/console_input.h"

#include <limits>
#include <optional>
#include <type_traits>

#include "core/console.h"
#include "core/console_io.h"
#include "core/fatal.h"
#include "core/text_format.h"
#include "core/text_parse.h"
#include "core/unicode.h"
#include "core/value_set.h"

namespace kvp::Console {

namespace {

// A range reader must not ask forever once nothing more can be typed.
constexpr const char* kEndOfInput = "Unexpected end of input.";

char prompt_color(char echo) { return echo == ' ' ? ' ' : 'w'; }

void restore_after_read(char echo) {
    if (echo != ' ') set_color('w');
}

// A line's number before it takes a type: its sign and its magnitude, which
// is nullopt when it passed 2^64 - 1. `shaped`: the line has the grammar's
// form, so a missing magnitude means too large, not no number at all.
struct SignedNumber {
    bool negative = false;
    bool shaped = false;
    std::optional<uint64_t> magnitude;
};

const char* after_sign(const std::string& line, SignedNumber& number) {
    const char* cursor = line.c_str();
    number.negative = *cursor == '-';
    return cursor + (number.negative ? 1 : 0);
}

// An empty line is the answer 0: at the end of input every answer is one.
SignedNumber int_on_line(const std::string& line) {
    SignedNumber number;
    const std::string digits(after_sign(line, number));
    number.shaped = line.empty() || (!digits.empty() && digits.find_first_not_of("0123456789") == std::string::npos);
    number.magnitude = line.empty() ? 0 : parse_whole_digits(digits);
    return number;
}

uint64_t unit_factor(char unit) {
    switch (unit) {
        case 'K': return uint64_t(1) << 10;
        case 'M': return uint64_t(1) << 20;
        case 'G': return uint64_t(1) << 30;
        case 'T': return uint64_t(1) << 40;
        case 'P': return uint64_t(1) << 50;
        case 'E': return uint64_t(1) << 60;
        case 'm': return 1000000ull;
        case 'b': return 1000000000ull;
        case 't': return 1000000000000ull;
        default: return 1;
    }
}

SignedNumber size_on_line(const std::string& line) {
    SignedNumber number;
    const char* const start = after_sign(line, number);
    const char* cursor = start;
    std::optional<uint64_t> digits = read_digit_run(cursor, true);
    while (*cursor == ' ') cursor++;
    const uint64_t factor = unit_factor(*cursor);
    if (factor != 1) cursor++;
    const bool whole = line.empty() || took_whole_text(line.substr(static_cast<size_t>(start - line.c_str())),
                                                       static_cast<uint64_t>(cursor - start));
    number.shaped = whole;
    number.magnitude = whole ? scaled_by(digits, factor) : std::nullopt;
    return number;
}

// What a line reads as: `value` is nullopt when the line is no number of
// the grammar (`number` false) or one the type cannot hold (`number` true).
template <typename T>
struct Answer {
    bool number = false;
    std::optional<T> value;
    bool negative = false;  // below 0 as typed, whatever `value` makes of it
};

// Signed: the signed range. Unsigned: 0 ... 2^64 - 1, and a negative number
// of the signed range in its two's complement.
template <typename T>
Answer<T> typed(const SignedNumber& number) {
    Answer<T> answer{number.shaped, std::nullopt};
    if (!number.magnitude) return answer;
    answer.negative = number.negative && *number.magnitude != 0;
    if (std::is_unsigned_v<T> && !number.negative) {
        answer.value = static_cast<T>(*number.magnitude);
        return answer;
    }
    std::optional<int64_t> value = apply_sign(number.negative, *number.magnitude);
    if (value) answer.value = static_cast<T>(*value);
    return answer;
}

template <typename T>
Answer<T> int_of(const std::string& line) {
    return typed<T>(int_on_line(line));
}

template <typename T>
Answer<T> size_of(const std::string& line) {
    return typed<T>(size_on_line(line));
}

// Same grammar as parse_whole_binary_size, but the fraction rounds to nearest.
Answer<uint64_t> decimal_size_of(const std::string& line) {
    if (line.empty()) return {true, 0};
    const BinarySizeParts parts = parse_binary_size_parts(line.c_str());
    // "768MB", "2.5GB": the memory prompts' own examples carry a "B".
    uint64_t used = parts.used;
    if (parts.shift >= 0 && (line[used] == 'B' || line[used] == 'b')) used++;
    if (!took_whole_text(line, used)) return {false, std::nullopt};
    return {true, binary_size_of(parts, false)};
}

template <typename T>
using LineParser = Answer<T> (*)(const std::string&);

std::string range_text(uint64_t x) { return to_string_commas(x); }
std::string range_text(int64_t x) { return to_string_commas_signed(x); }

// What a reader takes: [lo, hi]. A refusal states `values` when given, else
// [lo, hi]: a caller that checks the rest itself (or, a menu, ignores what
// lies between its options) states what it takes in the end. Such values
// are counts and choices: a negative answer is below them, never the huge
// number its two's complement is.
template <typename T>
struct Taken {
    T lo;
    T hi;
    const ValueSet* values = nullptr;

    bool takes(const Answer<T>& answer) const {
        if (!answer.value || (answer.negative && values != nullptr)) return false;
        return *answer.value >= lo && *answer.value <= hi;
    }
};

template <typename T>
void refuse_out_of(const Taken<T>& taken, char echo) {
    if (taken.values != nullptr) {
        refuse_out_of_range(taken.values->text(), echo);
    } else {
        refuse_out_of_range(range_text(taken.lo), range_text(taken.hi), echo);
    }
}

// The line's number when it is taken; otherwise why not, unless the line is
// the empty one that the end of the input gives, which nobody typed.
template <typename T>
std::optional<T> checked(const std::string& line, const Answer<T>& answer, const Taken<T>& taken, char echo) {
    if (taken.takes(answer)) return answer.value;
    if (line.empty() && ConsoleIO::backend().input_ended()) return std::nullopt;
    if (answer.number) {
        refuse_out_of(taken, echo);
    } else {
        refuse_not_a_number(echo);
    }
    return std::nullopt;
}

// The prompt in the prompt colour and a line, until the line's number is
// taken; each refused line is followed by its reason. `settle` restores the
// colours once more after each line.
template <typename T>
T ask(std::string_view prompt, char echo, bool settle, LineParser<T> parse, const Taken<T>& taken) {
    for (;;) {
        print(prompt, prompt_color(echo));
        const std::string line = read_line(echo);
        if (settle) restore_after_read(echo);
        if (const std::optional<T> value = checked(line, parse(line), taken, echo)) return *value;
        stop_if_input_ended();
    }
}

// ask, then the colours restored once more.
template <typename T>
T scan_range(std::string_view prompt, const Taken<T>& taken, char echo, LineParser<T> parse) {
    const T value = ask(prompt, echo, true, parse, taken);
    restore_after_read(echo);
    return value;
}

template <typename T>
T prompt_any(std::string_view prompt, char echo, bool settle, LineParser<T> parse) {
    return ask(prompt, echo, settle, parse, Taken<T>{std::numeric_limits<T>::min(), std::numeric_limits<T>::max()});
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

std::string typed_path(std::string line) {
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
    size_t first = 0;
    size_t last = line.size();
    while (first < last && blank(line[first])) first++;
    while (last > first && blank(line[last - 1])) last--;
    if (last - first >= 2 && (line[first] == '"' || line[first] == '\'') && line[last - 1] == line[first]) {
        first++;
        last--;
    }
    return line.substr(first, last - first);
}

std::string read_path(char echo) { return typed_path(read_line(echo)); }

std::string prompt_path(std::string_view label, char echo) { return typed_path(prompt_line(label, echo)); }

std::optional<int64_t> read_int(char echo) { return int_of<int64_t>(read_line(echo)).value; }

int64_t prompt_int(std::string_view prompt, char echo) { return prompt_any(prompt, echo, true, int_of<int64_t>); }

uint64_t scan_int_range(std::string_view prompt, uint64_t lo, uint64_t hi, char echo) {
    return scan_range(prompt, Taken<uint64_t>{lo, hi}, echo, int_of<uint64_t>);
}

int64_t scan_int_range_signed(std::string_view prompt, int64_t lo, int64_t hi, char echo) {
    return scan_range(prompt, Taken<int64_t>{lo, hi}, echo, int_of<int64_t>);
}

std::optional<int64_t> read_size(char echo) { return size_of<int64_t>(read_line(echo)).value; }

int64_t prompt_size_int(std::string_view prompt, char echo) {
    return prompt_any(prompt, echo, true, size_of<int64_t>);
}

uint64_t scan_int_range(std::string_view prompt, uint64_t lo, uint64_t hi, char echo, const ValueSet& taken) {
    return scan_range(prompt, Taken<uint64_t>{lo, hi, &taken}, echo, int_of<uint64_t>);
}

uint64_t scan_size_range(std::string_view prompt, uint64_t lo, uint64_t hi, char echo) {
    return scan_range(prompt, Taken<uint64_t>{lo, hi}, echo, size_of<uint64_t>);
}

uint64_t scan_size_range(std::string_view prompt, uint64_t lo, uint64_t hi, char echo, const ValueSet& taken) {
    return scan_range(prompt, Taken<uint64_t>{lo, hi, &taken}, echo, size_of<uint64_t>);
}

std::optional<uint64_t> read_size_decimal(char echo) { return decimal_size_of(read_line(echo)).value; }

uint64_t prompt_size(std::string_view prompt, char echo) { return prompt_any(prompt, echo, false, decimal_size_of); }

void refuse_not_a_number(char echo) { println_color("Not a number", echo == ' ' ? ' ' : 'R'); }

void refuse_out_of_range(std::string_view lo, std::string_view hi, char echo) {
    std::string range(lo);
    range += " to ";
    range += hi;
    refuse_out_of_range(range, echo);
}

void refuse_out_of_range(std::string_view taken, char echo) {
    std::string text = "Out of range: ";
    text += taken;
    println_color(text, echo == ' ' ? ' ' : 'R');
}

std::optional<uint64_t> answer_in_range(const std::string& line, uint64_t lo, uint64_t hi, char echo) {
    return checked(line, int_of<uint64_t>(line), Taken<uint64_t>{lo, hi}, echo);
}

std::optional<int64_t> answer_in_range_signed(const std::string& line, int64_t lo, int64_t hi, char echo) {
    return checked(line, int_of<int64_t>(line), Taken<int64_t>{lo, hi}, echo);
}

void stop_if_input_ended() {
    if (ConsoleIO::backend().input_ended()) fatal_error(kEndOfInput);
}

uint64_t scan_option(uint64_t lo, uint64_t hi) { return scan_option(ValueSet{{lo, hi}}); }

uint64_t scan_option(const ValueSet& options) {
    const Taken<uint64_t> taken{options.lowest(), options.highest(), &options};
    const uint64_t choice = scan_range("option: ", taken, 'T', int_of<uint64_t>);
    stop_if_input_ended();
    return choice;
}

}  // namespace kvp::Console
