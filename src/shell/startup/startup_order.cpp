// The one place that builds the process-wide registries and tables, in a fixed
// order: one static object of this file runs every step. The version texts
// are constants (core/version.h), there before any step.
//
// Built elsewhere without an order to keep: the global option table is made
// on first use; the program paths start empty by constant initialisation.
#include "shell/startup/startup_order.h"

#include "algorithms/algorithm_registrations.h"
#include "algorithms/module_registrations.h"
#include "algorithms/module_tables.h"
#include "algorithms/product_workspace.h"
#include "algorithms/swap_float_products.h"
#include "constants/logformula/machin_tables.h"
#include "digits/radix/cbrv2_run.h"
#include "formulas/formula_node.h"
#include "functions/text/number_descriptions.h"
#include "multiply/product_frontends.h"
#include "shell/option_tables.h"

namespace kvp {

namespace {

struct StartupStage {
    explicit StartupStage(void (*steps)()) { steps(); }
};

void run_registrations() {
    Startup::register_core_exception_types();
    Startup::register_file_exception_types();
    Startup::register_far_memory_exception_types();
    Startup::register_framework_types();
    Startup::register_allocator_types();
    Startup::register_raid0_exception_types();
    Startup::register_raid03_exception_types();
}

void run_tables() {
    Startup::register_transform_exception_types();
    kvp::register_transform_modules();
    kvp::build_multiplication_module_tables();
    kvp::register_multiplication_algorithms();
    kvp::register_product_frontends();
    kvp::register_self_contained_products();
    kvp::register_swap_products();
    kvp::register_number_describers();
    kvp::CBRv2::register_decimal_conversion();
    Startup::register_unsupported_exception_types();
    kvp::build_machin_tables();
    kvp::register_formula_functions();
    Startup::register_metadata_exception_types();
    Startup::register_stress_exception_types();
    kvp::build_option_tables();
}

// Registrations first, then the tables that look them up.
void run_stages() {
    run_registrations();
    run_tables();
}

const StartupStage stages(run_stages);

}  // namespace

}  // namespace kvp
