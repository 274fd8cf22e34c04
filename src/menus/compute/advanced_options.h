// The "Advanced Options" menu: the benchmark validator, the Log(n) formula
// generator, the hardware features and compilation options screens and the
// swap-mode multiplication test (which is why it sits in this folder).
#pragma once

#include "menus/screens/console_menu.h"

namespace kvp {

// Built on first use and kept for the whole run.
const ConsoleMenu& advanced_options_menu();

// One pass of the menu, without run-all: the main menu's entry.
void show_advanced_options();

// The benchmark validator's dialogue; the menu's caller goes on whatever
// it finds.
void benchmark_validator_screen();

}  // namespace kvp
