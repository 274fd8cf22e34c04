// The "Log(n) Formula Generator" screen.
#pragma once

namespace kvp {

// Asks n and a number of decimal digits, then prints the primary and the
// secondary formula of ln n with their costs.
void log_formula_screen();

}  // namespace kvp
