// The kernel tables of the integer modules' fixed-length block kernels: slot
// (k - 2) * 4 + (m - 1) / 2 holds the kernel of base length m * 2^k, k from 2
// to 7; a module fills the slots of its kernels, the rest stay null.
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace kvp {

inline constexpr int kernel_slots = 24;

template <typename Kernel>
using KernelTable = std::array<const Kernel*, kernel_slots>;

// Clears the table, then puts each kernel in the slot of its m and k.
template <typename Kernel>
constexpr void fill_kernel_table(KernelTable<Kernel>& table, std::span<const Kernel> kernels) {
    table.fill(nullptr);
    for (const Kernel& kernel : kernels) table[(kernel.k - 2) * 4 + (kernel.m - 1) / 2] = &kernel;
}

// The kernel of base length m * 2^k, or null: k outside 2 to 7, m not one of
// 1, 3, 5, 7, or an empty slot.
template <typename Kernel>
constexpr const Kernel* find_kernel(const KernelTable<Kernel>& table, int32_t m, int32_t k) {
    if (k < 2 || k > 7 || m < 1 || m > 7 || (m & 1) == 0) return nullptr;
    return table[(k - 2) * 4 + (m - 1) / 2];
}

}  // namespace kvp
