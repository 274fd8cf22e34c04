#include "core/assertion.h"

#include "core/console.h"
#include "core/fatal.h"

namespace kvp {

void assertion_failure(const char* text1, const char* text2, const char* text3) {
    Console::set_color('R');
    Console::print("\n\n");
    Console::print_wide(L"FATAL ERROR: Assertion Failure");
    Console::print("\n\n");
    Console::print(text1);
    Console::print(text2);
    Console::print("\n\n");
    Console::print(text3);
    Console::print("\n\n\n");
    Console::print_wide(
        L"If this error shows up consistantly with the current options,\n"
        L"please report it as a bug.\n"
        L"\n"
        L"If this error comes and goes with the current options,\n"
        L"please check your hardware for reliability issues.\n"
        L"Are you overclocking?\n"
        L"\n"
        L"Terminating Program...\n");
    Console::set_color('w');
    // The only pause of this exit, as the pause level asks: an unattended run
    // (level -2) shows the prompt and ends without waiting for a keyboard.
    Console::pause_by_level(' ');
    // exit_program resets the colours and exits; the pause above was the one.
    pause_on_exit = false;
    exit_program(1);
}

void invalid_function_parameters() { assertion_failure(invalid_function_parameters_text, "", ""); }

}  // namespace kvp
