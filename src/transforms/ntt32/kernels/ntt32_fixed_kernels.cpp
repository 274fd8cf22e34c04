/*
 * Collects ten constant kernel objects, one per supported block shape, in a table indexed by the
 * slot computed from a kernel's own m and k, and shares that table with callers by reference.
 */
#include "transforms/ntt32/kernels/ntt32_fixed_kernels.h"

namespace kvp {
namespace {

using ntt32_kernels::Ntt32Kernel;

constexpr Ntt32Kernel<1, 6> fixed_kernel_64;
constexpr Ntt32Kernel<1, 7> fixed_kernel_128;
constexpr Ntt32Kernel<1, 8> fixed_kernel_256;
constexpr Ntt32Kernel<3, 5> fixed_kernel_96;
constexpr Ntt32Kernel<3, 6> fixed_kernel_192;
constexpr Ntt32Kernel<3, 7> fixed_kernel_384;
constexpr Ntt32Kernel<5, 5> fixed_kernel_160;
constexpr Ntt32Kernel<5, 6> fixed_kernel_320;
constexpr Ntt32Kernel<7, 5> fixed_kernel_224;
constexpr Ntt32Kernel<7, 6> fixed_kernel_448;

constexpr const Ntt32KernelFixed* fixed_kernel_list[] = {
    &fixed_kernel_64,  &fixed_kernel_128, &fixed_kernel_256, &fixed_kernel_96,  &fixed_kernel_192,
    &fixed_kernel_384, &fixed_kernel_160, &fixed_kernel_320, &fixed_kernel_224, &fixed_kernel_448,
};

KernelTable<Ntt32KernelFixed> fixed_kernel_table() {
    // Value-initialised, so slots without a listed kernel stay null.
    KernelTable<Ntt32KernelFixed> table{};
    for (const Ntt32KernelFixed* k : fixed_kernel_list)
        table[static_cast<size_t>(kernel_slot(k->m, k->k, ntt32_kernel_low_levels))] = k;
    return table;
}

}  // namespace

// The table is built on the first call, once even with concurrent callers, and the reference stays
// valid until static objects are destroyed.
const KernelTable<Ntt32KernelFixed>& ntt32_fixed_kernels() {
    static const KernelTable<Ntt32KernelFixed> table = fixed_kernel_table();
    return table;
}

}  // namespace kvp
