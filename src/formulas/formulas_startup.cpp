/*
 * Runs the constants' step first, then registers the formula functions, all inside run_once
 * because registering a name twice ends the program.
 */
#include "formulas/formulas_startup.h"

#include "constants/logformula/constants_startup.h"
#include "core/startup_step.h"
#include "formulas/formula_node.h"
#include "formulas/lemniscate_node.h"

namespace kvp::Startup {

namespace {

void steps() {
    run_constants_step();
    register_formula_functions();
    register_lemniscate_formula();
}

}  // namespace

void run_formulas_step() { run_once<steps>(); }

}  // namespace kvp::Startup
