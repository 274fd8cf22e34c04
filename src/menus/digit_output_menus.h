// The "Digit Output Configuration" screen of a computation: the choice of
// the digit output kind and each kind's options (its folder, raw I/O, digits
// per file).
#pragma once

#include <cstdint>
#include <memory>

namespace kvp {

class DigitOutput;
class NormalFloatSession;

// "Path: " until a writable folder is given; a refused one is reported and
// the old path stays. The end of input stops the program.
void menu_digit_output_path(DigitOutput& output);

// "Digits per file (0 for one file only): " until 0 or at least
// min_digits_per_file; only an accepted count is stored.
void menu_digits_per_file(uint64_t& digits_per_file);

// Option `offset` of the kind's lines (as print_settings numbered them):
// "none" 0 path; "txt" 0 path, 1 raw I/O; "kqd" 0 path, 1 digits per file,
// 2 raw I/O. Other offsets do nothing.
void digit_output_option_menu(DigitOutput& output, uint64_t offset);

// The three kinds; the chosen one replaces the held one with its defaults
// but for what the user set that it also has (the path, raw I/O). Choosing
// the held kind again changes nothing.
void select_digit_output_format(std::unique_ptr<DigitOutput>& output);

// The screen until 0; the digit counts give the kinds' output sizes. 0 is
// refused while the kind is not valid.
void menu_digit_output(std::unique_ptr<DigitOutput>& output, uint64_t decimal_digits, uint64_t hex_digits);

// The screen over the session's output and digit counts, then the session
// planned again for what was chosen.
void menu_session_digit_output(NormalFloatSession& session);

}  // namespace kvp
