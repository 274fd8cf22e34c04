// The stress-test screen with its component table, the menu loop over it, and
// the command line of the mode "stress" and a ".cfg" file's run, which skip
// the menu. Here and not in stress/, because the screen opens the core, memory
// and start-check menus.
#pragma once

#include <cstdint>

#include "core/option_table.h"

namespace kvp {

class ConfigNode;
class StressSettings;
struct StressComponent;

// The screen; true when the test can start. `next_option` is the first number
// after the component rows (11 + their count).
bool Menu_StressTest(const StressSettings& settings, uint64_t& next_option);

// One row of the component table, numbered `number`.
void print_component_row(const StressComponent& component, uint64_t number);

}  // namespace kvp

namespace kvp::StressTest {

// The menu until option 0 starts the run. A choice that raises the total
// time limit to one pass over the enabled tests says so, and so does a time
// the settings move into their range (a test runs 1 to 1,000,000 seconds, a
// total limit is at most 1,000,000 seconds) with the time used. The end of the
// input ends the program with "Unexpected end of input." rather than read as
// a choice.
void run_menu(StressSettings& settings);

// The mode "stress": `args` stands at the mode word; every component off, the
// options after it applied through `table` (an unknown key ends the program
// before anything runs), every available component when none was named; the
// screen, the menu's notes when a time given ("-D", "-TL") was moved into its
// range or the total raised to one pass, then the run.
void run_command_line(StressSettings& settings, CommandLine::ArgumentList& args,
                      const OptionTable<StressSettings>& table);

// A ".cfg" file's "StressTest" object: its settings, the screen and the
// same note as the command line's, then the run. Settings that cannot start
// raise "Cannot run stress test with these parameters." after the screen.
void run_config(const ConfigNode& node);

}  // namespace kvp::StressTest
