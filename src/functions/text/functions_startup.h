// The start-up step of functions: the describers of numbers whose kept
// spectra do not match.
#pragma once

namespace kvp::Startup {

void run_functions_step();

}  // namespace kvp::Startup
