// Turns std::terminate (a failure escaping a destructor or a noexcept
// function, an unjoined thread, ...) into a report and exit code 1 instead of
// an abort.
#pragma once

#include <string_view>

namespace kvp {

// Call once at program start.
void install_terminate_handler();

// Reports the exception being handled (call it from a catch block) as the
// top-level guard does: a family member through its own print, a standard
// exception as "Uncaught std exception", anything else as an internal error.
void report_current_exception();

// For threads that must not fail, from a catch block: prints the heading and
// the report under console_mutex, which stays held until the process has
// ended (a second failing thread stays silent), then exits with code 1.
[[noreturn]] void end_after_thread_failure(std::string_view heading);

}  // namespace kvp
