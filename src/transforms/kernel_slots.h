// The kernel tables of the integer modules' fixed-length block kernels: slot
// (k - low_k) * 4 + (m - 1) / 2 holds the kernel of base length m * 2^k, k from
// low_k to low_k + 5; a module fills the slots of its kernels, the rest stay
// null. Most families start at k = 2; one whose shortest kernel is longer
// (the 32-bit NTT's, k = 3) passes its own lowest k to both calls.
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace kvp {

inline constexpr int kernel_slots = 24;
inline constexpr int32_t kernel_slot_levels = kernel_slots / 4;

template <typename Kernel>
using KernelTable = std::array<const Kernel*, kernel_slots>;

// The slot of base length m * 2^k, or -1 when no slot holds it: k outside
// low_k to low_k + 5, or m not one of 1, 3, 5, 7.
constexpr int kernel_slot(int32_t m, int32_t k, int32_t low_k = 2) {
    if (k < low_k || k >= low_k + kernel_slot_levels || m < 1 || m > 7 || (m & 1) == 0) return -1;
    return (k - low_k) * 4 + (m - 1) / 2;
}

// Clears the table, then puts each kernel in the slot of its m and k; a kernel
// no slot holds is a build fault, so it stops constant evaluation or the run.
template <typename Kernel>
constexpr void fill_kernel_table(KernelTable<Kernel>& table, std::span<const Kernel> kernels,
                                 int32_t low_k = 2) {
    table.fill(nullptr);
    for (const Kernel& kernel : kernels) table.at(static_cast<size_t>(kernel_slot(kernel.m, kernel.k, low_k))) = &kernel;
}

// The kernel of base length m * 2^k, or null: no slot for it, or an empty slot.
template <typename Kernel>
constexpr const Kernel* find_kernel(const KernelTable<Kernel>& table, int32_t m, int32_t k, int32_t low_k = 2) {
    const int slot = kernel_slot(m, k, low_k);
    return slot < 0 ? nullptr : table[static_cast<size_t>(slot)];
}

}  // namespace kvp
