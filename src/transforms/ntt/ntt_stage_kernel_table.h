// A family's stage kernels by mode: one record per mode from Min to Max and
// the one lookup, which turns any other mode away; the carry entry every
// family's output stage keeps between blocks; and the family's own records a
// kernel reads back through a stage.
#pragma once

#include <array>
#include <cstdint>

namespace kvp {

// The words of a carry entry of n primes, and the bytes of one of 64-bit words.
constexpr uint32_t ntt_carry_entry_words(uint32_t n) { return n / 2 + 1; }
constexpr uint64_t ntt_carry_record_bytes(uint32_t n) { return 8 * uint64_t(ntt_carry_entry_words(n)); }

// The stages pass a family's records untyped: the mode record and the plan's
// layout, read back as the family's types.
template <class Record, class Stage>
const Record& ntt_stage_record(const Stage& stage) {
    return *static_cast<const Record*>(stage.mode_record);
}
template <class Layout, class Stage>
const Layout& ntt_stage_layout(const Stage& stage) {
    return *static_cast<const Layout*>(stage.plan->layout);
}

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
