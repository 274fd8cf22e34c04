// Table sizer of the floating-point FFT.
//
// Stand-in: the FFT's parameter rows and twiddle tables come with the FFT
// itself. Until then the sizer keeps its level fields and checks the limit
// against the FFT's largest product, counts no table bytes, and its build
// writes only the (cleared) base block.
#pragma once

#include <cstdint>

#include "multiply/table_sizer_base.h"

namespace kvp {

class FftTableSizer final : public TableSizer {
public:
    static constexpr uint64_t base_size = 4224;
    static constexpr uint32_t level_count = 8;
    static constexpr uint32_t default_level = 4;
    // The largest product the FFT serves: 2^23 points of 12 bits.
    static constexpr uint64_t largest_bits = 100663296;

    uint32_t levels[level_count] = {default_level, default_level, default_level, default_level,
                                    default_level, default_level, default_level, default_level};

    FftTableSizer() : TableSizer(base_size) {}

    // Resets the eight levels to 4 and stores the limit; a limit beyond the
    // FFT's largest product raises LimitExceededException carrying it.
    void set_limit(uint64_t limit) override;
    void build(void* base, void* tables) const override;
};

}  // namespace kvp
