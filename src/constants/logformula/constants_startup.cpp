/*
 * Runs the functions start-up step, then builds the formula tables, with both steps behind
 * run_once in run_constants_step.
 */
#include "constants/logformula/constants_startup.h"

#include "constants/logformula/machin_tables.h"
#include "core/startup_step.h"
#include "functions/text/functions_startup.h"

namespace kvp::Startup {

namespace {

void steps() {
    run_functions_step();
    build_machin_tables();
}

}  // namespace

void run_constants_step() { run_once<steps>(); }

}  // namespace kvp::Startup
