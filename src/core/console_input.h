// Console input: line and path readers and the number readers that ask again
// until the answer is in range, saying why each refused answer was refused. The
// echo colour is set before each read and 'w' after it; the blank letter leaves
// the colours alone.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/value_set.h"

namespace kvp::Console {

// An empty line at the end of input.
std::string read_line(char echo);
std::wstring read_wide_line(char echo);

// Appends ": " to the caller's label, prints it and reads a line.
std::string prompt_line(std::string& label, char echo);
// The same for a label the caller does not keep.
std::string prompt_line(std::string_view label, char echo);

// A path as typed at a prompt: the blanks (and a carriage return) around it
// dropped, then one pair of matching quotes (" or ') around the whole taken
// off, so that a path copied with its quotes or with blanks after it names
// the file the user means. Blanks inside the quotes stay.
std::string typed_path(std::string line);
// read_line and prompt_line, then typed_path.
std::string read_path(char echo);
std::string prompt_path(std::string_view label, char echo);

// Numbers: the read_ forms give nullopt for a line that is not wholly a
// number and for a number too large for 64 bits, the prompt_ and scan_ forms
// ask again instead, after the line "Not a number" or "Out of range: <lo> to
// <hi>" (a number too large for 64 bits is out of range). An empty line is 0.

// Optional leading "-", then digits. Outside the signed 64-bit range: nullopt.
std::optional<int64_t> read_int(char echo);
int64_t prompt_int(std::string_view prompt, char echo);

// Ask until lo <= value <= hi (unsigned / signed comparison). The unsigned
// form takes 0 ... 2^64 - 1, and a negative answer in the signed range in its
// two's complement ("-1" is 2^64 - 1). If the input ends while the answer is
// out of range the program ends with an error.
uint64_t scan_int_range(std::string_view prompt, uint64_t lo, uint64_t hi, char echo);
// For a count or a position, and for a caller that checks the answer further
// and takes only `taken` in the end: a refusal states those values, never
// [lo, hi], and a negative answer is refused as below them.
uint64_t scan_int_range(std::string_view prompt, uint64_t lo, uint64_t hi, char echo, const ValueSet& taken);
int64_t scan_int_range_signed(std::string_view prompt, int64_t lo, int64_t hi, char echo);

// Integer with "," allowed in the digits and an optional unit letter:
// K M G T P E (binary) or m b t (10^6, 10^9, 10^12); the same ranges.
std::optional<int64_t> read_size(char echo);
int64_t prompt_size_int(std::string_view prompt, char echo);
uint64_t scan_size_range(std::string_view prompt, uint64_t lo, uint64_t hi, char echo);
// The same as scan_int_range with `taken`.
uint64_t scan_size_range(std::string_view prompt, uint64_t lo, uint64_t hi, char echo, const ValueSet& taken);

// Size with an optional fraction and binary unit letter (either case);
// the fraction counts only with a unit and is rounded to nearest.
std::optional<uint64_t> read_size_decimal(char echo);
uint64_t prompt_size(std::string_view prompt, char echo);

// The reasons the readers above give, a line each, in 'R' (the blank letter
// leaves the colours alone), for menus that read their own lines.
void refuse_not_a_number(char echo);
void refuse_out_of_range(std::string_view lo, std::string_view hi, char echo);
// "Out of range: " and the text of the values taken (ValueSet::text).
void refuse_out_of_range(std::string_view taken, char echo);
// A line in scan_int_range's grammar: its number when that lies in
// [lo, hi]; otherwise the reason is printed and nullopt given. The empty line
// that the end of the input gives is refused without a reason.
std::optional<uint64_t> answer_in_range(const std::string& line, uint64_t lo, uint64_t hi, char echo);
std::optional<int64_t> answer_in_range_signed(const std::string& line, int64_t lo, int64_t hi, char echo);

// Once the input has ended every answer reads as 0 or empty, which nobody
// typed: the program ends with "Unexpected end of input." (exit 1).
void stop_if_input_ended();
// A menu's "option: " in [lo, hi] (echo 'T'), never an answer after the end
// of the input.
uint64_t scan_option(uint64_t lo, uint64_t hi);
// The same for a menu whose numbers have gaps: a number past either end is
// refused with a reason that lists the options ("Out of range: 0 to 9, 20
// or 21"); one in a gap is returned, for the menu to do nothing with and
// show again.
uint64_t scan_option(const ValueSet& options);

}  // namespace kvp::Console
