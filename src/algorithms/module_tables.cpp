#include "algorithms/module_tables.h"

#include "multiply/algorithm_table.h"
#include "transforms/fft/fft_constants.h"
#include "transforms/module_descriptor.h"
#include "transforms/table_records.h"
#include "transforms/vst/tables/vst_tables.h"

namespace kvp {

void build_multiplication_module_tables() {
    // The algorithm lists come first although nothing here reads them, so
    // that they exist before any module data.
    basic_algorithm_list();
    swap_algorithm_list();

    build_fft_constants();

    for (TransformModule module : integer_modules) {
        const ModuleDescriptor& d = module_descriptor(module);
        build_module_params(d);
        // The sizer lives only for the set-up: the records keep copies of the
        // level counts it found for the module's largest size.
        const TwiddleSizer sizer(module, module_largest_bits(d));
        if (module == TransformModule::vst) {
            setup_module_tables_vst(d.records, sizer);
        } else {
            setup_module_records(d.records, sizer, d.sizing.layout, module_mode_map(d.sizing.layout));
        }
    }
}

}  // namespace kvp
