// The integer transform modules (N32, N64, VST, C17) as data: one descriptor
// per module holds what tells the modules apart (texts, limits, record
// layout, parameter rows, enabled modes, kernel table and broadcast
// constants), and one set of functions serves all four through it. Each
// module's own folder holds only its descriptor and the names of its parts.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "multiply/param_record.h"
#include "multiply/twiddle_sizer.h"

namespace kvp {

struct Broadcast64;
class NttDrivers;

// A broadcast constant and the bits its four lanes take.
struct BroadcastValue {
    Broadcast64* constant;
    uint64_t bits;
};

struct ModuleDescriptor {
    TransformModule module;
    // The algorithm objects' tag and texts, and their largest product in bits.
    const char* tag;
    const char* name;
    const char* version;
    const char* description;
    uint64_t max_bits;
    // Record layout, unit bits, parameter rows and default levels.
    TwiddleModule sizing;
    // The module's static record block (sizing.layout.base_bytes), written
    // once at start-up for the module's largest size.
    void* records;
    // The (p, m) pairs the module's tuning runs go through, in order.
    std::vector<ModePair>* enabled_modes;
    // What start-up builds the row tables and the enabled modes from.
    std::span<const RowRange> default_ranges;
    std::span<const ParamRow> tuned_data;
    std::span<const ModePair> enabled_data;
    // Built after the rows, in this order; either may be empty.
    void (*build_kernel_table)();
    std::span<const BroadcastValue> constants;
    // Rows of the tables the module cannot run, passed over by the choice by
    // size; null when it runs them all.
    RowRefusal row_refused = nullptr;
    // The module's own drivers, which its transform class runs unless a set
    // is registered in their place; null while it has none.
    const NttDrivers* (*drivers)() = nullptr;
};

// N32, N64, VST, C17: the order start-up builds them in.
inline constexpr TransformModule integer_modules[] = {TransformModule::n32, TransformModule::n64,
                                                      TransformModule::vst, TransformModule::c17};

const ModuleDescriptor& module_descriptor(TransformModule module);

// Builds the default rows, the tuned rows, the enabled modes, the kernel
// table and the broadcast constants, in that order. Building again replaces
// the contents.
void build_module_params(const ModuleDescriptor& module);

// Largest convolution size in bits: the cbitlen of the last default row the
// module does not refuse.
uint64_t module_largest_bits(const ModuleDescriptor& module);

// Clears the block parameters, then loads the first tuned row covering
// `bits`, else the first such default row, passing over the rows the module
// refuses; neither: LimitExceededException.
void select_module_row(ParamRecord& record, const ModuleDescriptor& module, uint64_t bits);

// A transform configuration of module M loaded from a row of its tables.
template <TransformModule M>
struct ModuleParams : ParamRecord {
    void from_row(const ParamRow& row) { load_param_row(*this, row, module_descriptor(M).sizing.unit_bits); }
    void select_for_size(uint64_t bits) { select_module_row(*this, module_descriptor(M), bits); }
};

}  // namespace kvp
