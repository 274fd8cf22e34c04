// The Vector Transform's table block alone, for the benchmarks that time its
// products: nothing of the other modules' tables.
#pragma once

#include <cstdint>

#include "transform_products.h"
#include "transforms/ntt/module_algorithm.h"
#include "transforms/vst/vst_module.h"

namespace kvp::bench {

// The table block of the VST pairs up to `bits`.
class VstTableBlock : public AlgorithmTableBlock {
public:
    explicit VstTableBlock(uint64_t bits) : AlgorithmTableBlock(bits, {&module_algorithm<uint64_t>(vst_module)}) {}
};

}  // namespace kvp::bench
