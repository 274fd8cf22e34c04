// The stress components of the integer transform modules. Each finds the
// largest test that fits a memory budget, the transform's twiddle tables
// counted in, and makes test instances in caller memory.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "multiply/table_sizers.h"
#include "stress/stress_settings.h"
#include "transforms/ntt/ntt_transform.h"

namespace kvp {

struct ModuleDescriptor;

class TransformComponent final : public StressComponent {
public:
    const ModuleDescriptor* module;
    uint64_t max_size;  // the module's largest product in bits / 128
    // Set up for the current size once one has been computed.
    std::optional<kvp::NttTransform> transform;
    // Marked for the current size.
    kvp::TwiddleSizer sizer;

    // The module's tag, its stress texts and scale, its largest product / 128
    // as the largest size; bytes 0, sizer off, then fit(0).
    TransformComponent(const ModuleDescriptor& module, bool enabled);

    // Bytes of a test of n words: two spectra, the work area, the twiddle
    // tables (the first rows of both parameter tables and the chosen set)
    // and 24n for operand and product; all bits set (no budget fits) for a
    // product larger than the module's drivers run (a set without the large
    // passes). Leaves transform and sizer set for n.
    uint64_t memory_for(uint64_t n);
    // Largest n in [1, max_size] with memory_for(n) <= budget (1 when none);
    // stores size and bytes and leaves transform and sizer set for it.
    void fit(uint64_t budget) override;
    // The module's test instance over the block.
    std::unique_ptr<StressRunner> make_runner(void* block, uint64_t core) const override;
    // While the module's drivers (its own or a registered set) are ready().
    bool available() const override;
};

std::unique_ptr<TransformComponent> make_transform_component(const ModuleDescriptor& module, bool enabled);

}  // namespace kvp
