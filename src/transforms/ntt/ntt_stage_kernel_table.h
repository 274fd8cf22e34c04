// A family's stage kernels by mode: one record per mode from Min to Max and
// the one lookup, which turns any other mode away.
#pragma once

#include <array>
#include <cstdint>

namespace kvp {

template <class Kernels, int32_t Min, int32_t Max>
struct NttStageKernelTable {
    std::array<Kernels, Max - Min + 1> modes;

    // The table of `make`(mode) for every mode.
    template <class Make>
    static NttStageKernelTable build(Make make) {
        NttStageKernelTable table{};
        for (int32_t mode = Min; mode <= Max; ++mode) table.modes[mode - Min] = make(mode);
        return table;
    }

    // The kernels of `mode`, null outside Min to Max.
    constexpr const Kernels* find(int32_t mode) const {
        return mode < Min || mode > Max ? nullptr : &modes[mode - Min];
    }
};

}  // namespace kvp
