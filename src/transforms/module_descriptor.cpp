#include "transforms/module_descriptor.h"

#include "core/raise.h"
#include "transforms/broadcast_constant.h"
#include "transforms/c17/c17_module.h"
#include "transforms/ntt32/ntt32_module.h"
#include "transforms/ntt64/ntt64_module.h"
#include "transforms/vst/vst_module.h"

namespace kvp {

const ModuleDescriptor& module_descriptor(TransformModule module) {
    switch (module) {
        case TransformModule::n32: return ntt32_module;
        case TransformModule::n64: return ntt64_module;
        case TransformModule::vst: return vst_module;
        case TransformModule::c17: return c17_module;
    }
    throw_unreachable();
}

const TwiddleModule& twiddle_module(TransformModule module) { return module_descriptor(module).sizing; }

void build_module_params(const ModuleDescriptor& module) {
    const TwiddleModule& sizing = module.sizing;
    build_rows_from_ranges(*sizing.default_rows, module.default_ranges.data(), module.default_ranges.size(),
                           sizing.unit_bits);
    sizing.tuned_rows->assign(module.tuned_data.begin(), module.tuned_data.end());
    module.enabled_modes->assign(module.enabled_data.begin(), module.enabled_data.end());
    if (module.build_kernel_table != nullptr) module.build_kernel_table();
    for (const BroadcastValue& value : module.constants) value.constant->fill(value.bits);
}

uint64_t module_largest_bits(const ModuleDescriptor& module) {
    const std::vector<ParamRow>& rows = *module.sizing.default_rows;
    auto last = rows.rbegin();
    while (module.row_refused != nullptr && last != rows.rend() && module.row_refused(*last)) ++last;
    return last == rows.rend() ? 0 : cbitlen(*last, module.sizing.unit_bits);
}

void select_module_row(ParamRecord& record, const ModuleDescriptor& module, uint64_t bits) {
    const TwiddleModule& sizing = module.sizing;
    select_param_row(record, *sizing.tuned_rows, *sizing.default_rows, sizing.unit_bits, bits, module.row_refused);
}

}  // namespace kvp
