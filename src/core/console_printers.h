// Label, value, duration and array printers, and the warning that a memory
// figure was raised. All are built from Console::print / set_color /
// println and hold no state.
//
// Colour rule of the label printers: with the blank letter label and value
// are printed in whatever colour is current; otherwise the label is printed
// in 'w', the value in the colour, and 'w' is set again afterwards.
//
// Integer styles (see to_string_int / to_string_bytes): 0 plain, 1 thousands
// separators, 2 binary units, 3 separators and units in parentheses.
// Forms without a width use the column 20. The value, padded and label
// printers return the bytes they printed (a line feed counts, escapes do not).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kvp {

struct ColorString;

namespace Console {

inline constexpr size_t label_column = 20;

// Value printers.
size_t print_uint(uint64_t value, int style, char color);
size_t print_int(int64_t value, int style, char color);
size_t print_uint_commas(uint64_t value, char color);
size_t print_double_fixed(int precision, char color, double value);

// Left-aligned in a field (longer texts are printed whole); the colour is
// not switched back.
size_t print_padded(size_t width, std::string_view text, char color);
size_t print_padded(size_t width, int64_t value, char color);          // plain
size_t print_padded_commas(size_t width, int64_t value, char color);   // separators
size_t print_padded(size_t width, int precision, char color, double value);
size_t print_padded_line(size_t width, std::string_view text, char color);

// Right-aligned in a field.
size_t print_right(size_t width, std::string_view text, char color);
size_t print_right(size_t width, int64_t value, char color);           // plain
size_t print_right_commas(size_t width, int64_t value, char color);    // separators
size_t print_right(size_t width, int precision, char color, double value);

// Colon layout: "label: value".
size_t print_label_value(std::string_view label, std::string_view text, char color);
size_t print_label_value(std::string_view label, int64_t value, char color);              // separators
size_t print_label_value_line(std::string_view label, std::string_view text, char color);
size_t print_label_value_line(std::string_view label, int64_t value, char color);         // plain
size_t print_label_value_line_commas(std::string_view label, int64_t value, char color);  // separators

// Column layout: the label is padded or cut to `width` bytes and its last
// byte is always a blank, so the value starts exactly `width` bytes in.
size_t print_labeled(size_t width, std::string_view label, std::string_view text, char color);
size_t print_labeled(size_t width, std::string_view label, int64_t value, char color);         // binary units
size_t print_labeled(std::string_view label, int64_t value, char color);                       // binary units
size_t print_labeled_commas(size_t width, std::string_view label, int64_t value, char color);  // separators
size_t print_labeled(size_t width, std::string_view label, int precision, char color, double value);

// Column layout followed by a line feed.
size_t print_labeled_line(size_t width, std::string_view label, std::string_view text, char color);
size_t print_labeled_line(std::string_view label, std::string_view text, char color);
size_t print_labeled_int(size_t width, std::string_view label, int64_t value, char color);  // plain
size_t print_labeled_int(std::string_view label, int64_t value, char color);
size_t print_labeled_line_commas(size_t width, std::string_view label, int64_t value, char color);
size_t print_labeled_line_commas(std::string_view label, int64_t value, char color);
size_t print_labeled_line(size_t width, std::string_view label, int64_t value, char color);  // binary units
size_t print_labeled_line(std::string_view label, int64_t value, char color);
size_t print_labeled_line_units(size_t width, std::string_view label, int64_t value, char color);  // style 3
size_t print_labeled_line_units(std::string_view label, int64_t value, char color);

// "S.sss seconds  ( M.mmm minutes )" (or hours / days by the magnitude).
void print_duration(char color, double seconds);
void println_duration(char color, double seconds);
// Label with ":  " in 'G', the duration in 'Y', then a line feed.
void print_label_duration(std::string label, double seconds);

// "{a,b,c}" in the colour; the colour is not switched back.
void print_array(const uint64_t* elements, size_t count, char color);
void print_array_line(const uint64_t* elements, size_t count, char color);

// Each segment in its colour, then "\n" in 'w'. Returns the bytes printed.
size_t print_segments(const std::vector<ColorString>& segments);

// Bytes per second in binary units, coloured by the fraction of the best.
void print_rate(uint64_t bytes_per_second, double fraction);

// One value and a line feed in the colour (the colour is not switched back).
void print_bytes_line(uint64_t bytes, char color);                // plain
void print_double_line(int precision, char color, double value);  // significant digits
// The column layout with the value as significant digits, then a line feed.
void print_label_double_line(size_t column, std::string_view label, int precision, char color, double value);
// "Passed" in 'G' or "Failed" in 'R' as a line, then 'w'.
void print_pass_fail_line(bool passed);

}  // namespace Console

// More value lines in the colour, by style (the colour is not switched back).
void print_count_line(uint64_t bytes, char color);        // separators
void print_bytes_units_line(uint64_t bytes, char color);  // binary units
void print_bytes_both_line(uint64_t bytes, char color);   // "1,234 (1.21 KiB)"
void print_int_line(int64_t value, char color);           // plain
void print_int_commas_line(int64_t value, char color);    // separators
void print_double_fixed_line(int precision, char color, double value);  // digits after the point

// "label: " and the size in binary units, then a line break.
void print_label_bytes_line(std::string label, uint64_t bytes, char color);
// The same with the size as "1,234,567 (1.17 MiB)".
void print_label_count_line(std::string label, uint64_t bytes, char color);

// The warning that a memory figure the user gave was below the least the run
// takes and was raised to it: "<what> raised from <asked> to <least>: <why>."
// in red, both sizes in binary units.
void print_memory_raised(std::string_view what, uint64_t asked, uint64_t least, std::string_view why);

// "errno: <value>" as a line in the current colour.
void print_errno();

// Fixed lines of the build information screens.
void print_library_info();
void print_wordmultiply_c32i_info();
void print_wordmultiply_c64i_info();
void print_mul1_info();

}  // namespace kvp
