/*
 * Keeps the list of registered modules and turns each descriptor's constant data into the tables
 * used at run time. Registration comes first and gives a module its index; build_module_params
 * then fills the rows, modes, kernels, constants and static records. The order inside the build
 * matters, because the record sizes come from the largest default row. Afterwards
 * select_module_row searches the finished rows.
 */
#include "transforms/module_descriptor.h"

#include "platform/aligned_malloc.h"
#include "transforms/broadcast_constant.h"

namespace kvp {

namespace {

// Filled on the start-up thread before anything reads it.
ModuleDescriptor* registered[twiddle_module_slots] = {};
uint32_t registered_count = 0;

}  // namespace

void register_transform_module(ModuleDescriptor& module) {
    module.sizing.tables = module.record_form;
    register_twiddle_module(module.sizing);
    registered[module.index()] = &module;
    // The count is the highest index seen plus one, so registering a module again under the same
    // index does not lengthen the list.
    if (module.index() >= registered_count) registered_count = module.index() + 1;
}

std::span<ModuleDescriptor* const> transform_modules() {
    return std::span<ModuleDescriptor* const>(registered, registered_count);
}

void build_module_params(ModuleDescriptor& module) {
    TwiddleModule& sizing = module.sizing;
    build_rows_from_ranges(sizing.default_rows, module.rows.default_ranges.data(), module.rows.default_ranges.size(),
                           sizing.unit_bits);
    sizing.tuned_rows.assign(module.rows.tuned.begin(), module.rows.tuned.end());
    drop_descending_rows(sizing.tuned_rows, sizing.unit_bits);
    module.enabled_modes.assign(module.rows.enabled.begin(), module.rows.enabled.end());
    if (module.build_kernel_table != nullptr) module.build_kernel_table();
    for (const BroadcastValue& value : module.constants) value.constant->fill(value.bits);
    // The sizer lives only for the set-up: the records keep copies of the
    // level counts it found for the module's largest size.
    const TwiddleSizer sizer(module, module_largest_bits(module));
    // The block is allocated only once; a second build sets up the records again in the same
    // memory, so pointers to the block stay valid.
    if (module.records == nullptr) module.records = aligned_malloc(sizing.layout.base_bytes, 64);
    module.record_form->setup(module.records, sizer);
}

// Compacts in place: kept never passes the row being read, so no unread row is overwritten. Rows
// of equal length stay. Lengths 10, 30, 20, 30, 40 become 10, 30, 30, 40.
void drop_descending_rows(std::vector<ParamRow>& rows, uint64_t unit_bits) {
    uint64_t last = 0;
    size_t kept = 0;
    for (const ParamRow& row : rows) {
        const uint64_t bits = cbitlen(row, unit_bits);
        if (bits < last) continue;
        last = bits;
        rows[kept++] = row;
    }
    rows.resize(kept);
}

// Walks back from the end, so the default rows must be built and ascending. Returns 0 when there
// are no rows or every row is refused.
uint64_t module_largest_bits(const ModuleDescriptor& module) {
    const std::vector<ParamRow>& rows = module.sizing.default_rows;
    auto last = rows.rbegin();
    const RowRefusal refused = module.sizing.row_refused;
    while (refused != nullptr && last != rows.rend() && refused(*last)) ++last;
    return last == rows.rend() ? 0 : cbitlen(*last, module.sizing.unit_bits);
}

void select_module_row(ParamRecord& record, const ModuleDescriptor& module, uint64_t bits) {
    const TwiddleModule& sizing = module.sizing;
    select_param_row(record, sizing.tuned_rows, sizing.default_rows, sizing.unit_bits, bits, sizing.row_refused);
}

}  // namespace kvp
