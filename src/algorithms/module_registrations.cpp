/*
 * Hands the four integer module descriptors to the module registry one after another; the order of
 * the calls is the registration order.
 */
#include "algorithms/module_registrations.h"

#include "transforms/c17/c17_module.h"
#include "transforms/ntt32/ntt32_module.h"
#include "transforms/ntt64/ntt64_module.h"
#include "transforms/vst/vst_module.h"

namespace kvp {

void register_transform_modules() {
    register_transform_module(ntt32_module);
    register_transform_module(ntt64_module);
    register_transform_module(vst_module);
    register_transform_module(c17_module);
}

}  // namespace kvp
