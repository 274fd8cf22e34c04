#include "transforms/fft/hybrid_ntt.h"

#include "core/assertion.h"

namespace kvp {

namespace {

[[noreturn]] void not_built(const char* what) { assertion_failure("Hybrid NTT: ", "not built yet", what); }

}  // namespace

void HybridNTT::forward(const TransformContext&, void*, void*, const uint32_t*, uint64_t) {
    not_built("HybridNTT::forward");
}

void HybridNTT::inverse_fsqr(const TransformContext&, void*, void*, const void*, uint32_t*, uint64_t, uint64_t) {
    not_built("HybridNTT::inverse_fsqr");
}

void HybridNTT::inverse_fmul(const TransformContext&, void*, void*, const void*, uint32_t*, uint64_t, uint64_t) {
    not_built("HybridNTT::inverse_fmul");
}

bool HybridNTT::same_parameters(const SizedMultiplier& other) const {
    const auto* o = dynamic_cast<const HybridNTT*>(&other);
    return o && o->params.levels == params.levels && o->params.root_step == params.root_step;
}

}  // namespace kvp
