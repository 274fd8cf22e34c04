/*
 * Writes text to the installed console backend, as bytes or wide characters depending on what the
 * output stream already is, and sends colour switches down the same path as escape sequences.
 * print and print_wide set the colour first and then write; set_color hands its sequence back to
 * print. A colour stays in force until another is set, so text printed with the blank letter
 * inherits it.
 */
#include "core/console.h"

#include "core/console_io.h"
#include "core/unicode.h"

namespace kvp {

std::mutex console_mutex;

namespace Console {

bool color_enabled = true;

std::string_view color_sequence(char color) {
    switch (color) {
        case ' ': return {};
        case 'B': return "\x1b[01;34m";
        case 'G': return "\x1b[01;32m";
        case 'P': return "\x1b[01;35m";
        case 'R': return "\x1b[01;31m";
        case 'T': return "\x1b[01;36m";
        case 'Y': return "\x1b[01;33m";
        case 'b': return "\x1b[22;34m";
        case 'g': return "\x1b[22;32m";
        case 'p': return "\x1b[22;35m";
        case 'r': return "\x1b[22;31m";
        case 't': return "\x1b[22;36m";
        case 'y': return "\x1b[22;33m";
        // 'w' has no case of its own and lands here with every unlisted letter: bright white.
        default: return "\x1b[01;37m";
    }
}

size_t print(std::string_view text, char color) {
    set_color(color);
    ConsoleIO::Backend& out = ConsoleIO::backend();
    if (out.output_is_wide()) {
        out.write_wide(utf8_to_wstring(text));
    } else {
        out.write(text);
    }
    // Escape bytes are not counted: "Yes" in 'G' gives 3.
    return text.size();
}

size_t print_wide(std::wstring_view text, char color) {
    set_color(color);
    ConsoleIO::Backend& out = ConsoleIO::backend();
    if (out.output_is_wide()) {
        out.write_wide(text);
    } else {
        out.write(utf32_to_utf8(text));
    }
    return text.size();
}

void set_color(char color) {
    if (!color_enabled || color == ' ') return;
    // The blank letter ends the mutual recursion: print calls set_color(' '), which returns at
    // once.
    print(color_sequence(color), ' ');
}

void reset_color() { print("\x1b[39;49m", ' '); }

void println() { print("\n", ' '); }

void println_white() {
    set_color('w');
    println();
}

void println_color(std::string text, char color) {
    text += '\n';
    print(text, color);
}

void print_warning(std::string_view text, bool keep_red) {
    println();
    println_color(std::string(text), 'R');
    if (!keep_red) set_color('w');
}

void print_yes_no_line(bool flag) {
    if (flag) {
        print("Yes", 'G');
    } else {
        print("No", 'R');
    }
    set_color('w');
    println();
}

}  // namespace Console
}  // namespace kvp
