#include "transforms/c17/layers/c17_plain_layer.h"

#include "transforms/c17/layers/c17_layer_recursion.h"

namespace kvp {
KVP_C17_LIFT_STEPS_BEGIN

template <class Layer, uint32_t Bits>
void C17Layer::plain_column0_leaf(const C17Prime* prime, const C17Plan* plan, int64_t* data, uint64_t s) {
    Layer::whole(prime, plan, Bits, s, data, Bits, 0);
}

// A leaf is a one-block batch of the column forms, which take the column-0
// schedule for a first block at column 0 and the general one otherwise.
template struct C17Layer::AcrossLayer<C17Layer::LayerForms::plain_forward>;
template struct C17Layer::AcrossLayer<C17Layer::LayerForms::plain_inverse>;
template void C17Layer::plain_column0_leaf<C17Layer::PlainForward, 2>(const C17Prime*, const C17Plan*, int64_t*,
                                                                      uint64_t);
template void C17Layer::plain_column0_leaf<C17Layer::PlainForward, 3>(const C17Prime*, const C17Plan*, int64_t*,
                                                                      uint64_t);
template void C17Layer::plain_column0_leaf<C17Layer::PlainInverse, 2>(const C17Prime*, const C17Plan*, int64_t*,
                                                                      uint64_t);
template void C17Layer::plain_column0_leaf<C17Layer::PlainInverse, 3>(const C17Prime*, const C17Plan*, int64_t*,
                                                                      uint64_t);

KVP_C17_LIFT_STEPS_END
}  // namespace kvp
