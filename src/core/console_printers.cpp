/*
 * Turns numbers, durations, arrays and labelled values into text and prints them through
 * Console::print. The numeric overloads format their value and pass it to the text overload of the
 * same layout, which pads, labels and colours it. Most printers set the colour once and then print
 * with the blank letter, so the terminal's current colour is state shared by successive calls.
 * Returned sizes count the text's bytes, padding and line feeds included, but no escape sequences.
 * Many lines go out in several writes and nothing here locks, so threads that share the console
 * must hold console_mutex around a call.
 */
#include "core/console_printers.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <string>

#include "core/console.h"
#include "core/text_format.h"

namespace kvp {
namespace Console {

namespace {

// The label printers' colour rule: with a colour, the label and what follows
// the value are in 'w'; with the blank letter nothing is switched.
void to_white_unless_blank(char color) {
    if (color != ' ') set_color('w');
}

// The returned 1 is the line feed's own byte, which the line printers add to their totals.
size_t line_end() {
    println();
    return 1;
}

}  // namespace

// Unsigned values are formatted by to_string_bytes and signed ones by to_string_int; the style
// number is handed on unchanged.
size_t print_uint(uint64_t value, int style, char color) { return print(to_string_bytes(value, style), color); }

size_t print_int(int64_t value, int style, char color) { return print(to_string_int(value, style), color); }

size_t print_uint_commas(uint64_t value, char color) { return print_uint(value, 1, color); }

size_t print_double_fixed(int precision, char color, double value) {
    return print(to_string_fixed(precision, value), color);
}

// Fills with blanks on the right: "abc" at width 8 gets five blanks and the result is 8. Text
// longer than the width is printed whole, so the result can exceed the width. Widths count bytes,
// and the colour is left on afterwards.
size_t print_padded(size_t width, std::string_view text, char color) {
    set_color(color);
    std::string padded(text);
    if (padded.size() < width) padded.resize(width, ' ');
    return print(padded, ' ');
}

size_t print_padded(size_t width, int64_t value, char color) {
    return print_padded(width, to_string_int(value, 0), color);
}

size_t print_padded_commas(size_t width, int64_t value, char color) {
    return print_padded(width, to_string_int(value, 1), color);
}

size_t print_padded(size_t width, int precision, char color, double value) {
    return print_padded(width, to_string_double(precision, value), color);
}

size_t print_padded_line(size_t width, std::string_view text, char color) {
    size_t n = print_padded(width, text, color);
    return n + line_end();
}

size_t print_right(size_t width, std::string_view text, char color) {
    set_color(color);
    // This has to come before the subtraction below, which is unsigned: 5 bytes at width 3 would
    // wrap round to an enormous number of blanks. Text that fills or exceeds the width goes out
    // uncut.
    if (text.size() >= width) return print(text, ' ');
    std::string padded(width - text.size(), ' ');
    padded += text;
    return print(padded, ' ');
}

size_t print_right(size_t width, int64_t value, char color) {
    return print_right(width, to_string_int(value, 0), color);
}

size_t print_right_commas(size_t width, int64_t value, char color) {
    return print_right(width, to_string_int(value, 1), color);
}

// Formats with to_string_fixed, whereas the double overload of print_padded uses to_string_double.
size_t print_right(size_t width, int precision, char color, double value) {
    return print_right(width, to_string_fixed(precision, value), color);
}

// The label is printed in 'w', the value in the given colour, and 'w' is set again for whatever
// follows. The ": " counts towards the result: "Size" with "10" gives 6 + 2 = 8.
size_t print_label_value(std::string_view label, std::string_view text, char color) {
    to_white_unless_blank(color);
    std::string head(label);
    head += ": ";
    size_t n = print(head, ' ');
    set_color(color);
    n += print(text, ' ');
    to_white_unless_blank(color);
    return n;
}

size_t print_label_value(std::string_view label, int64_t value, char color) {
    return print_label_value(label, to_string_int(value, 1), color);
}

size_t print_label_value_line(std::string_view label, std::string_view text, char color) {
    size_t n = print_label_value(label, text, color);
    return n + line_end();
}

// Passes style 0, while print_label_value passes style 1 for the same kind of number; the _commas
// form below is the line version of that one.
size_t print_label_value_line(std::string_view label, int64_t value, char color) {
    return print_label_value_line(label, to_string_int(value, 0), color);
}

size_t print_label_value_line_commas(std::string_view label, int64_t value, char color) {
    return print_label_value_line(label, to_string_int(value, 1), color);
}

size_t print_labeled(size_t width, std::string_view label, std::string_view text, char color) {
    to_white_unless_blank(color);
    // Exactly `width` bytes with a blank last, so values line up.
    std::string column(label.substr(0, width));
    column.resize(width, ' ');
    // A label that fills the column loses its last byte to the blank: "Algorithm" at width 8 is
    // cut to "Algorith" and then becomes "Algorit ". At width 0 the column is empty and back()
    // would be undefined, hence the test.
    if (!column.empty()) column.back() = ' ';
    size_t n = print(column, ' ');
    set_color(color);
    n += print(text, ' ');
    to_white_unless_blank(color);
    return n;
}

// In the labeled family the name decides the style given to to_string_int: 2 with no suffix, as
// here, 0 for _int, 1 for _commas and 3 for _units.
size_t print_labeled(size_t width, std::string_view label, int64_t value, char color) {
    return print_labeled(width, label, to_string_int(value, 2), color);
}

size_t print_labeled(std::string_view label, int64_t value, char color) {
    return print_labeled(label_column, label, value, color);
}

size_t print_labeled_commas(size_t width, std::string_view label, int64_t value, char color) {
    return print_labeled(width, label, to_string_int(value, 1), color);
}

size_t print_labeled(size_t width, std::string_view label, int precision, char color, double value) {
    return print_labeled(width, label, to_string_double(precision, value), color);
}

size_t print_labeled_line(size_t width, std::string_view label, std::string_view text, char color) {
    size_t n = print_labeled(width, label, text, color);
    return n + line_end();
}

size_t print_labeled_line(std::string_view label, std::string_view text, char color) {
    return print_labeled_line(label_column, label, text, color);
}

// Ends the line although its name does not say so; it goes through print_labeled_line, so the line
// feed is in the result.
size_t print_labeled_int(size_t width, std::string_view label, int64_t value, char color) {
    return print_labeled_line(width, label, to_string_int(value, 0), color);
}

size_t print_labeled_int(std::string_view label, int64_t value, char color) {
    return print_labeled_int(label_column, label, value, color);
}

size_t print_labeled_line_commas(size_t width, std::string_view label, int64_t value, char color) {
    return print_labeled_line(width, label, to_string_int(value, 1), color);
}

size_t print_labeled_line_commas(std::string_view label, int64_t value, char color) {
    return print_labeled_line_commas(label_column, label, value, color);
}

size_t print_labeled_line(size_t width, std::string_view label, int64_t value, char color) {
    return print_labeled_line(width, label, to_string_int(value, 2), color);
}

size_t print_labeled_line(std::string_view label, int64_t value, char color) {
    return print_labeled_line(label_column, label, value, color);
}

size_t print_labeled_line_units(size_t width, std::string_view label, int64_t value, char color) {
    return print_labeled_line(width, label, to_string_int(value, 3), color);
}

size_t print_labeled_line_units(std::string_view label, int64_t value, char color) {
    return print_labeled_line_units(label_column, label, value, color);
}

void print_duration(char color, double seconds) {
    set_color(color);
    print(to_string_fixed(3, seconds), ' ');
    print(" seconds  ( ", ' ');
    // The unit is chosen by size alone, so a negative duration gets the same unit as its positive
    // twin and keeps its sign in the output. 90 seconds is shown as 1.5 minutes, 7200 as 2 hours
    // and 172800 as 2 days.
    double magnitude = std::fabs(seconds);
    if (magnitude < 7200) {
        print(to_string_fixed(3, seconds / 60), ' ');
        print(" minutes )", ' ');
    } else if (magnitude < 172800) {
        print(to_string_fixed(3, seconds / 3600), ' ');
        print(" hours )", ' ');
    } else {
        // A value that is not a number fails both comparisons above and is also printed as days.
        print(to_string_fixed(3, seconds / 86400), ' ');
        print(" days )", ' ');
    }
    to_white_unless_blank(color);
}

void println_duration(char color, double seconds) {
    print_duration(color, seconds);
    println();
}

// The label is taken by value because the separator is appended to it. The 'Y' passed on also
// means that 'w' is restored before the line feed.
void print_label_duration(std::string label, double seconds) {
    label += ":  ";
    print(label, 'G');
    println_duration('Y', seconds);
}

void print_array(const uint64_t* elements, size_t count, char color) {
    set_color(color);
    // An empty array must return here: count - 1 below is unsigned and would index far past the
    // elements. With count 0 the pointer is never read.
    if (count == 0) {
        print("{}", ' ');
        return;
    }
    print("{", ' ');
    // Writes each element but the last with its comma; the last follows the loop without one, so
    // 1, 2, 3 comes out as {1,2,3}. Writing i + 1 < count avoids subtracting from count.
    for (size_t i = 0; i + 1 < count; i++) {
        print(to_string_bytes(elements[i], 0), ' ');
        print(",", ' ');
    }
    print(to_string_bytes(elements[count - 1], 0), ' ');
    print("}", ' ');
}

void print_array_line(const uint64_t* elements, size_t count, char color) {
    print_array(elements, count, color);
    println();
}

// A segment with the blank letter continues in the colour of the one before it. The closing line
// feed is printed in 'w', which leaves the console white, and it is counted in the result.
size_t print_segments(const std::vector<ColorString>& segments) {
    size_t n = 0;
    for (const ColorString& segment : segments) n += print(segment.text, segment.color);
    n += print("\n", 'w');
    return n;
}

void print_rate(uint64_t bytes_per_second, double fraction) {
    // A fraction that is not a number fails every test and ends in 'G'.
    char color = 'G';
    // The bounds belong to the middle colours: 0.125 is already 'Y', and both 0.25 and 0.5 are
    // 'G'. Only a fraction above 0.5 gives 't'.
    if (fraction < 0.125) {
        color = 'R';
    } else if (fraction < 0.25) {
        color = 'Y';
    } else if (fraction > 0.5) {
        color = 't';
    }
    set_color(color);
    print(to_string_bytes(bytes_per_second, 2), ' ');
    print("/s  ", ' ');
    set_color('w');
}

void print_bytes_line(uint64_t bytes, char color) { println_color(to_string_bytes(bytes, 0), color); }

void print_double_line(int precision, char color, double value) {
    println_color(to_string_double(precision, value), color);
}

void print_label_double_line(size_t column, std::string_view label, int precision, char color, double value) {
    print_labeled_line(column, label, to_string_double(precision, value), color);
}

void print_pass_fail_line(bool passed) {
    if (passed) {
        println_color("Passed", 'G');
    } else {
        println_color("Failed", 'R');
    }
    // println_color leaves its colour on, so without this the next text would continue in green or
    // red.
    set_color('w');
}

}  // namespace Console

// Like the other printers here that only call println_color, this leaves the given colour in force
// after the line; the label printers further down go back to 'w'.
void print_count_line(uint64_t bytes, char color) { Console::println_color(to_string_bytes(bytes, 1), color); }

void print_bytes_units_line(uint64_t bytes, char color) { Console::println_color(to_string_bytes(bytes, 2), color); }

void print_bytes_both_line(uint64_t bytes, char color) { Console::println_color(to_string_bytes(bytes, 3), color); }

void print_int_line(int64_t value, char color) { Console::println_color(to_string_int(value, 0), color); }

void print_int_commas_line(int64_t value, char color) { Console::println_color(to_string_int(value, 1), color); }

void print_double_fixed_line(int precision, char color, double value) {
    Console::println_color(to_string_fixed(precision, value), color);
}

// The count is formatted while still unsigned. The numeric overload of print_label_value_line
// takes an int64_t, in which 2^63 and above would turn negative.
void print_label_bytes_line(std::string label, uint64_t bytes, char color) {
    Console::print_label_value_line(label, to_string_bytes(bytes, 2), color);
}

void print_label_count_line(std::string label, uint64_t bytes, char color) {
    Console::print_label_value_line(label, to_string_bytes(bytes, 3), color);
}

void print_memory_raised(std::string_view what, uint64_t asked, uint64_t least, std::string_view why) {
    std::string from = to_string_size_words(asked);
    std::string to = to_string_size_words(least);
    // Figures that round alike would read as a raise to the same memory.
    if (from == to) {
        from = to_string_commas(asked) + " bytes";
        to = to_string_commas(least) + " bytes";
    }
    // The full stop is added here, so `why` is passed without one. print_warning starts with a
    // line feed, prints in red and then goes back to 'w'.
    Console::print_warning(std::string(what) + " raised from " + from + " to " + to + ": " + std::string(why) + ".");
}

void print_errno() {
    // Copied before anything is printed, since the library calls made while printing may change
    // errno.
    int error = errno;
    Console::print_label_value_line("errno", static_cast<int64_t>(error), ' ');
}

void print_library_info() {
    Console::set_color('T');
    // Printed with the blank letter, so the rule of 64 signs takes the 'T' set just before; the
    // heading below takes its 'Y' in the same way.
    Console::print(std::string(64, '=') + "\n", ' ');
    Console::set_color('Y');
    Console::print("External Library\n", ' ');
    Console::print("\n", ' ');
    Console::set_color('w');
    Console::print_labeled_line(20, "Console IO", "Color Codes", 'G');
    Console::print_labeled_line(20, "Time", "POSIX", 'G');
    Console::print_labeled_line(20, "File IO", "Default", 'R');
    Console::println();
}

// The names shown by this printer and the two below are literals, not looked up anywhere, so a
// change of the multiply code has to be carried over here by hand.
void print_wordmultiply_c32i_info() { Console::print_labeled_line("WordMultiply c32i", "Default", 'w'); }

void print_wordmultiply_c64i_info() {
    Console::print_labeled_line("WordMultiply c64i", "BMI2/MULX + ADC Intrinsics", 'P');
}

void print_mul1_info() {
    Console::print_labeled_line("Mul1 c32i", "64-bit Accumulator", 'w');
    Console::print_labeled_line("Mul1 c64i", "ADX Inline Assembly (GCC)", 'P');
}

}  // namespace kvp
