// The Code 17 transform's algorithm objects ("C17") in memory and in far memory.
#pragma once

#include "transforms/module_algorithm.h"

namespace kvp {

template <typename W>
using C17Algorithm = ModuleAlgorithm<W, TransformModule::c17>;
template <typename W>
using C17SwapAlgorithm = ModuleSwapAlgorithm<W, TransformModule::c17>;

template <typename W>
const C17Algorithm<W>& c17_algorithm() {
    return module_algorithm<C17Algorithm<W>>();
}
template <typename W>
const C17SwapAlgorithm<W>& c17_swap_algorithm() {
    return module_algorithm<C17SwapAlgorithm<W>>();
}

}  // namespace kvp
