#include "algorithms/module_tables.h"

#include "multiply/algorithm_table.h"
#include "multiply/table_sizers.h"
#include "transforms/c17/c17_params.h"
#include "transforms/c17/c17_tables.h"
#include "transforms/fft/fft_constants.h"
#include "transforms/ntt32/ntt32_params.h"
#include "transforms/ntt32/ntt32_tables.h"
#include "transforms/ntt64/ntt64_params.h"
#include "transforms/ntt64/ntt64_tables.h"
#include "transforms/vst/vst_params.h"
#include "transforms/vst/vst_tables.h"

namespace kvp {

namespace {

template <typename Params>
uint64_t largest_bits(const std::vector<ParamRow>& default_rows) {
    Params params;
    params.from_row(default_rows.back());
    return params.length;
}

// The sizer lives only for the set-up: the records keep copies of the level
// counts it found for the module's largest size.
void prepare_module(TransformModule module, uint64_t largest, void (*setup)(void*, const TwiddleSizer&),
                    void* records) {
    TwiddleSizer sizer(module, largest);
    setup(records, sizer);
}

}  // namespace

uint64_t ntt32_largest_bits() { return largest_bits<Ntt32Params>(ntt32_default_rows); }
uint64_t ntt64_largest_bits() { return largest_bits<Ntt64Params>(ntt64_default_rows); }
uint64_t vst_largest_bits() { return largest_bits<VstParams>(vst_default_rows); }
uint64_t c17_largest_bits() { return largest_bits<C17Params>(c17_default_rows); }

void build_multiplication_module_tables() {
    // The algorithm lists come first although nothing here reads them, so
    // that they exist before any module data.
    basic_algorithm_list();
    swap_algorithm_list();

    build_fft_constants();

    build_ntt32_params();
    prepare_module(TransformModule::n32, ntt32_largest_bits(), setup_module_tables_n32, &ntt32_module_tables);

    build_ntt64_params();
    prepare_module(TransformModule::n64, ntt64_largest_bits(), setup_module_tables_n64, &ntt64_module_tables);

    build_vst_params();
    prepare_module(TransformModule::vst, vst_largest_bits(), setup_module_tables_vst, &vst_module_tables);

    build_c17_params();
    prepare_module(TransformModule::c17, c17_largest_bits(), setup_module_tables_c17, &c17_module_tables);
}

}  // namespace kvp
