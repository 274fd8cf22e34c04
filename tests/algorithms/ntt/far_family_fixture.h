// What the far-memory tests of the three transform families with a far form
// (VST, N64, C17) share: the table of families, table sets that hold a
// family's tables, far tables forced to one family's far algorithm objects
// (or to a list of families, each up to a threshold, as the start-up far
// tables are), rows of a test's choosing, a page-aligned workspace and the
// phase labels of the far products.
#pragma once

#include <gmp.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <set>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "algorithms/algorithm_registrations.h"
#include "algorithms/forced_module_table.h"
#include "algorithms/transform_tables.h"
#include "multiply/algorithm_table.h"
#include "multiply/far_products.h"
#include "multiply/recording_node.h"
#include "multiply/reference_algorithm.h"
#include "multiply/table_sizers.h"
#include "numbers/numbers_fixture.h"
#include "numbers/swap_context.h"
#include "platform/aligned_malloc.h"
#include "platform/parallel/shared_parallelizer.h"
#include "transforms/module_descriptor.h"
#include "transforms/ntt/module_algorithm.h"
#include "transforms/ntt/ntt_swap_transform.h"

namespace kvp::test {

// The families with a far form, by the forced modules' names.
inline const ForcedModule ntt_far_families[] = {forced_modules[0], forced_modules[1], forced_modules[2]};
inline std::string far_family_name(const testing::TestParamInfo<ForcedModule>& info) { return info.param.name; }

// A table set holding the module's tables for products up to `bits`, made
// once per module and capacity (capacities grow by factors of 16) and kept
// for the test program.
inline TransformTableSet& far_family_tables(const ModuleDescriptor& module, uint64_t bits) {
    static std::map<std::pair<const ModuleDescriptor*, uint64_t>, std::unique_ptr<TransformTableSet>> made;
    const uint64_t capacity = next_shared_capacity(0, bits + 1024);
    std::unique_ptr<TransformTableSet>& set = made[{&module, capacity}];
    if (!set) set = make_shared_mul_tables_with(module, capacity);
    return *set;
}

// The module's far algorithm object of W's size.
template <typename W>
const ModuleSwapAlgorithm<W>& far_algorithm(const ModuleDescriptor& module) {
    const AlgorithmSlots slots = module_algorithm_slots(module);
    if constexpr (sizeof(W) == 4) {
        return static_cast<const ModuleSwapAlgorithm<uint32_t>&>(*slots.swap32);
    } else {
        return static_cast<const ModuleSwapAlgorithm<uint64_t>&>(*slots.swap64);
    }
}

// Far tables of both word sizes forced (ForcedFarTables) while it lives:
// row i sends products up to rows[i].second bits (the last: the module's
// limit) to rows[i].first's far algorithm objects. `tables` is put in place
// of the shared set, so the products' in-memory paths find it too.
class FamilyFarTables {
public:
    FamilyFarTables(const std::vector<std::pair<const ModuleDescriptor*, uint64_t>>& rows, TransformTableSet& tables)
        : tables_(tables), shared_(tables_), far_(far_rows(rows)) {}
    // One module for every length, on its kept table set for `largest_bits`.
    FamilyFarTables(const ModuleDescriptor& module, uint64_t largest_bits)
        : FamilyFarTables({{&module, module.max_bits}}, far_family_tables(module, largest_bits)) {}
    FamilyFarTables(const FamilyFarTables&) = delete;
    FamilyFarTables& operator=(const FamilyFarTables&) = delete;

    TransformTableSet& tables() const { return tables_; }

private:
    static std::vector<ForcedFarRow> far_rows(const std::vector<std::pair<const ModuleDescriptor*, uint64_t>>& rows) {
        std::vector<ForcedFarRow> out;
        for (const auto& [module, bits] : rows)
            out.push_back({&far_algorithm<uint32_t>(*module), &far_algorithm<uint64_t>(*module), bits});
        return out;
    }

    TransformTableSet& tables_;
    SharedMulTablesScope shared_;
    ForcedFarTables far_;
};

// A page-aligned memory budget (its first 64 bytes at least).
struct FarBudget {
    explicit FarBudget(uint64_t bytes) : data(aligned_malloc(std::max<uint64_t>(bytes, 64), 4096)), bytes(bytes) {}
    ~FarBudget() { aligned_free(data); }
    FarBudget(const FarBudget&) = delete;
    FarBudget& operator=(const FarBudget&) = delete;
    SwapScanContext scan(TransformTableSet* tables, uint64_t tasks) const {
        return SwapScanContext{nullptr, bytes, tasks, data, &shared_parallelizer(), &default_async_launcher(), tables};
    }
    void* data;
    uint64_t bytes;
};

// The phase labels of the far products, the in-memory paths and the far CRT
// product; the transforms' own labels in between are left out.
inline const std::set<std::string>& phase_labels() {
    static const std::set<std::string> labels = {
        "SF-",     "SP-",     "SI-",     "MA-",     "MB-",     "MP-",     "MI-",     "S-Fast",  "M-Fast",
        "M-Small", "CRT-CA-", "CRT-CB-", "CRT-CM-", "CRT-CI-", "CRT-NA-", "CRT-NB-", "CRT-NM-", "CRT-NI-"};
    return labels;
}

inline std::vector<std::string> far_phases(const RecordingNode& node) {
    std::vector<std::string> out;
    for (const std::string& e : node.pushed()) {
        const std::string text = e.substr(2);
        if (phase_labels().count(text) != 0) out.push_back(text);
    }
    return out;
}

using PhaseList = std::vector<std::string>;
inline const PhaseList kFarSquare = {"SF-", "SP-", "SI-"};
inline const PhaseList kFarProduct = {"MA-", "MB-", "MP-", "MI-"};

// The fixture of the tests over the family table.
class FarFamilyTest : public testing::TestWithParam<ForcedModule> {
protected:
    void SetUp() override { register_multiplication_algorithms(); }
    const ModuleDescriptor& module() const { return *GetParam().module; }
    TransformTableSet& tables(uint64_t bits) const { return far_family_tables(module(), bits); }
};

}  // namespace kvp::test
