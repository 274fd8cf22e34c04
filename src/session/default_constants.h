// The constant object a choice of constant starts from.
#pragma once

#include <memory>

#include "constants/constant_descriptor.h"

namespace kvp {

// A new constant of that id in its default state (precision 100, argument
// and algorithm index 0 as each constant defines); empty for an id outside
// 0 to 10, negative ids included.
std::unique_ptr<ConstantDescriptor> make_default_constant(ConstantId id);

}  // namespace kvp
