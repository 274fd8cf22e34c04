// The main menu: shown when the command line names no mode; runs one choice.
#pragma once

namespace kvp {

// End of input before a valid choice prints a message and ends the program
// with code 1; nothing is run then.
void Menu_Main();

}  // namespace kvp
