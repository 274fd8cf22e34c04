// The program's identity on the console: the main menu's banner, the about
// screen with the disclaimer that closes it, and the library's own banner.
#pragma once

#include <string_view>

namespace kvp {

inline constexpr std::string_view library_banner_title = "Kalvenor Multi-Precision Library (KVP) v1.1.0.82";

// Above the main menu's options.
void print_banner();
void print_disclaimer();
// The library's banner on its own; no screen of the program shows it.
void print_library_banner();

namespace Ui {
// The main menu's "About" and the mode "about"; ends with the disclaimer and
// does not pause.
void print_about();
}  // namespace Ui

}  // namespace kvp
