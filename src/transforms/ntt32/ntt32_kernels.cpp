/*
 * Owns the program-wide table from block length b * 2^a to kernel object, which is filled whole at
 * build time and then changed one slot at a time.
 */
#include "transforms/ntt32/ntt32_kernels.h"

#include "core/exceptions.h"
#include "transforms/ntt32/kernels/ntt32_fixed_kernels.h"

namespace kvp {

KernelTable<Ntt32KernelFixed> ntt32_kernel_table{};

// Overwrites the whole table, so kernels installed before this call are dropped.
void ntt32_build_kernel_table() { ntt32_kernel_table = ntt32_fixed_kernels(); }

const Ntt32KernelFixed* ntt32_install_kernel(int32_t b, int32_t a, const Ntt32KernelFixed* kernel) {
    const int slot = kernel_slot(b, a, ntt32_kernel_low_levels);
    if (slot < 0) throw InvalidParametersException("ntt32_install_kernel()", "Out-of-bounds.");
    const Ntt32KernelFixed* previous = ntt32_kernel_table[static_cast<size_t>(slot)];
    ntt32_kernel_table[static_cast<size_t>(slot)] = kernel;
    return previous;
}

}  // namespace kvp
