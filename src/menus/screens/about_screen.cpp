/*
 * Prints the program's name, version, tuning and disclaimer as fixed text on the console. The main
 * menu banner, the library banner and the about screen are put together from shared helpers, so
 * the version line and the disclaimer read the same wherever they appear. Colour is console state
 * that carries over from call to call: many lines are printed with the blank colour code after a
 * set_color, so the order of the calls matters.
 */
#include "menus/screens/about_screen.h"

#include <initializer_list>
#include <string>

#include "core/console.h"
#include "core/console_printers.h"
#include "core/version.h"

namespace kvp {

namespace {

// Gives no colour of its own, so each caller sets one just before: 'T' for the disclaimer, 'w' for
// the about text. An empty string in the list gives an empty line.
void print_lines(std::initializer_list<const char*> lines) {
    for (const char* line : lines) Console::println_color(line, ' ');
}

void print_program_version_line() {
    Console::print("Kalvenor v", 'g');
    Console::println_color(std::string(version_build), ' ');
}

// The leading blank is part of the value, and both banners take it from here, so their "Tuning"
// entries are spaced alike.
std::string tuning_value() { return " " + std::string(platform_module); }

}  // namespace

void print_banner() {
    print_program_version_line();
    Console::println();
    Console::set_color('w');
    Console::println_color("Distribute Freely - Please report any bugs.", ' ');
    Console::println();
    Console::print_label_value("Tuning", tuning_value(), 'G');
    Console::print("  -  ", 'w');
    Console::println_color(std::string(target_processor), 'P');
    Console::println_color("\n", ' ');
}

void print_library_banner() {
    Console::println();
    Console::println_color(std::string(library_banner_title), 'g');
    Console::println_color("powered by...", 'w');
    Console::println();
    print_program_version_line();
    Console::println();
    Console::set_color('w');
    Console::println_color("This library may be used freely; please report any bugs.", ' ');
    Console::println();
    Console::print_label_value_line("Tuning", tuning_value(), 'G');
    Console::println();
    print_disclaimer();
}

void print_disclaimer() {
    Console::println_color("Disclaimer:", 'Y');
    Console::println();
    Console::set_color('T');
    print_lines({
        "Performing large multi-threaded computations using this program may",
        "subject your computer to extremely high levels of stress for extended",
        "periods of time. To protect your computer, MAKE SURE that your hardware",
        "is stable and fit before performing large computations. I will take",
        "absolutely no responsibility for any damage that may be caused by this",
        "program.",
    });
    // Goes back to 'w' so that text printed after the disclaimer does not carry on in its colour.
    Console::set_color('w');
}

namespace Ui {

void print_about() {
    Console::println_color("\n", ' ');
    Console::println_color("Kalvenor - Euler's Constant to the eXtReMe", 'G');
    Console::println();
    Console::set_color('g');
    Console::print_label_value_line("Version", std::string(version_build), ' ');
    Console::println();
    // This line is printed apart from the rest of its sentence because it sets the colour 'w' for
    // the list that follows.
    Console::println_color("Kalvenor is a program that can compute", 'w');
    print_lines({
        "various mathematical constants.",
        "",
        "It was originally a small program specialized for computing the",
        "Euler-Mascheroni Constant.",
        "It has since gained the ability to compute other constants.",
        "",
        "For all overclockers:",
        "Kalvenor is a multi-threaded Pi benchmark that is written by a",
        "computer-enthusiast just like you. Enjoy :)",
        "",
        "To report a bug, see \"Reporting a bug\" in README.md.",
        "",
    });
    print_disclaimer();
}

}  // namespace Ui

}  // namespace kvp
