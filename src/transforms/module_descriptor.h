// The integer transform modules as data: one descriptor per module holds
// every fact that tells the modules apart (texts, limits, record layout and
// its walks, parameter rows, enabled modes, kernel table and broadcast
// constants, the figures of its transform, stages and carries, its tuning and
// stress figures, its far-memory form), and one set of functions serves them
// all through it. A module's folder defines its descriptor; start-up
// registers each (register_transform_module), which gives it its index into
// the tables that hold one entry per module. Generic code never names a
// module.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "multiply/param_record.h"
#include "multiply/twiddle_sizer.h"
#include "transforms/table_records.h"

namespace kvp {

struct Broadcast64;
class NttDrivers;
class NttSwapDrivers;
struct ModuleDescriptor;
struct NttPlan;

// A broadcast constant and the bits its four lanes take.
struct BroadcastValue {
    Broadcast64* constant;
    uint64_t bits;
};

// What start-up builds the module's row tables and enabled modes from.
struct ModuleRowData {
    std::span<const RowRange> default_ranges;
    std::span<const ParamRow> tuned;  // tuning results, in increasing cbitlen
    std::span<const ModePair> enabled;  // the (p, m) pairs its tuning runs go through, in order
};

// The figures of the module's number-theoretic transform (NttTransform).
struct TransformShape {
    uint32_t point_bits;      // W of block_bits = (P - 1) * kernel_length * W
    uint64_t row_bytes;       // R of row_bytes
    uint32_t units_per_16;    // 32-byte units of each prime's points per 16 points
    uint32_t spectrum_units;  // the same in a spectrum
    uint32_t flag_bits = 64;  // width of the coefficient check: 32 or 64
};

// The generic stages of the module's modes and their carry entries: mode / 2
// + 1 units of carry_unit_words 32-bit words read as one integer, or as many
// signed 64-bit limbs worth 2^48 apart.
struct StageFamily {
    int32_t min_mode;
    int32_t max_mode;
    bool reads_ahead = true;  // the conversion kernels take the next block's words
    bool carry_limbs = false;
    uint32_t carry_unit_words = 1;
    // The first mode without kernels, whose stages only move and scale
    // words; 0 when every mode has them.
    int32_t kernel_free_from = 0;
};

// A fixed-length kernel of base * 2^kernel_levels exists for the bases 1, 3,
// 5, 7 from kernel length 32 << shift to 224 << shift: levels 5 to 7, 4 to 6,
// 4 to 5, 4 to 5, each raised by shift.
template <int32_t Shift>
bool standard_kernel(int32_t base, int32_t kernel_levels) {
    const int32_t low = (base == 1 ? 5 : 4) + Shift;
    const int32_t high = (base == 1 ? 7 : base == 3 ? 6 : 5) + Shift;
    return kernel_levels >= low && kernel_levels <= high;
}

// What a tuning run of the module goes through.
struct ModuleTuning {
    int32_t first_kernel_levels = 2;  // the smallest pbk a candidate may take
    int32_t first_point_levels = 6;   // the smallest k a run measures
    // Whether a fixed-length kernel of base * 2^kernel_levels points exists.
    bool (*has_kernel)(int32_t base, int32_t kernel_levels) = standard_kernel<0>;
    // The prefix of its tuned-rows file and table (<prefix>_tuned_rows.h,
    // <prefix>_tuned_rows), which a run writes; null: none.
    const char* rows_prefix = nullptr;
};

// The module's stress component: its texts and work scale, the words one
// counted test takes, and its place in the list of stress components.
struct ModuleStress {
    const char* name;
    const char* category;
    int32_t scale;
    uint32_t words_per_test;
    uint32_t position;
};

// A descriptor is its module: compared by identity, never copied.
struct Uncopyable {
    constexpr Uncopyable() = default;
    Uncopyable(const Uncopyable&) = delete;
    Uncopyable& operator=(const Uncopyable&) = delete;
};

struct ModuleDescriptor {
    // The algorithm objects' tag and texts, and their largest product in bits.
    const char* tag;
    const char* name;
    const char* version;
    const char* description;
    uint64_t max_bits;
    StageFamily stages;
    // Record layout, unit bits, default levels, refused rows; the rows once
    // built.
    TwiddleModule sizing;
    ModuleRowData rows;
    TransformShape transform;
    ModuleStress stress;
    ModuleTuning tuning = {};
    // How the records are set up, built and read.
    const ModuleRecordForm* record_form = &shared_record_form;
    // Built after the rows, in this order; either may be empty.
    void (*build_kernel_table)() = nullptr;
    std::span<const BroadcastValue> constants = {};
    // The module's plan setup from its own layout: the kernel levels and
    // length, row units, block bytes, outer and body levels, work rows and
    // row count of the plan, from the parameters and the mode record (its
    // levels the sizer's defaults while it has none); null: the shared
    // formulas of the transform class.
    void (*plan_setup)(NttPlan& plan, const TableRecord& record, const ParamRecord& params) = nullptr;
    // The module's own drivers, which its transform class runs unless a set
    // is registered in their place; null while it has none.
    const NttDrivers* (*drivers)() = nullptr;
    // Whether the module has a far-memory form: far algorithm objects and
    // the far transform class (transforms/ntt/ntt_swap_transform.h).
    bool far_form = false;
    // The arithmetic of its far-memory transform; null while it has none.
    const NttSwapDrivers* (*swap_drivers)() = nullptr;
    // Whether the start-up product tables (in memory and in far memory) take
    // the module, up to its largest product.
    bool start_tables = false;

    // Built at start-up (build_module_params).
    std::vector<ModePair> enabled_modes{};
    // The static record block (sizing.layout.base_bytes, 64-byte aligned):
    // the records of the module's largest size, without tables. Made on the
    // first build and kept for the whole run.
    void* records = nullptr;
    Uncopyable uncopyable{};

    uint32_t index() const { return sizing.index; }
    operator const TwiddleModule&() const { return sizing; }
    bool operator==(const ModuleDescriptor& other) const { return this == &other; }
};

// Gives the module its index (the next free one) and adds it to
// transform_modules(); a module registered before is left as it is.
void register_transform_module(ModuleDescriptor& module);
// The registered modules, by index.
std::span<ModuleDescriptor* const> transform_modules();

// Builds the default rows, the tuned rows (without those out of order), the
// enabled modes, the kernel table and the broadcast constants, in that order, then the static records
// for the module's largest size. Building again replaces the contents.
void build_module_params(ModuleDescriptor& module);

// Drops each row whose cbitlen is below the last row kept before it: the
// search for the first row covering a size needs the rows in ascending order.
void drop_descending_rows(std::vector<ParamRow>& rows, uint64_t unit_bits);

// Largest convolution size in bits: the cbitlen of the last default row the
// module does not refuse.
uint64_t module_largest_bits(const ModuleDescriptor& module);

// Clears the block parameters, then loads the first tuned row covering
// `bits`, else the first such default row, passing over the rows the module
// refuses; neither: LimitExceededException.
void select_module_row(ParamRecord& record, const ModuleDescriptor& module, uint64_t bits);

// The header of (p, b)'s record in a record block of the module.
inline TableRecord module_record_view(const ModuleDescriptor& module, const void* base, uint32_t p, uint32_t b) {
    return module.record_form->view(module.sizing, base, p, b);
}

// A transform configuration of module M loaded from a row of its tables.
template <const ModuleDescriptor& M>
struct ModuleParams : ParamRecord {
    void from_row(const ParamRow& row) { load_param_row(*this, row, M.sizing.unit_bits); }
    void select_for_size(uint64_t bits) { select_module_row(*this, M, bits); }
};

}  // namespace kvp
