/*
 * Runs the multiply step before registering the FFT's table functions; run_transforms_step passes
 * both through run_once as a single step.
 */
#include "transforms/fft/transforms_startup.h"

#include "core/startup_step.h"
#include "multiply/fft_table_sizer.h"
#include "multiply/multiply_startup.h"
#include "transforms/fft/fft_twiddles.h"

namespace kvp::Startup {

namespace {

void steps() {
    run_multiply_step();
    register_fft_table_functions(fft_table_functions);
}

}  // namespace

void run_transforms_step() { run_once<steps>(); }

}  // namespace kvp::Startup
