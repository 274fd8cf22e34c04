// The row-kernel classes the program has, and the module's kernel-table
// build that puts them in place of the length-only objects. With them every
// slot of every length computes, so the drivers are ready: tuning runs and
// the stress component fits sizes past one pass. A test that needs the
// module without arithmetic puts the length-only table back
// (c17_build_kernel_table).
#pragma once

#include <cstdint>
#include <span>

namespace kvp {

class C17Kernel;

struct C17ProgramKernel {
    int32_t m;  // odd factor
    int32_t k;  // the row is m << k points
    const C17Kernel* (*kernel)();
};

// The ten lengths' classes, every slot of each computing.
std::span<const C17ProgramKernel> c17_program_kernels();

// The length-only table, then each program class in its length's slot.
void c17_build_program_kernel_table();

}  // namespace kvp
