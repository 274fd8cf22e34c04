// The Vector Transform's table block alone, for the benchmarks that time its
// products: nothing of the other modules' tables.
#pragma once

#include <cstdint>

#include "multiply/table_sizers.h"
#include "platform/aligned_malloc.h"
#include "transforms/vst/vst_module.h"

namespace kvp::bench {

// The table block of the VST pairs up to `bits`.
class VstTableBlock {
public:
    explicit VstTableBlock(uint64_t bits) {
        sizer_.limit = bits;
        sizer_.twiddle(vst_module).set_limit(bits);
        bytes = sizer_.bytes();
        set.block.reset(aligned_malloc(bytes, 64));
        MulSizer::place_tables(set, set.block.get(), sizer_);
    }

    TransformTableSet set;
    uint64_t bytes = 0;

private:
    MulSizer sizer_;
};

}  // namespace kvp::bench
