// The start-up step of constants: the Machin-like formula tables.
#pragma once

namespace kvp::Startup {

void run_constants_step();

}  // namespace kvp::Startup
