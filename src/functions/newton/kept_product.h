// A driver step's transform product and the spectrum it keeps for a later
// product of the same step (the estimate's, in the reciprocal and the
// quotient); the spectrum goes before the product's tables.
#pragma once

#include "functions/newton/newton_framework.h"
#include "transforms/float_transform_frontends.h"

namespace kvp {

template <typename W>
struct KeptProduct {
    NewtonProduct<W> M;
    BigFloatTransformR kept;
};

}  // namespace kvp
