/*
 * Finds how large a squaring test of an integer transform module may be for a given memory budget.
 * The search in fit probes sizes through memory_for, which overwrites transform and sizer on each
 * call, so both describe the size probed last. Test instances are built from that state, so a fit
 * has to come first; the constructor already runs one with a budget of 0.
 */
#include "stress/transform_components.h"

#include "core/sizes.h"
#include "stress/transform_test_instance.h"
#include "transforms/module_descriptor.h"

namespace kvp {

TransformComponent::TransformComponent(const ModuleDescriptor& module, bool enabled)
    : StressComponent(module.tag, module.stress.name, "blocks", module.stress.category, module.stress.scale, enabled),
      module(&module),
      max_size(module.max_bits / 128),
      sizer(module, 0) {
    fit(0);
}

// Figures of the largest sizes come near 2^63; a sum that would wrap counts
// as "does not fit".
uint64_t TransformComponent::memory_for(uint64_t n) {
    sizer.set_limit(1);
    transform.reset();
    // An operand of n 64-bit words squares to 128n bits, so n = 1000 asks for a 128000-bit
    // product.
    transform.emplace(kvp::NttTransform::from_length(*module, saturating_multiply(n, 128), 1));
    const kvp::ParamRecord& p = transform->params;
    sizer.mark(static_cast<uint32_t>(p.p), static_cast<uint32_t>(p.m), static_cast<uint32_t>(p.pbk + p.bk),
               static_cast<uint32_t>(p.ck));
    uint64_t bytes = saturating_multiply(transform->spectrum_bytes, 2);
    bytes = saturating_add(bytes, sizer.bytes());
    bytes = saturating_add(bytes, transform->work_bytes);
    // A product past what the module's drivers run does not fit.
    const kvp::NttDrivers* drivers = kvp::registered_ntt_drivers(*module);
    if (drivers != nullptr && !drivers->runs_large() && transform->large(true)) return ~uint64_t(0);
    // 24n is 8n bytes of operand plus 16n of product, 24000 bytes for n = 1000.
    return saturating_add(bytes, saturating_multiply(n, 24));
}

void TransformComponent::fit(uint64_t budget) {
    fit_largest(budget, max_size, [this](uint64_t n) { return memory_for(n); });
}

std::unique_ptr<StressRunner> TransformComponent::make_runner(void* block, uint64_t core) const {
    return kvp::make_module_test_instance(*this, block, core);
}

bool TransformComponent::available() const { return kvp::ntt_drivers_ready(*module); }

std::unique_ptr<TransformComponent> make_transform_component(const ModuleDescriptor& module, bool enabled) {
    return std::make_unique<TransformComponent>(module, enabled);
}

}  // namespace kvp
