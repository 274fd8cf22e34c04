// The one static initialiser of the program. The version texts are constants
// (core/version.h), there before any step.
//
// Built elsewhere without an order to keep: the global option table is made
// on first use; the program paths start empty by constant initialisation.
#include "shell/startup/shell_startup.h"

#include "core/startup_step.h"
#include "digits/radix/digits_startup.h"
#include "shell/option_tables.h"

namespace kvp::Startup {

namespace {

void steps() {
    run_digits_step();
    build_option_tables();
}

struct StartupStage {
    StartupStage() { run_shell_step(); }
};

const StartupStage stage;

}  // namespace

void run_shell_step() { run_once<steps>(); }

}  // namespace kvp::Startup
