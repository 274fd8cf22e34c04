// The 64-bit NTT's algorithm objects ("N64") in memory and in far memory.
#pragma once

#include "transforms/module_algorithm.h"

namespace kvp {

template <typename W>
using Ntt64Algorithm = ModuleAlgorithm<W, TransformModule::n64>;
template <typename W>
using Ntt64SwapAlgorithm = ModuleSwapAlgorithm<W, TransformModule::n64>;

template <typename W>
const Ntt64Algorithm<W>& ntt64_algorithm() {
    return module_algorithm<Ntt64Algorithm<W>>();
}
template <typename W>
const Ntt64SwapAlgorithm<W>& ntt64_swap_algorithm() {
    return module_algorithm<Ntt64SwapAlgorithm<W>>();
}

}  // namespace kvp
