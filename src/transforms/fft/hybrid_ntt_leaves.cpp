#include "transforms/fft/hybrid_ntt_leaves.h"

#include "core/assertion.h"

namespace kvp {

namespace {

[[noreturn]] void leaf_not_built(const char* what) { assertion_failure("HNT", "not built", what); }

}  // namespace

void hnt_leaf_forward(const HybridNttContext&, uint32_t, void*, uint32_t*) { leaf_not_built("hnt_leaf_forward"); }

void hnt_leaf_inverse(const HybridNttContext&, uint32_t, void*, uint32_t*) { leaf_not_built("hnt_leaf_inverse"); }

void hnt_leaf_forward_twisted(const HybridNttContext&, uint32_t, void*, uint32_t*, uint64_t, uint64_t) {
    leaf_not_built("hnt_leaf_forward_twisted");
}

void hnt_leaf_inverse_twisted(const HybridNttContext&, uint32_t, void*, uint32_t*, uint64_t, uint64_t) {
    leaf_not_built("hnt_leaf_inverse_twisted");
}

void hnt_leaf_forward_input(const HybridNttContext&, const HybridNttInput&, uint32_t, void*, uint32_t*) {
    leaf_not_built("hnt_leaf_forward_input");
}

void hnt_leaf_forward_input_twisted(const HybridNttContext&, const HybridNttInput&, uint64_t, uint32_t, void*,
                                    uint32_t*, uint64_t, uint64_t) {
    leaf_not_built("hnt_leaf_forward_input_twisted");
}

uint32_t hnt_leaf_inverse_output(const HybridNttContext&, const HybridNttOutput&, uint32_t, void*, uint32_t*) {
    leaf_not_built("hnt_leaf_inverse_output");
}

uint32_t hnt_leaf_inverse_output_twisted(const HybridNttContext&, const HybridNttOutput&, uint64_t, bool, uint32_t,
                                         void*, uint32_t*, uint64_t, uint64_t) {
    leaf_not_built("hnt_leaf_inverse_output_twisted");
}

}  // namespace kvp
