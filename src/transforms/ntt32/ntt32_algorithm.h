// The 32-bit NTT's algorithm objects ("N32"), in memory only.
#pragma once

#include "transforms/module_algorithm.h"

namespace kvp {

template <typename W>
using Ntt32Algorithm = ModuleAlgorithm<W, TransformModule::n32>;

template <typename W>
const Ntt32Algorithm<W>& ntt32_algorithm() {
    return module_algorithm<Ntt32Algorithm<W>>();
}

}  // namespace kvp
