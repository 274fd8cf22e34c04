#include "transforms/c17/layers/c17_twiddled_layer.h"

#include "transforms/c17/layers/c17_layer_recursion.h"

namespace kvp {
KVP_C17_LIFT_STEPS_BEGIN

// The leaves are single-block calls of the batched butterflies: one schedule
// serves both, so a leaf and a batch give the same residues.
template struct C17Layer::AcrossLayer<C17Layer::LayerForms::twiddled_forward>;
template struct C17Layer::AcrossLayer<C17Layer::LayerForms::twiddled_inverse>;

KVP_C17_LIFT_STEPS_END
}  // namespace kvp
