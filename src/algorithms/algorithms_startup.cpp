#include "algorithms/algorithms_startup.h"

#include "algorithms/algorithm_registrations.h"
#include "algorithms/module_registrations.h"
#include "algorithms/module_tables.h"
#include "algorithms/product_workspace.h"
#include "core/startup_step.h"
#include "transforms/fft/transforms_startup.h"

namespace kvp::Startup {

namespace {

// The modules first, then the tables that look them up.
void steps() {
    run_transforms_step();
    register_transform_modules();
    build_multiplication_module_tables();
    register_multiplication_algorithms();
    register_self_contained_products();
}

}  // namespace

void run_algorithms_step() { run_once<steps>(); }

}  // namespace kvp::Startup
