// The four transform families with a far form (VST, N64, C17 and HNT) as one
// table for the tests that force the far products through each: a family's
// forced tables (ForcedModuleTable or ForcedHntTable) with its far products
// forced for every length and judged at the least memory, the modules on
// their shallow rows, and the count of its far transforms' operations.
// Header-only, without GoogleTest.
#pragma once

#include <cstdint>
#include <memory>
#include <ostream>

#include "algorithms/forced_hnt_table.h"
#include "algorithms/forced_module_table.h"
#include "multiply/far_operation_count.h"
#include "transforms/c17/c17_module.h"
#include "transforms/ntt64/ntt64_module.h"
#include "transforms/vst/vst_module.h"

namespace kvp::test {

struct FarFamily {
    const char* name;
    const ModuleDescriptor* module;  // null: the Hybrid NTT
};
inline void PrintTo(const FarFamily& family, std::ostream* out) { *out << family.name; }

inline const FarFamily far_families[] = {
    {"VST", &vst_module},
    {"N64", &ntt64_module},
    {"C17", &c17_module},
    {"HNT", nullptr},
};

// The family's forced tables for products up to `largest_product_bits` while
// it lives, the far products forced (at the least memory unless asked
// otherwise).
class ForcedFarFamily {
public:
    ForcedFarFamily(const FarFamily& family, uint64_t largest_product_bits, FarProducts far = kFar) {
        if (family.module != nullptr) {
            module_ = std::make_unique<ForcedModuleTable>(*family.module, largest_product_bits, far,
                                                          ModuleRows::shallow);
        } else {
            hnt_ = std::make_unique<ForcedHntTable>(largest_product_bits, far);
        }
    }
    ForcedFarFamily(const ForcedFarFamily&) = delete;
    ForcedFarFamily& operator=(const ForcedFarFamily&) = delete;

    FarOperationCount& count() const { return module_ ? *module_->far_operations() : *hnt_->far_operations(); }
    TransformTableSet& tables() const { return module_ ? module_->tables() : hnt_->tables(); }

    static constexpr FarProducts kFar = FarProducts::forced_at_least_memory;

private:
    std::unique_ptr<ForcedModuleTable> module_;
    std::unique_ptr<ForcedHntTable> hnt_;
};

}  // namespace kvp::test
