#include "algorithms/module_tables.h"

#include "algorithms/algorithm_registrations.h"
#include "transforms/fft/fft_constants.h"
#include "transforms/module_descriptor.h"

namespace kvp {

void build_multiplication_module_tables() {
    // The algorithm lists come first although nothing here reads them, so
    // that they exist before any module data.
    basic_algorithm_list();
    swap_algorithm_list();

    build_fft_constants();

    for (ModuleDescriptor* module : transform_modules()) build_module_params(*module);
}

}  // namespace kvp
