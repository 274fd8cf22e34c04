// The console screens of the BBP digit extractor: the main screen with the
// formula's picture and the derived sizes, the dialogs of each setting, the
// modes screen, and the start of the run once the settings allow it. The end
// of the input in any of them ends the program with code 1, never a run.
#pragma once

#include <cstdint>

namespace kvp {

struct BBPSession;

// Loops over the screen until option 0 (offered only when the session can
// start), then runs the extraction once and returns.
void Menu_BBP(BBPSession& session);

// Prints the screen; true when the extraction can start.
bool show_bbp_menu(const BBPSession& session);

// The dialogs; each changes the session and, but for the threads, updates
// its derived values.
void select_bbp_formula(BBPSession& session);
void set_bbp_offset(BBPSession& session);
void set_bbp_digits(BBPSession& session);
void set_bbp_threads(BBPSession& session);
// "Mode Selections": toggles the modes until 0, then updates the session.
void Menu_BBPModes(BBPSession& session);

// The enabled modes as "A, B, C" in 'Y', or "none" in 'R', then 'w' and a
// new line.
void print_bbp_modes(const BBPSession& session);

}  // namespace kvp
