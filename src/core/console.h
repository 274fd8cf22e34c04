// Console output: every character shown goes through Console::print.
#pragma once

#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>

namespace kvp {

// Held by a thread that prints several pieces which must stay together.
// The print operations never take it.
extern std::mutex console_mutex;

namespace Console {

// Set once from the command line before anything is shown.
extern bool color_enabled;

// The 8-byte escape sequence of a colour letter; empty for the blank.
std::string_view color_sequence(char color);

// Sets the colour (when enabled and not blank), writes and flushes the text.
// Returns the text's length in bytes.
size_t print(std::string_view text, char color = ' ');
// Returns the length in characters.
size_t print_wide(std::wstring_view text, char color = ' ');

void set_color(char color);
// Written whether or not colours are enabled.
void reset_color();

void println();
void println_white();
void println_color(std::string text, char color);
// keep_red: more red text follows, so the colour is not switched back.
void print_warning(std::string_view text, bool keep_red = false);
void print_yes_no_line(bool flag);

}  // namespace Console
}  // namespace kvp
