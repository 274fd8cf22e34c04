// Products forced through one transform module, for the tests and the
// benchmarks of every module, the start-up tables left as they are: while a
// ForcedModuleTable lives, the products of both word sizes run on the
// basecase/Karatsuba algorithm up to the start-up tables' BKT row and on the
// module's in-memory algorithm object above it, and the program-wide table
// set it checked holds the module's table blocks for the largest product
// asked of it (a set of the scope's own, in place of the program-wide one
// while the scope lives). Asked to, it forces the far products of both word
// sizes too, onto the module's far algorithm objects for every length,
// counted (ForcedFarTables), and to run on the module's shallow rows
// (ShallowModuleRows). ModuleOperationCount counts the operations the
// module's transform runs, so a test sees its products did not end up
// elsewhere. Header-only, without GoogleTest: the benchmarks include it too.
#pragma once

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdint>
#include <memory>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "algorithms/transform_tables.h"
#include "multiply/algorithm_table.h"
#include "multiply/bkt_algorithm.h"
#include "multiply/param_record.h"
#include "multiply/param_row.h"
#include "multiply/product_table_scope.h"
#include "multiply/table_sizers.h"
#include "transforms/c17/c17_module.h"
#include "transforms/c17/kernels/c17_program_kernels.h"
#include "transforms/c17/tables/c17_kernel.h"
#include "transforms/module_descriptor.h"
#include "transforms/ntt/module_algorithm.h"
#include "transforms/ntt/ntt_transform.h"
#include "transforms/ntt/stages.h"
#include "transforms/ntt64/ntt64_module.h"
#include "transforms/vst/vst_module.h"

namespace kvp::test {

// Whether products can run on the module: it has drivers, its own or a
// registered set.
inline bool module_runs_products(const ModuleDescriptor& module) { return registered_ntt_drivers(module) != nullptr; }

// The modules the forced-table tests run over, on their own kernels, each
// with what its products wait for while it has no drivers (the skip names it).
struct ForcedModule {
    const char* name;
    const ModuleDescriptor* module;
    const char* drivers;
};

inline const ForcedModule forced_modules[] = {
    {"VST", &vst_module, "Vector Transform drivers"},
    {"N64", &ntt64_module, "64-bit NTT drivers"},
    {"C17", &c17_module, "Code 17 drivers"},
};
inline void PrintTo(const ForcedModule& row, std::ostream* os) { *os << row.name; }

// The row lengths, as "48, 96", whose slot in the module's kernel table holds
// something other than the program's class: a kernel a test installed and
// did not put back, which a forced run would take for the program's. Empty
// when there is none, and for a module without such a table.
inline std::string kernels_not_the_programs(const ModuleDescriptor& module) {
    std::string lengths;
    if (&module != &c17_module) return lengths;
    for (const C17ProgramKernel& each : c17_program_kernels()) {
        if (c17_kernel_lookup(each.m, each.k) == each.kernel()) continue;
        if (!lengths.empty()) lengths += ", ";
        lengths += std::to_string(uint32_t(each.m) << each.k);
    }
    return lengths;
}

// The forced tables of both word sizes, in place of the start-up ones while
// it lives.
class ForcedTableScopes {
public:
    ForcedTableScopes(const char* tag, const MulAlgorithm<uint32_t>& algorithm32,
                      const MulAlgorithm<uint64_t>& algorithm64)
        : forced32_(tag, algorithm32), forced64_(tag, algorithm64), scope32_(forced32_.table),
          scope64_(forced64_.table) {}
    ForcedTableScopes(const ForcedTableScopes&) = delete;
    ForcedTableScopes& operator=(const ForcedTableScopes&) = delete;

    template <typename W>
    const AlgorithmTable& table() const {
        if constexpr (sizeof(W) == 4) {
            return forced32_.table;
        } else {
            return forced64_.table;
        }
    }

private:
    ForcedTableOf<uint32_t> forced32_;
    ForcedTableOf<uint64_t> forced64_;
    TableScope<uint32_t> scope32_;
    TableScope<uint64_t> scope64_;
};

// Whether a forced table leaves the far products to the far tables in place
// or forces them onto the family's far algorithm objects as well, their far
// transforms fitted to the budget or to their least memory (FarFit).
enum class FarProducts { as_they_are, forced, forced_at_least_memory };

inline FarFit far_fit(FarProducts far) {
    return far == FarProducts::forced_at_least_memory ? FarFit::least_memory : FarFit::budget;
}

// The rows a forced module table runs on: the module's own, or its shallow
// rows (ShallowModuleRows).
enum class ModuleRows { program, shallow };

// The module's tuned and default rows replaced (each by increasing length)
// while it lives. Table sets for them must be made under it. (The
// descriptors are the program's own objects, the rows in them changeable.)
class ModuleRowsScope {
public:
    ModuleRowsScope(const ModuleDescriptor& module, std::vector<ParamRow> tuned, std::vector<ParamRow> defaults)
        : module_(const_cast<ModuleDescriptor&>(module)),
          tuned_(module.sizing.tuned_rows),
          defaults_(module.sizing.default_rows) {
        module_.sizing.tuned_rows = std::move(tuned);
        module_.sizing.default_rows = std::move(defaults);
    }
    ~ModuleRowsScope() {
        module_.sizing.tuned_rows = tuned_;
        module_.sizing.default_rows = defaults_;
    }
    ModuleRowsScope(const ModuleRowsScope&) = delete;
    ModuleRowsScope& operator=(const ModuleRowsScope&) = delete;

private:
    ModuleDescriptor& module_;
    std::vector<ParamRow> tuned_, defaults_;
};

// The module's rows (the tuned ones, else the default ones) of the modes
// with the fewest halvings of p, each with the fewest levels in memory that
// tuning admits: the shortest kernel the module has for the row's odd
// factor, 3 body levels and ceil(log2 p) + 3 column levels; a row the module
// refuses so is left out. A far transform keeps no fewer levels in memory
// than its row has column levels, so on the program's rows (8 to 13) a far
// product needs hundreds of millions of bits before its transform makes two
// out-of-core passes; on these, a few million.
inline std::vector<ParamRow> shallow_module_rows(const ModuleDescriptor& module) {
    const TwiddleModule& sizing = module.sizing;
    const std::vector<ParamRow>& source = sizing.tuned_rows.empty() ? sizing.default_rows : sizing.tuned_rows;
    const auto halvings_of = [](int32_t p) {
        int32_t halvings = 0;
        for (; p > 1; p = (p + 1) / 2) halvings++;
        return halvings;
    };
    int32_t fewest = INT32_MAX;
    for (const ParamRow& row : source) fewest = std::min(fewest, halvings_of(row.p));
    std::vector<ParamRow> shallow;
    for (const ParamRow& row : source) {
        const int32_t halvings = halvings_of(row.p);
        if (halvings != fewest) continue;
        int32_t kernel = module.tuning.first_kernel_levels;
        while (kernel < row.k && !module.tuning.has_kernel(row.m, kernel)) kernel++;
        if (kernel >= row.k) continue;
        const ParamRow made{row.p, row.m, row.k, int8_t(kernel), 3, int8_t(halvings + 3)};
        if (sizing.row_refused != nullptr && sizing.row_refused(made)) continue;
        shallow.push_back(made);
    }
    drop_descending_rows(shallow, sizing.unit_bits);
    return shallow;
}

// While it lives, the module's tuned rows are its shallow rows (its default
// rows stay). To be in place before anything sizes tables for the module.
class ShallowModuleRows {
public:
    explicit ShallowModuleRows(const ModuleDescriptor& module)
        : scope_(module, shallow_module_rows(module), module.sizing.default_rows) {}

private:
    ModuleRowsScope scope_;
};

class ForcedModuleTable {
public:
    // Builds a table set laid out as the shared one for products of up to
    // `largest_product_bits` that also holds the module's blocks, routed to
    // or not, puts it in place of the shared set (so owning numbers' products
    // find it too) and makes sure it holds the module's blocks
    // (std::logic_error naming the module when not), then puts the forced
    // tables in place, the far ones too when asked (std::logic_error for a
    // module without far objects). On shallow rows, those are in place first
    // and for as long. Products under the scope stay within that size.
    // (The descriptors are the program's own objects, the rows in them
    // changeable; the table reads a module only through a const reference.)
    ForcedModuleTable(const ModuleDescriptor& module, uint64_t largest_product_bits,
                      FarProducts far = FarProducts::as_they_are, ModuleRows rows = ModuleRows::program)
        : module_(module),
          rows_(rows == ModuleRows::shallow
                    ? std::make_unique<ShallowModuleRows>(module)
                    : nullptr),
          own_(make_shared_mul_tables_with(module, largest_product_bits)),
          shared_(*own_),
          tables_(own_.get()),
          forced_(module.tag, module_algorithm<uint32_t>(module), module_algorithm<uint64_t>(module)) {
        require_blocks(largest_product_bits);
        if (far == FarProducts::as_they_are) return;
        static_assert(far_products_on_shared_path<ModuleSwapAlgorithm<uint32_t>, uint32_t> &&
                      far_products_on_shared_path<ModuleSwapAlgorithm<uint64_t>, uint64_t>);
        const AlgorithmSlots slots = module_algorithm_slots(module);
        if (slots.swap32 == nullptr || slots.swap64 == nullptr)
            throw std::logic_error(std::string(module.tag) + " has no far algorithm objects.");
        far_.emplace(*slots.swap32, *slots.swap64, far_fit(far));
    }
    ForcedModuleTable(const ForcedModuleTable&) = delete;
    ForcedModuleTable& operator=(const ForcedModuleTable&) = delete;

    const ModuleDescriptor& module() const { return module_; }
    template <typename W>
    const AlgorithmTable& table() const {
        return forced_.table<W>();
    }
    // The set checked, for a ComputeContext of the caller's.
    TransformTableSet& tables() const { return *tables_; }
    // What the module's far transforms ran under the scope; null when the
    // far products were left as they are.
    FarOperationCount* far_operations() { return far_ ? &far_->count() : nullptr; }

private:
    // The mode record of the module's row for the product, in the set's
    // block of the module, must have its tables built.
    void require_blocks(uint64_t bits) const {
        const void* block = tables_->tables_of(module_);
        bool built = block != nullptr && block != module_.records;
        if (built) {
            ParamRecord row{};
            select_module_row(row, module_, bits);
            built = module_record_view(module_, block, uint32_t(row.p), uint32_t(row.m)).tables != nullptr;
        }
        if (!built)
            throw std::logic_error(std::string("The shared tables hold no ") + module_.tag + " blocks for " +
                                   std::to_string(bits) + " bits.");
    }

    const ModuleDescriptor& module_;
    std::unique_ptr<ShallowModuleRows> rows_;
    // Built before the forced tables are in place: a set built under them
    // would lack the FFT's tables.
    std::unique_ptr<TransformTableSet> own_;
    SharedMulTablesScope shared_;
    TransformTableSet* tables_;
    ForcedTableScopes forced_;
    std::optional<ForcedFarTables> far_;
};

// The module's drivers behind a set that counts the operations (each one
// prepares its run once) and hands everything on; the set in place before
// comes back at the end. The module must have drivers.
class ModuleOperationCount final : public NttDrivers {
public:
    explicit ModuleOperationCount(const ModuleDescriptor& module)
        : module_(module), inner_(*registered_ntt_drivers(module)) {
        previous_ = register_ntt_drivers(module_, this);
    }
    ~ModuleOperationCount() override { register_ntt_drivers(module_, previous_); }
    ModuleOperationCount(const ModuleOperationCount&) = delete;
    ModuleOperationCount& operator=(const ModuleOperationCount&) = delete;

    uint64_t operations() const { return operations_.load(std::memory_order_relaxed); }
    // The operations a driver ran on the split path (its phases, not the
    // one-task body): those on two tasks or more, and those past the body's
    // reach.
    uint64_t split_operations() const { return split_.load(std::memory_order_relaxed); }

    const StageKernels* kernels(int32_t mode) const override { return inner_.kernels(mode); }
    bool ready() const override { return inner_.ready(); }
    void prepare(const NttRun& run) const override {
        operations_.fetch_add(1, std::memory_order_relaxed);
        inner_.prepare(run);
    }
    InputStage* input_stage(InputStageStorage& storage, const NttRun& run, const uint32_t* words,
                            uint64_t length) const override {
        return inner_.input_stage(storage, run, words, length);
    }
    OutputStageViews output_stage(OutputStageStorage& storage, const NttRun& run, uint32_t scale_index,
                                  uint32_t memory_k, void* carries, uint32_t carry_k, const OutputWindow& window,
                                  bool streaming) const override {
        return inner_.output_stage(storage, run, scale_index, memory_k, carries, carry_k, window, streaming);
    }
    void forward(const NttRun& run, InputStage& in, void* spectrum) const override {
        note_split(run, false);
        inner_.forward(run, in, spectrum);
    }
    void forward_rows(const NttRun& run, InputStage& in, void* spectrum) const override {
        inner_.forward_rows(run, in, spectrum);
    }
    uint64_t inverse_fsqr(const NttRun& run, OutputStage& out, void* work, const void* spectrum) const override {
        note_split(run, false);
        return inner_.inverse_fsqr(run, out, work, spectrum);
    }
    uint64_t inverse_fsqr_rows(const NttRun& run, OutputStage& out, const void* spectrum) const override {
        return inner_.inverse_fsqr_rows(run, out, spectrum);
    }
    uint64_t inverse_fmul(const NttRun& run, OutputStage& out, void* work, const void* spectrum) const override {
        note_split(run, false);
        return inner_.inverse_fmul(run, out, work, spectrum);
    }
    uint64_t inverse_fmul_rows(const NttRun& run, OutputStage& out, void* work,
                               const void* spectrum) const override {
        return inner_.inverse_fmul_rows(run, out, work, spectrum);
    }
    uint64_t sqr(const NttRun& run, OutputStage& out, void* spectrum, InputStage& in) const override {
        note_split(run, false);
        return inner_.sqr(run, out, spectrum, in);
    }
    uint64_t sqr_rows(const NttRun& run, OutputStage& out, InputStage& in) const override {
        return inner_.sqr_rows(run, out, in);
    }
    uint64_t sqr_keep(const NttRun& run, OutputStage& out, void* work, InputStage& in,
                      void* spectrum) const override {
        note_split(run, false);
        return inner_.sqr_keep(run, out, work, in, spectrum);
    }
    uint64_t sqr_keep_rows(const NttRun& run, OutputStage& out, InputStage& in, void* spectrum) const override {
        return inner_.sqr_keep_rows(run, out, in, spectrum);
    }
    uint64_t mul_spectrum(const NttRun& run, OutputStage& out, void* work, InputStage& in,
                          const void* spectrum) const override {
        note_split(run, false);
        return inner_.mul_spectrum(run, out, work, in, spectrum);
    }
    uint64_t mul_spectrum_rows(const NttRun& run, OutputStage& out, InputStage& in,
                               const void* spectrum) const override {
        return inner_.mul_spectrum_rows(run, out, in, spectrum);
    }
    uint64_t mul(const NttRun& run, OutputStage& out, void* work, InputStage& a, void* spectrum,
                 InputStage& b) const override {
        note_split(run, true);
        return inner_.mul(run, out, work, a, spectrum, b);
    }
    uint64_t mul_rows(const NttRun& run, OutputStage& out, InputStage& a, InputStage& b) const override {
        return inner_.mul_rows(run, out, a, b);
    }
    uint64_t mul_keep(const NttRun& run, OutputStage& out, void* work, InputStage& a, void* spectrum,
                      InputStage& b) const override {
        note_split(run, true);
        return inner_.mul_keep(run, out, work, a, spectrum, b);
    }
    uint64_t mul_keep_rows(const NttRun& run, OutputStage& out, InputStage& a, void* spectrum,
                           InputStage& b) const override {
        return inner_.mul_keep_rows(run, out, a, spectrum, b);
    }

private:
    void note_split(const NttRun& run, bool two_operands) const {
        if ((run.parallelizer != nullptr && run.tasks >= 2) || ntt_operation_large(*run.plan, run.levels, two_operands))
            split_.fetch_add(1, std::memory_order_relaxed);
    }

    const ModuleDescriptor& module_;
    const NttDrivers& inner_;
    const NttDrivers* previous_ = nullptr;
    mutable std::atomic<uint64_t> operations_{0};
    mutable std::atomic<uint64_t> split_{0};
};

}  // namespace kvp::test
