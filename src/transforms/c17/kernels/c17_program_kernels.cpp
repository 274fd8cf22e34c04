/*
 * One constant list ties row lengths to kernel accessors; the table build walks it and callers
 * read it as a span.
 */
#include "transforms/c17/kernels/c17_program_kernels.h"

#include "transforms/c17/kernels/c17_kernels_odd3.h"
#include "transforms/c17/kernels/c17_kernels_odd5.h"
#include "transforms/c17/kernels/c17_kernels_odd7.h"
#include "transforms/c17/kernels/c17_kernels_pow2.h"
#include "transforms/c17/tables/c17_kernel.h"

namespace kvp {

namespace {

// Accessors are stored uncalled; {7, 5} is 7 << 5 = 224 points.
constexpr C17ProgramKernel program_kernels[] = {
    {1, 5, c17_kernel_32},  {1, 6, c17_kernel_64},  {1, 7, c17_kernel_128}, {3, 4, c17_kernel_48},
    {3, 5, c17_kernel_96},  {3, 6, c17_kernel_192}, {5, 4, c17_kernel_80},  {5, 5, c17_kernel_160},
    {7, 4, c17_kernel_112}, {7, 5, c17_kernel_224},
};

}  // namespace

std::span<const C17ProgramKernel> c17_program_kernels() { return program_kernels; }

void c17_build_program_kernel_table() {
    // Must run before the loop, since it puts the length-only table back and would undo the
    // installs.
    c17_build_kernel_table();
    for (const C17ProgramKernel& each : program_kernels) c17_install_kernel(each.m, each.k, each.kernel());
}

}  // namespace kvp
