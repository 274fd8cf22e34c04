// Turns std::terminate (a failure escaping a destructor or a noexcept
// function, an unjoined thread, ...) into a report and exit code 1 instead of
// an abort.
#pragma once

namespace kvp {

// Call once at program start.
void install_terminate_handler();

}  // namespace kvp
