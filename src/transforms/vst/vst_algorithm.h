// The Vector Transform's algorithm objects ("VST") in memory and in far memory.
#pragma once

#include "transforms/module_algorithm.h"

namespace kvp {

template <typename W>
using VstAlgorithm = ModuleAlgorithm<W, TransformModule::vst>;
template <typename W>
using VstSwapAlgorithm = ModuleSwapAlgorithm<W, TransformModule::vst>;

template <typename W>
const VstAlgorithm<W>& vst_algorithm() {
    return module_algorithm<VstAlgorithm<W>>();
}
template <typename W>
const VstSwapAlgorithm<W>& vst_swap_algorithm() {
    return module_algorithm<VstSwapAlgorithm<W>>();
}

}  // namespace kvp
