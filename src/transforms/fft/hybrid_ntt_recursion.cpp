#include "transforms/fft/hybrid_ntt_recursion.h"

#include "core/assertion.h"
#include "transforms/fft/hybrid_ntt.h"
#include "transforms/fft/hybrid_ntt_leaves.h"

namespace kvp {

namespace {

[[noreturn]] void recursion_not_built(const char* what) { assertion_failure("HNT", "not built", what); }

}  // namespace

void HybridNttInput::fetch(uint32_t*, uint64_t) const { recursion_not_built("HybridNttInput::fetch"); }

uint32_t HybridNttOutput::put(uint32_t*, uint64_t, bool, uint32_t*) const { recursion_not_built("HybridNttOutput::put"); }

void HybridNttOutput::add_run_tails(uint32_t*, uint32_t) const { recursion_not_built("HybridNttOutput::add_run_tails"); }

uint32_t hnt_emit_coefficient(const uint32_t*, const uint32_t*, uint32_t*, uint64_t, uint32_t*, uint64_t,
                              uint64_t) {
    recursion_not_built("hnt_emit_coefficient");
}

void hnt_square_element(const HybridNttContext&, void*, uint32_t*, const uint32_t*) {
    recursion_not_built("hnt_square_element");
}

void hnt_multiply_element(const HybridNttContext&, void*, uint32_t*, const uint32_t*) {
    recursion_not_built("hnt_multiply_element");
}

void hnt_forward(const HybridNttContext&, uint32_t, void*, uint32_t*) { recursion_not_built("hnt_forward"); }

void hnt_forward_twisted(const HybridNttContext&, uint32_t, void*, uint32_t*, uint64_t, uint64_t) {
    recursion_not_built("hnt_forward_twisted");
}

void hnt_inverse_twisted(const HybridNttContext&, uint32_t, void*, uint32_t*, uint64_t, uint64_t) {
    recursion_not_built("hnt_inverse_twisted");
}

void hnt_forward_input(const HybridNttContext&, const HybridNttInput&, uint32_t, void*, uint32_t*) {
    recursion_not_built("hnt_forward_input");
}

void hnt_forward_input_twisted(const HybridNttContext&, const HybridNttInput&, uint64_t, uint32_t, void*, uint32_t*,
                               uint64_t, uint64_t) {
    recursion_not_built("hnt_forward_input_twisted");
}

void hnt_square_inverse(const HybridNttContext&, uint32_t, void*, uint32_t*, const uint32_t*) {
    recursion_not_built("hnt_square_inverse");
}

void hnt_multiply_inverse(const HybridNttContext&, uint32_t, void*, uint32_t*, const uint32_t*) {
    recursion_not_built("hnt_multiply_inverse");
}

uint32_t hnt_inverse_output_twisted(const HybridNttContext&, const HybridNttOutput&, uint64_t, bool, uint32_t, void*,
                                    uint32_t*, uint64_t, uint64_t) {
    recursion_not_built("hnt_inverse_output_twisted");
}

uint32_t HybridNTT::square_blocks(const HybridNttContext&, const HybridNttOutput&, uint32_t, void*, uint32_t*,
                                  const uint32_t*) {
    recursion_not_built("HybridNTT::square_blocks");
}

uint32_t HybridNTT::multiply_blocks(const HybridNttContext&, const HybridNttOutput&, uint32_t, void*, uint32_t*,
                                    const uint32_t*) {
    recursion_not_built("HybridNTT::multiply_blocks");
}

}  // namespace kvp
