#include "functions/text/functions_startup.h"

#include "algorithms/algorithms_startup.h"
#include "core/startup_step.h"
#include "functions/text/number_descriptions.h"

namespace kvp::Startup {

namespace {

void steps() {
    run_algorithms_step();
    register_number_describers();
}

}  // namespace

void run_functions_step() { run_once<steps>(); }

}  // namespace kvp::Startup
