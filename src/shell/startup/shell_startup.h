// The start-up step of the program: every process-wide registry and table,
// built through the steps of the layers (core/startup_step.h), then the
// option tables. One static object of shell_startup.cpp runs it before the
// program's entry; nothing depends on the order in which separate files are
// initialised.
#pragma once

#include "core/version.h"

namespace kvp::Startup {

void run_shell_step();

}  // namespace kvp::Startup
