/*
 * Runs the formulas step first, then registers the decimal conversion, both handed to run_once as
 * one step.
 */
#include "digits/radix/digits_startup.h"

#include "core/startup_step.h"
#include "digits/radix/cbrv2_run.h"
#include "formulas/formulas_startup.h"

namespace kvp::Startup {

namespace {

void steps() {
    run_formulas_step();
    CBRv2::register_decimal_conversion();
}

}  // namespace

void run_digits_step() { run_once<steps>(); }

}  // namespace kvp::Startup
