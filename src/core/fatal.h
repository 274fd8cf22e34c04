// Fatal stops, program exit and the pause between screens.
#pragma once

#include <cstdint>

namespace kvp {

// Set by the "pause" option at start-up, only read afterwards.
extern int32_t pause_level;
extern bool pause_on_exit;

// Prints the message (may be null) in red and ends the program with code 1.
[[noreturn]] void fatal_error(const char* message);

// Resets the colours, pauses when pause_on_exit, then exits with the code.
// When several threads end the program at once the first one wins; the
// others block for good.
[[noreturn]] void exit_program(int code);

// The normal end of the program, after the entry has done its own reset and
// pause: takes the same first-wins claim as exit_program, then exits.
[[noreturn]] void end_program(int code);

namespace Console {
// "Press ENTER to continue . . ." and one discarded line; returns at once
// at the end of input. Below pause level -1 nobody is expected at the
// keyboard: the prompt is shown but nothing is read, in menus as after
// warnings.
void pause(char color);
// pause, and true when a line was read and the input goes on, so the caller
// may try again what the user was asked to fix.
bool pause_by_level(char color);
}  // namespace Console

}  // namespace kvp
