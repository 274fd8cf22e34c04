// "Custom Compute a Constant": the settings of one computation as a numbered
// list, the in-memory session's handler of a choice and the loop that repeats
// them until the menu is finished. Switching sessions (option 7, a loaded
// configuration) is the session holder's: the handler raises
// ModeChangeException or ConfigLoadException and the holder answers.
#pragma once

namespace kvp {

class NormalFloatSession;
class NormalFloatSessionB;
class NormalFloatSessionS;

// Options 1 to 6, common to both sessions.
void print_compute_settings(const NormalFloatSession& session);

// The whole in-memory list; false when the computation cannot start (no
// option 0 is shown then). run_on_start names option 0 "Start Computation!",
// otherwise "Finish".
bool print_ram_compute_menu(NormalFloatSessionB& session, bool run_on_start);

// One choice of the in-memory list; true once the menu is finished. The
// list's options are 0 (when it can start) to 9, 20 and 21: another number
// is refused naming them ("Out of range: 0 to 9, 20 or 21") and asked again.
bool handle_ram_compute_menu(NormalFloatSessionB& session, bool run_on_start);

// The swap-mode list: options 9 to 12 are checkpointing, the far-memory
// configuration and tuning, and the swap memory settings.
bool print_swap_compute_menu(NormalFloatSessionS& session, bool run_on_start);
// One choice of the swap-mode list (options up to 12, 20 and 21, refused
// alike otherwise); a constant chosen without a swap form
// raises the mode change back to the in-memory session. A choice that plans
// the session again shows its memory requirements.
bool handle_swap_compute_menu(NormalFloatSessionS& session, bool run_on_start);

// The menu of the session until its handler reports it finished; a swap
// session's memory requirements are shown first.
void repeat_compute_menu(NormalFloatSession& session, bool run_on_start);

}  // namespace kvp
