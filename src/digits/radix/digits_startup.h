// The start-up step of digits: the decimal conversion of the number text.
#pragma once

namespace kvp::Startup {

void run_digits_step();

}  // namespace kvp::Startup
